#include "analysis/TrendProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/TrendSeries.h"
#include "editing/DataStatus.h"
#include "storage/FloatValue.h"

namespace tandrel {

TrendProjection ProjectTrend(const DrawState& s) {
    TrendProjection p;
    if (s.items.empty() || s.compareMode) return p;
    const AnalysisItem& first = s.items.front();
    if (first.descriptor.mode != kModeSingle) return p;

    // The levels as the trend draws them; the alarm above its warning is
    // reached by rising values, the one below by falling ones.
    const double none = std::numeric_limits<double>::quiet_NaN();
    double upWarning = none, upAlarm = none, downWarning = none, downAlarm = none;
    std::vector<double> warnings, alarms;
    for (const AlarmLine& line : first.alarmLines) {
        if (line.status == kStatusWarning) warnings.push_back(line.value);
        if (line.status == kStatusAlarm) alarms.push_back(line.value);
    }
    // Looked at before the items are: a trend without levels has nothing to
    // reach, and need not pass over thousands of recordings to say so.
    if (alarms.empty() && warnings.empty()) return p;
    for (const AnalysisItem& item : s.items)
        if (item.alarmLines != first.alarmLines) return p;
    const auto maxOf = [&](const std::vector<double>& v) {
        return v.empty() ? none : *std::max_element(v.begin(), v.end());
    };
    const auto minOf = [&](const std::vector<double>& v) {
        return v.empty() ? none : *std::min_element(v.begin(), v.end());
    };
    upAlarm = maxOf(alarms), upWarning = maxOf(warnings);
    downAlarm = minOf(alarms), downWarning = minOf(warnings);
    const bool falling = !(upAlarm >= upWarning) && (downAlarm < downWarning);

    p.channel = s.selectedChannel == 1 ? 1 : 0;
    if ((first.channels >> p.channel & 1) == 0) p.channel = 1 - p.channel;
    std::vector<TrendPoint> points;
    points.reserve(s.items.size());
    for (const AnalysisItem& item : s.items) {
        const double t = TrendPlace(item);
        const float v = TrendSeriesValue(s, item, p.channel, 0);
        if (std::isfinite(t) && IsSet(v)) points.push_back({t, v});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; });
    const ForecastLimits limits =
        falling ? ForecastLimits{ForecastDirection::Down, downWarning, downAlarm}
                : ForecastLimits{ForecastDirection::Up, upWarning, upAlarm};
    p.forecast = ForecastTrend(points, limits);
    const TrendForecast& f = p.forecast;
    if (f.model == GrowthModel::None) return p;
    const Crossing& c = f.alarm.reached() ? f.alarm : f.warning;
    if (!c.reached() || !(c.expected > f.last)) return p;
    p.shown = true;
    p.from = f.last;
    p.until = c.expected;
    p.status = f.alarm.reached() ? kStatusAlarm : kStatusWarning;
    return p;
}

double ProjectedTimeMax(const DrawState& s, const TrendProjection& p, double horizonDays) {
    if (!p.shown) return s.timeMax;
    const double reach = p.from + std::max(s.timeMax - s.timeMin, horizonDays);
    return std::max(s.timeMax, std::min(p.until, reach));
}

}  // namespace tandrel
