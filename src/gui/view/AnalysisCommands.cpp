/*
 * Declares the analysis commands on the router and carries them out against the main view's draw
 * state and the open document. Each command is a run lambda, with optional enabled and checked
 * predicates that take the router's CommandContext. The constructor first gives the cursor pane
 * getters for the view's state and the document's settings, then declares the channel, clipboard,
 * export, spectrum-unit and bearing commands. Spectrum conversion shares one value,
 * m_spectrumView, the unit of every converted item; an item counts as converted when it keeps
 * recorded samples in either channel. The bearing editor and the fault-frequency toggle share the
 * draw state's marker families, where families without evidence are the bearing frequencies.
 */
#include "view/AnalysisCommands.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "analysis/BearingFaults.h"
#include "analysis/CursorTools.h"
#include "analysis/DataExport.h"
#include "analysis/SpectrumUnits.h"
#include "analysis/Uff58.h"
#include "common/CommandRouter.h"
#include "common/DialogButtons.h"
#include "common/DialogRunner.h"
#include "common/FileDialogs.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/StructureEditing.h"
#include "platform/FileIo.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "view/CursorPane.h"
#include "view/MainView.h"
#include "workbench/Workbench.h"

namespace tandrel::gui {
namespace {

// The bearing frequencies are on show; the diagnosis's evidence lines are not them.
bool HasBearingMarkers(const DrawState& s) {
    // One family without the evidence flag is enough; an empty list, or one holding only evidence
    // lines, gives false.
    for (const MarkerFamily& f : s.markerFamilies)
        if (!f.evidence) return true;
    return false;
}

// The bearing geometry dialog: four numbers, kept as typed when refused.
class BearingDialog {
  public:
    // The widgets are children of m_dialog, which owns them, so the raw pointers stay valid as
    // long as the dialog does and the same boxes are reused on every run.
    BearingDialog(QWidget* parent, const QString& point, const BearingGeometry& g)
        : m_dialog(parent) {
        m_dialog.setObjectName(QStringLiteral("bearingDialog"));
        m_dialog.setWindowTitle(Tr(str::kBearingCaption));
        auto* layout = new QVBoxLayout(&m_dialog);
        auto* form = new QFormLayout;
        auto* pointLabel = new QLabel(point, &m_dialog);
        pointLabel->setObjectName(QStringLiteral("bearingPoint"));
        form->addRow(Tr(str::kBearingPointLabel) + u':', pointLabel);
        m_n = new QSpinBox(&m_dialog);
        m_n->setObjectName(QStringLiteral("rollingElements"));
        m_n->setRange(0, 100000);
        m_n->setValue(g.rollingElements);
        form->addRow(Tr(str::kRollingElements) + u':', m_n);
        m_d = Number(QStringLiteral("ballDiameter"), g.ballDiameter, 100000);
        form->addRow(Tr(str::kBallDiameter) + u':', m_d);
        m_pitch = Number(QStringLiteral("pitchDiameter"), g.pitchDiameter, 100000);
        form->addRow(Tr(str::kPitchDiameter) + u':', m_pitch);
        // Wider than 0..90 so that a wrong angle is refused with its reason
        // rather than silently clamped.
        m_angle = Number(QStringLiteral("contactAngle"), g.contactAngleDeg, 360);
        // Number starts every range at 0, so the minimum is lowered here only, giving the angle
        // -360..360.
        m_angle->setMinimum(-360);
        form->addRow(Tr(str::kContactAngle) + u':', m_angle);
        layout->addLayout(form);
        AddDialogButtons(m_dialog, layout);
    }

    // Runs the dialog once more; true when the user confirmed.
    bool run() {
        // Resetting the result first keeps an Accepted from an earlier round from carrying into
        // this one.
        m_dialog.setResult(QDialog::Rejected);
        return RunDialog(m_dialog) == QDialog::Accepted;
    }

    BearingGeometry geometry() const {
        // The values are read back as they stand in the boxes, so a geometry that was refused
        // reappears as typed when run is called again.
        return {m_n->value(), m_d->value(), m_pitch->value(), m_angle->value()};
    }

  private:
    // Three decimals and a range of 0..maximum; a value outside the range is clamped by the spin
    // box.
    QDoubleSpinBox* Number(const QString& name, double value, double maximum) {
        auto* box = new QDoubleSpinBox(&m_dialog);
        box->setObjectName(name);
        box->setDecimals(3);
        box->setRange(0, maximum);
        box->setValue(value);
        return box;
    }

    QDialog m_dialog;
    QSpinBox* m_n;
    QDoubleSpinBox* m_d;
    QDoubleSpinBox* m_pitch;
    QDoubleSpinBox* m_angle;
};

// A checkable or plain command of the Analysis area with no name string and no shortcut.
CommandSpec Analysis(int id, unsigned label, const char* icon, bool checkable) {
    return {id, "", label, CommandArea::Analysis, icon, "", checkable};
}

}  // namespace

// Every declared lambda captures this, so the view, the pane and the context must outlive this
// object.
AnalysisCommands::AnalysisCommands(CommandRouter& router, const CommandContext& context,
                                   MainView& view, CursorPane& cursorPane)
    : m_context(context), m_view(view), m_cursorPane(cursorPane) {
    declareCursorPane(router);
    declareClipboardAndExports(router);
    declareSpectrumUnits(router);
    declareBearings(router);
}

void AnalysisCommands::declareCursorPane(CommandRouter& router) {
    // The pane gets getters rather than values, so it reads the current draw state each time and
    // sees null settings while no database is loaded.
    m_cursorPane.setSources([this] { return &m_view.state(); },
                            [this]() -> const DbSettings* {
                                const CTandrelDoc& doc = m_context.document();
                                return doc.IsLoaded() ? &doc.settings() : nullptr;
                            });
    const CommandSpec channels[] = {
        {cmd::kCursorPaneChannelA, "", 3313, CommandArea::CursorPanel, "channel-a", "", true},
        {cmd::kCursorPaneChannelB, "", 3312, CommandArea::CursorPanel, "channel-b", "", true}};
    // Index 0 is channel A and 1 is channel B; the checked predicate ticks the one the pane has,
    // so the two act as a pair of radio items.
    for (int channel = 0; channel < 2; ++channel)
        router.declare({
            .spec = channels[channel],
            .run = [this, channel] { m_cursorPane.setChannel(channel); },
            .checked = [this, channel](
                           const CommandContext&) { return m_cursorPane.channel() == channel; },
        });
    // router.action can only hand over the actions after both commands are declared above.
    m_cursorPane.setChannelActions(router.action(cmd::kCursorPaneChannelA),
                                   router.action(cmd::kCursorPaneChannelB));
    // Every command may have moved a cursor or switched a tool; a refresh
    // that finds the same rows only rewrites the values that changed.
    connect(&router, &CommandRouter::commandFinished, this, [this] { m_cursorPane.refresh(); });
}

void AnalysisCommands::declareClipboardAndExports(CommandRouter& router) {
    router.declare({
        .spec = {cmd::kImageToClipboard, "ID_SCREEN_TO_BUFFER", 3304, CommandArea::Clipboard,
                 "image-clipboard", "Ctrl+I", false},
        .run =
            [this] {
                // Without a clipboard the command ends quietly, logging nothing.
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (!clipboard) return;
                clipboard->setImage(m_view.keptPicture());
                m_context.document().Log("Data (as picture) copy to clipboard", 2);
            },
    });
    router.declare({
        .spec = {cmd::kDataToClipboard, "ID_DATA_TO_BUFFER", 3305, CommandArea::Clipboard,
                 "data-clipboard", "Ctrl+D", false},
        .run =
            [this] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (!clipboard) return;
                CTandrelDoc& doc = m_context.document();
                // DataText gets a null document when none is loaded, as the exports do.
                const std::string text = DataText(m_view.state(), doc.IsLoaded() ? &doc : nullptr);
                clipboard->setText(FromUtf8(text));
                doc.Log("Copy data to clipboard", 3);
            },
    });

    // Both exports are enabled only while the view holds at least one item.
    const auto hasItems = [this](const CommandContext&) { return m_view.state().itemCount() > 0; };
    router.declare({
        .spec = Analysis(cmd::kExportCsv, 4000, "export-csv", false),
        .run = [this] { exportData(false); },
        .enabled = hasItems,
    });
    router.declare({
        .spec = Analysis(cmd::kExportUff, 4001, "export-uff", false),
        .run = [this] { exportData(true); },
        .enabled = hasItems,
    });
}

// Returns -1 without a current item, in trend mode, or when the item cannot be converted. An item
// with no recorded samples in either channel has never been converted, so it reports AsRecorded
// whatever m_spectrumView says; an item added after a switch to velocity therefore shows as
// recorded.
int AnalysisCommands::shownSpectrumView() const {
    const DrawState& s = m_view.state();
    const AnalysisItem* item = s.current();
    if (!item || s.trendOn || !CanConvert(*item)) return -1;
    const bool converted = !item->recordedSamples[0].empty() || !item->recordedSamples[1].empty();
    return converted ? m_spectrumView : static_cast<int>(SpectrumView::AsRecorded);
}

void AnalysisCommands::declareSpectrumUnits(CommandRouter& router) {
    // Each view is checked when shownSpectrumView equals its value and enabled whenever the
    // current spectrum can be converted.
    const std::pair<CommandSpec, SpectrumView> views[] = {
        {Analysis(cmd::kVelocityView, 4002, "view-velocity", true), SpectrumView::Velocity},
        {Analysis(cmd::kDisplacementView, 4003, "view-displacement", true),
         SpectrumView::Displacement},
        {Analysis(cmd::kRecordedView, 4004, "view-recorded", true), SpectrumView::AsRecorded}};
    for (const auto& [spec, view] : views) {
        const int v = static_cast<int>(view);
        router.declare({
            .spec = spec,
            .run = [this, v] { showSpectrumAs(v); },
            .enabled = [this](const CommandContext&) { return shownSpectrumView() >= 0; },
            .checked = [this, v](const CommandContext&) { return shownSpectrumView() == v; },
        });
    }
}

void AnalysisCommands::declareBearings(CommandRouter& router) {
    router.declare({
        .spec = Analysis(cmd::kBearingGeometry, 4005, "bearing", false),
        .run = [this] { editBearingGeometry(); },
        .enabled =
            [](const CommandContext& c) {
                // Needs a loaded database with a path, since FindBearing and SaveBearing take that
                // path, and a selected node that names a point.
                const auto node = c.selectedNode();
                return c.doc->IsLoaded() && !c.doc->Path().empty() && node && PointOfNode(*node);
            },
    });
    router.declare({
        .spec = Analysis(cmd::kBearingFrequencies, 4006, "bearing-frequencies", true),
        .run = [this] { toggleBearingFrequencies(); },
        .enabled =
            [this](const CommandContext& c) {
                // Turning the markers on also needs a loaded database with a path, trend mode off,
                // and a current item that takes bearing markers.
                const DrawState& s = m_view.state();
                if (HasBearingMarkers(s)) return true;  // always switchable off
                const AnalysisItem* item = s.current();
                return c.doc->IsLoaded() && !c.doc->Path().empty() && !s.trendOn && item &&
                       TakesBearingMarkers(*item);
            },
        .checked = [this](const CommandContext&) { return HasBearingMarkers(m_view.state()); },
    });
}

void AnalysisCommands::exportData(bool uff) {
    QWidget* window = m_context.window;
    CTandrelDoc& document = m_context.document();
    const DrawState& s = m_view.state();
    CTandrelDoc* doc = document.IsLoaded() ? &document : nullptr;
    // An empty result stops before the file dialog, so no empty file is ever written.
    const std::string content = uff ? Uff58(s, doc) : DataCsv(s, doc);
    if (content.empty()) {
        ShowWarning(window, Tr(str::kNothingToExport));
        return;
    }
    const QString extension = uff ? QStringLiteral(".uff") : QStringLiteral(".csv");
    QString suggested;
    // The dialog opens in the database's folder, with a trailing slash; with no database path
    // nothing is suggested.
    if (!document.Path().empty())
        suggested = QFileInfo(FromUtf8(document.Path())).absolutePath() + u'/';
    const QString path = AskFilePath(window, FileDialogKind::Save, suggested,
                                     Tr(uff ? str::kUffFilter : str::kCsvFilter), extension);
    if (path.isEmpty()) return;
    int error = 0;
    const std::string target = ToUtf8(path);
    // A non-empty text means the target is refused; it is shown and nothing is written.
    if (const std::string refused = OutputOverDatabaseProblem(document.Path(), target);
        !refused.empty()) {
        ShowError(window, FromUtf8(refused));
        return;
    }
    // ReplaceFileContents fills error, which strerror turns into the message text.
    if (!ReplaceFileContents(target, content.data(), content.size(), &error)) {
        ShowError(window, TrF(str::kWriteFailed, target.c_str(), std::strerror(error)));
        return;
    }
    document.Log(LogFormat("Export data to %s file '%s'", uff ? "UFF" : "CSV", target.c_str()), 2);
}

// Each convertible item goes from its own unit to the new one: unconverted items start from
// AsRecorded, converted ones from m_spectrumView, and an item already in the target is left alone.
// m_spectrumView is updated only after the loop, because the loop reads it as the source unit.
void AnalysisCommands::showSpectrumAs(int view) {
    CTandrelDoc& doc = m_context.document();
    DrawState& s = m_view.state();
    const auto to = static_cast<SpectrumView>(view);
    for (AnalysisItem& item : s.items) {
        if (!CanConvert(item)) continue;
        const bool converted = !item.recordedSamples[0].empty() || !item.recordedSamples[1].empty();
        const auto from =
            converted ? static_cast<SpectrumView>(m_spectrumView) : SpectrumView::AsRecorded;
        if (from != to) ConvertSpectrum(item, from, to, &doc.settings());
    }
    m_spectrumView = view;
    // The refined peak and the band levels were amplitudes of the other unit.
    s.cursorExact = -1;
    s.cursorExactAmplitude = {-1, -1};
    s.markerExact = -1;
    s.markerExactAmplitude = {-1, -1};
    // The levels are computed again in the new unit before the view and the cursor pane are told.
    ComputeLevels(s, doc.settings());
    m_view.stateChanged();
    m_cursorPane.rebuild();
    static const char* const kLogs[] = {"Show spectrum as recorded", "Show spectrum as velocity",
                                        "Show spectrum as displacement"};
    // kLogs is indexed by view; a view outside 0..2 logs the first text.
    doc.Log(kLogs[view >= 0 && view < 3 ? view : 0], 3);
}

// Returns at once when the selected node names no point. The dialog opens with the stored
// geometry, or a default BearingGeometry when none is stored. A refused check or a failed save
// shows its reason and reopens the dialog with the values as typed; cancelling leaves the stored
// geometry as it was.
void AnalysisCommands::editBearingGeometry() {
    CTandrelDoc& doc = m_context.document();
    QWidget* window = m_context.window;
    const auto node = m_context.selectedNode();
    const std::optional<PointRef> point = node ? PointOfNode(*node) : std::nullopt;
    if (!point) return;
    const std::string db = doc.Path();
    const std::string name = PointName(doc, *point);
    BearingDialog dialog(window, FromUtf8(name),
                         FindBearing(db, point->unit, point->point).value_or(BearingGeometry{}));
    while (dialog.run()) {
        const BearingGeometry g = dialog.geometry();
        const std::string refused = CheckBearingGeometry(g);
        if (!refused.empty()) {
            ShowError(window, FromUtf8(refused));
            continue;
        }
        std::string error;
        if (!SaveBearing(db, point->unit, point->point, g, &error)) {
            ShowError(window, TrF(str::kBearingNotSaved, error.c_str()));
            continue;
        }
        doc.Log(LogFormat("Set bearing of point '%s', n=%d, d=%f, D=%f, angle=%f", name.c_str(),
                          g.rollingElements, g.ballDiameter, g.pitchDiameter, g.contactAngleDeg),
                2);
        // Markers on show were made with the old geometry.
        if (HasBearingMarkers(m_view.state())) {
            // Clearing every family, evidence lines included, leaves toggleBearingFrequencies no
            // bearing markers to find, so it places them again from the saved geometry.
            m_view.state().markerFamilies.clear();
            toggleBearingFrequencies();
        }
        return;
    }
}

// With bearing markers on show, only they are removed and the evidence lines stay. Otherwise the
// workbench places them in the draw state. NotApplicable returns silently, the three failures warn
// or show an error, and only Placed redraws and logs.
void AnalysisCommands::toggleBearingFrequencies() {
    CTandrelDoc& doc = m_context.document();
    QWidget* window = m_context.window;
    DrawState& s = m_view.state();
    if (HasBearingMarkers(s)) {
        std::erase_if(s.markerFamilies, [](const MarkerFamily& f) { return !f.evidence; });
        m_view.stateChanged();
        doc.Log("Hide bearing frequencies", 3);
        return;
    }
    const BearingMarkersOutcome out = m_context.workbench->PlaceBearingMarkers(s);
    switch (out.result) {
        case BearingMarkersOutcome::NotApplicable:
            return;
        case BearingMarkersOutcome::NoGeometry:
            ShowWarning(window, TrF(str::kNoBearing, out.pointName.c_str()));
            return;
        case BearingMarkersOutcome::NoRunningSpeed:
            ShowWarning(window, Tr(str::kNoRunningSpeed));
            return;
        case BearingMarkersOutcome::Refused:
            ShowError(window, FromUtf8(out.error));
            return;
        case BearingMarkersOutcome::Placed:
            break;
    }
    // The redraw and the log are reached only after Placed.
    m_view.stateChanged();
    doc.Log(LogFormat("Show bearing frequencies of point '%s', speed=%f Hz", out.pointName.c_str(),
                      out.runningHz),
            3);
}

}  // namespace tandrel::gui
