#include "editing/TypicalCommands.h"

#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "editing/TypicalMeasureOps.h"
#include "editing/TypicalMeasuresDialog.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"

namespace tandrel::gui {
namespace {

// Free data has no unit to offer.
bool IsFreeData(const NodeInfo& n) {
    return n.kind == kNodeFreeDataRoot || n.kind == kNodeFreeDataSet;
}

bool CanAdd(const CommandContext& c) {
    const std::optional<NodeInfo> node = c.selectedNode();
    return c.doc->IsLoaded() && node && !IsFreeData(*node);
}

}  // namespace

TypicalCommands::TypicalCommands(CommandRouter& router, const CommandContext& context)
    : m_context(context) {
    router.declare({
        .spec = {cmd::kAddTypicalMeasure, "ID_EDIT_FROM_FAVORITE", 3250,
                 CommandArea::TypicalMeasures, "add-typical", "", false},
        .run =
            [this] {
                if (CanAdd(m_context)) run(true);
            },
        .enabled = CanAdd,
    });
    router.declare({
        .spec = {cmd::kTypicalMeasures, "ID_FAVORITE", 3251, CommandArea::TypicalMeasures,
                 "typical", "", false},
        .run = [this] { run(false); },
    });
}

void TypicalCommands::run(bool selectedUnitOnly) {
    CTandrelDoc& doc = m_context.document();
    const std::optional<NodeInfo> node = m_context.selectedNode();
    const uint16_t unit = selectedUnitOnly && node ? node->key.ids[0] : 0;

    CFavoriteDlg dialog(doc, unit, m_context.window);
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
    m_context.fillTree(address);
    m_context.dispatchSelection();
    EndTypicalMeasuresCommand(
        doc, selectedUnitOnly ? TypicalCommand::AddFromTypical : TypicalCommand::EditTypical, true);
    m_context.updateTitle();
}

}  // namespace tandrel::gui
