/*
 * Keeps the diagnosis pane in step with the view's current recording, marks the pane's findings as
 * evidence lines on the plot, and offers two commands that swap the view's time waveforms for
 * their spectra or envelope spectra and back. update() runs on every view change and on every show
 * or hide of the pane; it reads the verdict only once per recording and database, and puts the
 * lines on the plot only while a fitting spectrum is shown. showWaveformAs() keeps the replaced
 * waveforms in m_waveformItems, and shownWaveformView() checks that the view still holds the
 * spectra made from them.
 */
#include "diagnosis/DiagnosisCommands.h"

#include <QDockWidget>
#include <algorithm>
#include <tuple>

#include "analysis/AnalysisLoading.h"
#include "analysis/CursorTools.h"
#include "analysis/WaveformSpectrum.h"
#include "common/CommandRouter.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "view/DiagnosisPane.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

// Marker colours (0x00BBGGRR) of the findings, the most likely first.
constexpr uint32_t kEvidenceColours[] = {0x00C000C0, 0x00008000, 0x00C08000, 0x00404040};

// Waveforms in time, every one of them: what can be shown as spectra.
bool AllTimeWaveforms(const DrawState& s) {
    // An empty view or a trend has nothing to convert; otherwise a single non-waveform or
    // synchronous-range item rules out the whole set, so a view is never converted in part.
    if (s.items.empty() || s.trendOn) return false;
    return std::all_of(s.items.begin(), s.items.end(), [](const AnalysisItem& item) {
        return item.isWaveform() && item.descriptor.rangeType != kRangeSynchronous;
    });
}

// A spectrum with its X axis in Hz, where the evidence lines belong.
bool TakesEvidence(const DrawState& s) {
    // Evidence lines are frequencies in Hz, so they go only on a spectrum of the current item with
    // yMode 0 and a standard, frequency or envelope range, never in trend mode.
    const AnalysisItem* item = s.current();
    if (!item || s.trendOn || s.yMode != 0 || item->descriptor.measureType != kMeasureSpectrum)
        return false;
    const uint8_t range = item->descriptor.rangeType;
    return range == kRangeStandard || range == kRangeFrequency || range == kRangeEnvelope;
}

uint32_t RecordOf(const AnalysisItem& item) {
    // The main channel when set, else channel 0 if it has a record, else channel 1; a chosen
    // channel without a record falls back to channel 0's. With mainChannel -1 and dataIndex {0,
    // 42} the record is 42; with mainChannel 1 and dataIndex {7, 0} it is 7.
    const int c = item.mainChannel >= 0 ? item.mainChannel : (item.dataIndex[0] ? 0 : 1);
    return item.dataIndex[static_cast<size_t>(c)] ? item.dataIndex[static_cast<size_t>(c)]
                                                  : item.dataIndex[0];
}

}  // namespace

DiagnosisCommands::DiagnosisCommands(CommandRouter& router, const CommandContext& context,
                                     MainView& view, DiagnosisPane& pane,
                                     std::function<void()> rebuildCursorPane)
    : m_context(context),
      m_view(view),
      m_pane(pane),
      m_rebuildCursorPane(std::move(rebuildCursorPane)) {
    // Shown, it reads the current recording; hidden, its lines leave the plot.
    connect(&m_pane, &QDockWidget::visibilityChanged, this, [this] {
        update();
        m_context.refresh();
    });
    // A selection, a command, the next recording: whatever changed the view.
    connect(&m_view, &MainView::changed, this, [this] { update(); });

    router.declare({
        .spec = {cmd::kViewDiagnosis, "", str::kDiagPaneTitle, CommandArea::Analysis,
                 "panel-cursors", "", true},
        .run = [this] { m_context.togglePane(&m_pane); },
        .checked = [this](const CommandContext&) { return m_pane.isVisible(); },
    });
    // Both conversion commands share one declaration: each is enabled while a conversion is shown
    // or the view holds only time waveforms, and checked only while its own view is the one shown.
    const std::tuple<int, unsigned, WaveformView> views[] = {
        {cmd::kWaveformSpectrum, str::kWaveformAsSpectrum, WaveformView::Spectrum},
        {cmd::kWaveformEnvelope, str::kWaveformAsEnvelope, WaveformView::EnvelopeSpectrum}};
    for (const auto& [id, label, view] : views) {
        const int v = static_cast<int>(view);
        router.declare({
            .spec = {id, "", label, CommandArea::Analysis, "view-recorded", "", true},
            .run = [this, v] { showWaveformAs(v); },
            .enabled =
                [this](const CommandContext&) {
                    return shownWaveformView() >= 0 || AllTimeWaveforms(m_view.state());
                },
            .checked = [this, v](const CommandContext&) { return shownWaveformView() == v; },
        });
    }
}

void DiagnosisCommands::selectionChanged() {
    // Clearing it makes update() read the verdict again even for the same nonzero record.
    m_diagnosedRecord = 0;
    update();
}

int DiagnosisCommands::shownWaveformView() const {
    const DrawState& s = m_view.state();
    // A conversion counts as shown only while the view's items match the stored waveforms in count
    // and dataIndex, position by position, and each is a spectrum; otherwise -1.
    if (m_waveformView < 0 || s.items.size() != m_waveformItems.size()) return -1;
    // Another selection loaded other items: they are shown as recorded.
    for (size_t k = 0; k < s.items.size(); ++k)
        if (s.items[k].dataIndex != m_waveformItems[k].dataIndex ||
            s.items[k].descriptor.measureType != kMeasureSpectrum)
            return -1;
    return m_waveformView;
}

void DiagnosisCommands::showWaveformAs(int view) {
    CTandrelDoc& doc = m_context.document();
    DrawState& s = m_view.state();
    const int shown = shownWaveformView();
    // A click on the shown view restores the waveforms and stops; a click on the other view
    // restores them and converts them anew. A stale conversion is only forgotten.
    if (shown >= 0) {
        // Back to the waveforms; a click on the other view goes on to it.
        s.items = std::move(m_waveformItems);
        m_waveformItems.clear();
        m_waveformView = -1;
        if (shown == view) {
            FinishLoading(s);
            ComputeLevels(s, doc.settings());
            m_view.stateChanged();
            m_rebuildCursorPane();
            doc.Log("Show waveform as recorded", 3);
            return;
        }
    } else {
        m_waveformItems.clear();
        m_waveformView = -1;
    }
    if (!AllTimeWaveforms(s)) return;
    WaveformSpectrumOptions options;
    options.view = static_cast<WaveformView>(view);
    // Spectra are built into a separate list, so an item too short for one leaves s.items
    // untouched.
    std::vector<AnalysisItem> spectra;
    for (const AnalysisItem& item : s.items) {
        std::optional<AnalysisItem> spectrum = WaveformSpectrum(item, options);
        if (!spectrum) return;  // too short to show as a spectrum: left as it is
        spectra.push_back(std::move(*spectrum));
    }
    // The view takes the spectra and the waveforms move into m_waveformItems for the way back.
    m_waveformItems = std::exchange(s.items, std::move(spectra));
    m_waveformView = view;
    FinishLoading(s);
    ComputeLevels(s, doc.settings());
    m_view.stateChanged();
    m_rebuildCursorPane();
    doc.Log(options.view == WaveformView::Spectrum ? "Show waveform as spectrum"
                                                   : "Show waveform as envelope spectrum",
            3);
    update();
}

void DiagnosisCommands::update() {
    CTandrelDoc& doc = m_context.document();
    DrawState& s = m_view.state();
    const AnalysisItem* item = s.current();
    // Record 0 means nothing to diagnose: no current item, no database loaded, or a trend shown.
    const uint32_t record = item && doc.IsLoaded() && !s.trendOn ? RecordOf(*item) : 0;
    // The verdict is read only while the pane is seen, once per recording.
    if (m_pane.isVisible() && (record != m_diagnosedRecord || doc.Path() != m_diagnosedPath)) {
        m_diagnosedRecord = record;
        m_diagnosedPath = doc.Path();
        m_evidence.clear();
        const std::optional<DataSetRef> target =
            record ? DataSetOfRecord(doc, record) : std::nullopt;
        if (!target) {
            m_pane.showDiagnosis(nullptr);
        } else {
            const RecordingDiagnosis r = DiagnoseDataSet(doc, doc.Path(), *target);
            m_pane.showDiagnosis(&r);
            size_t n = 0;
            for (const Finding& f : r.diagnosis.findings) {
                MarkerFamily family;
                family.name = LoadString(str::kDiagUnbalance + static_cast<unsigned>(f.fault));
                for (const EvidenceLine& e : f.evidence)
                    if (e.hz > 0) family.xs.push_back(e.hz);
                // Colours go by the finding's rank, the last repeating: five findings get indices
                // 0, 1, 2, 3, 3. A finding without positive frequencies uses up a colour but adds
                // no family.
                family.colour = kEvidenceColours[std::min(n++, std::size(kEvidenceColours) - 1)];
                family.evidence = true;
                if (!family.xs.empty()) m_evidence.push_back(std::move(family));
            }
        }
    }
    // The evidence stays marked on the spectrum the verdict was read from.
    const bool wanted =
        m_pane.isVisible() && record != 0 && record == m_diagnosedRecord && TakesEvidence(s);
    std::vector<MarkerFamily> marked;
    for (const MarkerFamily& f : s.markerFamilies)
        if (f.evidence) marked.push_back(f);
    const std::vector<MarkerFamily> none;
    const std::vector<MarkerFamily>& desired = wanted ? m_evidence : none;
    const auto same = [](const MarkerFamily& a, const MarkerFamily& b) {
        return a.name == b.name && a.xs == b.xs && a.colour == b.colour;
    };
    // When the evidence already on the plot equals the desired set in order, name, positions and
    // colour, nothing changes and no stateChanged() goes out; otherwise every evidence family is
    // replaced and the other marker families stay.
    if (std::equal(marked.begin(), marked.end(), desired.begin(), desired.end(), same)) return;
    std::erase_if(s.markerFamilies, [](const MarkerFamily& f) { return f.evidence; });
    s.markerFamilies.insert(s.markerFamilies.end(), desired.begin(), desired.end());
    m_view.stateChanged();
}

}  // namespace tandrel::gui
