// "Typical measures" and "Add typical measure": both open the typical
// measures dialog, the second one with only the selected node's unit on
// offer. The dialog writes as it goes; afterwards a change rebuilds the tree
// around the unit the user was on and leaves one log line.
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "editing/TypicalMeasureOps.h"
#include "editing/TypicalMeasuresDialog.h"
#include "navigation/TreePane.h"
#include "storage/Database.h"

namespace tandrel::gui {
namespace {

// Free data has no unit to offer.
bool IsFreeData(const NodeInfo& n) {
    return n.kind == kNodeFreeDataRoot || n.kind == kNodeFreeDataSet;
}

}  // namespace

void MainWindow::registerTypicalCommands() {
    m_router->setHandler(cmd::kTypicalMeasures, [this] { runTypicalMeasures(false); });
    auto canAdd = [this] {
        const std::optional<NodeInfo> node = currentNodeInfo();
        return m_doc->IsLoaded() && node && !IsFreeData(*node);
    };
    m_router->setHandler(
        cmd::kAddTypicalMeasure,
        [this, canAdd] {
            if (canAdd()) runTypicalMeasures(true);
        },
        canAdd);
}

void MainWindow::runTypicalMeasures(bool selectedUnitOnly) {
    const std::optional<NodeInfo> node = currentNodeInfo();
    const uint16_t unit = selectedUnitOnly && node ? node->key.ids[0] : 0;

    CFavoriteDlg dialog(*m_doc, unit, this);
    RunDialog(dialog);
    if (!dialog.changed()) return;

    // Back to the unit of the node the user was on: the measures under it
    // may have changed, so a deeper node need not exist in the same place.
    ObjectAddress address;
    if (node) {
        address.key.glid = node->key.glid;
        address.key.ids[0] = node->key.ids[0];
        address.kind = kNodeUnit;
    }
    FillTree(address);
    DispatchSelection();
    EndTypicalMeasuresCommand(
        *m_doc, selectedUnitOnly ? TypicalCommand::AddFromTypical : TypicalCommand::EditTypical,
        true);
    updateTitle();
}

}  // namespace tandrel::gui
