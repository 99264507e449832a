#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include "app/AppSettings.h"

#include "app/LogDialog.h"
#include "app/PlaceholderPane.h"
#include "app/RecentFiles.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "diagnosis/DiagnosisCommands.h"
#include "editing/EditHistory.h"
#include "editing/StructureCommands.h"
#include "editing/TypicalCommands.h"
#include "fleet/FleetCommands.h"
#include "import/ImportCommands.h"
#include "instrument/Detection.h"
#include "instrument/ExchangeCommands.h"
#include "masks/MaskCommands.h"
#include "navigation/FilterPane.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/RemovableVolumes.h"
#include "properties/PropertyCommands.h"
#include "properties/PropertyPane.h"
#include "properties/SettingsCommands.h"
#include "reports/ReportFeature.h"
#include "reports/ReportWindow.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "undo/UndoCommands.h"
#include "view/AnalysisCommands.h"
#include "view/CompareCommands.h"
#include "view/CursorPane.h"
#include "view/DiagnosisPane.h"
#include "view/MainView.h"
#include "view/PrintCommands.h"
#include "view/ViewCommands.h"
#include "workbench/Workbench.h"
#include "zones/ZoneCommands.h"

namespace tandrel::gui {
namespace {

constexpr int kNoPercent = -1000;  // nothing shown yet
constexpr int kDefaultLook = cmd::kLookClassicLast;

QColor LookAccent(int look) {
    switch (look) {
        case 205:
            return QColor(0x6d, 0x6d, 0x6d);
        case 206:
            return QColor(0x3d, 0x6a, 0xa2);
        case 207:
            return QColor(0x24, 0x5e, 0xdb);
        case 208:
            return QColor(0x3a, 0x6e, 0xa5);
        case 209:
            return QColor(0x4b, 0x6a, 0x9b);
        case 210:
            return QColor(0x3c, 0x5a, 0x8a);
        case 216:
            return QColor(0x3b, 0x3b, 0x3b);
        case 217:
            return QColor(0x8b, 0x95, 0xa5);
        case 218:
            return QColor(0x1b, 0x8a, 0xa6);
        case 219:
            return QColor(0x1e, 0x64, 0xb4);
        default:
            return QColor(0x2b, 0x57, 0x9a);  // Office 2007 blue, also for 211..214
    }
}

// The user's own card folders, tried after the removable volumes.
std::vector<std::string> UserCardFolders() {
    std::vector<std::string> folders;
    for (const QString& f : AppSettings().value(QStringLiteral("CardFolders")).toStringList())
        if (!f.isEmpty()) folders.push_back(ToUtf8(f));
    return folders;
}

}  // namespace

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(const Options& options)
    : m_options(options),
      m_workbench(std::make_unique<Workbench>()),
      m_doc(&m_workbench->doc()),
      m_recent(std::make_unique<RecentFiles>()),
      m_router(new CommandRouter(this)),
      m_ribbon(nullptr),
      m_view(new MainView(m_workbench->loaded(), this)),
      m_logDialog(new LogDialog(this)),
      m_reportWindow(new ReportWindow(this)),
      m_shownPercent(kNoPercent),
      m_look(kDefaultLook) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(ApplicationIcon());
    setCentralWidget(m_view);
    createStatusBar();
    createPanes();
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks |
                   QMainWindow::AllowNestedDocks);

    m_doc->hooks().progress = [this](int percent, const std::string& text) {
        ShowProgress(percent, text);
    };
    m_doc->hooks().currentSelection = [this] { return m_treePane->currentAddress(); };
    m_reportWindow->setDatabasePath([this] { return m_doc->Path(); });
    m_doc->hooks().resolveUnsavedObject = [this] { return resolveUnsavedObject(); };

    fillContext();
    registerShellCommands();
    registerFileCommands();
    m_print = std::make_unique<PrintCommands>(*m_router, m_context, *m_view);
    m_structure = std::make_unique<StructureCommands>(*m_router, m_context, *m_propertyPane);
    m_exchange = std::make_unique<ExchangeCommands>(
        *m_router, m_context,
        ExchangeCommands::Card{[this]() -> const std::string& { return m_instrumentRoot; },
                               [this](const QString& root) { addCardFolder(root); }});
    m_fleet = std::make_unique<FleetCommands>(*m_router, m_context);
    m_import = std::make_unique<ImportCommands>(*m_router, m_context);
    m_propertyCommands = std::make_unique<PropertyCommands>(*m_router, m_context, *m_propertyPane);
    m_typical = std::make_unique<TypicalCommands>(*m_router, m_context);
    m_settings = std::make_unique<SettingsCommands>(
        *m_router, m_context,
        [this](bool programSettings) { refreshForSettings(programSettings); });
    composeView();
    m_analysis = std::make_unique<AnalysisCommands>(*m_router, m_context, *m_view, cursorValues());
    connect(m_treePane, &TreePane::nodeSelected, this, [this] { RefreshCursorPane(); });
    m_zones = std::make_unique<ZoneCommands>(*m_router, m_context);
    composeDiagnosis();
    m_masks = std::make_unique<MaskCommands>(*m_router, m_context, *m_view);
    m_compare = std::make_unique<CompareCommands>(*m_router, m_context, *m_view);
    m_reports = std::make_unique<ReportFeature>(*m_router, m_context, *m_reportWindow);
    m_undo = std::make_unique<UndoCommands>(*m_router, m_context, *m_treePane, *m_propertyPane);
    registerDesktopConventions();

    // Every command is declared: the ribbon and the menus show them.
    m_ribbon = new Ribbon(*m_router, RibbonCategories(), this);
    setMenuWidget(m_ribbon);
    m_ribbon->setFont(FromFontDescription(Settings().font(kFontToolbar), font()));
    SelectContextCategory(category::kNone);
    const StructureCommands::CommandMenu gallery = m_structure->makeMeasureGallery(this);
    m_ribbon->setCommandMenu(gallery.command, gallery.menu);
    rebuildApplicationMenu();
    connect(m_router, &CommandRouter::commandFinished, this, [this] { updateTitle(); });

    if (m_options.watchInstrument) {
        DetectInstrumentNow();
        watchMountTable();
    }
    updateTitle();
}

MainWindow::~MainWindow() {
    // The panes report being hidden while the window is taken apart; the
    // commands must not ask a half-destroyed window about them.
    for (QDockWidget* pane : {static_cast<QDockWidget*>(m_treePane), m_filterPane,
                              static_cast<QDockWidget*>(m_propertyPane), m_cursorPane})
        disconnect(pane, nullptr, m_router, nullptr);
    disconnect(m_view, nullptr, m_router, nullptr);
    disconnect(m_view, nullptr, this, nullptr);
    // The features go before the panes and the router they were handed; no
    // rule asks them anything meanwhile.
    m_router->setContext(nullptr);
    m_undo.reset();
    m_propertyCommands.reset();
    m_masks.reset();
    m_diagnosis.reset();
}

void MainWindow::fillContext() {
    m_context.window = this;
    m_context.doc = m_doc;
    m_context.workbench = m_workbench.get();
    m_context.selection = [this] { return m_treePane->currentAddress(); };
    m_context.selectedNode = [this] { return currentNodeInfo(); };
    m_context.editsPending = [this] { return m_propertyPane->modified(); };
    m_context.resolveEdits = [this] { return resolveUnsavedObject(); };
    m_context.fillTree = [this](const ObjectAddress& address) { FillTree(address); };
    m_context.dispatchSelection = [this] { DispatchSelection(); };
    m_context.progress = [this](int percent, const std::string& text) {
        ShowProgress(percent, text);
    };
    m_context.showLog = [this](const QString& caption, const QString& text) {
        ShowLog(caption, text);
    };
    m_context.showStatus = [this](const QString& text) { m_statusText->setText(text); };
    m_context.refresh = [this] { m_router->refresh(); };
    m_context.updateTitle = [this] { updateTitle(); };
    m_context.togglePane = [this](QDockWidget* pane) { togglePane(pane); };
    m_router->setContext(&m_context);
}

void MainWindow::composeDiagnosis() {
    m_diagnosisPane = new DiagnosisPane(this);
    m_diagnosisPane->setWindowIcon(CommandIcon(QStringLiteral("panel-cursors")));
    tabifyDockWidget(m_cursorPane, m_diagnosisPane);
    m_propertyPane->raise();
    m_diagnosis = std::make_unique<DiagnosisCommands>(
        *m_router, m_context, *m_view, *m_diagnosisPane, [this] { RebuildCursorPane(); });
    connect(m_treePane, &TreePane::nodeSelected, m_diagnosis.get(),
            [this] { m_diagnosis->selectionChanged(); });
}

void MainWindow::ImportRecordingFiles(const QStringList& paths, const ObjectAddress& target) {
    m_import->importFiles(paths, target);
}

EditHistory& MainWindow::history() {
    return m_undo->history();
}

void MainWindow::endHistory(unsigned why) {
    if (m_undo) m_undo->endHistory(why);
}

// ---- Status bar and panes ------------------------------------------------------------

void MainWindow::createStatusBar() {
    m_statusText = new QLabel(Tr(str::kReady), this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setToolTip(Tr(str::kStatusPaneTip));
    m_instrumentText = new QLabel(this);
    m_instrumentText->setObjectName(QStringLiteral("instrumentText"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setToolTip(Tr(str::kProgressTip));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setFixedSize(100, 22);
    m_progressBar->setTextVisible(false);
    // A finished task leaves the bar full for a moment, so that its end is seen.
    m_progressEmpty = new QTimer(this);
    m_progressEmpty->setSingleShot(true);
    m_progressEmpty->setInterval(kProgressHoldMs);
    connect(m_progressEmpty, &QTimer::timeout, m_progressBar,
            [this] { m_progressBar->setValue(0); });
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->addPermanentWidget(m_instrumentText);
    statusBar()->addPermanentWidget(m_progressBar);
}

void MainWindow::createPanes() {
    m_treePane = new TreePane(*m_doc, *m_router, this);
    auto* filter = new FilterPane(
        *m_doc, *m_router,
        [this] {
            FillTree(m_treePane->currentAddress());
            updateTitle();
        },
        this);
    // Every rebuild of the tree (another database, an edit) shows its filter anew.
    connect(&m_treePane->model(), &QAbstractItemModel::modelReset, filter, &FilterPane::Fill);
    m_filterPane = filter;
    m_propertyPane = new PropertyPane(this);
    m_cursorPane = new CursorPane(this);
    m_treePane->setWindowIcon(CommandIcon(QStringLiteral("panel-tree")));
    m_filterPane->setWindowIcon(CommandIcon(QStringLiteral("panel-filter")));
    m_propertyPane->setWindowIcon(CommandIcon(QStringLiteral("panel-properties")));
    m_cursorPane->setWindowIcon(CommandIcon(QStringLiteral("panel-cursors")));

    addDockWidget(Qt::LeftDockWidgetArea, m_treePane);
    splitDockWidget(m_treePane, m_filterPane, Qt::Vertical);
    addDockWidget(Qt::RightDockWidgetArea, m_propertyPane);
    tabifyDockWidget(m_propertyPane, m_cursorPane);
    m_propertyPane->raise();
    resizeDocks({m_treePane, m_propertyPane}, {430, 340}, Qt::Horizontal);
    applyDefaultPaneHeights();

    for (QDockWidget* pane : {static_cast<QDockWidget*>(m_treePane), m_filterPane,
                              static_cast<QDockWidget*>(m_propertyPane), m_cursorPane})
        connect(pane, &QDockWidget::visibilityChanged, m_router, &CommandRouter::refresh);
    connect(m_treePane, &TreePane::nodeSelected, this, &MainWindow::onNodeSelected);
    connect(m_treePane, &TreePane::treeKeys, this, &MainWindow::onTreeKeys);
    connect(m_treePane, &TreePane::filesDropped, this, &MainWindow::ImportRecordingFiles);
    // Ticks decide which entries of a comparison are shown: a shown
    // comparison is loaded again when one of them changes.
    connect(m_treePane, &TreePane::checksChanged, this, [this](NodeId, bool) {
        const std::optional<NodeInfo> info = currentNodeInfo();
        if (info && info->kind == kNodeComparison && !m_propertyPane->modified())
            DispatchSelection();
    });
}

void MainWindow::applyDefaultPaneHeights() {
    // The filter's items are few and fixed: all of them are shown, up to half
    // of the height the two panes share.
    const int shared = m_treePane->height() + m_filterPane->height();
    int filter = m_filterPane->sizeHint().height();
    if (shared > 0) filter = std::min(filter, shared / 2);
    resizeDocks({m_treePane, m_filterPane}, {std::max(1, shared - filter), filter}, Qt::Vertical);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_defaultPaneHeights) applyDefaultPaneHeights();
}

bool MainWindow::event(QEvent* event) {
    // A press on the window itself, not on a child, is a press on the edge
    // between panes: from then on the user decides their heights.
    if (event->type() == QEvent::MouseButtonPress) m_defaultPaneHeights = false;
    return QMainWindow::event(event);
}

void MainWindow::togglePane(QDockWidget* pane) {
    if (pane->isVisible()) {
        pane->hide();
    } else {
        pane->show();
        pane->raise();
        if (pane->widget()) pane->widget()->setFocus();
    }
}

// ---- Progress, context categories, log --------------------------------------------------

void MainWindow::ShowProgress(int percent, const std::string& text) {
    if (percent > 100) {
        m_statusText->setText(Tr(str::kReady));
        // Only a task that showed itself ends with a full bar.
        if (m_shownPercent != kNoPercent) {
            m_progressBar->setValue(100);
            m_progressEmpty->start();
        }
        m_view->endProgress();
        // A later operation with the same figures must show again.
        m_shownPercent = kNoPercent;
        m_shownText.clear();
        return;
    }
    m_progressPercent = percent;
    m_progressEmpty->stop();
    const QString shown = FromUtf8(text);
    if (percent == m_shownPercent && shown == m_shownText) return;
    m_shownPercent = percent;
    m_shownText = shown;
    ++m_progressChanges;
    m_view->setProgress(percent, shown);
    m_progressBar->setValue(std::clamp(percent, 0, 100));
    m_statusText->setText(shown);
    // Long work runs on this thread: paint now, not when the loop returns.
    m_view->repaint();
    statusBar()->repaint();
}

void MainWindow::emptyFinishedProgress() {
    if (!m_progressEmpty->isActive()) return;
    m_progressEmpty->stop();
    m_progressBar->setValue(0);
}

void MainWindow::SelectContextCategory(int index) {
    if (index == m_contextCategory) return;
    const int n = m_ribbon->categoryCount();
    for (int i = 0; i < n - 2; ++i) m_ribbon->setCategoryVisible(i, i == index);
    m_ribbon->setCategoryVisible(n - 1, false);
    m_ribbon->setCategoryVisible(n - 2, true);
    if (!m_ribbon->isMinimised())
        m_ribbon->activateCategory(index >= 0 && index < n - 2 ? index : n - 2);
    m_contextCategory = index;
}

void MainWindow::ShowLog(const QString& caption, const QString& text) {
    m_logDialog->Show(caption, text);
}

// ---- Instrument -------------------------------------------------------------------------

void MainWindow::DetectInstrumentNow() {
    std::string notTaken;
    m_instrumentRoot = DetectInstrument(UserCardFolders(), {}, &notTaken);
    m_instrumentText->setText(!m_instrumentRoot.empty()
                                  ? TrF(str::kInstrumentAt, m_instrumentRoot.c_str())
                              : notTaken.empty() ? Tr(str::kNoInstrument)
                                                 : FromUtf8(notTaken));
    m_router->refresh();
}

void MainWindow::addCardFolder(const QString& root) {
    AppSettings settings;
    QStringList folders = settings.value(QStringLiteral("CardFolders")).toStringList();
    // The latest choice is tried first among the folders.
    folders.removeAll(root);
    folders.prepend(root);
    settings.setValue(QStringLiteral("CardFolders"), folders);
    DetectInstrumentNow();
}

void MainWindow::ShowInstrumentReport(bool dbReport) {
    m_exchange->showInstrumentReport(dbReport);
}

void MainWindow::watchMountTable() {
    m_mountWatcher = std::make_unique<MountWatcher>();
    if (m_mountWatcher->fd() < 0) return;
    // The kernel flags the mount table as exceptional on every mount and unmount.
    m_mountNotifier = new QSocketNotifier(m_mountWatcher->fd(), QSocketNotifier::Exception, this);
    connect(m_mountNotifier, &QSocketNotifier::activated, this, [this] {
        if (m_mountWatcher->changed()) DetectInstrumentNow();
    });
}

// ---- Looks, layout, closing -------------------------------------------------------------------

void MainWindow::setApplicationLook(int id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_look = id;
    m_ribbon->setAccent(LookAccent(id));
    AppSettings().setValue(QStringLiteral("ApplicationLook"), id);
    update();
    QApplication::restoreOverrideCursor();
}

void MainWindow::restoreLayout() {
    AppSettings settings;
    m_look = settings.value(QStringLiteral("ApplicationLook"), kDefaultLook).toInt();
    m_ribbon->setAccent(LookAccent(m_look));
    restoreGeometry(settings.value(QStringLiteral("MainWindow/Geometry")).toByteArray());
    if (restoreState(settings.value(QStringLiteral("MainWindow/State")).toByteArray()))
        m_defaultPaneHeights = false;
    m_router->refresh();
}

void MainWindow::saveLayout() const {
    AppSettings settings;
    settings.setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("MainWindow/State"), saveState());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_logDialog->hide();
    m_reportWindow->hide();
    m_doc->SetClosing(true);
    if (!SaveModified()) {
        m_doc->SetClosing(false);
        event->ignore();
        return;
    }
    saveLayout();
    if (Settings().changed()) Settings().Save();
    m_doc->Close();
    event->accept();
}

void MainWindow::showAbout() {
    const ProgramVersion v = CurrentProgramVersion();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("aboutBox"));
    dialog->setWindowTitle(Tr(str::kAboutCaption));
    auto* layout = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(dialog);
    picture->setPixmap(ApplicationIcon().pixmap(48, 48));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* text =
        new QLabel(QString::asprintf("%s, %s %d.%02d [%04d.%d]", LoadString(str::kCaption).c_str(),
                                     LoadString(str::kVersionWord).c_str(), v.major, v.minor,
                                     v.third, v.fourth),
                   dialog);
    text->setObjectName(QStringLiteral("aboutText"));
    row->addWidget(text, 1);
    layout->addLayout(row);
    AddDialogButtons(*dialog, layout, str::kOk, 0);
    dialog->open();
}

}  // namespace tandrel::gui
