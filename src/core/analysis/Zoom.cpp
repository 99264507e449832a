/*
 * Zoom rules over a DrawState. They cover the point window (zoomStart, zoomLength) against the
 * first item's count, the time window (timeStart, timeSpan) within timeMin..timeMax, and yZoom.
 * ZoomX moves one window about the mouse with a helper that may leave it out of range, then calls
 * KeepWindowInData. Each public change fills the optional log line.
 */
#include "analysis/Zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tandrel {
namespace {

constexpr int kMinZoomPoints = 9;
constexpr float kYZoomFactor = 1.2f;
// Far beyond any useful zoom, but keeps the Y range finite and non-zero.
constexpr float kMinYZoom = 1e-6f, kMaxYZoom = 1e6f;

// The window is measured on the first item, as full scale is.
int DataCount(const DrawState& s) {
    // A negative count reads as 0, so the clamps below never get inverted bounds.
    return s.items.empty() ? 0 : std::max(s.items.front().count, 0);
}

template <typename... Args>
void Log(std::string* out, const char* format, Args... args) {
    if (!out) return;
    // With no arguments the text is copied as is, so a '%' in it is not read as a format;
    // formatted lines are cut at 127 characters.
    if constexpr (sizeof...(Args) == 0) {
        *out = format;
    } else {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, format, args...);
        *out = buffer;
    }
}

void ZoomPoints(DrawState& s, int delta, double offset, double width) {
    // An empty window cannot be widened by the wheel; only FullScale restores it.
    if (s.zoomLength <= 0) return;
    // The step is even and about a sixteenth of the window: 320 points step by 20, anything under
    // 64 by 2.
    const int step = 2 * std::max(1, s.zoomLength / 32);
    // The point under the mouse. Example: offset 100 of width 400, length 320, start 0 gives
    // anchor 80; narrowing to 300 puts start at 80 - 75 = 5.
    const int anchor = static_cast<int>(std::floor(offset * s.zoomLength / width)) + s.zoomStart;
    const int oldStart = s.zoomStart;
    int length = s.zoomLength + (delta < 0 ? step : -step);
    // Only the lower end is clamped here; KeepWindowInData pulls back a window past the last
    // point.
    int start = std::max(0, anchor - static_cast<int>(std::floor(offset * length / width)));
    length = std::min(length, DataCount(s));
    if (length < kMinZoomPoints) {
        length = kMinZoomPoints;
        // At the floor the old start is kept, so repeated narrowing does not drift the window.
        start = oldStart;
    }
    s.zoomStart = start;
    s.zoomLength = length;
}

void ZoomTime(DrawState& s, int delta, double offset, double width) {
    const double c = s.timeSpan / 32;
    const double a = std::clamp(offset * s.timeSpan / width, 0.0, std::max(s.timeSpan, 0.0));
    if (delta < 0)
        s.timeSpan += 2 * c;
    else if (s.timeSpan > 3 * c)
        s.timeSpan -= 2 * c;
    // Shifts the start so the time that was under the mouse stays at the same offset in the new
    // span.
    s.timeStart = s.timeStart + a - offset / width * s.timeSpan;
}

}  // namespace

void KeepWindowInData(DrawState& s) {
    const int count = DataCount(s);
    s.zoomLength = std::clamp(s.zoomLength, 0, count);
    // Clamped after the length, so count - zoomLength is never negative and the bounds stay
    // ordered.
    s.zoomStart = std::clamp(s.zoomStart, 0, count - s.zoomLength);

    // A trend's window is dates (or a characteristic's axis): the same rule
    // over timeMin..timeMax.
    const double range = s.timeMax - s.timeMin;
    // A negative time range leaves the time window untouched, since a clamp with low above high is
    // undefined.
    if (range >= 0) {
        s.timeSpan = std::clamp(s.timeSpan, 0.0, range);
        s.timeStart = std::clamp(s.timeStart, s.timeMin, s.timeMax - s.timeSpan);
    }
}

void ZoomX(DrawState& s, int delta, int mouseX, int plotLeft, int plotRight, std::string* logLine) {
    if (s.items.empty() || delta == 0 || plotRight <= plotLeft) return;
    const double width = plotRight - plotLeft;
    const double offset = std::clamp(mouseX, plotLeft, plotRight) - plotLeft;
    if (s.trendOn) {
        ZoomTime(s, delta, offset, width);
        KeepWindowInData(s);
        Log(logLine, "Set scale X, start=%f, len=%f", s.timeStart, s.timeSpan);
    } else {
        ZoomPoints(s, delta, offset, width);
        KeepWindowInData(s);
        Log(logLine, "Set scale X, start=%d, len=%d", s.zoomStart, s.zoomLength);
    }
}

void ZoomY(DrawState& s, int delta, std::string* logLine) {
    if (delta == 0) return;
    const float z = delta > 0 ? s.yZoom * kYZoomFactor : s.yZoom / kYZoomFactor;
    s.yZoom = std::clamp(z, kMinYZoom, kMaxYZoom);
    Log(logLine, "Set scale Y=%f", static_cast<double>(s.yZoom));
}

void FullScale(DrawState& s, std::string* logLine) {
    s.zoomStart = 0;
    s.zoomLength = DataCount(s);
    s.timeSpan = s.timeMax - s.timeMin;
    s.timeStart = s.timeMin;
    s.yZoom = 1.0f;
    Log(logLine, "Full scale");
}

bool IsZoomed(const DrawState& s) {
    if (s.items.empty()) return false;
    // FullScale sets yZoom to exactly 1.0f, so the exact comparison holds after a restore.
    if (s.zoomLength != DataCount(s) || s.yZoom != 1.0f) return true;
    return s.trendOn && (s.timeSpan != s.timeMax - s.timeMin || s.timeStart != s.timeMin);
}

}  // namespace tandrel
