// A waveform shown as its spectrum and as its envelope spectrum: the item a
// spectrum display draws, with the lines where the waveform's tones are.
#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <cmath>

#include "analysis/WaveformSpectrum.h"

namespace tandrel {
namespace {

// 4096 samples over 400 ms (10.24 kHz) on channel A, and channel B at half
// the amplitude: x(t) = f(t) in m/s^2.
template <typename F>
AnalysisItem Waveform(F f) {
    // Builds the test input: only channels 0 and 1 get samples, one every 0.4/4096 s (10240 Hz),
    // and channel 1 is scaled by 0.5, so every amplitude check on it expects half the channel 0
    // value.
    AnalysisItem item;
    item.descriptor.measureType = kMeasureWaveform;
    item.descriptor.quantity = kQuantityAcceleration;
    item.descriptor.rangeType = kRangeStandard;
    item.channels = 3;
    item.mainChannel = 0;
    item.count = 4096;
    item.x0 = 0;
    // The last sample time is one step short of 400 ms, so the step (x1 - x0)/(count - 1) is
    // 400/4096 ms and the record spans exactly 400 ms.
    item.x1 = 400.0 * 4095 / 4096;  // ms
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < item.count; ++i)
            item.samples[static_cast<size_t>(c)].push_back(
                static_cast<float>((c ? 0.5 : 1.0) * f(i * 0.4 / 4096)));
    // A tag placed at a time; the spectrum test expects a negative position back, since a time has
    // no place on a frequency axis.
    item.tags[0][0].position = 12.5f;
    return item;
}

// Index of the largest value from `from` on; the default of 1 skips the DC line at index 0. `from`
// must be below the size, or the empty range yields v.size().
size_t Highest(const std::vector<float>& v, size_t from = 1) {
    return static_cast<size_t>(std::max_element(v.begin() + static_cast<long>(from), v.end()) -
                               v.begin());
}

TEST(WaveformSpectrumTest, TheSpectrumIsAnItemLikeARecordedOne) {
    const AnalysisItem w =
        Waveform([](double t) { return 2.0 * std::cos(2 * std::numbers::pi * 250 * t); });
    const auto s = WaveformSpectrum(w, {});
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->isWaveform());
    EXPECT_EQ(s->descriptor.measureType, kMeasureSpectrum);
    EXPECT_EQ(s->descriptor.rangeType, kRangeFrequency);
    EXPECT_EQ(s->count, 2049);
    EXPECT_DOUBLE_EQ(s->x0, 0);
    EXPECT_NEAR(s->step(), 2.5, 1e-9);  // 400 ms: 2.5 Hz lines
    // The top line is 2048 × 2.5 = 5120 Hz, and param2 must carry that same top frequency.
    EXPECT_NEAR(s->descriptor.param2, s->x1, 1e-3);
    EXPECT_LT(s->tags[0][0].position, 0) << "a tag's place was a time";
    for (int c = 0; c < 2; ++c) {
        const auto& v = s->samplesOf(c);
        ASSERT_EQ(v.size(), 2049u);
        EXPECT_EQ(Highest(v), 100u);  // 250 Hz
        EXPECT_NEAR(v[100], c ? 1.0 : 2.0, 1e-3);
    }
}

TEST(WaveformSpectrumTest, AveragedLinesAndTheWindowAsked) {
    const AnalysisItem w =
        Waveform([](double t) { return std::cos(2 * std::numbers::pi * 251.25 * t); });
    WaveformSpectrumOptions o;
    o.lines = 512;  // 10 Hz lines: the tone falls between two
    o.window = signal::Window::FlatTop;
    const auto s = WaveformSpectrum(w, o);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->count, 513);
    EXPECT_NEAR(s->step(), 10.0, 1e-9);
    EXPECT_EQ(s->descriptor.window, static_cast<uint8_t>(signal::Window::FlatTop));
    const auto& v = s->samplesOf(0);
    EXPECT_NEAR(v[Highest(v)], 1.0, 0.01) << "a flat-top reads between the lines";
}

TEST(WaveformSpectrumTest, TheEnvelopeSpectrumShowsWhatModulatesTheBand) {
    // A 3 kHz carrier, 50% modulated at 122.5 Hz, under a strong 25 Hz line.
    const AnalysisItem w = Waveform([](double t) {
        // The envelope 1 + 0.5 cos(2π·122.5t) puts a line at 122.5/2.5 = 49 with amplitude 0.5;
        // the carrier and its sidebands at 2877.5 and 3122.5 Hz lie inside the 2–4 kHz band, and
        // the 25 Hz line lies outside it.
        return (1 + 0.5 * std::cos(2 * std::numbers::pi * 122.5 * t)) *
                   std::cos(2 * std::numbers::pi * 3000 * t) +
               10 * std::cos(2 * std::numbers::pi * 25 * t);
    });
    WaveformSpectrumOptions o;
    o.view = WaveformView::EnvelopeSpectrum;
    o.band = {2000, 4000};
    signal::Band used;
    const auto s = WaveformSpectrum(w, o, &used);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->descriptor.rangeType, kRangeEnvelope);
    EXPECT_DOUBLE_EQ(used.low, 2000);
    EXPECT_DOUBLE_EQ(used.high, 4000);
    const auto& v = s->samplesOf(0);
    EXPECT_EQ(Highest(v), 49u);  // 122.5 Hz
    EXPECT_NEAR(v[49], 0.5, 0.02);
    EXPECT_NEAR(s->samplesOf(1)[49], 0.25, 0.01);
}

TEST(WaveformSpectrumTest, TheBandIsChosenWhereTheImpactsRing) {
    // A ringing 3.3 kHz impact every 1/122.5 s in noise, under a 25 Hz line.
    const AnalysisItem w = Waveform([](double t) {
        const double since = std::fmod(t, 1 / 122.5);
        // Pseudo-noise from two fast trigonometric terms, so the band choice sees the same input
        // on every run.
        const double noise = 0.05 * std::sin(t * 1.7e7) * std::cos(t * 3.1e6);
        return std::exp(-since / 0.0008) * std::sin(2 * std::numbers::pi * 3300 * since) +
               5 * std::cos(2 * std::numbers::pi * 25 * t) + noise;
    });
    WaveformSpectrumOptions o;
    o.view = WaveformView::EnvelopeSpectrum;
    signal::Band used;
    // No band is given, so WaveformSpectrum chooses one and reports it through `used`; it must
    // hold the 3.3 kHz ring and leave out the 25 Hz line.
    const auto s = WaveformSpectrum(w, o, &used);
    ASSERT_TRUE(s.has_value());
    EXPECT_LE(used.low, 3300);
    EXPECT_GE(used.high, 3300);
    EXPECT_GT(used.low, 25) << "the shaft's line is left out";
    const auto& v = s->samplesOf(0);
    EXPECT_EQ(Highest(v), 49u) << "122.5 Hz, band " << used.low << "-" << used.high;
}

// Either a range that is not time or a measure type that is not a waveform makes WaveformSpectrum
// return an empty optional.
TEST(WaveformSpectrumTest, OnlyWaveformsInTime) {
    AnalysisItem w = Waveform([](double t) { return std::cos(2 * std::numbers::pi * 250 * t); });
    w.descriptor.rangeType = kRangeSynchronous;  // revolutions, not time
    EXPECT_FALSE(WaveformSpectrum(w, {}).has_value());
    w.descriptor.rangeType = kRangeStandard;
    w.descriptor.measureType = kMeasureSpectrum;
    EXPECT_FALSE(WaveformSpectrum(w, {}).has_value());
}

}  // namespace
}  // namespace tandrel
