// Recordings loaded for analysis from a database built record by record: the
// axes and units of every acquisition kind, the units calibration, the
// joining of two channels into one item, 1/3-octave levels, damaged and
// empty recordings, the display mode, and the channel buttons.
#include "analysis/AnalysisLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ChannelCommands.h"
#include "analysis/SpectrumUnits.h"
#include "analysis/ThirdOctave.h"
#include "editing/DataStatus.h"
#include "editing/StructureEditing.h"
#include "instrument/CardFiles.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// Builds a zero-initialised single-mode descriptor, so each case states only the type, range,
// quantity, resolution and up to three parameters it varies. Every other field stays 0, and the
// axis and title lookups see 0 there.
AcquisitionDescriptor Kind(uint8_t type, uint8_t range, uint8_t quantity, uint8_t e = 0,
                           float p1 = 0, float p2 = 0, float p3 = 0) {
    AcquisitionDescriptor d{};
    // Single mode is the default for every recording below. The characteristic test switches a
    // copy to start-stop to move items onto the characteristic axis.
    d.mode = kModeSingle;
    d.measureType = type;
    d.rangeType = range;
    d.quantity = quantity;
    d.resolution = e;
    d.param1 = p1;
    d.param2 = p2;
    d.param3 = p3;
    return d;
}

// PUMP (unit 1) with points A (1, channel A) and B (2, channel B), each with
// a measure M1 (1); recordings are written straight into the tables.
class LoadingTest : public testing::DatabaseFixture {
  protected:
    // The unit, its two points and then their measures are added in this order. AddPoint names
    // unit 1, and AddMeasure names unit 1 with point 1 or 2, which are the ids the earlier calls
    // produce. Any failure stops the test before a body runs on a half-built structure.
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        // The database's glid is stamped into every scalar and array record these helpers append,
        // next to the data record's slots and id.
        glid = doc.glid();
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "A", "", kPointVibration, kChannelA).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "B", "", kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M1").ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 2, 0, "M1").ok);
    }

    // Returns a reference into the data table's storage. Scalar and Block copy the record by value
    // before they append to other tables.
    DataRecord& Data(uint32_t index) { return *doc.table(Table::Data).Get<DataRecord>(index); }

    // A data record of PUMP/point/M1 recorded at 12.01.2026 08:30:s.
    uint32_t Record(uint16_t point, const AcquisitionDescriptor& d, uint8_t second = 0,
                    uint16_t unit = 1) {
        // A recording of the free-data unit has no measure, so it gets kNoId. Every other
        // recording belongs to measure 1 (M1) of its point.
        const uint16_t measure = unit == kFreeDataUnit ? kNoId : 1;
        // CreateDataSet returns the record's index in the data table; 0 means nothing was created.
        const uint32_t index = doc.CreateDataSet(nullptr, glid, unit, point, measure);
        EXPECT_NE(index, 0u);
        DataRecord& r = Data(index);
        r.descriptor = d;
        // Only the second varies between calls. Recordings of one test differ in time unless a
        // test gives two the same second, as the linked pair in
        // TwoChannelsOfOneRecordingMakeOneItem does.
        r.hdr.stamp = RecordStamp{12, 1, 26, 0, 8, 30, second};
        r.hdr.status = kStatusOk;
        // Links start cleared. Link fills them on one record only, to join it with a partner.
        r.linkedPoint = r.linkedMeasure = r.linkedDataSet = kNoId;
        // Both channel flags start cleared. Scalar sets the flag of the channel it writes, and
        // UploadedRecordingsLoad expects an item's channel bits to follow these flags.
        r.channelA = r.channelB = 0;
        std::memset(r.units, 0, sizeof r.units);
        // The channel A temperature is expected back as value 6 of channel A's item (21.5),
        // untouched by the units calibration.
        r.temperatureA = 21.5f;
        r.temperatureB = 22.5f;
        return index;
    }

    // Copies the target's point, measure and id into the source's link fields, so the link is
    // stored on the source alone. Loading the pair in either order is still expected to give one
    // item.
    void Link(uint32_t from, uint32_t to) {
        const DataRecord& t = Data(to);
        const uint16_t point = t.hdr.slot[1], measure = t.hdr.slot[2], id = t.hdr.id;
        DataRecord& f = Data(from);
        f.linkedPoint = point;
        f.linkedMeasure = measure;
        f.linkedDataSet = id;
    }

    uint32_t Scalar(uint32_t dataIndex, uint8_t channel, std::array<float, 6> values,
                    float scale = 0.001f, float scale2 = 0.001f) {
        // A copy rather than a reference, because writing the channel flag and appending below
        // touch the tables while the copy's slots and stamp are still read.
        const DataRecord d = Data(dataIndex);
        (channel == 0 ? Data(dataIndex).channelA : Data(dataIndex).channelB) = 1;
        ScalarRecord s{};
        s.hdr.valid = 1;
        s.hdr.glid = glid;
        // Each channel gets its own id (1 for A, 2 for B), and the qualifier names the channel the
        // values belong to.
        s.hdr.id = static_cast<uint16_t>(1 + channel);
        s.hdr.qualifier = channel;
        // The first three slots repeat the data record's unit, point and measure. Slot 3 carries
        // the data record's id, which ties this scalar record to its recording.
        s.hdr.slot[0] = d.hdr.slot[0];
        s.hdr.slot[1] = d.hdr.slot[1];
        s.hdr.slot[2] = d.hdr.slot[2];
        s.hdr.slot[3] = d.hdr.id;
        s.hdr.stamp = d.hdr.stamp;
        std::copy(values.begin(), values.end(), s.values.value);
        s.scale = scale;
        s.scale2 = scale2;
        // A fixed speed of 1480 that ItemTakesWhatTheRecordsHold expects back as the item's speed.
        s.rotationSpeed = 1480;
        // Every tag slot starts free: position and value are kFreeTagPosition. A loaded item is
        // expected to show a negative position for such a slot.
        for (int t = 0; t < kTagSlots; ++t) {
            s.tagPosition[t] = s.tagValue[t] = kFreeTagPosition;
            WriteRawText(s.tagName[t], kNameSize, "--------");
        }
        const uint32_t index = doc.table(Table::Scalar).AppendRecord(&s);
        EXPECT_NE(index, 0u);
        // An append writes the valid flag over the status and stamps the record.
        ScalarAt(index).hdr.status = kStatusWarning;
        // The stamp is written back after the append, because the append stamps the record itself.
        ScalarAt(index).hdr.stamp = d.hdr.stamp;
        return index;
    }

    ScalarRecord& ScalarAt(uint32_t index) {
        return *doc.table(Table::Scalar).Get<ScalarRecord>(index);
    }

    // One array record of a channel: 256 samples of sample(k).
    void Block(uint32_t dataIndex, uint8_t channel, int32_t block,
               const std::function<int16_t(int)>& sample) {
        // Copied by value for the same reason as in Scalar. The array record takes the data
        // record's slots and id so it is found with its recording.
        const DataRecord d = Data(dataIndex);
        ArrayRecord a{};
        a.hdr.valid = 1;
        a.hdr.glid = glid;
        // Pre-increment gives each array record of the fixture a distinct id, starting at 1.
        a.hdr.id = ++arrayId;
        a.hdr.qualifier = channel;
        a.hdr.slot[0] = d.hdr.slot[0];
        a.hdr.slot[1] = d.hdr.slot[1];
        a.hdr.slot[2] = d.hdr.slot[2];
        a.hdr.slot[3] = d.hdr.id;
        a.hdr.stamp = d.hdr.stamp;
        // The block number says where the block's samples go: block b holds sample positions
        // b·kSamplesPerArray onward. BadBlockNumbersAreSkipped feeds numbers outside the recording
        // here.
        a.setBlockNumber(block);
        for (int k = 0; k < kSamplesPerArray; ++k) a.samples[k] = sample(k);
        EXPECT_NE(doc.table(Table::Array).AppendRecord(&a), 0u);
    }

    // The whole sample sequence of a channel (both blocks one after the other).
    void Samples(uint32_t dataIndex, uint8_t channel, const std::vector<int16_t>& all) {
        // Splits the sequence into as many blocks as it needs. For the 802 samples of the
        // 1/3-octave test at 256 per block, b runs 0 to 3, because 3·256 = 768 is still below 802.
        for (size_t b = 0; b * kSamplesPerArray < all.size(); ++b)
            Block(dataIndex, channel, static_cast<int32_t>(b), [&](int k) {
                const size_t p = b * kSamplesPerArray + static_cast<size_t>(k);
                // The last block is padded with zeros past the end of the sequence.
                return p < all.size() ? all[p] : int16_t{0};
            });
    }

    // Loads the listed data indexes into a fresh state through LoadRecordings. The vector is taken
    // by value so calls can pass braced lists such as {overall}.
    DrawState Load(std::vector<uint32_t> indexes) {
        DrawState s;
        LoadRecordings(doc, indexes, s);
        return s;
    }

    // Fixes the clock for every test of the fixture, so nothing the code stamps with the current
    // time varies between runs.
    ScopedClockOverride clock{1768206600};
    Glid glid = 0;
    // Counter behind the array record ids; Block increments it before each use.
    uint16_t arrayId = 0;
};

// Entries 0 and 1 (10 and 45) are amplitudes that the units calibration scales: under RMS they are
// expected as 7.07 and 31.8. Entry 4 (7) is expected unchanged.
constexpr std::array<float, 6> kValues = {10, 45, 3, 90, 7, 8};

// ---- Axes ------------------------------------------------------------------------

TEST(AnalysisAxes, XAxisOfEveryKind) {
    struct Case {
        const char* name;
        AcquisitionDescriptor d;
        double x1;
        unsigned title;
    };
    // A point count with no physical meaning. The electricity spectrum and manual entry are
    // expected to take it as the end of their X axis.
    constexpr uint32_t n = 401;
    // Encoded parameters are expected to come out scaled. Harmonic param2 100000 gives 10 orders,
    // synchronous param3 80000 gives 8 revolutions, and amplitude/phase doubles param1 (500 to
    // 1000). Titles are compared as raw string ids.
    const std::vector<Case> cases = {
        {"spectrum, standard, acceleration",
         Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration), 10000, 389},
        {"spectrum, standard, velocity", Kind(kMeasureSpectrum, kRangeStandard, kQuantityVelocity),
         1000, 389},
        {"overall, standard, displacement",
         Kind(kMeasureOverall, kRangeStandard, kQuantityDisplacement), 200, 389},
        {"spectrum, standard, electricity: the point count",
         Kind(kMeasureSpectrum, kRangeStandard, kQuantityElectricity), n, 389},
        {"1/3-octave, acceleration", Kind(kMeasureSpectrum, kRangeThirdOctave, 0), 10000, 389},
        {"envelope spectrum, acceleration: the upper frequency",
         Kind(kMeasureSpectrum, kRangeEnvelope, 0, 0, 2000, 500), 2000, 389},
        {"spectrum, frequency: the range",
         Kind(kMeasureSpectrum, kRangeFrequency, kQuantityVelocity, 0, 10, 500), 500, 389},
        {"overall, frequency: the range",
         Kind(kMeasureOverall, kRangeFrequency, kQuantityOther, 0, 10, 300), 300, 389},
        {"spectrum, harmonic: orders, recorded in ten-thousandths",
         Kind(kMeasureSpectrum, kRangeHarmonic, 1, 0, 0, 100000), 10, 391},
        {"overall, envelope, acceleration", Kind(kMeasureOverall, kRangeEnvelope, 0), 38000, 389},
        {"waveform: the duration", Kind(kMeasureWaveform, kRangeStandard, 0, 0, 0, 0, 400), 400,
         392},
        {"peak-factor: the duration", Kind(kMeasurePeakFactor, kRangeTimeDomain, 1, 0, 0, 0, 80),
         80, 392},
        {"excess: the duration", Kind(kMeasureExcess, kRangeStandard, 1, 0, 0, 0, 160), 160, 392},
        {"waveform, synchronous: revolutions, recorded in ten-thousandths",
         Kind(kMeasureWaveform, kRangeSynchronous, 0, 0, 0, 0, 80000), 8, 259},
        {"amplitude/phase: twice the upper frequency",
         Kind(kMeasureAmplitudePhase, kRangeStandard, 1, 0, 500), 1000, 389},
        {"manual entry: the point count", Kind(kMeasureManual, 0, kQuantityOther), n, 389},
    };
    // Each case runs on its own descriptor, with no database involved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XAxis x = XAxisOf(c.d, n);
        EXPECT_DOUBLE_EQ(x.x1, c.x1);
        EXPECT_EQ(x.titleId, c.title);
    }
}

TEST(AnalysisAxes, YTitles) {
    // Titles come from the string table, so the language is fixed first.
    SetLanguage(Language::English);
    EXPECT_EQ(YTitleOf(Kind(kMeasureSpectrum, 0, kQuantityAcceleration), ""), "m/s\u00B2");
    // An envelope spectrum appends % to the acceleration unit, while an envelope waveform reads in
    // dB.
    EXPECT_EQ(YTitleOf(Kind(kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration), ""),
              "m/s\u00B2%");
    EXPECT_EQ(YTitleOf(Kind(kMeasureWaveform, kRangeEnvelope, kQuantityAcceleration), ""), "dB");
    EXPECT_EQ(YTitleOf(Kind(kMeasureOverall, 0, kQuantityTemperature), ""), "Degr C");
    // For a quantity of kind other, the user's unit text is used, with ^ turned into a superscript
    // two: "N/m^" becomes "N/m²".
    EXPECT_EQ(YTitleOf(Kind(kMeasureOverall, 0, kQuantityOther), "N/m^"), "N/m\u00B2");
}

// ---- Units calibration -----------------------------------------------------------

TEST_F(LoadingTest, UnitsCalibrationScalesAmplitudesOnly) {
    struct Case {
        const char* name;
        uint8_t calibration;
        float factor;
        float offset;
    };
    // Each factor comes with its decibel offset, 20·log10(factor). For RMS, 1/√2 = 0.7071 gives
    // −3.0103 dB; for peak-peak, 2 gives +6.0206 dB; for peak, 1 gives 0.
    const std::vector<Case> cases = {
        {"RMS", kAmplitudeRms, 0.70710677f, -3.0103f},
        {"PEAK", kAmplitudePeak, 1.0f, 0.0f},
        {"PEAK-PEAK", kAmplitudePeakPeak, 2.0f, 6.0206f},
    };
    const uint32_t overall = Record(1, Kind(kMeasureOverall, kRangeStandard, kQuantityVelocity));
    Scalar(overall, 0, kValues);
    // Line k of the spectrum holds k / 1000 mm/s in peak terms.
    const uint32_t spectrum =
        Record(1, Kind(kMeasureSpectrum, kRangeStandard, kQuantityVelocity, 0, 0, 1000), 1);
    // Raw sample k at the default scale of 0.001 puts k/1000 on line k of the spectrum.
    Scalar(spectrum, 0, kValues);
    Block(spectrum, 0, 0, [](int k) { return static_cast<int16_t>(k); });
    const uint32_t waveform =
        Record(1, Kind(kMeasureWaveform, kRangeStandard, kQuantityVelocity, 0, 0, 0, 100), 2);
    Scalar(waveform, 0, kValues);
    Block(waveform, 0, 0, [](int k) { return static_cast<int16_t>(k); });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only velocity's calibration changes, and every recording is reloaded per case, because
        // the factor is applied while loading.
        doc.settings().unitsCalibration[kQuantityVelocity] = c.calibration;

        const DrawState o = Load({overall});
        ASSERT_EQ(o.itemCount(), 1);
        const AnalysisItem& level = o.items[0];
        EXPECT_FLOAT_EQ(level.calibration, c.factor);
        EXPECT_NEAR(level.decibelOffset, c.offset, 1e-4);
        EXPECT_FLOAT_EQ(level.values[0][0], 10 * c.factor);
        EXPECT_FLOAT_EQ(level.values[0][1], 45 * c.factor);
        EXPECT_FLOAT_EQ(level.values[0][4], 7);  // values above 3 are not amplitudes
        EXPECT_FLOAT_EQ(level.values[0][6], 21.5f);

        const DrawState sp = Load({spectrum});
        ASSERT_EQ(sp.itemCount(), 1);
        // A standard spectrum of resolution 0 has 101 lines, and its sample vector holds one entry
        // more (102).
        ASSERT_EQ(sp.items[0].samplesOf(0).size(), 102u);
        EXPECT_FLOAT_EQ(sp.items[0].samplesOf(0)[50], 0.05f * c.factor);
        EXPECT_FLOAT_EQ(sp.items[0].values[0][0], 10 * c.factor);

        // A waveform keeps its samples and its values as recorded.
        const DrawState w = Load({waveform});
        ASSERT_EQ(w.itemCount(), 1);
        EXPECT_FLOAT_EQ(w.items[0].calibration, 1.0f);
        EXPECT_FLOAT_EQ(w.items[0].samplesOf(0)[50], 0.05f);
        EXPECT_FLOAT_EQ(w.items[0].values[0][0], 10);
    }
}

// Every amplitude the calibration scaled says which form it is in; samples,
// decibels, ratios and quantities without a calibration name none.
TEST_F(LoadingTest, ItemsNameTheFormTheirAmplitudesAreIn) {
    SetLanguage(Language::English);
    // Displacement keeps the new database's setting here. Its expected form, peak-peak, matches
    // the "a new database's" case of the next test.
    doc.settings().unitsCalibration[kQuantityAcceleration] = kAmplitudeRms;
    doc.settings().unitsCalibration[kQuantityVelocity] = kAmplitudePeakPeak;
    doc.settings().unitsCalibration[kQuantityElectricity] = kAmplitudeRms;
    struct Case {
        const char* name;
        AcquisitionDescriptor kind;
        int form;
        std::string unit;
    };
    // Electricity is set to RMS above, yet the current spectrum is expected to name no form and a
    // bare "Amper" unit. Waveforms, envelope and peak-factor are expected to name none either.
    const std::vector<Case> cases = {
        {"velocity level", Kind(kMeasureOverall, kRangeStandard, kQuantityVelocity),
         kAmplitudePeakPeak, "mm/sec, PEAK-PEAK"},
        {"acceleration spectrum",
         Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration, 0, 0, 10000), kAmplitudeRms,
         "m/s\xC2\xB2, RMS"},
        {"displacement vector",
         Kind(kMeasureAmplitudePhase, kRangeFrequency, kQuantityDisplacement), kAmplitudePeakPeak,
         "uM, PEAK-PEAK"},
        {"velocity waveform",
         Kind(kMeasureWaveform, kRangeStandard, kQuantityVelocity, 0, 0, 0, 100), kNoAmplitudeForm,
         "mm/sec"},
        {"envelope spectrum",
         Kind(kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, 0, 2000, 500),
         kNoAmplitudeForm, "m/s\xC2\xB2%"},
        {"peak-factor", Kind(kMeasurePeakFactor, kRangeStandard, kQuantityVelocity),
         kNoAmplitudeForm, "mm/sec"},
        {"current spectrum",
         Kind(kMeasureSpectrum, kRangeFrequency, kQuantityElectricity, 0, 0, 100), kNoAmplitudeForm,
         "Amper"},
    };
    // Counted up so each recording gets its own second.
    uint8_t second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t index = Record(1, c.kind, ++second);
        Scalar(index, 0, kValues);
        const DrawState s = Load({index});
        ASSERT_EQ(s.itemCount(), 1);
        EXPECT_EQ(s.items[0].amplitudeForm, c.form);
        EXPECT_EQ(AmplitudeUnitText(s.items[0]), c.unit);
    }
}

// One tone of 100 Hz at 5 mm/s peak recorded three times, as acceleration,
// velocity and displacement: the acceleration spectrum shown as velocity or
// displacement reads what the recording of that quantity reads, in the same
// form, whatever the database's units calibration of each quantity.
TEST_F(LoadingTest, ConvertedSpectrumReadsAsTheRecordingOfItsTargetQuantity) {
    SetLanguage(Language::English);
    // ω = 2π·100 ≈ 628.3 rad/s. A 5 mm/s peak is then 5·628.3/1000 ≈ 3.14 m/s² of acceleration and
    // 5·1000/628.3 ≈ 7.96 µm of displacement.
    const double w = 2 * 3.14159265358979 * 100;
    const double velocity = 5, acceleration = velocity * w / 1000,
                 displacement = velocity * 1000 / w;
    // Standard ranges: 10000 Hz in 400 lines (the tone on line 4), 1000 Hz in
    // 100 lines (line 10), 200 Hz in 200 lines (line 100).
    struct Recorded {
        AcquisitionDescriptor kind;
        int line;
        double peak;
        float scale;
    };
    // Scales are chosen so the tone's raw sample fits int16. For acceleration, 3.1416/1e-4 rounds
    // to 31416, below 32767; velocity gives 5000 and displacement 7958.
    const Recorded recorded[3] = {
        {Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration, 2), 4, acceleration, 1e-4f},
        {Kind(kMeasureSpectrum, kRangeStandard, kQuantityVelocity, 0), 10, velocity, 1e-3f},
        {Kind(kMeasureSpectrum, kRangeStandard, kQuantityDisplacement, 1), 100, displacement,
         1e-3f},
    };
    std::array<uint32_t, 3> index{};
    for (size_t q = 0; q < 3; ++q) {
        const Recorded& r = recorded[q];
        index[q] = Record(1, r.kind, static_cast<uint8_t>(q));
        Scalar(index[q], 0, kValues, r.scale);
        const auto sample = static_cast<int16_t>(std::lround(r.peak / r.scale));
        // Every other line holds raw 1, so the spectra are not empty around the tone.
        Block(index[q], 0, 0, [&](int k) { return k == r.line ? sample : int16_t{1}; });
    }

    struct Case {
        const char* name;
        std::array<uint8_t, 3> calibration;  // acceleration, velocity, displacement
    };
    const std::vector<Case> cases = {
        {"a new database's", {kAmplitudePeak, kAmplitudeRms, kAmplitudePeakPeak}},
        {"all RMS", {kAmplitudeRms, kAmplitudeRms, kAmplitudeRms}},
        {"acceleration peak-peak", {kAmplitudePeakPeak, kAmplitudePeak, kAmplitudeRms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three values fill the first three slots of the calibration array, in the order the
        // Case field's comment names.
        std::copy(c.calibration.begin(), c.calibration.end(), doc.settings().unitsCalibration);
        // The acceleration recording is loaded once per case and converted in place. asRecorded
        // keeps its state before any conversion.
        AnalysisItem item = Load({index[0]}).items.at(0);
        const AnalysisItem asRecorded = item;
        const SpectrumView views[] = {SpectrumView::Velocity, SpectrumView::Displacement};
        // from tracks the view the item is in now. The chain goes as recorded, then velocity, then
        // displacement, so the second conversion starts from velocity rather than from the
        // recording.
        SpectrumView from = SpectrumView::AsRecorded;
        for (size_t v = 0; v < 2; ++v) {
            SCOPED_TRACE(v == 0 ? "velocity" : "displacement");
            ConvertSpectrum(item, from, views[v], &doc.settings());
            from = views[v];
            const AnalysisItem target = Load({index[v + 1]}).items.at(0);
            // The conversion keeps the acceleration spectrum's lines, so the tone stays at index
            // 4. It is compared with the target recording's own tone line, within 0.1 %.
            const float shown = item.samplesOf(0).at(static_cast<size_t>(recorded[0].line));
            const float expected =
                target.samplesOf(0).at(static_cast<size_t>(recorded[v + 1].line));
            EXPECT_NEAR(shown, expected, 1e-3 * expected);
            EXPECT_EQ(item.amplitudeForm, target.amplitudeForm);
            EXPECT_EQ(AmplitudeUnitText(item), AmplitudeUnitText(target));
        }
        // Converting back from the last view must restore the recorded samples exactly, not just
        // within a tolerance.
        ConvertSpectrum(item, from, SpectrumView::AsRecorded, &doc.settings());
        EXPECT_EQ(item.samples, asRecorded.samples);
        EXPECT_EQ(item.amplitudeForm, asRecorded.amplitudeForm);
        EXPECT_EQ(AmplitudeUnitText(item), AmplitudeUnitText(asRecorded));
    }
}

TEST_F(LoadingTest, DecibelKindsTurnValueZeroIntoDecibels) {
    // With a 0 dB level of 1e-6, an envelope value of 1e-3 gives 20·log10(1000) = 60 dB.
    doc.settings().zeroDbLevel[kQuantityAcceleration] = 1e-6;
    doc.settings().unitsCalibration[kQuantityAcceleration] = kAmplitudeRms;
    const uint32_t envelope =
        Record(1, Kind(kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, 0, 2000, 500));
    Scalar(envelope, 0, {1e-3f, 2, 3, 4, 5, 6});
    const DrawState s = Load({envelope});
    ASSERT_EQ(s.itemCount(), 1);
    const auto& v = s.items[0].values[0];
    // 1e-3 against 1e-6 is 60 dB; the RMS offset goes in once.
    EXPECT_NEAR(v[0], 60 - 3.0103, 1e-3);
    // Value 1 is expected to be shifted by the RMS offset only, and value 2 left unchanged.
    EXPECT_NEAR(v[1], 2 - 3.0103, 1e-4);
    EXPECT_FLOAT_EQ(v[2], 3);
    // The factor stays 1: a decibel kind gets the calibration as an offset, not as a multiplier.
    EXPECT_FLOAT_EQ(s.items[0].calibration, 1.0f);
}

// ---- Items ----------------------------------------------------------------------

TEST_F(LoadingTest, TwoChannelsOfOneRecordingMakeOneItem) {
    const AcquisitionDescriptor spectrum =
        Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration);
    // One record holding both channels.
    const uint32_t both = Record(1, spectrum, 0);
    Scalar(both, 0, kValues);
    Scalar(both, 1, kValues);
    // A recording on A linked with one on B made at the same time.
    const uint32_t onA = Record(1, spectrum, 10);
    Scalar(onA, 0, kValues);
    const uint32_t onB = Record(2, spectrum, 10);
    Scalar(onB, 1, kValues);
    // Only onA carries the link to onB; both were recorded at second 10.
    Link(onA, onB);
    // A linked partner recorded another way cannot share the item's axes.
    AcquisitionDescriptor finer = spectrum;
    // A different resolution gives the partner other axes. The item built from onA2 is expected to
    // keep channel A alone.
    finer.resolution = 1;
    const uint32_t onBFiner = Record(2, finer, 20);
    Scalar(onBFiner, 1, kValues);
    const uint32_t onA2 = Record(1, spectrum, 20);
    Scalar(onA2, 0, kValues);
    Link(onA2, onBFiner);

    struct Case {
        const char* name;
        std::vector<uint32_t> load;
        int items;
        int channels;  // of item 0
        int main;
        std::array<uint32_t, 2> dataIndex;  // of item 0
    };
    // Channels are bits (1 for A, 2 for B, 3 for both). When B is loaded first, the main channel
    // is expected to be B (1), while dataIndex stays in A, B order. The same record given twice is
    // expected to make one item.
    const std::vector<Case> cases = {
        {"one record, two channels", {both}, 1, 3, 0, {both, both}},
        {"linked recordings, A first", {onA, onB}, 1, 3, 0, {onA, onB}},
        {"linked recordings, B first", {onB, onA}, 1, 3, 1, {onA, onB}},
        {"the same record twice", {both, both}, 1, 3, 0, {both, both}},
        {"linked partner of another resolution", {onA2, onBFiner}, 2, 1, 0, {onA2, 0}},
        {"unrelated recordings", {onA, onA2}, 2, 1, 0, {onA, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawState s = Load(c.load);
        ASSERT_EQ(s.itemCount(), c.items);
        const AnalysisItem& item = s.items[0];
        EXPECT_EQ(item.channels, c.channels);
        EXPECT_EQ(item.mainChannel, c.main);
        EXPECT_EQ(item.dataIndex, c.dataIndex);
        // hasChannel must agree with each bit of channels.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(item.hasChannel(ch), (c.channels >> ch & 1) != 0) << "channel " << ch;
    }

    // Each channel of a joined item describes its own recording.
    const DrawState s = Load({onA, onB});
    // rfind(prefix, 0) == 0 checks that the text starts with the prefix: each channel names its
    // own point.
    EXPECT_EQ(s.items[0].channelText[0].rfind("PUMP/A/M1 ", 0), 0u) << s.items[0].channelText[0];
    EXPECT_EQ(s.items[0].channelText[1].rfind("PUMP/B/M1 ", 0), 0u) << s.items[0].channelText[1];
}

TEST_F(LoadingTest, ItemTakesWhatTheRecordsHold) {
    // The harmonics count is expected to pass from the settings into the state unchanged.
    doc.settings().harmonicsCount = 7;
    const uint32_t index =
        Record(1, Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration), 15);
    const uint32_t scalar = Scalar(index, 0, kValues);
    ScalarRecord& sc = ScalarAt(scalar);
    sc.hasLabel = 1;
    // A label is expected to be appended to the channel text after the measure, as "/ПОСЛЕ".
    WriteText(sc.label, "ПОСЛЕ");
    sc.tagPosition[3] = 120.5f;
    sc.tagValue[3] = 0.25f;
    WriteText(sc.tagName[3], "Метка 4");
    WriteText(sc.tagDescription[3], "подшипник");
    // Log lines are counted first, so the test can require that exactly one line is added by the
    // load.
    const auto before = testing::LogMessages(doc.trackFileName()).size();

    DrawState s;
    std::string error;
    // The three steps LoadRecordings covers, done one by one so the return code (0 on success) and
    // the error text can be checked.
    BeginLoading(s);
    ASSERT_EQ(LoadForAnalysis(doc, index, s, &error), 0) << error;
    FinishLoading(s);

    const AnalysisItem& item = s.items[0];
    // An acceleration standard spectrum of resolution 0 gives 101 lines up to 10000 Hz.
    EXPECT_EQ(item.count, 101);
    EXPECT_DOUBLE_EQ(item.x1, 10000);
    EXPECT_EQ(item.xTitle, "Hz");
    EXPECT_EQ(item.yTitle, "m/s\u00B2");
    EXPECT_EQ(item.dataIndex[0], index);
    EXPECT_EQ(item.scalarIndex[0], scalar);
    EXPECT_EQ(item.status[0], kStatusWarning);
    EXPECT_DOUBLE_EQ(item.speed, 1480);
    // The record's stamp fields as a SystemTime, turned into an OLE date. For a single recording
    // the item's date, its trend position and both ends of the state's time range all equal it.
    const double date = ToOleDate(SystemTime{2026, 1, 0, 12, 8, 30, 15, 0});
    EXPECT_DOUBLE_EQ(item.date, date);
    EXPECT_DOUBLE_EQ(item.trendX, date);
    EXPECT_DOUBLE_EQ(s.timeMin, date);
    EXPECT_DOUBLE_EQ(s.timeMax, date);
    EXPECT_EQ(item.channelText[0], "PUMP/A/M1/ПОСЛЕ 12/01/2026 08:30:15");
    EXPECT_FLOAT_EQ(item.tags[0][3].position, 120.5f);
    EXPECT_FLOAT_EQ(item.tags[0][3].value, 0.25f);
    EXPECT_EQ(item.tags[0][3].name, "Метка 4");
    EXPECT_EQ(item.tags[0][3].description, "подшипник");
    // The free tag slots written by Scalar load with a negative position.
    EXPECT_LT(item.tags[0][0].position, 0);
    EXPECT_EQ(s.harmonicsCount, 7);

    const auto log = testing::LogMessages(doc.trackFileName());
    ASSERT_EQ(log.size(), before + 1);
    const auto& key = Data(index).hdr;
    // The log line prints the index as four hex digits, the glid as sixteen, the slots 1/1/1 for
    // unit, point and measure, and the data record's id.
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Loading data 'PUMP/A/M1/12.01.2026 08:30:15' for analysis, index=0x%04x, "
                  "GLID=0x%016llx, ID=0x0001/0x0001/0x0001/0x%04x",
                  index, static_cast<unsigned long long>(glid), key.id);
    EXPECT_EQ(log.back(), expected);
}

TEST_F(LoadingTest, ItemNamesItsSourceAndCarriesItsMeasuresAlarmLevels) {
    // Without a time, the source names a display of several recordings.
    auto* m =
        doc.table(Table::Measure).Get<MeasureRecord>(doc.Find(Table::Measure, glid, {1, 1, 1}));
    ASSERT_NE(m, nullptr);
    m->descriptor = Kind(kMeasureOverall, kRangeStandard, kQuantityVelocity);
    // Upper alarming with a NaN third level: only the two set levels are expected as lines, and
    // the first carries alarm status.
    m->alarmingType = kAlarmUpper;
    m->level1 = 7.1f;
    m->level2 = 4.5f;
    m->level3 = std::nanf("");
    const uint32_t index = Record(1, m->descriptor, 15);
    Scalar(index, 0, kValues);
    // A free-data recording has no measure, so no levels can come from one. It must still have a
    // source text.
    const uint32_t free = Record(1, m->descriptor, 16, kFreeDataUnit);
    Scalar(free, 0, kValues);

    const DrawState s = Load({index});
    ASSERT_EQ(s.itemCount(), 1);
    // The source text has no time; the channel text adds the recording's time after a space.
    EXPECT_EQ(s.items[0].sourceText[0], "PUMP/A/M1");
    EXPECT_EQ(s.items[0].channelText[0], "PUMP/A/M1 12/01/2026 08:30:15");
    ASSERT_EQ(s.items[0].alarmLines.size(), 2u);
    EXPECT_FLOAT_EQ(s.items[0].alarmLines[0].value, 7.1f);
    EXPECT_EQ(s.items[0].alarmLines[0].status, kStatusAlarm);
    EXPECT_FLOAT_EQ(s.items[0].alarmLines[1].value, 4.5f);

    // A free recording has no measure, so no levels.
    const DrawState f = Load({free});
    ASSERT_EQ(f.itemCount(), 1);
    EXPECT_TRUE(f.items[0].alarmLines.empty());
    EXPECT_FALSE(f.items[0].sourceText[0].empty());
}

TEST_F(LoadingTest, CharacteristicSitsAtItsPositionOnItsAxis) {
    AcquisitionDescriptor d = Kind(kMeasureOverall, kRangeStandard, kQuantityVelocity);
    // Start-stop mode places items by characteristic position instead of by date.
    d.mode = kModeStartStop;
    d.characteristicStart = -5;
    d.characteristicEnd = 3000;
    d.characteristicPoints = 30;
    std::vector<uint32_t> indexes;
    for (uint8_t k = 0; k < 3; ++k) {
        indexes.push_back(Record(1, d, k));
        // Positions 0, 100 and 200 are expected back as trendX.
        ScalarAt(Scalar(indexes.back(), 0, kValues)).characteristicPosition = 100.0f * k;
    }
    const DrawState s = Load(indexes);
    ASSERT_EQ(s.itemCount(), 3);
    EXPECT_DOUBLE_EQ(s.items[2].trendX, 200);
    // The time range comes from the descriptor's characteristic start and end, not from the
    // positions. The span is 3000 − (−5) = 3005.
    EXPECT_DOUBLE_EQ(s.timeMin, -5);
    EXPECT_DOUBLE_EQ(s.timeMax, 3000);
    EXPECT_DOUBLE_EQ(s.timeStart, -5);
    EXPECT_DOUBLE_EQ(s.timeSpan, 3005);
    EXPECT_EQ(s.displayMode, kDisplayScalarTrend);
}

TEST_F(LoadingTest, MissingOrDeletedRecordIsRefused) {
    const uint32_t index = Record(1, Kind(kMeasureOverall, 0, 1));
    Scalar(index, 0, kValues);
    // The record is marked invalid and its index entry refreshed, so the table sees it as deleted.
    Data(index).hdr.valid = 0;
    doc.table(Table::Data).RefreshIndexEntry(index);
    // Index 0, a deleted record and an index past the table must each return −1 with an error and
    // add no item.
    for (uint32_t bad : {0u, index, index + 100}) {
        SCOPED_TRACE(bad);
        DrawState s;
        std::string error;
        EXPECT_EQ(LoadForAnalysis(doc, bad, s, &error), -1);
        EXPECT_NE(error, "");
        EXPECT_EQ(s.itemCount(), 0);
    }
}

// ---- Damaged and empty recordings ------------------------------------------------

TEST_F(LoadingTest, BadBlockNumbersAreSkipped) {
    const uint32_t index =
        Record(1, Kind(kMeasureSpectrum, kRangeStandard, kQuantityAcceleration));  // 101 lines
    Scalar(index, 0, kValues);
    // Negative, huge and extreme block numbers are appended before the good block. Block 1 starts
    // at sample 256, past the 101 lines. The 7777 samples must appear nowhere.
    for (int32_t bad : {-1, INT_MIN, 1000000, INT_MAX, 1})
        Block(index, 0, bad, [](int) { return int16_t{7777}; });
    Block(index, 0, 0, [](int k) { return static_cast<int16_t>(k); });
    const DrawState s = Load({index});
    ASSERT_EQ(s.itemCount(), 1);
    const auto& v = s.items[0].samplesOf(0);
    ASSERT_EQ(v.size(), 102u);
    // The default scale of 0.001 gives 0.001·k on line k.
    for (int k = 0; k < 101; ++k) ASSERT_FLOAT_EQ(v[k], 0.001f * k) << k;
    // The entry after the last line is expected to stay 0, although block 0 held raw 101 there.
    EXPECT_EQ(v[101], 0.0f);
}

TEST_F(LoadingTest, EmptyRecordingsLoadIntoAClearState) {
    struct Case {
        const char* name;
        std::function<uint32_t()> make;
        int channels;
        int count;
    };
    // No scalar means no channel (0), while the count still follows the descriptor (101). Values
    // that are not set still give channel A. Resolution 100 gives no lines at all. The 1/3-octave
    // case always has kOctaveBands bands.
    const std::vector<Case> cases = {
        {"no scalar, no samples",
         [&] { return Record(1, Kind(kMeasureSpectrum, kRangeStandard, 0)); }, 0, 101},
        {"values not set, no samples",
         [&] {
             const uint32_t i = Record(1, Kind(kMeasureSpectrum, kRangeStandard, 0));
             const float n = NotSet();
             Scalar(i, 0, {n, n, n, n, n, n});
             Data(i).temperatureA = n;
             return i;
         },
         1, 101},
        {"resolution beyond any instrument",
         [&] {
             const uint32_t i = Record(1, Kind(kMeasureSpectrum, kRangeStandard, 0, 100));
             const float n = NotSet();
             Scalar(i, 0, {n, n, n, n, n, n});
             Data(i).temperatureA = n;
             return i;
         },
         1, 0},
        {"1/3-octave without energy and a zero 0 dB level",
         [&] {
             // A 0 dB level of 0 with no energy is expected to leave every band not set, not a
             // number.
             doc.settings().zeroDbLevel[kQuantityAcceleration] = 0;
             const uint32_t i = Record(1, Kind(kMeasureSpectrum, kRangeThirdOctave, 0, 2));
             const float n = NotSet();
             Scalar(i, 0, {n, n, n, n, n, n});
             Data(i).temperatureA = n;
             return i;
         },
         1, kOctaveBands},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawState s = Load({c.make()});
        ASSERT_EQ(s.itemCount(), 1);
        const AnalysisItem& item = s.items[0];
        EXPECT_EQ(item.channels, c.channels);
        EXPECT_EQ(item.count, c.count);
        // zoomLength and channelMask follow the count and the channel bits, even when they are 0.
        EXPECT_EQ(s.zoomLength, c.count);
        EXPECT_EQ(s.channelMask, c.channels);
        for (int ch = 0; ch < 2; ++ch) {
            for (float v : item.values[static_cast<size_t>(ch)]) EXPECT_FALSE(IsSet(v));
            if (!(c.channels >> ch & 1)) {
                EXPECT_TRUE(item.samplesOf(ch).empty());
                continue;
            }
            // Each held channel has count + 1 entries, the same shape as a loaded spectrum.
            ASSERT_EQ(item.samplesOf(ch).size(), static_cast<size_t>(c.count) + 1);
            for (int k = 0; k < c.count; ++k) {
                const float v = item.samplesOf(ch)[static_cast<size_t>(k)];
                // Bands without a level are not set; plain lines without samples are 0.
                EXPECT_TRUE(item.isOctave() ? !IsSet(v) : v == 0.0f) << k;
            }
        }
    }
}

// ---- 1/3-octave ------------------------------------------------------------------

TEST_F(LoadingTest, ThirdOctaveAccelerationGivesThirtyThreeBandsAboveTheFloor) {
    // The 0 dB level of 1e-6 makes band levels decibels above 1e-6 m/s².
    doc.settings().zeroDbLevel[kQuantityAcceleration] = 1e-6;
    // 400 lines: the lower spectrum 1 Hz apart, the upper one 30 Hz apart.
    const AcquisitionDescriptor d = Kind(kMeasureSpectrum, kRangeThirdOctave, 0, 2);
    const uint32_t index = Record(1, d);
    Scalar(index, 0, kValues, 0.001f, 0.001f);
    // 802 samples: two spectra of 401 entries, the lower first.
    std::vector<int16_t> all(802, 0);
    all[100] = 1000;      // 1 m/s2 at 100 Hz
    all[401 + 67] = 500;  // 0.5 m/s2 at 2010 Hz
    Samples(index, 0, all);

    const DrawState s = Load({index});
    ASSERT_EQ(s.itemCount(), 1);
    const AnalysisItem& item = s.items[0];
    EXPECT_EQ(s.displayMode, kDisplayOneOctave);
    EXPECT_EQ(item.count, kOctaveBands);
    EXPECT_EQ(s.zoomLength, kOctaveBands);
    EXPECT_EQ(item.yTitle, "dB");
    // 33 bands plus the trailing entry that every sample vector carries.
    ASSERT_EQ(item.samplesOf(0).size(), 34u);
    EXPECT_DOUBLE_EQ(BandCentre(0, 0), 6.3);
    EXPECT_DOUBLE_EQ(BandCentre(0, kOctaveBands - 1), 10000);

    // Back to amplitudes: the overall level is the root of the band energies.
    double energy = 0;
    int loudest = 0;
    for (int k = 0; k < kOctaveBands; ++k) {
        // Each band's dB is turned back into an amplitude, 1e-6·10^(dB/20), and its square is
        // summed into the total energy.
        const double a = 1e-6 * std::pow(10.0, item.samplesOf(0)[k] / 20.0);
        energy += a * a;
        if (item.samplesOf(0)[k] > item.samplesOf(0)[loudest]) loudest = k;
    }
    // The overall level, 20·log10(√energy/1e-6), minus 80 dB gives the floor. No band may sit
    // below it, and the quietest must sit on it.
    const double floorDb = 20 * std::log10(std::sqrt(energy) / 1e-6) - 80;
    for (int k = 0; k < kOctaveBands; ++k)
        EXPECT_GE(item.samplesOf(0)[k], floorDb - 1e-3) << "band " << k;
    EXPECT_EQ(BandCentre(0, loudest), 100);
    EXPECT_NEAR(*std::min_element(item.samplesOf(0).begin(), item.samplesOf(0).begin() + 33),
                floorDb, 1e-3);
}

// ---- Recordings of the instrument stand-in -----------------------------------------

// Every kind the instrument records, on channel A and on channel B, measured
// on a card, uploaded, and each recording loaded on its own.
TEST_F(LoadingTest, UploadedRecordingsLoad) {
    // Overall level, peak-factor, excess, amplitude/phase, standard, harmonic,
    // envelope and 1/3-octave spectra, a waveform.
    const std::vector<uint16_t> typicals = {1, 3, 5, 7, 8, 10, 11, 12, 13};
    // The nine typical measures get measure ids 2 to 10 on point A, next to M1.
    for (uint16_t t : typicals) ASSERT_TRUE(AddMeasure(doc, 1, 1, t).ok);
    ASSERT_TRUE(AddMeasure(doc, 1, 2, 12).ok);
    ASSERT_TRUE(AddMeasure(doc, 1, 2, 8).ok);
    ASSERT_TRUE(AddRoute(doc, 1, "DAILY").ok);
    for (uint16_t m = 2; m <= 10; ++m) ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, m).ok);
    // The route holds measures 2 to 10 of point A and 2 to 3 of point B: 9 + 2 = 11 recordings
    // after measuring.
    for (uint16_t m = 2; m <= 3; ++m) ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 2, m).ok);

    const std::string cardFolder = dir.file("card");
    const std::string root = CardRoot(cardFolder);
    // Route loading writes onto an empty card folder. The simulator measures the card, and the
    // upload reads it through a temporary folder before merging into the database.
    ASSERT_TRUE(MakeEmptyCard(cardFolder).ok);
    const LoadRoutesResult loaded =
        LoadRoutesToInstrument(doc, root, AllRoutesOf(FillRouteList(doc)));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const SimOutcome measured = MeasureCard(cardFolder, MeasureOptions{});
    ASSERT_TRUE(measured.ok) << measured.message;
    UploadOptions options;
    options.temporaryParent = dir.path().string();
    CLoadToDatabase upload(doc, options);
    ASSERT_GT(upload.ReadInstrument(root), 0u) << upload.error();
    upload.MergeIntoDatabase();

    int loadedRecordings = 0;
    CTableFile& data = doc.table(Table::Data);
    for (uint32_t i = 1; i < data.count(); ++i) {
        // Index entries with no flags are skipped; only those carrying flags are loaded as
        // recordings.
        if (!data.GetIndexEntry(i)->flags) continue;
        const DataRecord d = Data(i);
        SCOPED_TRACE(::testing::Message() << "type " << int(d.descriptor.measureType) << " range "
                                          << int(d.descriptor.rangeType));
        const DrawState s = Load({i});
        ASSERT_EQ(s.itemCount(), 1);
        ++loadedRecordings;
        const AnalysisItem& item = s.items[0];
        // The item's channel bits must follow the record's channel flags.
        EXPECT_EQ(item.channels, (d.channelA ? 1 : 0) | (d.channelB ? 2 : 0));
        EXPECT_NE(s.displayMode, kDisplayNone);
        for (int c = 0; c < 2; ++c) {
            if (!(item.channels >> c & 1)) continue;
            EXPECT_TRUE(IsSet(item.values[static_cast<size_t>(c)][0])) << "channel " << c;
            const auto& v = item.samplesOf(c);
            ASSERT_EQ(v.size(), static_cast<size_t>(item.count) + 1);
            for (int k = 0; k < item.count; ++k)
                ASSERT_TRUE(std::isfinite(v[static_cast<size_t>(k)])) << "point " << k;
            if (item.isOctave()) {
                EXPECT_EQ(item.count, kOctaveBands);
                // Every band is set, and the spread from the quietest to the loudest band is at
                // most the 80 dB floor.
                const auto [low, high] = std::minmax_element(v.begin(), v.begin() + kOctaveBands);
                EXPECT_GT(*high, *low);
                EXPECT_LE(*high - *low, 80.001f);
            }
        }
    }
    // One loaded recording per route measure: 11.
    EXPECT_EQ(loadedRecordings, 11);
}

// ---- Display mode ------------------------------------------------------------------

TEST(FinishLoading, DisplayModeFollowsKindAndNumber) {
    struct Case {
        const char* name;
        AcquisitionDescriptor d;
        int items;
        int mode;
        bool waterfall, trend;
    };
    const auto sp = Kind(kMeasureSpectrum, kRangeStandard, 0);
    const auto wf = Kind(kMeasureWaveform, kRangeStandard, 0);
    const auto oct = Kind(kMeasureSpectrum, kRangeThirdOctave, 0);
    const auto ov = Kind(kMeasureOverall, kRangeStandard, 1);
    const auto ap = Kind(kMeasureAmplitudePhase, kRangeStandard, 1);
    const std::vector<Case> cases = {
        {"one spectrum", sp, 1, kDisplayOneCurve, false, false},
        {"one waveform", wf, 1, kDisplayOneCurve, false, false},
        {"one overall level", ov, 1, kDisplayOverall, false, false},
        {"one peak-factor", Kind(kMeasurePeakFactor, 0, 0), 1, kDisplayPeakFactor, false, false},
        {"one excess", Kind(kMeasureExcess, 0, 0), 1, kDisplayExcess, false, false},
        {"one amplitude/phase", ap, 1, kDisplayAmplitudePhase, false, false},
        {"one 1/3-octave", oct, 1, kDisplayOneOctave, false, false},
        // Fewer than three recordings per channel still show one by one.
        {"two spectra", sp, 2, kDisplayOneCurve, false, false},
        {"three spectra", sp, 3, kDisplaySeveralCurves, true, false},
        {"three waveforms", wf, 3, kDisplaySeveralCurves, true, false},
        {"three 1/3-octaves", oct, 3, kDisplaySeveralOctaves, true, false},
        {"three overall levels", ov, 3, kDisplayScalarTrend, false, true},
        {"four amplitude/phases", ap, 4, kDisplayScalarTrend, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState s;
        BeginLoading(s);
        for (int k = 0; k < c.items; ++k) {
            AnalysisItem item;
            item.descriptor = c.d;
            // Every item holds channel B alone (bit 2), with 57 points and 58 samples.
            item.channels = 2;
            item.count = 57;
            item.samples[1].assign(58, 0.0f);
            // Dates one apart from 46000, and the state's time range spans them: 0 for one item,
            // items − 1 otherwise.
            item.date = 46000 + k;
            s.items.push_back(item);
        }
        s.timeMin = 46000;
        s.timeMax = 46000 + c.items - 1;
        FinishLoading(s);
        EXPECT_EQ(s.displayMode, c.mode);
        EXPECT_EQ(s.waterfallOn, c.waterfall);
        EXPECT_EQ(s.trendOn, c.trend);
        // Fewer than three items keep the cursor on the first curve. From three on there is no
        // cursor, and the time window is expected to cover all dates.
        const bool single = c.items < 3;
        EXPECT_EQ(s.cursorIndex, single ? 0 : -1);
        EXPECT_EQ(s.markerIndex, -1);
        EXPECT_EQ(s.zoomStart, 0);
        EXPECT_EQ(s.zoomLength, 57);
        EXPECT_EQ(s.channelMask, 2);
        // With only B shown, B is the selected channel.
        EXPECT_EQ(s.selectedChannel, 1);  // channel B alone
        if (!single) {
            EXPECT_DOUBLE_EQ(s.timeStart, 46000);
            EXPECT_DOUBLE_EQ(s.timeSpan, c.items - 1);
        }
    }
}

TEST(FinishLoading, HarmonicAmplitudePhaseCountsHarmonics) {
    SetLanguage(Language::English);
    DrawState s;
    BeginLoading(s);
    AnalysisItem item;
    item.descriptor = Kind(kMeasureAmplitudePhase, kRangeHarmonic, 1);
    item.channels = 1;
    s.items.push_back(item);
    FinishLoading(s);
    EXPECT_EQ(s.displayMode, kDisplayAmplitudePhase);
    // A harmonic amplitude/phase item is titled "Harmonics", and the trend kind is measure data
    // with bit 2 set.
    EXPECT_EQ(s.items[0].xTitle, "Harmonics");
    EXPECT_EQ(s.trendKind, kTrendMeasureData | 2);
}

TEST(FinishLoading, NothingLoadedShowsNothing) {
    DrawState s;
    BeginLoading(s);
    FinishLoading(s);
    // An empty load leaves no display mode, no cursor, no channels and a zero time range.
    EXPECT_EQ(s.displayMode, kDisplayNone);
    EXPECT_EQ(s.cursorIndex, -1);
    EXPECT_EQ(s.channelMask, 0);
    EXPECT_EQ(s.timeMin, 0);
    EXPECT_EQ(s.timeMax, 0);
}

// ---- Channel commands ----------------------------------------------------------------

TEST(ChannelCommands, ToggleKeepsASelectedChannelShown) {
    DrawState s;
    s.channelMask = 3;
    s.selectedChannel = 0;
    // Hiding the selected channel A moves the selection to B, the one still shown. Showing A again
    // keeps B selected.
    EXPECT_EQ(ToggleChannel(s, 0), "Unselected 'Channel A'");
    EXPECT_EQ(s.channelMask, 2);
    EXPECT_EQ(s.selectedChannel, 1);
    EXPECT_EQ(ToggleChannel(s, 0), "Selected 'Channel A'");
    EXPECT_EQ(s.channelMask, 3);
    EXPECT_EQ(s.selectedChannel, 1);
    EXPECT_EQ(ToggleChannel(s, 1), "Unselected 'Channel B'");
    EXPECT_EQ(s.selectedChannel, 0);
    // Channel 2 is outside A and B: the toggle returns an empty text and leaves the mask at 1.
    EXPECT_EQ(ToggleChannel(s, 2), "");
    EXPECT_EQ(s.channelMask, 1);
}

TEST(ChannelCommands, ButtonStates) {
    struct Case {
        const char* name;
        int held;  // channels of the loaded items
        int mask;
        bool orbit;
        ChannelButton a, b;
    };
    // pressed follows the channel's bit in the mask. The last channel shown is disabled so it
    // cannot be hidden. Orbit disables both channels but keeps them pressed. A channel no loaded
    // item holds is neither enabled nor pressed.
    const std::vector<Case> cases = {
        {"both shown", 3, 3, false, {true, true}, {true, true}},
        {"orbit", 3, 3, true, {false, true}, {false, true}},
        {"B hidden: B may come back, A is the last one shown",
         3,
         1,
         false,
         {false, true},
         {true, false}},
        {"A-only recording", 1, 1, false, {false, true}, {false, false}},
        {"B-only recording", 2, 2, false, {false, false}, {false, true}},
        {"nothing loaded", 0, 0, false, {false, false}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState s;
        s.channelMask = c.mask;
        s.orbitOn = c.orbit;
        // With held 0 no item is pushed, so the "nothing loaded" case has an empty item list.
        if (c.held) {
            AnalysisItem item;
            item.channels = c.held;
            s.items.push_back(item);
        }
        const ChannelButton a = ChannelButtonState(s, 0), b = ChannelButtonState(s, 1);
        EXPECT_EQ(a.enabled, c.a.enabled);
        EXPECT_EQ(a.pressed, c.a.pressed);
        EXPECT_EQ(b.enabled, c.b.enabled);
        EXPECT_EQ(b.pressed, c.b.pressed);
    }
}

}  // namespace
}  // namespace tandrel
