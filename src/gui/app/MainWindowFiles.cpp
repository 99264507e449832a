// New, open, save and save as; the recent databases; start-up; the title.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include "app/DesktopConventions.h"
#include "app/MainWindow.h"
#include "app/RecentFiles.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/FileDialogs.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "common/RibbonLayout.h"
#include "editing/DocumentStore.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "undo/UndoCommands.h"

namespace tandrel::gui {
namespace {

// Where the file dialogs start: beside the open database, else the home folder.
QString SuggestedFolder(const CTandrelDoc& doc) {
    if (!doc.Path().empty()) return QFileInfo(FromUtf8(doc.Path())).absolutePath();
    return QString();
}

}  // namespace

void MainWindow::registerFileCommands() {
    CommandRouter& r = *m_router;
    const auto loaded = [](const CommandContext& c) { return c.doc->IsLoaded(); };
    r.declare({
        .spec = {cmd::kFileNew, "ID_FILE_NEW", 3217, CommandArea::Files, "new-db", "Ctrl+N", false},
        .run = [this] { NewDatabase(); },
    });
    r.declare({
        .spec = {cmd::kFileOpen, "ID_FILE_OPEN", 3218, CommandArea::Files, "open-db", "Ctrl+O",
                 false},
        .run =
            [this] {
                if (!SaveModified()) return;
                const QString path =
                    AskDatabasePath(this, FileDialogKind::Open, SuggestedFolder(*m_doc));
                if (!path.isEmpty()) OpenDatabase(path);
            },
    });
    r.declare({
        .spec = {cmd::kFileSave, "ID_FILE_SAVE", 3219, CommandArea::Files, "save", "Ctrl+S", false},
        .run = [this] { SaveDatabase(); },
        .enabled = loaded,
    });
    r.declare({
        .spec = {cmd::kFileSaveAs, "ID_FILE_SAVE_AS", 3220, CommandArea::Files, "save-as",
                 "Ctrl+Shift+S", false},
        .run = [this] { SaveDatabaseAs(); },
        .enabled = loaded,
    });
    // The recent databases' entries; the label ids run from 3225.
    static const char* const kRecentSymbols[cmd::kRecentCount] = {
        "ID_FILE_MRU_FILE1", "ID_FILE_MRU_FILE2", "ID_FILE_MRU_FILE3", "ID_FILE_MRU_FILE4"};
    for (int i = 0; i < cmd::kRecentCount; ++i)
        r.declare({
            .spec = {cmd::kRecentFirst + i, kRecentSymbols[i], 3225 + static_cast<unsigned>(i),
                     CommandArea::Files, "", "", false},
            .run = [this, i] { openRecent(i); },
            .enabled = [this, i](const CommandContext&) { return i < m_recent->entries().size(); },
        });
}

void MainWindow::rebuildApplicationMenu() {
    QMenu* menu = m_ribbon->applicationMenu();
    if (auto* old = menu->findChild<QMenu*>(QStringLiteral("reportsMenu"))) old->deleteLater();
    menu->clear();
    const ApplicationMenuLayout& layout = ApplicationMenu();
    for (int id : layout.files) menu->addAction(m_router->action(id));
    m_undo->addEditMenu(menu);
    menu->addSeparator();
    for (int id : layout.printing) menu->addAction(m_router->action(id));
    QMenu* reports = menu->addMenu(Tr(str::kGroupReports));
    reports->setObjectName(QStringLiteral("reportsMenu"));
    for (int id : layout.reports) reports->addAction(m_router->action(id));
    const QStringList& entries = m_recent->entries();
    if (!entries.isEmpty()) {
        menu->addSection(Tr(str::kRecentDatabases));
        for (int i = 0; i < cmd::kRecentCount; ++i) {
            QAction* action = m_router->action(cmd::kRecentFirst + i);
            if (i >= entries.size()) continue;
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(entries[i]));
            menu->addAction(action);
        }
    }
    menu->addSeparator();
    for (int id : layout.bottom) menu->addAction(m_router->action(id));
    m_router->refresh();
}

void MainWindow::StartWith(const QString& database) {
    m_recent->prune();
    rebuildApplicationMenu();
    if (!database.isEmpty()) {
        if (OpenDatabase(database)) {
            SelectContextCategory(category::kDatabase);
            FillTree(ObjectAddress{});
            DispatchSelection();
            return;
        }
        NewDatabase();
        return;
    }
    NewDatabase();
    const QStringList& entries = m_recent->entries();
    if (!entries.isEmpty() && QFileInfo::exists(entries.first())) openRecent(0);
}

void MainWindow::OpenHandedFile(const QString& path) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    // A dialog or a question on screen is answered first; the file waits for it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kHandedFileRetryMs, this, [this, path] { OpenHandedFile(path); });
        return;
    }
    if (!SaveModified()) return;
    OpenDatabase(path);
}

void MainWindow::openRecent(int index) {
    const QStringList& entries = m_recent->entries();
    if (index < 0 || index >= entries.size()) return;
    if (!SaveModified()) return;
    const QString path = entries[index];
    if (!QFileInfo::exists(path)) {
        // The database went away since the list was made.
        m_recent->remove(index);
        rebuildApplicationMenu();
    }
    OpenDatabase(path);
}

bool MainWindow::SaveModified() {
    if (!m_doc->IsModified()) return true;
    // The question names what No takes back: the tables hold every change already.
    const QString question = m_undo->closingQuestion();
    switch (ShowMessage(this, question, MessageIcon::Question, MessageButtons::YesNoCancel)) {
        case MessageAnswer::Yes:
            return SaveDatabase();
        case MessageAnswer::No:
            return m_undo->discardSteps();
        default:
            return false;
    }
}

bool MainWindow::NewDatabase() {
    if (!SaveModified()) return false;
    if (!m_doc->NewDatabase()) {
        ShowError(this, FromUtf8(m_doc->LastError()));
        return false;
    }
    // The title's number moved on; it must survive this run.
    if (Settings().changed()) Settings().Save();
    afterDatabaseChange();
    return true;
}

bool MainWindow::OpenDatabase(const QString& path) {
    // The selection stored in the database is the one to bring back; while
    // loading, the document is not told the tree's current one, which would
    // take its place.
    auto currentSelection = std::move(m_doc->hooks().currentSelection);
    m_doc->hooks().currentSelection = nullptr;
    const bool opened = m_doc->Open(ToUtf8(path));
    m_doc->hooks().currentSelection = std::move(currentSelection);
    ShowProgress(101, {});
    if (!opened) {
        // An empty reason means the user chose to stop; nothing went wrong.
        if (!m_doc->LastError().empty()) ShowError(this, FromUtf8(m_doc->LastError()));
        // Refused before anything was closed, the database before stays as it
        // was; otherwise the window goes on with a new one.
        if (!m_doc->IsLoaded()) {
            m_doc->NewDatabase();
            afterDatabaseChange();
        }
        return false;
    }
    for (const std::string& warning : m_doc->Warnings()) ShowWarning(this, FromUtf8(warning));
    // A refused store is told once; the database works on without it.
    if (const std::string refused = LookAtStoreOnOpen(*m_doc); !refused.empty())
        ShowWarning(this, FromUtf8(refused));
    m_recent->add(FromUtf8(m_doc->Path()));
    rebuildApplicationMenu();
    afterDatabaseChange();
    return true;
}

bool MainWindow::SaveDatabase() {
    if (m_doc->IsNewUnsaved() || m_doc->Path().empty()) return SaveDatabaseAs();
    const ObjectAddress keep = m_treePane->currentAddress();
    if (!m_doc->Save()) {
        // The tables hold every change already; the user must know that a
        // second save is all it takes, not a redone edit.
        if (!m_doc->LastError().empty())
            ShowError(this, FromUtf8(m_doc->LastError()) + QStringLiteral("\n") +
                                Tr(str::kSaveFailedChangesKept));
        return false;
    }
    if (!m_doc->IsClosing()) {
        FillTree(keep);
        DispatchSelection();
    }
    updateTitle();
    endHistory(str::kHistoryEndsAtSave);
    return true;
}

bool MainWindow::SaveDatabaseAs() {
    QString suggested = SuggestedFolder(*m_doc);
    const QString title = FromUtf8(m_doc->Title());
    suggested = suggested.isEmpty() ? title + DatabaseExtension()
                                    : suggested + u'/' + title + DatabaseExtension();
    const QString path = AskDatabasePath(this, FileDialogKind::Save, suggested);
    if (path.isEmpty()) return false;
    const ObjectAddress keep = m_treePane->currentAddress();
    const StoredSaveAs saved = SaveAsWithStore(*m_doc, ToUtf8(path));
    if (!saved.ok) {
        if (!saved.error.empty()) ShowError(this, FromUtf8(saved.error));
        updateTitle();
        return false;
    }
    if (!saved.warning.empty()) ShowWarning(this, FromUtf8(saved.warning));
    m_recent->add(FromUtf8(m_doc->Path()));
    rebuildApplicationMenu();
    if (!m_doc->IsClosing()) {
        FillTree(keep);
        DispatchSelection();
    }
    updateTitle();
    endHistory(str::kHistoryEndsAtSave);
    return true;
}

void MainWindow::afterDatabaseChange() {
    m_propertyPane->forgetDatabase();
    // A loaded database brings back the node that was selected when it was saved.
    const ObjectAddress selection =
        m_doc->IsNewUnsaved() ? ObjectAddress{} : m_doc->settings().savedSelection;
    FillTree(selection);
    DispatchSelection();
    updateTitle();
    endHistory(str::kHistoryEndsAtClose);
}

void MainWindow::updateTitle() {
    const QString caption = Tr(str::kCaption);
    QString title = FromUtf8(m_doc->Title());
    // One copy runs per user, so the databases of one name the user moves
    // between are those of the recent list: the folder tells them apart.
    const QString folder = FolderToTell(FromUtf8(m_doc->Path()), m_recent->entries());
    if (!title.isEmpty() && !folder.isEmpty()) title += QStringLiteral(" (%1)").arg(folder);
    setWindowTitle(title.isEmpty() ? caption : title + QStringLiteral("[*] - ") + caption);
    setWindowModified(m_doc->IsModified());
}

}  // namespace tandrel::gui
