/*
 * Registers the "sync to server" command and runs it: the user is asked for a connection text,
 * prefilled from the program settings, which is stored and saved before the database is copied
 * under a wait cursor. A connection text carrying a password, or one the settings refuse to store,
 * stops the command before anything is sent. When the server reports this plant for another file,
 * the user is asked once, and the sync runs a second time with `moved` set. Failure ends in an
 * error box; success puts the report's summary lines in the Log window.
 */
#include "fleet/FleetCommands.h"

#include <QApplication>
#include <QInputDialog>

#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "fleet/PgConnection.h"
#include "fleet/Sync.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {

FleetCommands::FleetCommands(CommandRouter& router, const CommandContext& context)
    : m_context(context) {
    router.declare({
        .spec = {cmd::kSyncToServer, "", str::kSyncToServer, CommandArea::External, "save", "",
                 false},
        .run = [this] { syncToServer(); },
        // A saved database, and no edits in the property pane that the copy would miss.
        .enabled =
            [](const CommandContext& c) {
                // Checked against the context passed in at each call, so the state is read anew
                // each time the command is offered.
                return c.doc->IsLoaded() && !c.doc->IsNewUnsaved() && !c.editsPending();
            },
    });
}

void FleetCommands::syncToServer() {
    QWidget* window = m_context.window;
    CTandrelDoc& doc = m_context.document();
    QInputDialog ask(window);
    ask.setWindowTitle(Tr(str::kSyncResultsCaption));
    ask.setLabelText(Tr(str::kSyncConnectionPrompt));
    ask.setTextValue(FromUtf8(Settings().fleetConnection()));
    ask.resize(560, ask.sizeHint().height());
    if (RunDialog(ask) != QDialog::Accepted) return;
    const std::string conninfo = ask.textValue().trimmed().toStdString();
    // An empty or blank entry ends the command like Cancel does, and the settings stay as they
    // were.
    if (conninfo.empty()) return;
    // Checked before anything is stored, so a connection text with a password never reaches the
    // settings file.
    if (fleet::ConnectionHasPassword(conninfo)) {
        ShowWarning(window, Tr(str::kSyncPasswordRefused));
        return;
    }
    // A text the settings will not take is never used for the sync either.
    if (!Settings().setFleetConnection(conninfo)) {
        ShowWarning(window, Tr(str::kSyncConnectionTooLong));
        return;
    }
    if (Settings().changed()) Settings().Save();

    fleet::SyncOptions options;
    options.conninfo = conninfo;
    options.progress = m_context.progress;
    // `options` is captured by reference, so the second call sees `moved` set to true; the cursor
    // is restored before the progress callback runs.
    const auto sync = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fleet::SyncReport report = fleet::SyncDatabase(doc, options);
        QApplication::restoreOverrideCursor();
        m_context.progress(101, {});
        return report;
    };
    fleet::SyncReport report = sync();
    // The server holds this database's plant for another file: a copy is
    // refused as on the command line, a database that was moved is synced
    // as that plant once the user says so (the command line's --moved).
    if (!report.ok && report.samePlantElsewhere) {
        if (!AskYesNo(
                window,
                FromUtf8(report.error) + QStringLiteral("\n\n") + Tr(str::kFleetSyncMovedQuestion),
                MessageIcon::Warning))
            return;
        options.moved = true;
        report = sync();
    }
    if (!report.ok) {
        ShowError(window, TrF(str::kSyncFailed, report.error.c_str()));
        return;
    }
    QString summary;
    for (const std::string& line : report.SummaryLines())
        summary += FromUtf8(line) + QStringLiteral("\r\n");
    m_context.showLog(Tr(str::kSyncResultsCaption), summary);
}

}  // namespace tandrel::gui
