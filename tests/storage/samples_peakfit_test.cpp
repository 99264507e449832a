// The peak fit on known signals, and the samples of a channel put together
// from array records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/PeakFit.h"
#include "storage/Samples.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Spectral shape of one component at a distance of x lines.
double Kernel(double x, bool hanning) {
    x = std::fabs(x);
    if (x < 1e-5) return 1;
    if (hanning && std::fabs(x - 1) < 1e-5) return 0.5;
    double w = std::sin(kPi * x) / (kPi * x);
    if (hanning) w /= 1 - x * x;
    return std::fabs(w);
}

// Lines first .. first + n - 1 of a tone of amplitude `amplitude` at line
// `position`, standing on a flat background.
std::vector<float> Tone(double position, double amplitude, bool hanning, int first, int n,
                        double background = 0) {
    std::vector<float> v;
    for (int k = first; k < first + n; ++k)
        v.push_back(static_cast<float>(amplitude * Kernel(k - position, hanning) + background));
    return v;
}

AcquisitionDescriptor Window(bool hanning) {
    AcquisitionDescriptor d{};
    d.window = hanning ? 1 : 0;
    return d;
}

TEST(PeakFit, RecoversToneAmplitudeAndPosition) {
    struct Case {
        const char* name;
        bool hanning;
        double position;  // true line of the tone; the window starts at line 8
        int index;        // line of the fitted peak inside the window
        double offset;    // how far that line lies right of the tone
    };
    const std::vector<Case> cases = {
        {"Hanning, on a line", true, 10.0, 2, 0.0},
        {"Hanning, 0.3 left of a line", true, 9.7, 2, 0.3},
        {"Hanning, 0.3 right of a line", true, 10.3, 2, -0.3},
        {"Hanning, 0.45 left", true, 9.55, 2, 0.45},
        {"Hanning, half way", true, 9.5, 1, -0.5},
        {"rectangular, on a line", false, 10.0, 2, 0.0},
        {"rectangular, 0.3 left", false, 9.7, 2, 0.3},
        {"rectangular, 0.2 right", false, 10.2, 2, -0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto values = Tone(c.position, 2.0, c.hanning, 8, 5);
        PeakFitValues fit;
        ASSERT_EQ(PeakFit(values, Window(c.hanning), fit), c.index);
        EXPECT_NEAR(fit.amplitude, 2.0, 1e-4);
        EXPECT_NEAR(fit.background, 0.0, 1e-4);
        EXPECT_NEAR(fit.offset, c.offset, 1e-4);
    }
}

TEST(PeakFit, ToneOnALineOverBackground) {
    // Hanning: the neighbours carry half the tone each, so B = L + R - P.
    const auto hanning = Tone(10.0, 300.0, true, 8, 5, 10.0);
    PeakFitValues fit;
    ASSERT_EQ(PeakFit(hanning, Window(true), fit), 2);
    EXPECT_FLOAT_EQ(fit.background, hanning[1] + hanning[3] - hanning[2]);
    EXPECT_FLOAT_EQ(fit.amplitude, hanning[2] - fit.background);
    EXPECT_FLOAT_EQ(fit.offset, 0.0f);

    // Rectangular: the background is the mean of the neighbours.
    const std::vector<float> flat = {5, 5, 12, 5, 5};
    ASSERT_EQ(PeakFit(flat, Window(false), fit), 2);
    EXPECT_FLOAT_EQ(fit.background, 5.0f);
    EXPECT_FLOAT_EQ(fit.amplitude, 7.0f);
}

TEST(PeakFit, FindsNoPeakWhereThereIsNone) {
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    std::vector<float> lateMaximum(30, 0.0f);
    for (int k = 0; k < 30; ++k) lateMaximum[k] = static_cast<float>(k);
    lateMaximum[27] = 100;  // beyond the 25 lines that are looked at
    const std::vector<Case> cases = {
        {"rising", {1, 2, 3, 4, 5}},
        {"falling", {5, 4, 3, 2, 1}},
        {"flat", {3, 3, 3, 3}},
        {"two lines", {1, 5}},
        {"maximum on the edge only", {9, 1, 2, 3}},
        {"maximum beyond 25 lines", lateMaximum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeakFitValues fit;
        EXPECT_EQ(PeakFit(c.values, Window(true), fit), -1);
        EXPECT_EQ(fit.background, 0.0f);
        EXPECT_EQ(fit.offset, 0.0f);
    }
}

TEST(PeakFit, RejectsAFitThatDoesNotReachTheLine) {
    // Levels below zero make shapes no component can have: the fitted
    // amplitude plus background stays under the line's own value.
    struct Case {
        const char* name;
        bool hanning;
        std::vector<float> values;
    };
    const std::vector<Case> cases = {
        {"Hanning, flat top", true, {-0.2f, -0.2f, -0.4f}},
        {"rectangular", false, {-2.9f, -0.1f, -0.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeakFitValues fit;
        EXPECT_EQ(PeakFit(c.values, Window(c.hanning), fit), -1);
        EXPECT_FLOAT_EQ(fit.amplitude, c.values[1]) << "the preset stays: the middle value";
        EXPECT_EQ(fit.background, 0.0f);
    }
}

TEST(SampleShape, FollowsTheAcquisitionKind) {
    struct Case {
        const char* name;
        uint8_t measureType, rangeType, resolution;
        uint32_t count;
        bool second, secondTimesScale;
    };
    const std::vector<Case> cases = {
        {"standard spectrum, 400 lines", kMeasureSpectrum, kRangeStandard, 2, 401, false, false},
        {"envelope spectrum, 100 lines", kMeasureSpectrum, kRangeEnvelope, 0, 101, false, false},
        {"harmonic spectrum", kMeasureSpectrum, kRangeHarmonic, 1, 201, true, true},
        {"1/3-octave spectrum", kMeasureSpectrum, kRangeThirdOctave, 3, 801, true, false},
        {"spectrum, 50 lines", kMeasureSpectrum, kRangeStandard, 0xFF, 51, false, false},
        {"waveform", kMeasureWaveform, kRangeTimeDomain, 2, 1024, false, false},
        {"peak-factor", kMeasurePeakFactor, kRangeTimeDomain, 0, 256, false, false},
        {"excess", kMeasureExcess, kRangeTimeDomain, 1, 512, false, false},
        {"overall level", kMeasureOverall, kRangeStandard, 2, 0, false, false},
        {"damaged exponent", kMeasureSpectrum, kRangeStandard, 100, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionDescriptor d{};
        d.measureType = c.measureType;
        d.rangeType = c.rangeType;
        d.resolution = c.resolution;
        const SampleShape s = SampleShapeOf(d);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.secondBlock, c.second);
        EXPECT_EQ(s.secondTimesScale, c.secondTimesScale);
    }
}

ArrayRecord Block(int32_t number, int16_t base, uint8_t channel = kChannelA) {
    ArrayRecord a;
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    a.hdr.valid = 1;
    a.hdr.qualifier = channel;
    a.setBlockNumber(number);
    for (int k = 0; k < kSamplesPerArray; ++k) a.samples[k] = static_cast<int16_t>(base + k);
    return a;
}

TEST(AssembleSamples, PlacesBlocksByNumberIntoBothBlocks) {
    // 300 samples and a second block of 300 scaled by both factors: stored
    // positions 0..599, three array blocks, given here out of order, plus one
    // block beyond both and one with a negative number.
    const ArrayRecord b0 = Block(0, 0), b1 = Block(1, 1000), b2 = Block(2, 2000),
                      far = Block(5, 9000), negative = Block(-1, 7000);
    const std::vector<const ArrayRecord*> blocks = {&b2, &far, &b0, &negative, &b1};
    const SampleShape shape{300, true, true};
    const ChannelSamples s = AssembleSamples(blocks, shape, 0.5f, 3.0f);
    ASSERT_EQ(s.first.size(), 300u);
    ASSERT_EQ(s.second.size(), 300u);
    struct Expect {
        bool second;
        int index;
        float value;
    };
    const std::vector<Expect> expected = {
        {false, 0, 0.0f},          // block 0, sample 0
        {false, 100, 50.0f},       // block 0, sample 100, times 0.5
        {false, 256, 500.0f},      // block 1, sample 0
        {false, 299, 521.5f},      // block 1, sample 43
        {true, 0, 1044 * 1.5f},    // position 300: block 1, sample 44, times 0.5 and 3
        {true, 211, 1255 * 1.5f},  // position 511: block 1, sample 255
        {true, 212, 2000 * 1.5f},  // position 512: block 2, sample 0
        {true, 299, 2087 * 1.5f},  // position 599: block 2, sample 87
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.second ? "second " : "first ") + std::to_string(e.index));
        EXPECT_FLOAT_EQ((e.second ? s.second : s.first)[e.index], e.value);
    }

    // Without the harmonic rule the second block takes the second factor alone.
    const ChannelSamples plain = AssembleSamples(blocks, SampleShape{300, true, false}, 0.5f, 3.0f);
    EXPECT_FLOAT_EQ(plain.second[212], 6000.0f);
}

class ReadSamplesTest : public testing::DatabaseFixture {
  protected:
    ReadSamplesTest() : DatabaseFixture(Texts::Unchanged) {}
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase("samples.tdf"));
    }

    uint32_t AddDataSet(uint16_t id, uint8_t measureType, uint8_t resolution) {
        DataRecord d;
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.descriptor.measureType = measureType;
        d.descriptor.rangeType = kRangeTimeDomain;
        d.descriptor.resolution = resolution;
        const uint32_t index = doc.table(Table::Data).AppendRecord(&d);
        auto* rec = doc.table(Table::Data).Get<DataRecord>(index);
        rec->hdr.glid = doc.glid();
        rec->hdr.id = id;
        rec->hdr.slot[0] = rec->hdr.slot[1] = rec->hdr.slot[2] = 1;
        doc.table(Table::Data).RefreshIndexEntry(index);
        return index;
    }

    void AddScalar(uint16_t dataSet, uint8_t channel, float scale, bool live = true) {
        ScalarRecord s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.hdr.glid = doc.glid();
        s.hdr.qualifier = channel;
        s.hdr.id = static_cast<uint16_t>(channel + 1);
        s.hdr.slot[0] = s.hdr.slot[1] = s.hdr.slot[2] = 1;
        s.hdr.slot[3] = dataSet;
        s.scale = scale;
        const uint32_t index = doc.table(Table::Scalar).AppendRecord(&s);
        if (!live) doc.table(Table::Scalar).SetValidFlag(index, 0);
    }

    void AddArray(uint16_t dataSet, uint8_t channel, int32_t block, int16_t base,
                  bool live = true) {
        ArrayRecord a = Block(block, base, channel);
        a.hdr.glid = doc.glid();
        a.hdr.id = static_cast<uint16_t>(++m_arrayId);
        a.hdr.slot[0] = a.hdr.slot[1] = a.hdr.slot[2] = 1;
        a.hdr.slot[3] = dataSet;
        const uint32_t index = doc.table(Table::Array).AppendRecord(&a);
        if (!live) doc.table(Table::Array).SetValidFlag(index, 0);
    }

    ScopedClockOverride clock{1765000000};
    int m_arrayId = 0;
};

TEST_F(ReadSamplesTest, AssemblesTheChannelInBlockOrder) {
    // A 512-sample waveform on channel B: block 1 was stored before block 0.
    // Around it: channel A of the same recording, another recording, and a
    // deleted block 0 that must not win over the live one.
    const uint32_t waveform = AddDataSet(7, kMeasureWaveform, 1);
    AddDataSet(8, kMeasureWaveform, 1);
    AddScalar(7, kChannelB, 0.25f, false);  // a deleted scalar with another factor
    AddScalar(7, kChannelA, 1.0f);
    AddScalar(7, kChannelB, 0.5f);
    AddArray(7, kChannelB, 1, 1000);
    AddArray(7, kChannelA, 0, -500);
    AddArray(8, kChannelB, 0, 3000);
    AddArray(7, kChannelB, 0, 200);
    AddArray(7, kChannelB, 0, 5000, false);

    const ChannelSamples b = ReadSamples(doc, waveform, kChannelB);
    ASSERT_EQ(b.first.size(), 512u);
    EXPECT_TRUE(b.second.empty());
    for (int p : {0, 1, 255, 256, 300, 511}) {
        SCOPED_TRACE(p);
        const int raw = p < 256 ? 200 + p : 1000 + (p - 256);
        EXPECT_FLOAT_EQ(b.first[p], raw * 0.5f);
    }

    const ChannelSamples a = ReadSamples(doc, waveform, kChannelA);
    ASSERT_EQ(a.first.size(), 512u);
    EXPECT_FLOAT_EQ(a.first[3], -497.0f);
    EXPECT_FLOAT_EQ(a.first[300], 0.0f) << "no block 1 on channel A";

    EXPECT_TRUE(ReadSamples(doc, AddDataSet(9, kMeasureWaveform, 1), kChannelA).first.empty())
        << "a recording without its scalar record has no scale for its samples";
    EXPECT_TRUE(ReadSamples(doc, 999, kChannelA).first.empty());
}

}  // namespace
}  // namespace tandrel
