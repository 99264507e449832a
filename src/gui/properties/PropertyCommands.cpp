/*
 * Registers the property pane's Save and Cancel commands with the router and hands both actions to
 * the pane's tool bar. The two commands share one enabled test, which holds only while the pane
 * reports edits. Save writes the edits through the pane and, on success, shows progress and
 * redisplays the tree; Cancel drops the modified flag and dispatches the current selection again.
 */
#include "properties/PropertyCommands.h"

#include "common/CommandRouter.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {

PropertyCommands::PropertyCommands(CommandRouter& router, const CommandContext& context,
                                   PropertyPane& pane)
    : m_context(context), m_pane(pane) {
    // The pane is given the context's document before either command can run.
    m_pane.setDocument(m_context.doc);
    const auto modified = [this](const CommandContext&) { return m_pane.modified(); };
    router.declare({
        .spec = {cmd::kSaveProperties, "", 3264, CommandArea::Properties, "apply", "", false},
        .run =
            [this] {
                m_context.document().Log("Save modify parameter(s)", 2);
                // A refused apply keeps the edits in the pane and skips both the progress display
                // and the redisplay.
                if (!m_pane.apply()) return;
                m_context.progress(-1, LoadString(str::kModifyingDatabase));
                // The tree shows the new name and the statuses the new alarm settings gave.
                m_context.reshow();
                m_context.progress(101, {});
            },
        .enabled = modified,
    });
    router.declare({
        .spec = {cmd::kCancelProperties, "", 3265, CommandArea::Properties, "revert", "", false},
        .run =
            [this] {
                m_pane.setModified(false);
                m_context.dispatchSelection();
            },
        .enabled = modified,
    });
    m_pane.setToolActions(router.action(cmd::kSaveProperties),
                          router.action(cmd::kCancelProperties));
    // Each change of the pane's modified flag asks the context to refresh.
    connect(&m_pane, &PropertyPane::modifiedChanged, this, [this] { m_context.refresh(); });
}

}  // namespace tandrel::gui
