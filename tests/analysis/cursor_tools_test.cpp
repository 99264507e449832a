// The analysis view's cursor tools on synthetic spectra and waveforms whose
// answers are known: band levels with leakage correction, waveform RMS, the
// refined peak, the peak cursor's steps and the harmonic and sideband cursors.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/CursorTools.h"
#include "storage/DbSettings.h"
#include "storage/FloatValue.h"

namespace tandrel {
namespace {

constexpr int kLines = 400;  // resolution exponent 2
constexpr int kCount = kLines + 1;

// The spectral shape of one component x lines away, written out independently
// of the code under test.
double Shape(double x, bool hanning) {
    x = std::fabs(x);
    if (x < 1e-9) return 1;
    if (hanning && std::fabs(x - 1) < 1e-9) return 0.5;
    double w = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    if (hanning) w /= 1 - x * x;
    return std::fabs(w);
}

struct Tone {
    double line;  // true position in lines, possibly between lines
    double amplitude;
};

// Peak amplitudes per line of tones over a flat background, as the instrument
// computes them (magnitudes of tones that lie far apart simply add).
std::vector<float> ToneSpectrum(const std::vector<Tone>& tones, bool hanning = true,
                                double background = 0, int count = kCount) {
    std::vector<float> a(static_cast<size_t>(count) + 1, 0.0f);
    for (int k = 0; k < count; ++k) {
        double v = background;
        for (const Tone& t : tones) v += t.amplitude * Shape(k - t.line, hanning);
        a[static_cast<size_t>(k)] = static_cast<float>(v);
    }
    return a;
}

// A 400-line spectrum over 0..400 Hz: one line per hertz, so frequencies and
// line positions are the same numbers.
AcquisitionDescriptor SpectrumDescriptor(uint8_t range = kRangeFrequency) {
    AcquisitionDescriptor d{};
    d.measureType = kMeasureSpectrum;
    d.quantity = kQuantityVelocity;
    d.rangeType = range;
    d.resolution = 2;
    d.param2 = kLines;
    return d;
}

float Level(const std::vector<float>& a, double f1, double f2,
            AcquisitionDescriptor d = SpectrumDescriptor()) {
    return BandLevel(a, d, f1, f2);
}

// ---- Window kernel -------------------------------------------------------------

TEST(WindowKernel, KnownValues) {
    struct Case {
        double x;
        bool hanning;
        double expected;
    } const cases[] = {
        {0.0, true, 1.0},
        {0.0, false, 1.0},
        {1.0, true, 0.5},
        {-1.0, true, 0.5},
        {1.0, false, 0.0},
        {2.0, true, 0.0},
        {0.5, false, 2 / std::numbers::pi},
        {0.5, true, (2 / std::numbers::pi) / 0.75},
        {-2.5, true, Shape(2.5, true)},
        {1.5, false, Shape(1.5, false)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WindowKernel(c.x, c.hanning), c.expected, 1e-6)
            << "x=" << c.x << " hanning=" << c.hanning;
}

// ---- Band level ----------------------------------------------------------------

// The Hanning kernel's squares over all lines sum to 1.5 wherever the tone
// stands (the window's noise bandwidth), so the energy of a tone of peak
// amplitude A is 1.5 A^2 spread over the lines and the band level divides the
// 1.5 back out: a band holding the whole tone reads A. Each edge correction
// accounts for a component's leakage up to 4 lines away; beyond that the
// kernel's square is below 2e-5 of the peak's, so the level of a tone near an
// edge is right to within about 1e-3 A. Tolerances below are 0.5% of A.
TEST(BandLevel, ToneInTheBandReadsItsAmplitude) {
    struct Case {
        const char* name;
        double line;
        double f1, f2;
    } const cases[] = {
        {"on a line, mid band", 50.0, 30, 70},
        {"between lines, mid band", 50.3, 30, 70},
        {"just inside the lower edge", 31.4, 30, 70},
        {"inside the lower edge, limit between lines", 31.6, 30.3, 70},
        {"just inside the upper edge", 68.6, 30, 70},
        {"inside the upper edge, limit between lines", 69.2, 30, 69.7},
        {"band narrower than the leakage", 50.4, 48.5, 52.5},
        {"high in the spectrum, inside the upper edge", 349.4, 300, 350},
    };
    for (const Case& c : cases) {
        const double A = 2.5;
        const auto a = ToneSpectrum({{c.line, A}});
        EXPECT_NEAR(Level(a, c.f1, c.f2), A, 0.005 * A) << c.name;
    }
}

TEST(BandLevel, ToneOutsideTheBandIsTakenOut) {
    // Without the correction a tone 0.6 lines outside an edge leaves roughly
    // half its amplitude in the band; with it, only the kernel's far tail
    // (< 1% of A) remains.
    struct Case {
        const char* name;
        double line;
        double f1, f2;
        double uncorrectedAtLeast;  // what the plain energy sum of the band reads
    } const cases[] = {
        {"below the lower edge", 29.4, 30, 70, 0.3},
        {"above the upper edge", 70.6, 30, 70, 0.3},
        {"two lines below the band", 28.0, 30, 70, 0.0},
        {"below a narrow band", 47.7, 48.2, 50.6, 0.2},
        {"above a narrow band", 51.3, 48.2, 50.6, 0.2},
        {"above a band high in the spectrum", 350.6, 300, 350, 0.3},
        {"above a band ending at the last lines", 397.6, 390, 397, 0.3},
    };
    for (const Case& c : cases) {
        const double A = 10;
        const auto a = ToneSpectrum({{c.line, A}});
        double plain = 0;
        for (int k = static_cast<int>(std::ceil(c.f1)); k <= static_cast<int>(c.f2); ++k)
            plain += a[k] * a[k];
        EXPECT_GE(std::sqrt(plain / 1.5), c.uncorrectedAtLeast * A) << c.name;
        EXPECT_LT(Level(a, c.f1, c.f2), 0.01 * A) << c.name;
    }
}

TEST(BandLevel, SmallToneBesideAStrongOneOutsideTheBand) {
    const auto a = ToneSpectrum({{50.3, 1.0}, {28.5, 20.0}, {73.6, 20.0}});
    EXPECT_NEAR(Level(a, 31, 70), 1.0, 0.05);
}

TEST(BandLevel, FlatNoiseCountsTheLinesInTheBand) {
    // No line of a flat background is a peak, so only the edge weights act.
    const double n = 0.3;
    const auto a = ToneSpectrum({}, true, n);
    struct Case {
        double f1, f2;
        double lines;  // whole lines' worth of energy the band covers
    } const cases[] = {
        {10, 20, 10},      {10.5, 20.5, 10}, {10.25, 20.25, 10}, {100, 164, 64},
        {10.2, 10.7, 0.5}, {0, 1, 1},        {-30, 1, 1.5},      {390, 500, 10.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Level(a, c.f1, c.f2), std::sqrt(c.lines) * n / std::sqrt(1.5), 1e-5)
            << c.f1 << ".." << c.f2;
}

TEST(BandLevel, HalfLineLimitsGiveTheOutsideHalfNoWeight) {
    // A rising ramp has no peak: the level is the edge-weighted energy sum.
    std::vector<float> a(kCount + 1);
    for (int k = 0; k < kCount; ++k) a[k] = 0.01f * k;
    auto sum = [&](int from, int to) {
        double e = 0;
        for (int k = from; k <= to; ++k) e += double(a[k]) * a[k];
        return e;
    };
    EXPECT_NEAR(Level(a, 10.5, 20.5), std::sqrt(sum(11, 20) / 1.5), 1e-6);
    // On whole lines the two edge lines count half.
    const double halves = 0.5 * (double(a[10]) * a[10] + double(a[20]) * a[20]);
    EXPECT_NEAR(Level(a, 10, 20), std::sqrt((sum(11, 19) + halves) / 1.5), 1e-6);
}

TEST(BandLevel, HarmonicSpectrumUsesTheRectangularWindowWithoutNoiseBandwidth) {
    // The squares of the rectangular kernel sum to 1 over all lines; a band of
    // 40 lines misses the tails beyond 20 lines, about 0.5% of the energy.
    auto d = SpectrumDescriptor(kRangeHarmonic);
    d.window = 1;
    const auto a = ToneSpectrum({{50.3, 4.0}}, false);
    EXPECT_NEAR(BandLevel(a, d, 30, 70), 4.0, 0.02 * 4.0);
    EXPECT_EQ(d.window, 0) << "the descriptor tells which window the level assumed";

    auto hanning = SpectrumDescriptor();
    hanning.window = 0;
    BandLevel(a, hanning, 30, 70);
    EXPECT_EQ(hanning.window, 1);
}

TEST(BandLevel, NeverReadsPastTheSamples) {
    // The spectrum is the middle of a buffer whose neighbours are enormous: a
    // single read outside it would show in the level.
    std::vector<float> buffer(kCount + 40, 1e6f);
    const auto tone = ToneSpectrum({{kLines - 1.3, 3.0}, {1.2, 3.0}});
    std::copy(tone.begin(), tone.begin() + kCount, buffer.begin() + 20);
    const std::span<const float> a(buffer.data() + 20, kCount);

    struct Case {
        const char* name;
        double f1, f2;
    } const cases[] = {
        {"band past the end", 390, 1e9},
        {"band before the start", -1e9, 3},
        {"limits reversed", 3, -5},
        {"whole spectrum", -1, kLines + 1},
        {"one line at the end", kLines, kLines},
        {"one line at the start", 0, 0},
        {"wholly beyond the end", 1e6, 2e6},
        {"not a number", std::nan(""), 10},
    };
    for (const Case& c : cases) {
        auto d = SpectrumDescriptor();
        const float level = BandLevel(a, d, c.f1, c.f2);
        EXPECT_TRUE(std::isfinite(level)) << c.name;
        EXPECT_GE(level, 0) << c.name;
        EXPECT_LT(level, 5) << c.name;
    }
}

TEST(BandLevel, DegenerateInputsGiveZero) {
    const auto a = ToneSpectrum({{50, 1.0}});
    auto noRange = SpectrumDescriptor();
    noRange.param2 = 0;
    EXPECT_EQ(BandLevel(a, noRange, 40, 60), 0);
    auto noLines = SpectrumDescriptor();
    noLines.resolution = 40;  // beyond anything recorded
    EXPECT_EQ(BandLevel(a, noLines, 40, 60), 0);
    auto d = SpectrumDescriptor();
    const std::vector<float> one{1.0f};
    EXPECT_EQ(BandLevel(one, d, 0, 1), 0);
    EXPECT_EQ(BandLevel(std::span<const float>(), d, 0, 1), 0);
}

// ---- Waveform RMS --------------------------------------------------------------

TEST(WaveformRms, SineOverWholePeriods) {
    const double A = 2;
    std::vector<float> x(256);
    for (int k = 0; k < 256; ++k)
        x[k] = static_cast<float>(A * std::sin(2 * std::numbers::pi * k / 32.0));
    struct Case {
        uint8_t calibration;
        double expected;
    } const cases[] = {
        {kAmplitudeRms, A / std::sqrt(2.0)},
        {kAmplitudePeak, A},
        {kAmplitudePeakPeak, 2 * A},
        {7, A},  // an unknown convention reads as PEAK
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(WaveformRms(x, 0, 255, c.calibration), c.expected, 1e-5);
        EXPECT_NEAR(WaveformRms(x, 255, 0, c.calibration), c.expected, 1e-5) << "either order";
    }
    EXPECT_NEAR(WaveformRms(x, 10, 10, kAmplitudeRms), std::fabs(x[10]), 1e-6)
        << "cursor on the marker gives the sample's magnitude";
    EXPECT_NEAR(WaveformRms(x, 24, 24, kAmplitudeRms), std::fabs(x[24]), 1e-6);
}

TEST(WaveformRms, IndexesOutsideTheSamplesAreClamped) {
    std::vector<float> buffer{100.0f, 3.0f, 4.0f, 100.0f};
    const std::span<const float> x(buffer.data() + 1, 2);
    EXPECT_NEAR(WaveformRms(x, -5, 9, kAmplitudeRms), std::sqrt(12.5), 1e-6);
    EXPECT_EQ(WaveformRms({}, 0, 3, kAmplitudeRms), 0);
    const std::vector<float> unset{3.0f, std::nanf(""), 4.0f};
    EXPECT_NEAR(WaveformRms(unset, 0, 2, kAmplitudeRms), std::sqrt(12.5), 1e-6)
        << "a value that is not set is skipped";
}

// ---- Fixtures of the view state ------------------------------------------------

AnalysisItem SpectrumItem(const std::vector<float>& a, const std::vector<float>& b = {},
                          uint8_t range = kRangeFrequency) {
    AnalysisItem item;
    item.descriptor = SpectrumDescriptor(range);
    item.count = kCount;
    item.x0 = 0;
    item.x1 = range == kRangeHarmonic ? kLines / 100.0 : kLines;
    item.samples[0] = a;
    item.channels = 1;
    if (!b.empty()) {
        item.samples[1] = b;
        item.channels = 3;
    }
    return item;
}

DrawState OneItem(AnalysisItem item) {
    DrawState s;
    s.displayMode = kDisplayOneCurve;
    s.zoomStart = 0;
    s.zoomLength = item.count;
    s.items.push_back(std::move(item));
    s.yMin = 0;
    s.yMax = 10;
    return s;
}

std::unique_ptr<DbSettings> CalibratedSettings(uint8_t calibration = kAmplitudeRms) {
    auto db = std::make_unique<DbSettings>();
    for (auto& c : db->unitsCalibration) c = calibration;
    db->harmonicsCount = 5;
    return db;
}

// ---- ComputeLevels -------------------------------------------------------------

TEST(ComputeLevels, SpectrumBandBetweenCursorAndMarkerPerChannel) {
    auto s = OneItem(SpectrumItem(ToneSpectrum({{50.3, 2.0}}), ToneSpectrum({{50.3, 0.5}})));
    const auto db = CalibratedSettings();
    s.cursorIndex = 70;
    s.markerIndex = 30;  // marker left of the cursor: the lower one is the lower limit
    ComputeLevels(s, *db);
    EXPECT_NEAR(s.items[0].bandLevel[0], 2.0, 0.01);
    EXPECT_NEAR(s.items[0].bandLevel[1], 0.5, 0.0025);

    s.markerIndex = -1;
    ComputeLevels(s, *db);
    EXPECT_EQ(s.items[0].bandLevel[0], 0);
    EXPECT_EQ(s.items[0].bandLevel[1], 0);
}

TEST(ComputeLevels, RefinedPositionsAreUsedInTheAxisUnits) {
    // A harmonic spectrum's axis is in orders (frequency range / 100) while
    // its descriptor counts in the frequency range: the refined marker at
    // order 0.512 is line 51.2 and puts the tone at line 50.3 inside the band,
    // at order 0.494 (line 49.4) outside it. The rectangular window's tail
    // beyond the 12 corrected lines keeps some 0.15 of the tone in the band.
    const auto a = ToneSpectrum({{50.3, 2.0}}, false);
    auto s = OneItem(SpectrumItem(a, {}, kRangeHarmonic));
    const auto db = CalibratedSettings();
    s.cursorIndex = 20;
    s.markerIndex = 51;
    s.markerExact = 0.512f;
    ComputeLevels(s, *db);
    EXPECT_NEAR(s.items[0].bandLevel[0], 2.0, 0.06);

    s.markerIndex = 49;
    s.markerExact = 0.494f;
    ComputeLevels(s, *db);
    EXPECT_LT(s.items[0].bandLevel[0], 0.2);
}

TEST(ComputeLevels, WaveformUsesTheQuantitysCalibration) {
    const double A = 3;
    std::vector<float> x(257);
    for (int k = 0; k < 256; ++k)
        x[k] = static_cast<float>(A * std::sin(2 * std::numbers::pi * k / 16.0));
    struct Case {
        uint8_t quantity;
        uint8_t calibration;
        double expected;
    } const cases[] = {
        {kQuantityVelocity, kAmplitudeRms, A / std::sqrt(2.0)},
        {kQuantityAcceleration, kAmplitudePeakPeak, 2 * A},
        {kQuantityElectricity, kAmplitudeRms, A},  // beyond displacement: PEAK
    };
    for (const Case& c : cases) {
        AnalysisItem w;
        w.descriptor.measureType = kMeasureWaveform;
        w.descriptor.quantity = c.quantity;
        w.count = 256;
        w.x1 = 100;
        w.samples[1] = x;
        w.channels = 2;
        auto s = OneItem(w);
        s.cursorIndex = 255;
        s.markerIndex = 0;
        ComputeLevels(s, *CalibratedSettings(c.calibration));
        EXPECT_NEAR(s.items[0].bandLevel[1], c.expected, 1e-4) << int(c.quantity);
        EXPECT_EQ(s.items[0].bandLevel[0], 0) << "channel A was not recorded";
    }
}

TEST(ComputeLevels, ThirdOctaveBandsAddTheirEnergyInDecibels) {
    AnalysisItem octave;
    octave.descriptor = SpectrumDescriptor(kRangeThirdOctave);
    octave.count = kOctaveBands;
    octave.x1 = kOctaveBands;
    octave.samples[0].assign(kOctaveBands + 1, 40.0f);
    octave.samples[0][5] = NotSet();
    octave.channels = 1;
    auto s = OneItem(octave);
    struct Case {
        int cursor, marker;
        float expected;
    } const cases[] = {
        {10, 10, 40.0f},
        {11, 10, 40.0f + 10 * std::log10(2.0f)},  // two equal bands: +3 dB
        {3, 6, 40.0f + 10 * std::log10(3.0f)},    // the band without a value is skipped
        {30, 99, 40.0f + 10 * std::log10(3.0f)},  // ends at the last band
    };
    for (const Case& c : cases) {
        s.cursorIndex = c.cursor;
        s.markerIndex = c.marker;
        ComputeLevels(s, *CalibratedSettings());
        EXPECT_NEAR(s.items[0].bandLevel[0], c.expected, 1e-4) << c.cursor << ".." << c.marker;
    }
    s.cursorIndex = s.markerIndex = 5;
    ComputeLevels(s, *CalibratedSettings());
    EXPECT_FALSE(IsSet(s.items[0].bandLevel[0]));
}

// ---- SearchPeak ----------------------------------------------------------------

TEST(SearchPeak, RefinesATone) {
    struct Case {
        const char* name;
        double line;
        int cursor;
        int expectedIndex;
    } const cases[] = {
        {"right of a line", 50.3, 50, 50},
        {"left of a line", 49.7, 50, 49},
        {"cursor beside the peak", 120.2, 121, 120},
        {"near the start", 1.2, 1, 1},
        {"on the line before the last", kLines - 1.0, kLines - 1, kLines - 1},
    };
    for (const Case& c : cases) {
        const double A = 1.5;
        auto s = OneItem(SpectrumItem(ToneSpectrum({{c.line, A}}, true, 0.0)));
        s.cursorIndex = c.cursor;
        ASSERT_TRUE(SearchPeak(s, *CalibratedSettings())) << c.name;
        EXPECT_NEAR(s.cursorExact, c.line, 1e-3) << c.name;
        EXPECT_NEAR(s.cursorExactAmplitude[0], A, 1e-3) << c.name;
        EXPECT_EQ(s.cursorExactAmplitude[1], -1) << c.name;
        EXPECT_EQ(s.cursorIndex, c.expectedIndex) << c.name;
    }
}

TEST(SearchPeak, FailsAndClearsTheRefinement) {
    std::vector<float> ramp(kCount + 1);
    for (int k = 0; k < kCount; ++k) ramp[k] = 0.01f * k;
    auto s = OneItem(SpectrumItem(ramp));
    s.cursorIndex = 100;
    s.cursorExact = 200;
    s.cursorExactAmplitude = {1, 1};
    s.markerIndex = 150;
    s.items[0].bandLevel = {123, 123};  // as left by the refined cursor at 200
    EXPECT_FALSE(SearchPeak(s, *CalibratedSettings())) << "a monotonic stretch has no peak";
    EXPECT_EQ(s.cursorExact, -1);
    EXPECT_EQ(s.cursorExactAmplitude[0], -1);
    EXPECT_EQ(s.cursorIndex, 100);
    auto d = SpectrumDescriptor();
    EXPECT_FLOAT_EQ(s.items[0].bandLevel[0], BandLevel(ramp, d, 100, 150))
        << "the levels follow the cursor line again";

    auto waveform = OneItem(SpectrumItem(ToneSpectrum({{50.3, 1}})));
    waveform.yMode = 1;
    waveform.cursorIndex = 50;
    EXPECT_FALSE(SearchPeak(waveform, *CalibratedSettings()));
    waveform.yMode = 0;
    waveform.selectedChannel = 1;  // not recorded
    EXPECT_FALSE(SearchPeak(waveform, *CalibratedSettings()));
}

// ---- Threshold, near peak, steps -----------------------------------------------

TEST(ThresholdLevel, FollowsTheDrawnLine) {
    // The line stands at p% of the full-scale height: with the Y axis zoomed
    // the same value, with the drag offset added and kept within the plot's
    // percentage range.
    struct Case {
        int yMode;
        float yMin, yMax, yZoom, percent, drag;
        float expected;
    } const cases[] = {
        {0, 0, 10, 1, 30, 0, 3},   {0, 0, 5, 2, 30, 0, 3},   {0, 0, 10, 1, 30, 15, 4.5},
        {0, 0, 10, 1, 150, 0, 10}, {0, 0, 10, 1, -20, 0, 0}, {1, -4, 4, 1, 50, 0, 2},
        {1, -4, 4, 1, -50, 0, -2}, {1, -2, 2, 2, 50, 0, 2},  {1, -4, 4, 1, -150, 0, -4},
    };
    for (const Case& c : cases) {
        DrawState s;
        s.yMode = c.yMode;
        s.yMin = c.yMin;
        s.yMax = c.yMax;
        s.yZoom = c.yZoom;
        s.thresholdPercent = c.percent;
        s.thresholdDragOffset = c.drag;
        EXPECT_NEAR(ThresholdLevel(s), c.expected, 1e-5)
            << c.yMode << " " << c.percent << " zoom " << c.yZoom;
    }
}

TEST(MoveToNearPeak, ClimbsTheFlankTheCursorStandsOn) {
    // Peaks on lines 50 (5) and 80 (4); threshold 10% of 0..10 = 1.
    const auto a = ToneSpectrum({{50, 5}, {80, 4}});
    struct Case {
        const char* name;
        int cursor;
        int expected;
        bool moved;
    } const cases[] = {
        {"rising flank", 49, 50, true},
        {"falling flank", 51, 50, true},
        {"on the peak", 50, 50, false},
        {"below the threshold, left of it", 48, 50, true},
        {"second peak's rising flank", 79, 80, true},
    };
    for (const Case& c : cases) {
        auto s = OneItem(SpectrumItem(a));
        s.thresholdPercent = 10;
        s.cursorIndex = c.cursor;
        s.cursorExact = 3;
        EXPECT_EQ(MoveToNearPeak(s, *CalibratedSettings()), c.moved) << c.name;
        EXPECT_EQ(s.cursorIndex, c.expected) << c.name;
        if (c.moved) {
            EXPECT_EQ(s.cursorExact, -1) << c.name << ": the refinement was elsewhere";
        }
    }

    auto outside = OneItem(SpectrumItem(a));
    outside.zoomStart = 100;
    outside.zoomLength = 50;
    outside.cursorIndex = 49;
    EXPECT_FALSE(MoveToNearPeak(outside, *CalibratedSettings())) << "cursor outside the window";
    auto high = OneItem(SpectrumItem(a));
    high.thresholdPercent = 60;
    high.cursorIndex = 49;
    EXPECT_FALSE(MoveToNearPeak(high, *CalibratedSettings())) << "no peak reaches the threshold";

    // Y zoomed in twice: the axis ends at 5 and the line at 30% of full scale
    // stands at 3, above the peak of 2.
    auto zoomed = OneItem(SpectrumItem(ToneSpectrum({{50, 2}})));
    zoomed.yMax = 5;
    zoomed.yZoom = 2;
    zoomed.thresholdPercent = 30;
    zoomed.cursorIndex = 49;
    EXPECT_FALSE(MoveToNearPeak(zoomed, *CalibratedSettings()))
        << "the threshold drawn, not 30% of 0..5";
    zoomed.thresholdPercent = 15;
    EXPECT_TRUE(MoveToNearPeak(zoomed, *CalibratedSettings()));
    EXPECT_EQ(zoomed.cursorIndex, 50);
}

TEST(CursorSteps, WithoutPeakCursorStepAndWrapInsideTheWindow) {
    auto s = OneItem(SpectrumItem(ToneSpectrum({{50, 5}})));
    s.zoomStart = 10;
    s.zoomLength = 10;
    s.cursorIndex = 18;
    s.cursorExact = 18.2f;
    s.markerExact = 12.5f;
    const auto db = CalibratedSettings();
    EXPECT_EQ(StepRight(s, *db), 19);
    EXPECT_EQ(s.cursorExact, -1);
    EXPECT_EQ(s.markerExact, -1);
    EXPECT_EQ(StepRight(s, *db), 10) << "wraps to the window start";
    EXPECT_EQ(StepLeft(s, *db), 19) << "and back to the window end";
    EXPECT_EQ(StepLeft(s, *db), 18);
}

TEST(CursorSteps, PeakCursorHopsFromPeakToPeak) {
    // Peaks at 20, 40 (below the threshold), 60 on channel A, and 70 on B.
    auto s =
        OneItem(SpectrumItem(ToneSpectrum({{20, 5}, {40, 0.5}, {60, 3}}), ToneSpectrum({{70, 2}})));
    s.analysisFlags = kPeakCursor;
    s.thresholdPercent = 10;
    s.cursorIndex = 20;
    const auto db = CalibratedSettings();
    EXPECT_EQ(StepRight(s, *db), 60);
    EXPECT_EQ(StepRight(s, *db), 70) << "channel B is shown too";
    EXPECT_EQ(StepRight(s, *db), 70) << "no peak further right: stays";
    s.channelMask = 1;
    EXPECT_EQ(StepLeft(s, *db), 60);
    EXPECT_EQ(StepLeft(s, *db), 20);
    EXPECT_EQ(StepLeft(s, *db), 20);

    s.displayMode = kDisplayOneOctave;  // band bars step line by line
    EXPECT_EQ(StepRight(s, *db), 21);
}

TEST(CursorSteps, CursorOutsideTheWindowGoesToTheMaximum) {
    auto s = OneItem(
        SpectrumItem(ToneSpectrum({{30, 9}, {120, 2}, {150, 2}}), ToneSpectrum({{130, 3}})));
    s.zoomStart = 100;
    s.zoomLength = 100;
    s.cursorIndex = 30;
    const auto db = CalibratedSettings();
    EXPECT_EQ(StepRight(s, *db), 130) << "the largest value over both shown channels";
    s.cursorIndex = 5;
    s.channelMask = 1;
    EXPECT_EQ(StepLeft(s, *db), 120) << "of equal maxima the first";
}

// ---- Harmonic, subharmonic and sideband cursors --------------------------------

// A ramp whose value is its X position makes every interpolation visible.
AnalysisItem RampItem() {
    std::vector<float> a(kCount + 1, 0.0f);
    for (int k = 0; k < kCount; ++k) a[k] = static_cast<float>(k);
    return SpectrumItem(a);
}

TEST(HarmonicMarks, MultiplesOfTheCursorUpToTheWindowEnd) {
    auto s = OneItem(RampItem());
    s.harmonicsCount = 5;
    s.cursorIndex = 50;
    s.zoomLength = 180;  // window 0..180 Hz
    const auto marks = HarmonicMarks(s, s.items[0], 0);
    ASSERT_EQ(marks.size(), 4u);
    const bool drawn[] = {true, true, false, false};
    for (int n = 2; n <= 5; ++n) {
        const CursorMark& m = marks[n - 2];
        EXPECT_EQ(m.order, n);
        EXPECT_DOUBLE_EQ(m.x, 50.0 * n);
        EXPECT_FLOAT_EQ(m.value, 50.0f * n);
        EXPECT_TRUE(m.inData);
        EXPECT_EQ(m.drawn, drawn[n - 2]) << n;
    }
}

TEST(HarmonicMarks, RefinedCursorAndTheEndOfTheData) {
    auto s = OneItem(RampItem());
    s.harmonicsCount = 3;
    s.cursorIndex = 133;
    s.cursorExact = 133.5f;
    const auto marks = HarmonicMarks(s, s.items[0], 0);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_NEAR(marks[0].value, 267.0, 1e-3) << "interpolated between lines";
    EXPECT_NEAR(marks[1].x, 400.5, 1e-9);
    EXPECT_FALSE(marks[1].inData);
    EXPECT_TRUE(marks[1].drawn) << "the window ends one line beyond the last";

    s.cursorExact = -1;
    s.cursorIndex = 200;
    const auto last = HarmonicMarks(s, s.items[0], 0);
    EXPECT_TRUE(last[0].inData);
    EXPECT_FLOAT_EQ(last[0].value, 400.0f) << "the last line's own value";
    EXPECT_FALSE(last[1].drawn);

    s.cursorIndex = -1;
    EXPECT_TRUE(HarmonicMarks(s, s.items[0], 0).empty());
    EXPECT_TRUE(SubharmonicMarks(s, s.items[0], 0).empty());
}

TEST(SubharmonicMarks, FractionsOfTheCursorEvenLeftOfTheWindow) {
    auto s = OneItem(RampItem());
    s.harmonicsCount = 4;
    s.cursorIndex = 90;
    s.zoomStart = 40;
    s.zoomLength = 100;
    const auto marks = SubharmonicMarks(s, s.items[0], 0);
    ASSERT_EQ(marks.size(), 3u);
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(marks[n - 2].order, n);
        EXPECT_DOUBLE_EQ(marks[n - 2].x, 90.0 / n);
        EXPECT_NEAR(marks[n - 2].value, 90.0 / n, 1e-4);
        EXPECT_TRUE(marks[n - 2].drawn) << "only the right end is tested; the painter clips";
    }
}

TEST(SidebandMarks, AroundTheMarkerAtTheCursorSpacing) {
    auto s = OneItem(RampItem());
    s.harmonicsCount = 5;
    s.markerIndex = 100;
    s.cursorIndex = 102;
    auto marks = SidebandMarks(s, s.items[0], 0);
    ASSERT_EQ(marks.size(), 11u);
    for (int k = -5; k <= 5; ++k) {
        const CursorMark& m = marks[k + 5];
        EXPECT_EQ(m.order, k);
        EXPECT_DOUBLE_EQ(m.x, 100 + 2.0 * k);
        EXPECT_FLOAT_EQ(m.value, 100 + 2.0f * k);
        EXPECT_EQ(m.drawn, k != 0 && k != 1) << "the carrier and the cursor's own place";
    }

    s.zoomStart = 95;
    s.zoomLength = 12;  // 95..107
    marks = SidebandMarks(s, s.items[0], 0);
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks.front().order, -2);
    EXPECT_EQ(marks.back().order, 3);

    s.zoomStart = 0;
    s.zoomLength = kCount;
    s.markerIndex = 396;
    s.cursorIndex = 393;
    marks = SidebandMarks(s, s.items[0], 0);
    EXPECT_EQ(marks.back().order, 1) << "upper sidebands end at the last frequency";
    EXPECT_EQ(marks.front().order, -5);
    EXPECT_FALSE(marks[4].drawn);  // -1 is the cursor

    s.cursorIndex = s.markerIndex;
    EXPECT_TRUE(SidebandMarks(s, s.items[0], 0).empty());
    s.cursorIndex = -1;
    EXPECT_TRUE(SidebandMarks(s, s.items[0], 0).empty());
}

TEST(ValueAtX, InterpolatesInsideTheDataOnly) {
    const auto item = RampItem();
    EXPECT_FLOAT_EQ(ValueAtX(item, 0, 12.25), 12.25f);
    EXPECT_FLOAT_EQ(ValueAtX(item, 0, 400), 400.0f);
    EXPECT_EQ(ValueAtX(item, 0, 400.5), 0);
    EXPECT_EQ(ValueAtX(item, 0, -1), 0);
    EXPECT_EQ(ValueAtX(item, 1, 12), 0) << "channel not recorded";
    EXPECT_DOUBLE_EQ(PointX(item, 25), 25.0);
    AnalysisItem single;
    single.count = 1;
    single.x0 = 7;
    EXPECT_DOUBLE_EQ(PointX(single, 3), 7.0);
}

}  // namespace
}  // namespace tandrel
