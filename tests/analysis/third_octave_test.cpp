// The 1/3-octave band tables and the band levels made from the two recorded
// spectra.
#include "analysis/ThirdOctave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/CursorTools.h"
#include "storage/FloatValue.h"

namespace tandrel {
namespace {

// Checks ten edges against fixed frequencies, each within one millionth of the expected value. It
// then requires every neighbouring pair of edges to have a ratio strictly between 1.24 and 1.28,
// so an edge that is skipped or repeated anywhere in the table fails even where no fixed value is
// given.
TEST(ThirdOctave, BandEdges) {
    struct Case {
        int index;
        double hz;
    };
    const std::vector<Case> cases = {
        {0, 0.70993},   {1, 0.894427},  {2, 1.118034},  {3, 1.414214},  {9, 5.612486},
        {10, 7.099296}, {32, 1118.034}, {33, 1414.214}, {41, 8944.272}, {42, 11180.34},
    };
    const auto& edges = ThirdOctaveEdges();
    for (const auto& c : cases) EXPECT_NEAR(edges[c.index], c.hz, c.hz * 1e-6) << c.index;
    // Starts at 1 so that edges[k - 1] exists, and checks every adjacent pair up to
    // kThirdOctaveEdges.
    for (int k = 1; k < kThirdOctaveEdges; ++k) {
        const double ratio = edges[k] / edges[k - 1];
        EXPECT_GT(ratio, 1.24) << k;
        EXPECT_LT(ratio, 1.28) << k;
    }
}

// Both lists hold 33 centres and are read at every k below kOctaveBands. The acceleration list
// starts where the velocity list reaches its tenth entry, 6.3, so the two quantities cover shifted
// ranges of the same edge table.
TEST(ThirdOctave, CentreTablesAndTheirBands) {
    const std::vector<double> acceleration = {6.3,  8,    10,   12.5, 16,   20,   25,   31.5, 40,
                                              50,   63,   80,   100,  125,  160,  200,  250,  315,
                                              400,  500,  630,  800,  1000, 1250, 1600, 2000, 2500,
                                              3150, 4000, 5000, 6300, 8000, 10000};
    const std::vector<double> velocity = {
        0.8, 1,  1.25, 1.6, 2,   2.5, 3.15, 4,   5,   6.3, 8,   10,  12.5, 16,  20,   25,  31.5,
        40,  50, 63,   80,  100, 125, 160,  200, 250, 315, 400, 500, 630,  800, 1000, 1250};
    const auto& edges = ThirdOctaveEdges();
    for (int k = 0; k < kOctaveBands; ++k) {
        EXPECT_EQ(AccelerationBandCentres()[k], acceleration[k]) << k;
        EXPECT_EQ(VelocityBandCentres()[k], velocity[k]) << k;
        // Shown centres: velocity for quantity 1, acceleration for every other.
        EXPECT_EQ(BandCentre(kQuantityVelocity, k), velocity[k]);
        for (uint8_t q : {kQuantityAcceleration, kQuantityDisplacement, kQuantityOther})
            EXPECT_EQ(BandCentre(q, k), acceleration[k]);
        // Each centre lies inside the band whose level is computed for it.
        const int a = FirstBandEdge(kQuantityAcceleration) + k;
        EXPECT_LT(edges[a], acceleration[k]);
        EXPECT_GT(edges[a + 1], acceleration[k]);
        const int v = FirstBandEdge(kQuantityVelocity) + k;
        EXPECT_LT(edges[v], velocity[k]);
        EXPECT_GT(edges[v + 1], velocity[k]);
    }
    // An index below zero, or equal to kOctaveBands, gives 0 instead of a table value.
    EXPECT_EQ(BandCentre(0, -1), 0);
    EXPECT_EQ(BandCentre(0, kOctaveBands), 0);
}

// 400 lines (exponent 2) plus the line at the range, a Hanning-shaped tone
// of peak `amplitude` on line `line`.
std::vector<float> LineSpectrum(int line = -1, float amplitude = 0) {
    std::vector<float> v(401, 0.0f);
    // Only a line above 0 gets a tone, which keeps line - 1 in range, and the default of -1 gives
    // an all-zero spectrum. The line must also be at most 399 so that line + 1 is inside the 401
    // values.
    if (line > 0) {
        v[static_cast<size_t>(line)] = amplitude;
        v[static_cast<size_t>(line - 1)] = v[static_cast<size_t>(line + 1)] = amplitude / 2;
    }
    return v;
}

// Builds the descriptor that ThirdOctaveLevels and BandLevel read: a third-octave spectrum of the
// given quantity with resolution 2, which matches the 400-line spectra above.
AcquisitionDescriptor Octave(uint8_t quantity) {
    AcquisitionDescriptor d{};
    d.measureType = kMeasureSpectrum;
    d.rangeType = kRangeThirdOctave;
    d.quantity = quantity;
    d.resolution = 2;
    d.param2 = 12345;  // whatever is stored, each spectrum has its own fixed range
    return d;
}

// Where the level of a band comes from: the lower spectrum for bands 0..17,
// the upper one for 18..32, each over its own fixed range.
TEST(ThirdOctave, BandsComeFromTheirSpectrum) {
    struct Case {
        const char* name;
        uint8_t quantity;
        bool upper;
        int line;  // of the tone: 4 Hz/line (upper velocity), 30 Hz, 0.125 Hz or 1 Hz
        int band;
    };
    const std::vector<Case> cases = {
        {"velocity, 10 Hz in the lower spectrum", kQuantityVelocity, false, 80, 11},
        {"velocity, 1000 Hz in the upper spectrum", kQuantityVelocity, true, 250, 31},
        {"acceleration, 100 Hz in the lower spectrum", kQuantityAcceleration, false, 100, 12},
        {"acceleration, 5010 Hz in the upper spectrum", kQuantityAcceleration, true, 167, 29},
        {"displacement takes the acceleration ranges", kQuantityDisplacement, false, 10, 11},
    };
    const double zero = 1e-5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tone = LineSpectrum(c.line, 2.0f);
        const auto quiet = LineSpectrum();
        // Only one of the two spectra carries the tone, so the loudest band shows which spectrum
        // feeds that band.
        const auto& lower = c.upper ? quiet : tone;
        const auto& upper = c.upper ? tone : quiet;
        const auto dB = ThirdOctaveLevels(lower, upper, Octave(c.quantity), c.quantity, zero, 0);
        const int loudest = static_cast<int>(std::max_element(dB.begin(), dB.end()) - dB.begin());
        EXPECT_EQ(loudest, c.band);

        AcquisitionDescriptor d = Octave(c.quantity);
        // BandLevel reads the range from param2, so the fixed range that ThirdOctaveLevels uses
        // for this spectrum is written in before the level is computed a second time.
        d.param2 = static_cast<float>(c.upper ? UpperSpectrumRange(c.quantity)
                                              : LowerSpectrumRange(c.quantity));
        const int e = FirstBandEdge(c.quantity) + c.band;
        const auto& edges = ThirdOctaveEdges();
        const float level = BandLevel(tone, d, edges[e], edges[e + 1]);
        // The band level is an amplitude measured against the 0 dB level, hence 20 * log10 rather
        // than 10 * log10.
        EXPECT_NEAR(dB[c.band], 20 * std::log10(level / zero), 1e-3);
    }
}

// Runs once with a 0 dB offset and once with -3.0103 dB, which is 20 * log10(1 / sqrt(2)), the
// peak-to-RMS ratio of a sine. Every band, floored ones included, must move by exactly that
// offset.
TEST(ThirdOctave, FloorAndDecibelOffset) {
    const auto lower = LineSpectrum(100, 1.0f);
    const auto upper = LineSpectrum(167, 0.01f);
    const auto peak = ThirdOctaveLevels(lower, upper, Octave(0), 0, 1e-6, 0);
    const auto rms = ThirdOctaveLevels(lower, upper, Octave(0), 0, 1e-6, -3.0103f);
    double energy = 0;
    // Turns the levels back into powers and sums them. The floor, 80 dB below that total, is the
    // lowest level any band may show.
    for (float dB : peak) energy += std::pow(10.0, dB / 10.0);
    const double floor = 10 * std::log10(energy) - 80;
    int floored = 0;
    for (int k = 0; k < kOctaveBands; ++k) {
        EXPECT_GE(peak[k], floor - 1e-3) << k;
        floored += std::fabs(peak[k] - floor) < 1e-3 ? 1 : 0;
        EXPECT_NEAR(rms[k] - peak[k], -3.0103, 1e-3) << k;
    }
    EXPECT_GT(floored, 20);  // the empty bands
}

// Every case must leave all bands unset: a silent spectrum, a 0 dB level of zero or below, lines
// holding NotSet, or no lines at all. The upper spectrum is silent in every case.
TEST(ThirdOctave, NoLevelWithoutEnergyOrZeroLevel) {
    struct Case {
        const char* name;
        std::vector<float> lower;
        double zero;
    };
    // Samples scaled by a factor that is not set.
    const std::vector<float> notSet(401, NotSet());
    const std::vector<Case> cases = {
        {"no energy", LineSpectrum(), 1e-6},
        {"zero 0 dB level", LineSpectrum(100, 1.0f), 0},
        {"negative 0 dB level", LineSpectrum(100, 1.0f), -1},
        {"lines not set", notSet, 1e-6},
        {"no lines at all", {}, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dB = ThirdOctaveLevels(c.lower, LineSpectrum(), Octave(0), 0, c.zero, 0);
        for (float v : dB) EXPECT_FALSE(IsSet(v));
    }
}

}  // namespace
}  // namespace tandrel
