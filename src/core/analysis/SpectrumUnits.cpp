#include "analysis/SpectrumUnits.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editing/DataStatus.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

constexpr double kLowCutHz = 1.0;
constexpr int kLowCutMinLines = 2;
// m/s -> mm/s per integration, and mm -> um for the second.
constexpr double kVelocityScale = 1000.0;
constexpr double kDisplacementScale = 1000.0 * 1000.0;

int Integrations(SpectrumView v) {
    switch (v) {
        case SpectrumView::Velocity:
            return 1;
        case SpectrumView::Displacement:
            return 2;
        case SpectrumView::AsRecorded:
            break;
    }
    return 0;
}

uint8_t QuantityOf(SpectrumView v) {
    return v == SpectrumView::Velocity ? kQuantityVelocity : kQuantityDisplacement;
}

}  // namespace

bool ShownConverted(const AnalysisItem& item) {
    return !item.recordedSamples[0].empty() || !item.recordedSamples[1].empty();
}

bool CanConvert(const AnalysisItem& item) {
    const AcquisitionDescriptor& d = item.descriptor;
    return d.measureType == kMeasureSpectrum && d.quantity == kQuantityAcceleration &&
           (d.rangeType == kRangeStandard || d.rangeType == kRangeFrequency) && item.count >= 2 &&
           item.step() > 0;
}

int LowCutLine(const AnalysisItem& item) {
    const double df = item.step();
    if (df <= 0) return item.count;
    const int below1Hz = static_cast<int>(std::ceil((kLowCutHz - item.x0) / df - 1e-9));
    return std::clamp(std::max(kLowCutMinLines, below1Hz), 0, std::max(item.count, 0));
}

void ConvertSpectrum(AnalysisItem& item, SpectrumView from, SpectrumView to,
                     const DbSettings* settings) {
    if (from == to || !CanConvert(item)) return;
    // The state must match what the caller says it is; a mismatch would
    // integrate twice or restore nothing.
    if ((from == SpectrumView::AsRecorded) == ShownConverted(item)) return;

    if (from == SpectrumView::AsRecorded) {
        item.recordedSamples = item.samples;
        item.recordedYTitle = item.yTitle;
        item.recordedAmplitudeForm = item.amplitudeForm;
    }
    if (to == SpectrumView::AsRecorded) {
        item.samples = std::move(item.recordedSamples);
        item.yTitle = std::move(item.recordedYTitle);
        item.amplitudeForm = item.recordedAmplitudeForm;
        item.recordedSamples = {};
        item.recordedYTitle.clear();
        item.recordedAmplitudeForm = kNoAmplitudeForm;
        return;
    }

    const int n = Integrations(to);
    double scale = n == 1 ? kVelocityScale : kDisplacementScale;
    item.amplitudeForm = item.recordedAmplitudeForm;
    if (settings != nullptr && item.recordedAmplitudeForm != kNoAmplitudeForm) {
        // The recorded lines are in their own form: back to peak terms, then
        // into the target's. Lines of no known form cannot be put in one.
        const AmplitudeConvention form = UnitsCalibrationFor(QuantityOf(to), *settings);
        scale *= static_cast<double>(AmplitudeScale(form)) /
                 AmplitudeScale(static_cast<uint8_t>(item.recordedAmplitudeForm));
        item.amplitudeForm = form;
    }
    const int cut = LowCutLine(item);
    const double df = item.step();
    for (size_t c = 0; c < item.samples.size(); ++c) {
        const std::vector<float>& a = item.recordedSamples[c];
        std::vector<float> out(a.size(), 0.0f);
        for (size_t k = static_cast<size_t>(cut); k < a.size(); ++k) {
            if (!std::isfinite(a[k])) {
                out[k] = a[k];  // a value that is not set stays not set
                continue;
            }
            const double w = 2.0 * std::numbers::pi * (item.x0 + static_cast<double>(k) * df);
            out[k] = static_cast<float>(a[k] * scale / std::pow(w, n));
        }
        item.samples[c] = std::move(out);
    }
    item.yTitle = LoadString(n == 1 ? str::kVelocityUnits : str::kDisplacementUnits);
}

}  // namespace tandrel
