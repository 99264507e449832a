// The exchange with the instrument's card: loading routes onto it, uploading
// its recordings, choosing a card folder the system does not report as
// removable, and showing the card's own reports.
#include <QApplication>
#include <QDir>

#include "app/AppSettings.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "instrument/Detection.h"
#include "instrument/ExchangeDialogs.h"
#include "instrument/InstrumentReport.h"
#include "instrument/LoadRoutesDialog.h"
#include "instrument/UploadDialog.h"
#include "navigation/DatabaseTreeCommands.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// The wait cursor for as long as the exchange works on this thread.
class WaitCursor {
  public:
    // Qt override cursors stack, so each constructor pushes one cursor and the destructor pops
    // exactly that one, even on an early return or an exception inside the scope. Copying is
    // deleted so that no copy can pop a second time.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Load Routes and Upload Data share one enable predicate. Open Card Folder is registered without
// one, so choosing a folder does not depend on a database or a card.
void MainWindow::registerExchangeCommands() {
    CommandRouter& r = *m_router;
    // Exchange needs a database, a card, and no edits pending in the
    // property pane that the exchange would not see.
    auto exchangeEnabled = [this] {
        // An empty m_instrumentRoot means no card is known. Pending property edits disable the
        // exchange until they are saved or cancelled.
        return m_doc->IsLoaded() && !m_instrumentRoot.empty() && !m_propertyPane->modified();
    };
    r.setHandler(
        cmd::kLoadRoutes, [this] { LoadRoutes(); }, exchangeEnabled);
    r.setHandler(
        cmd::kUploadData, [this] { UploadData(); }, exchangeEnabled);
    r.setHandler(cmd::kOpenCardFolder, [this] { OpenCardFolder(); });
}

void MainWindow::LoadRoutes() {
    // One progress callback serves both the route-list phase and the loading phase, forwarding
    // each percent and text to the status bar.
    const auto progress = [this](int percent, const std::string& text) {
        ShowProgress(percent, text);
    };
    LoadRoutesDialog dialog(this);
    size_t units = 0;
    {
        // The wait cursor's scope closes before any message box or dialog opens, so those always
        // show the normal cursor.
        WaitCursor wait;
        units = dialog.FillRouteList(*m_doc, progress);
        // Every phase in these files ends with ShowProgress(101) and an empty text, once its work
        // is done.
        ShowProgress(101, {});
    }
    // With no units to offer, the dialog is never shown and nothing touches the card.
    if (units == 0) {
        ShowMessage(this, Tr(str::kNoRouteToLoad), MessageIcon::Information);
        return;
    }
    // Cancelling the dialog returns before anything is written to the card.
    if (RunExchangeDialog(dialog) != QDialog::Accepted) return;

    LoadRoutesResult result;
    {
        WaitCursor wait;
        // Only the items ticked in the dialog are loaded, onto the card at m_instrumentRoot.
        result = LoadRoutesCommand(*m_doc, m_instrumentRoot, dialog.checkedItems(), progress);
        ShowProgress(101, {});
    }
    // A missing card gives a warning with the raw error text. Any other failure gives an error
    // through kLoadFailed. A success shows its report only when the setting asks for it.
    if (!result.ok) {
        if (result.noInstrument)
            ShowWarning(this, FromUtf8(result.error));
        else
            ShowError(this, TrF(str::kLoadFailed, result.error.c_str()));
    } else if (Settings().showExchangeReport()) {
        ShowLog(Tr(str::kRoutesLoadingResultsCaption), FromUtf8(result.text));
    }
    // The tree is refilled at the same address after success or failure alike, since a partial
    // load may have changed the database.
    FillTree(m_treePane->currentAddress());
    DispatchSelection();
}

void MainWindow::UploadData() {
    // The card root is checked here as well, so a call with no card ends in a warning rather than
    // a read.
    if (m_instrumentRoot.empty()) {
        ShowWarning(this, Tr(str::kUploadNoInstrumentText));
        return;
    }
    UploadOptions options;
    // The callback returns true to take the mismatched data. It pushes an arrow cursor over the
    // merge's wait cursor and pops it again, which keeps the cursor stack balanced. An empty
    // m.message falls back to the kUploadMeteringDiffers string.
    options.onMeteringMismatch = [this](const MeteringMismatch& m) {
        // The box interrupts the wait cursor of the merge.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const QString text =
            FromUtf8(m.message.empty() ? LoadString(str::kUploadMeteringDiffers) : m.message) +
            QStringLiteral("\n\n") +
            TrF(str::kTakeMismatchedData, m.unit.c_str(), m.point.c_str(), m.measure.c_str());
        const bool take = AskYesNo(this, text, MessageIcon::Error);
        QApplication::restoreOverrideCursor();
        return take;
    };
    CLoadToDatabase loader(*m_doc, options);
    size_t listed = 0;
    {
        WaitCursor wait;
        // The required order is ReadInstrument, then the dialog, then MergeIntoDatabase on the
        // same loader, which holds the read units in between.
        listed = loader.ReadInstrument(m_instrumentRoot);
        ShowProgress(101, {});
    }
    // A zero count with an error text is a failure. A zero count with no error means the card held
    // nothing to upload.
    if (listed == 0) {
        if (!loader.error().empty())
            ShowError(this, TrF(str::kUploadFailed, loader.error().c_str()));
        else
            ShowWarning(this, Tr(str::kUploadNothingText));
        return;
    }
    UploadDialog dialog(loader.units(), this);
    if (RunExchangeDialog(dialog) != QDialog::Accepted) return;

    UploadResult result;
    {
        WaitCursor wait;
        result = loader.MergeIntoDatabase();
        ShowProgress(101, {});
    }
    // A failure does not return here, so the report is still shown and the tree is still
    // refreshed.
    if (!result.ok) ShowError(this, TrF(str::kUploadFailed, result.error.c_str()));
    if (Settings().showExchangeReport()) {
        QString report = FromUtf8(result.report);
        // The card notes follow the report under their caption, one CRLF-ended line each. With two
        // notes the text ends: report, CRLF, caption, CRLF, note1, CRLF, note2, CRLF.
        if (!loader.cardNotes().empty()) {
            report += QStringLiteral("\r\n") + Tr(str::kCardNotes) + QStringLiteral("\r\n");
            for (const std::string& note : loader.cardNotes())
                report += FromUtf8(note) + QStringLiteral("\r\n");
        }
        ShowLog(Tr(str::kUploadResultsCaption), report);
    }
    // Whatever was merged before a failure is in the database: show it.
    FillTree(m_treePane->currentAddress());
    DispatchSelection();
}

void MainWindow::OpenCardFolder() {
    const QString chosen = AskCardFolder(this);
    if (chosen.isEmpty()) return;
    // cleanPath drops a trailing slash and the next line adds exactly one back, so "E:/card/" and
    // "E:/card" are both stored as "E:/card/".
    QString root = QDir::cleanPath(chosen);
    if (!root.endsWith(u'/')) root += u'/';
    // The check uses the normalized root, while the warning shows the folder as chosen, in native
    // separators.
    if (!IsInstrumentCard(ToUtf8(root))) {
        ShowWarning(this,
                    TrF(str::kNotACardFolder, ToUtf8(QDir::toNativeSeparators(chosen)).c_str()));
        return;
    }
    AppSettings settings;
    QStringList folders = settings.value(QStringLiteral("CardFolders")).toStringList();
    // The latest choice is tried first among the folders.
    folders.removeAll(root);
    folders.prepend(root);
    settings.setValue(QStringLiteral("CardFolders"), folders);
    // Detection runs only after the updated list is written to the settings.
    DetectInstrumentNow();
}

void MainWindow::ShowInstrumentReport(bool dbReport) {
    if (m_instrumentRoot.empty()) {
        ShowWarning(this, Tr(str::kNoCardConnected));
        return;
    }
    // dbReport selects which of the card's two reports is read. In onTreeKeys, F2 asks for false
    // and F3 for true.
    const InstrumentReport report = ReadInstrumentReport(m_instrumentRoot, dbReport);
    ShowLog(FromUtf8(report.title), FromUtf8(report.text));
}

}  // namespace tandrel::gui
