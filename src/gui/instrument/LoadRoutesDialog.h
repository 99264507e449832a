#pragma once
// "Routes loading": the units of the database with their loadable routes as
// a tree with check boxes. Ticking a unit or its "Routes" group ticks all its
// routes. The dialog only chooses; the main window does the loading.
#include <QDialog>
#include <vector>

#include "instrument/LoadRoutes.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tandrel::gui {

class LoadRoutesDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LoadRoutesDialog(QWidget* parent = nullptr);

    // Builds the tree from the database's loadable routes, all unticked.
    // Returns the number of units listed.
    size_t FillRouteList(CTandrelDoc& doc, const LoadProgress& progress = {});

    void selectAll();
    void deselectAll();
    // Ticks or unticks one route; false when the list has no such route.
    bool setRouteChecked(const ObjectKey& route, bool checked);

    // The ticked routes in display order.
    std::vector<LoadItem> checkedItems() const;
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* loadButton() const { return m_load; }

  private:
    void setAll(Qt::CheckState state);
    void updateLoadButton();

    QLabel* m_hint;
    QTreeWidget* m_tree;
    QPushButton* m_load;
    std::vector<LoadableUnit> m_list;
};

}  // namespace tandrel::gui
