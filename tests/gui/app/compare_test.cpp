// Comparisons and tags through the main window's commands: recordings go
// into a comparison that survives reopening the database, refusals reach the
// user, deletions ask first, colours are chosen in a dialog, and tags are set
// on the view's recording.
#include <QColorDialog>

#include "analysis/Comparisons.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

// The plant's measure with three recordings; comparison 0 ("CMP-1") holds
// the first and the third.
constexpr const char* kSpectra = "unit:PUMP-01/point:MNDE-V/measure:SLS-V";
// A new comparison's name as the English interface shows it; the database
// keeps the name every database stores.
const QString kNewName = QStringLiteral("Comparison 2");

// Fixture for driving comparison and tag commands through the main window. Tests pick a tree node,
// check whether commands are enabled, trigger them, and inspect the queued messages, the document
// settings and the log.
class CompareTest : public PlantWindowTest {
  protected:
    // A fatal assertion here returns only from this helper, not from the test. A failed selection
    // therefore also shows up in the checks that follow.
    void Select(const char* path) { ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))); }
    // SelectData(2) selects "unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:2".
    void SelectData(int id) {
        Select((std::string(kSpectra) + "/data:" + std::to_string(id)).c_str());
    }
    bool Enabled(int id) { return window->commands().action(id)->isEnabled(); }
    // A true return does not mean the command took effect. Refusals also return true and show up
    // only as messages, as RefusalsAreShownAsErrors checks.
    bool Trigger(int id) { return window->commands().trigger(id); }
    DatabaseTree& tree() { return window->treePane().model().tree(); }

    // The comparison node labelled `name` under the analysis root, or kNoNode.
    NodeId ComparisonNode(const QString& name) {
        // Only direct children of an analysis-root node are searched, and the first one with a
        // matching label wins. Returning kNoNode lets tests assert that a comparison is gone.
        for (NodeId top : tree().children(tree().root())) {
            if (tree().info(top).kind != kNodeAnalysisRoot) continue;
            for (NodeId c : tree().children(top))
                if (QString::fromStdString(tree().info(c).label) == name) return c;
        }
        return kNoNode;
    }
    void SelectNode(NodeId id) {
        ASSERT_NE(id, kNoNode);
        // Rebuilds the tree at the node's address and then dispatches the selection, so command
        // enablement follows the chosen node.
        window->FillTree(tree().AddressOf(id));
        window->DispatchSelection();
    }
    // `c` is the comparison's 0-based slot in the settings, so CMP-1 is Entries(0).
    int Entries(int c) { return ComparisonEntryCount(doc().settings(), c); }
};

TEST_F(CompareTest, TwoRecordingsInANewComparisonAreThereAfterReopening) {
    SelectData(1);
    ASSERT_TRUE(Enabled(cmd::kToNewComparison));
    // CMP-1 holds slot 0, so the new comparison takes slot 1, and Entries(1) counts its single
    // entry.
    ASSERT_TRUE(Trigger(cmd::kToNewComparison));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Entries(1), 1);
    // The recording stays selected in the rebuilt tree.
    EXPECT_EQ(window->treePane().currentAddress().kind, kNodeDataSet);
    // The fourth key id is the data id chosen by SelectData(1).
    EXPECT_EQ(window->treePane().currentAddress().key.ids[3], 1);
    EXPECT_NE(ComparisonNode(kNewName), kNoNode);

    SelectData(2);
    // The command offset by 1 targets comparison slot 1, the one just created.
    ASSERT_TRUE(Trigger(cmd::kToComparisonFirst + 1));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Entries(1), 2);
    EXPECT_TRUE(log().find("Add data to compare '") != std::string::npos);
    // Saved before the window is dropped, because reopening reads back only what reached the
    // database.
    ASSERT_TRUE(window->SaveDatabase());

    window.reset();
    openWindow();
    const NodeId node = ComparisonNode(kNewName);
    ASSERT_NE(node, kNoNode);
    EXPECT_EQ(std::string(doc().settings().compareNames[1]), DefaultComparisonName(1));
    const std::vector<NodeId> entries = tree().children(node);
    ASSERT_EQ(entries.size(), 2u);
    for (size_t k = 0; k < entries.size(); ++k) {
        const NodeInfo& info = tree().info(entries[k]);
        EXPECT_EQ(info.kind, kNodeComparisonEntry);
        // Recordings 1 and 2 come back as ids 1 and 2, in date order.
        EXPECT_EQ(info.key.ids[3], k + 1);  // in date order
        EXPECT_NE(info.dataIndex, 0u);
        EXPECT_EQ(info.label.rfind("PUMP-01/MNDE-V/SLS-V/", 0), 0u) << info.label;
    }
}

TEST_F(CompareTest, CommandsAreEnabledForTheirNodes) {
    // On a unit node, none of the comparison or colour commands apply.
    Select("unit:PUMP-01");
    for (int id : {cmd::kToNewComparison, cmd::kToComparisonFirst, cmd::kDeleteComparison,
                   cmd::kDeleteComparisonData, cmd::kChangeColor, cmd::kChangeLinkedColor})
        EXPECT_FALSE(Enabled(id)) << id;
    SelectData(2);
    EXPECT_TRUE(Enabled(cmd::kToNewComparison));
    EXPECT_TRUE(Enabled(cmd::kToComparisonFirst + 15));
    EXPECT_FALSE(Enabled(cmd::kDeleteComparison));
    const NodeId comparison = ComparisonNode(QStringLiteral("CMP-1"));
    SelectNode(comparison);
    EXPECT_TRUE(Enabled(cmd::kDeleteComparison));
    EXPECT_FALSE(Enabled(cmd::kDeleteComparisonData));
    // Adding to a comparison needs a recording selected, so it is disabled on the comparison node
    // itself.
    EXPECT_FALSE(Enabled(cmd::kToComparisonFirst));
    SelectNode(tree().children(ComparisonNode(QStringLiteral("CMP-1")))[0]);
    for (int id : {cmd::kDeleteComparisonData, cmd::kChangeColor, cmd::kChangeLinkedColor})
        EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(CompareTest, RefusalsAreShownAsErrors) {
    struct Case {
        const char* select;
        int command;
        unsigned message;
    };
    const std::vector<Case> cases = {
        // Recording 1 is in CMP-1 already.
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1", cmd::kToComparisonFirst, 409},
        // Another measure's recording: other acquisition parameters.
        {"unit:PUMP-01/point:MDE-H/measure:SSS-A/data:1", cmd::kToComparisonFirst, 410},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check sees only this case's message. Entries(0)
        // staying 2 shows that the refusal left CMP-1 alone.
        messages.clear();
        Select(c.select);
        ASSERT_TRUE(Trigger(c.command)) << c.select;
        ASSERT_EQ(messages.size(), 1u) << c.select;
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(messages[0].text, Tr(c.message));
        EXPECT_EQ(Entries(0), 2);
    }
}

TEST_F(CompareTest, DeletingAComparisonAsksFirst) {
    SelectNode(ComparisonNode(QStringLiteral("CMP-1")));
    // The queued answer replies to the confirmation. With No, the question is shown and nothing is
    // deleted.
    answers = {MessageAnswer::No};
    ASSERT_TRUE(Trigger(cmd::kDeleteComparison));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    // The question is text 407 followed by the quoted comparison name.
    EXPECT_EQ(messages[0].text, Tr(407) + QStringLiteral(" 'CMP-1'?"));
    EXPECT_EQ(Entries(0), 2);

    answers = {MessageAnswer::Yes};
    ASSERT_TRUE(Trigger(cmd::kDeleteComparison));
    EXPECT_EQ(Entries(0), 0);
    EXPECT_EQ(ComparisonNode(QStringLiteral("CMP-1")), kNoNode);
    EXPECT_NE(log().find("Delete compare 'CMP-1'"), std::string::npos);
}

TEST_F(CompareTest, DeletingAnEntryKeepsTheComparisonSelected) {
    // Child 1 is CMP-1's second entry. Afterwards the selection moves up to the comparison node.
    SelectNode(tree().children(ComparisonNode(QStringLiteral("CMP-1")))[1]);
    ASSERT_TRUE(Trigger(cmd::kDeleteComparisonData));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Entries(0), 1);
    EXPECT_EQ(window->treePane().currentAddress().kind, kNodeComparison);
    EXPECT_EQ(tree().children(ComparisonNode(QStringLiteral("CMP-1"))).size(), 1u);
    EXPECT_NE(log().find("Delete data 1 from compare 'CMP-1'"), std::string::npos);

    // The last entry takes the comparison with it.
    SelectNode(tree().children(ComparisonNode(QStringLiteral("CMP-1")))[0]);
    ASSERT_TRUE(Trigger(cmd::kDeleteComparisonData));
    EXPECT_EQ(ComparisonNode(QStringLiteral("CMP-1")), kNoNode);
}

TEST_F(CompareTest, ColourOfAnEntryPositionIsChosenInTheDialog) {
    // Set before the colour change whose log line is checked further down.
    doc().settings().logLevel = 3;
    const uint32_t mainBefore = Settings().color(kColorCompareMainFirst + 1);
    SelectNode(tree().children(ComparisonNode(QStringLiteral("CMP-1")))[1]);

    // Cancelled: nothing changes.
    ASSERT_TRUE(Trigger(cmd::kChangeColor));
    EXPECT_EQ(dialogsRun, 1);
    EXPECT_EQ(Settings().color(kColorCompareMainFirst + 1), mainBefore);

    QColor shown;
    // The step records the colour the dialog opened with, then accepts a new one.
    steps = {[&](QDialog& dialog) {
        auto* colours = qobject_cast<QColorDialog*>(&dialog);
        ASSERT_NE(colours, nullptr);
        shown = colours->currentColor();
        colours->setCurrentColor(QColor(10, 20, 30));
        dialog.accept();
    }};
    ASSERT_TRUE(Trigger(cmd::kChangeColor));
    EXPECT_EQ(shown, FromColorRef(mainBefore));
    // The stored value puts red in the low byte: RGB(10,20,30) gives 0x0A, 0x14 and 0x1E from low
    // to high, which is 0x001E140A.
    EXPECT_EQ(Settings().color(kColorCompareMainFirst + 1), 0x001E140Au);
    EXPECT_TRUE(Settings().changed());
    EXPECT_NE(log().find("Change compare color 1, RGB(10,20,30)"), std::string::npos);

    steps = {[](QDialog& dialog) {
        qobject_cast<QColorDialog*>(&dialog)->setCurrentColor(QColor(1, 2, 3));
        dialog.accept();
    }};
    ASSERT_TRUE(Trigger(cmd::kChangeLinkedColor));
    // The linked colour has its own slot: (1,2,3) is stored as 0x00030201, and the main colour
    // keeps 0x001E140A.
    EXPECT_EQ(Settings().color(kColorCompareLinkedFirst + 1), 0x00030201u);
    EXPECT_EQ(Settings().color(kColorCompareMainFirst + 1), 0x001E140Au);
    // The entry is still selected for the next change.
    EXPECT_EQ(window->treePane().currentAddress().kind, kNodeComparisonEntry);
}

TEST_F(CompareTest, TagCommandsWorkOnTheViewsRecording) {
    SelectData(1);
    // The recording's scalar record of channel A, with free tag slots.
    const uint32_t data = doc().Find(Table::Data, doc().glid(), {1, 1, 1, 1});
    ASSERT_NE(data, 0u);
    const DataRecord* d = doc().table(Table::Data).Get<DataRecord>(data);
    ScalarRecord s{};
    s.hdr.valid = 1;
    s.hdr.glid = d->hdr.glid;
    s.hdr.id = 1;
    // The first three slots are copied and the data record's id goes into slot 3, tying the scalar
    // record to that recording with the same stamp.
    for (int k = 0; k < 3; ++k) s.hdr.slot[k] = d->hdr.slot[k];
    s.hdr.slot[3] = d->hdr.id;
    s.hdr.stamp = d->hdr.stamp;
    // Every tag slot starts free, so the first insert lands in slot 0.
    for (int j = 0; j < kTagSlots; ++j) s.tagPosition[j] = kFreeTagPosition;
    const uint32_t scalar = doc().table(Table::Scalar).AppendRecord(&s);
    ASSERT_NE(scalar, 0u);

    DrawState& state = window->view().state();
    AnalysisItem item;
    item.channels = 1;
    item.count = 11;
    item.x1 = 100;
    item.samples[0].assign(11, 2.0f);
    item.dataIndex[0] = data;
    item.scalarIndex[0] = scalar;
    // One single-channel item of 11 samples, linked to the data and scalar records, is put in the
    // view with its cursor at index 3.
    state.items = {item};
    state.currentItem = 0;
    state.selectedChannel = 0;
    state.trendOn = false;
    state.cursorIndex = 3;
    // Enablement is computed on refresh, so it must run after the view state is changed by hand.
    // The same applies further down.
    window->commands().refresh();

    ASSERT_TRUE(Enabled(cmd::kInsertTag));
    EXPECT_FALSE(Enabled(cmd::kDeleteTag));
    ASSERT_TRUE(Trigger(cmd::kInsertTag));
    EXPECT_TRUE(messages.empty());
    // The first insert writes 30 into tag slot 0 and marks the document modified.
    EXPECT_FLOAT_EQ(doc().table(Table::Scalar).Get<ScalarRecord>(scalar)->tagPosition[0], 30.0f);
    EXPECT_TRUE(doc().IsModified());

    // A second tag at the cursor is refused with a warning.
    ASSERT_TRUE(Trigger(cmd::kInsertTag));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].text, Tr(405));

    window->commands().refresh();
    ASSERT_TRUE(Enabled(cmd::kDeleteTag));
    ASSERT_TRUE(Trigger(cmd::kDeleteTag));
    // Deleting turns the slot's position negative, which marks it free again.
    EXPECT_LT(doc().table(Table::Scalar).Get<ScalarRecord>(scalar)->tagPosition[0], 0.0f);

    // The tag picked with the mouse.
    ASSERT_TRUE(Trigger(cmd::kInsertTag));
    // Points the hover at tag slot 0 of item 0, channel 0, so the command that deletes the picked
    // tag targets it.
    ViewHover& hover = window->view().hover();
    hover.tagItem = 0;
    hover.tagSlot = 0;
    hover.tagChannel = 0;
    window->commands().refresh();
    ASSERT_TRUE(Trigger(cmd::kDeleteSelectedTag));
    const ScalarRecord* r = doc().table(Table::Scalar).Get<ScalarRecord>(scalar);
    EXPECT_LT(r->tagPosition[0], 0.0f);
    // Deleting the picked tag also resets its name to dashes and clears the hover, leaving tagItem
    // at -1.
    EXPECT_STREQ(r->tagName[0], "--------");
    EXPECT_EQ(hover.tagItem, -1);
}

}  // namespace
}  // namespace tandrel::gui::testing
