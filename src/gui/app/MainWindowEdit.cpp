// Adding and deleting objects and deleting recorded data: each command acts
// on the tree's current node, asks what the core asks, shows what the core
// refuses, and then rebuilds the tree around the object the core names.
#include <functional>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/DataDeletion.h"
#include "editing/StructureEditing.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"

namespace tandrel::gui {
namespace {

// Tests the highest bit of the key's 64-bit glid. For example, 0x8000000000000000 gives true and
// 0x0000000000000001 gives false.
bool UploadedUnit(const ObjectKey& key) {
    return (key.glid >> 63) != 0;
}

}  // namespace

// Returns nullopt when the tree has no current node. Otherwise it returns the tree's description
// of that node.
std::optional<NodeInfo> MainWindow::currentNodeInfo() {
    const NodeId id = m_treePane->currentNode();
    if (id == kNoNode) return std::nullopt;
    return m_treePane->model().tree().info(id);
}

// Shared end of every edit. A cancel does nothing, a failure shows its message if it has one, and
// a success rebuilds the tree selecting the object the core named in result.select.
void MainWindow::applyEdit(const EditResult& result) {
    if (result.cancelled) return;
    if (!result.ok) {
        if (!result.error.empty()) ShowWarning(this, FromUtf8(result.error));
        return;
    }
    FillTree(result.select);
    DispatchSelection();
    updateTitle();
}

void MainWindow::registerEditCommands() {
    using Edit = std::function<EditResult(CTandrelDoc&, const NodeInfo&, const Confirm&)>;
    // A command for nodes of the given kinds; with no kinds it needs no node.
    auto edit = [this](int id, std::vector<uint16_t> kinds, Edit run,
                       std::function<bool(const NodeInfo&)> extra = {}) {
        // With an empty kinds list only a loaded database is needed, and a missing node is
        // accepted.
        auto accepts = [this, kinds, extra](const std::optional<NodeInfo>& node) {
            if (!m_doc->IsLoaded()) return false;
            if (kinds.empty()) return true;
            if (!node) return false;
            if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end()) return false;
            return !extra || extra(*node);
        };
        m_router->setHandler(
            id,
            [this, run, accepts] {
                const std::optional<NodeInfo> node = currentNodeInfo();
                if (!accepts(node)) return;
                // The core decides which questions to ask; each one becomes a yes/no box, and the
                // answer goes back to the core.
                const Confirm confirm = [this](const std::string& question) {
                    return AskYesNo(this, FromUtf8(question));
                };
                // Commands without kinds may run with no node. They get a default NodeInfo, which
                // their lambdas ignore.
                const NodeInfo none;
                applyEdit(run(*m_doc, node ? *node : none, confirm));
            },
            [this, accepts] { return accepts(currentNodeInfo()); });
    };
    auto unitOf = [](const NodeInfo& n) { return UnitRef(n.key.ids[0], n.key.glid); };

    // ---- Structure ----------------------------------------------------------------
    edit(cmd::kAddUnit, {},
         [](CTandrelDoc& doc, const NodeInfo&, const Confirm&) { return AddUnit(doc); });
    // A new point is made after the point the property pane holds.
    edit(cmd::kAddPoint, {kNodeUnit, kNodePointGroup, kNodePoint},
         [this, unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
             return AddPointFromTemplate(doc, unitOf(n), m_propertyPane->pointTemplate());
         });
    edit(
        cmd::kAddRoute, {kNodeUnit, kNodeRouteGroup, kNodeRoute},
        [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
            // The node's kind is passed along, so the core knows whether the route was started
            // from the unit, the route group or a route.
            return AddRoute(doc, unitOf(n), {}, {}, n.kind);
        },
        // A unit taken over from the instrument gets no route from its own node.
        [](const NodeInfo& n) { return n.kind != kNodeUnit || !UploadedUnit(n.key); });
    edit(cmd::kAddScheme, {kNodeUnit, kNodeSchemeGroup, kNodeScheme},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
             return AddScheme(doc, unitOf(n));
         });
    edit(cmd::kDeleteUnit, {kNodeUnit},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteUnit(doc, unitOf(n), c);
         });
    edit(cmd::kDeletePoint, {kNodePoint},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeletePoint(doc, unitOf(n), n.key.ids[1], c);
         });
    edit(cmd::kDeleteMeasure, {kNodeMeasure},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteMeasure(doc, unitOf(n), n.key.ids[1], n.key.ids[2], c);
         });
    edit(cmd::kDeleteRoute, {kNodeRoute},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteRoute(doc, unitOf(n), n.key.ids[1], c);
         });
    edit(cmd::kDeleteScheme, {kNodeScheme},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteScheme(doc, unitOf(n), n.key.ids[1], c);
         });

    // ---- Recorded data --------------------------------------------------------------
    const Progress progress = [this](int percent, const std::string& text) {
        ShowProgress(percent, text);
    };
    edit(cmd::kDeleteData, {kNodeDataSet},
         [unitOf, progress](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             // A data-set node's key gives unit, point, measure and data set in ids[0] to ids[3].
             return DeleteDataSet(doc, unitOf(n), n.key.ids[1], n.key.ids[2], n.key.ids[3], c,
                                  progress);
         });
    edit(cmd::kDeleteAllMeasureData, {kNodeMeasure},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteMeasureData(doc, unitOf(n), n.key.ids[1], n.key.ids[2], c);
         });
    edit(cmd::kDeleteAllPointData, {kNodePoint},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeletePointData(doc, unitOf(n), n.key.ids[1], c);
         });
    edit(cmd::kDeleteAllPointMeasures, {kNodePoint},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteAllMeasuresOfPoint(doc, unitOf(n), n.key.ids[1], c);
         });
    edit(cmd::kDeleteAllUnitData, {kNodeUnit},
         [unitOf, progress](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteUnitData(doc, unitOf(n), c, progress);
         });
    // Accepts the free-data root or any free data set. The node itself is ignored, since all free
    // data goes.
    edit(cmd::kDeleteAllFreeData, {kNodeFreeDataRoot, kNodeFreeDataSet},
         [progress](CTandrelDoc& doc, const NodeInfo&, const Confirm& c) {
             return DeleteFreeData(doc, c, progress);
         });
    edit(cmd::kDeleteAllData, {}, [this](CTandrelDoc& doc, const NodeInfo&, const Confirm& c) {
        // The current tree address is handed to the core, which uses it in deleting all data.
        return DeleteAllData(doc, m_treePane->currentAddress(), c);
    });
    // Both balancing node kinds use the unit and ids[1] of their key.
    edit(cmd::kDeleteBalancing, {kNodeBalance, kNodeFreeBalance},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteBalance(doc, unitOf(n), n.key.ids[1], c);
         });
}

}  // namespace tandrel::gui
