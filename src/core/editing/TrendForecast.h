#pragma once
// Where a measure's overall levels are heading: a robust fit of their recent
// history that finds where a steady level turns into growth, takes linear or
// exponential growth as fits the levels better, and says when the warning and
// alarm levels are expected to be reached, with the earliest and latest time
// the scatter of the levels allows. Pure arithmetic on (time, level) pairs so
// that the statuses, the command line and the trend display share it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel {

struct TrendPoint {
    double t = 0;  // days (OLE date)
    double v = 0;  // the level as the alarm levels are compared with it
};

// Which way the levels must move to reach the limits.
enum class ForecastDirection : uint8_t { Up, Down };

struct ForecastLimits {
    ForecastDirection direction = ForecastDirection::Up;
    double warning = 0;  // NaN: no such level
    double alarm = 0;
};

struct ForecastOptions {
    // Fewer recordings than this give no forecast: growth cannot be told
    // from scatter on less.
    size_t minPoints = 8;
    // Only the newest recordings take part; older history says nothing about
    // a growth that is happening now, and the cost stays bounded.
    size_t window = 512;
    // The window is reduced to this many medians of consecutive recordings
    // before fitting, which takes single outliers out and keeps the fit cheap.
    size_t bins = 24;
};

enum class GrowthModel : uint8_t { None, Linear, Exponential };

// The expected time of reaching a level; every time is NaN when the level is
// not expected to be reached (no growth, or no such level). `latest` alone is
// NaN when the slowest growth the levels allow never reaches it.
struct Crossing {
    double expected;
    double earliest;
    double latest;
    bool reached() const { return expected == expected; }
};

struct TrendForecast {
    bool enough = false;  // enough recordings to judge
    GrowthModel model = GrowthModel::None;
    size_t used = 0;    // recordings that took part
    double last = 0;    // time of the newest recording that took part
    double onset = 0;   // where the growth begins (model != None)
    double origin = 0;  // the fitted curve is f(intercept + slope * (t - origin))
    double intercept = 0;
    double slope = 0, slopeLow = 0, slopeHigh = 0;  // per day, in the fitted scale
    double spread = 0;  // scatter of the medians about the fit, in the fitted scale
    ForecastDirection direction = ForecastDirection::Up;
    Crossing warning{};
    Crossing alarm{};

    // The expected level at time t and the range about it (NaN without growth).
    double Level(double t) const;
    double LowLevel(double t) const;
    double HighLevel(double t) const;
};

// The forecast from recordings in order of time (points whose level is not
// a finite number are skipped).
TrendForecast ForecastTrend(std::span<const TrendPoint> points, const ForecastLimits& limits,
                            const ForecastOptions& options = {});

// The projected status code (kStatusProjectedAlarm, kStatusProjectedWarning)
// of a forecast whose crossing is expected no later than `horizonDays` after
// its newest recording; 0 when none is.
uint8_t ProjectedStatusCode(const TrendForecast& f, double horizonDays);

// The code that a recording stores: the projected one when it ranks above
// the one its own level gives, which stays otherwise.
uint8_t WithProjection(uint8_t evaluated, uint8_t projected);

}  // namespace tandrel
