#include "analysis/ThirdOctave.h"

#include <cmath>

#include "analysis/CursorTools.h"
#include "storage/FloatValue.h"

namespace tandrel {
namespace {

// The preferred third-octave numbers from 0.63 Hz to 12500 Hz; the edges lie
// between neighbours, the band centres are the numbers themselves.
constexpr std::array<double, kThirdOctaveEdges + 1> kNominal = {
    0.63, 0.8, 1,    1.25, 1.6,  2,    2.5,  3.15, 4,    5,    6.3,  8,    10,    12.5, 16,
    20,   25,  31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,  315,   400,  500,
    630,  800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500};

constexpr int kAccelerationFirstEdge = 9;
constexpr int kOtherFirstEdge = 0;

std::array<double, kOctaveBands> CentresFrom(int firstEdge) {
    std::array<double, kOctaveBands> c{};
    for (int k = 0; k < kOctaveBands; ++k) c[k] = kNominal[firstEdge + k + 1];
    return c;
}

}  // namespace

const std::array<double, kThirdOctaveEdges>& ThirdOctaveEdges() {
    static const std::array<double, kThirdOctaveEdges> edges = [] {
        std::array<double, kThirdOctaveEdges> e{};
        for (int k = 0; k < kThirdOctaveEdges; ++k) e[k] = std::sqrt(kNominal[k] * kNominal[k + 1]);
        return e;
    }();
    return edges;
}

const std::array<double, kOctaveBands>& AccelerationBandCentres() {
    static const auto centres = CentresFrom(kAccelerationFirstEdge);
    return centres;
}

const std::array<double, kOctaveBands>& VelocityBandCentres() {
    static const auto centres = CentresFrom(kOtherFirstEdge);
    return centres;
}

int FirstBandEdge(uint8_t quantity) {
    return quantity == kQuantityAcceleration ? kAccelerationFirstEdge : kOtherFirstEdge;
}

double BandCentre(uint8_t quantity, int band) {
    if (band < 0 || band >= kOctaveBands) return 0.0;
    const auto& table =
        quantity == kQuantityVelocity ? VelocityBandCentres() : AccelerationBandCentres();
    return table[band];
}

double LowerSpectrumRange(uint8_t quantity) {
    return quantity == kQuantityVelocity ? 50.0 : 400.0;
}

double UpperSpectrumRange(uint8_t quantity) {
    return quantity == kQuantityVelocity ? 1600.0 : 12000.0;
}

std::array<float, kOctaveBands> ThirdOctaveLevels(std::span<const float> lower,
                                                  std::span<const float> upper,
                                                  const AcquisitionDescriptor& descriptor,
                                                  uint8_t quantity, double zeroLevel,
                                                  float decibelOffset) {
    const auto& edge = ThirdOctaveEdges();
    const int s = FirstBandEdge(quantity);
    AcquisitionDescriptor low = descriptor;
    low.param2 = static_cast<float>(LowerSpectrumRange(quantity));
    AcquisitionDescriptor high = descriptor;
    high.param2 = static_cast<float>(UpperSpectrumRange(quantity));

    std::array<double, kOctaveBands> level{};
    double total = 0;
    for (int k = 0; k < kOctaveBands; ++k) {
        const bool fromLower = k < kLowerSpectrumBands;
        level[k] = BandLevel(fromLower ? lower : upper, fromLower ? low : high, edge[s + k],
                             edge[s + k + 1]);
        total += level[k] * level[k];
    }

    std::array<float, kOctaveBands> out;
    out.fill(NotSet());
    // NaN in either spectrum, no energy at all, or a 0 dB level that is no
    // level: none of these has a decibel value.
    if (!(total > 0) || !std::isfinite(total) || !(zeroLevel > 0) || !std::isfinite(zeroLevel))
        return out;
    const double floor = std::sqrt(total) * 1e-4;
    for (int k = 0; k < kOctaveBands; ++k) {
        const double l = level[k] < floor ? floor : level[k];
        out[k] = static_cast<float>(20.0 * std::log10(l / zeroLevel) + decibelOffset);
    }
    return out;
}

}  // namespace tandrel
