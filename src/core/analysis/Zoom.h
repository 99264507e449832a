#pragma once
// The zoom rules of the analysis view: the wheel zooms X about the mouse (over
// points, or over time in a trend) and Y by a fixed factor, and "Scale 100%"
// restores the whole recording. Whatever changes it, the visible window stays
// inside the data, so no painter, band level or cursor step reads past the
// samples. Each rule hands back the operation log line the view writes.
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

// Shift + wheel. `mouseX` is the anchor (clamped into plotLeft..plotRight);
// the point (or in trend mode the time) under it stays under it. A negative
// delta widens, a positive one narrows, 0 changes nothing. The window keeps at
// least 9 points.
void ZoomX(DrawState& s, int delta, int mouseX, int plotLeft, int plotRight,
           std::string* logLine = nullptr);

// Wheel: yZoom times 1.2 for a positive delta, divided by 1.2 for a negative one.
void ZoomY(DrawState& s, int delta, std::string* logLine = nullptr);

// The first item's whole range, the whole time range and yZoom 1.
void FullScale(DrawState& s, std::string* logLine = nullptr);

// Whether "Scale 100%" has anything to restore.
bool IsZoomed(const DrawState& s);

// Pulls the point window (and the time window) back inside the data: the
// length at most the first item's count, the start so that the window ends at
// the last point at the latest.
void KeepWindowInData(DrawState& s);

}  // namespace tandrel
