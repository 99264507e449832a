// The zoom rules of the analysis view: the point window and the trend's time
// window follow the mouse, keep their minimum and never leave the data.
#include "analysis/Zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tandrel {
namespace {

constexpr int kLeft = 100, kRight = 500;  // a plot 400 pixels wide

// A state with one item of `count` points and the given point window; that count is the limit the
// window is kept within.
DrawState Points(int count, int start, int length) {
    DrawState s;
    AnalysisItem item;
    item.count = count;
    s.items.push_back(item);
    s.zoomStart = start;
    s.zoomLength = length;
    return s;
}

// A trend state over times 100 to 164 (span 64) with the full 401-point window; with trendOn set,
// the wheel acts on the time window and leaves the points alone.
DrawState Trend(double start, double span) {
    DrawState s = Points(401, 0, 401);
    s.trendOn = true;
    s.timeMin = 100;
    s.timeMax = 164;
    s.timeStart = start;
    s.timeSpan = span;
    return s;
}

// Worked cases: widening 380+21 with the mouse on the left keeps the start and gives 23 points
// ending at 403, so the start is pulled back to 378; with the mouse at the right edge or beyond it
// (900), the end at 401 stays and 101 widens to 107 from 294; narrowing stops at nine points, and
// a five-point item stays whole.
TEST(ZoomX, PointWindowFollowsTheMouseAndStaysInTheData) {
    struct Case {
        const char* name;
        int count, start, length;
        int delta, mouseX;
        int expectedStart, expectedLength;
    } const cases[] = {
        // step 2 * 401/32 = 24; the point under the mouse (200) stays under it
        {"narrow about the middle", 401, 0, 401, 120, 300, 12, 377},
        // the window would end at 403: it is pulled back to end at the last point
        {"widen at the right end", 401, 380, 21, -120, kLeft, 378, 23},
        {"widen with the mouse on the right", 401, 300, 101, -120, kRight, 294, 107},
        {"widen beyond the data", 401, 0, 395, -120, 300, 0, 401},
        {"narrow below nine points", 401, 100, 10, 120, 300, 100, 9},
        {"nine points at the end", 401, 392, 9, 120, 300, 392, 9},
        {"fewer than nine points", 5, 0, 5, 120, 300, 0, 5},
        {"mouse right of the plot", 401, 300, 101, -120, 900, 294, 107},
        {"no wheel movement", 401, 40, 50, 0, 300, 40, 50},
    };
    for (const Case& c : cases) {
        DrawState s = Points(c.count, c.start, c.length);
        ZoomX(s, c.delta, c.mouseX, kLeft, kRight);
        EXPECT_EQ(s.zoomStart, c.expectedStart) << c.name;
        EXPECT_EQ(s.zoomLength, c.expectedLength) << c.name;
    }
}

// The direction flips every 25 turns and the mouse cycles through seven places, two outside the
// plot (80 and 620); after each turn the window must start at 0 or later, hold at least nine
// points and end within the 101 points.
TEST(ZoomX, AnySequenceOfWheelTurnsKeepsAValidWindow) {
    DrawState s = Points(101, 0, 101);
    const int mice[] = {kLeft, 130, 310, 499, kRight, 80, 620};
    for (int turn = 0; turn < 300; ++turn) {
        const int delta = (turn / 25) % 2 == 0 ? 120 : -120;
        ZoomX(s, delta, mice[turn % 7], kLeft, kRight);
        ASSERT_GE(s.zoomStart, 0) << turn;
        ASSERT_GE(s.zoomLength, 9) << turn;
        ASSERT_LE(s.zoomStart + s.zoomLength, 101) << turn;
    }
}

// Point windows log start and length as integers, and a trend's time window logs them with six
// decimals; a zero delta or a state without items writes no log.
TEST(ZoomX, LogLines) {
    DrawState s = Points(401, 380, 21);
    std::string log;
    ZoomX(s, -120, kLeft, kLeft, kRight, &log);
    EXPECT_EQ(log, "Set scale X, start=378, len=23");

    DrawState t = Trend(100, 64);
    ZoomX(t, 120, 300, kLeft, kRight, &log);
    EXPECT_EQ(log, "Set scale X, start=102.000000, len=60.000000");

    log = "untouched";
    ZoomX(s, 0, 300, kLeft, kRight, &log);
    EXPECT_EQ(log, "untouched");
    DrawState empty;
    ZoomX(empty, 120, 300, kLeft, kRight, &log);
    EXPECT_EQ(log, "untouched");
}

// Worked cases, with a notch changing the span by 2c: narrowing 64 by 4 about the middle time 132
// gives the start 132 - 30 = 102; widening 140+24 by 1.5 ends at 164 from 138.5 wherever the mouse
// is; widening 100+24 with the mouse on the right would start at 98.5, so it is held at 100.
TEST(ZoomX, TimeWindowOfATrend) {
    struct Case {
        const char* name;
        double start, span;
        int delta, mouseX;
        double expectedStart, expectedSpan;
    } const cases[] = {
        // c = span / 32; the time under the mouse stays under it
        {"narrow about the middle", 100, 64, 120, 300, 102, 60},
        {"widen at the right end keeps the last date", 140, 24, -120, kRight, 138.5, 25.5},
        {"widen in the middle near the end", 140, 24, -120, 300, 138.5, 25.5},
        {"widen at the left end keeps the first date", 100, 24, -120, kRight, 100, 25.5},
        {"widen beyond the whole range", 100, 64, -120, 300, 100, 64},
    };
    for (const Case& c : cases) {
        DrawState s = Trend(c.start, c.span);
        ZoomX(s, c.delta, c.mouseX, kLeft, kRight);
        EXPECT_DOUBLE_EQ(s.timeStart, c.expectedStart) << c.name;
        EXPECT_DOUBLE_EQ(s.timeSpan, c.expectedSpan) << c.name;
        EXPECT_EQ(s.zoomStart, 0) << c.name << ": the point window is not touched";
        EXPECT_EQ(s.zoomLength, 401) << c.name;
    }
}

// Each notch multiplies or divides yZoom by 1.2, so two notches up give 1.44 and three down from
// there leave 1/1.2.
TEST(ZoomY, FactorOfOnePointTwo) {
    DrawState s;
    std::string log;
    ZoomY(s, 120, &log);
    EXPECT_FLOAT_EQ(s.yZoom, 1.2f);
    EXPECT_EQ(log, "Set scale Y=1.200000");
    ZoomY(s, 120);
    EXPECT_FLOAT_EQ(s.yZoom, 1.44f);
    ZoomY(s, -120);
    ZoomY(s, -120);
    ZoomY(s, -120);
    EXPECT_FLOAT_EQ(s.yZoom, 1 / 1.2f);
    ZoomY(s, 0, &log);
    EXPECT_FLOAT_EQ(s.yZoom, 1 / 1.2f) << "a sideways wheel does not zoom";

    // 1.2 to the 2000th power is far beyond float range, so a finite result means ZoomY bounds the
    // factor; the 4000 notches down check that it stays above zero.
    for (int k = 0; k < 2000; ++k) ZoomY(s, 120);
    EXPECT_TRUE(std::isfinite(s.yZoom));
    for (int k = 0; k < 4000; ++k) ZoomY(s, -120);
    EXPECT_GT(s.yZoom, 0) << "the Y range stays finite and non-empty";
}

// FullScale resets the point window to all of the item's points, the time window to
// timeMin..timeMax and yZoom to 1, after which IsZoomed must be false.
TEST(FullScale, RestoresTheWholeRecordingAndClearsIsZoomed) {
    DrawState s = Trend(120, 10);
    s.zoomStart = 50;
    s.zoomLength = 30;
    s.yZoom = 2;
    EXPECT_TRUE(IsZoomed(s));
    std::string log;
    FullScale(s, &log);
    EXPECT_EQ(log, "Full scale");
    EXPECT_EQ(s.zoomStart, 0);
    EXPECT_EQ(s.zoomLength, 401);
    EXPECT_EQ(s.timeStart, 100);
    EXPECT_EQ(s.timeSpan, 64);
    EXPECT_EQ(s.yZoom, 1.0f);
    EXPECT_FALSE(IsZoomed(s));
}

// IsZoomed is true for a narrower point window or a yZoom other than 1, and for a narrowed time
// window only when trendOn is set.
TEST(IsZoomed, WhatScaleHundredPercentCanRestore) {
    struct Case {
        const char* name;
        DrawState s;
        bool zoomed;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing loaded", DrawState{}, false});
    cases.push_back({"whole recording", Points(401, 0, 401), false});
    cases.push_back({"narrow window", Points(401, 0, 200), true});
    DrawState y = Points(401, 0, 401);
    y.yZoom = 1.2f;
    cases.push_back({"Y zoomed", y, true});
    cases.push_back({"trend narrowed in time", Trend(110, 30), true});
    cases.push_back({"trend over all dates", Trend(100, 64), false});
    DrawState notTrend = Trend(110, 30);
    notTrend.trendOn = false;
    cases.push_back({"time window of a view that shows no trend", notTrend, false});
    for (const Case& c : cases) EXPECT_EQ(IsZoomed(c.s), c.zoomed) << c.name;
}

// Worked cases: 390+20 runs past 401 and is moved to 381; a start of -5 becomes 0; a length over
// the count becomes the whole 401; a negative length becomes 0 and keeps its start.
TEST(KeepWindowInData, PullsTheWindowBackInside) {
    struct Case {
        int count, start, length;
        int expectedStart, expectedLength;
    } const cases[] = {
        {401, 390, 20, 381, 20}, {401, -5, 10, 0, 10},  {401, 7, 500, 0, 401},
        {401, 10, -3, 10, 0},    {401, 0, 401, 0, 401}, {33, 30, 33, 0, 33},
    };
    for (const Case& c : cases) {
        DrawState s = Points(c.count, c.start, c.length);
        KeepWindowInData(s);
        EXPECT_EQ(s.zoomStart, c.expectedStart) << c.start << "+" << c.length;
        EXPECT_EQ(s.zoomLength, c.expectedLength) << c.start << "+" << c.length;
    }
    // Without items there are no points, so both the start and the length fall to 0.
    DrawState none;
    none.zoomStart = 4;
    none.zoomLength = 10;
    KeepWindowInData(none);
    EXPECT_EQ(none.zoomStart, 0);
    EXPECT_EQ(none.zoomLength, 0);

    // The time window 150+30 would end past 164, so it is moved to start at 134 with its span
    // kept.
    DrawState t = Trend(150, 30);
    KeepWindowInData(t);
    EXPECT_DOUBLE_EQ(t.timeStart, 134);
    EXPECT_DOUBLE_EQ(t.timeSpan, 30);
}

}  // namespace
}  // namespace tandrel
