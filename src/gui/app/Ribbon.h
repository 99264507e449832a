#pragma once
// A small ribbon: an application button with the file menu, a row of
// category tabs, and below it the groups of command buttons of the chosen
// category. Context categories are shown or hidden by the main window as the
// tree's selection changes; a double click on a tab folds the ribbon to its
// tabs and back. When the window is narrower than a category, its groups
// make room as FitGroups says (smaller buttons, then one drop-down per
// group), so that every command stays on screen.
#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>
#include <vector>

#include "common/RibbonFit.h"
#include "common/RibbonLayout.h"

class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace tandrel::gui {

class CommandRouter;

class Ribbon : public QWidget {
    Q_OBJECT
  public:
    Ribbon(CommandRouter& router, const std::vector<RibbonCategory>& categories,
           QWidget* parent = nullptr);

    int categoryCount() const;
    QString categoryTitle(int index) const;
    bool isCategoryVisible(int index) const;
    void setCategoryVisible(int index, bool visible);
    int activeCategory() const;
    void activateCategory(int index);

    bool isMinimised() const { return m_minimised; }
    void setMinimised(bool minimised);

    QToolButton* applicationButton() const { return m_appButton; }
    QMenu* applicationMenu() const { return m_appMenu; }

    // Every button that runs the command, in any category.
    QList<QToolButton*> buttonsFor(int command) const { return m_buttons.value(command); }
    // Commands with a button in the category.
    QList<int> commandsIn(int category) const;

    // Opens `menu` from every button of the command (the measure gallery).
    void setCommandMenu(int command, QMenu* menu);

    // The colour of the application button and of the active tab's mark.
    void setAccent(const QColor& accent);

    // The groups of a category as they are shown now: the group's box (its
    // place in the ribbon), its form, and while it is folded the drop-down
    // button and its menu of the group's commands.
    int groupCount(int category) const;
    QWidget* groupBox(int category, int group) const;
    GroupForm groupForm(int category, int group) const;
    QToolButton* groupMenuButton(int category, int group) const;
    QMenu* groupMenu(int category, int group) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Member {
        QToolButton* button;
        QAction* action;
        ButtonSize size;  // as the category was designed
    };
    struct Group {
        QWidget* box = nullptr;
        QWidget* buttons = nullptr;
        QWidget* caption = nullptr;
        QToolButton* dropDown = nullptr;
        QMenu* menu = nullptr;
        std::vector<Member> members;
        GroupForm form = GroupForm::Full;
        GroupWidths widths{};
    };
    struct Page {
        QWidget* page = nullptr;
        std::vector<Group> groups;
        bool measured = false;
        int fixed = 0;  // margins, separators and spacing of the row
    };

    QWidget* buildPage(const RibbonCategory& category, int index);
    Group buildGroup(const RibbonGroup& group, int category);
    QToolButton* makeButton(int command, int category);
    void fillGroupMenu(Group& group);
    // Lays the group's buttons out in `form` (the drop-down alone when folded).
    static void arrange(Group& group, GroupForm form);
    void measure(Page& page);
    void remeasure();
    const Group* group(int category, int index) const;
    // Gives the groups of the category the forms that fit the ribbon's width.
    void fitCategory(int category);
    void applyAccent();

    CommandRouter& m_router;
    QToolButton* m_appButton;
    QMenu* m_appMenu;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QHash<int, QList<QToolButton*>> m_buttons;
    QList<QList<int>> m_categoryCommands;
    std::vector<Page> m_pageGroups;
    QColor m_accent;
    bool m_minimised = false;
};

}  // namespace tandrel::gui
