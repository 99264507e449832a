// The stand-in walking the routes of a hand-made card: the records it
// writes, the values it derives from its samples, the machine's faults, and
// that a seed decides every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "hand_made_card.h"
#include "sim/Simulator.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "support/card_reader.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::CardContent;
using testing::CardMeasures;
using testing::MeasureSpec;
using testing::TempDir;

// Converts an RMS to the peak value of a sine, which is how the waveform scalars are checked
// below.
constexpr double kSqrt2 = 1.4142135623730951;

// Linear search for the spec whose unit, point and id equal the data record's first three header
// slots. It throws if none matches, which fails the calling test.
const MeasureSpec& SpecOf(const DataRecord& d) {
    for (const auto& m : CardMeasures())
        if (m.unit == d.hdr.slot[0] && m.point == d.hdr.slot[1] && m.id == d.hdr.slot[2]) return m;
    throw std::runtime_error("data set of no measure");
}

// Channel codes a measure records, A before B: one entry for most measures and two for SWS-A.
std::vector<uint8_t> Channels(const MeasureSpec& m) {
    std::vector<uint8_t> c;
    if (m.channelA) c.push_back(kChannelA);
    if (m.channelB) c.push_back(kChannelB);
    return c;
}

// StampSeconds since the epoch of a stamp, to compare times.
int64_t StampSeconds(const RecordStamp& s) {
    return ToEpochSeconds(TimeFromStamp(s));
}

// Each test gets a fresh temporary folder with the hand-made card written by SetUp. The members
// are initialised in declaration order: card is built from dir, and root from card.
class MeasureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(card);
        testing::WriteHandMadeCard(card);
    }

    // A failed run is recorded without stopping the test, and the card is read back regardless.
    CardContent Measure(const MeasureOptions& options) {
        const SimOutcome outcome = MeasureCard(card, options);
        EXPECT_TRUE(outcome.ok) << outcome.message;
        return CardContent::Read(root);
    }

    TempDir dir;
    std::string card = dir.file("card");
    std::string root = CardRoot(card);
};

TEST_F(MeasureTest, RecordsEveryAssignedMeasureOnceARoundWithIdsAndStamps) {
    MeasureOptions options;
    options.rounds = 2;
    const SimOutcome outcome = MeasureCard(card, options);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.routes, 2u);

    // Every card file must hold whole records only.
    for (const auto& spec : CardFileSet())
        EXPECT_EQ(fs::file_size(CardPath(root, spec.file)) % spec.recordSize, 0u) << spec.name;
    const CardContent c = CardContent::Read(root);
    const size_t perRound = CardMeasures().size();
    // Two rounds of all 19 measures give 38 data records.
    ASSERT_EQ(c.data.size(), 2 * perRound);

    const int64_t start = DefaultSimStart();
    size_t scalars = 0, arrays = 0;
    for (size_t n = 0; n < c.data.size(); ++n) {
        const DataRecord& d = c.data[n];
        // Data records are expected in walk order. For example, n = 20 gives round 1 and visit 1,
        // which is SPT-A at (1, 1, 2).
        const size_t round = n / perRound, visit = n % perRound;
        const MeasureSpec& m = CardMeasures()[visit];  // the routes' order of assignment
        SCOPED_TRACE(m.name);
        EXPECT_EQ(d.hdr.valid, 1);
        EXPECT_EQ(Glid{d.hdr.glid}, testing::kCardGlid);
        EXPECT_EQ(d.hdr.slot[0], m.unit);
        EXPECT_EQ(d.hdr.slot[1], m.point);
        EXPECT_EQ(d.hdr.slot[2], m.id);
        EXPECT_EQ(d.hdr.slot[3], kNoId);
        // The first round's data sets get id 1 and the second round's get id 2.
        EXPECT_EQ(d.hdr.id, round + 1) << "the instrument numbers a measure's data sets";
        // Rounds are one week (604800 s) apart, and visits within a round are one minute apart.
        // For example, round 1, visit 2 expects start + 604800 + 120.
        EXPECT_EQ(StampSeconds(d.hdr.stamp),
                  start + int64_t(round) * 7 * 86400 + int64_t(visit) * 60);
        EXPECT_EQ(d.descriptor.measureType, m.type);
        EXPECT_EQ(d.descriptor.rangeType, m.range);
        // Compared exactly, so the card's scaled parameters must pass through unchanged.
        EXPECT_EQ(d.descriptor.param2, m.p2) << "the card's parameters, harmonics times 100";
        EXPECT_EQ(ReadText(d.designation), m.name);
        EXPECT_EQ(d.channelA != 0, m.channelA);
        EXPECT_EQ(d.channelB != 0, m.channelB);
        EXPECT_EQ(d.linkedPoint, kNoId);

        const SampleShape shape = SampleShapeOf(d.descriptor);
        // Values per channel, doubled when there is a second block; blocks hold 256 each, rounded
        // up. For example, 802 values give (802 + 255) / 256 = 4 blocks, and 0 values give none.
        const size_t perChannel = shape.count * (shape.secondBlock ? 2 : 1);
        for (uint8_t channel : Channels(m)) {
            const ScalarRecord* s = c.Scalar(d, channel);
            ASSERT_NE(s, nullptr);
            ++scalars;
            EXPECT_TRUE(StampsEqual(s->hdr.stamp, d.hdr.stamp));
            EXPECT_EQ(s->hdr.slot[4], kNoId);
            // Unit 1 is expected at 1480 rpm and unit 2 at 2980 rpm, each within 1%.
            const float rpm = m.unit == 1 ? 1480.0f : 2980.0f;  // unit 1 names its speed
            EXPECT_NEAR(s->rotationSpeed, rpm, 0.01f * rpm);
            auto blocks = c.Blocks(d, channel);
            ASSERT_EQ(blocks.size(), (perChannel + 255) / 256);
            arrays += blocks.size();
            // After sorting, the block numbers must run 0, 1, 2, ... with no gap or repeat.
            std::sort(blocks.begin(), blocks.end(),
                      [](auto* a, auto* b) { return a->blockNumber() < b->blockNumber(); });
            for (size_t b = 0; b < blocks.size(); ++b) {
                EXPECT_EQ(blocks[b]->blockNumber(), int(b));
                EXPECT_TRUE(StampsEqual(blocks[b]->hdr.stamp, d.hdr.stamp));
            }
            if (perChannel == 0) {
                EXPECT_FALSE(IsSet(s->scale));
            }
        }
    }
    // Every scalar and array record in the files must belong to some checked data record, and the
    // outcome's counters must agree with the files.
    EXPECT_EQ(c.scalars.size(), scalars) << "one scalar record per recorded channel";
    EXPECT_EQ(c.arrays.size(), arrays);
    EXPECT_EQ(outcome.dataSets, c.data.size());
    EXPECT_EQ(outcome.arrays, c.arrays.size());

    // The instrument keeps count of each measure's data sets and the newest one's time.
    const auto measures = testing::ReadRecords<MeasureRecord>(CardPath(root, CardFile::Measures));
    // Measure records sit in table order, so index i is also the visit position. The newest time
    // is therefore the second round's stamp for that measure.
    for (size_t i = 0; i < measures.size(); ++i) {
        EXPECT_EQ(measures[i].dataSetCount, 2);
        RecordStamp newest;
        // The field's bytes are copied into a RecordStamp before converting.
        std::memcpy(&newest, measures[i].newestScalarTime, sizeof newest);
        EXPECT_EQ(StampSeconds(newest), start + 7 * 86400 + int64_t(i) * 60);
    }
}

TEST_F(MeasureTest, ScalarValuesAgreeWithTheStoredSamples) {
    const CardContent c = Measure({});
    for (const DataRecord& d : c.data) {
        const MeasureSpec& m = SpecOf(d);
        SCOPED_TRACE(m.name);
        for (uint8_t channel : Channels(m)) {
            const ScalarRecord& s = *c.Scalar(d, channel);
            const float* v = s.values.value;
            const auto samples = c.Samples(d, channel);
            const auto& x = samples.first;
            // Intervals between spectral lines: the value count minus one, or 1 when there is at
            // most one value, so the divisions below never divide by zero.
            const double lines = x.size() > 1 ? x.size() - 1.0 : 1.0;
            switch (m.type) {
                case kMeasureWaveform:
                    // An envelope waveform has a positive mean, so its value uses the standard
                    // deviation (mean removed) rather than the plain RMS.
                    if (m.range == kRangeEnvelope) {
                        double mean = 0, m2 = 0;
                        for (float e : x) mean += e / x.size();
                        for (float e : x) m2 += (e - mean) * (e - mean) / x.size();
                        EXPECT_NEAR(v[0], kSqrt2 * std::sqrt(m2), 0.01 * v[0]);
                        EXPECT_GT(mean, 0.0) << "an envelope stands above zero";
                    } else {
                        // Stored in peak terms: sqrt(2) times the RMS of the samples.
                        EXPECT_NEAR(v[0], kSqrt2 * testing::RootMeanSquare(x), 0.01 * v[0]);
                    }
                    break;
                // The first value is the largest absolute sample over the RMS; the second is the
                // RMS itself.
                case kMeasurePeakFactor: {
                    const double rms = testing::RootMeanSquare(x);
                    double peak = 0;
                    for (float e : x) peak = std::max(peak, double(std::fabs(e)));
                    EXPECT_NEAR(v[0], peak / rms, 0.01 * v[0]);
                    EXPECT_NEAR(v[1], rms, 0.01 * rms);
                    break;
                }
                // Uses central moments: the expected value is m4 / m2², with the mean subtracted
                // first.
                case kMeasureExcess: {
                    double mean = 0, m2 = 0, m4 = 0;
                    for (float e : x) mean += e / x.size();
                    for (float e : x) {
                        const double q = (e - mean) * (e - mean);
                        m2 += q / x.size();
                        m4 += q * q / x.size();
                    }
                    EXPECT_NEAR(v[0], m4 / (m2 * m2), 0.01 * v[0]);
                    break;
                }
                case kMeasureSpectrum: {
                    // The line count is 100 × 2^resolution + 1: resolution 2 gives 401 lines and
                    // resolution 4 gives 1601.
                    ASSERT_EQ(x.size(), (100u << m.resolution) + 1);
                    double energy = 0;
                    // Line k sits at k × (p2 / 100) / lines; lines at or above p1 / 100 add the
                    // power of both sample blocks.
                    if (m.range == kRangeHarmonic) {
                        for (size_t k = 0; k < x.size(); ++k)
                            if (k * (m.p2 / 100) / lines >= m.p1 / 100)
                                energy += double(x[k]) * x[k] +
                                          double(samples.second[k]) * samples.second[k];
                        EXPECT_NEAR(v[0], std::sqrt(energy), 0.01 * v[0]);
                    } else if (m.range == kRangeThirdOctave) {
                        // Bands from 6.3 Hz to 10 kHz: the lower spectrum up to
                        // 355 Hz, the upper one above.
                        for (size_t k = 0; k < x.size(); ++k) {
                            // The lower block's lines span 0 to 400 Hz and the upper block's span
                            // 0 to 12000 Hz. Lower lines below 354.8 Hz and upper lines from 354.8
                            // Hz add power, and the tolerance is wider, at 5%.
                            const double low = k * 400.0 / lines, high = k * 12000.0 / lines;
                            if (low >= 5.612 && low < 354.8) energy += double(x[k]) * x[k];
                            if (high >= 354.8 && high <= 11180.34)
                                energy += double(samples.second[k]) * samples.second[k];
                        }
                        EXPECT_NEAR(v[0], std::sqrt(energy / 1.5), 0.05 * v[0]);
                    } else if (m.range == kRangeEnvelope) {
                        for (size_t k = 1; k < x.size(); ++k) energy += double(x[k]) * x[k];
                        EXPECT_NEAR(v[0], std::sqrt(energy / 1.5), 0.01 * v[0]);
                        EXPECT_GT(v[1], 0.0f) << "the peak sum of the envelope's lines";
                    } else {
                        // Example: SSF-V has 401 lines over 500 Hz, 1.25 Hz apart, so lines from k
                        // = 2 (2.5 Hz) up to 500 Hz count. SSS-A spans 10000 Hz in 6.25 Hz steps,
                        // starting at k = 16 for its p1 of 100.
                        const double range = m.range == kRangeStandard ? 10000.0 : m.p2;
                        for (size_t k = 0; k < x.size(); ++k) {
                            const double f = k * range / lines;
                            if (f >= m.p1 && f <= m.p2) energy += double(x[k]) * x[k];
                        }
                        EXPECT_NEAR(v[0], std::sqrt(energy / 1.5), 0.01 * v[0]);
                    }
                    // No spectrum sets a third value.
                    EXPECT_FALSE(IsSet(v[2]));
                    break;
                }
                // The first and third values are amplitudes, so they must be positive. The second
                // and fourth are angles in [0, 360), and the fifth must stay unset.
                case kMeasureAmplitudePhase:
                    EXPECT_GT(v[0], 0.0f);
                    EXPECT_GT(v[2], 0.0f);
                    for (int k : {1, 3}) {
                        EXPECT_GE(v[k], 0.0f);
                        EXPECT_LT(v[k], 360.0f);
                    }
                    EXPECT_FALSE(IsSet(v[4]));
                    break;
                case kMeasureOverall:
                    if (m.quantity == kQuantityTemperature) {
                        EXPECT_GT(v[0], 30.0f);
                        EXPECT_LT(v[0], 70.0f);
                        // The temperature is also copied into the data record's temperatureA.
                        EXPECT_FLOAT_EQ(d.temperatureA, v[0]);
                    } else if (m.quantity == kQuantityElectricity) {
                        EXPECT_NEAR(v[0], 170.0f, 20.0f) << "a 120 A supply, in peak terms";
                    } else {
                        EXPECT_GT(v[0], 0.5f);
                        EXPECT_LT(v[0], 5.0f) << "mm/s of a sound machine";
                    }
                    EXPECT_FALSE(IsSet(s.scale));
                    break;
                // Covers the manual HOURS measure: one value set and the second unset.
                default:
                    EXPECT_TRUE(IsSet(v[0]));
                    EXPECT_FALSE(IsSet(v[1]));
            }
        }
    }
}

TEST_F(MeasureTest, BothChannelsOfAMeasureLookAtTheSameShaftFromTwoSides) {
    const CardContent c = Measure({});
    // The header qualifier is A even though both channels are recorded. The two channels must
    // differ, yet stay comparable: B's RMS must be 0.5 to 1.2 times A's.
    const DataRecord& d = *c.Of(1, 1, 10).at(0);  // two-channel waveform
    EXPECT_EQ(d.hdr.qualifier, kChannelA);
    const auto a = c.Samples(d, kChannelA).first, b = c.Samples(d, kChannelB).first;
    ASSERT_EQ(a.size(), 2048u);
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_NE(a, b);
    const double ratio = testing::RootMeanSquare(b) / testing::RootMeanSquare(a);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 1.2);
}

// A fault on the first unit: where its spectrum peaks (in orders of the
// running speed; 0 when the peak is not its mark), and that its level rises
// from round to round while the other unit stays as it was.
struct FaultCase {
    FaultKind fault;
    uint16_t point, measure;
    double peakOrder;
};

// Lets gtest print a parameter as the fault's name.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << FaultKindName(c.fault);
}

class FaultTest : public MeasureTest, public ::testing::WithParamInterface<FaultCase> {};

// Three rounds: the chosen measure's channel A value must rise every round and end above 1.3 times
// the first. Unit 2's overall value must stay within 20% of its first round.
TEST_P(FaultTest, ShowsInTheFirstUnitAndGrowsOverTheRounds) {
    const FaultCase& f = GetParam();
    MeasureOptions options;
    options.fault = f.fault;
    options.rounds = 3;
    const SimOutcome outcome = MeasureCard(card, options);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.faultUnit, 1);
    const CardContent c = CardContent::Read(root);

    const auto sets = c.Of(1, f.point, f.measure);
    ASSERT_EQ(sets.size(), 3u);
    std::vector<float> levels;
    for (const DataRecord* d : sets) levels.push_back(c.Scalar(*d, kChannelA)->values.value[0]);
    EXPECT_LT(levels[0], levels[1]);
    EXPECT_LT(levels[1], levels[2]);
    EXPECT_GT(levels[2], 1.3f * levels[0]);

    const auto healthy = c.Of(2, 1, 1);
    ASSERT_EQ(healthy.size(), 3u);
    const float first = c.Scalar(*healthy[0], kChannelA)->values.value[0];
    const float last = c.Scalar(*healthy[2], kChannelA)->values.value[0];
    EXPECT_NEAR(last / first, 1.0, 0.2) << "the second unit has no fault";

    // A peakOrder of 0 skips the peak-position check.
    if (f.peakOrder > 0) {
        const DataRecord& d = *sets.back();
        const auto lines = c.Samples(d, kChannelA).first;
        const size_t top = std::max_element(lines.begin(), lines.end()) - lines.begin();
        // Envelope spectra with a positive param1 span param1 (1000 for SSE-A); the others span
        // param2. Example: SSF-V gives df = 500 / 400 = 1.25 Hz, and imbalance at about 1480 rpm
        // expects its peak near 24.7 Hz, within 1.875 Hz.
        const double range = d.descriptor.param1 > 0 && d.descriptor.rangeType == kRangeEnvelope
                                 ? d.descriptor.param1
                                 : d.descriptor.param2;
        const double df = range / (lines.size() - 1);
        const double rpm = c.Scalar(d, kChannelA)->rotationSpeed;
        EXPECT_NEAR(top * df, f.peakOrder * rpm / 60.0, 1.5 * df);
    }
}

// Each case targets a unit 1 measure: imbalance and looseness on SSF-V, misalignment on point 2's
// AXS-V, and bearing on the envelope spectrum SSE-A.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{FaultKind::Imbalance, 1, 6, 1.0},
                                           FaultCase{FaultKind::Misalignment, 2, 1, 2.0},
                                           FaultCase{FaultKind::Bearing, 1, 8, kBearingOrder},
                                           FaultCase{FaultKind::Looseness, 1, 6, 0.0}),
                         [](const auto& info) {
                             return std::string(FaultKindName(info.param.fault));
                         });

// Two cards written the same way and measured with equal options must give byte-equal data,
// scalar, array and measure files. Changing the seed from 77 to 78 must change the array file.
TEST_F(MeasureTest, TheSeedDecidesEveryByte) {
    TempDir other;
    const std::string twin = other.file("card");
    fs::create_directories(twin);
    testing::WriteHandMadeCard(twin);

    MeasureOptions options;
    options.seed = 77;
    options.fault = FaultKind::Bearing;
    ASSERT_TRUE(MeasureCard(card, options).ok);
    ASSERT_TRUE(MeasureCard(twin, options).ok);
    for (CardFile f : {CardFile::Data, CardFile::Scalars, CardFile::Arrays, CardFile::Measures})
        EXPECT_EQ(testing::readFile(CardPath(root, f)),
                  testing::readFile(CardPath(CardRoot(twin), f)))
            << CardSpec(f).name;

    TempDir third;
    const std::string changed = third.file("card");
    fs::create_directories(changed);
    testing::WriteHandMadeCard(changed);
    options.seed = 78;
    ASSERT_TRUE(MeasureCard(changed, options).ok);
    EXPECT_NE(testing::readFile(CardPath(root, CardFile::Arrays)),
              testing::readFile(CardPath(CardRoot(changed), CardFile::Arrays)));
}

TEST_F(MeasureTest, AMeasureTheInstrumentCannotTakeIsLeftOutAndNamed) {
    auto measures = CardMeasures();
    // Index 4 is SSS-A at (1, 1, 5). The walk still succeeds, with one warning naming the unit,
    // point and measure, and with no data set for that measure.
    measures[4].resolution = 200;  // the 1600-line spectrum, garbled
    testing::WriteHandMadeCard(card, measures);
    const SimOutcome outcome = MeasureCard(card, {});
    ASSERT_TRUE(outcome.ok) << outcome.message;
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_NE(outcome.warnings[0].find("Pump-1/DE-V/SSS-A"), std::string::npos)
        << outcome.warnings[0];
    const CardContent c = CardContent::Read(root);
    EXPECT_EQ(c.data.size(), measures.size() - 1);
    EXPECT_TRUE(c.Of(1, 1, 5).empty());
}

// A second walk with a later start must append to the data file and leave its first half
// byte-equal. Each measure gets a second data set with id 2, and the measure record's count
// becomes 2.
TEST_F(MeasureTest, ASecondWalkContinuesTheIdsAndLeavesTheFirstAlone) {
    ASSERT_TRUE(MeasureCard(card, {}).ok);
    const auto before = testing::readFile(CardPath(root, CardFile::Data));
    MeasureOptions later;
    later.start = *ParseSimTime("2026-03-02T10:00:00");
    ASSERT_TRUE(MeasureCard(card, later).ok);
    const auto after = testing::readFile(CardPath(root, CardFile::Data));
    ASSERT_EQ(after.size(), 2 * before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    const CardContent c = CardContent::Read(root);
    for (const auto& m : CardMeasures()) {
        const auto sets = c.Of(m.unit, m.point, m.id);
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[1]->hdr.id, 2);
    }
    EXPECT_EQ(
        testing::ReadRecords<MeasureRecord>(CardPath(root, CardFile::Measures))[0].dataSetCount, 2);
}

}  // namespace
}  // namespace tandrel
