/*
 * Registers the make and remove spectral mask commands with the router and keeps the view's mask
 * overlay in step with the current spectrum. Both commands act on the measure that MaskableItem
 * finds behind the view's current item. After saving or removing a mask, each bumps m_generation,
 * refills the tree and redraws. updateMaskOverlay runs on every view change. It rereads the stored
 * mask only when the record, the database path or m_generation differ from m_read. It hands new
 * state to the view only when the computed overlays differ from those shown.
 */
#include "masks/MaskCommands.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "analysis/AnalysisLoading.h"
#include "common/CommandRouter.h"
#include "common/DialogButtons.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/SpectralMaskStatus.h"
#include "platform/CodePage1251.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

// The measure record of a data record; 0 when it has none (free data).
uint32_t MeasureOfRecord(CTandrelDoc& doc, uint32_t dataIndex) {
    // Index 0 stands for no record, so free data and empty items both give 0. Otherwise the
    // measure is found by the record's GLID and its three slots.
    const DataRecord* d = dataIndex ? doc.table(Table::Data).Get<DataRecord>(dataIndex) : nullptr;
    if (!d) return 0;
    return doc.Find(Table::Measure, d->hdr.glid, {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2]});
}

uint32_t RecordOfItem(const AnalysisItem& item) {
    // Channel 0's record when it has one, otherwise channel 1's; 0 when neither has one.
    return item.dataIndex[0] ? item.dataIndex[0] : item.dataIndex[1];
}

// The current item when it is a spectrum as recorded, of a measure that can have a mask.
const AnalysisItem* MaskableItem(CTandrelDoc& doc, const DrawState& s, uint32_t* measure) {
    const AnalysisItem* item = s.current();
    // No item is returned when trend mode is on, no database is loaded, the descriptor is not a
    // maskable spectrum, or either channel holds recordedSamples.
    if (!item || s.trendOn || !doc.IsLoaded() || !MaskableSpectrum(item->descriptor) ||
        !item->recordedSamples[0].empty() || !item->recordedSamples[1].empty())
        return nullptr;
    const uint32_t m = MeasureOfRecord(doc, RecordOfItem(*item));
    if (!m || !MaskableMeasure(*doc.table(Table::Measure).Get<MeasureRecord>(m))) return nullptr;
    // The measure output is optional; the enabled check passes null because it only needs the yes
    // or no.
    if (measure) *measure = m;
    return item;
}

// The margins the analyst gives; false when cancelled.
bool AskMargins(QWidget* parent, size_t baselineCount, MaskOptions& options) {
    QDialog dialog(parent);
    dialog.setWindowTitle(Tr(str::kMaskDialogTitle));
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(
        FromUtf8(FormatText(LoadString(str::kMaskBaselineCount).c_str(), baselineCount))));
    const auto spin = [&](unsigned label, float value) {
        auto* box = new QDoubleSpinBox(&dialog);
        // QDoubleSpinBox clamps the starting value, so a margin in options outside 0.5 to 60 dB
        // opens at the nearest end.
        box->setRange(0.5, 60.0);
        box->setDecimals(1);
        box->setSingleStep(1.0);
        box->setValue(value);
        form->addRow(Tr(label), box);
        return box;
    };
    QDoubleSpinBox* warning = spin(str::kMaskWarningMargin, options.warningDb);
    QDoubleSpinBox* alarm = spin(str::kMaskAlarmMargin, options.alarmDb);
    AddDialogButtons(dialog, form, str::kApply);
    // Cancelling leaves options as they were; only an accepted dialog writes both margins back.
    if (RunDialog(dialog) != QDialog::Accepted) return false;
    options.warningDb = static_cast<float>(warning->value());
    options.alarmDb = static_cast<float>(alarm->value());
    return true;
}

}  // namespace

MaskCommands::MaskCommands(CommandRouter& router, const CommandContext& context, MainView& view)
    : m_context(context), m_view(view) {
    router.declare({
        .spec = {cmd::kMakeSpectralMask, "", str::kMaskMake, CommandArea::Analysis, "alarm-levels",
                 "", false},
        .run = [this] { makeSpectralMask(); },
        .enabled =
            [this](const CommandContext& c) {
                return MaskableItem(*c.doc, m_view.state(), nullptr) != nullptr;
            },
    });
    router.declare({
        .spec = {cmd::kRemoveSpectralMask, "", str::kMaskRemove, CommandArea::Analysis,
                 "alarm-levels", "", false},
        .run = [this] { removeSpectralMask(); },
        .enabled =
            [this](const CommandContext&) {
                const DrawState& s = m_view.state();
                // Remove is enabled whenever either channel shows an overlay. The command itself
                // still needs a maskable item and returns quietly without one.
                return std::any_of(s.masks.begin(), s.masks.end(),
                                   [](const MaskOverlay& m) { return m.dataIndex != 0; });
            },
    });
    connect(&m_view, &MainView::changed, this, [this] { updateMaskOverlay(); });
}

void MaskCommands::makeSpectralMask() {
    CTandrelDoc& doc = m_context.document();
    uint32_t measure = 0;
    const DrawState& s = m_view.state();
    const AnalysisItem* item = MaskableItem(doc, s, &measure);
    if (!item) return;
    // The recordings of the measure on show are the baseline; with every
    // recording of the measure on show (the measure itself selected), its first ones.
    std::vector<uint16_t> baseline;
    // Example: items shown with data IDs 7, 9 and 7 of this measure, plus one of another measure,
    // give the baseline {7, 9}.
    for (const AnalysisItem& shown : s.items) {
        const uint32_t record = RecordOfItem(shown);
        if (MeasureOfRecord(doc, record) != measure) continue;
        const uint16_t id = doc.table(Table::Data).Get<DataRecord>(record)->hdr.id;
        if (std::find(baseline.begin(), baseline.end(), id) == baseline.end())
            baseline.push_back(id);
    }
    // Example: if FirstRecordings with 0xFFFF lists 5 recordings and all 5 are shown, the baseline
    // becomes the default FirstRecordings(doc, measure) instead.
    if (baseline.empty() || baseline.size() >= FirstRecordings(doc, measure, 0xFFFF).size())
        baseline = FirstRecordings(doc, measure);
    MaskOptions options;
    // Cancelling the margins ends the command with nothing saved.
    if (!AskMargins(m_context.window, baseline.size(), options)) return;
    const MaskMaking made = MakeSpectralMask(doc, measure, baseline, item->step(), options);
    std::string error;
    // A null mask means no lines, and the error names the measure after converting it from CP1251.
    // A failed save fills error through its pointer, and a successful one is logged with the
    // baseline count.
    if (!made.mask)
        error = FormatText(
            LoadString(str::kMaskNoLines).c_str(),
            cp1251::ToUtf8(ReadText(doc.table(Table::Measure).Get<MeasureRecord>(measure)->name))
                .c_str());
    else if (SaveSpectralMask(doc, measure, *made.mask, &error))
        doc.Log(LogFormat("Make spectral mask from %zu data set(s)", baseline.size()), 2);
    if (!error.empty()) {
        ShowError(m_context.window, FromUtf8(error));
        return;
    }
    // The new generation makes updateMaskOverlay reread even though the record and path have not
    // changed.
    ++m_generation;
    m_context.fillTree(m_context.selection());
    updateMaskOverlay();
}

void MaskCommands::removeSpectralMask() {
    CTandrelDoc& doc = m_context.document();
    uint32_t measure = 0;
    // Without a maskable current item nothing is removed and no message is shown.
    if (!MaskableItem(doc, m_view.state(), &measure)) return;
    std::string error;
    if (!RemoveSpectralMask(doc, measure, &error)) {
        ShowError(m_context.window, FromUtf8(error));
        return;
    }
    doc.Log("Remove spectral mask", 2);
    ++m_generation;
    m_context.fillTree(m_context.selection());
    updateMaskOverlay();
}

void MaskCommands::updateMaskOverlay() {
    CTandrelDoc& doc = m_context.document();
    DrawState& s = m_view.state();
    uint32_t measure = 0;
    const AnalysisItem* item = MaskableItem(doc, s, &measure);
    const uint32_t record = item ? RecordOfItem(*item) : 0;
    // Record, database path and generation together decide whether the stored mask must be read
    // again.
    const auto read = std::make_tuple(record, doc.Path(), m_generation);
    if (read == m_read) return;
    m_read = read;
    // Both overlays start empty. A channel keeps the empty one when it has no record, no mask
    // channel, or no readable lines.
    std::array<MaskOverlay, 2> masks{};
    const StoredMask stored = item ? LoadSpectralMask(doc, measure) : StoredMask{};
    // A stored mask whose shape differs from the spectrum's is not drawn at all.
    if (stored.mask && MaskShapeOf(item->descriptor) == stored.mask->shape) {
        const SpectralMask& mask = *stored.mask;
        for (uint8_t c = 0; c < 2; ++c) {
            const uint32_t data = item->dataIndex[c];
            const MaskChannel* channel = mask.Channel(c);
            const std::optional<RecordingLines> lines =
                data && channel ? ReadRecordingLines(doc, data, c) : std::nullopt;
            if (!lines) continue;
            MaskOverlay& o = masks[c];
            o.dataIndex = data;
            o.warningDb = mask.warningDb;
            o.alarmDb = mask.alarmDb;
            const std::vector<float> level =
                MaskLevels(mask, *channel, lines->lines.size(), lines->rpm);
            // Margins in dB become amplitude factors of 10^(dB/20) and are then scaled by the
            // item's calibration. Example: a level of 0.1 with a 6 dB warning margin and
            // calibration 1 draws the warning line near 0.2.
            const float w = std::pow(10.0f, mask.warningDb / 20.0f) * item->calibration;
            const float a = std::pow(10.0f, mask.alarmDb / 20.0f) * item->calibration;
            for (float v : level) {
                o.warning.push_back(v * w);
                o.alarm.push_back(v * a);
            }
            for (const MaskExceedance& e : JudgeWithMask(mask, c, lines->lines, lines->rpm).lines)
                o.over.push_back(static_cast<int>(e.line));
        }
    }
    const auto same = [](const MaskOverlay& x, const MaskOverlay& y) {
        return x.dataIndex == y.dataIndex && x.warning == y.warning && x.over == y.over;
    };
    // Only the data index, the warning line and the exceeding lines are compared. When both
    // channels match, the view gets no stateChanged and no refresh.
    if (same(masks[0], s.masks[0]) && same(masks[1], s.masks[1])) return;
    s.masks = std::move(masks);
    m_view.stateChanged();
    m_context.refresh();
}

}  // namespace tandrel::gui
