/*
 * Registers the instrument exchange commands (loading routes, uploading data, opening a card
 * folder) and runs them against the card held in `m_card`. Loading and uploading share one enabled
 * rule: a loaded database, a non-empty card root and no pending property edits. The folder command
 * is declared with no enabled rule. Both exchanges follow the same order: a reading pass under a
 * wait cursor, a dialog shown without that cursor, then the write under a wait cursor, a report in
 * the Log window when the settings ask for it, and a reshow. `openCardFolder` checks a folder
 * picked by the user and hands it to the card; `showInstrumentReport` reads a report from the card
 * root.
 */
#include "instrument/ExchangeCommands.h"

#include <QApplication>
#include <QDir>

#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "instrument/Detection.h"
#include "instrument/ExchangeDialogs.h"
#include "instrument/InstrumentReport.h"
#include "instrument/LoadRoutesDialog.h"
#include "instrument/UploadDialog.h"
#include "navigation/DatabaseTreeCommands.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// The wait cursor for as long as the exchange works on this thread.
class WaitCursor {
  public:
    // The cursor is restored on every exit from the scope; copying is deleted so that each set
    // cursor is restored exactly once.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

ExchangeCommands::ExchangeCommands(CommandRouter& router, const CommandContext& context, Card card)
    : m_context(context), m_card(std::move(card)) {
    // Exchange needs a database, a card, and no edits pending in the
    // property pane that the exchange would not see.
    const auto exchangeEnabled = [this](const CommandContext& c) {
        // `m_card.root()` is read on every check, so a card that is added later enables the
        // commands without new declarations.
        return c.doc->IsLoaded() && !m_card.root().empty() && !c.editsPending();
    };
    router.declare({
        .spec = {cmd::kLoadRoutes, "ID_TOOLS_UPLOAD_WAYS", 3260, CommandArea::Instrument,
                 "card-load", "Ctrl+L", false},
        .run = [this] { loadRoutes(); },
        .enabled = exchangeEnabled,
    });
    router.declare({
        .spec = {cmd::kUploadData, "ID_TOOLS_LOAD_WAY_DATA", 3261, CommandArea::Instrument,
                 "card-upload", "Ctrl+U", false},
        .run = [this] { uploadData(); },
        .enabled = exchangeEnabled,
    });
    // The program's own: a card that the system does not report as removable.
    router.declare({
        .spec = {cmd::kOpenCardFolder, "", 3400, CommandArea::Instrument, "card", "", false},
        .run = [this] { openCardFolder(); },
    });
}

void ExchangeCommands::loadRoutes() {
    CTandrelDoc& doc = m_context.document();
    QWidget* window = m_context.window;
    const auto& progress = m_context.progress;
    LoadRoutesDialog dialog(window);
    size_t units = 0;
    {
        WaitCursor wait;
        // The count of units on offer; the wait cursor ends before the dialog or a message is
        // shown.
        units = dialog.FillRouteList(doc, progress);
        progress(101, {});
    }
    if (units == 0) {
        ShowMessage(window, Tr(str::kNoRouteToLoad), MessageIcon::Information);
        return;
    }
    if (RunExchangeDialog(dialog) != QDialog::Accepted) return;

    LoadRoutesResult result;
    {
        WaitCursor wait;
        result = LoadRoutesCommand(doc, m_card.root(), dialog.checkedItems(), progress);
        progress(101, {});
    }
    if (!result.ok) {
        // A missing instrument gets a warning with the core's own text; other failures are wrapped
        // in the "load failed" text.
        if (result.noInstrument)
            ShowWarning(window, FromUtf8(result.error));
        else
            ShowError(window, TrF(str::kLoadFailed, result.error.c_str()));
    } else if (Settings().showExchangeReport()) {
        m_context.showLog(Tr(str::kRoutesLoadingResultsCaption), FromUtf8(result.text));
    }
    // Reshown in every case that reaches here, failure included.
    m_context.reshow();
}

void ExchangeCommands::uploadData() {
    CTandrelDoc& doc = m_context.document();
    QWidget* window = m_context.window;
    const std::string root = m_card.root();
    if (root.empty()) {
        ShowWarning(window, Tr(str::kUploadNoInstrumentText));
        return;
    }
    UploadOptions options;
    // Called during the merge to ask whether mismatched data is taken. The arrow cursor is pushed
    // over the wait cursor and popped again, so the WaitCursor around the merge still restores the
    // right cursor.
    options.onMeteringMismatch = [window](const MeteringMismatch& m) {
        // The box interrupts the wait cursor of the merge.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        // An empty message from the core falls back to the string table's "metering differs" text.
        const QString text =
            FromUtf8(m.message.empty() ? LoadString(str::kUploadMeteringDiffers) : m.message) +
            QStringLiteral("\n\n") +
            TrF(str::kTakeMismatchedData, m.unit.c_str(), m.point.c_str(), m.measure.c_str());
        const bool take = AskYesNo(window, text, MessageIcon::Error);
        QApplication::restoreOverrideCursor();
        return take;
    };
    CLoadToDatabase loader(doc, options);
    size_t listed = 0;
    {
        WaitCursor wait;
        listed = loader.ReadInstrument(root);
        m_context.progress(101, {});
    }
    // Nothing listed with an error means reading failed; nothing listed without one means the card
    // holds nothing to upload.
    if (listed == 0) {
        if (!loader.error().empty())
            ShowError(window, TrF(str::kUploadFailed, loader.error().c_str()));
        else
            ShowWarning(window, Tr(str::kUploadNothingText));
        return;
    }
    UploadDialog dialog(loader.units(), window);
    if (RunExchangeDialog(dialog) != QDialog::Accepted) return;

    UploadResult result;
    {
        WaitCursor wait;
        result = loader.MergeIntoDatabase();
        m_context.progress(101, {});
    }
    // A failure does not return: the report and the card notes are still shown, and the reshow
    // still runs.
    if (!result.ok) ShowError(window, TrF(str::kUploadFailed, result.error.c_str()));
    if (Settings().showExchangeReport()) {
        QString report = FromUtf8(result.report);
        // Card notes go under their own heading after the merge report, one per line.
        if (!loader.cardNotes().empty()) {
            report += QStringLiteral("\r\n") + Tr(str::kCardNotes) + QStringLiteral("\r\n");
            for (const std::string& note : loader.cardNotes())
                report += FromUtf8(note) + QStringLiteral("\r\n");
        }
        m_context.showLog(Tr(str::kUploadResultsCaption), report);
    }
    // Whatever was merged before a failure is in the database: show it.
    m_context.reshow();
}

void ExchangeCommands::openCardFolder() {
    QWidget* window = m_context.window;
    const QString chosen = AskCardFolder(window);
    if (chosen.isEmpty()) return;
    // `cleanPath` drops a trailing slash except at a drive root, so "D:/card/" becomes "D:/card"
    // and then "D:/card/", while "D:/" stays "D:/".
    QString root = QDir::cleanPath(chosen);
    if (!root.endsWith(u'/')) root += u'/';
    if (!IsInstrumentCard(ToUtf8(root))) {
        // The warning names the folder as the user chose it, written with native separators.
        ShowWarning(window,
                    TrF(str::kNotACardFolder, ToUtf8(QDir::toNativeSeparators(chosen)).c_str()));
        return;
    }
    m_card.addFolder(root);
}

// Needs a non-empty card root; `dbReport` is passed unchanged to `ReadInstrumentReport`, and the
// report's own title names the Log window.
void ExchangeCommands::showInstrumentReport(bool dbReport) {
    const std::string root = m_card.root();
    if (root.empty()) {
        ShowWarning(m_context.window, Tr(str::kNoCardConnected));
        return;
    }
    const InstrumentReport report = ReadInstrumentReport(root, dbReport);
    m_context.showLog(FromUtf8(report.title), FromUtf8(report.text));
}

}  // namespace tandrel::gui
