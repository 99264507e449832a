// "Sync to server...": the open database copied to the fleet's PostgreSQL
// server, with progress in the status bar and the summary in the Log window.
// The connection text is kept in the program settings; a password never is.
// A database whose plant the server holds for another file is synced only
// when the user confirms that it was moved.
#include <QApplication>
#include <QInputDialog>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "fleet/PgConnection.h"
#include "fleet/Sync.h"
#include "properties/PropertyPane.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {

void MainWindow::registerFleetCommands() {
    // A saved database, and no edits in the property pane that the copy would miss.
    m_router->setHandler(
        cmd::kSyncToServer, [this] { SyncToServer(); },
        [this] {
            return m_doc->IsLoaded() && !m_doc->IsNewUnsaved() && !m_propertyPane->modified();
        });
}

void MainWindow::SyncToServer() {
    QInputDialog ask(this);
    ask.setWindowTitle(Tr(str::kSyncResultsCaption));
    ask.setLabelText(Tr(str::kSyncConnectionPrompt));
    ask.setTextValue(FromUtf8(Settings().fleetConnection()));
    ask.resize(560, ask.sizeHint().height());
    if (RunDialog(ask) != QDialog::Accepted) return;
    const std::string conninfo = ask.textValue().trimmed().toStdString();
    if (conninfo.empty()) return;
    if (fleet::ConnectionHasPassword(conninfo)) {
        ShowWarning(this, Tr(str::kSyncPasswordRefused));
        return;
    }
    if (!Settings().setFleetConnection(conninfo)) {
        ShowWarning(this, Tr(str::kSyncConnectionTooLong));
        return;
    }
    if (Settings().changed()) Settings().Save();

    fleet::SyncOptions options;
    options.conninfo = conninfo;
    options.progress = [this](int percent, const std::string& text) {
        ShowProgress(percent, text);
    };
    const auto sync = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fleet::SyncReport report = fleet::SyncDatabase(*m_doc, options);
        QApplication::restoreOverrideCursor();
        ShowProgress(101, {});
        return report;
    };
    fleet::SyncReport report = sync();
    // The server holds this database's plant for another file: a copy is
    // refused as on the command line, a database that was moved is synced
    // as that plant once the user says so (the command line's --moved).
    if (!report.ok && report.samePlantElsewhere) {
        if (!AskYesNo(
                this,
                FromUtf8(report.error) + QStringLiteral("\n\n") + Tr(str::kFleetSyncMovedQuestion),
                MessageIcon::Warning))
            return;
        options.moved = true;
        report = sync();
    }
    if (!report.ok) {
        ShowError(this, TrF(str::kSyncFailed, report.error.c_str()));
        return;
    }
    QString summary;
    for (const std::string& line : report.SummaryLines())
        summary += FromUtf8(line) + QStringLiteral("\r\n");
    ShowLog(Tr(str::kSyncResultsCaption), summary);
}

}  // namespace tandrel::gui
