// The typical measures dialog behind "Typical measures" and "Add typical
// measure": edits of a typical measure reach its record, refusals are shown
// and change nothing, and the ticked typical measures are added to the
// ticked points with the name questions answered through the identifier
// dialog. The dialogs are filled in by the test through the dialog hook.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <set>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "editing/IdentDialog.h"
#include "editing/TypicalMeasureOps.h"
#include "editing/TypicalMeasuresDialog.h"
#include "gui/support/gui_fixture.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel::gui::testing {
namespace {

// Fixture for the typical measures dialog. Its helpers drive CFavoriteDlg through its widgets and
// read back from the document's Favorite table, so each edit is checked both on screen and in the
// stored record. The steps, messages, answers and dialogsRun members used here come from
// PlantWindowTest.
class TypicalMeasuresTest : public PlantWindowTest {
  protected:
    // Runs the command with `body` as what the user does in the dialog.
    void RunDialog(int command, std::function<void(CFavoriteDlg&)> body) {
        // The step is queued before the trigger because the body is meant to run while the
        // command's dialog is open. The reference dynamic_cast throws std::bad_cast if some other
        // dialog class opens, so a wrong dialog fails loudly instead of being filled in blindly.
        steps.push_back([body](QDialog& d) { body(dynamic_cast<CFavoriteDlg&>(d)); });
        // The command id goes into the failure text so that a refused trigger names its command.
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on.
        ASSERT_TRUE(window->commands().trigger(command)) << command;
    }

    // Reads the name from the stored record rather than from the list, so it shows what the dialog
    // actually wrote to the table.
    std::string TypicalName(uint32_t index) {
        return ReadText(doc().table(Table::Favorite).Get<MeasureRecord>(index)->name);
    }

    // Choosing works by setting the list's current item, which is what moves the dialog's current
    // typical measure. A failed ASSERT returns only from Choose, so callers then go on with
    // whatever item is current.
    static void Choose(CFavoriteDlg& dialog, uint32_t index) {
        dialog.typicalList()->setCurrentItem(dialog.typicalItem(index));
        ASSERT_EQ(dialog.current(), index);
    }
    // Emitting editingFinished stands in for the user leaving the field. The tests expect the
    // store, or the refusal message, to follow this signal and not the setText before it.
    static void Rename(CFavoriteDlg& dialog, uint32_t index, const QString& name) {
        Choose(dialog, index);
        dialog.nameEdit()->setText(name);
        Q_EMIT dialog.nameEdit()->editingFinished();
    }
    // Column 0 of each row holds the table index of its typical measure under Qt::UserRole. Row
    // order changes, because an edited row moves to the top, so indices are read by row afresh
    // after each edit.
    static uint32_t ListIndex(CFavoriteDlg& dialog, int row) {
        return dialog.typicalList()->topLevelItem(row)->data(0, Qt::UserRole).toUInt();
    }

    // Live measures of a point: name -> typical measure reference.
    std::map<std::string, uint16_t> MeasuresOf(uint32_t pointIndex) {
        const auto* p = doc().table(Table::Point).Get<PointRecord>(pointIndex);
        std::map<std::string, uint16_t> out;
        CTableFile& measures = doc().table(Table::Measure);
        // The walk starts at record 1, as every table walk in these tests does.
        for (uint32_t i = 1; i < measures.count(); ++i) {
            const auto* m = measures.Get<MeasureRecord>(i);
            // A measure belongs to the point when it is valid, has the same glid, has the same
            // first slot, and its second slot equals the point's id. If a name is seen twice, the
            // later record's reference is kept in the map.
            if (m->hdr.valid == 1 && m->hdr.glid == p->hdr.glid &&
                m->hdr.slot[0] == p->hdr.slot[0] && m->hdr.slot[1] == p->hdr.id)
                out[ReadText(m->name)] = m->typicalMeasure();
        }
        return out;
    }
};

// Renaming the fourth row changes its Favorite record at once and moves it to row 0 while it stays
// chosen. A description edit is stored the same way. Only an edit entry is logged.
TEST_F(TypicalMeasuresTest, ARenameReachesTheTableAndMovesItToTheTop) {
    // The log is snapshotted before the dialog so that only the lines this run adds are searched
    // afterwards.
    const std::string logBefore = log();
    RunDialog(cmd::kTypicalMeasures, [&](CFavoriteDlg& dialog) {
        ASSERT_GE(dialog.typicalList()->topLevelItemCount(), 4);
        // The row is picked by position and then followed by index, because after the rename row 3
        // no longer holds it.
        const uint32_t fourth = ListIndex(dialog, 3);
        Rename(dialog, fourth, QStringLiteral("VEL^2"));
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(TypicalName(fourth), "VEL^2");
        EXPECT_EQ(ListIndex(dialog, 0), fourth) << "the edited one goes to the top";
        EXPECT_EQ(dialog.current(), fourth) << "and stays the chosen one";
        // The row text is checked by prefix and reads "VEL²2", while the field keeps "VEL^2". The
        // list therefore shows a rendered form of the name, not the raw stored text.
        EXPECT_TRUE(
            dialog.typicalList()->topLevelItem(0)->text(0).startsWith(QStringLiteral("VEL²2")));
        EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("VEL^2"));

        dialog.descriptionEdit()->setText(QStringLiteral("Velocity squared"));
        Q_EMIT dialog.descriptionEdit()->editingFinished();
        EXPECT_EQ(ReadText(doc().table(Table::Favorite).Get<MeasureRecord>(fourth)->description),
                  "Velocity squared");
        EXPECT_TRUE(dialog.changed());
    });
    EXPECT_TRUE(messages.empty());
    // Taking the substring from the old length works because the log only grows. The edit entry
    // must be present and the add entry absent, since nothing was added to any point.
    const std::string added = log().substr(logBefore.size());
    EXPECT_NE(added.find("Edit favorite measure(s)"), std::string::npos) << added;
    EXPECT_EQ(added.find("Add measure(s) from favorite"), std::string::npos) << added;
}

// Each refused name raises exactly one error message and leaves the record, the list order and the
// log untouched.
TEST_F(TypicalMeasuresTest, ARefusedNameIsShownAndChangesNothing) {
    struct Case {
        QString name;
        QString editAfter;  // empty: the stored name comes back
    };
    const std::vector<Case> cases = {
        {QString(), QString()},                                   // empty
        {QStringLiteral("MEAS-日"), QStringLiteral("MEAS-日")},   // not in the code page
        {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),  // longer than the field
         QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")},
    };
    const std::string logBefore = log();
    RunDialog(cmd::kTypicalMeasures, [&](CFavoriteDlg& dialog) {
        // Rows 0 and 1 are read before any edit. Row 0 staying the same then proves that a refused
        // rename did not move the second row up.
        const uint32_t first = ListIndex(dialog, 0), second = ListIndex(dialog, 1);
        const std::string stored = TypicalName(second);
        for (const Case& c : cases) {
            // Cleared for each case so the size check counts only this rename's message.
            messages.clear();
            Rename(dialog, second, c.name);
            ASSERT_EQ(messages.size(), 1u) << c.name.toStdString();
            EXPECT_EQ(messages[0].icon, MessageIcon::Error);
            EXPECT_FALSE(messages[0].text.isEmpty());
            EXPECT_EQ(TypicalName(second), stored) << c.name.toStdString();
            EXPECT_EQ(ListIndex(dialog, 0), first) << "a refusal moves nothing";
            EXPECT_EQ(dialog.nameEdit()->text(),
                      c.editAfter.isEmpty() ? FromUtf8(stored) : c.editAfter);
        }
        // After three refusals the dialog counts as unchanged, which is why the whole log must
        // still equal the snapshot.
        EXPECT_FALSE(dialog.changed());
    });
    EXPECT_EQ(log(), logBefore) << "a dialog that changed nothing logs nothing";
}

// Two typical measures are ticked onto points of PUMP-01 and the confirm question is answered. In
// a second round the first name clash is answered through the identifier dialog and the second is
// left without a step.
TEST_F(TypicalMeasuresTest, AddsTheTickedTypicalMeasuresToTheTickedPointsAskingForUsedNames) {
    // Selecting the unit first is what limits the points tree to this one unit.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    const std::string logBefore = log();
    // These are captured inside the identifier step and checked only after the outer dialog
    // closes.
    QString askedCaption, askedName;
    RunDialog(cmd::kAddTypicalMeasure, [&](CFavoriteDlg& dialog) {
        // Only the selected unit is on offer.
        ASSERT_EQ(dialog.pointsTree()->topLevelItemCount(), 1);
        QTreeWidgetItem* unit = dialog.pointsTree()->topLevelItem(0);
        EXPECT_EQ(unit->text(0), QStringLiteral("PUMP-01"));
        ASSERT_GE(unit->childCount(), 2);
        const uint32_t p1 = unit->child(0)->data(0, Qt::UserRole).toUInt();
        const uint32_t p2 = unit->child(1)->data(0, Qt::UserRole).toUInt();
        const uint32_t t1 = ListIndex(dialog, 0), t2 = ListIndex(dialog, 1);
        // Names no plant measure has, so that only the second round collides.
        Rename(dialog, t2, QStringLiteral("TYP-B"));
        Rename(dialog, t1, QStringLiteral("TYP-A"));
        ASSERT_EQ(ListIndex(dialog, 0), t1);
        ASSERT_EQ(ListIndex(dialog, 1), t2);
        EXPECT_FALSE(dialog.addButton()->isEnabled()) << "nothing ticked yet";

        dialog.typicalItem(t1)->setCheckState(0, Qt::Checked);
        dialog.typicalItem(t2)->setCheckState(0, Qt::Checked);
        EXPECT_FALSE(dialog.addButton()->isEnabled()) << "no point ticked yet";
        dialog.pointItem(p1)->setCheckState(0, Qt::Checked);
        // One ticked point out of at least two children gives the unit a partial tick.
        EXPECT_EQ(unit->checkState(0), Qt::PartiallyChecked);
        ASSERT_TRUE(dialog.addButton()->isEnabled());

        // "No" to the question adds nothing.
        const auto before1 = MeasuresOf(p1);
        // The message hook hands out queued answers in order. No to the confirmation leaves the
        // point's measures as they were.
        answers = {MessageAnswer::No};
        dialog.addButton()->click();
        EXPECT_EQ(MeasuresOf(p1), before1);

        answers = {MessageAnswer::Yes};
        dialog.addButton()->click();
        // The count is still 1, the outer dialog alone, because neither name existed on p1 yet.
        EXPECT_EQ(dialogsRun, 1) << "no name was used yet";
        EXPECT_EQ(MeasuresOf(p1).at("TYP-A"), t1);
        EXPECT_EQ(MeasuresOf(p1).at("TYP-B"), t2);

        // Again on both points: on the first one both names are used now.
        dialog.pointItem(p2)->setCheckState(0, Qt::Checked);
        // The unit item is fetched again because ticking a point refilled the tree, and the old
        // pointer may no longer be valid.
        unit = dialog.pointsTree()->topLevelItem(0);  // the tree was refilled
        // With exactly two points, both ticked gives a full tick. More points keep the unit
        // partial.
        EXPECT_EQ(unit->checkState(0),
                  unit->childCount() == 2 ? Qt::Checked : Qt::PartiallyChecked);
        const auto before2 = MeasuresOf(p2);
        answers = {MessageAnswer::Yes};
        // One step only: the first clash (TYP-A on p1) is renamed to TYP-C and applied. The next
        // identifier dialog finds the queue empty.
        steps = {[&](QDialog& d) {
            auto& ident = dynamic_cast<CIdentDlg&>(d);
            askedCaption = ident.windowTitle();
            askedName = ident.identifier();
            ident.identifierEdit()->setText(QStringLiteral("TYP-C"));
            ident.applyButton()->click();
        }};  // the second question finds no step: cancelled, that measure is skipped
        dialog.addButton()->click();
        // Three dialogs: the outer one and the two name questions for p1.
        EXPECT_EQ(dialogsRun, 3);

        const auto after1 = MeasuresOf(p1), after2 = MeasuresOf(p2);
        // p1 gains three measures: TYP-A and TYP-B in round one, and TYP-C now; the cancelled
        // clash adds none. p2 gains both names, since neither was used there.
        EXPECT_EQ(after1.size(), before1.size() + 3);
        EXPECT_EQ(after1.at("TYP-C"), t1) << "the renamed one still comes from its template";
        EXPECT_EQ(after2.size(), before2.size() + 2);
        EXPECT_EQ(after2.at("TYP-A"), t1);
        EXPECT_EQ(after2.at("TYP-B"), t2);
        // The stored counter must equal the number of live measures found by the table walk.
        const uint16_t count = doc().table(Table::Point).Get<PointRecord>(p1)->measureCount;
        EXPECT_EQ(count, after1.size()) << "the point's counter follows";

        // The points tree shows the new measures, and the ticks survived.
        std::set<QString> shown;
        // pointItem(p1) is looked up on each pass rather than kept, because adding rebuilds the
        // tree.
        for (int i = 0; i < dialog.pointItem(p1)->childCount(); ++i)
            shown.insert(dialog.pointItem(p1)->child(i)->text(0));
        EXPECT_TRUE(shown.count(QStringLiteral("TYP-C")));
        EXPECT_EQ(dialog.pointItem(p2)->checkState(0), Qt::Checked);
        EXPECT_TRUE(dialog.changed());
    });
    // The identifier dialog offered the clashing name under this caption.
    EXPECT_EQ(askedCaption, Tr(304));
    EXPECT_EQ(askedName, QStringLiteral("TYP-A"));
    // The renames made along the way leave no edit entry here; only the add entry is expected.
    const std::string added = log().substr(logBefore.size());
    EXPECT_NE(added.find("Add measure(s) from favorite"), std::string::npos) << added;
    EXPECT_EQ(added.find("Edit favorite measure(s)"), std::string::npos) << added;
}

// Takes a shot in each language with a chosen row, two ticked typical measures and, where the
// first unit has a point, one ticked point.
TEST_F(TypicalMeasuresTest, Screenshots) {
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        // The window is opened after SetLanguage so it is built under the language just set.
        openWindow();
        RunDialog(cmd::kTypicalMeasures, [&](CFavoriteDlg& dialog) {
            Choose(dialog, ListIndex(dialog, 2));
            dialog.typicalList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
            dialog.typicalList()->topLevelItem(2)->setCheckState(0, Qt::Checked);
            QTreeWidgetItem* unit = dialog.pointsTree()->topLevelItem(0);
            // The guard lets the shot go ahead even if the tree has no unit or point, since no
            // path was selected in this test.
            if (unit && unit->childCount()) unit->child(0)->setCheckState(0, Qt::Checked);
            Screenshot(dialog, language == Language::English ? "typical-en" : "typical-ru");
        });
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
