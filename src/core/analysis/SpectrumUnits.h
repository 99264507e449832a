#pragma once
// An acceleration spectrum shown as velocity or displacement: every line is
// divided by 2*pi*f once (velocity) or twice (displacement). The recorded
// samples are kept beside the item's so that going back is exact.
#include "analysis/AnalysisItem.h"
#include "storage/DbSettings.h"

namespace tandrel {

enum class SpectrumView { AsRecorded, Velocity, Displacement };

// Acceleration spectra of the Standard and Frequency ranges in Hz only.
bool CanConvert(const AnalysisItem& item);

// Lines below this index are left out (set to 0) because dividing by a
// frequency near zero would blow noise up: the first two lines, or every line
// below 1 Hz, whichever is more.
int LowCutLine(const AnalysisItem& item);

// Changes the item's samples, Y title and amplitude form from view `from` to
// view `to`. The item must be in view `from`; nothing happens when it cannot
// be converted. The recorded samples stay in the item (recordedSamples)
// while it is shown converted, so converting back to AsRecorded restores
// them bit for bit.
// With the database's settings the converted lines are in the form its units
// calibration gives the target quantity (velocity RMS, displacement
// PEAK-PEAK in a new database), as recordings of that quantity are shown, so
// that a tone reads the same converted and recorded; without them, or when
// the item names no form (amplitudeForm), they keep the form of the
// recording.
void ConvertSpectrum(AnalysisItem& item, SpectrumView from, SpectrumView to,
                     const DbSettings* settings = nullptr);

// Whether the item is shown converted (as velocity or displacement).
bool ShownConverted(const AnalysisItem& item);

}  // namespace tandrel
