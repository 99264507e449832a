#pragma once
// What a trend shows, apart from how it is painted: the series a measure's
// values form (names, units, axis ranges), the labels of the time axis, the
// lines of a data hint, stepping through the recordings, and the view
// commands that switch between trend, waterfall, orbit and single curves.
// Kept free of any drawing so that the rules run and are tested headless.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "storage/FloatValue.h"
#include "strings/CommandIds.h"

namespace tandrel {

// Series 0..9 of a trend; series s is shown when bit (1 << s) of trendKind is set.
inline constexpr int kTrendSeriesCount = 10;
inline constexpr int kTrendSeriesCursor = 7;
inline constexpr int kTrendSeriesBand = 8;
inline constexpr int kTrendAmplitudePhase = 2;  // bit of the phase series of amplitude/phase data

// The name of series `series` for a trend whose first item is `first`, with
// its unit where it has one ("Overall level(mm/sec)"); "" for an unnamed
// series. A "^" of the unit text is written as a superscript two.
std::string TrendSeriesName(const AnalysisItem& first, int series);

// True for the series whose axis is a phase (0..360 degrees).
bool IsPhaseSeries(const AnalysisItem& first, int series);
// True for the two temperature series.
bool IsTemperatureSeries(int series);

// The value of a series for one item and channel; NotSet() when there is none
// (value not set or not finite, channel absent, no cursor or band).
float TrendSeriesValue(const DrawState& s, const AnalysisItem& item, int channel, int series);

// The Y axis of one series.
struct SeriesRange {
    bool valid = false;  // false: no value of the series is set; nothing to draw
    double min = 0;
    double max = 0;
};

// The lowest and highest set value of one series, taken a value at a time,
// and the axis they make: what SeriesRanges works out per series, for a
// caller that holds the values already.
struct SeriesSpan {
    bool any = false;  // a set value was taken
    double lo = 0, hi = 0;
    void add(float v) {
        if (!IsSet(v)) return;
        if (!any) {
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, static_cast<double>(v));
            hi = std::max(hi, static_cast<double>(v));
        }
    }
    // The axis of series `series` of a trend whose first item is `first`;
    // `levels` are the measure's alarm levels, which stand on the axis of its
    // values (series 0). Invalid when no value was taken.
    SeriesRange axis(int series, const AnalysisItem& first, const std::vector<AlarmLine>& levels,
                     int pixels) const;
};

// The axis of every series over all items and the shown channels: a positive
// minimum becomes 0, the range is rounded from zero, temperature axes are
// kept to sane limits and phase axes end at 360. `pixels` is the plot height.
// Only the series whose bit is set in `seriesMask` are computed (the others
// stay invalid), so that a trend pays only for what it shows.
std::array<SeriesRange, kTrendSeriesCount> SeriesRanges(const DrawState& s, int pixels,
                                                        int seriesMask = -1);

// The axis from raw limits of one series (the rules above), for a series
// with at least one value.
SeriesRange RoundSeriesRange(double min, double max, int pixels, bool temperature, bool phase);

// The nx + 1 labels of a trend's time axis, label k for the time
// start + span - k * span / nx (label 0 is the right end). Characteristics
// and start-ups (measurementMode 1, 2) are numbers; single measurements are
// dates, with the time added when the window is short. Empty when the
// window is empty, negative or not finite. Lines are separated by "\n".
std::vector<std::string> TimeAxisLabels(double start, double span, int nx, uint8_t measurementMode);

// The X title of a trend: "sec" for characteristics, "RPM" for start-ups,
// "" for dates.
std::string TrendXTitle(uint8_t measurementMode);

// The widest label the time axis may need, measured to reserve room at both ends.
inline constexpr const char* kWidestTimeLabel = "88:88:8888";

// One line of a trend data hint: "label: value", or a title line when value is empty.
struct HintLine {
    std::string label;
    std::string value;
    bool title = false;
    int statusCode = -1;  // >= 0: the line shows this status; its icon goes beside it
};

// The lines of the hint of item `itemIndex` on `channel`: the channel title,
// the cursor or band level when the trend shows it, the measure's values, the
// speed of a start-up, the status of a single measurement, the temperature
// and, in a comparison, the measure. The date or position lines are apart
// (TrendHintPlaceLines) so that a box of both channels shows them once.
std::vector<HintLine> TrendHintLines(const DrawState& s, int itemIndex, int channel);
std::vector<HintLine> TrendHintPlaceLines(const DrawState& s, int itemIndex);

// The name of an item's trace in a waterfall: the date of a single
// measurement (as its hint writes it), with the time when `withTime`; the
// position of a characteristic or start-up with the trend's X unit; "" when
// the item has neither.
std::string TraceLabel(const AnalysisItem& item, bool withTime = true);
// True when two single measurements among the items were made on the same
// day, so that their dates alone would not tell their traces apart.
bool RecordedOnOneDay(const std::vector<AnalysisItem>& items);

// The place of an item on the trend's X axis (its date for single
// measurements, its position for characteristics and start-ups).
double TrendPlace(const AnalysisItem& item);
// True when the place lies inside the visible time window.
bool InTrendWindow(const DrawState& s, const AnalysisItem& item);

// The "Next data" and "Previous data" steps. Return the new currentItem
// (unchanged when there is nowhere to go). `reselect` (optional) tells
// whether the caller selects the recording again, as after "Trend".
int NextData(DrawState& s, bool* reselect = nullptr);
int PreviousData(DrawState& s, bool* reselect = nullptr);

struct CommandState {
    bool enabled = false;
    bool pressed = false;
};

struct ViewCommandOutcome {
    bool applied = false;       // false: the command is not available in this state
    std::string logText;        // the operation log line
    bool reselect = false;      // the current recording is selected again
    bool refreshPanel = false;  // the cursor panel shows something else now
};

// Enable and pressed tests of the view commands above; an unknown id is
// disabled and not pressed.
CommandState ViewCommandState(const DrawState& s, int commandId);
// Applies a view command when it is enabled.
ViewCommandOutcome ApplyViewCommand(DrawState& s, int commandId);

}  // namespace tandrel
