/*
 * Builds the route-choosing tree from tandrel::FillRouteList and turns its ticks back into load
 * items. Each unit gets a child "Routes" group holding one checkable item per route. Every item
 * stores its unit index, and its route index or -1 for unit and group rows, as item data.
 * setRouteChecked and checkedItems therefore reach the route in m_list by index, never by text.
 * Every change ends in updateLoadButton, which rebuilds the ticked list to decide whether Load is
 * enabled.
 */
#include "instrument/LoadRoutesDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "instrument/ExchangeDialogs.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Picture numbers handed to TreePictureIcon for the unit, group and route rows.
constexpr int kUnitPicture = 1;
constexpr int kGroupPicture = 4;
constexpr int kRoutePicture = 5;
// Item data: the index of the unit in the list, and of the route in the unit
// (-1 for the unit and group nodes).
constexpr int kUnitRole = Qt::UserRole;
constexpr int kRouteRole = Qt::UserRole + 1;

// A route is named by its GLID, unit ID and route ID.
bool SameKey(const ObjectKey& a, const ObjectKey& b) {
    // Other members of ObjectKey take no part, so keys that differ only there still match.
    return a.glid == b.glid && a.ids[0] == b.ids[0] && a.ids[1] == b.ids[1];
}

}  // namespace

LoadRoutesDialog::LoadRoutesDialog(QWidget* parent)
    : QDialog(parent),
      m_hint(new QLabel(Tr(str::kLoadHint), this)),
      m_tree(new QTreeWidget(this)),
      m_load(nullptr) {
    setObjectName(QStringLiteral("loadRoutesDialog"));
    setWindowTitle(Tr(str::kRoutesLoadingText));
    m_tree->setObjectName(QStringLiteral("routeTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* selectAllButton = new QPushButton(Tr(str::kSelectAll), this);
    selectAllButton->setObjectName(QStringLiteral("selectAll"));
    auto* deselectAllButton = new QPushButton(Tr(str::kDeselectAll), this);
    deselectAllButton->setObjectName(QStringLiteral("deselectAll"));
    connect(selectAllButton, &QPushButton::clicked, this, &LoadRoutesDialog::selectAll);
    connect(deselectAllButton, &QPushButton::clicked, this, &LoadRoutesDialog::deselectAll);

    // Qt's automatic updates of tristate parents also arrive here, so Load follows every tick
    // however it was made.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this] { updateLoadButton(); });

    auto* selection = new QHBoxLayout;
    selection->addWidget(selectAllButton);
    selection->addWidget(deselectAllButton);
    selection->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_hint);
    layout->addWidget(m_tree, 1);
    layout->addLayout(selection);
    // m_load stays null until this line; updateLoadButton tests for null, so earlier calls do
    // nothing.
    m_load = AddDialogButtons(*this, layout, str::kLoadButton).accept;
    m_load->setObjectName(QStringLiteral("load"));
    m_load->setDefault(true);
    resize(440, 480);
    updateLoadButton();
}

size_t LoadRoutesDialog::FillRouteList(CTandrelDoc& doc, const LoadProgress& progress) {
    m_list = tandrel::FillRouteList(doc, progress);
    // The blocker keeps clear() and every setCheckState below from firing itemChanged once per
    // item; the button is updated once at the end instead.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    for (size_t u = 0; u < m_list.size(); ++u) {
        const LoadableUnit& unit = m_list[u];
        auto* unitItem = new QTreeWidgetItem(m_tree, {FromUtf8(unit.label)});
        unitItem->setIcon(0, TreePictureIcon(kUnitPicture));
        auto* group = new QTreeWidgetItem(unitItem, {Tr(str::kRoutesGroup)});
        group->setIcon(0, TreePictureIcon(kGroupPicture));
        // Unit and group rows get route index -1, which setRouteChecked and checkedItems use to
        // skip them; their own tick comes from the routes through auto-tristate.
        for (QTreeWidgetItem* item : {unitItem, group}) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
            item->setData(0, kUnitRole, static_cast<int>(u));
            item->setData(0, kRouteRole, -1);
        }
        for (size_t r = 0; r < unit.routes.size(); ++r) {
            auto* route = new QTreeWidgetItem(group, {FromUtf8(unit.routes[r].label)});
            route->setIcon(0, TreePictureIcon(kRoutePicture));
            route->setFlags(route->flags() | Qt::ItemIsUserCheckable);
            route->setData(0, kUnitRole, static_cast<int>(u));
            route->setData(0, kRouteRole, static_cast<int>(r));
            route->setCheckState(0, Qt::Unchecked);
        }
        // Auto-tristate parents take their state from the routes, which
        // must all exist before the parents are given one.
        group->setCheckState(0, Qt::Unchecked);
        unitItem->setCheckState(0, Qt::Unchecked);
    }
    m_tree->expandAll();
    // With no units the tree stays empty and has no current item.
    if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
    updateLoadButton();
    return m_list.size();
}

void LoadRoutesDialog::setAll(Qt::CheckState state) {
    // Setting a unit cascades through its auto-tristate group to every route, so only the
    // top-level items need touching.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setCheckState(0, state);
    if (state == Qt::Checked && m_tree->topLevelItemCount() > 0)
        m_tree->topLevelItem(0)->setExpanded(true);
    updateLoadButton();
}

void LoadRoutesDialog::selectAll() {
    setAll(Qt::Checked);
}
void LoadRoutesDialog::deselectAll() {
    setAll(Qt::Unchecked);
}

bool LoadRoutesDialog::setRouteChecked(const ObjectKey& route, bool checked) {
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        // Example: a row holding unit 2 and route 3 is compared with m_list[2].routes[3].key. Only
        // the first match is set, so a key listed twice changes only its first row.
        const int r = (*it)->data(0, kRouteRole).toInt();
        if (r < 0) continue;
        const int u = (*it)->data(0, kUnitRole).toInt();
        if (!SameKey(m_list[u].routes[r].key, route)) continue;
        (*it)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        updateLoadButton();
        return true;
    }
    return false;
}

std::vector<LoadItem> LoadRoutesDialog::checkedItems() const {
    std::vector<LoadItem> items;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const int r = (*it)->data(0, kRouteRole).toInt();
        // Only fully Checked route rows count. Partially ticked parents are never reported, and
        // the iterator's pre-order gives the tree's order.
        if (r < 0 || (*it)->checkState(0) != Qt::Checked) continue;
        const int u = (*it)->data(0, kUnitRole).toInt();
        items.push_back(LoadItem{kNodeRoute, m_list[u].routes[r].key});
    }
    return items;
}

// Builds the whole checked list just to test it for emptiness, so each tick costs one pass over
// all rows.
void LoadRoutesDialog::updateLoadButton() {
    // Loading nothing would only rewrite the card; Load waits for a tick.
    if (m_load) m_load->setEnabled(!checkedItems().empty());
}

}  // namespace tandrel::gui
