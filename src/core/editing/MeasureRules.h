#pragma once
// What a measure's parameters may be, as data the measure page builds its
// option lists and limits from, and the one step that brings a measure into
// line with those rules and with its point (MakeMeasureConsistent). Every path
// that creates, loads or stores a measure ends in that step, so the page may
// offer anything it likes: what reaches the tables is always consistent.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

// ---- Limits ---------------------------------------------------------------

inline constexpr float kMaxBandFrequency = 40000.0f;    // Hz: default top of parameters 1 and 2
inline constexpr float kMaxBandPeriod = 1000000.0f;     // default top of parameter 3
inline constexpr float kMaxSynchronousOrder = 1000.0f;  // top of a synchronous waveform's low-pass
inline constexpr uint16_t kMinAverages = 1;
inline constexpr uint16_t kMaxAverages = 10240;
inline constexpr float kMaxAlarmLevel = 40000.0f;
inline constexpr float kMaxPhaseLevel = 360.0f;
inline constexpr float kMinRelativeLevel = 1.0f;
inline constexpr float kMaxRelativeLevel = 2147483648.0f;
// Switching a waveform into or out of orders divides or multiplies parameters
// 1 and 2 by this.
inline constexpr float kOrdersFactor = 100.0f;

// ---- Orders of the running speed --------------------------------------------
// A harmonic spectrum keeps its band (parameters 1 and 2) in hundredths of an
// order: the typical measure "10 orders" holds 20 and 1000, and the same
// numbers read as Hz on the frequency range, so a switch between the two keeps
// them. A synchronous waveform keeps its band and its period alike, in
// hundredths of an order and of a revolution: the typical measure holds 20,
// 5000 and 200, 256 samples over 2 revolutions with the low-pass at
// 256 / (2.56 x 2) = 50 orders, as the page derives it. Amplitude/phase
// measures keep whole orders. The instrument takes all three kinds a hundred
// times larger (route loading multiplies, uploading divides) and its data
// sets carry the parameters as it took them.
inline constexpr float kHarmonicBandUnits = 100.0f;      // per order or revolution, in measures
inline constexpr float kInstrumentOrderFactor = 100.0f;  // the instrument's copy per measure's

// Spectra of range type 2.
bool IsHarmonicSpectrum(const AcquisitionDescriptor& d);
// Waveforms of range type 2, by the descriptor alone.
bool IsSynchronousWaveform(const AcquisitionDescriptor& d);
// Amplitude/phase measures, and spectra and waveforms of range type 2: the
// kinds whose parameters the instrument takes a hundred times larger.
bool InstrumentScalesParameters(const AcquisitionDescriptor& d);
// Stored units of parameter i (0..2) per unit it is shown in (Hz, orders,
// milliseconds, revolutions): in a measure or typical measure, and in a data
// set, which holds the instrument's copy.
float MeasureUnitsPerShown(const AcquisitionDescriptor& d, int i);
float RecordedUnitsPerShown(const AcquisitionDescriptor& d, int i);

// Resolution exponents: spectra have 100 * 2^e lines, everything else that
// samples 256 * 2^e samples.
inline constexpr uint8_t kMaxPageResolution = 7;  // the page's lists: 12800 lines, 32768 samples
inline constexpr uint8_t kMaxSpectrumResolution = 7;  // the instrument knows no longer spectrum
inline constexpr uint8_t kMaxSampleResolution = 12;   // 1,048,576 samples, the longest sample
inline constexpr uint8_t kThirdOctaveResolution = 3;  // 1/3-octave spectra are always taken so

// A choice of the page: the stored byte and the string id of its text.
struct ChoiceOption {
    uint8_t value;
    unsigned textId;
    bool operator==(const ChoiceOption&) const = default;
};

// ---- Measure type ---------------------------------------------------------

// Manual-entry points take only manual entries, temperature points only
// overall levels, every other point types 1..6.
std::vector<uint8_t> AllowedMeasureTypes(uint8_t pointKind);
std::vector<ChoiceOption> MeasureTypeOptions(uint8_t pointKind);
// Vibration, electricity and acoustic points.
bool IsMeasureTypeEditable(uint8_t pointKind);
// String id of the type's name; 0 for a byte that names no type.
unsigned MeasureTypeNameId(uint8_t measureType);

// ---- Range type -----------------------------------------------------------

// In the order of the page's list; empty for manual entries and unknown types.
std::vector<uint8_t> AllowedRangeTypes(uint8_t measureType);
std::vector<ChoiceOption> RangeTypeOptions(uint8_t measureType);
// String id of a range's name for that type; 0 when the type has no such range.
unsigned RangeTypeNameId(uint8_t measureType, uint8_t rangeType);

// Envelope measures: overall levels, spectra and waveforms of range 3.
bool IsEnvelope(const AcquisitionDescriptor& d);
// A waveform of range 2 with the order flag set.
bool IsSynchronousWaveform(const AcquisitionDescriptor& d, uint8_t orderFlag);

// Measure byte 140: 0 when parameters 1 and 2 are not a band in Hz.
uint8_t HzScaleFlag(uint8_t measureType, uint8_t rangeType);
// Measure byte 164 for a type and range; types without a rule keep `current`.
uint8_t OrderFlag(uint8_t measureType, uint8_t rangeType, uint8_t current);

// Stores a new range type; a waveform's parameters 1 and 2 follow into or
// out of orders (a spectrum's keep their numbers, see kHarmonicBandUnits).
void ChangeRangeType(AcquisitionDescriptor& d, uint8_t newRangeType);

// ---- Quantity and units ---------------------------------------------------

enum class UnitsEditor : uint8_t {
    None,           // the quantity follows the point kind
    ArbitraryText,  // manual entry: six characters into the point's units
    Choice,         // vibration: one of the quantities below
};
struct UnitsRule {
    UnitsEditor editor = UnitsEditor::None;
    std::vector<ChoiceOption> quantities;  // for Choice
    bool enabled = false;                  // envelope measures are always acceleration
};
UnitsRule Units(uint8_t pointKind, const AcquisitionDescriptor& d);

// ---- Resolution -----------------------------------------------------------

enum class ResolutionKind : uint8_t {
    None,          // overall levels, amplitude/phase, 1/3-octave spectra, manual entries
    SampleLength,  // peak-factor and excess: shown read-only, derived from the band
    Samples,       // waveforms
    Lines,         // spectra
};
struct ResolutionRule {
    ResolutionKind kind = ResolutionKind::None;
    unsigned labelId = 0;
    unsigned descriptionId = 0;
    std::vector<uint32_t> values;  // list entry i is exponent i
};
ResolutionRule Resolution(uint8_t pointKind, const AcquisitionDescriptor& d);

uint32_t SpectrumLines(uint8_t exponent);    // 100 * 2^e, e capped at 7
uint32_t WaveformSamples(uint8_t exponent);  // 256 * 2^e, e capped at 12
// The list entry a stored exponent selects on the page.
uint8_t PageResolutionIndex(uint8_t exponent);

// Sample length of a peak-factor or excess measure: the smallest 256 * 2^i
// (i = 0..11) that holds the period at 2.56 samples per cycle of the low-pass.
uint32_t PeakFactorSampleLength(const AcquisitionDescriptor& d);
// "%d", or "%dK" when the length in K exceeds 32.
std::string SampleLengthText(uint32_t samples);

// ---- Band parameters ------------------------------------------------------

enum class BandUnit : uint8_t { Hz, Orders, Milliseconds, Revolutions };

enum class BandEntry : uint8_t {
    Hidden,
    Editable,
    Fixed,    // a preset value (the synchronous high-pass is set to 0 by the page): shown disabled
    Derived,  // computed by the page from other values: shown disabled
};

struct BandParameter {
    BandEntry entry = BandEntry::Hidden;
    unsigned labelId = 0;
    unsigned descriptionId = 0;
    BandUnit unit = BandUnit::Hz;
    float lower = 0.0f;  // limits for the descriptor's current values
    float upper = 0.0f;
};
struct BandParameterInfo {
    std::array<BandParameter, 3> params;  // parameters 1, 2 and 3
};

// Labels, units, kind of entry and the consistency limits of the three band
// parameters for the descriptor's type, range and current values.
BandParameterInfo BandParameters(const AcquisitionDescriptor& d);

// The presets and the clamping of the band parameters, as the consistency step
// applies them to a measure that is not a manual entry. NaN values stay NaN.
void ApplyBandRules(AcquisitionDescriptor& d);

// Widest envelope range allowed for an envelope filter centre, in Hz.
float EnvelopeBandwidth(float filterCentre);

// The values the page derives when it is loaded (envelope range, low-pass and
// period of waveforms, the synchronous high-pass of 0) written into the edit
// buffer's descriptor, and the page's own limits, tighter than the consistency
// limits for envelopes and waveforms.
BandParameterInfo ApplyPageBandValues(AcquisitionDescriptor& d);

// ---- Averaging ------------------------------------------------------------

struct AveragingRule {
    std::vector<ChoiceOption> types;
    bool countShown = false;  // the number of averages, while there is averaging
    bool countFixed = false;  // held at 1
    uint16_t countMin = kMinAverages;
    uint16_t countMax = kMaxAverages;
};
AveragingRule Averaging(uint8_t pointKind, const MeasureRecord& m);

// ---- Alarming -------------------------------------------------------------

std::vector<uint8_t> AllowedAlarmingTypes(uint8_t measureType);
std::vector<ChoiceOption> AlarmingTypeOptions(uint8_t measureType);

struct LevelRule {
    bool shown = false;
    unsigned labelId = 0;
    unsigned descriptionId = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
};
struct AlarmRule {
    LevelRule reliabilityHigh;
    LevelRule reliabilityLow;
    bool levelsShown = false;  // the "Alarms levels" group
    LevelRule relativeAlarm;
    LevelRule relativeWarning;
    std::array<LevelRule, 4> levels;  // level1 .. level4
};
AlarmRule AlarmSettings(uint8_t alarmingType);

// ---- The consistency step -------------------------------------------------

// Brings the measure into line with the rules above and with its point. A null
// point stands for a typical measure, which obeys the rules of a vibration
// point but has no units text to take over. Applying it twice changes nothing
// more.
void MakeMeasureConsistent(MeasureRecord& m, const PointRecord* point);

// The same on a measure of the document's table; pointIndex 0 when the
// measure's point is not known. The record's keys are not touched, so its
// index entry stays valid.
void NormalizeMeasure(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex);
// The same, then the measure's data-set count is taken again from the tables.
void NormalizeMeasureAndRecount(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex);

}  // namespace tandrel
