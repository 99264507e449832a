// Save and Cancel of the property pane's edits.
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {}  // namespace

void MainWindow::registerPropertyCommands() {
    CommandRouter& r = *m_router;
    // The pane receives the document before any handler that applies its edits can run.
    m_propertyPane->setDocument(m_doc);
    auto modified = [this] { return m_propertyPane->modified(); };
    r.setHandler(
        cmd::kSaveProperties,
        [this] {
            m_doc->Log("Save modify parameter(s)", 2);
            // If apply fails, the handler returns before the tree is refilled or the progress is
            // shown.
            if (!m_propertyPane->apply()) return;
            ShowProgress(-1, LoadString(str::kModifyingDatabase));
            // The tree shows the new name and the statuses the new alarm settings gave.
            FillTree(m_treePane->currentAddress());
            DispatchSelection();
            ShowProgress(101, {});
        },
        modified);
    r.setHandler(
        cmd::kCancelProperties,
        [this] {
            // After the flag is cleared, DispatchSelection shows the current object in the pane
            // again, which replaces the edits.
            m_propertyPane->setModified(false);
            DispatchSelection();
        },
        modified);
    m_propertyPane->setToolActions(r.action(cmd::kSaveProperties),
                                   r.action(cmd::kCancelProperties));
    // Every change of the modified flag refreshes the router, which re-evaluates these two
    // commands and every predicate that tests modified().
    connect(m_propertyPane, &PropertyPane::modifiedChanged, this, [this] { m_router->refresh(); });
}

}  // namespace tandrel::gui
