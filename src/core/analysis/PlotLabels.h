#pragma once
// What the plots say beside their data and where those words go: the name of
// what a display of several recordings shows, the alarm levels a trend draws,
// and the placement rules that keep labels off the axes, off each other and
// clear of the data points. Kept free of any drawing so that the rules run
// and are tested headless; the painters measure the texts and call these.
#include <string>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "storage/DbSettings.h"
#include "storage/StructureRecords.h"

namespace tandrel {

// ---- Naming what is shown -------------------------------------------------------

// What a display shows on `channel` when no single recording is current (a
// waterfall, a trend): the unit, point and measure of the recordings that
// hold the channel, once when they all share them, else each different one
// in item order, separated by "; ". "" when no item holds the channel.
std::string ShownSourceText(const DrawState& s, int channel);

// ---- Alarm levels on trends --------------------------------------------------

// The absolute levels of a measure that are set, as lines on a trend of its
// values (series 0): each with the status a value beyond it gets and the
// name the measure parameters give it. The levels are judged against values
// in the database's units calibration, and the trend shows them in the same
// terms, so a level lands where a value that just reaches it is drawn.
// Empty when the measure has no alarming, or when its trend shows levels in
// decibels (envelope and 1/3-octave spectra, envelope waveforms), whose
// amplitudes the levels cannot be drawn against. Phase limits are not levels.
std::vector<AlarmLine> MeasureAlarmLines(const MeasureRecord& m, const DbSettings& settings);

// A level of a measure's alarm settings (an amplitude in the terms the status
// judgement compares values in) in the terms ChannelValues shows value 0 of
// the measure's recordings in: a recording's level and the level then
// compare as the judgement compares them. In decibels for the kinds shown in
// decibels. Not set (NaN) when the level is not, or cannot be shown.
float ShownLevel(float level, const AcquisitionDescriptor& d, const DbSettings& settings);

// The alarm lines a trend draws: the measure's, when the switch is on, the
// trend shows the measure's values (series 0) and every recording comes from
// that one measure (not a comparison). Empty otherwise.
std::vector<AlarmLine> TrendAlarmLines(const DrawState& s);

// ---- Placement ----------------------------------------------------------------

// The left edge of a label `width` wide centred on `centre`, moved inside
// [lo, hi] as far as it fits; a label wider than the span starts at lo.
double LabelLeft(double centre, double width, double lo, double hi);

// The left edge of a label [left, left + width] moved to end `gap` pixels
// left of a vertical line at `lineX` drawn `lineWidth` wide, when it would
// otherwise cross that line; unchanged when it is clear of it.
double LabelLeftClearOf(double left, double width, double lineX, double lineWidth, double gap);

// The top of the name label of each alarm line at pixel height lineY[i]: just
// above its line, or just below it when above would leave the plot or cover
// a label placed before; labels are placed from the top line down and kept
// inside [plotTop, plotBottom]. Returned in the order of lineY.
std::vector<int> AlarmLabelTops(const std::vector<int>& lineY, int textHeight, int plotTop,
                                int plotBottom);

// Where a trend's legend and plot start below the top of its area: the
// legend one indent down, then the plot far enough below it that a point of
// `pointRadius` on the top grid line (the highest value) stays clear of it.
struct TrendTop {
    int legendTop = 0;
    int plotTop = 0;
};
TrendTop TrendTopLayout(int areaTop, int indent, int legendHeight, int pointRadius);

}  // namespace tandrel
