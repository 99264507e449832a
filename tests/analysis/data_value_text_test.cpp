// The value text of data sets: the one-line form of tree labels and the
// column cells of the data reports, for each kind of measure.
#include "analysis/DataValueText.h"
#include "storage/FloatValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// At this value a temperature is left out of the label and out of the columns. The two-channel
// case gives channel B a temperature of 1000 and also expects blank temperature cells for it.
constexpr float kNoTemperature = 2000;

// These are the fields of a data record that the cases vary. By default only channel A is
// recorded, both temperatures are absent and the units text is empty. With empty units the other
// cases show the unit their quantity gives, and only the manual entry brings its own.
struct Recording {
    uint8_t type, quantity, range;
    bool channelA = true, channelB = false;
    ScalarValues a{}, b{};
    float temperatureA = kNoTemperature, temperatureB = kNoTemperature;
    const char* units = "";
};

// The record starts value-initialised, so every field the recording does not name is zero,
// including the mode and the header. The units are written through WriteRawText, bounded by
// kUnitsSize.
DataRecord Make(const Recording& r) {
    DataRecord d{};
    d.descriptor.measureType = r.type;
    d.descriptor.quantity = r.quantity;
    d.descriptor.rangeType = r.range;
    d.channelA = r.channelA;
    d.channelB = r.channelB;
    d.result[0] = r.a;
    d.result[1] = r.b;
    d.temperatureA = r.temperatureA;
    d.temperatureB = r.temperatureB;
    WriteRawText(d.units, kUnitsSize, r.units);
    return d;
}

// Each test gets a new database saved with the calibration listed in SetUp and set to four meaning
// digits.
class DataValueTextTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // With four meaning digits the amplitudes come out with four significant digits: 0.7071,
        // 2.500, 20.00, 1.961 and 0.5216. The dB levels 80.000 and 120.00 come out with five.
        Settings().setSize(kSizeMeaningDigits, 4);
        // Calibration of a new database: acceleration PEAK, velocity RMS,
        // displacement PEAK-PEAK; 0 dB at 1e-6, 1e-5 and 1e-6.
        ASSERT_TRUE(SaveNewDatabase());
    }

    // This holds the program clock at one fixed instant for the whole life of the fixture, so no
    // text depends on when the test runs.
    ScopedClockOverride clock{1765000000};
};

// A mask of 0 asks for the one-line form of a tree label. Any other mask asks for tab-led column
// cells, one for each part the mask selects. The field what names the case in a failure message.
struct Case {
    const char* what;
    Recording recording;
    uint8_t mask;
    std::string expected;
};

// All the worked values follow the calibration in SetUp. Velocity 1.0 in RMS is 1.0/√2 = 0.7071.
// Displacement 10 in PEAK-PEAK is 2 × 10 = 20.00. Acceleration 2.5 in PEAK stays 2.500. Each dB
// level is 20·log10(value/reference): 1.0 against 1e-6 gives 120.00, 0.1 velocity against 1e-5
// gives 80.000, and 0.01 acceleration against 1e-6 gives 80.000.
TEST_F(DataValueTextTest, WritesEachMeasureTypeAsItsLabelAndItsColumns) {
    const Recording velocity{.type = kMeasureOverall,
                             .quantity = kQuantityVelocity,
                             .range = kRangeStandard,
                             .a = {{1.0f}}};
    // The label reads channel A's value, then A's temperature 30.3 with one decimal, then channel
    // B's value. B's temperature of 1000 is shown neither in the label nor in the cells of B's
    // row.
    const Recording twoChannels{.type = kMeasureOverall,
                                .quantity = kQuantityAcceleration,
                                .range = kRangeStandard,
                                .channelB = true,
                                .a = {{2.5f}},
                                .b = {{3.0f}},
                                .temperatureA = 30.3f,
                                .temperatureB = 1000};
    // Only channel B is set, so the label takes B's 2.0 as 1.414 RMS. The last case asks for
    // channel A's columns of this same record and still gets A's zero written as 0.0.
    const Recording channelBOnly{.type = kMeasureSpectrum,
                                 .quantity = kQuantityVelocity,
                                 .range = kRangeStandard,
                                 .channelA = false,
                                 .channelB = true,
                                 .b = {{2.0f}}};
    // The values come in amplitude and phase pairs per harmonic: 10 at 45°, then 5 at -90°. The
    // label shows only the first pair, its amplitude doubled to PEAK-PEAK. The columns write all
    // four: 20.00, 45.0, 10.00, -90.0, with the phases unscaled and given one decimal.
    const Recording vector{.type = kMeasureAmplitudePhase,
                           .quantity = kQuantityDisplacement,
                           .range = kRangeFrequency,
                           .a = {{10, 45, 5, -90}}};
    // Every amplitude and phase is NotSet(). The label writes a dash for both the amplitude and
    // the phase, and the columns write dashes in all four cells.
    const Recording vectorNotRecorded{.type = kMeasureAmplitudePhase,
                                      .quantity = kQuantityDisplacement,
                                      .range = kRangeFrequency,
                                      .a = {{NotSet(), NotSet(), NotSet(), NotSet()}}};
    const Recording octave{.type = kMeasureSpectrum,
                           .quantity = kQuantityAcceleration,
                           .range = kRangeThirdOctave,
                           .a = {{1.0f}}};
    // The two values are the ratio and the RMS level. Neither is scaled by velocity's RMS
    // calibration, so 3.5 and 2.0 are written as they are, both in the label and in the cells.
    const Recording peakFactor{.type = kMeasurePeakFactor,
                               .quantity = kQuantityVelocity,
                               .range = kRangeStandard,
                               .a = {{3.5f, 2.0f}}};
    const Recording peakFactorAcceleration{.type = kMeasurePeakFactor,
                                           .quantity = kQuantityAcceleration,
                                           .range = kRangeTimeDomain,
                                           .a = {{1.961f, 0.5216f}},
                                           .temperatureA = 36.5f};
    // The first value becomes a level in dB against the velocity reference: 0.1/1e-5 = 1e4, which
    // gives 80 dB. The second value is written with a percent sign, in the label and as a bare
    // number in its cell.
    const Recording envelope{.type = kMeasureSpectrum,
                             .quantity = kQuantityVelocity,
                             .range = kRangeEnvelope,
                             .a = {{0.1f, 50.0f}}};
    // Only the first value becomes dB (0.01/1e-6 gives 80.000). The other two are written with
    // five significant digits, as 1.5000 and 0.25000, with no unit.
    const Recording envelopeWave{.type = kMeasureWaveform,
                                 .quantity = kQuantityAcceleration,
                                 .range = kRangeEnvelope,
                                 .a = {{0.01f, 1.5f, 0.25f}}};
    // The '^' of the stored units text is shown as a superscript two, as kg². The negative
    // temperature keeps its sign and one decimal.
    const Recording manual{.type = kMeasureManual,
                           .quantity = kQuantityOther,
                           .range = kRangeStandard,
                           .a = {{12.0f}},
                           .temperatureA = -5.5f,
                           .units = "kg^"};
    // An excess has neither a unit nor an amplitude form, so its label is the number alone.
    const Recording excess{.type = kMeasureExcess,
                           .quantity = kQuantityAcceleration,
                           .range = kRangeStandard,
                           .a = {{3.0f}}};
    // The level of a waveform takes velocity's RMS form, just as an overall level does: 2.0
    // becomes 1.414.
    const Recording waveform{.type = kMeasureWaveform,
                             .quantity = kQuantityVelocity,
                             .range = kRangeTimeDomain,
                             .a = {{2.0f}}};
    // A temperature quantity takes the unit Degr C and no calibration form, so 40.0 is written
    // unscaled.
    const Recording temperature{.type = kMeasureOverall,
                                .quantity = kQuantityTemperature,
                                .range = kRangeStandard,
                                .a = {{40.0f}}};
    // NotSet() marks a value that was never recorded. The label writes a dash in its place but
    // keeps the unit and form; the columns fill its cell with dashes.
    const Recording notRecorded{.type = kMeasureOverall,
                                .quantity = kQuantityVelocity,
                                .range = kRangeStandard,
                                .a = {{NotSet()}}};
    // Both envelope values are unset, so the dB level and the percentage each become a dash.
    const Recording envelopeNotRecorded{.type = kMeasureSpectrum,
                                        .quantity = kQuantityVelocity,
                                        .range = kRangeEnvelope,
                                        .a = {{NotSet(), NotSet()}}};

    // The columns are tab-led, and the value cells come in fours. Empty value cells are six
    // blanks, while longer texts such as 0.25000 or the dashes widen their cell. Masks 53 and 58
    // give rows shaped like the manual case's units cell, channel value and temperature mask: 53
    // for channel A and 58 for channel B.
    const std::vector<Case> cases = {
        {"overall level, RMS", velocity, 0, "0.7071 mm/sec, RMS"},
        {"overall level, RMS", velocity, kValueChannelA, "\t0.7071\t      \t      \t      "},
        {"two channels", twoChannels, 0, "2.500 m/s², PEAK; 30.3°C; 3.000 m/s², PEAK"},
        {"two channels, channel A row", twoChannels, 53,
         "\t  m/s²\t 2.500\t      \t      \t      \t 30.3\t°C"},
        {"two channels, channel B row", twoChannels, 58,
         "\t  m/s²\t 3.000\t      \t      \t      \t     \t  "},
        {"channel B only", channelBOnly, 0, "1.414 mm/sec, RMS"},
        {"amplitude/phase, PEAK-PEAK", vector, 0, "20.00 uM, PEAK-PEAK/45.0°"},
        {"amplitude/phase, PEAK-PEAK", vector, kValueChannelA, "\t 20.00\t  45.0\t 10.00\t -90.0"},
        {"third-octave spectrum", octave, 0, "120.00 dB"},
        {"third-octave spectrum", octave, kValueChannelA, "\t120.00\t      \t      \t      "},
        {"peak-factor, never scaled; the RMS value in its unit", peakFactor, 0,
         "3.500; 2.000 mm/sec"},
        {"peak-factor of acceleration, with its temperature", peakFactorAcceleration, 0,
         "1.961; 0.5216 m/s²; 36.5°C"},
        {"peak-factor, never scaled", peakFactor, kValueChannelA,
         "\t 3.500\t 2.000\t      \t      "},
        {"envelope spectrum, RMS", envelope, 0, "80.000 dB; 32.345%"},
        {"envelope spectrum, RMS", envelope, kValueChannelA, "\t80.000\t32.345\t      \t      "},
        {"envelope waveform", envelopeWave, 0, "80.000 dB; 1.5000; 0.25000"},
        {"envelope waveform", envelopeWave, kValueChannelA, "\t80.000\t1.5000\t0.25000\t      "},
        {"manual entry, own units", manual, 0, "12.00 kg²; -5.5°C"},
        {"manual entry, own units", manual, kValueUnitsCell | kValueChannelA | kValueTemperatureA,
         "\t   kg²\t 12.00\t      \t      \t      \t -5.5\t°C"},
        {"excess, no units", excess, 0, "3.000"},
        {"level of a waveform, in the velocity's form", waveform, 0, "1.414 mm/sec, RMS"},
        {"a temperature has no amplitude form", temperature, 0, "40.00 Degr C"},
        {"a value never recorded is a dash", notRecorded, 0, "- mm/sec, RMS"},
        {"in the columns a value never recorded fills its cell with dashes", notRecorded,
         kValueChannelA, "\t  -----\t      \t      \t      "},
        {"dB of a value never recorded is a dash", envelopeNotRecorded, 0, "- dB; -%"},
        {"in the columns as dashes", envelopeNotRecorded, kValueChannelA,
         "\t  -----\t  -----\t      \t      "},
        {"a vector never recorded, its phase too", vectorNotRecorded, 0, "- uM, PEAK-PEAK/-"},
        {"a vector never recorded, phases too", vectorNotRecorded, kValueChannelA,
         "\t  -----\t  -----\t  -----\t  -----"},
        {"a channel asked for in the columns is written even when not recorded", channelBOnly,
         kValueChannelA, "\t   0.0\t      \t      \t      "},
    };
    // Each case builds its record afresh, and a failure message names the case and its mask.
    for (const auto& c : cases) {
        const DataRecord d = Make(c.recording);
        EXPECT_EQ(DataValueText(doc, d, c.mask), c.expected) << c.what << ", mask " << int{c.mask};
    }
}

TEST_F(DataValueTextTest, FollowsTheUnitsCalibrationAndDigitsSettings) {
    const DataRecord d = Make({.type = kMeasureOverall,
                               .quantity = kQuantityAcceleration,
                               .range = kRangeStandard,
                               .a = {{1.0f}}});
    // The default calibration of acceleration is PEAK, so the stored 1.0 stays 1.000.
    EXPECT_EQ(DataValueText(doc, d, 0), "1.000 m/s², PEAK");
    // The settings are read again at each call: switching acceleration to RMS rescales the same
    // stored value to 1.0/√2 = 0.7071.
    doc.settings().unitsCalibration[kQuantityAcceleration] = kAmplitudeRms;
    EXPECT_EQ(DataValueText(doc, d, 0), "0.7071 m/s², RMS");
    // Two meaning digits round 0.7071 to 0.71. The change holds for the rest of this test.
    Settings().setSize(kSizeMeaningDigits, 2);
    EXPECT_EQ(DataValueText(doc, d, 0), "0.71 m/s², RMS");
    // A form outside the known ones drops both the scaling and the form name. The stored 1.0 is
    // written with two meaning digits as 1.0, followed by the unit alone.
    doc.settings().unitsCalibration[kQuantityAcceleration] = 7;  // no known convention
    EXPECT_EQ(DataValueText(doc, d, 0), "1.0 m/s²");
}

// The speed of a single harmonic recording comes from its first scalar result.
TEST_F(DataValueTextTest, HarmonicRecordingShowsTheSpeedOfItsFirstScalar) {
    // Unit 1, point 1 and measure 1 are made under the database's own glid, so that CreateDataSet
    // can add data sets under measure 1.
    const Glid glid = doc.glid();
    doc.CreateUnit(nullptr, glid);
    doc.CreatePoint(nullptr, glid, 1);
    doc.CreateMeasure(nullptr, glid, 1, 1);
    auto addDataSet = [&](uint8_t mode) {
        const uint32_t i = doc.CreateDataSet(nullptr, glid, 1, 1, 1);
        DataRecord* d = doc.table(Table::Data).Get<DataRecord>(i);
        // The descriptor is cleared before the fields of a harmonic displacement spectrum are set.
        // The value 10 in displacement's PEAK-PEAK form shows as 20.00.
        d->descriptor = {};
        d->descriptor.mode = mode;
        d->descriptor.measureType = kMeasureSpectrum;
        d->descriptor.quantity = kQuantityDisplacement;
        d->descriptor.rangeType = kRangeHarmonic;
        d->channelA = 1;
        d->channelB = 0;
        d->result[0].value[0] = 10;
        d->temperatureA = kNoTemperature;
        d->temperatureB = kNoTemperature;
        WriteRawText(d->units, kUnitsSize, "");
        return i;
    };
    // A scalar is tied to its data set through its header: the data set's first three slots, plus
    // the data set's id as the fourth slot. The returned index lets the test clear that scalar's
    // valid flag.
    auto addScalar = [&](uint32_t dataIndex, uint16_t id, float speed) {
        const RecordHeader h = doc.table(Table::Data).Get<DataRecord>(dataIndex)->hdr;
        ScalarRecord s{};
        s.hdr.glid = glid;
        s.hdr.slot[0] = h.slot[0];
        s.hdr.slot[1] = h.slot[1];
        s.hdr.slot[2] = h.slot[2];
        s.hdr.slot[3] = h.id;
        s.hdr.id = id;
        s.rotationSpeed = speed;
        return doc.table(Table::Scalar).AppendRecord(&s);
    };
    auto text = [&](uint32_t dataIndex, uint8_t mask) {
        return DataValueText(doc, *doc.table(Table::Data).Get<DataRecord>(dataIndex), mask);
    };

    const uint32_t single = addDataSet(kModeSingle);
    // With no scalar tied to the data set, the label carries no speed.
    EXPECT_EQ(text(single, 0), "20.00 uM, PEAK-PEAK") << "no scalar, no speed";
    const uint32_t deletedFirst = addScalar(single, 1, 1111);
    // The first scalar is marked deleted, so it is skipped. The speed then comes from the scalar
    // with id 2 (2985), not from 1111 and not from the later 3000.
    doc.table(Table::Scalar).SetValidFlag(deletedFirst, 0);
    addScalar(single, 2, 2985);
    addScalar(single, 3, 3000);
    EXPECT_EQ(text(single, 0), "20.00 uM, PEAK-PEAK; 2985 RPM");
    // kValueSpeed adds a speed cell and an RPM cell after the four value cells. The next check
    // leaves that flag out and gets no speed cells, even though a scalar exists.
    EXPECT_EQ(text(single, kValueChannelA | kValueSpeed),
              "\t 20.00\t      \t      \t      \t 2985\tRPM");
    EXPECT_EQ(text(single, kValueChannelA), "\t 20.00\t      \t      \t      ");

    // A recording in characteristic mode shows no speed in its label, even with a valid scalar
    // tied to it.
    const uint32_t characteristic = addDataSet(kModeCharacteristic);
    addScalar(characteristic, 1, 2985);
    EXPECT_EQ(text(characteristic, 0), "20.00 uM, PEAK-PEAK");
}

}  // namespace
}  // namespace tandrel
