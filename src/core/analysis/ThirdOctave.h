#pragma once
// 1/3-octave band levels made from the two narrow-band spectra that the
// instrument records for a 1/3-octave measurement: a low-frequency spectrum
// for the lower 18 bands and a high-frequency one for the upper 15.
#include <array>
#include <cstdint>
#include <span>

#include "analysis/AnalysisItem.h"
#include "storage/StructureRecords.h"

namespace tandrel {

inline constexpr int kThirdOctaveEdges = 43;
// Bands taken from the lower spectrum; the rest come from the upper one.
inline constexpr int kLowerSpectrumBands = 18;

// Band edges in Hz: the geometric means of neighbouring nominal centre
// frequencies, from 0.71 Hz (between 0.63 and 0.8) to 11180.34 Hz (between
// 10000 and 12500).
const std::array<double, kThirdOctaveEdges>& ThirdOctaveEdges();

// The nominal centre frequencies of the 33 bands: 6.3 .. 10000 Hz for
// acceleration, 0.8 .. 1250 Hz for velocity.
const std::array<double, kOctaveBands>& AccelerationBandCentres();
const std::array<double, kOctaveBands>& VelocityBandCentres();

// The index of the first edge of band 0: acceleration starts at the 6.3 Hz
// band, every other quantity at the 0.8 Hz band.
int FirstBandEdge(uint8_t quantity);

// The centre shown or exported for a band: the velocity table for quantity 1,
// the acceleration table for every other quantity; 0 for a band outside 0..32.
double BandCentre(uint8_t quantity, int band);

// The frequency ranges the instrument records the two spectra with.
double LowerSpectrumRange(uint8_t quantity);  // 400 Hz, 50 Hz for velocity
double UpperSpectrumRange(uint8_t quantity);  // 12000 Hz, 1600 Hz for velocity

// The 33 band levels in dB (20 log10(level / zeroLevel) + decibelOffset) of
// the spectra of peak amplitudes per line `lower` and `upper`. Bands more
// than 80 dB below the overall level are raised to that floor, so that a
// quiet band does not drown the plot in minus infinity. When the spectra hold
// no energy at all, or the 0 dB level is not a positive number, there is no
// level to give: every band is not set (NotSet()).
std::array<float, kOctaveBands> ThirdOctaveLevels(std::span<const float> lower,
                                                  std::span<const float> upper,
                                                  const AcquisitionDescriptor& descriptor,
                                                  uint8_t quantity, double zeroLevel,
                                                  float decibelOffset);

}  // namespace tandrel
