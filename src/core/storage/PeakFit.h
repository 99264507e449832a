#pragma once
// The three-line peak fit: from the line of a spectral peak and its two
// neighbours it recovers the amplitude of the component, the background under
// it and how far the true frequency lies from the line, for spectra taken with
// a Hanning or a rectangular window.
#include <span>

#include "storage/StructureRecords.h"

namespace tandrel {

inline constexpr int kPeakFitMaxLines = 25;

struct PeakFitValues {
    float amplitude = 0;   // A
    float background = 0;  // B
    float offset = 0;      // delta, in lines: the true peak lies at line i - delta
};

// Fits the first local maximum among up to 25 consecutive lines (more are
// ignored) with the window of the descriptor (Hanning when its window flag is
// set). Returns the index of that line in the window, or -1 when the stretch
// has no maximum or the fit does not reach the line's value. `out` is preset
// (A = the middle value, B = 0, delta = 0) and holds the fit on success.
int PeakFit(std::span<const float> values, const AcquisitionDescriptor& d, PeakFitValues& out);

}  // namespace tandrel
