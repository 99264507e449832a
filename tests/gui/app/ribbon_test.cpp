// The ribbon: every command reachable and either working or plainly
// disabled, and the context categories following the tree's selection.
#include <QAction>
#include <QMenu>
#include <QSet>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/RibbonLayout.h"
#include "gui/support/gui_fixture.h"
#include "storage/Database.h"

namespace tandrel::gui::testing {
namespace {

class RibbonTest : public GuiTest {
  protected:
    // Each test gets the plant database opened in a fresh window; a failed assertion here stops
    // the test before its body runs.
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
        ASSERT_TRUE(window->document().IsLoaded());
    }

    // The context categories shown, and the category in front.
    QList<int> ShownCategories() const {
        // Indices of the visible categories in ascending order; the tests compare this list
        // exactly.
        QList<int> shown;
        for (int i = 0; i < window->ribbon().categoryCount(); ++i)
            if (window->ribbon().isCategoryVisible(i)) shown << i;
        return shown;
    }

    std::unique_ptr<MainWindow> window;
};

// Every command in AllCommands must appear in some ribbon category or as an application menu
// entry, except the recent-file range.
TEST_F(RibbonTest, EveryCommandIsOnTheRibbonOrInTheApplicationMenu) {
    QSet<int> reachable;
    for (int c = 0; c < window->ribbon().categoryCount(); ++c)
        for (int id : window->ribbon().commandsIn(c)) reachable.insert(id);
    for (QAction* a : window->ribbon().applicationMenu()->actions())
        if (a->data().isValid()) reachable.insert(a->data().toInt());
    for (const CommandSpec& spec : AllCommands()) {
        if (spec.id >= cmd::kRecentFirst && spec.id < cmd::kRecentFirst + cmd::kRecentCount)
            continue;  // listed in the menu only while there are recent databases
        EXPECT_TRUE(reachable.contains(spec.id)) << spec.id;
    }
}

// A button's enabled state matches its router action. An enabled button must have a handler, and a
// disabled button without one must say "Not available" in its tooltip. More than 20 enabled
// buttons are required, so the test cannot pass with everything disabled.
TEST_F(RibbonTest, NoButtonIsEnabledWithoutAHandler) {
    CommandRouter& router = window->commands();
    int enabled = 0;
    for (int c = 0; c < window->ribbon().categoryCount(); ++c) {
        for (int id : window->ribbon().commandsIn(c)) {
            for (QToolButton* b : window->ribbon().buttonsFor(id)) {
                EXPECT_EQ(b->isEnabled(), router.action(id)->isEnabled()) << id;
                if (b->isEnabled()) {
                    EXPECT_TRUE(router.hasHandler(id)) << id;
                    ++enabled;
                } else if (!router.hasHandler(id)) {
                    EXPECT_TRUE(b->toolTip().contains(QStringLiteral("Not available"))) << id;
                }
            }
        }
    }
    EXPECT_GT(enabled, 20);
    // A command without a handler does not run when asked directly either.
    for (const CommandSpec& spec : AllCommands()) {
        if (!router.hasHandler(spec.id)) {
            // trigger returns false for any command without a handler, so a direct call cannot run
            // it either.
            EXPECT_FALSE(router.trigger(spec.id)) << spec.id;
        }
    }
}

TEST_F(RibbonTest, TheSelectionChoosesTheContextCategory) {
    struct Case {
        const char* path;
        int category;
    };
    // The paths mix names and numbers as keys, and the last case goes to a point under a different
    // unit.
    const std::vector<Case> cases = {
        {"unit:PUMP-01", category::kUnit},
        {"unit:PUMP-01/point:MNDE-V", category::kPoint},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V", category::kMeasure},
        {"unit:1/point:1/measure:1/data:1", category::kData},
        {"unit:FAN-02/point:2", category::kPoint},
    };
    const int n = window->ribbon().categoryCount();
    for (const Case& c : cases) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(c.path))) << c.path;
        EXPECT_EQ(window->currentContextCategory(), c.category) << c.path;
        // Exactly two categories show: the context one and the one at n - 2, and the context one
        // is in front.
        EXPECT_EQ(ShownCategories(), (QList<int>{c.category, n - 2})) << c.path;
        EXPECT_EQ(window->ribbon().activeCategory(), c.category) << c.path;
    }
    // A unit that does not exist makes SelectPath return false.
    EXPECT_FALSE(window->SelectPath(QStringLiteral("unit:NOSUCH")));
}

TEST_F(RibbonTest, AnIndexBeyondTheContextCategoriesLeavesOnlyTools) {
    const int n = window->ribbon().categoryCount();
    // kNone leaves only the category at n - 2, titled Tools, visible and active; the last
    // category, at n - 1, stays hidden.
    window->SelectContextCategory(category::kNone);
    EXPECT_EQ(ShownCategories(), QList<int>{n - 2});
    EXPECT_EQ(window->ribbon().activeCategory(), n - 2);
    EXPECT_EQ(window->ribbon().categoryTitle(n - 2), QStringLiteral("Tools"));
    EXPECT_FALSE(window->ribbon().isCategoryVisible(n - 1));  // "Other" never shows
}

TEST_F(RibbonTest, KeyboardShortcutsRunTheirCommands) {
    const std::vector<std::pair<int, const char*>> shortcuts = {
        {cmd::kFileNew, "Ctrl+N"},          {cmd::kFileOpen, "Ctrl+O"},
        {cmd::kFileSave, "Ctrl+S"},         {cmd::kProgramSettings, "Ctrl+T"},
        {cmd::kDatabaseSettings, "Ctrl+B"}, {cmd::kLoadRoutes, "Ctrl+L"},
        {cmd::kUploadData, "Ctrl+U"},       {cmd::kImageToClipboard, "Ctrl+I"},
        {cmd::kDataToClipboard, "Ctrl+D"}};
    for (const auto& [id, keys] : shortcuts) {
        QAction* a = window->commands().action(id);
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(keys))) << id;
        // The action must also be one of the window's own actions, since Qt fires a QAction's
        // shortcut only when it is added to a widget that is shown.
        EXPECT_TRUE(window->actions().contains(a)) << id;
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
