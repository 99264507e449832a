// The measure rules: option lists, band parameters with their limits, the
// page's derived values, and the consistency step that every created, loaded
// or stored measure goes through.
#include "editing/MeasureRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/TypicalMeasures.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// The not-set value; the checks below tell it by std::isnan.
const float kNaN = NotSet();

// An id of 0 gives the empty string without a lookup, so options without text compare as "".
std::string English(unsigned id) {
    return id ? LoadString(id, Language::English) : std::string();
}

// A measure as the create operation leaves it, with the given descriptor.
MeasureRecord MakeMeasure(uint8_t type, uint8_t range, uint8_t quantity, float p1 = 0.0f,
                          float p2 = 0.0f, float p3 = 0.0f) {
    MeasureRecord m;
    // Zeroed first so every byte, padding included, is known; SameBytes compares whole records
    // with memcmp.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    // Eight averages, no alarming, and every level, relative level and reliability limit not set.
    m.averages = 8;
    m.alarmingType = kAlarmNotDefined;
    m.reliabilityLow = kNaN;
    m.reliabilityHigh = kNaN;
    for (int n = 1; n <= 4; ++n) m.setLevel(n, kNaN);
    m.relativeAlarm = kNaN;
    m.relativeWarning = kNaN;
    m.descriptor.measureType = type;
    m.descriptor.rangeType = range;
    m.descriptor.quantity = quantity;
    m.descriptor.param1 = p1;
    m.descriptor.param2 = p2;
    m.descriptor.param3 = p3;
    return m;
}

PointRecord MakePoint(uint8_t kind, const char* units = "") {
    PointRecord p;
    // Zeroed like MakeMeasure; only the kind and the units text are set.
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.kind = kind;
    WriteRawText(p.units, kUnitsSize, units);
    return p;
}

// NaN compares equal to NaN here: "not set" must stay "not set".
void ExpectSameFloat(float actual, float expected, const char* what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual << ", expected not set";
    else
        EXPECT_FLOAT_EQ(actual, expected) << what;
}

// Compares every byte, so a change anywhere in the record counts.
bool SameBytes(const MeasureRecord& a, const MeasureRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- Option lists ---------------------------------------------------------------

TEST(MeasureOptions, MeasureTypesFollowThePointKind) {
    const std::vector<uint8_t> six{1, 2, 3, 4, 5, 6};
    struct Case {
        uint8_t pointKind;
        std::vector<uint8_t> types;
        bool editable;
    };
    // Point kinds that take several types offer all six and let the type be changed; manual and
    // temperature points have one fixed type.
    const std::vector<Case> cases = {
        {kPointManual, {kMeasureManual}, false},
        {kPointVibration, six, true},
        {kPointElectricity, six, true},
        {kPointAcoustic, six, true},
        {kPointTemperature, {kMeasureOverall}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pointKind));
        EXPECT_EQ(AllowedMeasureTypes(c.pointKind), c.types);
        EXPECT_EQ(IsMeasureTypeEditable(c.pointKind), c.editable);
    }
    std::vector<std::string> names;
    for (const ChoiceOption& o : MeasureTypeOptions(kPointVibration))
        names.push_back(English(o.textId));
    EXPECT_EQ(names, (std::vector<std::string>{"Overall level", "Peak-factor", "Excess",
                                               "Amplitude/Phase", "Spectra", "Waveform"}));
    EXPECT_EQ(English(MeasureTypeNameId(kMeasureManual)), "Manual entry");
    // Type 7 has no name: its id is 0.
    EXPECT_EQ(MeasureTypeNameId(7), 0u);
}

TEST(MeasureOptions, RangeTypesOfEachMeasureTypeInListOrder) {
    struct Case {
        uint8_t type;
        std::vector<std::string> names;  // entry i is the range of the i-th allowed value
        std::vector<uint8_t> ranges;
    };
    const std::vector<Case> cases = {
        {kMeasureManual, {}, {}},
        {kMeasureOverall, {"Standard", "Frequency"}, {0, 1}},
        {kMeasurePeakFactor, {"Standard", "Time domain"}, {0, 1}},
        {kMeasureExcess, {"Standard", "Time domain"}, {0, 1}},
        {kMeasureAmplitudePhase, {"Harmonic"}, {2}},
        {kMeasureSpectrum,
         {"Standard", "Frequency", "Harmonic", "Envelope", "1/3-octave"},
         {0, 1, 2, 3, 4}},
        {kMeasureWaveform, {"Standard", "Time domain", "Synchronous", "Envelope"}, {0, 1, 2, 3}},
        {9, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(AllowedRangeTypes(c.type), c.ranges);
        std::vector<std::string> names;
        for (const ChoiceOption& o : RangeTypeOptions(c.type)) names.push_back(English(o.textId));
        EXPECT_EQ(names, c.names);
    }
    // Envelope is not a range of overall levels, so it has no name.
    EXPECT_EQ(RangeTypeNameId(kMeasureOverall, kRangeEnvelope), 0u);
    // The same id gives the Russian text, the counterpart of the English "Synchronous" in the
    // waveform list.
    EXPECT_EQ(LoadString(RangeTypeNameId(kMeasureWaveform, 2), Language::Russian), "Синхронный");
}

TEST(MeasureOptions, UnitsChoiceOnVibrationPointsOnly) {
    struct Case {
        uint8_t pointKind, type, range;
        UnitsEditor editor;
        std::vector<uint8_t> quantities;
        bool enabled;
    };
    // On a vibration point every case offers quantities; a 1/3-octave spectrum drops quantity 2,
    // and an envelope waveform shows the choice disabled. Manual points take free text,
    // electricity and temperature points no editor.
    const std::vector<Case> cases = {
        {kPointVibration, kMeasureSpectrum, kRangeStandard, UnitsEditor::Choice, {0, 1, 2}, true},
        {kPointVibration, kMeasureSpectrum, kRangeThirdOctave, UnitsEditor::Choice, {0, 1}, true},
        {kPointVibration, kMeasureWaveform, kRangeEnvelope, UnitsEditor::Choice, {0, 1, 2}, false},
        {kPointVibration, kMeasureOverall, kRangeFrequency, UnitsEditor::Choice, {0, 1, 2}, true},
        {kPointManual, kMeasureManual, 0, UnitsEditor::ArbitraryText, {}, true},
        {kPointElectricity, kMeasureSpectrum, kRangeStandard, UnitsEditor::None, {}, false},
        {kPointTemperature, kMeasureOverall, kRangeStandard, UnitsEditor::None, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.pointKind) << "/" << int(c.type) << "/" << int(c.range));
        const UnitsRule rule = Units(c.pointKind, MakeMeasure(c.type, c.range, 0).descriptor);
        EXPECT_EQ(rule.editor, c.editor);
        std::vector<uint8_t> quantities;
        for (const ChoiceOption& o : rule.quantities) quantities.push_back(o.value);
        EXPECT_EQ(quantities, c.quantities);
        EXPECT_EQ(rule.enabled, c.enabled);
    }
    const UnitsRule vib = Units(kPointVibration, MakeMeasure(kMeasureSpectrum, 0, 0).descriptor);
    // On a vibration point quantity 1 reads "mm/sec" and quantity 2 reads "uM".
    EXPECT_EQ(English(vib.quantities[1].textId), "mm/sec");
    EXPECT_EQ(English(vib.quantities[2].textId), "uM");
}

TEST(MeasureOptions, ResolutionByTypeAndRange) {
    struct Case {
        uint8_t pointKind, type, range;
        ResolutionKind kind;
        std::string label;
        size_t count;
        uint32_t first, last;
    };
    // Frequency spectra offer eight line counts from 100 to 12800 and synchronous waveforms eight
    // sample counts from 256 to 32768; the peak-factor case offers one, the 1280 rounded up to the
    // power of two 2048.
    const std::vector<Case> cases = {
        {kPointVibration, kMeasureSpectrum, kRangeFrequency, ResolutionKind::Lines, "Resolution", 8,
         100, 12800},
        {kPointVibration, kMeasureWaveform, kRangeSynchronous, ResolutionKind::Samples,
         "Resolution", 8, 256, 32768},
        {kPointVibration, kMeasureSpectrum, kRangeThirdOctave, ResolutionKind::None, "", 0, 0, 0},
        {kPointVibration, kMeasureOverall, kRangeStandard, ResolutionKind::None, "", 0, 0, 0},
        {kPointVibration, kMeasureAmplitudePhase, kRangeHarmonic, ResolutionKind::None, "", 0, 0,
         0},
        {kPointManual, kMeasureSpectrum, kRangeStandard, ResolutionKind::None, "", 0, 0, 0},
        // 2.56 * 5000 Hz * 100 ms = 1280 samples needed.
        {kPointVibration, kMeasurePeakFactor, kRangeStandard, ResolutionKind::SampleLength,
         "Sample", 1, 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.pointKind) << "/" << int(c.type) << "/" << int(c.range));
        const ResolutionRule rule =
            Resolution(c.pointKind, MakeMeasure(c.type, c.range, 0, 50, 5000, 100).descriptor);
        EXPECT_EQ(rule.kind, c.kind);
        EXPECT_EQ(English(rule.labelId), c.label);
        ASSERT_EQ(rule.values.size(), c.count);
        if (c.count) {
            EXPECT_EQ(rule.values.front(), c.first);
            EXPECT_EQ(rule.values.back(), c.last);
        }
    }
    // Index 12 is brought to 7, the last of eight entries, while 5 stays 5.
    EXPECT_EQ(PageResolutionIndex(12), 7);
    EXPECT_EQ(PageResolutionIndex(5), 5);
}

TEST(MeasureOptions, PeakFactorSampleLengthAndItsText) {
    struct Case {
        uint8_t range;
        float p2, p3;
        uint32_t samples;
        const char* text;
    };
    // In the two millisecond ranges the length is 2.56 × param2 × param3 / 1000 rounded up to a
    // power of two: 400 Hz over 300 ms needs 307.2 and gets 512, while 1000 Hz over 100 ms needs
    // exactly 256. The text is written in full up to 32768 and in K from 65536, which is 64 ×
    // 1024.
    const std::vector<Case> cases = {
        {kRangeStandard, 1000, 100, 256, "256"},  // exactly 256 needed: no rounding up
        {kRangeTimeDomain, 400, 300, 512, "512"},
        {kRangeStandard, 5000, 100, 2048, "2048"},
        {kRangeTimeDomain, 40000, 320, 32768, "32768"},  // 32K is still shown in full
        {kRangeTimeDomain, 40000, 640, 65536, "64K"},
        {kRangeTimeDomain, 40000, 10240, 1048576, "1024K"},  // longer than any: the longest
        {kRangeHarmonic, 100, 1, 256, "256"},                // orders: no milliseconds
        {kRangeHarmonic, 100, 2, 512, "512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p2 << " x " << c.p3);
        const auto d = MakeMeasure(kMeasurePeakFactor, c.range, 0, 0, c.p2, c.p3).descriptor;
        EXPECT_EQ(PeakFactorSampleLength(d), c.samples);
        EXPECT_EQ(SampleLengthText(c.samples), c.text);
    }
}

TEST(MeasureOptions, AveragingChoicesAndTheirCount) {
    struct Case {
        uint8_t pointKind, type, range, sync, averaging;
        size_t choices;
        bool countShown, countFixed;
    };
    // Time-domain waveforms offer two averaging types and a fixed count; a synchronous waveform
    // with sync 2 offers four and a count that can be changed; amplitude/phase hides its count.
    const std::vector<Case> cases = {
        {kPointVibration, kMeasureWaveform, kRangeTimeDomain, 0, kAveragingLinear, 2, true, true},
        {kPointVibration, kMeasureWaveform, kRangeSynchronous, 2, kAveragingLinear, 4, true, false},
        {kPointVibration, kMeasureAmplitudePhase, kRangeHarmonic, 2, kAveragingNone, 2, false,
         false},
        {kPointVibration, kMeasureSpectrum, kRangeStandard, 0, kAveragingPeakHold, 4, true, false},
        {kPointManual, kMeasureManual, 0, 0, kAveragingLinear, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.type) << "/" << int(c.range));
        MeasureRecord m = MakeMeasure(c.type, c.range, 0);
        m.sync = c.sync;
        m.averagingType = c.averaging;
        const AveragingRule rule = Averaging(c.pointKind, m);
        ASSERT_EQ(rule.types.size(), c.choices);
        EXPECT_EQ(English(rule.types.back().textId), c.choices == 2 ? "Linear" : "Exponential");
        EXPECT_EQ(rule.countShown, c.countShown);
        EXPECT_EQ(rule.countFixed, c.countFixed);
        // Every case allows counts from 1 to 10240.
        EXPECT_EQ(rule.countMin, 1);
        EXPECT_EQ(rule.countMax, 10240);
    }
}

TEST(MeasureOptions, AlarmingTypesAndTheLevelsTheyShow) {
    // Amplitude/phase allows 255 and 4 only; every other type 255 and 0 to 3.
    EXPECT_EQ(AllowedAlarmingTypes(kMeasureAmplitudePhase), (std::vector<uint8_t>{255, 4}));
    for (uint8_t type : {0, 1, 2, 3, 5, 6})
        EXPECT_EQ(AllowedAlarmingTypes(type), (std::vector<uint8_t>{255, 0, 1, 2, 3}));
    EXPECT_EQ(English(AlarmingTypeOptions(kMeasureAmplitudePhase)[1].textId), "Out of sector");

    struct Case {
        uint8_t alarming;
        std::vector<std::string> levels;  // labels of level1..level4 ("" not shown)
        float phaseMaximum;               // maximum of level3
        bool reliability;
    };
    const std::vector<Case> cases = {
        {kAlarmUpper, {"Alarm", "Warning", "Attention", ""}, 40000, true},
        {kAlarmLower, {"Attention", "Warning", "Alarm", ""}, 40000, true},
        {kAlarmInRange,
         {"Upper warning", "Upper alarm", "Lower alarm", "Lower warning"},
         40000,
         true},
        {kAlarmOutOfRange,
         {"Upper alarm", "Upper warning", "Lower warning", "Lower alarm"},
         40000,
         true},
        {kAlarmOutOfSector,
         {"Amplitude alarm", "Amplitude warning", "Phase minimum", "Phase maximum"},
         360,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alarming));
        const AlarmRule rule = AlarmSettings(c.alarming);
        EXPECT_TRUE(rule.levelsShown);
        std::vector<std::string> labels;
        for (const LevelRule& l : rule.levels) labels.push_back(l.shown ? English(l.labelId) : "");
        EXPECT_EQ(labels, c.levels);
        // Level 3 reaches 360 only for out-of-sector, where it is the phase minimum; level 1
        // reaches 40000 in every case.
        EXPECT_EQ(rule.levels[2].maximum, c.phaseMaximum);
        EXPECT_EQ(rule.levels[0].maximum, 40000.0f);
        // Only the out-of-sector type hides the upper reliability limit.
        EXPECT_EQ(rule.reliabilityHigh.shown, c.reliability);
        EXPECT_EQ(rule.relativeAlarm.minimum, 1.0f);
        // 2147483648 is 2 to the 31st.
        EXPECT_EQ(rule.relativeWarning.maximum, 2147483648.0f);
    }
    const AlarmRule none = AlarmSettings(kAlarmNotDefined);
    // With no alarming the levels are hidden while the lower reliability limit stays shown.
    EXPECT_FALSE(none.levelsShown);
    EXPECT_TRUE(none.reliabilityLow.shown);
    EXPECT_EQ(English(none.reliabilityLow.labelId), "Lower level");
}

// ---- Band parameters ------------------------------------------------------------

struct BandCase {
    uint8_t type, range;
    struct Param {
        BandEntry entry;
        const char* label;
        BandUnit unit;
    } params[3];
};

TEST(BandParameterLabels, EveryTypeAndRangeShowsItsParameters) {
    using E = BandEntry;
    using U = BandUnit;
    // Hidden parameters compare their label with ""; their unit is not checked.
    constexpr BandCase::Param kNone{E::Hidden, "", U::Hz};
    const std::vector<BandCase> cases = {
        {0, 0, {kNone, kNone, kNone}},
        {1, 0, {{E::Fixed, "Lower (Hz)", U::Hz}, {E::Fixed, "Upper (Hz)", U::Hz}, kNone}},
        {1, 1, {{E::Editable, "HPF (Hz)", U::Hz}, {E::Editable, "LPF (Hz)", U::Hz}, kNone}},
        {1, 3, {{E::Fixed, "HPF (Hz)", U::Hz}, {E::Fixed, "LPF (Hz)", U::Hz}, kNone}},
        {2,
         0,
         {{E::Editable, "HPF (Hz)", U::Hz},
          {E::Editable, "LPF (Hz)", U::Hz},
          {E::Fixed, "Period (msec)", U::Milliseconds}}},
        {3,
         1,
         {{E::Editable, "HPF (Hz)", U::Hz},
          {E::Editable, "LPF (Hz)", U::Hz},
          {E::Editable, "Period (msec)", U::Milliseconds}}},
        {4, 2, {{E::Editable, "Harm 1x", U::Orders}, {E::Fixed, "Harm 2x", U::Orders}, kNone}},
        {5, 0, {{E::Fixed, "HPF (Hz)", U::Hz}, {E::Fixed, "LPF (Hz)", U::Hz}, kNone}},
        {5, 1, {{E::Editable, "Lower (Hz)", U::Hz}, {E::Editable, "Upper (Hz)", U::Hz}, kNone}},
        {5,
         2,
         {{E::Editable, "Lower (Harm)", U::Orders},
          {E::Editable, "Upper (Harm)", U::Orders},
          kNone}},
        {5, 3, {{E::Editable, "Range (Hz)", U::Hz}, {E::Editable, "Filter (Hz)", U::Hz}, kNone}},
        {5, 4, {{E::Fixed, "HPF (Hz)", U::Hz}, {E::Fixed, "LPF (Hz)", U::Hz}, kNone}},
        {6,
         0,
         {{E::Editable, "HPF (Hz)", U::Hz},
          {E::Derived, "LPF (Hz)", U::Hz},
          {E::Fixed, "Period (msec)", U::Milliseconds}}},
        {6,
         1,
         {{E::Editable, "HPF (Hz)", U::Hz},
          {E::Derived, "LPF (Hz)", U::Hz},
          {E::Editable, "Period (msec)", U::Milliseconds}}},
        {6,
         2,
         {{E::Fixed, "HPF (Harm)", U::Orders},
          {E::Derived, "LPF (harm)", U::Orders},
          {E::Editable, "Period (rev)", U::Revolutions}}},
        {6,
         3,
         {{E::Editable, "Range (Hz)", U::Hz},
          {E::Editable, "Filter (Hz)", U::Hz},
          {E::Editable, "Period (msec)", U::Milliseconds}}},
    };
    for (const BandCase& c : cases) {
        const BandParameterInfo info =
            BandParameters(MakeMeasure(c.type, c.range, 0, 10, 100, 100).descriptor);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " range " << int(c.range)
                                              << " parameter " << i + 1);
            const BandParameter& p = info.params[i];
            EXPECT_EQ(p.entry, c.params[i].entry);
            EXPECT_EQ(English(p.labelId), c.params[i].label);
            if (p.entry != E::Hidden) {
                EXPECT_EQ(p.unit, c.params[i].unit);
                // Each shown parameter's description is the string just after its label, with text
                // of its own.
                EXPECT_EQ(p.descriptionId, p.labelId + 1);
                EXPECT_FALSE(English(p.descriptionId).empty());
            }
        }
    }
}

struct ClampCase {
    const char* what;
    uint8_t pointKind, type, range, quantity;
    float in[3];
    float out[3];
};

// The presets and limits as the consistency step applies them, each at and
// beyond both limits, inside, and not set.
TEST(BandParameterRules, PresetsAndClampingOfEveryTypeAndRange) {
    // N is the not-set value: as an input it tests the presets and clamps on missing values, as an
    // output that a value stays not set.
    const float N = kNaN;
    // Standard overall levels get the quantity's preset band whatever they held, 10 ... 1000 for
    // velocity even from not set, while parameter 3 is only clamped, -1 to 0 and 2e6 to 1e6. In
    // the frequency range the upper edge stops at 40000 and the lower at half the upper: 100 under
    // 150 becomes 75, and 30000 under 1e5 becomes 20000 once the upper is 40000. A not-set edge
    // stays not set and sets no limit on the other.
    const std::vector<ClampCase> cases = {
        {"overall standard, acceleration", 1, 1, 0, 0, {5, 7, 3}, {100, 10000, 3}},
        {"overall standard, velocity", 1, 1, 0, 1, {N, N, N}, {10, 1000, N}},
        {"overall standard, displacement", 1, 1, 0, 2, {0, 0, -1}, {10, 200, 0}},
        {"overall standard, electricity", 2, 1, 0, 3, {1, 2, 2e6f}, {10, 1000, 1e6f}},
        {"overall frequency, inside", 1, 1, 1, 1, {30, 80, 0}, {30, 80, 0}},
        {"overall frequency, lower above half", 1, 1, 1, 1, {100, 150, 0}, {75, 150, 0}},
        {"overall frequency, edges crossed", 1, 1, 1, 1, {300, 200, 0}, {100, 300, 0}},
        {"overall frequency, upper too high", 1, 1, 1, 1, {10, 50000, 0}, {10, 40000, 0}},
        {"overall frequency, far out above", 1, 1, 1, 1, {30000, 1e5f, 0}, {20000, 40000, 0}},
        {"overall frequency, negative", 1, 1, 1, 1, {-10, -100, 0}, {0, 0, 0}},
        {"overall frequency, lower not set", 1, 1, 1, 1, {N, 50000, 0}, {N, 40000, 0}},
        {"overall frequency, upper not set", 1, 1, 1, 1, {50000, N, 0}, {40000, N, 0}},
        {"peak-factor standard", 1, 2, 0, 1, {10, 400, 300}, {10, 400, 100}},
        {"peak-factor time, short", 1, 2, 1, 0, {10, 400, 5}, {10, 400, 10}},
        {"peak-factor time, long", 1, 2, 1, 0, {10, 400, 20000}, {10, 400, 10240}},
        {"excess time, inside", 1, 3, 1, 0, {100, 8000, 300}, {100, 8000, 300}},
        {"amplitude/phase, low", 1, 4, 2, 2, {0.5f, 7, 9}, {1, 2, 9}},
        {"amplitude/phase, high", 1, 4, 2, 2, {300, 0, 0}, {200, 400, 0}},
        {"amplitude/phase, inside", 1, 4, 2, 2, {3, 99, 0}, {3, 6, 0}},
        {"amplitude/phase, not set", 1, 4, 2, 2, {N, 5, 0}, {N, N, 0}},
        {"spectrum standard, acceleration", 1, 5, 0, 0, {1, 2, 0}, {100, 10000, 0}},
        {"spectrum standard, displacement", 1, 5, 0, 2, {1, 2, 0}, {10, 200, 0}},
        {"spectrum frequency", 1, 5, 1, 2, {300, 500, 0}, {250, 500, 0}},
        {"spectrum harmonic", 1, 5, 2, 2, {0.3f, 0.4f, 0}, {0.2f, 0.4f, 0}},
        {"spectrum envelope, low", 1, 5, 3, 0, {1, 3000, 2}, {2, 5000, 2}},
        {"spectrum envelope, high", 1, 5, 3, 0, {20000, 30000, 2}, {10000, 25000, 2}},
        {"spectrum 1/3-octave, acceleration", 1, 5, 4, 0, {1, 2, 800}, {6.3f, 10000, 800}},
        {"spectrum 1/3-octave, velocity", 1, 5, 4, 1, {1, 2, 800}, {0.8f, 1250, 800}},
        {"waveform standard", 1, 6, 0, 0, {10, 2000, 7}, {10, 2000, 100}},
        {"waveform time, short", 1, 6, 1, 1, {2, 40000, 5}, {2, 40000, 10}},
        {"waveform time, long", 1, 6, 1, 1, {2, 40000, 20000}, {2, 40000, 10240}},
        // Hundredths of an order and of a revolution: the typical 50 orders
        // in 2 revolutions, then at most 1000 orders and 0.5 ... 512 revolutions.
        {"waveform synchronous", 1, 6, 2, 2, {20, 5000, 200}, {20, 5000, 200}},
        {"waveform synchronous, far out", 1, 6, 2, 2, {2e5f, 3e5f, 0.1f}, {5e4f, 1e5f, 50}},
        {"waveform synchronous, long", 1, 6, 2, 2, {0, 1000, 60000}, {0, 1000, 51200}},
        {"waveform envelope, low", 1, 6, 3, 0, {0.5f, 4000, 0.5f}, {0.8f, 5000, 1}},
        {"waveform envelope, high", 1, 6, 3, 0, {2e4f, 3e4f, 2e5f}, {10000, 25000, 100000}},
    };
    // For amplitude/phase the first parameter is held to 1 ... 200 and the second set to twice it:
    // 0.5 becomes 1 and 2, 300 becomes 200 and 400, and a not-set first leaves the second not set.
    // Frequency and harmonic spectra keep the lower edge at half the upper: 300 under 500 becomes
    // 250, 0.3 under 0.4 becomes 0.2.
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a measure as created, then made consistent on a point of the case's kind.
        MeasureRecord m = MakeMeasure(c.type, c.range, c.quantity, c.in[0], c.in[1], c.in[2]);
        const PointRecord point = MakePoint(c.pointKind);
        MakeMeasureConsistent(m, &point);
        ExpectSameFloat(m.descriptor.param1, c.out[0], "parameter 1");
        ExpectSameFloat(m.descriptor.param2, c.out[1], "parameter 2");
        ExpectSameFloat(m.descriptor.param3, c.out[2], "parameter 3");
        // The limits the page is given hold the values that were kept.
        const BandParameterInfo info = BandParameters(m.descriptor);
        const float kept[3] = {m.descriptor.param1, m.descriptor.param2, m.descriptor.param3};
        for (int i = 0; i < 3; ++i)
            if (IsSet(kept[i])) {
                EXPECT_GE(kept[i], info.params[i].lower) << "parameter " << i + 1;
                EXPECT_LE(kept[i], info.params[i].upper) << "parameter " << i + 1;
            }
    }
}

TEST(BandParameterRules, SwitchingASpectrumIntoOrdersShowsTheBandInOrders) {
    // A harmonic band is kept in hundredths of an order: 10 ... 1000 Hz become
    // 0.1 ... 10 orders on the page with the same stored numbers, and back.
    AcquisitionDescriptor d =
        MakeMeasure(kMeasureSpectrum, kRangeFrequency, 2, 10, 1000).descriptor;
    ChangeRangeType(d, kRangeHarmonic);
    EXPECT_FLOAT_EQ(d.param1, 10.0f);
    EXPECT_FLOAT_EQ(d.param2, 1000.0f);
    // MeasureUnitsPerShown gives 100 for the harmonic band and 1 after the switch back, so the
    // page shows 0.1 and 10 orders, then 10 and 1000 Hz.
    EXPECT_FLOAT_EQ(d.param1 / MeasureUnitsPerShown(d, 0), 0.1f);
    EXPECT_FLOAT_EQ(d.param2 / MeasureUnitsPerShown(d, 1), 10.0f);
    ChangeRangeType(d, kRangeFrequency);
    EXPECT_FLOAT_EQ(d.param1 / MeasureUnitsPerShown(d, 0), 10.0f);
    EXPECT_FLOAT_EQ(d.param2 / MeasureUnitsPerShown(d, 1), 1000.0f);
    ChangeRangeType(d, kRangeEnvelope);  // neither side in orders
    // The envelope switch leaves the stored upper edge at 1000.
    EXPECT_FLOAT_EQ(d.param2, 1000.0f);
}

TEST(BandParameterRules, SwitchingAWaveformIntoAndOutOfOrdersScalesTheBand) {
    AcquisitionDescriptor d =
        MakeMeasure(kMeasureWaveform, kRangeTimeDomain, 2, 10, 1000).descriptor;
    // Unlike the spectrum, the waveform's stored band is divided by 100 on the way into orders, 10
    // to 0.1 and 1000 to 10, and multiplied by 100 on the way out.
    ChangeRangeType(d, kRangeSynchronous);
    EXPECT_FLOAT_EQ(d.param1, 0.1f);
    EXPECT_FLOAT_EQ(d.param2, 10.0f);
    ChangeRangeType(d, kRangeSynchronous);  // no change of range: no change of band
    EXPECT_FLOAT_EQ(d.param2, 10.0f);
    ChangeRangeType(d, kRangeTimeDomain);
    EXPECT_FLOAT_EQ(d.param1, 10.0f);
    EXPECT_FLOAT_EQ(d.param2, 1000.0f);

    // A not-set edge stays not set through the scaling.
    d.param1 = kNaN;
    ChangeRangeType(d, kRangeSynchronous);
    EXPECT_TRUE(std::isnan(d.param1));
}

// ---- Values the page derives ---------------------------------------------------

TEST(PageBandValues, EnvelopeRangeIsLimitedByTheFilterCentre) {
    // The bandwidth is 0.12246 × the filter centre rounded up to a multiple of 100: 5000 gives
    // 612.3 and so 700, 25000 gives 3061.5 and so 3100.
    EXPECT_FLOAT_EQ(EnvelopeBandwidth(5000), 700);
    EXPECT_FLOAT_EQ(EnvelopeBandwidth(25000), 3100);
    EXPECT_FLOAT_EQ(EnvelopeBandwidth(8165), 1000);  // 0.12246 * 8165 = 999.9
    EXPECT_FLOAT_EQ(EnvelopeBandwidth(8166), 1100);  // 0.12246 * 8166 = 1000.01

    MeasureRecord m = MakeMeasure(kMeasureSpectrum, kRangeEnvelope, 0, 1000, 5000, 0);
    MakeMeasureConsistent(m, nullptr);
    EXPECT_FLOAT_EQ(m.descriptor.param1, 1000) << "the consistency step allows up to 10000";
    // The page narrows the envelope range to the bandwidth of the 5000 Hz filter, 700, and gives 2
    // ... 700 as its limits, with the filter held between 5000 and 25000.
    const BandParameterInfo info = ApplyPageBandValues(m.descriptor);
    EXPECT_FLOAT_EQ(m.descriptor.param1, 700);
    EXPECT_FLOAT_EQ(info.params[0].lower, 2);
    EXPECT_FLOAT_EQ(info.params[0].upper, 700);
    EXPECT_FLOAT_EQ(info.params[1].lower, 5000);
    EXPECT_FLOAT_EQ(info.params[1].upper, 25000);
    // A second consistency pass keeps the 700 the page wrote.
    MakeMeasureConsistent(m, nullptr);
    EXPECT_FLOAT_EQ(m.descriptor.param1, 700) << "and is saved so";

    m.descriptor.param1 = 300;  // a narrower range is kept
    ApplyPageBandValues(m.descriptor);
    EXPECT_FLOAT_EQ(m.descriptor.param1, 300);
}

TEST(PageBandValues, WaveformLowPassAndPeriodFollowTheSampleLength) {
    struct Case {
        const char* what;
        uint8_t range, resolution;
        float p1, p2, period;
        float lowPass, keptPeriod, keptP1;
    };
    // The low-pass is samples / (2.56 × period): 1024 / (2.56 × 0.1 s) = 4000 Hz, and 10 ms gives
    // 40000. Five milliseconds would need 80000, above 40000, so the period is raised to 10 ms; a
    // period of 0 becomes 10 ms the same way. With the period not set nothing is derived and
    // parameter 2 keeps 123.
    const std::vector<Case> cases = {
        {"1024 samples in 10 ms", kRangeTimeDomain, 2, 5, 0, 10, 40000, 10, 5},
        {"1024 samples in 5 ms", kRangeTimeDomain, 2, 5, 0, 5, 40000, 10, 5},
        {"1024 samples in 100 ms", kRangeTimeDomain, 2, 5, 0, 100, 4000, 100, 5},
        {"no period", kRangeTimeDomain, 2, 5, 0, 0, 40000, 10, 5},
        {"period not set", kRangeTimeDomain, 2, 5, 123, kNaN, 123, kNaN, 5},
        {"standard, 2048 samples", kRangeStandard, 3, 10, 0, 100, 8000, 100, 10},
        // 2 revolutions (200 hundredths): 50 orders (5000 hundredths).
        {"synchronous, 256 in 2 rev", kRangeSynchronous, 0, 20, 0, 200, 5000, 200, 0},
        {"synchronous, 1024 in 8 rev", kRangeSynchronous, 2, 0, 0, 800, 5000, 800, 0},
    };
    // In orders, 256 / (2.56 × 2 revolutions) = 50 orders, stored as 5000 hundredths; 1024 in 8
    // revolutions gives the same 50. Parameter 1 ends at 0 in both synchronous cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AcquisitionDescriptor d =
            MakeMeasure(kMeasureWaveform, c.range, 0, c.p1, c.p2, c.period).descriptor;
        d.resolution = c.resolution;
        ApplyPageBandValues(d);
        ExpectSameFloat(d.param2, c.lowPass, "low-pass");
        ExpectSameFloat(d.param3, c.keptPeriod, "period");
        ExpectSameFloat(d.param1, c.keptP1, "parameter 1");
    }
}

TEST(PageBandValues, EnvelopeWaveformRangeAndPeriodMeetTheBandwidth) {
    // 256 samples in 200 ms: 500 Hz, well inside the 3100 Hz of a 25 kHz filter.
    AcquisitionDescriptor d =
        MakeMeasure(kMeasureWaveform, kRangeEnvelope, 0, 2000, 25000, 200).descriptor;
    BandParameterInfo info = ApplyPageBandValues(d);
    // The range, parameter 1, is set to the 500 Hz the period gives, although 2000 was asked; the
    // limits are 5 ... 3100 for it and 200 ... 100000 for the period.
    EXPECT_FLOAT_EQ(d.param1, 500);
    EXPECT_FLOAT_EQ(d.param3, 200);
    EXPECT_FLOAT_EQ(info.params[0].lower, 5);
    EXPECT_FLOAT_EQ(info.params[0].upper, 3100);
    EXPECT_FLOAT_EQ(info.params[2].lower, 200);
    EXPECT_FLOAT_EQ(info.params[2].upper, 100000);

    // 10 ms would need 10 kHz; a 5 kHz filter allows 700 Hz, so the period grows.
    d = MakeMeasure(kMeasureWaveform, kRangeEnvelope, 0, 2000, 5000, 10).descriptor;
    info = ApplyPageBandValues(d);
    EXPECT_FLOAT_EQ(d.param1, 700);
    // The period becomes 256 samples / (2.56 × 700 Hz) ≈ 142.857 ms; 390.625 is 1000 / 2.56.
    EXPECT_NEAR(d.param3, 256 * 390.625 / 700, 1e-3);
    EXPECT_FLOAT_EQ(info.params[0].upper, 700);
}

// ---- The consistency step on whole measures -------------------------------------

TEST(MakeMeasureConsistent, DefaultTypicalMeasuresKeepTheirSettings) {
    for (int i = 0; i < kDefaultTypicalMeasureCount; ++i) {
        SCOPED_TRACE(i + 1);
        MeasureRecord stored;
        FillDefaultTypicalMeasure(i, 0x1234, stored);
        MeasureRecord expected = stored;

        MeasureRecord typical = stored;
        // Each default typical measure is already consistent: a pass without a point changes no
        // byte.
        MakeMeasureConsistent(typical, nullptr);
        EXPECT_TRUE(SameBytes(typical, expected));
        EXPECT_FLOAT_EQ(typical.descriptor.param2, expected.descriptor.param2);

        // Made into a measure of a vibration point, only the point's units come in.
        const PointRecord point = MakePoint(kPointVibration, "m/s^");
        MeasureRecord onPoint = stored;
        MakeMeasureConsistent(onPoint, &point);
        std::memcpy(expected.units, point.units, kUnitsSize);
        EXPECT_TRUE(SameBytes(onPoint, expected));
    }
}

TEST(MakeMeasureConsistent, NonsenseBecomesAValidOverallLevel) {
    // Values outside every list: type 200, range 9, quantity 77, resolution 50, window 7, sync and
    // averaging 9, no averages, alarming 77, and reliability limits crossed.
    MeasureRecord m = MakeMeasure(200, 9, 77, kNaN, kNaN, kNaN);
    m.descriptor.resolution = 50;
    m.descriptor.window = 7;
    m.sync = 9;
    m.averagingType = 9;
    m.averages = 0;
    m.alarmingType = 77;
    m.level1 = 3;
    m.relativeAlarm = 0.2f;
    m.reliabilityLow = 5;
    m.reliabilityHigh = 2;
    const PointRecord point = MakePoint(kPointVibration, "m/s^");
    MakeMeasureConsistent(m, &point);

    const AcquisitionDescriptor& d = m.descriptor;
    EXPECT_EQ(d.measureType, kMeasureOverall);
    EXPECT_EQ(d.rangeType, kRangeStandard);
    // Quantity 77 falls back to displacement on a vibration point, whose band preset is 10 ...
    // 200.
    EXPECT_EQ(d.quantity, kQuantityDisplacement);
    EXPECT_EQ(d.resolution, kMaxSampleResolution);
    EXPECT_EQ(d.window, 1) << "overall levels are on a Hz scale";
    EXPECT_EQ(m.sync, 0);
    EXPECT_FLOAT_EQ(d.param1, 10);
    EXPECT_FLOAT_EQ(d.param2, 200);
    EXPECT_TRUE(std::isnan(d.param3)) << "not shown for overall levels, left not set";
    EXPECT_EQ(m.averagingType, kAveragingLinear);
    EXPECT_EQ(m.averages, 1);
    // The unknown alarming type becomes not defined, which clears level1 and the relative alarm.
    EXPECT_EQ(m.alarmingType, kAlarmNotDefined);
    EXPECT_TRUE(std::isnan(m.level1));
    EXPECT_TRUE(std::isnan(m.relativeAlarm));
    EXPECT_FLOAT_EQ(m.reliabilityLow, 5);
    // The crossed limits are untangled by raising the upper to the lower, 2 to 5.
    EXPECT_FLOAT_EQ(m.reliabilityHigh, 5);
    EXPECT_EQ(ReadText(m.units), "m/s^");

    // A spectrum keeps no more lines than the instrument knows.
    MeasureRecord spectrum = MakeMeasure(kMeasureSpectrum, kRangeFrequency, 0, 2, 500);
    spectrum.descriptor.resolution = 50;
    MakeMeasureConsistent(spectrum, &point);
    // The random test below allows spectra at most 7 and other types at most 12.
    EXPECT_EQ(spectrum.descriptor.resolution, kMaxSpectrumResolution);
}

TEST(MakeMeasureConsistent, ManualEntryPointKeepsItsOwnParameters) {
    MeasureRecord m = MakeMeasure(kMeasureSpectrum, kRangeHarmonic, kQuantityVelocity, 5000, 3, -1);
    m.sync = kSyncHarmonic;
    m.descriptor.resolution = 3;
    m.averagingType = kAveragingExponential;
    m.averages = 8;
    m.alarmingType = kAlarmUpper;
    m.level1 = 5;
    m.level2 = 7;
    m.level3 = 6;
    const PointRecord point = MakePoint(kPointManual, "kg");
    MakeMeasureConsistent(m, &point);

    const AcquisitionDescriptor& d = m.descriptor;
    // A spectrum's settings on a manual point: only the type is changed to manual.
    EXPECT_EQ(d.measureType, kMeasureManual);
    EXPECT_EQ(d.window, 1);
    EXPECT_EQ(d.quantity, kQuantityVelocity);
    EXPECT_EQ(ReadText(m.units), "kg");
    // No band, averaging or resolution rules for values typed in by hand.
    EXPECT_FLOAT_EQ(d.param1, 5000);
    EXPECT_FLOAT_EQ(d.param2, 3);
    EXPECT_FLOAT_EQ(d.param3, -1);
    EXPECT_EQ(d.rangeType, kRangeHarmonic);
    EXPECT_EQ(d.resolution, 3);
    EXPECT_EQ(m.averagingType, kAveragingExponential);
    // The alarm rules hold for every measure.
    EXPECT_EQ(m.alarmingType, kAlarmUpper);
    // Upper alarming orders the levels downward: 5, 7, 6 becomes 5, 5, 5, each level held to at
    // most the one before.
    EXPECT_FLOAT_EQ(m.level2, 5);
    EXPECT_FLOAT_EQ(m.level3, 5);

    // An out-of-sector alarm has no meaning for a manual entry.
    m.alarmingType = kAlarmOutOfSector;
    MakeMeasureConsistent(m, &point);
    EXPECT_EQ(m.alarmingType, kAlarmNotDefined);
    EXPECT_TRUE(std::isnan(m.level1));
}

TEST(MakeMeasureConsistent, PointKindDecidesTypeAndQuantity) {
    // On a temperature point every measure is an overall level in degrees.
    MeasureRecord m = MakeMeasure(kMeasureWaveform, kRangeSynchronous, kQuantityVelocity, 1, 2, 3);
    m.sync = kSyncHarmonic;
    const PointRecord temperature = MakePoint(kPointTemperature, "Grad");
    MakeMeasureConsistent(m, &temperature);
    EXPECT_EQ(m.descriptor.measureType, kMeasureOverall);
    EXPECT_EQ(m.descriptor.rangeType, kRangeStandard);
    EXPECT_EQ(m.sync, 0);
    EXPECT_EQ(m.descriptor.window, 1) << "derived from the type that is kept";
    EXPECT_EQ(m.descriptor.quantity, kQuantityTemperature);
    // The preset of a temperature overall level puts 1000 in parameter 2.
    EXPECT_FLOAT_EQ(m.descriptor.param2, 1000);

    // Moved to a vibration point it stays an overall level, now in displacement.
    const PointRecord vibration = MakePoint(kPointVibration, "m/s^");
    MakeMeasureConsistent(m, &vibration);
    EXPECT_EQ(m.descriptor.measureType, kMeasureOverall);
    // The quantity follows the new point kind, and the band preset follows the quantity.
    EXPECT_EQ(m.descriptor.quantity, kQuantityDisplacement);
    EXPECT_FLOAT_EQ(m.descriptor.param1, 10);
    EXPECT_FLOAT_EQ(m.descriptor.param2, 200);

    struct Case {
        uint8_t pointKind, type, range, quantity;
        uint8_t keptType, keptQuantity;
    };
    // Electricity points get quantity 3 and acoustic points 4; on vibration points a 1/3-octave
    // spectrum drops quantity 2 to 1, envelopes fall to 0, and 6 falls to 2. A manual point's
    // unknown quantity becomes kQuantityOther.
    const std::vector<Case> cases = {
        {kPointElectricity, kMeasureSpectrum, kRangeStandard, 0, kMeasureSpectrum, 3},
        {kPointAcoustic, kMeasureManual, 0, 0, kMeasureOverall, 4},
        {kPointVibration, kMeasureSpectrum, kRangeThirdOctave, 2, kMeasureSpectrum, 1},
        {kPointVibration, kMeasureSpectrum, kRangeEnvelope, 2, kMeasureSpectrum, 0},
        {kPointVibration, kMeasureWaveform, kRangeEnvelope, 1, kMeasureWaveform, 0},
        {kPointVibration, kMeasurePeakFactor, kRangeStandard, 6, kMeasurePeakFactor, 2},
        {kPointElectricity, kMeasureSpectrum, kRangeEnvelope, 0, kMeasureSpectrum, 3},
        {kPointManual, kMeasureManual, 0, 99, kMeasureManual, kQuantityOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.pointKind) << "/" << int(c.type) << "/"
                                          << int(c.range) << "/" << int(c.quantity));
        MeasureRecord r = MakeMeasure(c.type, c.range, c.quantity, 2000, 10000, 100);
        const PointRecord p = MakePoint(c.pointKind);
        MakeMeasureConsistent(r, &p);
        EXPECT_EQ(r.descriptor.measureType, c.keptType);
        EXPECT_EQ(r.descriptor.quantity, c.keptQuantity);
    }
}

TEST(MakeMeasureConsistent, RangeOrderFlagAndHzScaleFollowTheType) {
    struct Case {
        uint8_t type, range, sync;
        uint8_t keptRange, keptSync, hzScale;
    };
    // Unknown ranges fall to 0; amplitude/phase is held to range 2, and range 2 sets sync to 2
    // while any other range clears it. Window is 1 for overall levels and for spectra of ranges 0,
    // 1 and 4. Resolution 6 is kept except on a 1/3-octave spectrum, which gets 3.
    const std::vector<Case> cases = {
        {kMeasureOverall, 3, 2, 0, 0, 1},        {kMeasureExcess, 1, 2, 1, 0, 0},
        {kMeasureAmplitudePhase, 0, 0, 2, 2, 0}, {kMeasureSpectrum, 2, 0, 2, 2, 0},
        {kMeasureSpectrum, 1, 2, 1, 0, 1},       {kMeasureSpectrum, 4, 2, 4, 0, 1},
        {kMeasureSpectrum, 5, 2, 0, 0, 1},       {kMeasureWaveform, 2, 0, 2, 2, 0},
        {kMeasureWaveform, 4, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.type) << "/" << int(c.range));
        MeasureRecord m = MakeMeasure(c.type, c.range, 0, 1, 2, 100);
        m.sync = c.sync;
        m.descriptor.resolution = 6;
        MakeMeasureConsistent(m, nullptr);
        EXPECT_EQ(m.descriptor.rangeType, c.keptRange);
        EXPECT_EQ(m.sync, c.keptSync);
        EXPECT_EQ(m.descriptor.window, c.hzScale);
        EXPECT_EQ(m.descriptor.resolution, c.keptRange == kRangeThirdOctave ? 3 : 6);
    }
}

TEST(MakeMeasureConsistent, AveragingOfWaveformsAndVectors) {
    struct Case {
        uint8_t type, range, averaging;
        uint16_t averages;
        uint8_t keptAveraging;
        uint16_t keptAverages;
    };
    // Time-domain waveforms are held to linear averaging with one average; amplitude/phase is
    // moved from exponential to linear; the count is capped at 10240, and an unknown type 7 with
    // no averages becomes linear with one.
    const std::vector<Case> cases = {
        {kMeasureWaveform, kRangeTimeDomain, kAveragingPeakHold, 8, kAveragingLinear, 1},
        {kMeasureWaveform, kRangeStandard, kAveragingNone, 8, kAveragingNone, 8},
        {kMeasureWaveform, kRangeSynchronous, kAveragingExponential, 8, kAveragingExponential, 8},
        {kMeasureWaveform, kRangeSynchronous, kAveragingLinear, 8, kAveragingLinear, 8},
        {kMeasureAmplitudePhase, kRangeHarmonic, kAveragingExponential, 8, kAveragingLinear, 8},
        {kMeasureSpectrum, kRangeStandard, kAveragingPeakHold, 20000, kAveragingPeakHold, 10240},
        {kMeasureSpectrum, kRangeStandard, 7, 0, kAveragingLinear, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.type) << "/" << int(c.range) << " averaging " << int(c.averaging));
        MeasureRecord m = MakeMeasure(c.type, c.range, 0, 1, 2, 100);
        m.averagingType = c.averaging;
        m.averages = c.averages;
        MakeMeasureConsistent(m, nullptr);
        EXPECT_EQ(m.averagingType, c.keptAveraging);
        EXPECT_EQ(m.averages, c.keptAverages);
    }
}

struct LevelCase {
    const char* what;
    uint8_t type, alarming;
    float in[8];  // level1..4, relative alarm, relative warning, reliability low, high
    uint8_t keptAlarming;
    float out[8];
};

TEST(MakeMeasureConsistent, AlarmLevelsAreOrderedAndClearedByAlarmingType) {
    const float N = kNaN;
    // Each set level is held to at most the last set one before it, not-set levels skipped: 5, N,
    // 7 gives 5, N, 5. The relative warning is held to the relative alarm and both to at least 1;
    // a reliability high below the low is raised to it. Not defined clears levels and relatives
    // but keeps the reliability limits.
    const std::vector<LevelCase> cases = {
        {"upper: alarm 5, warning 7, attention 6",
         1,
         kAlarmUpper,
         {5, 7, 6, N, N, N, N, N},
         kAlarmUpper,
         {5, 5, 5, N, N, N, N, N}},
        {"lower, already ordered",
         1,
         kAlarmLower,
         {2, 1.5f, 1, N, N, N, N, N},
         kAlarmLower,
         {2, 1.5f, 1, N, N, N, N, N}},
        {"a level not set is skipped",
         1,
         kAlarmUpper,
         {5, N, 7, N, N, N, N, N},
         kAlarmUpper,
         {5, N, 5, N, N, N, N, N}},
        {"first level not set",
         1,
         kAlarmInRange,
         {N, 4, 6, 5, N, N, N, N},
         kAlarmInRange,
         {N, 4, 4, 4, N, N, N, N}},
        {"relative levels",
         1,
         kAlarmUpper,
         {N, N, N, N, 2, 3, N, N},
         kAlarmUpper,
         {N, N, N, N, 2, 2, N, N}},
        {"relative alarm below one",
         1,
         kAlarmUpper,
         {N, N, N, N, 0.5f, 0.2f, N, N},
         kAlarmUpper,
         {N, N, N, N, 1, 1, N, N}},
        {"reliability crossed",
         1,
         kAlarmUpper,
         {N, N, N, N, N, N, 9, 4},
         kAlarmUpper,
         {N, N, N, N, N, N, 9, 9}},
        {"not defined clears every level",
         5,
         kAlarmNotDefined,
         {1, 2, 3, 4, 5, 6, 1, 2},
         kAlarmNotDefined,
         {N, N, N, N, N, N, 1, 2}},
        {"out of sector: phases are not ordered",
         4,
         kAlarmOutOfSector,
         {5, 6, 300, 60, 2, 1, 1, 2},
         kAlarmOutOfSector,
         {5, 5, 300, 60, 2, 1, N, N}},
        {"vector with an upper alarm",
         4,
         kAlarmUpper,
         {5, 6, 7, 8, 2, 1, 1, 2},
         kAlarmNotDefined,
         {N, N, N, N, N, N, 1, 2}},
        {"spectrum with a sector alarm",
         5,
         kAlarmOutOfSector,
         {5, 6, 7, 8, 2, 1, 1, 2},
         kAlarmNotDefined,
         {N, N, N, N, N, N, 1, 2}},
        {"unknown alarming type",
         1,
         42,
         {1, 2, 3, 4, 2, 1, 1, 2},
         kAlarmNotDefined,
         {N, N, N, N, N, N, 1, 2}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Amplitude/phase measures are built with range 2, the others with range 0.
        MeasureRecord m = MakeMeasure(c.type, c.type == kMeasureAmplitudePhase ? 2 : 0, 0);
        m.alarmingType = c.alarming;
        for (int n = 1; n <= 4; ++n) m.setLevel(n, c.in[n - 1]);
        m.relativeAlarm = c.in[4];
        m.relativeWarning = c.in[5];
        m.reliabilityLow = c.in[6];
        m.reliabilityHigh = c.in[7];
        // Out of sector orders only the two amplitude levels, keeps the phases and relatives, and
        // clears both reliability limits; a type that does not allow the alarming gets not
        // defined.
        MakeMeasureConsistent(m, nullptr);
        EXPECT_EQ(m.alarmingType, c.keptAlarming);
        const float out[8] = {m.level1,         m.level2,         m.level3,
                              m.level4,         m.relativeAlarm,  m.relativeWarning,
                              m.reliabilityLow, m.reliabilityHigh};
        const char* names[8] = {"level1",          "level2",          "level3",
                                "level4",          "relative alarm",  "relative warning",
                                "reliability low", "reliability high"};
        for (int i = 0; i < 8; ++i) ExpectSameFloat(out[i], c.out[i], names[i]);
    }
}

TEST(MakeMeasureConsistent, UnitsComeFromThePointAndStayTerminated) {
    PointRecord point = MakePoint(kPointAcoustic);
    std::memcpy(point.units, "ABCDEFG", kUnitsSize);  // no room left for the terminator
    MeasureRecord m = MakeMeasure(kMeasureOverall, 0, 0);
    std::memcpy(m.units, "xyz", 4);
    MakeMeasureConsistent(m, &point);
    // The copy loses its last character to the terminator, which sits in the last byte.
    EXPECT_EQ(ReadText(m.units), "ABCDEF");
    EXPECT_EQ(m.units[kUnitsSize - 1], 0);

    MeasureRecord typical = MakeMeasure(kMeasureOverall, 0, 0);
    std::memcpy(typical.units, "xyz", 4);
    MakeMeasureConsistent(typical, nullptr);
    EXPECT_EQ(ReadText(typical.units), "xyz") << "a typical measure has no point to copy from";
}

// Whatever the record holds, one pass leaves it in a state that obeys every
// rule, and a second pass finds nothing to change.
TEST(MakeMeasureConsistent, AnyRecordBecomesConsistentInOnePass) {
    const float values[] = {kNaN,    -5.0f,    0.0f,     0.5f, 3.0f,     150.0f,   999.0f,
                            5000.0f, 30000.0f, 60000.0f, 2e6f, INFINITY, -INFINITY};
    const uint8_t alarmings[] = {0, 1, 2, 3, 4, 5, 9, 255};
    // A fixed seed makes every run draw the same 3000 records, and the trace names the round that
    // failed.
    std::mt19937 random(20240611);
    const auto pick = [&](auto& list) {
        return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
    };
    const auto upTo = [&](int last) {
        return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, last)(random));
    };

    for (int round = 0; round < 3000; ++round) {
        // Types up to 8 and ranges up to 6 go past the valid ones, as do quantities up to 8 and
        // resolutions up to 60.
        MeasureRecord m =
            MakeMeasure(upTo(8), upTo(6), upTo(8), pick(values), pick(values), pick(values));
        m.descriptor.resolution = upTo(60);
        m.descriptor.window = upTo(3);
        m.sync = upTo(3);
        m.averagingType = upTo(6);
        // A NaN pick fails the > 0 test, so it gives 0 averages like any pick that is not
        // positive.
        m.averages = static_cast<uint16_t>(pick(values) > 0 ? 30000 : 0);
        m.alarmingType = pick(alarmings);
        for (int n = 1; n <= 4; ++n) m.setLevel(n, pick(values));
        m.relativeAlarm = pick(values);
        m.relativeWarning = pick(values);
        m.reliabilityLow = pick(values);
        m.reliabilityHigh = pick(values);
        // Kind 5 means no point; the rules then checked are a vibration point's, as for
        // NormalizeMeasure without its point.
        const uint8_t kind = upTo(5);  // 5: no point, a typical measure
        const PointRecord point = MakePoint(kind, "u");
        const PointRecord* p = kind < 5 ? &point : nullptr;
        const uint8_t ruleKind = p ? kind : uint8_t{kPointVibration};
        SCOPED_TRACE(::testing::Message() << "round " << round << ", point kind " << int(kind));

        MakeMeasureConsistent(m, p);
        MeasureRecord again = m;
        MakeMeasureConsistent(again, p);
        // A second pass must change no byte: one pass reaches a state every rule already accepts.
        ASSERT_TRUE(SameBytes(again, m)) << "a second pass changed the record";

        const AcquisitionDescriptor& d = m.descriptor;
        const auto types = AllowedMeasureTypes(ruleKind);
        ASSERT_NE(std::find(types.begin(), types.end(), d.measureType), types.end());
        if (d.measureType != kMeasureManual) {
            const auto ranges = AllowedRangeTypes(d.measureType);
            ASSERT_NE(std::find(ranges.begin(), ranges.end(), d.rangeType), ranges.end());
        }
        ASSERT_LE(d.rangeType, kRangeThirdOctave);
        ASSERT_LE(d.quantity, kQuantityOther);
        // The resolution cap is 7 for spectra and 12 otherwise.
        ASSERT_LE(d.resolution, d.measureType == kMeasureSpectrum ? 7 : 12);
        ASSERT_EQ(d.window, HzScaleFlag(d.measureType, d.rangeType));
        ASSERT_TRUE(m.sync == 0 || m.sync == kSyncHarmonic);
        ASSERT_LE(m.averagingType, kAveragingExponential);
        ASSERT_TRUE(m.averages >= 1 && m.averages <= 10240);

        const auto alarmingTypes = AllowedAlarmingTypes(d.measureType);
        ASSERT_NE(std::find(alarmingTypes.begin(), alarmingTypes.end(), m.alarmingType),
                  alarmingTypes.end());
        if (m.alarmingType == kAlarmNotDefined) {
            for (int n = 1; n <= 4; ++n) ASSERT_TRUE(std::isnan(m.level(n)));
        }
        if (m.alarmingType == kAlarmOutOfSector) {
            ASSERT_TRUE(std::isnan(m.reliabilityHigh));
        }
        float last = NAN;
        // The set levels must not rise from one to the next: all four for alarming types below 4,
        // only the first two otherwise, where levels 3 and 4 are phases.
        for (int n = 1; n <= (m.alarmingType < 4 ? 4 : 2); ++n) {
            if (!IsSet(m.level(n))) continue;
            ASSERT_FALSE(IsSet(last) && m.level(n) > last) << "level " << n;
            last = m.level(n);
        }
        // A NaN compares false, so a not-set value passes these three checks.
        ASSERT_FALSE(m.relativeAlarm < 1.0f);
        ASSERT_FALSE(m.relativeWarning < 1.0f);
        ASSERT_FALSE(m.reliabilityLow > m.reliabilityHigh);

        // A manual point's band parameters are kept as given, so no limits are checked for them.
        if (ruleKind == kPointManual) continue;
        const BandParameterInfo info = BandParameters(d);
        const float kept[3] = {d.param1, d.param2, d.param3};
        for (int i = 0; i < 3; ++i) {
            if (!IsSet(kept[i])) continue;
            ASSERT_GE(kept[i], info.params[i].lower) << "parameter " << i + 1;
            ASSERT_LE(kept[i], info.params[i].upper) << "parameter " << i + 1;
        }
        if (d.measureType == kMeasureAmplitudePhase && IsSet(d.param1)) {
            // The amplitude/phase band's upper edge is exactly twice its lower one.
            ASSERT_EQ(d.param2, 2 * d.param1);
        }
    }
}

// ---- On the document's tables ------------------------------------------------------

class MeasureTableTest : public testing::DatabaseFixture {
  protected:
    MeasureTableTest() : DatabaseFixture(Texts::Unchanged) {}
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        // The unit is created without a template, and its id is read from the new record.
        unit = doc.table(Table::Unit).Get<UnitRecord>(doc.CreateUnit(nullptr, doc.glid()))->hdr.id;
    }

    // A point of the kind, returning its record index.
    uint32_t AddPoint(uint8_t kind, const char* units) {
        const PointRecord templ = MakePoint(kind, units);
        return doc.CreatePoint(&templ, doc.glid(), unit);
    }
    const PointRecord& PointAt(uint32_t index) {
        return *doc.table(Table::Point).Get<PointRecord>(index);
    }
    MeasureRecord& MeasureAt(uint32_t index) {
        return *doc.table(Table::Measure).Get<MeasureRecord>(index);
    }

    uint16_t unit = 0;
};

TEST_F(MeasureTableTest, AsTheDocumentsHookEveryNewMeasureIsConsistent) {
    // With the hook set, CreateMeasure makes a spectrum on a temperature point into an overall
    // level in degrees, with the point's units and the 1000 preset.
    doc.hooks().normalizeMeasure = NormalizeMeasure;
    const uint32_t pointIndex = AddPoint(kPointTemperature, "Grad.C");
    const uint16_t point = PointAt(pointIndex).hdr.id;
    const MeasureRecord templ = MakeMeasure(kMeasureSpectrum, kRangeEnvelope, 0, 1, 2, 3);
    const uint32_t index = doc.CreateMeasure(&templ, doc.glid(), unit, point);
    ASSERT_NE(index, 0u);
    const MeasureRecord& m = MeasureAt(index);
    EXPECT_EQ(m.descriptor.measureType, kMeasureOverall);
    EXPECT_EQ(m.descriptor.quantity, kQuantityTemperature);
    EXPECT_EQ(ReadText(m.units), "Grad.C");
    EXPECT_FLOAT_EQ(m.descriptor.param2, 1000);
}

TEST_F(MeasureTableTest, NormalizeOnTheTablesAndRecount) {
    const uint32_t pointIndex = AddPoint(kPointVibration, "m/s^");
    const uint16_t point = PointAt(pointIndex).hdr.id;
    const uint32_t index = doc.CreateMeasure(nullptr, doc.glid(), unit, point);
    ASSERT_NE(index, 0u);
    // Without the hook the creation leaves the type as written; 99 and a count of 40 are set by
    // hand, and two data sets are created under the measure.
    MeasureAt(index).descriptor.measureType = 99;
    MeasureAt(index).dataSetCount = 40;
    ASSERT_NE(doc.CreateDataSet(nullptr, doc.glid(), unit, point, MeasureAt(index).hdr.id), 0u);
    ASSERT_NE(doc.CreateDataSet(nullptr, doc.glid(), unit, point, MeasureAt(index).hdr.id), 0u);

    NormalizeMeasure(doc, index, pointIndex);
    EXPECT_EQ(MeasureAt(index).descriptor.measureType, kMeasureOverall);
    EXPECT_EQ(ReadText(MeasureAt(index).units), "m/s^");
    EXPECT_EQ(MeasureAt(index).dataSetCount, 40) << "counted only when asked";

    NormalizeMeasureAndRecount(doc, index, pointIndex);
    // The recount finds the two data sets created above.
    EXPECT_EQ(MeasureAt(index).dataSetCount, 2);

    // Without its point the measure is held to a vibration point's rules and
    // keeps its units; index 0 is the reserved record, never a point.
    std::memcpy(MeasureAt(index).units, "own", 4);
    MeasureAt(index).descriptor.quantity = 5;
    NormalizeMeasure(doc, index, 0);
    // Quantity 5 falls to displacement, as on a vibration point.
    EXPECT_EQ(MeasureAt(index).descriptor.quantity, kQuantityDisplacement);
    EXPECT_EQ(ReadText(MeasureAt(index).units), "own");

    // Indexes that name no measure change nothing.
    NormalizeMeasure(doc, 0, pointIndex);
    NormalizeMeasure(doc, 1000, pointIndex);
}

}  // namespace
}  // namespace tandrel
