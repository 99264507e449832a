// The tree's selection and what follows from it: the ribbon's context
// category, the property pane, the view and the log line.
#include <QTreeView>

#include "analysis/AnalysisLoading.h"
#include "app/MainWindow.h"
#include "app/StartOptions.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "common/RibbonLayout.h"
#include "editing/StructureEditing.h"
#include "navigation/DatabaseTreeCommands.h"
#include "navigation/Selection.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "view/MainView.h"
#include "workbench/Workbench.h"

namespace tandrel::gui {
namespace {

// These four kinds are the groups that PathLabel leaves out of a node's path.
bool IsGroup(uint16_t kind) {
    return kind == kNodeSchemeGroup || kind == kNodePointGroup || kind == kNodeRouteGroup ||
           kind == kNodeBalanceGroup;
}

// These kinds are passed to the view as shown as a plot.
bool ShownAsPlot(uint16_t kind) {
    return kind == kNodeMeasure || kind == kNodeDataSet || kind == kNodeFreeDataSet ||
           kind == kNodeComparison || kind == kNodeComparisonEntry;
}

// The labels from the top of the tree down to the node, groups left out.
QString PathLabel(DatabaseTree& tree, NodeId id) {
    QStringList parts;
    // The walk goes up through the parents until it reaches the root or kNoNode. Prepending keeps
    // the order top-down, and the node itself is kept even if it is a group, so unit U, then point
    // group, then point P gives "U / P".
    for (NodeId n = id; n != kNoNode && n != kTreeRoot; n = tree.parent(n)) {
        const NodeInfo& info = tree.info(n);
        if (n == id || !IsGroup(info.kind)) parts.prepend(FromUtf8(info.label));
    }
    return parts.join(QStringLiteral(" / "));
}

// The child of `parent` of one of the kinds that the step names.
NodeId FindStep(DatabaseTree& tree, NodeId parent, uint16_t kind, int slot, const QString& name) {
    // A missing group from FindGroup arrives here as kNoNode and simply passes through.
    if (parent == kNoNode) return kNoNode;
    bool numeric = false;
    // Base 0 also reads "0x1A" as hex and a leading-zero "010" as octal 8. A numeric name can
    // therefore match by the id in key.ids[slot] as well as by label.
    const uint32_t id = name.toUInt(&numeric, 0);
    for (NodeId child : tree.children(parent)) {
        const NodeInfo& info = tree.info(child);
        if (info.kind != kind) continue;
        const QString label = FromUtf8(info.label);
        // The name matches the whole label or a label that continues after a space, so "Pump"
        // finds "Pump 3". The first child in tree order wins.
        if (label == name || label.startsWith(name + u' ')) return child;
        if (numeric && info.key.ids[slot] == id) return child;
    }
    return kNoNode;
}

// Only the first child of the given kind is returned.
NodeId FindGroup(DatabaseTree& tree, NodeId unit, uint16_t kind) {
    for (NodeId child : tree.children(unit))
        if (tree.info(child).kind == kind) return child;
    return kNoNode;
}

template <typename Record>
std::string NameAt(CTandrelDoc& doc, Table t, uint32_t index) {
    // Index 0 counts as absent, and an absent record gives an empty name, which orId then replaces
    // with the number.
    const auto* r = index ? doc.table(t).Get<Record>(index) : nullptr;
    return r ? ReadText(r->name) : std::string();
}

}  // namespace

std::optional<NodeInfo> MainWindow::currentNodeInfo() {
    const NodeId id = m_treePane->currentNode();
    if (id == kNoNode) return std::nullopt;
    return m_treePane->model().tree().info(id);
}

void MainWindow::FillTree(const ObjectAddress& address) {
    m_treePane->FillTree(address);
}

void MainWindow::DispatchSelection() {
    DatabaseTree& tree = m_treePane->model().tree();
    const NodeId id = m_treePane->currentNode();
    // With nothing selected, the pane, the workbench and the view are cleared. The Database
    // category is chosen only while a database is loaded.
    if (id == kNoNode) {
        m_propertyPane->clearObject();
        m_workbench->ClearSelection(m_view->state());
        m_view->clearSelection();
        if (m_doc->IsLoaded()) SelectContextCategory(category::kDatabase);
        m_router->refresh();
        return;
    }
    const NodeInfo& info = tree.info(id);
    const ObjectAddress address = tree.AddressOf(id);
    // The current category is passed in, so ContextCategoryFor can decide based on it.
    SelectContextCategory(
        ContextCategoryFor(info.kind, info.key, m_doc->IsLoaded(), m_contextCategory));

    const QString kindName = Tr(KindNameId(info.kind));
    // The free-data root, hidden data and the analysis root have no property page.
    const bool noPage = info.kind == kNodeFreeDataRoot || info.kind == kNodeHiddenData ||
                        info.kind == kNodeAnalysisRoot;
    if (noPage)
        m_propertyPane->clearObject();
    else
        m_propertyPane->showObject(address, kindName, FromUtf8(info.label));
    // A selection that names no recordings leaves nothing loaded for analysis.
    loadSelectionIntoView(info);
    RebuildCursorPane();
    m_view->showSelection(kindName, PathLabel(tree, id), ShownAsPlot(info.kind));
    m_view->stateChanged();

    // An empty log line is not written.
    const std::string line = SelectionLogLine(*m_doc, address);
    if (!line.empty()) m_doc->Log(line, 2);
    m_router->refresh();
}

void MainWindow::onNodeSelected(const ObjectAddress& address, const ObjectAddress& previous) {
    // Coming back to the object being edited (after a refused save) is no
    // change of selection: the edits stay and nothing is asked again.
    const ObjectAddress& editing = m_propertyPane->loadedAddress();
    // The same key and kind as the loaded object means the user came back to it, so the edits and
    // the flag stay untouched.
    if (m_propertyPane->modified() && address.key == editing.key && address.kind == editing.kind)
        return;
    if (m_propertyPane->modified()) {
        // If the user answers Yes and apply succeeds, the new address becomes pending. If apply
        // fails, the previous address is restored and the edits stay.
        if (AskYesNo(this, Tr(str::kUnsavedObjectQuestion))) {
            // Kept edits: the new object follows on the next tick; refused
            // ones: the object being edited stays selected.
            const bool applied = m_propertyPane->apply();
            if (applied) m_propertyPane->setModified(false);
            m_treePane->setPending(applied ? address : previous);
            return;
        }
        // Answering No drops the edits' flag and continues to the new selection.
        m_propertyPane->setModified(false);
    }
    DispatchSelection();
}

bool MainWindow::resolveUnsavedObject() {
    // While closing, or with nothing pending, the flag is cleared and the caller may go on.
    if (m_doc->IsClosing() || !m_propertyPane->modified()) {
        m_propertyPane->setModified(false);
        return true;
    }
    // Only Yes followed by a failed apply stops the caller. Answering No discards the edits and
    // returns true.
    if (AskYesNo(this, Tr(str::kUnsavedObjectBeforeSave)) && !m_propertyPane->apply()) {
        ShowWarning(this, Tr(str::kObjectNotSaved));
        return false;
    }
    m_propertyPane->setModified(false);
    return true;
}

void MainWindow::onTreeKeys(uint32_t flags) {
    DatabaseTree& tree = m_treePane->model().tree();
    const NodeId id = m_treePane->currentNode();
    const int kind = id == kNoNode ? kNoNodeKind : tree.info(id).kind;
    // Each of the three key bits is tested separately, so flags carrying several bits fire Delete,
    // Insert and Enter in that order.
    for (uint32_t key :
         {uint32_t{kTreeKeyDelete}, uint32_t{kTreeKeyInsert}, uint32_t{kTreeKeyEnter}}) {
        if (!(flags & key)) continue;
        // A zero command means that key does nothing for this kind.
        if (const unsigned command = TreeKeyCommand(kind, key)) {
            m_router->trigger(static_cast<int>(command));
            m_treePane->view()->setFocus();
        }
    }
    if ((flags & kTreeKeyAltS) && id != kNoNode) AdvanceDataStatus(id);
    // F2 shows the card's report and F3 the database report. Both fire if both bits are set.
    for (const bool dbReport : {false, true}) {
        if (flags & (dbReport ? kTreeKeyF3 : kTreeKeyF2)) ShowInstrumentReport(dbReport);
    }
}

bool MainWindow::SelectPath(const QString& path) {
    const QList<SelectStep> steps = ParseSelectPath(path);
    if (steps.isEmpty() || !m_doc->IsLoaded()) return false;
    DatabaseTree& tree = m_treePane->model().tree();
    // A first step of "free" selects the free-data root, and any later steps are ignored.
    if (steps[0].kind == QLatin1String("free")) {
        const NodeId root = FindGroup(tree, kTreeRoot, kNodeFreeDataRoot);
        if (root == kNoNode) return false;
        FillTree(tree.AddressOf(root));
        DispatchSelection();
        return m_treePane->currentNode() != kNoNode;
    }
    NodeId node = FindStep(tree, kTreeRoot, kNodeUnit, 0, steps[0].name);
    // The second step's kind picks the group to search: scheme, route or balancing. Any other kind
    // searches the point group, and key slot 1 is used for the numeric match.
    if (node != kNoNode && steps.size() > 1 && steps[1].kind == QLatin1String("scheme"))
        node =
            FindStep(tree, FindGroup(tree, node, kNodeSchemeGroup), kNodeScheme, 1, steps[1].name);
    else if (node != kNoNode && steps.size() > 1 && steps[1].kind == QLatin1String("route"))
        node = FindStep(tree, FindGroup(tree, node, kNodeRouteGroup), kNodeRoute, 1, steps[1].name);
    else if (node != kNoNode && steps.size() > 1 && steps[1].kind == QLatin1String("balancing"))
        node = FindStep(tree, FindGroup(tree, node, kNodeBalanceGroup), kNodeBalance, 1,
                        steps[1].name);
    else if (node != kNoNode && steps.size() > 1)
        node = FindStep(tree, FindGroup(tree, node, kNodePointGroup), kNodePoint, 1, steps[1].name);
    // The third and fourth steps are a measure and a data set directly under the node found so
    // far, matched on key slots 2 and 3.
    if (node != kNoNode && steps.size() > 2)
        node = FindStep(tree, node, kNodeMeasure, 2, steps[2].name);
    if (node != kNoNode && steps.size() > 3)
        node = FindStep(tree, node, kNodeDataSet, 3, steps[3].name);
    if (node == kNoNode) return false;
    FillTree(tree.AddressOf(node));
    DispatchSelection();
    // Success means the tree has a current node after the refill.
    return m_treePane->currentNode() != kNoNode;
}

void MainWindow::AdvanceDataStatus(NodeId id) {
    DatabaseTree& tree = m_treePane->model().tree();
    if (id == kNoNode) return;
    const NodeInfo info = tree.info(id);
    // Only data sets and free data sets have a status to advance.
    if (info.kind != kNodeDataSet && info.kind != kNodeFreeDataSet) return;
    const auto* d = m_doc->table(Table::Data).Get<DataRecord>(info.dataIndex);
    if (!d) return;
    // The data's path by the names of its unit, point and measure, where they exist.
    const Glid glid = d->hdr.glid;
    const uint16_t unitId = d->hdr.slot[0], pointId = d->hdr.slot[1], measureId = d->hdr.slot[2];
    auto orId = [](const std::string& name, uint16_t id) {
        return name.empty() ? std::to_string(id) : name;
    };
    // The path is unit/point/measure/data id, with each name falling back to its number. An
    // unnamed point 7 gives, for example, "Boiler/7/Vib/12".
    const std::string path =
        orId(NameAt<UnitRecord>(*m_doc, Table::Unit, FindUnit(*m_doc, UnitRef(unitId, glid))),
             unitId) +
        "/" +
        orId(NameAt<PointRecord>(*m_doc, Table::Point,
                                 m_doc->Find(Table::Point, glid, {unitId, pointId})),
             pointId) +
        "/" +
        orId(NameAt<MeasureRecord>(*m_doc, Table::Measure,
                                   m_doc->Find(Table::Measure, glid, {unitId, pointId, measureId})),
             measureId) +
        "/" + std::to_string(d->hdr.id);
    if (!AskYesNo(this, TrF(str::kAskAdvanceStatus, path.c_str()))) return;
    // If the advance is refused, nothing is logged and the database is not marked modified.
    if (!tree.AdvanceStatus(id)) return;
    // The record is read again after the advance so the log shows the new status.
    const unsigned status = m_doc->table(Table::Data).Get<DataRecord>(info.dataIndex)->hdr.status;
    m_doc->Log(LogFormat("Change status of data '%s' to %u", path.c_str(), status), 2);
    // updateTitle is called after SetModified so the title shows the modified mark.
    m_doc->SetModified();
    FillTree(m_treePane->currentAddress());
    DispatchSelection();
    updateTitle();
}

}  // namespace tandrel::gui
