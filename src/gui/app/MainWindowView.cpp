// The analysis view's side of the main window: loading what the tree selects
// into the view, the view's commands (displays, cursor tools, zoom, channels,
// next and previous recording) and the mouse and keys of the view.
#include <QApplication>
#include <QImageReader>
#include <QMenu>

#include "analysis/AnalysisLoading.h"
#include "analysis/ChannelCommands.h"
#include "analysis/Comparisons.h"
#include "analysis/CursorTools.h"
#include "analysis/TrendSeries.h"
#include "analysis/Zoom.h"
#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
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
#include "view/ViewInput.h"
#include "workbench/Workbench.h"

namespace tandrel::gui {
namespace {

// The display commands whose state and effect the core's trend rules give.
constexpr int kDisplayCommands[] = {cmd::kTrend,        cmd::kTrendOnCursor, cmd::kWaterfall,
                                    cmd::kSelectedData, cmd::kTemperature,   cmd::kView2D,
                                    cmd::kOrbit};

// "Image files (*.bmp *.jpg ...)" with every format Qt reads here, then "All files (*)".
QString ImageFileFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    patterns.removeDuplicates();
    return Tr(str::kImageFilesFilter) + QStringLiteral(" (") + patterns.join(u' ') +
           QStringLiteral(");;") + Tr(str::kAllFilesFilter) + QStringLiteral(" (*)");
}

bool CursorToolsApply(const DrawState& s) {
    return s.itemCount() > 0 && s.yMode == 0 && !s.items.front().isOctave();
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

void MainWindow::registerViewCommands() {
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

    auto state = [this]() -> DrawState& { return m_view->state(); };
    auto cursorTool = [this](const std::function<void(DrawState&, const DbSettings&)>& run) {
        run(m_view->state(), m_doc->settings());
        ComputeLevels(m_view->state(), m_doc->settings());
        RefreshCursorPane();
        m_view->cursorChanged();
        m_router->refresh();
    };

    for (int id : kDisplayCommands) {
        m_router->setHandler(
            id,
            [this, id] {
                DrawState& s = m_view->state();
                const ViewCommandOutcome out = ApplyViewCommand(s, id);
                if (!out.applied) return;
                m_doc->Log(out.logText, 2);
                if (out.reselect && s.hasCurrent())
                    showDataProperties(s.currentItem, s.selectedChannel);
                ComputeLevels(s, m_doc->settings());
                RebuildCursorPane();
                m_view->stateChanged();
            },
            [state, id] { return ViewCommandState(state(), id).enabled; },
            [state, id] { return ViewCommandState(state(), id).pressed; });
    }

    const auto inTrendOrCurves = [state] {
        const DrawState& s = state();
        if (s.trendOn) return true;
        const int m = s.displayMode;
        return (m == kDisplaySeveralCurves || m == kDisplayOneCurve || m == kDisplayOneOctave ||
                m == kDisplaySeveralOctaves) &&
               s.currentItem >= 0 && s.itemCount() > 0;
    };
    m_router->setHandler(
        cmd::kCursorLeft, [this] { m_viewInput->stepLeft(); }, inTrendOrCurves);
    m_router->setHandler(
        cmd::kCursorRight, [this] { m_viewInput->stepRight(); }, inTrendOrCurves);
    const auto nextEnabled = [state] {
        const DrawState& s = state();
        return s.waterfallOn && s.itemCount() > 0 &&
               (s.displayMode == kDisplaySeveralCurves || s.displayMode == kDisplaySeveralOctaves);
    };
    m_router->setHandler(
        cmd::kNextData, [this] { m_viewInput->nextData(); }, nextEnabled);
    m_router->setHandler(
        cmd::kPreviousData, [this] { m_viewInput->previousData(); }, nextEnabled);
    m_router->setHandler(
        cmd::kSetMarker, [this] { m_viewInput->toggleMarker(); },
        [state] {
            const DrawState& s = state();
            if (s.trendOn) return s.currentItem >= 0;
            const int m = s.displayMode;
            return s.cursorIndex >= 0 && (m == kDisplaySeveralCurves || m == kDisplayOneCurve ||
                                          m == kDisplayOneOctave || m == kDisplaySeveralOctaves);
        },
        [state] {
            const DrawState& s = state();
            return s.trendOn ? s.markerItem >= 0 : s.markerIndex >= 0;
        });
    m_router->setHandler(
        cmd::kDeleteSelectedTag, [this] { m_viewInput->deleteHoveredTag(); },
        [this] { return m_viewInput->hasHoveredTag(); });

    m_router->setHandler(
        cmd::kFullScale,
        [this] {
            std::string line;
            FullScale(m_view->state(), &line);
            m_doc->Log(line.empty() ? std::string("Full scale") : line, 2);
            m_view->stateChanged();
        },
        [state] { return state().itemCount() > 0 && IsZoomed(state()); });

    m_router->setHandler(
        cmd::kPeakSearch,
        [this, cursorTool] {
            cursorTool([](DrawState& s, const DbSettings& db) { SearchPeak(s, db); });
            m_doc->Log("SEARCH peak", 2);
        },
        [state] {
            const DrawState& s = state();
            return CursorToolsApply(s) && s.hasCurrent() && s.cursorIndex >= 0;
        },
        [state] { return state().cursorExact > 0; });

    struct Toggle {
        int id;
        uint8_t bit;
        const char* on;
        const char* off;
    };
    const Toggle toggles[] = {
        {cmd::kSubharmonics, kShowSubharmonics, "SHOW sub harm.", "HIDE sub harm."},
        {cmd::kHarmonics, kShowHarmonics, "SHOW harm.", "HIDE harm."},
        {cmd::kPeakCursor, kPeakCursor, "ON peak cursor", "OFF peak cursor"},
        {cmd::kSidebands, kShowSidebands, "ON side", "OFF side"},
    };
    for (const Toggle& t : toggles) {
        m_router->setHandler(
            t.id,
            [this, t] {
                ProgramSettings& settings = Settings();
                settings.setAnalysisFlags(settings.analysisFlags() ^ t.bit);
                settings.markChanged();
                DrawState& s = m_view->state();
                s.analysisFlags = settings.analysisFlags();
                const bool on = (s.analysisFlags & t.bit) != 0;
                m_doc->Log(on ? t.on : t.off, 2);
                if (t.bit == kPeakCursor && on) MoveToNearPeak(s, m_doc->settings());
                ComputeLevels(s, m_doc->settings());
                RebuildCursorPane();
                m_view->cursorChanged();
                m_router->refresh();
            },
            [state, t] {
                const DrawState& s = state();
                switch (t.bit) {
                    case kPeakCursor:
                        return CursorToolsApply(s);
                    case kShowSidebands:
                        return s.itemCount() > 0 && (CursorToolsApply(s) || s.yMode == 1) &&
                               s.cursorIndex >= 0 && s.markerIndex >= 0;
                    default:
                        return CursorToolsApply(s) && s.cursorIndex >= 0;
                }
            },
            [t] { return (Settings().analysisFlags() & t.bit) != 0; });
    }

    // A remembered choice of the program settings, like the cursor tools.
    m_router->setHandler(
        cmd::kAlarmLevels,
        [this] {
            ProgramSettings& settings = Settings();
            const bool on = !settings.showAlarmLevels();
            settings.setShowAlarmLevels(on);
            m_view->state().alarmLevelsOn = on;
            m_doc->Log(on ? "Show alarm levels" : "Hide alarm levels", 2);
            m_view->stateChanged();
        },
        [state] { return state().trendOn && state().itemCount() > 0; },
        [] { return Settings().showAlarmLevels(); });

    for (int channel = 0; channel < 2; ++channel) {
        const int id = channel == 0 ? cmd::kChannelA : cmd::kChannelB;
        m_router->setHandler(
            id,
            [this, channel] {
                DrawState& s = m_view->state();
                m_doc->Log(ToggleChannel(s, channel), 2);
                if (s.hasCurrent()) showDataProperties(s.currentItem, s.selectedChannel);
                ComputeLevels(s, m_doc->settings());
                RebuildCursorPane();
                m_view->stateChanged();
            },
            [state, channel] { return ChannelButtonState(state(), channel).enabled; },
            [state, channel] { return ChannelButtonState(state(), channel).pressed; });
    }
}

}  // namespace tandrel::gui
