/*
 * Shows a flat list of choice nodes as a checkable tree and reports a user's tick as the node's
 * index. Each item carries its node index under kNodeRole, and m_items keeps the items in node
 * order; m_showing is set while the code itself sets check states, so those changes are not
 * reported as clicks.
 */
#include "editing/ChoiceTree.h"

#include <QHeaderView>

#include "common/GuiText.h"
#include "common/Icons.h"
#include "settings/ProgramSettings.h"

namespace tandrel::gui {
namespace {

constexpr int kNodeRole = Qt::UserRole;

Qt::CheckState CheckStateOf(uint8_t state) {
    switch (state) {
        case kChoiceTicked:
            return Qt::Checked;
        case kChoiceMixed:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
    }
}

}  // namespace

ChoiceTree::ChoiceTree(const QString& heading, QWidget* parent) : QTreeWidget(parent) {
    setHeaderLabel(heading);
    header()->setSectionsClickable(false);
    setFont(FromFontDescription(Settings().font(kFontTreesTab), font()));
    setIconSize(QSize(25, 25));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_showing || column != 0) return;
        const size_t node = item->data(0, kNodeRole).toULongLong();
        Q_EMIT nodeClicked(node);
    });
}

void ChoiceTree::setNodes(const std::vector<ChoiceNode>& nodes) {
    // Set before clear() and every setCheckState(), which emit itemChanged and would otherwise be
    // passed on as clicks.
    m_showing = true;
    clear();
    m_items.clear();
    m_items.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ChoiceNode& n = nodes[i];
        // A parent counts only when it comes earlier in the list, so a node whose parent is
        // negative or later becomes a top-level item.
        QTreeWidgetItem* parentItem =
            n.parent >= 0 && static_cast<size_t>(n.parent) < i ? m_items[n.parent] : nullptr;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, FromUtf8(n.label));
        item->setIcon(0, TreePictureIcon(n.picture));
        item->setData(0, kNodeRole, static_cast<qulonglong>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, CheckStateOf(n.state));
        m_items.push_back(item);
    }
    expandAll();
    // No item starts out as the current one: a focus frame would look like a tick target.
    setCurrentItem(nullptr);
    m_showing = false;
}

void ChoiceTree::showStates(const std::vector<ChoiceNode>& nodes) {
    // A different node count means the items no longer match the nodes, so the tree is built anew
    // rather than indexed past m_items.
    if (nodes.size() != m_items.size()) {
        setNodes(nodes);
        return;
    }
    m_showing = true;
    for (size_t i = 0; i < nodes.size(); ++i)
        m_items[i]->setCheckState(0, CheckStateOf(nodes[i].state));
    m_showing = false;
}

QTreeWidgetItem* ChoiceTree::itemOf(size_t node) const {
    return node < m_items.size() ? m_items[node] : nullptr;
}

}  // namespace tandrel::gui
