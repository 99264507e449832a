#pragma once
// A check-box tree over the nodes of a route or scheme choice. The choice
// decides every tick: a click is passed on as the node's index, and the
// owner then shows the choice's states again.
#include <QTreeWidget>
#include <vector>

#include "editing/RouteAssignment.h"

namespace tandrel::gui {

class ChoiceTree : public QTreeWidget {
    Q_OBJECT
  public:
    ChoiceTree(const QString& heading, QWidget* parent = nullptr);

    // Builds the items anew: measures under the point before them, points expanded.
    void setNodes(const std::vector<ChoiceNode>& nodes);
    // Shows the ticks of the same nodes without building anything.
    void showStates(const std::vector<ChoiceNode>& nodes);
    // The item of a node (nullptr outside the nodes).
    QTreeWidgetItem* itemOf(size_t node) const;

  Q_SIGNALS:
    void nodeClicked(size_t node);

  private:
    std::vector<QTreeWidgetItem*> m_items;
    bool m_showing = false;
};

}  // namespace tandrel::gui
