#pragma once
// How the instrument stand-in turns the machine into what one measure
// records on one channel: the 16-bit sample sequence with its scale factors,
// and the six scalar values, computed from the very samples it stores so that
// values and samples agree. Amplitudes are peak values throughout; the units
// calibration is applied by whoever shows them.
//
// The sample sequence of a channel, as the analysis loader reads it:
//   spectra            100 * 2^e + 1 peak amplitudes per line, line k at
//                      k * range / (100 * 2^e); Hanning window except the
//                      harmonic range
//   harmonic spectra   two blocks of that size: the in-phase and the
//                      quadrature part of each order line (the magnitude is
//                      their root sum of squares); the second block shares the
//                      first block's scale (second scale factor 1)
//   1/3-octave spectra two blocks of 801 lines: 0-400 Hz and 0-12000 Hz
//                      (0-50 and 0-1600 Hz for velocity), each with its own
//                      scale factor, from which the band levels are made
//   waveforms, peak-factor and excess
//                      256 * 2^e samples over the duration (k * duration /
//                      (count - 1)); synchronous ones over whole revolutions
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/MachineModel.h"
#include "storage/DataRecords.h"
#include "storage/StructureRecords.h"

namespace tandrel {

struct ChannelRecording {
    std::vector<int16_t> samples;  // the whole sequence: first block, then the second
    float scale;                   // not set when there are no samples
    float scale2;                  // not set when there is no second block
    ScalarValues values;           // not set where the measure type has no such value
    float temperature;             // of the bearing housing, degrees C
};

// Whether the instrument can take a measure with these settings (as they
// stand on the card, parameters in orders and revolutions multiplied by 100): known type,
// quantity and range, a resolution of at most 7, positive finite bands and
// durations.
bool CanRecord(const AcquisitionDescriptor& d);

// Samples per block (0 for measures without samples) and number of blocks.
uint32_t SamplesPerBlock(const AcquisitionDescriptor& d);
int BlockCount(const AcquisitionDescriptor& d);

// One channel (0 A, 1 B) of one recording; nothing when !CanRecord(d).
std::optional<ChannelRecording> RecordChannel(const AcquisitionDescriptor& d, uint16_t averages,
                                              const MachineModel& machine, int channel,
                                              SimRandom& rng);

// The peak sum of a Hanning amplitude spectrum (lines + 1 values), the density
// value of envelope spectra: every line above twice the mean of the 21 lines
// around it (rounded to a whole number) is fitted with the three-line peak fit,
// and the fitted peaks are summed in energy, skipping 4 lines after each.
double SpectrumPeakSum(const std::vector<double>& amplitudes);

}  // namespace tandrel
