#pragma once
// A small ribbon: an application button with the file menu, a row of
// category tabs, and below it the groups of command buttons of the chosen
// category. Context categories are shown or hidden by the main window as the
// tree's selection changes; a double click on a tab folds the ribbon to its
// tabs and back.
#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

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

  private:
    QWidget* scrollable(QWidget* page);
    QWidget* buildPage(const RibbonCategory& category, int index);
    QWidget* buildGroup(const RibbonGroup& group, int category);
    QToolButton* makeButton(int command, ButtonSize size, int category);
    void applyAccent();

    CommandRouter& m_router;
    QToolButton* m_appButton;
    QMenu* m_appMenu;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QHash<int, QList<QToolButton*>> m_buttons;
    QList<QList<int>> m_categoryCommands;
    QColor m_accent;
    bool m_minimised = false;
};

}  // namespace tandrel::gui
