// Forecasts of overall levels on synthetic trends whose crossing times are
// known, and how a projected code ranks against the code a level gives.
#include "editing/TrendForecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "editing/DataStatus.h"

namespace tandrel {
namespace {

constexpr double kStart = 45000.0;  // days; any date will do
const double kNone = std::numeric_limits<double>::quiet_NaN();

// A small repeatable scatter in [-1, 1].
double Scatter(int i) {
    return std::sin(i * 12.9898) * 0.5 + std::sin(i * 78.233) * 0.5;
}

// One recording a day for `days` days, the level given by `shape` of the day
// and scattered by `noise` of itself.
std::vector<TrendPoint> Daily(int days, const std::function<double(double)>& shape,
                              double noise = 0.02) {
    std::vector<TrendPoint> points;
    for (int d = 0; d < days; ++d)
        points.push_back({kStart + d, shape(d) * (1.0 + noise * Scatter(d))});
    return points;
}

// Steady at 1 for 30 days, then rising by 0.1 a day: 2 is reached on day 40, 4 on day 60.
double SteadyThenLinear(double d) {
    return d < 30 ? 1.0 : 1.0 + 0.1 * (d - 30);
}
// Steady at 1 for 30 days, then growing as exp(0.05 d): 4 on day 57.7, 8 on day 71.6.
double SteadyThenExponential(double d) {
    return d < 30 ? 1.0 : std::exp(0.05 * (d - 30));
}

const ForecastLimits kUp{ForecastDirection::Up, 2.0, 4.0};

struct Known {
    const char* what;
    std::vector<TrendPoint> points;
    ForecastLimits limits;
    GrowthModel model;
    double onset;        // day
    double onsetWithin;  // days: exponential growth starts too slowly to tell closely
    double warning;      // day
    double alarm;        // day
};

TEST(ForecastTrend, FindsTheKnownCrossingsOfGrowingTrends) {
    std::vector<Known> cases = {
        {"steady, then linear", Daily(39, SteadyThenLinear), kUp, GrowthModel::Linear, 30, 2, 40,
         60},
        {"steady, then exponential", Daily(51, SteadyThenExponential),
         ForecastLimits{ForecastDirection::Up, 4.0, 8.0}, GrowthModel::Exponential, 30, 8,
         30 + std::log(4.0) / 0.05, 30 + std::log(8.0) / 0.05},
        {"linear from the first recording", Daily(20, [](double d) { return 1.0 + 0.05 * d; }), kUp,
         GrowthModel::Linear, 0, 2, 20, 60},
        {"falling towards lower levels", Daily(40, [](double d) { return 10.0 - 0.1 * d; }),
         ForecastLimits{ForecastDirection::Down, 5.0, 4.0}, GrowthModel::Linear, 0, 2, 50, 60},
    };
    // Spikes and dropouts of a sensor that comes loose now and then.
    Known outliers{"steady, then linear, with outliers",
                   Daily(39, SteadyThenLinear),
                   kUp,
                   GrowthModel::Linear,
                   30,
                   3,
                   40,
                   60};
    for (size_t i = 3; i < outliers.points.size(); i += 10) outliers.points[i].v *= 3.0;
    outliers.points[20].v = 0.0;
    outliers.points[12].v = 0.01;
    cases.push_back(outliers);

    for (const Known& c : cases) {
        SCOPED_TRACE(c.what);
        const TrendForecast f = ForecastTrend(c.points, c.limits);
        ASSERT_TRUE(f.enough);
        EXPECT_EQ(f.model, c.model);
        EXPECT_NEAR(f.onset, kStart + c.onset, c.onsetWithin);
        ASSERT_TRUE(f.warning.reached());
        ASSERT_TRUE(f.alarm.reached());
        EXPECT_NEAR(f.warning.expected, kStart + c.warning, 0.1 * (c.warning - c.onset));
        EXPECT_NEAR(f.alarm.expected, kStart + c.alarm, 0.12 * (c.alarm - c.onset));
        for (const Crossing& x : {f.warning, f.alarm}) {
            EXPECT_LE(x.earliest, x.expected);
            EXPECT_GE(x.latest, x.expected);
            EXPECT_GE(x.earliest, f.last);
        }
        // The curve passes the levels where it says it does.
        EXPECT_NEAR(f.Level(f.alarm.expected), c.limits.alarm, 1e-6 * c.limits.alarm);
        EXPECT_LE(f.LowLevel(f.alarm.expected), f.Level(f.alarm.expected));
        EXPECT_GE(f.HighLevel(f.alarm.expected), f.Level(f.alarm.expected));
    }
}

TEST(ForecastTrend, SteadyOrScatteredLevelsAreExpectedToReachNothing) {
    struct Case {
        const char* what;
        std::vector<TrendPoint> points;
    };
    std::vector<Case> cases = {
        {"steady with scatter", Daily(
                                    120, [](double) { return 1.0; }, 0.1)},
        {"steady with one huge spike at the end", Daily(60, [](double) { return 1.0; })},
        {"a slow wander of a few per cent", Daily(90, [](double d) { return 1.0 + 0.0004 * d; })},
        {"falling away from upper levels", Daily(40, [](double d) { return 3.0 - 0.05 * d; })},
    };
    cases[1].points.back().v = 50.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrendForecast f = ForecastTrend(c.points, kUp);
        EXPECT_TRUE(f.enough);
        EXPECT_EQ(f.model, GrowthModel::None);
        EXPECT_FALSE(f.warning.reached());
        EXPECT_FALSE(f.alarm.reached());
        EXPECT_EQ(ProjectedStatusCode(f, 1e6), 0);
    }
}

TEST(ForecastTrend, TooFewRecordingsOrLevelsGiveNoCrossing) {
    const auto few = Daily(7, [](double d) { return 1.0 + 0.3 * d; });
    EXPECT_FALSE(ForecastTrend(few, kUp).enough);
    EXPECT_FALSE(ForecastTrend({}, kUp).enough);

    const auto rising = Daily(30, [](double d) { return 1.0 + 0.1 * d; });
    const TrendForecast noLevels =
        ForecastTrend(rising, ForecastLimits{ForecastDirection::Up, kNone, kNone});
    EXPECT_EQ(noLevels.model, GrowthModel::Linear) << "the growth is found all the same";
    EXPECT_FALSE(noLevels.warning.reached());
    EXPECT_FALSE(noLevels.alarm.reached());

    // Levels not a number take no part.
    std::vector<TrendPoint> gaps = rising;
    for (size_t i = 0; i < gaps.size(); i += 3) gaps[i].v = kNone;
    const TrendForecast f = ForecastTrend(gaps, kUp);
    EXPECT_EQ(f.used, 20u);
    EXPECT_NEAR(f.alarm.expected, kStart + 30, 1.0);
}

TEST(ForecastTrend, OnlyTheNewestWindowTakesPart) {
    // A long-past growth followed by a long steady run is history.
    auto points = Daily(40, [](double d) { return 1.0 + 0.1 * d; });
    const auto steady = Daily(600, [](double) { return 5.0; });
    for (const TrendPoint& p : steady) points.push_back({p.t + 40, p.v});
    const TrendForecast f = ForecastTrend(points, ForecastLimits{ForecastDirection::Up, 8, 10});
    EXPECT_EQ(f.used, ForecastOptions{}.window);
    EXPECT_EQ(f.model, GrowthModel::None);
}

TEST(ProjectedStatusCode, ALevelExpectedWithinTheHorizon) {
    const TrendForecast f = ForecastTrend(Daily(39, SteadyThenLinear), kUp);
    // Warning expected a day after the newest recording, alarm 21 days after.
    struct Case {
        double horizon;
        uint8_t expected;
    };
    for (const Case& c :
         {Case{0.5, 0}, Case{5, kStatusProjectedWarning}, Case{30, kStatusProjectedAlarm}}) {
        SCOPED_TRACE(c.horizon);
        EXPECT_EQ(ProjectedStatusCode(f, c.horizon), c.expected);
    }
}

TEST(WithProjection, CodesRankInTheOrderOfTheirTable) {
    struct Case {
        uint8_t evaluated, projected, stored;
    };
    const Case cases[] = {
        {kStatusOk, kStatusProjectedWarning, kStatusProjectedWarning},
        {kStatusAttention, kStatusProjectedWarning, kStatusProjectedWarning},
        {kStatusRelativeWarning, kStatusProjectedWarning, kStatusRelativeWarning},
        {kStatusSpectralMaskWarning, kStatusProjectedWarning, kStatusSpectralMaskWarning},
        {kStatusWarning, kStatusProjectedWarning, kStatusWarning},
        {kStatusOk, kStatusProjectedAlarm, kStatusProjectedAlarm},
        {kStatusSpectralMaskWarning, kStatusProjectedAlarm, kStatusProjectedAlarm},
        {kStatusWarning, kStatusProjectedAlarm, kStatusProjectedAlarm},
        {kStatusRelativeAlarm, kStatusProjectedAlarm, kStatusRelativeAlarm},
        {kStatusSpectralMaskAlarm, kStatusProjectedAlarm, kStatusSpectralMaskAlarm},
        {kStatusAlarm, kStatusProjectedAlarm, kStatusAlarm},
        {kStatusIncorrectData, kStatusProjectedAlarm, kStatusIncorrectData},
        {kStatusWarning, 0, kStatusWarning},
        {kStatusOk, 0, kStatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.evaluated} << " with " << int{c.projected});
        EXPECT_EQ(WithProjection(c.evaluated, c.projected), c.stored);
    }
}

}  // namespace
}  // namespace tandrel
