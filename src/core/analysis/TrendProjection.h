#pragma once
// The forecast a trend shows beyond its newest recording: the growth of the
// measure's values towards its warning and alarm levels, as a continuation
// up to the expected crossing with the range about it, and the date of the
// crossing. Worked out from what the trend holds, so that the picture shows
// the levels and values as the trend does.
#include <cstdint>

#include "analysis/AnalysisItem.h"
#include "editing/TrendForecast.h"

namespace tandrel {

struct TrendProjection {
    bool shown = false;  // a crossing is expected and the trend can show it
    int channel = 0;
    TrendForecast forecast;
    double from = 0;     // the newest recording
    double until = 0;    // the crossing the continuation runs to
    uint8_t status = 0;  // kStatusAlarm or kStatusWarning: the level crossed there
};

// The projection of the values of series 0 on the selected channel of a
// trend of single recordings, towards the levels the trend's measure sets.
TrendProjection ProjectTrend(const DrawState& s);

// Where the time axis of a trend must end so that it shows the projection:
// the crossing, or the newest recording plus the longer of the recorded span
// and `horizonDays` when the crossing lies further out. `timeMax` otherwise.
double ProjectedTimeMax(const DrawState& s, const TrendProjection& p, double horizonDays);

}  // namespace tandrel
