#pragma once
// The main window: ribbon, status bar with its progress display, the
// dockable panes (database tree, data filter, properties, cursor values,
// diagnosis), the main view and the modeless log window. It owns the open
// database and the feature objects, hands them the CommandContext, and the
// ribbon and menus show what the features declared.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/CommandRegistry.h"
#include "navigation/DatabaseTree.h"
#include "storage/ObjectKey.h"

class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QSocketNotifier;
class QTimer;

namespace tandrel {
class CTandrelDoc;
class EditHistory;
class Workbench;
class MountWatcher;
struct EditResult;
}  // namespace tandrel

namespace tandrel::gui {

class AnalysisCommands;
class CommandRouter;
class CompareCommands;
class CursorPane;
class DiagnosisCommands;
class DiagnosisPane;
class ExchangeCommands;
class FleetCommands;
class ImportCommands;
class MaskCommands;
class ViewInput;
class LogDialog;
class MainView;
class PrintCommands;
class PropertyCommands;
class PropertyPane;
class RecentFiles;
class ReportFeature;
class StructureCommands;
class ReportWindow;
class Ribbon;
class SettingsCommands;
class TreePane;
class TypicalCommands;
class UndoCommands;
class ViewCommands;
class ZoneCommands;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    struct Options {
        // Watch the mount table and look for the instrument (off for pictures).
        bool watchInstrument = true;
    };
    MainWindow();
    explicit MainWindow(const Options& options);
    ~MainWindow() override;

    CTandrelDoc& document() { return *m_doc; }
    Workbench& workbench() { return *m_workbench; }
    CommandRouter& commands() { return *m_router; }
    Ribbon& ribbon() { return *m_ribbon; }
    TreePane& treePane() { return *m_treePane; }
    PropertyPane& propertyPane() { return *m_propertyPane; }
    QDockWidget& filterPane() { return *m_filterPane; }
    QDockWidget& cursorPane() { return *m_cursorPane; }
    DiagnosisPane& diagnosisPane() { return *m_diagnosisPane; }
    MainView& view() { return *m_view; }
    LogDialog& logDialog() { return *m_logDialog; }
    ReportWindow& reportWindow() { return *m_reportWindow; }
    QLabel& statusText() { return *m_statusText; }
    QProgressBar& progressBar() { return *m_progressBar; }
    RecentFiles& recentFiles() { return *m_recent; }
    EditHistory& history();

    // ---- Start-up ---------------------------------------------------------------
    // After the window is shown: the named database, or else the most recent
    // one that still exists (the recent list is pruned first), or else a new one.
    void StartWith(const QString& database);
    // A database handed over by a later start of the program (the file
    // manager's open): the window comes forward and, once no dialog is on
    // screen, it is opened as File > Open would, after the question about
    // unsaved changes.
    void OpenHandedFile(const QString& path);
    static constexpr int kHandedFileRetryMs = 300;
    // Window and pane layout and the application look, as last saved.
    void restoreLayout();
    void saveLayout() const;

    // ---- Databases --------------------------------------------------------------
    // Each shows what went wrong in a message box and returns false.
    bool NewDatabase();
    bool OpenDatabase(const QString& path);
    bool SaveDatabase();
    bool SaveDatabaseAs();
    // Asks whether to save a changed database; false when the user cancels.
    bool SaveModified();

    // ---- The shell's operations for the rest of the program -----------------------
    // Percent 0..100 (below 0: text without a bar) shows the progress; above
    // 100 ends it: the bar stands full for kProgressHoldMs, then empties.
    void ShowProgress(int percent, const std::string& text);
    static constexpr int kProgressHoldMs = 600;
    // Empties at once a bar that stands full after a finished task (a
    // picture is taken before anyone could see it stand).
    void emptyFinishedProgress();
    // Shows context category `index` of the ribbon and hides the others; an
    // index beyond them hides all and brings "Tools" forward.
    void SelectContextCategory(int index);
    int currentContextCategory() const { return m_contextCategory; }
    void ShowLog(const QString& caption, const QString& text);
    const std::string& InstrumentRoot() const { return m_instrumentRoot; }
    void DetectInstrumentNow();
    // "Import recordings..." and files dropped on the tree: recordings made
    // elsewhere into the measure of the target (a measure or one of its data
    // sets) or, for any other node, into the free data. Asks for the values'
    // unit, rate and speed where the files give none; a refused file changes
    // nothing and is named in the message.
    void ImportRecordingFiles(const QStringList& paths, const ObjectAddress& target);
    // F2 / F3 on the tree: the card's Report.txt or DBReport.txt in the log window.
    void ShowInstrumentReport(bool dbReport);
    // Files dropped on the window (MainWindowDesktop.cpp): a database alone
    // is opened as File > Open opens it; recordings are offered for import
    // into the free data; anything else is refused with a message.
    void DropFiles(const QStringList& paths);
    // F1: the user guide in a window of its own.
    void ShowUserGuide();

    // Rebuilds the tree and selects the node of the address; then the
    // selection is dispatched to the ribbon, the property pane and the view.
    void FillTree(const ObjectAddress& address);
    void DispatchSelection();
    // Selects a node by a path of identifiers or IDs
    // (unit:U[/point:P[/measure:M[/data:D]]], unit:U/scheme:S, unit:U/route:R,
    // or "free" for the free data);
    // false when nothing matches.
    bool SelectPath(const QString& path);

    // Times the progress display really changed (for tests of the repaint rule).
    int progressChanges() const { return m_progressChanges; }
    int applicationLook() const { return m_look; }
    void setApplicationLook(int id);

    // ---- Analysis: cursor values, clipboard, exports, spectrum units, bearings ----
    CursorPane& cursorValues();
    // After every cursor, marker, peak or channel operation: the pane's values
    // (rows that came or went rebuild it). After a load: all its rows.
    void RefreshCursorPane();
    void RebuildCursorPane();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void createStatusBar();
    void createPanes();
    void registerShellCommands();
    void registerFileCommands();
    // Alt+S on a data node: asks, then advances the stored status and logs it.
    void AdvanceDataStatus(NodeId id);
    // The copy of the database on the fleet's server.
    // The analysis view: its mouse and keys, its schemes, and its commands
    // (MainWindowView.cpp).
    void composeView();
    // Loads the recordings a measure, recording or comparison node names into the view.
    void loadSelectionIntoView(const NodeInfo& info);
    // The recording of an item's channel on the property pane's data-set page.
    void showDataProperties(int item, int channel);
    void viewCursorsChanged();
    // Shows changed settings at once (program settings: the fonts of the panes too).
    void refreshForSettings(bool programSettings);
    // The tree's current node, if any.
    std::optional<NodeInfo> currentNodeInfo();
    void rebuildApplicationMenu();
    void togglePane(QDockWidget* pane);
    // Until the user moves a pane's edge or a saved layout is restored: the
    // filter pane as high as its items need, the tree the rest.
    void applyDefaultPaneHeights();
    void updateTitle();
    void afterDatabaseChange();
    void onNodeSelected(const ObjectAddress& address, const ObjectAddress& previous);
    // Before a save or a load: what to do with unsaved edits of the property pane.
    bool resolveUnsavedObject();
    void onTreeKeys(uint32_t flags);
    void showAbout();
    void openRecent(int index);
    void watchMountTable();
    // A card folder the user chose: tried first from now on, and at once.
    void addCardFolder(const QString& root);
    // What the features are handed: the database, the selection, the shell's operations.
    void fillContext();
    // The diagnosis pane, docked with the cursor values, and its commands.
    void composeDiagnosis();
    // A save or another database ends the undo history.
    void endHistory(unsigned why);
    // Dropped files, the user guide, the panes' widths (MainWindowDesktop.cpp).
    void registerDesktopConventions();

    Options m_options;
    std::unique_ptr<Workbench> m_workbench;
    CTandrelDoc* m_doc;  // the workbench's document
    std::unique_ptr<RecentFiles> m_recent;
    CommandRouter* m_router;
    Ribbon* m_ribbon;
    TreePane* m_treePane = nullptr;
    PropertyPane* m_propertyPane = nullptr;
    QDockWidget* m_filterPane = nullptr;
    QDockWidget* m_cursorPane = nullptr;
    MainView* m_view;
    ViewInput* m_viewInput = nullptr;
    LogDialog* m_logDialog;
    ReportWindow* m_reportWindow;
    QLabel* m_statusText = nullptr;
    QLabel* m_instrumentText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTimer* m_progressEmpty = nullptr;
    bool m_defaultPaneHeights = true;

    int m_progressPercent = 0;
    int m_shownPercent;
    QString m_shownText;
    int m_progressChanges = 0;
    int m_contextCategory = -1;
    int m_look;
    DiagnosisPane* m_diagnosisPane = nullptr;
    std::string m_instrumentRoot;
    std::unique_ptr<MountWatcher> m_mountWatcher;
    QSocketNotifier* m_mountNotifier = nullptr;
    CommandContext m_context;
    std::unique_ptr<ImportCommands> m_import;
    std::unique_ptr<FleetCommands> m_fleet;
    std::unique_ptr<DiagnosisCommands> m_diagnosis;
    std::unique_ptr<MaskCommands> m_masks;
    std::unique_ptr<CompareCommands> m_compare;
    std::unique_ptr<ViewCommands> m_viewCommands;
    std::unique_ptr<PrintCommands> m_print;
    std::unique_ptr<AnalysisCommands> m_analysis;
    std::unique_ptr<ReportFeature> m_reports;
    std::unique_ptr<ExchangeCommands> m_exchange;
    std::unique_ptr<PropertyCommands> m_propertyCommands;
    std::unique_ptr<TypicalCommands> m_typical;
    std::unique_ptr<StructureCommands> m_structure;
    std::unique_ptr<SettingsCommands> m_settings;
    std::unique_ptr<ZoneCommands> m_zones;
    std::unique_ptr<UndoCommands> m_undo;
};

}  // namespace tandrel::gui
