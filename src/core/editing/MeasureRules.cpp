/*
 * Decides which measure types, ranges, quantities, resolutions, averaging types, alarm types and
 * band parameters a measure may have for its point's kind, and how the editing page shows each of
 * them. The option lists feed both the page's choices and the Allowed checks, so a single list
 * decides both. MakeMeasureConsistent applies the rules in a fixed order: type, range, order flag,
 * resolution and scale flag, then quantity and units, then alarming and levels, then averaging and
 * the band. Each later rule therefore sees the values the earlier ones kept. NormalizeMeasure runs
 * this on a record of the document.
 */
#include "editing/MeasureRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "strings/StringIds.h"

namespace tandrel {
namespace {

// A range value that matches every range type of its measure type in the band table.
constexpr uint8_t kRangeAny = 0xFF;
constexpr uint8_t kLastQuantity = kQuantityOther;
constexpr uint8_t kLastAveraging = kAveragingExponential;

// Clamps as the rules are worded: first up to the lower limit, then down to the
// upper one. NaN means "not set" and is never turned into a number.
float ClampValue(float value, float lower, float upper) {
    // When the limits cross, the upper one wins: with lower 50 and upper 40, a value of 30 first
    // rises to 50 and then ends at 40.
    if (!IsSet(value)) return value;
    return std::min(std::max(value, lower), upper);
}

bool IsThirdOctave(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeThirdOctave;
}

// ---- Band parameter presentation --------------------------------------------

struct BandLabel {
    // How the page offers one band parameter, with the string ids that label and describe it and
    // the unit it is shown in.
    BandEntry entry;
    unsigned labelId;
    unsigned descriptionId;
    BandUnit unit;
};
struct BandRow {
    uint8_t measureType;
    uint8_t rangeType;  // kRangeAny: every range of the type
    BandLabel params[3];
};

// A hidden parameter has no label or description; its unit is never shown.
constexpr BandLabel kHidden{BandEntry::Hidden, 0, 0, BandUnit::Hz};
constexpr BandLabel Hz(BandEntry e, unsigned label, unsigned description) {
    return {e, label, description, BandUnit::Hz};
}
constexpr BandLabel Orders(BandEntry e, unsigned label, unsigned description) {
    return {e, label, description, BandUnit::Orders};
}
constexpr BandLabel Msec(BandEntry e) {
    // Every period parameter uses the same label and description ids.
    return {e, 237, 238, BandUnit::Milliseconds};
}
constexpr BandEntry kEdit = BandEntry::Editable;
constexpr BandEntry kFixed = BandEntry::Fixed;
constexpr BandEntry kDerived = BandEntry::Derived;

// clang-format off
constexpr BandRow kBandRows[] = {
    {kMeasureOverall, kRangeStandard,      {Hz(kFixed, 239, 240), Hz(kFixed, 241, 242), kHidden}},
    {kMeasureOverall, kRangeFrequency,     {Hz(kEdit, 233, 234), Hz(kEdit, 235, 236), kHidden}},
    {kMeasureOverall, kRangeEnvelope,      {Hz(kFixed, 233, 234), Hz(kFixed, 235, 236), kHidden}},
    {kMeasurePeakFactor, kRangeStandard,   {Hz(kEdit, 233, 234), Hz(kEdit, 235, 236), Msec(kFixed)}},
    {kMeasurePeakFactor, kRangeTimeDomain, {Hz(kEdit, 233, 234), Hz(kEdit, 235, 236), Msec(kEdit)}},
    {kMeasureExcess, kRangeStandard,       {Hz(kEdit, 233, 234), Hz(kEdit, 235, 236), Msec(kFixed)}},
    {kMeasureExcess, kRangeTimeDomain,     {Hz(kEdit, 233, 234), Hz(kEdit, 235, 236), Msec(kEdit)}},
    {kMeasureAmplitudePhase, kRangeAny,    {Orders(kEdit, 243, 244), Orders(kFixed, 245, 246), kHidden}},
    {kMeasureSpectrum, kRangeStandard,     {Hz(kFixed, 233, 234), Hz(kFixed, 235, 236), kHidden}},
    {kMeasureSpectrum, kRangeFrequency,    {Hz(kEdit, 239, 240), Hz(kEdit, 241, 242), kHidden}},
    {kMeasureSpectrum, kRangeHarmonic,     {Orders(kEdit, 249, 250), Orders(kEdit, 247, 248), kHidden}},
    {kMeasureSpectrum, kRangeEnvelope,     {Hz(kEdit, 251, 252), Hz(kEdit, 253, 254), kHidden}},
    {kMeasureSpectrum, kRangeThirdOctave,  {Hz(kFixed, 233, 234), Hz(kFixed, 235, 236), kHidden}},
    {kMeasureWaveform, kRangeStandard,     {Hz(kEdit, 233, 234), Hz(kDerived, 235, 236), Msec(kFixed)}},
    {kMeasureWaveform, kRangeTimeDomain,   {Hz(kEdit, 233, 234), Hz(kDerived, 235, 236), Msec(kEdit)}},
    {kMeasureWaveform, kRangeSynchronous,  {Orders(kFixed, 255, 256), Orders(kDerived, 257, 258),
                                            {kEdit, 259, 260, BandUnit::Revolutions}}},
    {kMeasureWaveform, kRangeEnvelope,     {Hz(kEdit, 251, 252), Hz(kEdit, 253, 254), Msec(kEdit)}},
};
// clang-format on

const BandRow* FindBandRow(uint8_t measureType, uint8_t rangeType) {
    // Rows are searched in order and the first match wins. A type and range with no row give null,
    // and BandParameters then leaves the page entries at their defaults.
    for (const BandRow& row : kBandRows)
        if (row.measureType == measureType &&
            (row.rangeType == kRangeAny || row.rangeType == rangeType))
            return &row;
    return nullptr;
}

// ---- Band parameter limits ----------------------------------------------------

struct Limits {
    float lower, upper;
};
struct BandLimits {
    Limits p[3];
};

// Without a rule of their own, frequency parameters run from 0 to kMaxBandFrequency and the period
// from 0 to kMaxBandPeriod.
constexpr Limits kDefaultFrequency{0.0f, kMaxBandFrequency};
constexpr Limits kDefaultPeriod{0.0f, kMaxBandPeriod};

// A band whose lower edge may reach half the upper one, the upper edge lying
// between the lower one and `top`. The other edge's value bounds each edge; it
// is first brought into the edge's own range, so that an edge far out of range
// cannot drag its partner out with it, and a second pass finds nothing to do.
void SetBandEdgeLimits(const AcquisitionDescriptor& d, float top, BandLimits& l) {
    // Take a top T and both edges inside [0, T], with a lower edge of 50 and an upper edge of
    // 1000. The lower edge is then limited to [0, 500] and the upper edge to [50, T]. An upper
    // edge of 3T is first brought down to T, giving T/2 instead of 1.5T.
    const float lowerEdge = d.param1;
    const float upperEdge = d.param2;
    // An edge that is not set bounds nothing: its partner keeps the default limit.
    l.p[0] = {0.0f,
              IsSet(upperEdge) ? std::clamp(upperEdge, 0.0f, top) / 2.0f : kDefaultFrequency.upper};
    l.p[1] = {IsSet(lowerEdge) ? std::clamp(lowerEdge, 0.0f, top) : kDefaultFrequency.lower, top};
}

// The limits the consistency step clamps to, for the descriptor's current values.
BandLimits ConsistencyLimits(const AcquisitionDescriptor& d) {
    // Every parameter starts at the default limits; the cases below narrow only what their type
    // and range rule.
    BandLimits l{{kDefaultFrequency, kDefaultFrequency, kDefaultPeriod}};
    switch (d.measureType) {
        case kMeasureOverall:
            if (d.rangeType == kRangeFrequency) SetBandEdgeLimits(d, kMaxBandFrequency, l);
            break;
        case kMeasurePeakFactor:
        case kMeasureExcess:
            if (d.rangeType == kRangeStandard || d.rangeType == kRangeTimeDomain)
                SetBandEdgeLimits(d, kMaxBandFrequency, l);
            // Time-domain peak-factor and excess measures hold their period between 10 and 10240.
            if (d.rangeType == kRangeTimeDomain) l.p[2] = {10.0f, 10240.0f};
            break;
        case kMeasureAmplitudePhase:
            // Only the first harmonic has its own range here; ApplyBandRules derives the second
            // from it.
            l.p[0] = {1.0f, 200.0f};
            break;
        case kMeasureSpectrum:
            if (d.rangeType == kRangeFrequency || d.rangeType == kRangeHarmonic)
                SetBandEdgeLimits(d, kMaxBandFrequency, l);
            if (d.rangeType == kRangeEnvelope) {
                // Envelope spectra have fixed ranges for both edges rather than edges bounded by
                // each other.
                l.p[0] = {2.0f, 10000.0f};
                l.p[1] = {5000.0f, 25000.0f};
            }
            break;
        case kMeasureWaveform:
            switch (d.rangeType) {
                case kRangeStandard:
                    SetBandEdgeLimits(d, kMaxBandFrequency, l);
                    break;
                case kRangeTimeDomain:
                    SetBandEdgeLimits(d, kMaxBandFrequency, l);
                    l.p[2] = {10.0f, 10240.0f};
                    break;
                case kRangeSynchronous:  // hundredths of an order and of a revolution
                    SetBandEdgeLimits(d, kMaxSynchronousOrder * kHarmonicBandUnits, l);
                    l.p[2] = {0.5f * kHarmonicBandUnits, 512.0f * kHarmonicBandUnits};
                    break;
                case kRangeEnvelope:
                    // Envelope waveforms get fixed ranges for all three parameters;
                    // ApplyPageBandValues narrows them further for the page.
                    l.p[0] = {0.8f, 10000.0f};
                    l.p[1] = {5000.0f, 25000.0f};
                    l.p[2] = {1.0f, 100000.0f};
                    break;
            }
            break;
    }
    return l;
}

// The band that standard overall levels and standard spectra are fixed to.
void SetBandByQuantity(AcquisitionDescriptor& d) {
    // Displacement gives 10 to 200, acceleration 100 to 10000, and every other quantity 10 to
    // 1000.
    switch (d.quantity) {
        case kQuantityAcceleration:
            d.param1 = 100.0f;
            d.param2 = 10000.0f;
            break;
        case kQuantityDisplacement:
            d.param1 = 10.0f;
            d.param2 = 200.0f;
            break;
        default:  // velocity and every other quantity
            d.param1 = 10.0f;
            d.param2 = 1000.0f;
            break;
    }
}

// Writes the parameters that are fixed for the type, range and quantity. It runs before the limits
// are taken, so the clamps see the preset values.
void ApplyBandPresets(AcquisitionDescriptor& d) {
    switch (d.measureType) {
        case kMeasureOverall:
            if (d.rangeType == kRangeStandard) SetBandByQuantity(d);
            if (d.rangeType == kRangeEnvelope) {
                d.param1 = 14000.0f;
                d.param2 = 38000.0f;
            }
            break;
        case kMeasurePeakFactor:
        case kMeasureExcess:
            if (d.rangeType == kRangeStandard) d.param3 = 100.0f;
            break;
        case kMeasureSpectrum:
            if (d.rangeType == kRangeStandard) SetBandByQuantity(d);
            if (d.rangeType == kRangeThirdOctave) {
                const bool acceleration = d.quantity == kQuantityAcceleration;
                // Third-octave spectra run from 6.3 to 10000 for acceleration and from 0.8 to 1250
                // otherwise.
                d.param1 = acceleration ? 6.3f : 0.8f;
                d.param2 = acceleration ? 10000.0f : 1250.0f;
            }
            break;
        case kMeasureWaveform:
            if (d.rangeType == kRangeStandard) d.param3 = 100.0f;
            break;
    }
}

// ---- Levels -----------------------------------------------------------------

bool IsAlarmingAllowed(uint8_t measureType, uint8_t alarmingType) {
    const auto allowed = AllowedAlarmingTypes(measureType);
    // The allowed list comes from AlarmingTypeOptions, so this check and the page's choice always
    // agree.
    return std::find(allowed.begin(), allowed.end(), alarmingType) != allowed.end();
}

// The levels never increase from level1 to the last one in use. A level that is
// not set takes part in no comparison, so the next set level is held against
// the last set one before it.
void OrderLevels(MeasureRecord& m) {
    // Alarming types numbered below kAlarmOutOfSector order all four levels; the rest order only
    // level1 and level2, leaving levels 3 and 4 (the phase limits of an out-of-sector alarm)
    // alone.
    const int used = m.alarmingType < kAlarmOutOfSector ? 4 : 2;
    float reference = m.level1;
    // With level1 10, level2 unset, level3 12 and level4 8, level3 is lowered to 10 and level4
    // stays at 8.
    for (int n = 2; n <= used; ++n) {
        float level = m.level(n);
        if (!IsSet(level)) continue;
        if (IsSet(reference) && level > reference) {
            level = reference;
            m.setLevel(n, level);
        }
        reference = level;
    }
}

void OrderRelativeLevels(MeasureRecord& m) {
    // Both relative levels are first raised to kMinRelativeLevel, and only then is the warning
    // capped by the alarm.
    if (IsSet(m.relativeAlarm) && m.relativeAlarm < kMinRelativeLevel)
        m.relativeAlarm = kMinRelativeLevel;
    if (IsSet(m.relativeWarning) && m.relativeWarning < kMinRelativeLevel)
        m.relativeWarning = kMinRelativeLevel;
    if (IsSet(m.relativeAlarm) && IsSet(m.relativeWarning) && m.relativeWarning > m.relativeAlarm)
        m.relativeWarning = m.relativeAlarm;
}

void ApplyAlarmingType(MeasureRecord& m) {
    // If the reliability limits cross, the high one is lifted to the low one.
    if (IsSet(m.reliabilityLow) && IsSet(m.reliabilityHigh) && m.reliabilityLow > m.reliabilityHigh)
        m.reliabilityHigh = m.reliabilityLow;
    // Out-of-sector alarming has no reliability limits; AlarmSettings offers none for it either.
    if (m.alarmingType == kAlarmOutOfSector) {
        m.reliabilityLow = NotSet();
        m.reliabilityHigh = NotSet();
    }
    // Without an alarming type, every level and both relative levels are cleared.
    if (m.alarmingType == kAlarmNotDefined) {
        for (int n = 1; n <= 4; ++n) m.setLevel(n, NotSet());
        m.relativeAlarm = NotSet();
        m.relativeWarning = NotSet();
    }
}

// ---- Type, range and quantity ------------------------------------------------

uint8_t ConsistentMeasureType(uint8_t measureType, uint8_t pointKind) {
    // The point kind overrides the type: a temperature point allows only overall levels and a
    // manual point only manual entries.
    if (pointKind == kPointTemperature) return kMeasureOverall;
    if (pointKind == kPointManual) return kMeasureManual;
    // A manual type at a non-manual point, or any number above waveform, falls back to an overall
    // level.
    if (measureType == kMeasureManual || measureType > kMeasureWaveform) return kMeasureOverall;
    return measureType;
}

uint8_t ConsistentRangeType(uint8_t measureType, uint8_t rangeType) {
    uint8_t last =
        kRangeThirdOctave;  // spectra; manual entries have no range but a meaningful byte
    switch (measureType) {
        case kMeasureOverall:
        case kMeasurePeakFactor:
        case kMeasureExcess:
            last = kRangeFrequency;
            break;
        case kMeasureAmplitudePhase:
            // Amplitude/phase always gets the harmonic range, whatever it had before.
            return kRangeHarmonic;
        case kMeasureWaveform:
            last = kRangeEnvelope;
            break;
    }
    // This relies on the numeric order of the range constants: any range numbered above the type's
    // last one becomes standard.
    return rangeType > last ? uint8_t{kRangeStandard} : rangeType;
}

uint8_t ConsistentQuantity(const AcquisitionDescriptor& d, uint8_t pointKind) {
    switch (pointKind) {
        // Electricity, acoustic and temperature points each have one fixed quantity.
        case kPointElectricity:
            return kQuantityElectricity;
        case kPointAcoustic:
            return kQuantityAcoustics;
        case kPointTemperature:
            return kQuantityTemperature;
        case kPointVibration:
            // Envelopes force acceleration. Otherwise the quantity is capped by the numeric order
            // of the quantity constants: at velocity for third-octave spectra and at displacement
            // for the rest.
            if (IsEnvelope(d)) return kQuantityAcceleration;
            if (IsThirdOctave(d)) return std::min<uint8_t>(d.quantity, kQuantityVelocity);
            return std::min<uint8_t>(d.quantity, kQuantityDisplacement);
        default:  // manual entries: any quantity the displays know
            return std::min<uint8_t>(d.quantity, kLastQuantity);
    }
}

uint8_t MaxResolution(uint8_t measureType) {
    // Spectra and sampled types each have their own highest resolution exponent.
    return measureType == kMeasureSpectrum ? kMaxSpectrumResolution : kMaxSampleResolution;
}

void CopyUnitsText(MeasureRecord& m, const PointRecord& p) {
    std::memcpy(m.units, p.units, kUnitsSize);
    // A point whose text fills the field would leave the copy unterminated.
    if (!std::memchr(m.units, 0, kUnitsSize)) m.units[kUnitsSize - 1] = 0;
}

}  // namespace

// ---- Measure type ------------------------------------------------------------

std::vector<uint8_t> AllowedMeasureTypes(uint8_t pointKind) {
    // Built from MeasureTypeOptions, so the allowed set and the page's list cannot disagree.
    std::vector<uint8_t> types;
    for (const ChoiceOption& o : MeasureTypeOptions(pointKind)) types.push_back(o.value);
    return types;
}

std::vector<ChoiceOption> MeasureTypeOptions(uint8_t pointKind) {
    // Manual and temperature points get a single choice each. Every other kind gets the types
    // numbered from overall to waveform, which assumes those constants are consecutive.
    if (pointKind == kPointManual) return {{kMeasureManual, str::kManualEntryText}};
    if (pointKind == kPointTemperature) return {{kMeasureOverall, str::kOverallLevel}};
    std::vector<ChoiceOption> options;
    for (uint8_t t = kMeasureOverall; t <= kMeasureWaveform; ++t)
        options.push_back({t, MeasureTypeNameId(t)});
    return options;
}

bool IsMeasureTypeEditable(uint8_t pointKind) {
    return pointKind == kPointVibration || pointKind == kPointElectricity ||
           pointKind == kPointAcoustic;
}

unsigned MeasureTypeNameId(uint8_t measureType) {
    switch (measureType) {
        case kMeasureManual:
            return str::kManualEntryText;
        case kMeasureOverall:
            return str::kOverallLevel;
        case kMeasurePeakFactor:
            return str::kPeakFactor;
        case kMeasureExcess:
            return str::kExcess;
        case kMeasureAmplitudePhase:
            return str::kAmplitudePhaseText;
        case kMeasureSpectrum:
            return str::kSpectraText;
        case kMeasureWaveform:
            return str::kWaveformText;
        default:
            // An unknown type has no text id and gives 0.
            return 0;
    }
}

// ---- Range type --------------------------------------------------------------

std::vector<uint8_t> AllowedRangeTypes(uint8_t measureType) {
    std::vector<uint8_t> ranges;
    for (const ChoiceOption& o : RangeTypeOptions(measureType)) ranges.push_back(o.value);
    return ranges;
}

// An unknown type, including a manual entry, has no ranges to offer.
std::vector<ChoiceOption> RangeTypeOptions(uint8_t measureType) {
    switch (measureType) {
        case kMeasureOverall:
            return {{kRangeStandard, str::kRangeStandardText},
                    {kRangeFrequency, str::kRangeFrequencyText}};
        case kMeasurePeakFactor:
        case kMeasureExcess:
            return {{kRangeStandard, str::kRangeStandardText},
                    {kRangeTimeDomain, str::kRangeTimeDomainText}};
        case kMeasureAmplitudePhase:
            return {{kRangeHarmonic, str::kRangeHarmonicText}};
        case kMeasureSpectrum:
            return {{kRangeStandard, str::kRangeStandardText},
                    {kRangeFrequency, str::kRangeFrequencyText},
                    {kRangeHarmonic, str::kRangeHarmonicText},
                    {kRangeEnvelope, str::kRangeEnvelopeText},
                    {kRangeThirdOctave, str::kRangeThirdOctaveText}};
        case kMeasureWaveform:
            return {{kRangeStandard, str::kRangeStandardText},
                    {kRangeTimeDomain, str::kRangeTimeDomainText},
                    {kRangeSynchronous, str::kRangeSynchronousText},
                    {kRangeEnvelope, str::kRangeEnvelopeText}};
        default:
            return {};
    }
}

// Gives 0 when the range is not offered for the type.
unsigned RangeTypeNameId(uint8_t measureType, uint8_t rangeType) {
    for (const ChoiceOption& o : RangeTypeOptions(measureType))
        if (o.value == rangeType) return o.textId;
    return 0;
}

bool IsEnvelope(const AcquisitionDescriptor& d) {
    // Only overall levels, spectra and waveforms have an envelope range.
    return d.rangeType == kRangeEnvelope &&
           (d.measureType == kMeasureOverall || d.measureType == kMeasureSpectrum ||
            d.measureType == kMeasureWaveform);
}

bool IsSynchronousWaveform(const AcquisitionDescriptor& d, uint8_t orderFlag) {
    return d.measureType == kMeasureWaveform && d.rangeType == kRangeSynchronous &&
           orderFlag == kSyncHarmonic;
}

// MakeMeasureConsistent stores this in descriptor.window. It is 1 for overall levels, for unknown
// types and for spectra outside the harmonic range, and 0 for the rest.
uint8_t HzScaleFlag(uint8_t measureType, uint8_t rangeType) {
    switch (measureType) {
        case kMeasurePeakFactor:
        case kMeasureExcess:
        case kMeasureAmplitudePhase:
        case kMeasureWaveform:
            return 0;
        case kMeasureSpectrum:
            return rangeType == kRangeHarmonic ? 0 : 1;
        default:
            return 1;
    }
}

// Third-octave spectra always get 0 and amplitude/phase always kSyncHarmonic. Spectra and
// waveforms get kSyncHarmonic only in the harmonic range.
uint8_t OrderFlag(uint8_t measureType, uint8_t rangeType, uint8_t current) {
    if (rangeType == kRangeThirdOctave) return 0;
    switch (measureType) {
        case kMeasureOverall:
        case kMeasurePeakFactor:
        case kMeasureExcess:
            return 0;
        case kMeasureAmplitudePhase:
            return kSyncHarmonic;
        case kMeasureSpectrum:
        case kMeasureWaveform:
            return rangeType == kRangeHarmonic ? kSyncHarmonic : 0;
        default:  // no rule: only the two meaningful values are kept
            return current == kSyncHarmonic ? kSyncHarmonic : 0;
    }
}

// Spectra keep their band values. Other types scale both edges by kOrdersFactor, multiplying when
// they leave the harmonic range and dividing when they enter it, so a round trip returns the start
// values up to float rounding.
void ChangeRangeType(AcquisitionDescriptor& d, uint8_t newRangeType) {
    const bool wasOrders = d.rangeType == kRangeHarmonic;
    const bool isOrders = newRangeType == kRangeHarmonic;
    d.rangeType = newRangeType;
    if (d.measureType == kMeasureSpectrum) return;
    if (wasOrders && !isOrders) {
        d.param1 *= kOrdersFactor;
        d.param2 *= kOrdersFactor;
    } else if (isOrders && !wasOrders) {
        d.param1 /= kOrdersFactor;
        d.param2 /= kOrdersFactor;
    }
}

bool IsHarmonicSpectrum(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeHarmonic;
}

bool IsSynchronousWaveform(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureWaveform && d.rangeType == kRangeSynchronous;
}

bool InstrumentScalesParameters(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureAmplitudePhase ||
           ((d.measureType == kMeasureSpectrum || d.measureType == kMeasureWaveform) &&
            d.rangeType == kRangeHarmonic);
}

float MeasureUnitsPerShown(const AcquisitionDescriptor& d, int i) {
    // For a harmonic spectrum, parameters 0 and 1 are in kHarmonicBandUnits and parameter 2 is
    // not. For a synchronous waveform, all three are.
    const bool hundredths = (IsHarmonicSpectrum(d) && i < 2) || IsSynchronousWaveform(d);
    return hundredths ? kHarmonicBandUnits : 1.0f;
}

float RecordedUnitsPerShown(const AcquisitionDescriptor& d, int i) {
    // The recorded value is the instrument's order factor times the measure units, so a parameter
    // only the instrument scales gets its factor alone.
    const float instrument = InstrumentScalesParameters(d) ? kInstrumentOrderFactor : 1.0f;
    return instrument * MeasureUnitsPerShown(d, i);
}

// ---- Quantity and units --------------------------------------------------------

UnitsRule Units(uint8_t pointKind, const AcquisitionDescriptor& d) {
    // Points of other kinds keep the rule's defaults.
    UnitsRule rule;
    if (pointKind == kPointManual) {
        rule.editor = UnitsEditor::ArbitraryText;
        rule.enabled = true;
    } else if (pointKind == kPointVibration) {
        rule.editor = UnitsEditor::Choice;
        rule.quantities = {{kQuantityAcceleration, str::kAccelerationUnits},
                           {kQuantityVelocity, str::kVelocityUnits}};
        // Third-octave spectra offer no displacement, matching ConsistentQuantity's cap at
        // velocity.
        if (!IsThirdOctave(d))
            rule.quantities.push_back({kQuantityDisplacement, str::kDisplacementUnits});
        // The choice is disabled for envelopes because ConsistentQuantity forces acceleration
        // there.
        rule.enabled = !IsEnvelope(d);
    }
    return rule;
}

// ---- Resolution ------------------------------------------------------------------

ResolutionRule Resolution(uint8_t pointKind, const AcquisitionDescriptor& d) {
    ResolutionRule rule;
    // Manual points get the default rule, with no resolution.
    if (pointKind == kPointManual) return rule;
    switch (d.measureType) {
        case kMeasurePeakFactor:
        case kMeasureExcess:
            rule.kind = ResolutionKind::SampleLength;
            rule.labelId = str::kSample;
            rule.descriptionId = str::kSampleDescription;
            // Peak-factor and excess measures show a single length, derived from their band.
            rule.values = {PeakFactorSampleLength(d)};
            break;
        case kMeasureWaveform:
            rule.kind = ResolutionKind::Samples;
            rule.labelId = str::kResolution;
            for (uint8_t e = 0; e <= kMaxPageResolution; ++e)
                rule.values.push_back(WaveformSamples(e));
            break;
        case kMeasureSpectrum:
            // Third-octave spectra offer no resolution; MakeMeasureConsistent fixes it instead.
            if (IsThirdOctave(d)) break;
            rule.kind = ResolutionKind::Lines;
            rule.labelId = str::kResolution;
            for (uint8_t e = 0; e <= kMaxPageResolution; ++e)
                rule.values.push_back(SpectrumLines(e));
            break;
    }
    return rule;
}

uint32_t SpectrumLines(uint8_t exponent) {
    // Exponent 3 gives 100 << 3 = 800 lines; an exponent above the maximum is clamped first.
    return 100u << std::min(exponent, kMaxSpectrumResolution);
}

uint32_t WaveformSamples(uint8_t exponent) {
    // Exponent 2 gives 256 << 2 = 1024 samples.
    return 256u << std::min(exponent, kMaxSampleResolution);
}

uint8_t PageResolutionIndex(uint8_t exponent) {
    return std::min(exponent, kMaxPageResolution);
}

uint32_t PeakFactorSampleLength(const AcquisitionDescriptor& d) {
    // 2.56 samples per cycle of the low-pass over the period (ms, or
    // revolutions when the band is in orders); 2.56 is kept as 256 / 100 so that
    // lengths that fit exactly are not pushed to the next size by rounding.
    double needed = 256.0 * d.param2 * d.param3 / 100.0;
    // In the harmonic range the values are in orders and revolutions, so there is no conversion
    // from milliseconds.
    if (d.rangeType != kRangeHarmonic) needed /= 1000.0;
    for (uint8_t i = 0; i <= 11; ++i)
        if (static_cast<double>(WaveformSamples(i)) >= needed) return WaveformSamples(i);
    return WaveformSamples(kMaxSampleResolution);
}

std::string SampleLengthText(uint32_t samples) {
    char text[16];
    // 65536 gives "64K"; 32768 gives "32768", since 32 is not above 32.
    if (samples / 1024 > 32)
        std::snprintf(text, sizeof text, "%uK", samples / 1024);
    else
        std::snprintf(text, sizeof text, "%u", samples);
    return text;
}

// ---- Band parameters ---------------------------------------------------------------

BandParameterInfo BandParameters(const AcquisitionDescriptor& d) {
    BandParameterInfo info;
    // Without a row, the page entries keep their defaults but the limits are still filled.
    const BandRow* row = FindBandRow(d.measureType, d.rangeType);
    const BandLimits limits = ConsistencyLimits(d);
    for (int i = 0; i < 3; ++i) {
        BandParameter& p = info.params[i];
        if (row) {
            p.entry = row->params[i].entry;
            p.labelId = row->params[i].labelId;
            p.descriptionId = row->params[i].descriptionId;
            p.unit = row->params[i].unit;
        }
        p.lower = limits.p[i].lower;
        p.upper = limits.p[i].upper;
    }
    return info;
}

void ApplyBandRules(AcquisitionDescriptor& d) {
    // The presets come first, so fixed values are written before anything is clamped.
    ApplyBandPresets(d);
    // The limits are taken from the values before any of them is clamped.
    const BandLimits l = ConsistencyLimits(d);
    d.param1 = ClampValue(d.param1, l.p[0].lower, l.p[0].upper);
    d.param2 = ClampValue(d.param2, l.p[1].lower, l.p[1].upper);
    d.param3 = ClampValue(d.param3, l.p[2].lower, l.p[2].upper);
    // The second harmonic follows the first as it is kept, so that it is twice
    // the first one also when the first had to be clamped.
    if (d.measureType == kMeasureAmplitudePhase)
        d.param2 = ClampValue(2.0f * d.param1, kDefaultFrequency.lower, kDefaultFrequency.upper);
}

float EnvelopeBandwidth(float filterCentre) {
    if (!IsSet(filterCentre)) return filterCentre;
    // A centre of 10000 gives floor(12.246) = 12, plus 1 is 13, times 100 is 1300; an unset centre
    // stays unset.
    return static_cast<float>(100.0 * (std::floor(0.12246 * filterCentre / 100.0) + 1.0));
}

BandParameterInfo ApplyPageBandValues(AcquisitionDescriptor& d) {
    // Starts from the usual limits. For envelope spectra and waveforms it then recomputes the
    // values that follow from the others and narrows the limits the page shows; other types come
    // back unchanged.
    BandParameterInfo info = BandParameters(d);
    auto& p = info.params;
    if (d.measureType == kMeasureSpectrum && d.rangeType == kRangeEnvelope) {
        p[1].lower = 5000.0f;
        p[1].upper = 25000.0f;
        // Without a filter centre, the widest bandwidth cannot be computed, so the first parameter
        // keeps its usual limits.
        if (!IsSet(d.param2)) return info;
        const float widest = EnvelopeBandwidth(d.param2);
        p[0].lower = 2.0f;
        p[0].upper = widest;
        // With a centre of 10000, the widest bandwidth is 1300, and a bandwidth of 2000 becomes
        // 1300.
        if (IsSet(d.param1) && d.param1 > widest) d.param1 = widest;
        return info;
    }
    if (d.measureType != kMeasureWaveform) return info;

    // The resolution exponent decides the sample count, so a changed resolution changes every
    // value derived below.
    const double samples = WaveformSamples(d.resolution);
    const double period = d.param3;
    switch (d.rangeType) {
        case kRangeStandard:
        case kRangeTimeDomain: {
            if (!IsSet(d.param3)) break;
            // No period (or a negative one) asks for an unbounded low-pass, which
            // is then held at the highest frequency like any other too high one.
            const double lowPass = period > 0.0 ? samples / (2.56 * period / 1000.0)
                                                : std::numeric_limits<double>::infinity();
            if (lowPass > kMaxBandFrequency) {
                d.param2 = kMaxBandFrequency;
                // The period is recomputed from the sample count: 1024 samples give 1024 * 1000 /
                // 102400 = 10 ms.
                d.param3 = static_cast<float>(samples * 1000.0 / 102400.0);
            } else {
                d.param2 = static_cast<float>(lowPass);
            }
            break;
        }
        case kRangeSynchronous:
            // The lower edge of a synchronous waveform is always 0.
            d.param1 = 0.0f;
            if (IsSet(d.param3) && period > 0.0) {
                const double revolutions = period / kHarmonicBandUnits;
                // 1024 samples over 4 revolutions give 1024 / 10.24 = 100 orders, stored as 100
                // times kHarmonicBandUnits.
                d.param2 = static_cast<float>(samples / (2.56 * revolutions) * kHarmonicBandUnits);
            }
            break;
        case kRangeEnvelope: {
            p[1].lower = 5000.0f;
            p[1].upper = 25000.0f;
            if (!IsSet(d.param2)) break;
            const float widest = EnvelopeBandwidth(d.param2);
            if (IsSet(d.param3)) {
                double range = period > 0.0 ? samples / (2.56 * period / 1000.0)
                                            : std::numeric_limits<double>::infinity();
                // The bandwidth from the period never exceeds the widest one the filter centre
                // allows.
                range = std::min(range, static_cast<double>(widest));
                d.param1 = static_cast<float>(range);
                const double shortest = samples * 390.625 / widest;
                // With 1024 samples and a widest bandwidth of 1300, the shortest period is about
                // 307.7. A period of 100 is raised to that, and the bandwidth becomes 1300.
                if (shortest > period) {
                    d.param3 = static_cast<float>(shortest);
                    d.param1 = widest;
                }
            }
            p[0].lower = 5.0f;
            p[0].upper = widest;
            if (IsSet(d.param1) && d.param1 > 0.0f) {
                // With 1024 samples and a bandwidth of 1300, the lowest period is 1024000 / 3328,
                // about 307.7, the same bound as above.
                p[2].lower = static_cast<float>(samples * 1000.0 / (2.56 * d.param1));
                p[2].upper = 100000.0f;
            }
            break;
        }
    }
    return info;
}

// ---- Averaging -------------------------------------------------------------------

AveragingRule Averaging(uint8_t pointKind, const MeasureRecord& m) {
    const AcquisitionDescriptor& d = m.descriptor;
    // Manual points are not ruled: they get every averaging type.
    const bool ruled = pointKind != kPointManual;
    const bool freeRunningWaveform =
        d.measureType == kMeasureWaveform && !IsSynchronousWaveform(d, m.sync);
    AveragingRule rule;
    rule.types = {{kAveragingNone, str::kNoAverages}, {kAveragingLinear, str::kLinearText}};
    // At ruled points, amplitude/phase and free-running waveforms offer only none and linear.
    if (!ruled || !(d.measureType == kMeasureAmplitudePhase || freeRunningWaveform)) {
        rule.types.push_back({kAveragingPeakHold, str::kPeakHoldText});
        rule.types.push_back({kAveragingExponential, str::kExponentialText});
    }
    rule.countShown = m.averagingType != kAveragingNone;
    // The count is fixed where MakeMeasureConsistent sets the averages to 1.
    rule.countFixed = ruled && freeRunningWaveform && m.averagingType == kAveragingLinear;
    return rule;
}

// ---- Alarming ----------------------------------------------------------------------

std::vector<uint8_t> AllowedAlarmingTypes(uint8_t measureType) {
    std::vector<uint8_t> types;
    for (const ChoiceOption& o : AlarmingTypeOptions(measureType)) types.push_back(o.value);
    return types;
}

// Amplitude/phase gets only not defined and out of sector. Every other type gets the five others
// and never out of sector.
std::vector<ChoiceOption> AlarmingTypeOptions(uint8_t measureType) {
    if (measureType == kMeasureAmplitudePhase)
        return {{kAlarmNotDefined, str::kNotDefined}, {kAlarmOutOfSector, str::kOutOfSectorText}};
    return {{kAlarmNotDefined, str::kNotDefined},
            {kAlarmUpper, str::kUpperText},
            {kAlarmLower, str::kLowerText},
            {kAlarmInRange, str::kInRangeText},
            {kAlarmOutOfRange, str::kOutOfRangeText}};
}

AlarmRule AlarmSettings(uint8_t alarmingType) {
    // Label ids of the levels; the description is the next id.
    const auto level = [](unsigned label, float maximum = kMaxAlarmLevel) {
        return LevelRule{true, label, label + 1, 0.0f, maximum};
    };

    AlarmRule rule;
    // Every type except out of sector has reliability limits, matching ApplyAlarmingType, which
    // clears them for it.
    if (alarmingType != kAlarmOutOfSector) {
        rule.reliabilityHigh = {true, 262, 263, 0.0f, kMaxAlarmLevel};
        rule.reliabilityLow = {true, 264, 265, 0.0f, kMaxAlarmLevel};
    }
    // Without an alarming type, neither levels nor relative levels are offered.
    if (alarmingType == kAlarmNotDefined) return rule;
    rule.levelsShown = true;
    rule.relativeAlarm = {true, 274, 275, kMinRelativeLevel, kMaxRelativeLevel};
    rule.relativeWarning = {true, 276, 277, kMinRelativeLevel, kMaxRelativeLevel};
    switch (alarmingType) {
        case kAlarmUpper:
            // Upper and lower alarming use three levels; the fourth is a default LevelRule.
            rule.levels = {level(str::kAlarm), level(str::kWarning), level(str::kAttention),
                           LevelRule{}};
            break;
        case kAlarmLower:
            rule.levels = {level(str::kAttention), level(str::kWarning), level(str::kAlarm),
                           LevelRule{}};
            break;
        case kAlarmInRange:
            rule.levels = {level(str::kUpperWarning), level(str::kUpperAlarm),
                           level(str::kLowerAlarm), level(str::kLowerWarning)};
            break;
        case kAlarmOutOfRange:
            rule.levels = {level(str::kUpperAlarm), level(str::kUpperWarning),
                           level(str::kLowerWarning), level(str::kLowerAlarm)};
            break;
        case kAlarmOutOfSector:
            rule.levels = {level(str::kAmplitudeAlarm), level(str::kAmplitudeWarning),
                           level(str::kPhaseMinimum, kMaxPhaseLevel),
                           level(str::kPhaseMaximum, kMaxPhaseLevel)};
            break;
    }
    return rule;
}

// ---- The consistency step ------------------------------------------------------------

void MakeMeasureConsistent(MeasureRecord& m, const PointRecord* point) {
    AcquisitionDescriptor& d = m.descriptor;
    // A missing point is treated as a vibration point, and its units text is then not copied.
    const uint8_t kind = point ? point->kind : uint8_t{kPointVibration};
    const bool manual = kind == kPointManual;

    d.measureType = ConsistentMeasureType(d.measureType, kind);
    d.rangeType = ConsistentRangeType(d.measureType, d.rangeType);
    m.sync = OrderFlag(d.measureType, d.rangeType, m.sync);
    // Third-octave spectra get their fixed resolution before the clamp to the type's maximum.
    if (d.rangeType == kRangeThirdOctave) d.resolution = kThirdOctaveResolution;
    d.resolution = std::min<uint8_t>(d.resolution, MaxResolution(d.measureType));
    // Derived from the type and range that are kept, not from the ones the
    // record came with.
    d.window = HzScaleFlag(d.measureType, d.rangeType);

    d.quantity = ConsistentQuantity(d, kind);
    if (point) CopyUnitsText(m, *point);

    // The alarming type is settled before the levels, so that they are ordered
    // and cleared by the type that is kept.
    if (!IsAlarmingAllowed(d.measureType, m.alarmingType)) m.alarmingType = kAlarmNotDefined;
    // These see the alarming type already settled above, so a type that was not allowed clears its
    // levels in ApplyAlarmingType.
    OrderLevels(m);
    OrderRelativeLevels(m);
    ApplyAlarmingType(m);

    // An averaging type beyond the known ones becomes linear.
    if (m.averagingType > kLastAveraging) m.averagingType = kAveragingLinear;
    if (!manual) {
        const bool freeRunningWaveform =
            d.measureType == kMeasureWaveform && !IsSynchronousWaveform(d, m.sync);
        if ((d.measureType == kMeasureAmplitudePhase || freeRunningWaveform) &&
            m.averagingType > kAveragingLinear)
            m.averagingType = kAveragingLinear;
        // A free-running waveform with linear averaging always takes a single average.
        if (freeRunningWaveform && m.averagingType == kAveragingLinear) m.averages = 1;
        // Band presets and limits apply only to measures at points that are not manual.
        ApplyBandRules(d);
    }
    const uint16_t averages = m.averages;
    // The clamp comes last, so every path, manual included, ends within kMinAverages to
    // kMaxAverages.
    m.averages = std::clamp(averages, kMinAverages, kMaxAverages);
}

void NormalizeMeasure(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex) {
    // Index 0 is the measure table's reserved record, so nothing is done for it.
    if (!measureIndex) return;
    auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!m) return;
    // Index 0 is the table's reserved record, never a point.
    const PointRecord* p =
        pointIndex ? doc.table(Table::Point).Get<PointRecord>(pointIndex) : nullptr;
    MakeMeasureConsistent(*m, p);
}

void NormalizeMeasureAndRecount(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex) {
    NormalizeMeasure(doc, measureIndex, pointIndex);
    // The recount runs after normalizing, so it sees the type and range that were kept.
    doc.RecountMeasure(measureIndex);
}

}  // namespace tandrel
