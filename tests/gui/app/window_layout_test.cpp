// The main window at the widths people use: the ribbon's groups make room
// as the rule says and never leave the window, every command stays
// reachable with the state of its command, and the filter pane shows all its
// items in the default layout.
#include <optional>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/RibbonFit.h"
#include "common/RibbonLayout.h"
#include "gui/support/gui_fixture.h"
#include "navigation/FilterPane.h"
#include "navigation/TreePane.h"

namespace tandrel::gui::testing {
namespace {

// ---- The rule on plain numbers --------------------------------------------------------

TEST(RibbonFitRule, GroupsGiveWayOneStepAtATimeTheRightmostFirst) {
    using F = GroupForm;
    // Widths in the forms Full, Small, Icons, Collapsed.
    const std::vector<GroupWidths> three = {
        {300, 200, 100, 60}, {300, 200, 100, 60}, {300, 200, 100, 60}};
    struct Case {
        int available;
        std::vector<GroupForm> forms;
    };
    const std::vector<Case> cases = {
        {1000, {F::Full, F::Full, F::Full}},        // room to spare
        {910, {F::Full, F::Full, F::Full}},         // exactly enough (10 fixed)
        {909, {F::Full, F::Full, F::Small}},        // one pixel short: the rightmost gives way
        {710, {F::Full, F::Small, F::Small}},       // then the next one to the left
        {610, {F::Small, F::Small, F::Small}},      // every group small before labels go
        {609, {F::Small, F::Small, F::Icons}},      // then labels go, rightmost first
        {310, {F::Icons, F::Icons, F::Icons}},      //
        {309, {F::Icons, F::Icons, F::Collapsed}},  // then whole groups fold
        {190, {F::Collapsed, F::Collapsed, F::Collapsed}},
        {50, {F::Collapsed, F::Collapsed, F::Collapsed}},  // nothing narrower exists
    };
    for (const Case& c : cases) {
        const std::vector<GroupForm> forms = FitGroups(three, 10, c.available);
        EXPECT_EQ(forms, c.forms) << c.available;
        if (c.available >= 190) {
            EXPECT_LE(FittedWidth(three, forms, 10), c.available) << c.available;
        }
    }
}

TEST(RibbonFitRule, AFormThatSavesNothingIsPassedOver) {
    using F = GroupForm;
    // Small buttons only (Full = Small), and one large button whose drop-down
    // would be as wide as the button itself.
    const std::vector<GroupWidths> groups = {{240, 240, 90, 70}, {70, 60, 40, 70}};
    EXPECT_EQ(FitGroups(groups, 0, 310), (std::vector<GroupForm>{F::Full, F::Full}));
    EXPECT_EQ(FitGroups(groups, 0, 300), (std::vector<GroupForm>{F::Full, F::Small}));
    EXPECT_EQ(FitGroups(groups, 0, 200), (std::vector<GroupForm>{F::Icons, F::Icons}));
    EXPECT_EQ(FitGroups(groups, 0, 100), (std::vector<GroupForm>{F::Collapsed, F::Icons}));
}

// ---- The ribbon of the main window ------------------------------------------------------

class WindowLayoutTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    }
    void TearDown() override {
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }

    static void Settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Shows the category at the front, as a selection would.
    static void ShowCategory(Ribbon& ribbon, int category) {
        ribbon.setCategoryVisible(category, true);
        ribbon.activateCategory(category);
        Settle();
    }

    // Checks every group of the shown category: inside the window, its
    // buttons whole, each command on a shown button or in the group's
    // drop-down, with the enabled and checked states of its command, and
    // the captions of the open groups on one line at the foot of the ribbon.
    static void CheckCategory(Ribbon& ribbon, CommandRouter& router, int category,
                              const std::string& where) {
        const RibbonCategory& design = RibbonCategories()[static_cast<size_t>(category)];
        ASSERT_EQ(ribbon.groupCount(category), static_cast<int>(design.groups.size())) << where;
        std::optional<int> captionLine;
        for (int g = 0; g < ribbon.groupCount(category); ++g) {
            const std::string at = where + " group " + std::to_string(g);
            QWidget* box = ribbon.groupBox(category, g);
            ASSERT_TRUE(box->isVisible()) << at;
            const QRect inRibbon(box->mapTo(&ribbon, QPoint(0, 0)), box->size());
            EXPECT_GE(inRibbon.left(), 0) << at;
            EXPECT_LE(inRibbon.right(), ribbon.width() - 1) << at;
            const bool folded = ribbon.groupForm(category, g) == GroupForm::Collapsed;
            QToolButton* dropDown = ribbon.groupMenuButton(category, g);
            EXPECT_EQ(dropDown->isVisible(), folded) << at;
            if (!folded) {
                auto* caption = box->findChild<QLabel*>(QStringLiteral("ribbonGroupCaption"));
                ASSERT_NE(caption, nullptr) << at;
                const int line = caption->mapTo(&ribbon, QPoint(0, caption->height())).y();
                if (!captionLine) captionLine = line;
                EXPECT_EQ(line, *captionLine) << at << ": caption out of line";
            }
            for (const RibbonItem& item : design.groups[static_cast<size_t>(g)].items) {
                const std::string what = at + " command " + std::to_string(item.command);
                QAction* action = router.action(item.command);
                if (folded) {
                    QAction* entry = nullptr;
                    for (QAction* a : ribbon.groupMenu(category, g)->actions())
                        if (a->data().toInt() == item.command) entry = a;
                    ASSERT_NE(entry, nullptr) << what;
                    EXPECT_EQ(entry->isEnabled(), action->isEnabled()) << what;
                    EXPECT_EQ(entry->isChecked(), action->isChecked()) << what;
                    continue;
                }
                QToolButton* button = box->findChild<QToolButton*>(
                    QStringLiteral("ribbon%1_%2").arg(category).arg(item.command));
                ASSERT_NE(button, nullptr) << what;
                EXPECT_TRUE(button->isVisible()) << what;
                const QRect r(button->mapTo(box, QPoint(0, 0)), button->size());
                EXPECT_TRUE(box->rect().contains(r)) << what;
                EXPECT_GE(button->width(), button->sizeHint().width()) << what << " is cut";
                EXPECT_EQ(button->isEnabled(), action->isEnabled()) << what;
                EXPECT_EQ(button->isChecked(), action->isChecked()) << what;
            }
        }
    }
};

TEST_F(WindowLayoutTest, EveryCategoryFitsTheWindowInBothLanguages) {
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        for (const int width : {1280, 1600, 1920}) {
            auto window = StartWindow(file("plant.tdf"));
            ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:1/data:1")));
            window->resize(width, 1000);
            window->show();
            Settle();
            Ribbon& ribbon = window->ribbon();
            const int n = ribbon.categoryCount();
            for (int c = 0; c < n - 1; ++c) {  // "Other" is never shown
                const std::string where = std::string(language == Language::English ? "en" : "ru") +
                                          " " + std::to_string(width) + " category " +
                                          std::to_string(c);
                ShowCategory(ribbon, c);
                EXPECT_EQ(ribbon.width(), window->width()) << where;
                CheckCategory(ribbon, window->commands(), c, where);
                for (QScrollBar* bar : ribbon.findChildren<QScrollBar*>())
                    EXPECT_FALSE(bar->isVisible()) << where << ": the ribbon scrolls";
            }
            window->close();
        }
    }
}

TEST_F(WindowLayoutTest, NarrowWindowsFoldGroupsAndWideOnesShowThemWhole) {
    SetLanguage(Language::Russian);
    auto window = StartWindow(file("plant.tdf"));
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:1/data:1")));
    Ribbon& ribbon = window->ribbon();
    auto forms = [&] {
        std::vector<GroupForm> shown;
        for (int g = 0; g < ribbon.groupCount(category::kData); ++g)
            shown.push_back(ribbon.groupForm(category::kData, g));
        return shown;
    };
    window->resize(1280, 1000);
    window->show();
    Settle();
    const std::vector<GroupForm> narrow = forms();
    EXPECT_NE(narrow.back(), GroupForm::Full) << "the rightmost group gives way first";
    EXPECT_LE(static_cast<int>(narrow.front()), static_cast<int>(narrow.back()))
        << "the leftmost keeps its form longest";

    // The widest screens show the Database category as designed.
    window->resize(1920, 1000);
    Settle();
    ShowCategory(ribbon, category::kDatabase);
    for (int g = 0; g < ribbon.groupCount(category::kDatabase); ++g)
        EXPECT_EQ(ribbon.groupForm(category::kDatabase, g), GroupForm::Full) << g;

    // The narrowest window still holds every category.
    window->resize(640, 1000);
    Settle();
    for (int c = 0; c < ribbon.categoryCount() - 1; ++c) {
        ShowCategory(ribbon, c);
        CheckCategory(ribbon, window->commands(), c, "ru 640 category " + std::to_string(c));
    }

    // Narrower than any window: whole groups fold, and their entries follow
    // their commands as they change, like the buttons.
    Ribbon strip(window->commands(), RibbonCategories());
    strip.show();
    ShowCategory(strip, category::kData);
    QMenu* menu = nullptr;
    for (int width = 640; width > 100 && !menu; width -= 10) {
        strip.resize(width, strip.sizeHint().height());
        Settle();
        for (int g = 0; g < strip.groupCount(category::kData) && !menu; ++g)
            if (strip.groupForm(category::kData, g) == GroupForm::Collapsed)
                menu = strip.groupMenu(category::kData, g);
        if (menu) CheckCategory(strip, window->commands(), category::kData, "ru folded");
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* entry = menu->actions().front();
    const int id = entry->data().toInt();
    EXPECT_EQ(entry->isEnabled(), window->commands().action(id)->isEnabled());
    window->commands().setHandler(
        id, [] {}, [] { return false; });
    EXPECT_FALSE(entry->isEnabled());
    window->commands().setHandler(
        id, [] {}, [] { return true; });
    EXPECT_TRUE(entry->isEnabled());
}

// ---- The filter pane ----------------------------------------------------------------------

TEST_F(WindowLayoutTest, FilterPaneShowsAllItsItemsInTheDefaultLayout) {
    for (const QSize size : {QSize(1600, 1000), QSize(1920, 1080), QSize(1280, 800)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        auto window = StartWindow(file("plant.tdf"));
        window->resize(size);
        window->show();
        Settle();
        auto& filter = static_cast<FilterPane&>(window->filterPane());
        QTreeWidget& tree = filter.tree();
        ASSERT_EQ(tree.topLevelItemCount(), 11);
        // A low screen keeps at least half the height for the tree.
        EXPECT_GE(window->treePane().height(), filter.height()) << at;
        if (size.height() < 1000) continue;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            const QRect r = tree.visualItemRect(tree.topLevelItem(i));
            EXPECT_TRUE(tree.viewport()->rect().contains(r))
                << at << ": item " << i << " is hidden";
        }
        window->close();
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
