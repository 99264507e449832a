// The axis, unit and value rules of the analysis loader: what an acquisition
// kind puts on the X and Y axes and how the units calibration and the 0 dB
// levels turn stored values into shown ones.
#include <cmath>

#include "analysis/AnalysisLoading.h"
#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "storage/FloatValue.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// The envelope detector's own band: what an overall envelope level spans.
constexpr double kEnvelopeOverallRange = 38000.0;

bool IsAmplitudeSpectrumRange(uint8_t rangeType) {
    return rangeType == kRangeStandard || rangeType == kRangeFrequency ||
           rangeType == kRangeHarmonic;
}

bool IsEnvelopeSpectrum(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeEnvelope;
}

bool IsEnvelopeWaveform(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureWaveform && d.rangeType == kRangeEnvelope;
}

bool IsOctave(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeThirdOctave;
}

}  // namespace

std::string QuantityUnitText(uint8_t quantity, const std::string& ownUnits) {
    return QuantityUnitText(quantity, ownUnits, CurrentLanguage());
}

std::string QuantityUnitText(uint8_t quantity, const std::string& ownUnits, Language language) {
    switch (quantity) {
        case kQuantityAcceleration:
            return LoadString(145, language) + "\u00B2";
        case kQuantityVelocity:
            return LoadString(146, language);
        case kQuantityDisplacement:
            return LoadString(147, language);
        case kQuantityElectricity:
            return LoadString(148, language);
        case kQuantityAcoustics:
            return LoadString(149, language);
        case kQuantityTemperature:
            return LoadString(151, language);
        default:
            return ShowSquared(ownUnits);
    }
}

std::string LevelUnitText(const AcquisitionDescriptor& d, const std::string& ownUnits,
                          Language language) {
    if (d.measureType == kMeasureManual || d.quantity == kQuantityOther)
        return ShowSquared(ownUnits);
    if (IsEnvelopeSpectrum(d) || IsOctave(d) || IsEnvelopeWaveform(d))
        return LoadString(str::kDecibel, language);
    if (d.measureType == kMeasurePeakFactor || d.measureType == kMeasureExcess) return {};
    return d.quantity <= kQuantityTemperature ? QuantityUnitText(d.quantity, {}, language)
                                              : std::string();
}

std::string AmplitudeFormText(int form) {
    if (form < kAmplitudeRms || form > kAmplitudePeakPeak) return {};
    return LoadString(str::kRms + static_cast<unsigned>(form));
}

std::string AmplitudeUnitText(const AnalysisItem& item) {
    return AmplitudeUnitText(item.yTitle, item.amplitudeForm);
}

std::string AmplitudeUnitText(const std::string& yTitle, int form) {
    const std::string unit = ShowSquared(yTitle);
    const std::string name = AmplitudeFormText(form);
    if (name.empty()) return unit;
    return unit.empty() ? name : unit + ", " + name;
}

XAxis XAxisOf(const AcquisitionDescriptor& d, uint32_t count) {
    const double upper = d.param1, range = d.param2, duration = d.param3;
    const uint8_t type = d.measureType, r = d.rangeType, q = d.quantity;
    const bool spectrumOrOverall = type == kMeasureSpectrum || type == kMeasureOverall;
    const bool timeKind =
        type == kMeasureWaveform || type == kMeasurePeakFactor || type == kMeasureExcess;

    if (spectrumOrOverall && r == kRangeStandard) {
        if (q == kQuantityAcceleration) return {10000.0, str::kHz};
        if (q == kQuantityVelocity) return {1000.0, str::kHz};
        if (q == kQuantityDisplacement) return {200.0, str::kHz};
    }
    if (type == kMeasureSpectrum && r == kRangeThirdOctave && q == kQuantityAcceleration)
        return {10000.0, str::kHz};
    if (type == kMeasureSpectrum && r == kRangeEnvelope && q == kQuantityAcceleration)
        return {upper, str::kHz};
    if (spectrumOrOverall && r == kRangeFrequency) return {range, str::kHz};
    // A data set carries the instrument's copy of the band: ten-thousandths of
    // an order for harmonic spectra, of a revolution for the period of
    // synchronous waveforms.
    if (type == kMeasureSpectrum && r == kRangeHarmonic)
        return {range / RecordedUnitsPerShown(d, 1), str::kOrders};
    if (type == kMeasureOverall && r == kRangeEnvelope && q == kQuantityAcceleration)
        return {kEnvelopeOverallRange, str::kHz};
    if (type == kMeasureWaveform && r == kRangeSynchronous)
        return {duration / RecordedUnitsPerShown(d, 2), str::kPeriods};
    if (timeKind && r != kRangeSynchronous) return {duration, str::kMilliseconds};
    if (type == kMeasureAmplitudePhase) return {2.0 * upper, str::kHz};
    return {static_cast<double>(count), str::kHz};
}

std::string YTitleOf(const AcquisitionDescriptor& d, const std::string& ownUnits) {
    if (IsEnvelopeWaveform(d)) return LoadString(str::kDecibel);
    std::string title = QuantityUnitText(d.quantity, ownUnits);
    if (IsEnvelopeSpectrum(d)) title += "%";
    return title;
}

int YModeOf(const AcquisitionDescriptor& d) {
    switch (d.measureType) {
        case kMeasureSpectrum:
            return 0;
        case kMeasureWaveform:
        case kMeasurePeakFactor:
        case kMeasureExcess:
            return 1;
        default:
            return 2;
    }
}

UnitsScale UnitsScaleOf(const AcquisitionDescriptor& d, const DbSettings& settings) {
    // Every quantity with a units calibration in the settings takes it
    // (temperature too); "other" units have none and stay as recorded.
    uint8_t calibration = kAmplitudePeak;
    if (d.quantity <= kQuantityTemperature && settings.unitsCalibration[d.quantity] <= 2)
        calibration = settings.unitsCalibration[d.quantity];
    UnitsScale u;
    u.decibelOffset = DecibelOffset(calibration);
    const bool scaled =
        d.measureType == kMeasureManual || d.measureType == kMeasureOverall ||
        d.measureType == kMeasureAmplitudePhase ||
        (d.measureType == kMeasureSpectrum && IsAmplitudeSpectrumRange(d.rangeType));
    u.factor = scaled ? AmplitudeScale(calibration) : 1.0f;
    // RMS, peak and peak-peak are forms of the vibration quantities; the
    // others carry their factor (PEAK, as a rule) without a name for it.
    if (scaled && d.quantity <= kQuantityDisplacement) u.form = calibration;
    return u;
}

double ValueZeroLevel(uint8_t quantity, const DbSettings& settings) {
    if (quantity == kQuantityVelocity || quantity == kQuantityDisplacement)
        return settings.zeroDbLevel[quantity];
    return settings.zeroDbLevel[kQuantityAcceleration];
}

double OctaveZeroLevel(uint8_t quantity, const DbSettings& settings) {
    return settings
        .zeroDbLevel[quantity == kQuantityAcceleration ? kQuantityAcceleration : kQuantityVelocity];
}

std::array<float, kItemValues> ChannelValues(const ScalarValues& stored, float temperature,
                                             const AcquisitionDescriptor& d,
                                             const DbSettings& settings) {
    const UnitsScale u = UnitsScaleOf(d, settings);
    std::array<float, kItemValues> out;
    for (int k = 0; k < 6; ++k) {
        const float v = stored.value[k];
        if (!IsSet(v)) {
            out[k] = NotSet();
            continue;
        }
        // Phases, ratios and the further values are not amplitudes.
        const bool unscaled = k > 3 ||
                              (d.measureType == kMeasureAmplitudePhase && (k == 1 || k == 3)) ||
                              (d.measureType == kMeasurePeakFactor && k <= 1) ||
                              (d.measureType == kMeasureExcess && k == 0);
        out[k] = unscaled ? v : v * u.factor;
        if (IsEnvelopeSpectrum(d) && k <= 1) out[k] += u.decibelOffset;
    }
    if (IsEnvelopeSpectrum(d) || IsOctave(d) || IsEnvelopeWaveform(d)) {
        // The offset goes in once: the level in decibels replaces the
        // amplitude that the envelope rule above had already offset.
        const float v = stored.value[0];
        const double zero = ValueZeroLevel(d.quantity, settings);
        const double a = static_cast<double>(v) * u.factor;
        out[0] = IsSet(v) && a > 0 && zero > 0 && std::isfinite(zero)
                     ? static_cast<float>(20.0 * std::log10(a / zero) + u.decibelOffset)
                     : NotSet();
    }
    out[6] = temperature;
    return out;
}

}  // namespace tandrel
