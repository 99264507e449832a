#pragma once
// The analysis tools that work on a loaded spectrum or waveform: band levels
// with the window's leakage taken back, the RMS of a waveform stretch, the
// refined peak under the cursor, cursor steps and peak hopping, and the
// positions of harmonic, subharmonic and sideband cursors. Pure functions of
// the view state, so the cursor panel, the painters and the exports agree.
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "storage/DbSettings.h"
#include "storage/StructureRecords.h"

namespace tandrel {

// The spectral shape of one discrete component seen x lines away, for a
// Hanning (true) or rectangular window.
double WindowKernel(double x, bool hanning);

// Level of the band f1..f2 (X units of the descriptor) of a spectrum of peak
// amplitudes per line, with the leakage of components near both edges put
// back where it belongs. Sets the descriptor's window flag to the window the
// measure type and range imply, as the instrument used it.
float BandLevel(std::span<const float> lines, AcquisitionDescriptor& d, double f1, double f2);

// RMS of the samples i..j (either order, inclusive) in the units calibration
// given (AmplitudeConvention: RMS, PEAK or PEAK-PEAK).
float WaveformRms(std::span<const float> samples, int i, int j, uint8_t calibration);

// Recomputes bandLevel of every item from the cursor and the marker.
void ComputeLevels(DrawState& s, const DbSettings& db);

// Refines the peak under the cursor on the selected channel of the current
// item. Returns false (and clears the refinement) when there is nothing to fit.
bool SearchPeak(DrawState& s, const DbSettings& db);

// The peak-cursor threshold as a value on the Y axis (with the drag offset).
float ThresholdLevel(const DrawState& s);

// Moves the cursor to the nearest peak above the threshold. True when it moved.
bool MoveToNearPeak(DrawState& s, const DbSettings& db);
// Cursor steps outside trend mode; each returns the new cursorIndex.
int StepRight(DrawState& s, const DbSettings& db);
int StepLeft(DrawState& s, const DbSettings& db);
int MoveToMax(DrawState& s, const DbSettings& db);

// X of a point index of an item: x0 + (x1 - x0) * index / (count - 1), 0 below two points.
double PointX(const AnalysisItem& item, double index);

// One harmonic, subharmonic or sideband cursor.
struct CursorMark {
    int order = 0;       // n of n*f or f/n; sidebands -K..K (0 the carrier)
    double x = 0;        // X units
    float value = 0;     // sample interpolated at x on the channel
    bool inData = true;  // false when x lies beyond the data (no value)
    bool drawn = true;   // false where the painter skips it (beyond the window, the cursor itself)
};

// Harmonics (n = 2..K) of the cursor frequency (the refined one when set).
std::vector<CursorMark> HarmonicMarks(const DrawState& s, const AnalysisItem& item, int channel);
// Subharmonics f/n, n = 2..K.
std::vector<CursorMark> SubharmonicMarks(const DrawState& s, const AnalysisItem& item, int channel);
// Sidebands around the marker at the cursor-marker spacing, lower ones first,
// at most K on each side; empty unless cursor and marker are both set and differ.
std::vector<CursorMark> SidebandMarks(const DrawState& s, const AnalysisItem& item, int channel);

// Linear interpolation of a channel's samples at X (the line value at the last line).
float ValueAtX(const AnalysisItem& item, int channel, double x);

}  // namespace tandrel
