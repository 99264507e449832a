// "To select all trains" and "To deselect all trains" in the tree's menu of
// units: every check box under every unit follows, and with it the display
// mark of every data set of the units; free data and comparisons keep theirs.
#include <QAction>
#include <QMenu>
#include <QTreeView>
#include <map>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"

namespace tandrel::gui::testing {
namespace {

// Each test opens the plant database in a window built directly, with instrument watching off, so
// only the tree's own actions change the document.
class TreeUnitsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = std::make_unique<MainWindow>(Options());
        window->StartWith(file("plant.tdf"));
    }
    static MainWindow::Options Options() {
        MainWindow::Options options;
        options.watchInstrument = false;
        return options;
    }
    TreePane& pane() { return window->treePane(); }
    // Display marks of the live data sets: of units, and of free data.
    std::map<uint32_t, bool> Marks(bool freeData) {
        std::map<uint32_t, bool> out;
        CTableFile& data = window->document().table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* d = data.Get<DataRecord>(i);
            if (d && d->hdr.valid == 1 && (d->hdr.slot[0] == kFreeDataUnit) == freeData)
                out[i] = d->checked();
        }
        return out;
    }
    // The check states of every measure node of every unit.
    std::vector<int> MeasureStates() {
        std::vector<int> out;
        TreeModel& model = pane().model();
        DatabaseTree& tree = model.tree();
        for (NodeId unit : tree.children(kTreeRoot)) {
            if (tree.info(unit).kind != kNodeUnit) continue;
            for (NodeId group : tree.children(unit))
                if (tree.info(group).kind == kNodePointGroup)
                    for (NodeId point : tree.children(group))
                        for (NodeId m : tree.children(point))
                            if (tree.info(m).check != CheckState::None)
                                out.push_back(model.indexOf(m).data(Qt::CheckStateRole).toInt());
        }
        return out;
    }
    // A null path keeps the current selection; the returned actions are compared by pointer with
    // the pane's own actions.
    QList<QAction*> MenuOf(const char* path) {
        if (path) {
            EXPECT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
        }
        QMenu menu;
        pane().fillContextMenu(menu);
        return menu.actions();
    }
    std::unique_ptr<MainWindow> window;
};

// The order true, false, true makes every step a change, since the plant starts with one measure
// unticked and the last step ticks again after everything was unticked.
TEST_F(TreeUnitsTest, EveryCheckBoxOfEveryUnitFollowsAndOnlyThose) {
    const auto freeBefore = Marks(true);
    ASSERT_FALSE(Marks(false).empty());
    ASSERT_FALSE(freeBefore.empty());
    // The flags of the first comparison slot are kept so that each step can show they were left
    // alone.
    const auto comparisons = window->document().settings().compareSlots[0][0].flags;
    std::vector<std::pair<NodeId, bool>> signalled;
    QObject::connect(&pane(), &TreePane::checksChanged,
                     [&](NodeId id, bool checked) { signalled.emplace_back(id, checked); });
    // The plant starts with one measure unticked: both ways change something.
    for (const bool checked : {true, false, true}) {
        // Clearing the modified flag first means IsModified afterwards proves that this very
        // action set it.
        window->document().SetModified(false);
        QAction* action = checked ? pane().selectAllUnitsAction() : pane().deselectAllUnitsAction();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        for (const auto& [index, mark] : Marks(false)) EXPECT_EQ(mark, checked) << index;
        for (const int state : MeasureStates())
            EXPECT_EQ(state, checked ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(Marks(true), freeBefore) << "free data is no unit's";
        EXPECT_EQ(window->document().settings().compareSlots[0][0].flags, comparisons);
        EXPECT_TRUE(window->document().IsModified());
        // All the units change under one checksChanged signal naming the tree root, not one signal
        // per node.
        ASSERT_EQ(signalled.size(), 1u) << "one reload for all of them";
        EXPECT_EQ(signalled[0], std::make_pair(kTreeRoot, checked));
        signalled.clear();
    }
}

TEST_F(TreeUnitsTest, OfferedInTheMenuOfUnitsWhileThereAreUnits) {
    QAction* all = pane().selectAllUnitsAction();
    QAction* none = pane().deselectAllUnitsAction();
    EXPECT_EQ(all->text(), QStringLiteral("To select all trains"));
    EXPECT_EQ(none->text(), QStringLiteral("To deselect all trains"));
    struct Case {
        const char* path;
        bool offered;
    };
    // The actions are offered only in the menu of a unit, not of a point or a measure.
    const std::vector<Case> cases = {
        {"unit:PUMP-01", true},
        {"unit:PUMP-01/point:MNDE-V", false},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V", false},
    };
    for (const Case& c : cases) {
        const QList<QAction*> actions = MenuOf(c.path);
        EXPECT_EQ(actions.contains(all), c.offered) << c.path;
        EXPECT_EQ(actions.contains(none), c.offered) << c.path;
    }
    EXPECT_TRUE(all->isEnabled());

    // A database without units: nothing to tick.
    window.reset();
    // Clearing the settings stops StartWith(QString()) from reopening the recent database, so the
    // tree stays empty and both actions must be disabled.
    AppSettings().clear();  // no recent database to reopen
    window = std::make_unique<MainWindow>(Options());
    window->StartWith(QString());
    ASSERT_EQ(window->treePane().model().rowCount(), 0);
    EXPECT_FALSE(window->treePane().selectAllUnitsAction()->isEnabled());
    EXPECT_FALSE(window->treePane().deselectAllUnitsAction()->isEnabled());
}

}  // namespace
}  // namespace tandrel::gui::testing
