// The transforms under the diagnosis: amplitudes read true through every
// window, lengths that are not powers of two, envelopes of modulated
// carriers, the band a kurtogram picks, and plans shared between threads.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <random>
#include <thread>

#include "signal/Fft.h"

namespace tandrel::signal {
namespace {

std::vector<double> Tone(size_t n, double fs, double hz, double amplitude, double phase = 0.3) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] =
            amplitude * std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / fs + phase);
    return x;
}

struct WindowCase {
    Window window;
    double hz;         // on a line, or between two for the flat-top
    double tolerance;  // share of the amplitude
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, ATonesAmplitudeReadsTrueAtItsLine) {
    const WindowCase& c = GetParam();
    const double fs = 1000, amplitude = 2.5;
    const auto x = Tone(1000, fs, c.hz, amplitude);  // 1 Hz lines
    SpectrumOptions o;
    o.window = c.window;
    const Spectrum s = AmplitudeSpectrum(x, fs, o);
    ASSERT_EQ(s.amplitude.size(), 501u);
    EXPECT_DOUBLE_EQ(s.df, 1.0);
    const auto line = static_cast<size_t>(std::lround(c.hz));
    double top = 0;
    for (size_t k = line - 1; k <= line + 1; ++k) top = std::max(top, s.amplitude[k]);
    EXPECT_NEAR(top, amplitude, c.tolerance * amplitude);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowTest,
                         ::testing::Values(WindowCase{Window::Rectangular, 50.0, 1e-9},
                                           WindowCase{Window::Hanning, 50.0, 1e-9},
                                           WindowCase{Window::FlatTop, 50.0, 0.001},
                                           WindowCase{Window::FlatTop, 50.5, 0.01}));

TEST(FftTest, LengthsThatAreNotPowersOfTwoAndAveragedBlocks) {
    // 1000 samples: FFTW's mixed radices; one bin holds the whole tone.
    const auto x = Tone(1000, 1000, 37, 1.0, 0.0);
    const auto bins = RealFft(x);
    ASSERT_EQ(bins.size(), 501u);
    EXPECT_NEAR(std::abs(bins[37]), 500.0, 1e-6);
    EXPECT_NEAR(std::abs(bins[36]), 0.0, 1e-6);

    // Averaged blocks of 250 lines read the same amplitude, 2 Hz apart.
    SpectrumOptions o;
    o.lines = 250;
    const auto y = Tone(10000, 1000, 100, 0.8);
    const Spectrum s = AmplitudeSpectrum(y, 1000, o);
    ASSERT_EQ(s.amplitude.size(), 251u);
    EXPECT_DOUBLE_EQ(s.df, 2.0);
    EXPECT_NEAR(s.amplitude[50], 0.8, 1e-6);
}

TEST(FftTest, TheEnvelopeOfAModulatedCarrierShowsTheModulation) {
    // 3 kHz carrier, 40% modulated at 107 Hz, under a strong 30 Hz shaft
    // line that the band leaves out.
    const double fs = 12000;
    const size_t n = 24000;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        x[i] = 1.5 * (1 + 0.4 * std::cos(2 * std::numbers::pi * 107 * t)) *
                   std::cos(2 * std::numbers::pi * 3000 * t) +
               20 * std::cos(2 * std::numbers::pi * 30 * t);
    }
    const Spectrum s = EnvelopeSpectrum(x, fs, {2000, 4000});
    ASSERT_FALSE(s.amplitude.empty());
    const auto line = static_cast<size_t>(std::lround(107 / s.df));
    EXPECT_NEAR(s.amplitude[line], 0.6, 0.01);
    EXPECT_LT(s.amplitude[static_cast<size_t>(std::lround(30 / s.df))], 0.01);
}

TEST(FftTest, TheKurtogramPicksTheBandTheImpactsRing) {
    // Impacts every 1/97 s ringing a 4.2 kHz resonance, in noise, under a
    // strong shaft line.
    const double fs = 20000;
    const size_t n = 40000;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = noise(rng) + 3 * std::cos(2 * std::numbers::pi * 25 * static_cast<double>(i) / fs);
    const double period = fs / 97;
    for (double at = 10; at < n; at += period)
        for (size_t k = 0; k < 200 && static_cast<size_t>(at) + k < n; ++k) {
            const double t = static_cast<double>(k) / fs;
            x[static_cast<size_t>(at) + k] +=
                2 * std::exp(-t / 0.0008) * std::sin(2 * std::numbers::pi * 4200 * t);
        }
    const KurtogramPick pick = FastKurtogram(x, fs, 500, 200);
    EXPECT_LE(pick.band.low, 4200);
    EXPECT_GE(pick.band.high, 4200);
    EXPECT_GE(pick.band.low, 200);
    EXPECT_GE(pick.band.high - pick.band.low, 500);
    EXPECT_GT(pick.kurtosis, 1.0);
}

TEST(FftTest, ThreadsShareThePlans) {
    // Every thread transforms lengths that no plan exists for yet, at once.
    const std::vector<size_t> lengths = {1234, 2345, 3456, 4567, 5678, 6789};
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (size_t n : lengths) {
                const auto bins = RealFft(Tone(n, static_cast<double>(n), 100, 1.0, 0.0));
                results[t].push_back(std::abs(bins[100]) / (static_cast<double>(n) / 2));
            }
        });
    for (auto& th : threads) th.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), lengths.size());
        for (double v : r) EXPECT_NEAR(v, 1.0, 1e-9);
    }
}

}  // namespace
}  // namespace tandrel::signal
