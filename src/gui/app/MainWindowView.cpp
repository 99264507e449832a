// The analysis view's side of the main window: loading what the tree selects
// into the view, the mouse and keys of the view, the schemes it draws, and
// the view's commands (ViewCommands) with the panes they keep up to date.
#include <QApplication>
#include <QImageReader>
#include <QMenu>

#include "analysis/AnalysisLoading.h"
#include "analysis/Comparisons.h"
#include "analysis/CursorTools.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/FileDialogs.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "navigation/DatabaseTree.h"
#include "navigation/DatabaseTreeCommands.h"
#include "navigation/Selection.h"
#include "navigation/SelectionRecordings.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "view/MainView.h"
#include "view/ViewCommands.h"
#include "view/ViewInput.h"
#include "workbench/Workbench.h"

namespace tandrel::gui {
namespace {

// "Image files (*.bmp *.jpg ...)" with every format Qt reads here, then "All files (*)".
QString ImageFileFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    patterns.removeDuplicates();
    return Tr(str::kImageFilesFilter) + QStringLiteral(" (") + patterns.join(u' ') +
           QStringLiteral(");;") + Tr(str::kAllFilesFilter) + QStringLiteral(" (*)");
}

}  // namespace

void MainWindow::loadSelectionIntoView(const NodeInfo& info) {
    DrawState& s = m_view->state();
    if (!NodeNamesRecordings(info.kind)) {
        m_workbench->LoadSelection(info, s);
        return;
    }
    const std::string loadingText = LoadString(str::kMeasureDataLoading);
    ShowProgress(0, loadingText);
    m_workbench->LoadSelection(
        info, s, [&](int percent) { ShowProgress(std::min(percent, 99), loadingText); });
    ShowProgress(101, {});
}

void MainWindow::showDataProperties(int item, int channel) {
    const DrawState& s = m_view->state();
    if (item < 0 || item >= s.itemCount() || channel < 0 || channel > 1) return;
    const uint32_t dataIndex =
        s.items[static_cast<size_t>(item)].dataIndex[static_cast<size_t>(channel)];
    if (dataIndex == 0) return;
    const auto* d = m_doc->table(Table::Data).Get<DataRecord>(dataIndex);
    if (!d || !d->hdr.valid) return;
    ObjectAddress address;
    address.key = m_doc->MakeKey(reinterpret_cast<const uint8_t*>(d), 3);
    address.kind = d->hdr.slot[0] == kFreeDataUnit ? kNodeFreeDataSet : kNodeDataSet;
    m_propertyPane->showObject(address, Tr(KindNameId(address.kind)), {});
    if (s.items[static_cast<size_t>(item)].scalarIndex[static_cast<size_t>(channel)])
        m_view->state().highlightOn = true;
}

void MainWindow::viewCursorsChanged() {
    RefreshCursorPane();
    m_router->refresh();
}

void MainWindow::composeView() {
    ViewInput::Hooks hooks;
    hooks.document = [this]() -> CTandrelDoc* {
        return m_doc && m_doc->IsLoaded() ? m_doc : nullptr;
    };
    hooks.log = [this](const std::string& line) { m_doc->Log(line, 2); };
    hooks.cursorsChanged = [this] { viewCursorsChanged(); };
    hooks.showData = [this](int item, int channel) { showDataProperties(item, channel); };
    hooks.reselect = [this] { RebuildCursorPane(); };
    hooks.tagMenu = [this](const QPoint& global) {
        QMenu menu(this);
        QAction* remove = menu.addAction(Tr(3311));
        if (menu.exec(global) == remove) m_viewInput->deleteHoveredTag();
    };
    hooks.placementBuffer = [this] { return m_propertyPane->placementBuffer(); };
    hooks.placementEdited = [this] {
        m_doc->SetModified();
        m_propertyPane->placementBufferEdited();
    };
    hooks.selectNode = [this](const ObjectAddress& address) {
        if (m_propertyPane->modified()) {
            if (AskYesNo(this, Tr(str::kUnsavedObjectQuestion)) && !m_propertyPane->apply()) return;
            m_propertyPane->setModified(false);
        }
        FillTree(address);
        DispatchSelection();
    };
    m_viewInput = new ViewInput(*m_view, std::move(hooks), this);
    // A zoom by the wheel or a key, a pick with the mouse: the buttons whose
    // state depends on the view follow at once, not at the next command.
    connect(m_view, &MainView::changed, m_router, &CommandRouter::refresh);

    // The scheme displays draw the database and the property pane's unsaved edits.
    SchemeSource schemes;
    schemes.document = [this]() -> CTandrelDoc* {
        return m_doc && m_doc->IsLoaded() ? m_doc : nullptr;
    };
    schemes.editedPlacement = [this]() -> const PointInSchemRecord* {
        return m_propertyPane->modified() ? m_propertyPane->placementBuffer() : nullptr;
    };
    schemes.editedPicture = [this](uint32_t scheme) {
        return m_propertyPane->schemePictureFor(scheme);
    };
    m_view->setSchemeSource(std::move(schemes));
    const auto schemeEdited = [this] {
        if (IsSchemeMode(m_view->state().displayMode)) m_view->stateChanged();
    };
    connect(m_propertyPane, &PropertyPane::editCopyChanged, this, schemeEdited);
    m_propertyPane->setImageFileChooser([this] {
        return AskFilePath(this, FileDialogKind::Open, {}, ImageFileFilter(),
                           QStringLiteral(".bmp"));
    });
    connect(m_propertyPane, &PropertyPane::modifiedChanged, this, schemeEdited);

    m_viewCommands = std::make_unique<ViewCommands>(
        *m_router, m_context, *m_view, *m_viewInput,
        ViewCommands::Panes{[this](int item, int channel) { showDataProperties(item, channel); },
                            [this] { RebuildCursorPane(); }, [this] { RefreshCursorPane(); }});
}

}  // namespace tandrel::gui
