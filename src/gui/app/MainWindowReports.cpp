// The report commands: each builds its report from the open database and
// shows it in the report window.
#include <QApplication>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "navigation/TreePane.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportCommands.h"
#include "reports/ReportWindow.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {

void MainWindow::registerReportCommands() {
    // One handler is registered for each entry in the report command table. The id is copied into
    // both lambdas so they do not depend on the loop pointer.
    for (const ReportCommand* c = ReportCommandsBegin(); c != ReportCommandsEnd(); ++c) {
        const int id = c->id;
        m_router->setHandler(
            id, [this, id] { RunReportCommand(id); },
            [this, id] {
                // Enablement is recomputed on each refresh from the loaded state and the selected
                // node's kind. kNoSelection stands in when no node is selected.
                const std::optional<NodeInfo> node = currentNodeInfo();
                return ReportCommandEnabled(id, m_doc->IsLoaded(),
                                            node ? int{node->kind} : kNoSelection);
            });
    }
}

void MainWindow::RunReportCommand(int id) {
    const std::optional<ReportCommand> command = FindReportCommand(id);
    if (!command) return;
    const std::optional<NodeInfo> node = currentNodeInfo();
    // The key that scopes the report comes from the command, the database's glid and the selected
    // node. With no node, an empty ObjectKey is passed.
    const ObjectKey key =
        ReportScopeKey(*command, m_doc->glid(), node ? int{node->kind} : kNoSelection,
                       node ? node->key : ObjectKey{});
    // The window shows again once the new report is whole.
    if (m_reportWindow->isVisible()) m_reportWindow->hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The text is loaded once and captured by reference. It stays alive until BuildReport returns,
    // so every progress step shows the same string.
    const std::string text = LoadString(str::kReportProgress);
    ShowProgress(0, text);
    ReportDocument report =
        BuildReport(*m_doc, Settings(), command->kind, command->scope, key,
                    [this, &text](int percent) { ShowProgress(percent, text); });
    // The progress and the cursor are reset before the report window appears.
    ShowProgress(101, {});
    QApplication::restoreOverrideCursor();
    m_reportWindow->ShowReport(std::move(report));
}

}  // namespace tandrel::gui
