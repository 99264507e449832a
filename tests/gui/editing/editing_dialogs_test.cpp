// The commands that ask through a dialog: the copies with their identifier
// dialogs, the add-measure gallery, the route measure and scheme point
// choices, and Alt+S on a data node. The dialogs are filled in by the test
// through the dialog hook, exactly where a person would type and click.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "editing/ChoiceTree.h"
#include "editing/IdentDialog.h"
#include "editing/MeasureGallery.h"
#include "editing/RouteMeasureDialog.h"
#include "editing/SchemePointDialog.h"
#include "gui/support/gui_fixture.h"
#include "navigation/DatabaseTreeCommands.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

namespace tandrel::gui::testing {
namespace {

// Each test queues dialog handlers in `steps` and then triggers a command. Handlers are taken in
// the order the dialogs open, which is why the filter test pushes its second handler to the front
// while the first dialog is still open. `messages`, `answers` and `dialogsRun` record what the
// command showed and asked.
class EditingDialogsTest : public PlantWindowTest {
  protected:
    DatabaseTree& tree() { return window->treePane().model().tree(); }
    // Returns a reference, so a caller that must keep a node across a later selection copies it,
    // as the route test does with its route.
    const NodeInfo& Current() { return tree().info(window->treePane().currentNode()); }
    // The text on the selected row of the view; the tests compare it with the identifier they
    // typed.
    QString Selected() const { return window->treePane().view()->currentIndex().data().toString(); }

    // Selects the first node of the kind under the node of the path.
    bool SelectUnder(const char* path, uint16_t kind) {
        // A path that cannot be selected ends the search with false before any node is visited.
        if (!window->SelectPath(QString::fromLatin1(path))) return false;
        // Breadth-first search from the node of the path: nodes are taken from the front and
        // children appended at the back. The nearest node of the kind therefore wins, e.g. a route
        // right under the unit before one a level deeper.
        std::vector<NodeId> todo = {window->treePane().currentNode()};
        while (!todo.empty()) {
            const NodeId id = todo.front();
            todo.erase(todo.begin());
            // A matching node ends the search at once; its children are never expanded.
            if (tree().info(id).kind == kind) {
                // FillTree is given the node's address and DispatchSelection runs after it, so
                // commands triggered next see this node as current.
                window->FillTree(tree().AddressOf(id));
                window->DispatchSelection();
                return true;
            }
            for (NodeId child : tree().children(id)) todo.push_back(child);
        }
        // Reached when nothing of the kind lies below the path; callers assert on the result.
        return false;
    }

    // Types the identifier (and picks the direction) and presses Apply.
    static std::function<void(QDialog&)> Type(const QString& text, int direction = -1) {
        // Captures by value, so the handler outlives the caller's locals. The default direction of
        // -1 leaves the direction box alone, which is why only the point copies pass one.
        return [text, direction](QDialog& dialog) {
            // A reference dynamic_cast throws std::bad_cast if the command opened some other
            // dialog, so the test fails instead of typing into the wrong fields.
            auto& ident = dynamic_cast<CIdentDlg&>(dialog);
            ident.identifierEdit()->setText(text);
            if (direction >= 0)
                dynamic_cast<CIdentPointDlg&>(dialog).directionBox()->setCurrentIndex(direction);
            // An ASSERT inside the lambda only returns from the handler. A refused text (empty, or
            // outside the code page) is recorded as a failure and Apply is never clicked.
            ASSERT_TRUE(ident.applyButton()->isEnabled()) << text.toStdString();
            ident.applyButton()->click();
        };
    }

    // Finds the route record by the node key's glid and its first two ids, then reads that
    // record's assignment count. Tests compare the count before and after a command.
    uint16_t RouteCounter(const NodeInfo& route) {
        const uint32_t i = window->document().Find(Table::Route, route.key.glid,
                                                   {route.key.ids[0], route.key.ids[1]});
        return window->document().table(Table::Route).Get<RouteRecord>(i)->assignmentCount;
    }
};

// Each case copies one node kind through its one dialog. The dialog must carry the expected
// caption and start from the source's identifier. The copy must become the selection, with the
// typed name at the front of its row.
TEST_F(EditingDialogsTest, EachCopyTakesTheNameFromItsDialog) {
    struct Case {
        const char* path;
        uint16_t kind;  // the node to copy, under the path
        int command;
        unsigned caption;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"unit:PUMP-01", kNodeUnit, cmd::kCopyUnit, 373, "PUMP-09"},
        {"unit:PUMP-01/point:MNDE-V", kNodePoint, cmd::kCopyPoint, 377, "MNDE-X"},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V", kNodeMeasure, cmd::kCopyMeasure, 381, "SLS-X"},
        {"unit:PUMP-01", kNodeRoute, cmd::kCopyRoute, 368, "R-COPY"},
        {"unit:PUMP-01", kNodeScheme, cmd::kCopyScheme, 385, "S-COPY"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SelectUnder(c.path, c.kind)) << c.path;
        const QString source = Selected();
        QString caption, shown;
        // The caption and the prefilled identifier are read before Type clicks Apply.
        steps = {[&](QDialog& d) {
            caption = d.windowTitle();
            shown = dynamic_cast<CIdentDlg&>(d).identifier();
            Type(QString::fromLatin1(c.name))(d);
        }};
        ASSERT_TRUE(window->commands().trigger(c.command)) << c.command;
        EXPECT_EQ(caption, FromUtf8(LoadString(c.caption)));
        EXPECT_EQ(shown, source) << "the dialog starts from the source's identifier";
        // The streamed messages.front() is evaluated only when the expectation fails, that is only
        // when messages is not empty.
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_EQ(Current().kind, c.kind);
        EXPECT_TRUE(Selected().startsWith(QString::fromLatin1(c.name))) << Selected().toStdString();
    }
}

// Two handlers are queued. The first enters a name and direction that are refused; the second sees
// the dialog reopened with that input and retries with another direction.
TEST_F(EditingDialogsTest, ARefusedCopyShowsWhyAndReopensWithTheUsersText) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
    QString reopened;
    int direction = -1;
    steps = {Type(QStringLiteral("MDE-H"), 2),  // the horizontal point of that name exists
             [&](QDialog& d) {
                 reopened = dynamic_cast<CIdentDlg&>(d).identifier();
                 direction = dynamic_cast<CIdentPointDlg&>(d).directionBox()->currentIndex();
                 Screenshot(d, "ident-en");
                 Type(QStringLiteral("MDE-H"), 3)(d);  // an axial one does not
             }};
    ASSERT_TRUE(window->commands().trigger(cmd::kCopyPoint));
    // One dialog run for the refused attempt and one for the retry, with exactly one error message
    // between them.
    EXPECT_EQ(dialogsRun, 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, FromUtf8(LoadString(379)));
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(reopened, QStringLiteral("MDE-H"));
    EXPECT_EQ(direction, 2);
    EXPECT_EQ(Current().kind, kNodePoint);
    EXPECT_EQ(Selected(), QStringLiteral("MDE-H"));

    // Cancel after a refusal ends the command with nothing made.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    // The unit count is taken before the copy, so a refused copy can be shown to add no row.
    const uint32_t units = window->document().table(Table::Unit).count();
    messages.clear();
    // Only one handler is queued for a name that is taken. The command must end after the refusal
    // with the unit table unchanged.
    steps = {Type(QStringLiteral("FAN-02"))};
    ASSERT_TRUE(window->commands().trigger(cmd::kCopyUnit));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, FromUtf8(LoadString(375)));
    EXPECT_EQ(window->document().table(Table::Unit).count(), units);
}

TEST_F(EditingDialogsTest, ApplyWaitsForAnIdentifierThatCanBeStored) {
    // The dialog is built directly, without a command, so Apply's enabled state is tested on its
    // own.
    CIdentDlg dialog(QStringLiteral("c"), QStringLiteral("p"), QString());
    struct Case {
        QString text;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {QString(), false},
        {QStringLiteral("PUMP-01"), true},
        {QStringLiteral("НАСОС-1"), true},   // Cyrillic is in the code page
        {QStringLiteral("PUMP-日"), false},  // a character that is not
    };
    // Apply must follow each text as soon as it is set, with no events processed in between.
    for (const Case& c : cases) {
        dialog.identifierEdit()->setText(c.text);
        EXPECT_EQ(dialog.applyButton()->isEnabled(), c.enabled) << c.text.toStdString();
    }
    // Ten characters come back cut to eight: "ABCDEFGHIJ" gives "ABCDEFGH".
    dialog.identifierEdit()->setText(QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(dialog.identifier(), QStringLiteral("ABCDEFGH"));
}

TEST_F(EditingDialogsTest, TheGalleryAddsEachKindOfMeasure) {
    QMenu* gallery = nullptr;
    // The gallery is found by shape: a ribbon button whose menu holds exactly kMeasureGalleryItems
    // actions. If several match, the last one found is kept.
    for (QToolButton* b : window->ribbon().findChildren<QToolButton*>())
        if (b->menu() && b->menu()->actions().size() == kMeasureGalleryItems) gallery = b->menu();
    ASSERT_NE(gallery, nullptr);
    const QList<QAction*> items = gallery->actions();
    for (int i = 0; i < kMeasureGalleryItems; ++i) {
        // The point is selected again each round, since a new measure becomes the selection
        // (checked just below).
        ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
        ASSERT_TRUE(items[i]->isEnabled());
        items[i]->trigger();
        ASSERT_EQ(Current().kind, kNodeMeasure) << i;
        const NodeInfo& m = Current();
        // The new measure is found by glid and three ids. Its descriptor must match the gallery
        // entry at the same index.
        const uint32_t index = window->document().Find(Table::Measure, m.key.glid,
                                                       {m.key.ids[0], m.key.ids[1], m.key.ids[2]});
        const auto* record = window->document().table(Table::Measure).Get<MeasureRecord>(index);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->descriptor.measureType, MeasureGallery()[i].measureType) << i;
        EXPECT_EQ(record->descriptor.rangeType, MeasureGallery()[i].rangeType) << i;
    }
    EXPECT_TRUE(messages.empty());
    // A temperature point takes no measures: the command and its gallery do nothing.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:PDE-T")));
    EXPECT_FALSE(window->commands().action(cmd::kAddMeasure)->isEnabled());
    // The item is triggered while the command is disabled, and the point must stay selected.
    items[0]->trigger();
    EXPECT_EQ(Current().kind, kNodePoint);
}

TEST_F(EditingDialogsTest, RouteMeasuresMoveOutAndInAndApply) {
    ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeRoute));
    const NodeInfo route = Current();
    const uint16_t before = RouteCounter(route);
    // More than one measure must be assigned, so moving one point's measures out and one back
    // still changes the count.
    ASSERT_GT(before, 1u);

    // Cancel changes nothing, whatever was moved.
    steps = {[](QDialog& d) {
        auto& dialog = dynamic_cast<CSelectMeasureDlg&>(d);
        dialog.selectAllButton(ChoiceSide::Route)->click();
        dialog.toTrainButton()->click();
        d.reject();
    }};
    ASSERT_TRUE(window->commands().trigger(cmd::kChooseRouteMeasures));
    EXPECT_EQ(RouteCounter(route), before);

    int trainAfterOut = 0, trainAfterIn = 0, routeAfterIn = 0;
    steps = {[&](QDialog& d) {
        auto& dialog = dynamic_cast<CSelectMeasureDlg&>(d);
        ChoiceTree* train = dialog.tree(ChoiceSide::Train);
        ChoiceTree* routeTree = dialog.tree(ChoiceSide::Route);
        // The train side starts empty, which the counts below rely on.
        ASSERT_EQ(train->topLevelItemCount(), 0);
        // Tick the first point's measures by ticking the point, and move them out.
        QTreeWidgetItem* point = routeTree->topLevelItem(0);
        ASSERT_NE(point, nullptr);
        const int measures = point->childCount();
        // Ticking the point ticks every measure under it.
        point->setCheckState(0, Qt::Checked);
        for (int i = 0; i < measures; ++i) EXPECT_EQ(point->child(i)->checkState(0), Qt::Checked);
        dialog.toTrainButton()->click();
        trainAfterOut = train->topLevelItem(0) ? train->topLevelItem(0)->childCount() : 0;
        EXPECT_EQ(trainAfterOut, measures);
        // One of them comes back.
        train->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(train->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
        dialog.toRouteButton()->click();
        trainAfterIn = train->topLevelItem(0)->childCount();
        routeAfterIn = routeTree->topLevelItem(0)->childCount();
        dialog.applyButton()->click();
    }};
    ASSERT_TRUE(window->commands().trigger(cmd::kChooseRouteMeasures));
    EXPECT_EQ(trainAfterIn, trainAfterOut - 1);
    EXPECT_EQ(routeAfterIn, 1);
    EXPECT_TRUE(messages.empty());
    // Apply drops what stays on the train from the route: with 5 assigned and 2 left on the train,
    // the count becomes 3.
    EXPECT_EQ(RouteCounter(route), before - trainAfterIn);
    EXPECT_EQ(Current().kind, kNodeRoute);
    EXPECT_TRUE(window->document().IsModified());
}

TEST_F(EditingDialogsTest, TheKindFilterTicksTheChosenKinds) {
    ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeRoute));
    int ticked = -1, spectra = 0;
    steps = {[&](QDialog& d) {
        auto& dialog = dynamic_cast<CSelectMeasureDlg&>(d);
        // The filter dialog comes next: only spectra, then "Insert".
        steps.push_front([](QDialog& f) {
            auto& filter = dynamic_cast<CFilterMeasureDlg&>(f);
            filter.setMask(0x20);
            filter.insertButton()->click();
        });
        dialog.filterButton(ChoiceSide::Route)->click();
        ChoiceTree* tree = dialog.tree(ChoiceSide::Route);
        // ticked counts the checked measures and spectra the rows starting with "SSS". Equal
        // counts, with at least one spectrum, are what the test expects after the filter.
        ticked = 0;
        for (int p = 0; p < tree->topLevelItemCount(); ++p)
            for (int m = 0; m < tree->topLevelItem(p)->childCount(); ++m) {
                const QTreeWidgetItem* item = tree->topLevelItem(p)->child(m);
                ticked += item->checkState(0) == Qt::Checked;
                spectra += item->text(0).startsWith(QStringLiteral("SSS"));
            }
    }};
    ASSERT_TRUE(window->commands().trigger(cmd::kChooseRouteMeasures));
    EXPECT_EQ(dialogsRun, 2);
    EXPECT_GT(spectra, 0);
    EXPECT_EQ(ticked, spectra);
}

TEST_F(EditingDialogsTest, SchemePointsAreChosenAndRemoved) {
    ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeScheme));
    const NodeId scheme = window->treePane().currentNode();
    const int placed = tree().childCount(scheme);
    ASSERT_GT(placed, 1);

    steps = {[](QDialog& d) {
        auto& dialog = dynamic_cast<CSelectPointDlg&>(d);
        // Deselecting everything and ticking only the first point leaves exactly one point on the
        // scheme.
        dialog.deselectAllButton()->click();
        dialog.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        dialog.applyButton()->click();
    }};
    ASSERT_TRUE(window->commands().trigger(cmd::kAssignSchemePoints));
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeScheme));
    EXPECT_EQ(tree().childCount(window->treePane().currentNode()), 1);

    // The one point left is taken off the scheme from its own node.
    ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeSchemePoint));
    // On a scheme point node the point copy command is disabled.
    EXPECT_FALSE(window->commands().action(cmd::kCopyPoint)->isEnabled());
    // Removing the point moves the selection up to its scheme, which is then empty.
    ASSERT_TRUE(window->commands().trigger(cmd::kRemoveSchemePoint));
    EXPECT_EQ(Current().kind, kNodeScheme);
    EXPECT_EQ(tree().childCount(window->treePane().currentNode()), 0);
}

TEST_F(EditingDialogsTest, AltSAsksBeforeItChangesAStoredStatus) {
    ASSERT_TRUE(
        window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1")));
    const uint32_t data = Current().dataIndex;
    auto status = [&] {
        return window->document().table(Table::Data).Get<DataRecord>(data)->hdr.status;
    };
    const uint8_t before = status();
    // The whole log text is kept, so a No can be shown to write nothing.
    const std::string log = window->document().logFile().Path();
    const std::string logBefore = tandrel::testing::Text(log);

    // The answer is queued before the key is emitted, because the question is asked while the key
    // is handled.
    answers = {MessageAnswer::No};
    Q_EMIT window->treePane().treeKeys(kTreeKeyAltS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("PUMP-01/MNDE-V/SLS-V")));
    EXPECT_EQ(status(), before);
    EXPECT_EQ(tandrel::testing::Text(log), logBefore);

    answers = {MessageAnswer::Yes};
    Q_EMIT window->treePane().treeKeys(kTreeKeyAltS);
    // The status steps forward and wraps: 5 becomes 6, 13 becomes 0.
    EXPECT_EQ(status(), (before + 1) % 14);
    EXPECT_EQ(Current().kind, kNodeDataSet);
    EXPECT_TRUE(window->document().IsModified());
    // A Yes writes a log line naming the data's path.
    EXPECT_NE(tandrel::testing::Text(log).find("Change status of data 'PUMP-01/MNDE-V/SLS-V/"),
              std::string::npos);
}

TEST_F(EditingDialogsTest, RouteMeasureDialogScreenshots) {
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        // The window is opened again after each language change, so the route is selected in the
        // new window.
        openWindow();
        ASSERT_TRUE(SelectUnder("unit:PUMP-01", kNodeRoute));
        steps = {[language](QDialog& d) {
            auto& dialog = dynamic_cast<CSelectMeasureDlg&>(d);
            // Some measures on each side, one of them ticked, as a user sees it mid-way.
            dialog.tree(ChoiceSide::Route)->topLevelItem(1)->setCheckState(0, Qt::Checked);
            dialog.toTrainButton()->click();
            dialog.tree(ChoiceSide::Route)
                ->topLevelItem(0)
                ->child(0)
                ->setCheckState(0, Qt::Checked);
            Screenshot(d,
                       language == Language::English ? "route-measures-en" : "route-measures-ru");
        }};
        ASSERT_TRUE(window->commands().trigger(cmd::kChooseRouteMeasures));
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
