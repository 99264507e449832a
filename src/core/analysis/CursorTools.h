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
// measure type and range imply, as the instrument used it. Limits in either
// order; a band reaching past the spectrum is measured on the part inside it,
// and a band wholly outside, a spectrum of fewer than two lines or a
// descriptor without lines or range gives 0. Never reads outside `lines`.
float BandLevel(std::span<const float> lines, AcquisitionDescriptor& d, double f1, double f2);

// RMS of the samples i..j (either order, inclusive, clamped into the samples)
// in the units calibration given (AmplitudeConvention: RMS, PEAK or PEAK-PEAK;
// anything else reads as PEAK). Values that are not set are skipped.
float WaveformRms(std::span<const float> samples, int i, int j, uint8_t calibration);

// Recomputes bandLevel of every item from the cursor and the marker (refined
// positions when set): the RMS of a waveform stretch, the energy of the
// 1/3-octave bands between them in dB, or the spectral band level. Both
// levels 0 while the cursor or the marker is unset.
void ComputeLevels(DrawState& s, const DbSettings& db);

// Refines the peak under the cursor on the selected channel of the current
// item (five lines centred on the cursor, fewer at either end of the data),
// moves the cursor to the peak's line and recomputes the levels. Returns false
// (and clears the refinement) when there is nothing to fit. The caller logs
// "SEARCH peak".
bool SearchPeak(DrawState& s, const DbSettings& db);

// The peak-cursor threshold as a value on the Y axis: where the threshold
// line is drawn, thresholdPercent plus the drag offset of the full-scale
// height (within 0..100, -100..100 symmetric), whatever the Y zoom.
float ThresholdLevel(const DrawState& s);

// Moves the cursor to the nearest peak above the threshold (a cursor on a
// flank climbs it) and recomputes the levels. True when it moved. Every cursor
// move here drops the refined cursor position, which belonged to the old one.
bool MoveToNearPeak(DrawState& s, const DbSettings& db);
// Cursor steps outside trend mode (in trend mode nothing changes); each
// returns the new cursorIndex. One point, wrapping round the visible window,
// or with the peak cursor on (not for 1/3-octave data) to the next peak above
// the threshold. A cursor outside the window goes to the maximum instead. The
// caller logs "Move cursor to RIGHT/LEFT, index pos=%f" with PointX.
int StepRight(DrawState& s, const DbSettings& db);
int StepLeft(DrawState& s, const DbSettings& db);
// The first point of the visible window with the largest value on the shown
// channels.
int MoveToMax(DrawState& s, const DbSettings& db);

// X of a point index of an item: x0 + (x1 - x0) * index / (count - 1), x0 below two points.
double PointX(const AnalysisItem& item, double index);

// One harmonic, subharmonic or sideband cursor.
struct CursorMark {
    int order = 0;       // n of n*f or f/n; sidebands -K..K (0 the carrier)
    double x = 0;        // X units
    float value = 0;     // sample interpolated at x on the channel
    bool inData = true;  // false when x lies beyond the data (no value)
    bool drawn = true;   // false where the painter skips it (beyond the window, the cursor itself)
};

// The families are computed whatever the analysis flags say; the painter and
// the panel check the flags and yMode. K is s.harmonicsCount.
// Harmonics (n = 2..K) of the cursor frequency (the refined one when set).
std::vector<CursorMark> HarmonicMarks(const DrawState& s, const AnalysisItem& item, int channel);
// Subharmonics f/n, n = 2..K.
std::vector<CursorMark> SubharmonicMarks(const DrawState& s, const AnalysisItem& item, int channel);
// Sidebands around the marker at the cursor-marker spacing: the lower ones
// (order -K..-1, only those not left of the window), the carrier (order 0,
// not drawn: the marker stands there), then the upper ones (1..K, up to the
// window's end and x1). The one on the cursor is listed but not drawn. Empty
// unless cursor and marker are both set and differ.
std::vector<CursorMark> SidebandMarks(const DrawState& s, const AnalysisItem& item, int channel);

// Linear interpolation of a channel's samples at X (the line value at the last
// line); 0 beyond the data or for a channel not recorded.
float ValueAtX(const AnalysisItem& item, int channel, double x);

}  // namespace tandrel
