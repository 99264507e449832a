// The forecast a trend shows: which way it looks, up to which crossing, and
// how far the time axis reaches to show it.
#include "analysis/TrendProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "editing/DataStatus.h"
#include "storage/FloatValue.h"

namespace tandrel {
namespace {

constexpr double kStart = 46000.0;

// A trend of one overall level a day on channel A, its measure's levels drawn.
DrawState DailyTrend(int days, const std::function<double(double)>& level,
                     const std::vector<AlarmLine>& lines) {
    DrawState s;
    for (int d = 0; d < days; ++d) {
        AnalysisItem item;
        item.descriptor.measureType = kMeasureOverall;
        item.descriptor.mode = kModeSingle;
        item.date = item.trendX = kStart + d;
        for (auto& ch : item.values) ch.fill(NotSet());
        item.values[0][0] = static_cast<float>(level(d));
        item.channels = 1;
        item.alarmLines = lines;
        s.items.push_back(item);
    }
    s.timeMin = kStart;
    s.timeMax = kStart + days - 1;
    s.trendOn = true;
    return s;
}

const std::vector<AlarmLine> kUpper = {
    {4.0f, kStatusAlarm, 0}, {2.0f, kStatusWarning, 0}, {1.6f, kStatusAttention, 0}};
const std::vector<AlarmLine> kLower = {{0.3f, kStatusAlarm, 0}, {0.5f, kStatusWarning, 0}};

// Steady at 1 for 30 days, then rising by 0.1 a day: 4 on day 60.
double Rising(double d) {
    return d < 30 ? 1.0 : 1.0 + 0.1 * (d - 30);
}

TEST(ProjectTrend, RunsToTheExpectedCrossingOfTheLevelsTheTrendShows) {
    struct Case {
        const char* what;
        DrawState s;
        bool shown;
        double until;  // day
        uint8_t status;
    };
    const Case cases[] = {
        {"rising towards the upper alarm", DailyTrend(39, Rising, kUpper), true, 60, kStatusAlarm},
        {"falling towards the lower alarm",
         DailyTrend(
             30, [](double d) { return 1.0 - 0.02 * d; }, kLower),
         true, 35, kStatusAlarm},
        {"steady",
         DailyTrend(
             39, [](double) { return 1.0; }, kUpper),
         false, 0, 0},
        {"no levels", DailyTrend(39, Rising, {}), false, 0, 0},
        {"rising away from lower levels", DailyTrend(39, Rising, kLower), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrendProjection p = ProjectTrend(c.s);
        EXPECT_EQ(p.shown, c.shown);
        if (!c.shown) {
            EXPECT_EQ(ProjectedTimeMax(c.s, p, 30), c.s.timeMax) << "the axis stays";
            continue;
        }
        EXPECT_EQ(p.status, c.status);
        EXPECT_NEAR(p.until, kStart + c.until, 2.0);
        EXPECT_DOUBLE_EQ(p.from, c.s.timeMax);
        EXPECT_DOUBLE_EQ(ProjectedTimeMax(c.s, p, 30), p.until) << "the axis reaches the crossing";
    }
}

TEST(ProjectTrend, AFarCrossingStretchesTheAxisOnlySoFar) {
    // Rising by 0.01 a day from day 30: the alarm 4 is 300 days off.
    const DrawState s = DailyTrend(
        60, [](double d) { return d < 30 ? 1.0 : 1.0 + 0.01 * (d - 30); }, kUpper);
    const TrendProjection p = ProjectTrend(s);
    ASSERT_TRUE(p.shown);
    EXPECT_GT(p.until, kStart + 300);
    EXPECT_DOUBLE_EQ(ProjectedTimeMax(s, p, 30), s.timeMax + 59) << "the recorded span again";
    EXPECT_DOUBLE_EQ(ProjectedTimeMax(s, p, 90), s.timeMax + 90) << "or the horizon";
}

}  // namespace
}  // namespace tandrel
