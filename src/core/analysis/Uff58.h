#pragma once
// The shown spectra and waveforms in the Universal File Format, data set 58
// (function at nodal degree of freedom), which most modal and signal analysis
// tools read: one record per channel of each item.
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

class CTandrelDoc;

// UFF 58 function type codes used here.
inline constexpr int kUffTimeResponse = 1;
inline constexpr int kUffSpectrum = 12;  // "spectrum": amplitude spectra, not auto-power

// The records, LF line ends, fields as the format fixes them. Items that are
// not a spectrum or waveform (scalar trends, amplitude/phase) give no record,
// nor does a channel without samples. Evenly spaced curves carry only their
// ordinates; 1/3-octave spectra, whose bands are not evenly spaced, carry
// (centre, level) pairs. Waveform times are written in seconds. A sample that
// is not set is written as 0, since the format has no place for a gap. Names
// and the date come from the document's records when one is given (else
// "NONE"); the response node is the point's ID and its direction the point's
// (vertical +Z, horizontal +X, axial +Y). The ordinate's label names the
// amplitude form of spectra in one ("Velocity RMS", "Acceleration Pk",
// "Displacement Pk-Pk").
std::string Uff58(const DrawState& s, CTandrelDoc* doc);

}  // namespace tandrel
