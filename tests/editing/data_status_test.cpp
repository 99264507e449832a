// Alarm statuses: how a result is judged against its measure's settings, how
// a recording of two channels and the structure above it take the worst
// status, and the re-evaluation after a measure's levels change.
#include "editing/DataStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "editing/ProjectedStatus.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// The not-set value. Every level of an Alarm defaults to it, so a case lists only the levels it
// uses and the rest count as absent.
const float N = NotSet();

// The alarm settings of one measure, which ApplyAlarm copies onto a MeasureRecord. The type
// defaults to not defined.
struct Alarm {
    uint8_t type = kAlarmNotDefined;
    float l1 = N, l2 = N, l3 = N, l4 = N;
    float relAlarm = N, relWarning = N;
    float reference = N, referencePhase = N;
    float low = N, high = N;
};

// Copies every field, unset ones included, so applying {} clears all earlier levels and the
// measure's reference.
void ApplyAlarm(MeasureRecord& m, const Alarm& a) {
    m.alarmingType = a.type;
    m.level1 = a.l1;
    m.level2 = a.l2;
    m.level3 = a.l3;
    m.level4 = a.l4;
    m.relativeAlarm = a.relAlarm;
    m.relativeWarning = a.relWarning;
    m.referenceAmplitude = a.reference;
    m.referencePhase = a.referencePhase;
    m.reliabilityLow = a.low;
    m.reliabilityHigh = a.high;
}

// An overall level of quantity "other", which no units calibration scales.
MeasureRecord AlarmedMeasure(const Alarm& a, uint8_t type = kMeasureOverall,
                             uint8_t quantity = kQuantityOther, uint8_t range = kRangeStandard) {
    MeasureRecord m{};
    m.descriptor.measureType = type;
    m.descriptor.quantity = quantity;
    m.descriptor.rangeType = range;
    ApplyAlarm(m, a);
    return m;
}

// Defaults of a new database: acceleration PEAK, velocity RMS, displacement PEAK-PEAK.
const DbSettings& NewSettings() {
    // Built once and shared read-only by every test here. Tests that need other choices copy it
    // into their own DbSettings.
    static const auto s = [] {
        auto p = std::make_unique<DbSettings>();
        ApplyNewDatabaseDefaults(*p, 1, 0.0);
        return p;
    }();
    return *s;
}

struct Case {
    const char* what;
    Alarm alarm;
    float amplitude;
    float phase;
    uint8_t expected;
};

// Each measure is an overall level of quantity other, so no calibration scales the amplitude and
// the levels compare with it as written. Statuses are compared as ints so that a failure prints
// numbers.
void ExpectStatuses(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const MeasureRecord m = AlarmedMeasure(c.alarm);
        EXPECT_EQ(int{EvaluateDataStatus(c.amplitude, c.phase, m, NewSettings())}, int{c.expected})
            << c.what << " (value " << c.amplitude << ", phase " << c.phase << ")";
    }
}

TEST(EvaluateDataStatus, JudgesEachAlarmingTypeByItsLevelsStrictly) {
    const Alarm upper{.type = kAlarmUpper, .l1 = 10, .l2 = 7, .l3 = 5};
    const Alarm upperAttentionOnly{.type = kAlarmUpper, .l3 = 5};
    const Alarm lower{.type = kAlarmLower, .l1 = 2, .l2 = 1.5f, .l3 = 1};
    // Alarm inside 4..6, warning inside 2..8.
    const Alarm inRange{.type = kAlarmInRange, .l1 = 8, .l2 = 6, .l3 = 4, .l4 = 2};
    // Without l3 the alarm band 4..6 has no lower edge and cannot be entered, so 5 gives only
    // Warning.
    const Alarm inRangeNoLowerAlarm{.type = kAlarmInRange, .l1 = 8, .l2 = 6, .l4 = 2};
    // Alarm outside 2..8, warning outside 4..6.
    const Alarm outOfRange{.type = kAlarmOutOfRange, .l1 = 8, .l2 = 6, .l3 = 4, .l4 = 2};
    // Without l4 one alarm edge is missing, and 9, above l1 = 8, still gives only Warning. An
    // out-of-range alarm therefore needs both alarm levels.
    const Alarm outOfRangeNoLowerAlarm{.type = kAlarmOutOfRange, .l1 = 8, .l2 = 6, .l3 = 4};
    // Amplitude alarm 10, warning 7; the sector runs from 300 through 0 to 60 degrees.
    const Alarm sector{.type = kAlarmOutOfSector, .l1 = 10, .l2 = 7, .l3 = 300, .l4 = 60};
    // An upper type with no level set gives Ok, whatever the value.
    const Alarm noLevels{.type = kAlarmUpper};

    ExpectStatuses({
        {"upper: above the alarm", upper, 11, 0, kStatusAlarm},
        {"upper: on the alarm level", upper, 10, 0, kStatusWarning},
        {"upper: above the warning", upper, 8, 0, kStatusWarning},
        {"upper: on the warning level", upper, 7, 0, kStatusAttention},
        {"upper: on the attention level", upper, 5, 0, kStatusOk},
        {"upper: low", upper, 1, 0, kStatusOk},
        {"upper, attention only: above", upperAttentionOnly, 6, 0, kStatusAttention},
        {"upper, attention only: on it", upperAttentionOnly, 5, 0, kStatusOk},
        {"upper, attention only: far above", upperAttentionOnly, 1e6f, 0, kStatusAttention},
        {"no level set", noLevels, 1e6f, 0, kStatusOk},

        {"lower: between warning and alarm", lower, 1.2f, 0, kStatusWarning},
        {"lower: below the alarm", lower, 0.9f, 0, kStatusAlarm},
        {"lower: below the attention", lower, 1.8f, 0, kStatusAttention},
        {"lower: on the alarm level", lower, 1, 0, kStatusWarning},
        {"lower: on the warning level", lower, 1.5f, 0, kStatusAttention},
        {"lower: on the attention level", lower, 2, 0, kStatusOk},
        {"lower: high", lower, 3, 0, kStatusOk},

        {"in range: inside the alarm band", inRange, 5, 0, kStatusAlarm},
        {"in range: on the upper alarm level", inRange, 6, 0, kStatusWarning},
        {"in range: on the lower alarm level", inRange, 4, 0, kStatusWarning},
        {"in range: inside the warning band", inRange, 3, 0, kStatusWarning},
        {"in range: on the upper warning level", inRange, 8, 0, kStatusOk},
        {"in range: on the lower warning level", inRange, 2, 0, kStatusOk},
        {"in range: outside", inRange, 9, 0, kStatusOk},
        {"in range, lower alarm unset: warnings only", inRangeNoLowerAlarm, 5, 0, kStatusWarning},

        {"out of range: above the alarm", outOfRange, 9, 0, kStatusAlarm},
        {"out of range: below the alarm", outOfRange, 1, 0, kStatusAlarm},
        {"out of range: on the upper alarm level", outOfRange, 8, 0, kStatusWarning},
        {"out of range: on the lower alarm level", outOfRange, 2, 0, kStatusWarning},
        {"out of range: above the warning", outOfRange, 7, 0, kStatusWarning},
        {"out of range: below the warning", outOfRange, 3, 0, kStatusWarning},
        {"out of range: on the upper warning level", outOfRange, 6, 0, kStatusOk},
        {"out of range: on the lower warning level", outOfRange, 4, 0, kStatusOk},
        {"out of range: inside", outOfRange, 5, 0, kStatusOk},
        {"out of range, one alarm level unset", outOfRangeNoLowerAlarm, 9, 0, kStatusWarning},

        {"sector: inside, across 360", sector, 5, 10, kStatusOk},
        {"sector: outside", sector, 5, 200, kStatusWarning},
        {"sector: on the minimum", sector, 5, 300, kStatusOk},
        {"sector: on the maximum", sector, 5, 60, kStatusOk},
        {"sector: just past the maximum", sector, 5, 61, kStatusWarning},
        {"sector: amplitude warning", sector, 8, 10, kStatusWarning},
        {"sector: amplitude alarm beats the sector", sector, 11, 200, kStatusAlarm},
    });
}

// Relative levels compare the value with the reference as a ratio, again strictly. With reference
// 2: 7 is 3.5 times it, over 3, so a relative alarm; 6 is exactly 3, only a relative warning; 3 is
// exactly 1.5 and Ok. The lower type takes reference over value instead: 10 against 2 gives 5,
// over 4.
TEST(EvaluateDataStatus, RelativeLevelsNeedAUsableReference) {
    // Ratios against a reference of 2: alarm above 3x, warning above 1.5x.
    const Alarm upper{
        .type = kAlarmUpper, .l1 = 10, .relAlarm = 3, .relWarning = 1.5f, .reference = 2};
    const Alarm upperWithWarning{
        .type = kAlarmUpper, .l1 = 10, .l2 = 5, .relAlarm = 3, .relWarning = 1.5f, .reference = 2};
    const Alarm upperWithAttention{
        .type = kAlarmUpper, .l3 = 3.5f, .relWarning = 1.5f, .reference = 2};
    const Alarm lower{.type = kAlarmLower, .relAlarm = 4, .relWarning = 2, .reference = 10};
    // In range and out of range both judge the ratio in either direction. With reference 5, 11
    // (2.2x) and 2 (5 is 2.5x it) are relative alarms, 8 (1.6x) and 3 (5 is 1.67x it) are relative
    // warnings, and 6 (1.2x) is Ok.
    const Alarm inRange{.type = kAlarmInRange, .relAlarm = 2, .relWarning = 1.5f, .reference = 5};
    const Alarm outOfRange{
        .type = kAlarmOutOfRange, .relAlarm = 2, .relWarning = 1.5f, .reference = 5};
    // The sector cases fit the distance between the reading and the reference vector of 10 at 0
    // degrees, divided by 10. At 90 degrees that gives 1.41, over 0.5; at 20 degrees 0.35, over
    // 0.2; at 10 degrees 0.17, Ok; and 13 in phase gives 0.3.
    const Alarm sector{.type = kAlarmOutOfSector,
                       .relAlarm = 0.5f,
                       .relWarning = 0.2f,
                       .reference = 10,
                       .referencePhase = 0};
    auto withReference = [](Alarm a, float reference) {
        a.reference = reference;
        return a;
    };
    Alarm sectorNoPhase = sector;
    sectorNoPhase.referencePhase = N;

    // The ranking these cases show, from highest: absolute alarm, relative alarm, absolute
    // warning, relative warning, attention.
    ExpectStatuses({
        {"upper: above 3x", upper, 7, 0, kStatusRelativeAlarm},
        {"upper: exactly 3x", upper, 6, 0, kStatusRelativeWarning},
        {"upper: exactly 1.5x", upper, 3, 0, kStatusOk},
        {"upper: absolute alarm beats relative", upper, 11, 0, kStatusAlarm},
        {"upper: relative alarm beats warning", upperWithWarning, 7, 0, kStatusRelativeAlarm},
        {"upper: warning beats relative warning", upperWithWarning, 5.5f, 0, kStatusWarning},
        {"upper: relative warning beats attention", upperWithAttention, 4, 0,
         kStatusRelativeWarning},
        {"lower: reference 5x the value", lower, 2, 0, kStatusRelativeAlarm},
        {"lower: reference 2.5x the value", lower, 4, 0, kStatusRelativeWarning},
        {"lower: reference exactly 2x", lower, 5, 0, kStatusOk},
        {"lower: a zero reading against a reference", lower, 0, 0, kStatusRelativeAlarm},
        {"in range: far above", inRange, 11, 0, kStatusRelativeAlarm},
        {"in range: far below", inRange, 2, 0, kStatusRelativeAlarm},
        {"in range: somewhat above", inRange, 8, 0, kStatusRelativeWarning},
        {"in range: somewhat below", inRange, 3, 0, kStatusRelativeWarning},
        {"in range: near the reference", inRange, 6, 0, kStatusOk},
        {"out of range: far below", outOfRange, 2, 0, kStatusRelativeAlarm},
        {"out of range: somewhat above", outOfRange, 8, 0, kStatusRelativeWarning},
        {"sector: a quarter turn away", sector, 10, 90, kStatusRelativeAlarm},
        {"sector: 20 degrees away", sector, 10, 20, kStatusRelativeWarning},
        {"sector: 10 degrees away", sector, 10, 10, kStatusOk},
        {"sector: 30 per cent more in phase", sector, 13, 0, kStatusRelativeWarning},
        {"sector: no reference phase", sectorNoPhase, 10, 90, kStatusOk},

        // No reference, or a reference of zero, is no reference at all.
        {"upper: reference not set", withReference(upper, N), 7, 0, kStatusOk},
        {"upper: reference zero", withReference(upper, 0), 7, 0, kStatusOk},
        {"upper: reference zero, tiny value", withReference(upper, 0), 0.001f, 0, kStatusOk},
        {"lower: reference not set", withReference(lower, N), 0, 0, kStatusOk},
        {"lower: reference zero", withReference(lower, 0), 0, 0, kStatusOk},
        {"in range: reference zero", withReference(inRange, 0), 3, 0, kStatusOk},
        {"out of range: reference not set", withReference(outOfRange, N), 30, 0, kStatusOk},
        {"out of range: reference zero", withReference(outOfRange, 0), 3, 0, kStatusOk},
        {"sector: reference zero", withReference(sector, 0), 10, 90, kStatusOk},
        {"sector: reference not set", withReference(sector, N), 10, 90, kStatusOk},
    });
}

// Outside the reliability range low..high a value is IncorrectData before any level is looked at.
// On either edge it is judged normally, so 100 is an Alarm against level 50. The range applies
// even without an alarming type.
TEST(EvaluateDataStatus, ReliabilityRangeAndMissingValues) {
    const Alarm trusted{.type = kAlarmUpper, .l1 = 50, .low = 1, .high = 100};
    const Alarm notDefined{.high = 100};
    // A type of no known kind judges nothing and gives Ok, not NotDefined. An unset value likewise
    // gives Ok with an alarming type and NotDefined without one.
    const Alarm unknownType{.type = 7, .l1 = 1};
    const Alarm upper{.type = kAlarmUpper, .l1 = 10, .relAlarm = 2, .reference = 1};
    const Alarm sector{.type = kAlarmOutOfSector, .l1 = 10, .l3 = 300, .l4 = 60};

    ExpectStatuses({
        {"below the reliability range", trusted, 0.5f, 0, kStatusIncorrectData},
        {"on the lower reliability level", trusted, 1, 0, kStatusOk},
        {"above the reliability range", trusted, 150, 0, kStatusIncorrectData},
        {"on the upper reliability level", trusted, 100, 0, kStatusAlarm},
        {"no alarming, above the range", notDefined, 150, 0, kStatusIncorrectData},
        {"no alarming, inside the range", notDefined, 50, 0, kStatusNotDefined},
        {"an alarming type of no known kind", unknownType, 5, 0, kStatusOk},
        {"a value that is not set", upper, N, 0, kStatusOk},
        {"a value that is not set, no alarming", notDefined, N, 0, kStatusNotDefined},
        {"a value that is not set, with its phase", sector, N, N, kStatusOk},
    });
}

TEST(EvaluateDataStatus, ScalesAmplitudesByTheUnitsCalibrationOfTheirKind) {
    // Stored peak 10 reads as 7.0711 in RMS, 10 in PEAK and 20 in PEAK-PEAK.
    // The two lower levels pin the RMS value between 7.0710 and 7.0712.
    const Alarm levels{.type = kAlarmUpper, .l1 = 15, .l2 = 7.0712f, .l3 = 7.0710f};
    // The levels pin each reading. 10 scaled to RMS is 7.0711, above 7.0710 but not above 7.0712,
    // so Attention. Unscaled PEAK 10 lies between 7.0712 and 15, so Warning. PEAK-PEAK 20 is above
    // 15, so Alarm.
    struct Scaling {
        const char* what;
        uint8_t type, quantity, range;
        int expected;
    };
    // The status that each scaling gives against these levels, so each case names its scaling.
    constexpr int rms = kStatusAttention, peak = kStatusWarning, peakPeak = kStatusAlarm;
    const std::vector<Scaling> cases = {
        {"overall, velocity (RMS)", kMeasureOverall, kQuantityVelocity, 0, rms},
        {"overall, acceleration (PEAK)", kMeasureOverall, kQuantityAcceleration, 0, peak},
        {"overall, displacement (PEAK-PEAK)", kMeasureOverall, kQuantityDisplacement, 0, peakPeak},
        {"envelope waveform", kMeasureWaveform, kQuantityVelocity, kRangeEnvelope, rms},
        {"amplitude/phase, velocity", kMeasureAmplitudePhase, kQuantityVelocity, 2, rms},
        {"standard spectrum", kMeasureSpectrum, kQuantityVelocity, kRangeStandard, rms},
        {"frequency spectrum", kMeasureSpectrum, kQuantityVelocity, kRangeFrequency, rms},
        {"harmonic spectrum", kMeasureSpectrum, kQuantityVelocity, kRangeHarmonic, rms},
        {"envelope spectrum", kMeasureSpectrum, kQuantityVelocity, kRangeEnvelope, peak},
        {"third-octave spectrum", kMeasureSpectrum, kQuantityDisplacement, kRangeThirdOctave, peak},
        {"manual entry", kMeasureManual, kQuantityVelocity, 0, peak},
        {"peak-factor", kMeasurePeakFactor, kQuantityDisplacement, 0, peak},
        {"excess", kMeasureExcess, kQuantityVelocity, 0, peak},
        {"overall, other quantity", kMeasureOverall, kQuantityOther, 0, peak},
    };
    // These follow the calibration: overall levels of a vibration quantity, the envelope waveform,
    // amplitude/phase, and standard, frequency and harmonic spectra. Envelope and third-octave
    // spectra, manual entry, peak-factor, excess and quantity other stay at PEAK.
    for (const auto& c : cases) {
        const MeasureRecord m = AlarmedMeasure(levels, c.type, c.quantity, c.range);
        EXPECT_EQ(int{EvaluateDataStatus(10, 0, m, NewSettings())}, int{c.expected}) << c.what;
    }

    // Only the three vibration quantities follow the database's choice, and a
    // stored choice of no known kind reads as PEAK.
    auto settings = std::make_unique<DbSettings>(NewSettings());
    settings->unitsCalibration[kQuantityElectricity] = kAmplitudeRms;
    settings->unitsCalibration[kQuantityVelocity] = 9;
    EXPECT_EQ(EvaluateDataStatus(
                  10, 0, AlarmedMeasure(levels, kMeasureOverall, kQuantityElectricity), *settings),
              peak);
    EXPECT_EQ(EvaluateDataStatus(10, 0, AlarmedMeasure(levels, kMeasureOverall, kQuantityVelocity),
                                 *settings),
              peak);

    // The phase of a vector is never scaled: 200 degrees stays outside 100..150
    // (scaled to RMS it would read 141, inside).
    const Alarm sector{.type = kAlarmOutOfSector, .l3 = 100, .l4 = 150};
    EXPECT_EQ(EvaluateDataStatus(
                  1, 200, AlarmedMeasure(sector, kMeasureAmplitudePhase, kQuantityVelocity, 2),
                  NewSettings()),
              kStatusWarning);
}

// AmplitudeScale maps each calibration to a factor on a stored peak: 1/√2 for RMS, 1 for PEAK, 2
// for PEAK-PEAK and 1 for an unknown code. DecibelOffset is 20·log10 of that factor, giving
// −3.0103 and 6.0206 dB. Both are compared exactly as floats.
TEST(AmplitudeScale, ConvertsPeakAmplitudesAndDecibels) {
    EXPECT_EQ(AmplitudeScale(kAmplitudeRms), 0.70710677f);
    EXPECT_EQ(AmplitudeScale(kAmplitudePeak), 1.0f);
    EXPECT_EQ(AmplitudeScale(kAmplitudePeakPeak), 2.0f);
    EXPECT_EQ(AmplitudeScale(7), 1.0f);
    EXPECT_EQ(DecibelOffset(kAmplitudeRms), static_cast<float>(20 * std::log10(std::sqrt(0.5))));
    EXPECT_EQ(DecibelOffset(kAmplitudeRms), -3.0103f);
    EXPECT_EQ(DecibelOffset(kAmplitudePeak), 0.0f);
    EXPECT_EQ(DecibelOffset(kAmplitudePeakPeak), static_cast<float>(20 * std::log10(2.0)));
    EXPECT_EQ(DecibelOffset(kAmplitudePeakPeak), 6.0206f);

    const DbSettings& s = NewSettings();  // 0 dB: acceleration 1e-6, velocity 1e-5
    // ToDecibel is 20·log10 of the value over the quantity's 0 dB level, with no calibration
    // offset even though velocity defaults to RMS. Velocity 1 over 1e-5 gives 100, acceleration
    // 1e-3 over 1e-6 gives 60, and quantity other reads 0.5 as 20·log10(0.5).
    EXPECT_FLOAT_EQ(ToDecibel(1.0f, kQuantityVelocity, s), 100.0f);
    EXPECT_FLOAT_EQ(ToDecibel(1e-3f, kQuantityAcceleration, s), 60.0f);
    EXPECT_FLOAT_EQ(ToDecibel(0.5f, kQuantityOther, s), -6.0206f);
    EXPECT_FLOAT_EQ(ToDecibel(1e-3f, 42, s), 60.0f) << "an unknown quantity uses acceleration";
    // Zero, negative and unset values, and a 0 dB level of zero, have no logarithm and give the
    // not-set value.
    EXPECT_FALSE(IsSet(ToDecibel(0.0f, kQuantityVelocity, s)));
    EXPECT_FALSE(IsSet(ToDecibel(-1.0f, kQuantityVelocity, s)));
    EXPECT_FALSE(IsSet(ToDecibel(N, kQuantityVelocity, s)));
    auto zeroLevel = std::make_unique<DbSettings>(s);
    zeroLevel->zeroDbLevel[kQuantityVelocity] = 0.0;
    EXPECT_FALSE(IsSet(ToDecibel(1.0f, kQuantityVelocity, *zeroLevel)));
}

// StatusRank maps stored codes to the status they rank as: the stored undefined code as
// NotDefined, and an unknown 20 as NoData. WorseStatus compares these ranks, so IncorrectData
// beats Alarm, 200 loses to Ok, and 255 ranks as NotDefined, worse than NoData.
TEST(StatusRank, StoredCodesTakePartAsTheyAreShown) {
    EXPECT_EQ(StatusRank(kStatusUndefinedStored), kStatusNotDefined);
    EXPECT_EQ(StatusRank(20), kStatusNoData);
    EXPECT_EQ(StatusRank(kStatusWrong), kStatusWrong);
    EXPECT_EQ(WorseStatus(kStatusAlarm, kStatusIncorrectData), kStatusIncorrectData);
    EXPECT_EQ(WorseStatus(200, kStatusOk), kStatusOk);
    EXPECT_EQ(WorseStatus(kStatusNoData, 255), kStatusNotDefined);
}

// ---- In a database --------------------------------------------------------------

class StatusDbTest : public testing::DatabaseFixture {
  protected:
    StatusDbTest() : DatabaseFixture(Texts::Unchanged) {}
    // Every test gets a saved new database with one unit, two points on it, and three measures:
    // two on point 1 and one on point 2, each with an upper alarm at 10.
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        glid = doc.glid();
        unit = doc.CreateUnit(nullptr, glid);
        ASSERT_NE(unit, 0u);
        point1 = doc.CreatePoint(nullptr, glid, 1);
        point2 = doc.CreatePoint(nullptr, glid, 1);
        measure1 = AddMeasure(1, {.type = kAlarmUpper, .l1 = 10});
        measure2 = AddMeasure(1, {.type = kAlarmUpper, .l1 = 10});
        measure3 = AddMeasure(2, {.type = kAlarmUpper, .l1 = 10});
        ASSERT_NE(measure3, 0u);
    }

    // Appends an overall measure of quantity other to the point and returns its table index. The
    // quantity keeps the levels free of calibration scaling.
    uint32_t AddMeasure(uint16_t point, const Alarm& alarm) {
        const uint32_t i = doc.CreateMeasure(nullptr, glid, 1, point);
        MeasureRecord* m = doc.table(Table::Measure).Get<MeasureRecord>(i);
        m->descriptor.measureType = kMeasureOverall;
        m->descriptor.quantity = kQuantityOther;
        ApplyAlarm(*m, alarm);
        return i;
    }

    void SetAlarm(uint32_t measureIndex, const Alarm& alarm) {
        ApplyAlarm(*doc.table(Table::Measure).Get<MeasureRecord>(measureIndex), alarm);
    }

    struct ChannelValue {
        uint8_t channel;
        float amplitude;
    };

    // A data set of the measure with one scalar per value, appended in the
    // order given, each a second after the one before.
    uint32_t AddDataSet(uint32_t measureIndex, const std::vector<ChannelValue>& values) {
        // A copy of the measure, whose slots and ID become the new data set's parent key.
        const MeasureRecord m = *doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
        // Each data set comes a second after the one before, so stamps are distinct and scalars
        // can be matched to their set by stamp.
        clock.advance(1);
        const uint32_t di =
            doc.CreateDataSet(nullptr, glid, m.hdr.slot[0], m.hdr.slot[1], m.hdr.id);
        DataRecord* d = Data(di);
        // The data set takes the measure's descriptor, so it is judged as that measure's kind of
        // result.
        d->descriptor = m.descriptor;
        const RecordHeader dh = d->hdr;
        uint16_t id = 1;
        for (const auto& v : values) {
            ScalarRecord s{};
            s.hdr.glid = glid;
            s.hdr.slot[0] = dh.slot[0];
            s.hdr.slot[1] = dh.slot[1];
            s.hdr.slot[2] = dh.slot[2];
            // A scalar's key is its data set's three slots followed by the data set's ID, then its
            // own ID counting from 1. The qualifier holds the channel.
            s.hdr.slot[3] = dh.id;
            s.hdr.id = id++;
            s.hdr.qualifier = v.channel;
            s.values.value[0] = v.amplitude;
            const uint32_t si = doc.table(Table::Scalar).AppendRecord(&s);
            // The stamp is copied from the data set's after the append. Reevaluation counts a
            // scalar toward a data set only when the two stamps match, as the moved scalar below
            // shows.
            Scalar(si)->hdr.stamp = dh.stamp;
            lastScalar = si;
        }
        return di;
    }

    DataRecord* Data(uint32_t i) { return doc.table(Table::Data).Get<DataRecord>(i); }
    ScalarRecord* Scalar(uint32_t i) { return doc.table(Table::Scalar).Get<ScalarRecord>(i); }
    // Byte 1 of every raw record is its status. StatusOf and SetStatus read and write it directly,
    // with no evaluation and no roll-up.
    int StatusOf(Table t, uint32_t i) { return doc.table(t).GetRecord(i)[1]; }
    void SetStatus(Table t, uint32_t i, uint8_t s) { doc.table(t).GetRecord(i)[1] = s; }

    // A fixed clock gives the same stamps in every run.
    ScopedClockOverride clock{1765000000};
    Glid glid = 0;
    uint32_t unit = 0, point1 = 0, point2 = 0;
    uint32_t measure1 = 0, measure2 = 0, measure3 = 0;
    uint32_t lastScalar = 0;
};

// Whichever channel has the alarm, and whichever is stored first, the data set takes its worst
// channel. Scalars 1 and 2, checked at the end, belong to the first set: channel A at 5 is Ok and
// B at 12 is Alarm.
TEST_F(StatusDbTest, ATwoChannelRecordingShowsItsWorstChannel) {
    struct Order {
        const char* what;
        std::vector<ChannelValue> values;
    };
    const std::vector<Order> orders = {
        {"alarm on channel B, stored last", {{kChannelA, 5}, {kChannelB, 12}}},
        {"alarm on channel A, stored first", {{kChannelA, 12}, {kChannelB, 5}}},
        {"alarm on channel B, stored first", {{kChannelB, 12}, {kChannelA, 5}}},
    };
    std::vector<uint32_t> sets;
    for (const auto& o : orders) sets.push_back(AddDataSet(measure1, o.values));

    ReevaluateMeasureStatuses(doc, measure1);
    for (size_t k = 0; k < orders.size(); ++k) {
        SCOPED_TRACE(orders[k].what);
        EXPECT_EQ(StatusOf(Table::Data, sets[k]), kStatusAlarm);
        EXPECT_EQ(int{DataSetStatus(doc, sets[k])}, kStatusAlarm);
    }
    EXPECT_EQ(StatusOf(Table::Scalar, 1), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Scalar, 2), kStatusAlarm);
}

TEST_F(StatusDbTest, ReevaluationFollowsChangedLevelsAndRollsUp) {
    const uint32_t low = AddDataSet(measure1, {{kChannelA, 5}});
    const uint32_t mid = AddDataSet(measure1, {{kChannelA, 8}});
    const uint32_t high = AddDataSet(measure1, {{kChannelA, 12}});
    const uint32_t other = AddDataSet(measure2, {{kChannelA, 50}});

    // Three scalars and three data sets change from their stored 0.
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, measure1), 6u);
    EXPECT_EQ(StatusOf(Table::Data, low), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Data, mid), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Data, high), kStatusAlarm);
    EXPECT_EQ(StatusOf(Table::Data, other), kStatusNoData) << "another measure's data";
    // The measure, its point and the unit roll up to Alarm, yet the returned count of 6 covers
    // only scalars and data sets.
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusAlarm);
    EXPECT_EQ(StatusOf(Table::Point, point1), kStatusAlarm);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusAlarm);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, measure1), 0u) << "nothing changed the second time";

    // With levels 20/10/6, 5 stays Ok, 8 passes 6 for Attention and 12 passes 10 for Warning. That
    // is 4 changes: the mid and high scalars and their sets.
    SetAlarm(measure1, {.type = kAlarmUpper, .l1 = 20, .l2 = 10, .l3 = 6});
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, measure1), 4u);
    EXPECT_EQ(StatusOf(Table::Data, low), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Data, mid), kStatusAttention);
    EXPECT_EQ(StatusOf(Table::Data, high), kStatusWarning);
    // lastScalar is measure2's scalar, added last; the index before it is the high set's scalar.
    EXPECT_EQ(StatusOf(Table::Scalar, lastScalar - 1), kStatusWarning);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusWarning);
    EXPECT_EQ(StatusOf(Table::Point, point1), kStatusWarning);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusWarning);

    // An empty Alarm clears the type and every level, so results become NotDefined and the unit
    // follows.
    SetAlarm(measure1, {});
    ReevaluateMeasureStatuses(doc, measure1);
    EXPECT_EQ(StatusOf(Table::Data, high), kStatusNotDefined);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusNotDefined);
}

TEST_F(StatusDbTest, ReevaluationLeavesDeletedAndUnmatchedRecordsAlone) {
    const uint32_t deletedScalarSet = AddDataSet(measure1, {{kChannelA, 12}});
    const uint32_t deletedScalar = lastScalar;
    doc.table(Table::Scalar).SetValidFlag(deletedScalar, 0);
    const uint32_t deletedSet = AddDataSet(measure1, {{kChannelA, 12}});
    doc.table(Table::Data).SetValidFlag(deletedSet, 0);
    const uint32_t movedSet = AddDataSet(measure1, {{kChannelA, 12}});
    const uint32_t movedScalar = lastScalar;
    Scalar(movedScalar)->hdr.stamp.second ^= 1;  // recorded a second apart: not this data set's

    // A deleted scalar keeps its stored status and leaves its set with no live scalar, so that set
    // keeps its stored status too. A deleted set is not touched. A scalar whose stamp differs is
    // judged on its own, but its set finds no matching scalar and stays as it was.
    ReevaluateMeasureStatuses(doc, measure1);
    EXPECT_EQ(StatusOf(Table::Scalar, deletedScalar), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Data, deletedScalarSet), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Data, deletedSet), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Scalar, movedScalar), kStatusAlarm);
    EXPECT_EQ(StatusOf(Table::Data, movedSet), kStatusNoData);

    const uint32_t measures = doc.table(Table::Measure).count();
    // Index 0 and the table's count both lie outside the measures it accepts, and each returns 0
    // changes.
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, 0), 0u);
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, measures), 0u);
}

TEST_F(StatusDbTest, RollUpTakesTheWorstLiveStatus) {
    const uint32_t a1 = AddDataSet(measure1, {{kChannelA, 1}});
    const uint32_t a2 = AddDataSet(measure1, {{kChannelA, 1}});
    const uint32_t deleted = AddDataSet(measure1, {{kChannelA, 1}});
    const uint32_t b1 = AddDataSet(measure2, {{kChannelA, 1}});
    const uint32_t c1 = AddDataSet(measure3, {{kChannelA, 1}});
    SetStatus(Table::Data, a1, kStatusWarning);
    SetStatus(Table::Data, a2, kStatusAttention);
    SetStatus(Table::Data, deleted, kStatusIncorrectData);
    doc.table(Table::Data).SetValidFlag(deleted, 0);
    SetStatus(Table::Data, b1, 255);
    SetStatus(Table::Data, c1, 20);
    SetStatus(Table::Unit, unit, kStatusAlarm);  // stale statuses are overwritten
    const uint32_t empty = AddMeasure(2, {});
    SetStatus(Table::Measure, empty, kStatusAlarm);

    // RollUpStatuses overwrites every measure, point and unit status using live records only. A
    // measure takes the worst of its data sets by rank, and one with no live data gets NoData even
    // over a stored Alarm.
    RollUpStatuses(doc);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusWarning) << "the deleted 12 takes no part";
    EXPECT_EQ(StatusOf(Table::Measure, measure2), kStatusNotDefined) << "255 reads as 1";
    EXPECT_EQ(StatusOf(Table::Measure, measure3), kStatusNoData) << "20 is no status";
    EXPECT_EQ(StatusOf(Table::Measure, empty), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Point, point1), kStatusWarning);
    EXPECT_EQ(StatusOf(Table::Point, point2), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusWarning);

    // A deleted measure no longer counts for its point.
    SetStatus(Table::Data, c1, kStatusAlarm);
    RollUpStatuses(doc);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusAlarm);
    // With measure3's set at Alarm the unit was Alarm. Once measure3 is deleted, point 2 has no
    // live measure and the unit falls back to point 1's Warning.
    doc.table(Table::Measure).SetValidFlag(measure3, 0);
    RollUpStatuses(doc);
    EXPECT_EQ(StatusOf(Table::Point, point2), kStatusNoData);
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusWarning);
}

TEST_F(StatusDbTest, RollUpByNewestShownDataSet) {
    const uint32_t older = AddDataSet(measure1, {{kChannelA, 1}});
    const uint32_t newer = AddDataSet(measure1, {{kChannelA, 1}});
    const uint32_t junk = AddDataSet(measure1, {{kChannelA, 1}});
    SetStatus(Table::Data, older, kStatusAlarm);
    SetStatus(Table::Data, newer, kStatusAttention);
    SetStatus(Table::Data, junk, 14);
    // Stamps, not table order, tell which is newest.
    Data(older)->hdr.stamp.year = static_cast<uint8_t>(Data(newer)->hdr.stamp.year + 1);

    StatusRollUp newest;
    // Under NewestDataSet a measure takes the status of its newest data set by stamp. The older
    // set is moved a year ahead, so it becomes the newest; junk, next by stamp, carries code 14,
    // which is skipped.
    newest.measureRule = MeasureStatusRule::NewestDataSet;
    RollUpStatuses(doc, newest);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusAlarm);

    // shown hides Alarm sets, so the set moved ahead is passed over as well, and newer's Attention
    // is taken.
    newest.shown = [](const DataRecord& d) { return d.hdr.status != kStatusAlarm; };
    RollUpStatuses(doc, newest);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusAttention)
        << "the filtered-out data set and the meaningless code are not taken";
    EXPECT_EQ(StatusOf(Table::Unit, unit), kStatusAttention);
}

// ---- Projected statuses -------------------------------------------------------------

// A trend of one recording a day: steady at 1 for ten days, then rising by
// 0.1 a day, the newest (day 19) at 1.9. The warning level 2 is expected on
// day 20, the alarm level 4 on day 40, 21 days after the newest recording.
class ProjectedStatusTest : public StatusDbTest {
  protected:
    void SetUp() override {
        StatusDbTest::SetUp();
        SetAlarm(measure1, kLevels);
        for (int d = 0; d < 20; ++d)
            AddDay(d < 10 ? 1.0f : 1.0f + 0.1f * static_cast<float>(d - 10));
    }
    void TearDown() override {
        // The horizon belongs to the program settings, not to this database, so it is reset to
        // keep one test's value out of later tests.
        Settings().setForecastHorizonDays(ProgramSettings::kDefaultForecastHorizonDays);
        StatusDbTest::TearDown();
    }
    uint32_t AddDay(float level) {
        // These 86399 seconds plus the one second that AddDataSet adds put the recordings exactly
        // a day apart.
        clock.advance(86400 - 1);
        sets.push_back(AddDataSet(measure1, {{kChannelA, level}}));
        scalarOf.push_back(lastScalar);
        return sets.back();
    }
    static inline const Alarm kLevels{.type = kAlarmUpper, .l1 = 4, .l2 = 2};
    std::vector<uint32_t> sets, scalarOf;
};

TEST_F(ProjectedStatusTest, TheNewestRecordingStoresTheProjectedCode) {
    struct Case {
        const char* what;
        Alarm alarm;
        int horizon;
        uint8_t newest;
    };
    // Only the newest recording gets a projected code. With horizon 30 the alarm, 21 days out, is
    // within reach; with horizon 5 only the warning, a day out, is. A level already passed
    // outranks a projected warning but not a projected alarm: 1.9 over 1.8 is a Warning, which the
    // projected alarm at 4 still beats.
    const Case cases[] = {
        {"alarm expected within 30 days", kLevels, 30, kStatusProjectedAlarm},
        {"only the warning within 5 days", kLevels, 5, kStatusProjectedWarning},
        {"levels out of reach", {.type = kAlarmUpper, .l1 = 400, .l2 = 200}, 30, kStatusOk},
        {"a warning that the level already gives ranks above a projected warning",
         {.type = kAlarmUpper, .l1 = 40, .l2 = 1.8f},
         30,
         kStatusWarning},
        {"a projected alarm ranks above a warning",
         {.type = kAlarmUpper, .l1 = 4, .l2 = 1.8f},
         30,
         kStatusProjectedAlarm},
        {"falling levels of a lower alarm are not heading there",
         {.type = kAlarmLower, .l2 = 0.5f, .l3 = 0.2f},
         30,
         kStatusOk},
        {"in range has no level that growth reaches",
         {.type = kAlarmInRange, .l1 = 9, .l2 = 8, .l3 = 7, .l4 = 6},
         30,
         kStatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetAlarm(measure1, c.alarm);
        ASSERT_TRUE(Settings().setForecastHorizonDays(c.horizon));
        // Reevaluation rejudges every recording and projects the newest; the measure and the unit
        // then take the newest's code.
        ReevaluateMeasureStatuses(doc, measure1);
        EXPECT_EQ(StatusOf(Table::Scalar, scalarOf.back()), c.newest) << "the stored byte";
        EXPECT_EQ(StatusOf(Table::Data, sets.back()), c.newest);
        EXPECT_EQ(int{DataSetStatus(doc, sets.back())}, c.newest);
        // The day before judges by its own level only.
        const int before = StatusOf(Table::Data, sets[sets.size() - 2]);
        EXPECT_NE(before, kStatusProjectedAlarm);
        EXPECT_NE(before, kStatusProjectedWarning);
        EXPECT_EQ(StatusOf(Table::Measure, measure1), c.newest);
        EXPECT_EQ(StatusOf(Table::Unit, unit), c.newest);
    }
}

TEST_F(ProjectedStatusTest, AnAlarmChangeTakesTheProjectionBack) {
    ReevaluateMeasureStatuses(doc, measure1);
    ASSERT_EQ(StatusOf(Table::Data, sets.back()), kStatusProjectedAlarm);
    // Levels beyond the trend's reach take the projected alarm away again.
    SetAlarm(measure1, {.type = kAlarmUpper, .l1 = 400, .l2 = 200});
    EXPECT_EQ(ReevaluateMeasureStatuses(doc, measure1), 2u) << "its scalar and its data set";
    EXPECT_EQ(StatusOf(Table::Data, sets.back()), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusOk);
}

TEST_F(ProjectedStatusTest, ANewerRecordingTakesTheProjectionOverAndOtherStatusesStay) {
    // Statuses as an upload brings them: the instrument judged each level.
    for (uint32_t s : scalarOf) SetStatus(Table::Scalar, s, kStatusOk);
    for (uint32_t d : sets) SetStatus(Table::Data, d, kStatusOk);
    SetStatus(Table::Scalar, scalarOf[3], kStatusWarning);
    SetStatus(Table::Data, sets[3], kStatusWarning);

    // ApplyProjectedStatuses, unlike reevaluation, rewrites only the newest recording's scalar and
    // set, 2 changes, and leaves the statuses that came with the other recordings.
    EXPECT_EQ(ApplyProjectedStatuses(doc, measure1), 2u);
    EXPECT_EQ(StatusOf(Table::Scalar, scalarOf.back()), kStatusProjectedAlarm);
    EXPECT_EQ(StatusOf(Table::Data, sets.back()), kStatusProjectedAlarm);
    EXPECT_EQ(StatusOf(Table::Measure, measure1), kStatusProjectedAlarm);

    // A newer recording at 2.0 becomes the newest. The projection moves to it, and the previous
    // newest goes back to Ok.
    const uint32_t newer = AddDay(2.0f);
    SetStatus(Table::Scalar, lastScalar, kStatusOk);
    SetStatus(Table::Data, newer, kStatusOk);
    ApplyProjectedStatuses(doc, measure1);
    EXPECT_EQ(StatusOf(Table::Data, newer), kStatusProjectedAlarm);
    EXPECT_EQ(StatusOf(Table::Scalar, scalarOf[scalarOf.size() - 2]), kStatusOk)
        << "the projection left the recording that is no longer the newest";
    EXPECT_EQ(StatusOf(Table::Data, sets[sets.size() - 2]), kStatusOk);
    EXPECT_EQ(StatusOf(Table::Data, sets[3]), kStatusWarning) << "what the instrument said stays";
}

TEST_F(ProjectedStatusTest, AMeasureWithoutLimitsLosesItsProjectionAndKeepsTheRest) {
    for (uint32_t s : scalarOf) SetStatus(Table::Scalar, s, kStatusOk);
    for (uint32_t d : sets) SetStatus(Table::Data, d, kStatusOk);
    SetStatus(Table::Scalar, scalarOf[3], kStatusWarning);
    SetStatus(Table::Data, sets[3], kStatusWarning);
    ApplyProjectedStatuses(doc, measure1);
    ASSERT_EQ(StatusOf(Table::Data, sets.back()), kStatusProjectedAlarm);

    // Without an alarming type there is no level to project toward.
    SetAlarm(measure1, {.type = kAlarmNotDefined});
    EXPECT_EQ(ApplyProjectedStatuses(doc, measure1), 2u) << "its scalar and its data set";
    // The newest recording is judged by its level alone, as one without alarming is.
    const int newest = StatusOf(Table::Scalar, scalarOf.back());
    EXPECT_NE(newest, kStatusProjectedAlarm);
    EXPECT_NE(newest, kStatusProjectedWarning);
    EXPECT_EQ(StatusOf(Table::Data, sets.back()), newest);
    EXPECT_EQ(StatusOf(Table::Data, sets[3]), kStatusWarning) << "what the instrument said stays";
    EXPECT_NE(StatusOf(Table::Measure, measure1), kStatusProjectedAlarm) << "rolled up again";
}

// The walk over a measure's results reckons the time of a stamp only where
// the forecast needs it; whatever the stamps, the forecast and the statuses
// are those that the times of every stamp give.
TEST_F(ProjectedStatusTest, StampsOfAnyKindGiveTheForecastTheirTimesGive) {
    // Unset forecast fields may be NaN, which never equals itself, so two NaNs count as the same.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const auto expectSame = [&](const TrendForecast& got, const TrendForecast& want) {
        EXPECT_EQ(got.enough, want.enough);
        EXPECT_EQ(got.model, want.model);
        EXPECT_EQ(got.used, want.used);
        const auto fields = [](const TrendForecast& f) {
            return std::vector<double>{f.last,
                                       f.onset,
                                       f.origin,
                                       f.intercept,
                                       f.slope,
                                       f.slopeLow,
                                       f.slopeHigh,
                                       f.spread,
                                       f.warning.expected,
                                       f.warning.earliest,
                                       f.warning.latest,
                                       f.alarm.expected,
                                       f.alarm.earliest,
                                       f.alarm.latest};
        };
        const std::vector<double> a = fields(got), b = fields(want);
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_TRUE(same(a[k], b[k])) << "field " << k << ": " << a[k] << " against " << b[k];
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<ScalarRecord*>&)> change;
        // The default forecast window, unless a case asks for a shorter one.
        size_t window = ForecastOptions{}.window;
    };
    const Case cases[] = {
        {"calendar times in order", [](auto&) {}},
        {"a zero stamp, which reads as no date", [](auto& s) { s[5]->hdr.stamp = RecordStamp{}; }},
        {"a day the month lacks, at the time of the recording before the newest",
         [](auto& s) {
             RecordStamp t = s[18]->hdr.stamp;
             t.day = static_cast<uint8_t>(t.day + 30);
             t.month = static_cast<uint8_t>(t.month - 1);
             s[19]->hdr.stamp = t;
         }},
        {"an hour the day lacks, which lands after the next recording",
         [](auto& s) { s[10]->hdr.stamp.hour = 30; }},
        {"recordings stored out of order",
         [](auto& s) { std::swap(s[2]->hdr.stamp, s[15]->hdr.stamp); }},
        {"a short window with a level not set among the newest",
         [](auto& s) { s[17]->values.value[0] = NotSet(); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pointers to the recordings' scalars, plus their stamps and levels, so each case's change
        // can be undone at the end.
        std::vector<ScalarRecord*> scalars;
        std::vector<RecordStamp> kept;
        std::vector<float> levels;
        for (uint32_t i : scalarOf) {
            scalars.push_back(Scalar(i));
            kept.push_back(Scalar(i)->hdr.stamp);
            levels.push_back(Scalar(i)->values.value[0]);
        }
        c.change(scalars);

        const MeasureRecord m = *doc.table(Table::Measure).Get<MeasureRecord>(measure1);
        // The reference forecast: each scalar's time and judged level, sorted by time with ties
        // kept in table order, run through ForecastTrend with the measure's first limits.
        std::vector<TrendPoint> points;
        for (const ScalarRecord* s : scalars)
            points.push_back(
                {StampToOleDate(s->hdr.stamp), JudgedLevel(s->values.value[0], m, doc.settings())});
        std::stable_sort(points.begin(), points.end(),
                         [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; });
        ForecastOptions options;
        options.window = c.window;
        const TrendForecast want = ForecastTrend(points, ForecastLimitsOf(m)[0], options);
        ASSERT_NE(want.model, GrowthModel::None) << "the fixture's levels grow";

        // ProjectMeasure must give the same forecast straight from the records, however odd their
        // stamps.
        const MeasureProjection got =
            ProjectMeasure(doc, measure1, 30, std::numeric_limits<double>::infinity(), options);
        ASSERT_EQ(got.channels.size(), 1u);
        expectSame(got.channels[0].forecast, want);

        // Reevaluation takes no forecast options, so its statuses can match want only when the
        // case uses the default window.
        if (c.window == ForecastOptions{}.window) {
            // The newest recordings take the projection, every other its own status.
            ReevaluateMeasureStatuses(doc, measure1);
            const uint8_t projected = ProjectedStatusCode(want, 30);
            for (size_t k = 0; k < scalars.size(); ++k) {
                const ScalarRecord* s = scalars[k];
                const uint8_t own = EvaluateDataStatus(s->values, m, doc.settings());
                // A recording is newest when its time equals the forecast's last time, so more
                // than one can be. Each of them gets its own status combined with the projection.
                const bool newest = StampToOleDate(s->hdr.stamp) == want.last;
                EXPECT_EQ(int{s->hdr.status}, newest ? WithProjection(own, projected) : own)
                    << "recording " << k;
            }
        }
        // Stamps and levels are put back so the next case starts from the fixture's trend.
        for (size_t k = 0; k < scalars.size(); ++k) {
            scalars[k]->hdr.stamp = kept[k];
            scalars[k]->values.value[0] = levels[k];
        }
    }
}

}  // namespace
}  // namespace tandrel
