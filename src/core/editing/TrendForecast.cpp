#include "editing/TrendForecast.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editing/DataStatus.h"

namespace tandrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How far the range reaches about the fitted curve, in scatters of the medians.
constexpr double kRangeWidth = 2.0;
// Growth must lift the level by this share of where it began, so that the
// slow wander of a healthy machine is not taken for the start of a fault.
constexpr double kLeastRelativeRise = 0.25;
// ... and by this many scatters of the medians.
constexpr double kLeastRiseInScatters = 3.0;

double Median(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return 0.5 * (lower + upper);
}

// The median of values in ascending order, as Median() gives it.
double SortedMedian(const std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

// A Theil-Sen line through (t, y): the median of the pairwise slopes, the
// median intercept about `origin`, and the range of slopes that Kendall's
// rank statistic leaves at about 95 %.
struct Line {
    double origin = 0, intercept = 0, slope = 0, slopeLow = 0, slopeHigh = 0;
    double absResiduals = 0;  // sum of |y - line|
    double spread = 0;        // 1.4826 * median |y - line|
};

// The median intercept about line.origin of the line's slope, and the sum of
// the absolute residuals about the line.
void FitIntercept(const double* t, const double* y, size_t n, Line& line,
                  std::vector<double>& scratch) {
    scratch.clear();
    for (size_t i = 0; i < n; ++i) scratch.push_back(y[i] - line.slope * (t[i] - line.origin));
    line.intercept = Median(scratch);
    for (size_t i = 0; i < n; ++i)
        line.absResiduals += std::fabs(y[i] - line.intercept - line.slope * (t[i] - line.origin));
}

Line FitLine(const double* t, const double* y, size_t n, std::vector<double>& scratch,
             bool withRange) {
    Line line;
    scratch.clear();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (t[j] > t[i]) scratch.push_back((y[j] - y[i]) / (t[j] - t[i]));
    if (scratch.empty()) return line;
    if (withRange) {
        // Sorted once for the range, the slopes give their median too.
        std::sort(scratch.begin(), scratch.end());
        line.slope = SortedMedian(scratch);
        const double count = static_cast<double>(scratch.size());
        const double m = static_cast<double>(n);
        const double c = 1.96 * std::sqrt(m * (m - 1) * (2 * m + 5) / 18.0);
        const auto lo = static_cast<size_t>(std::clamp((count - c) / 2.0, 0.0, count - 1));
        const auto hi = static_cast<size_t>(std::clamp((count + c) / 2.0, 0.0, count - 1));
        line.slopeLow = std::min(scratch[lo], line.slope);
        line.slopeHigh = std::max(scratch[hi], line.slope);
    } else {
        line.slope = Median(scratch);
    }
    line.origin = t[n / 2];
    FitIntercept(t, y, n, line, scratch);
    scratch.clear();
    for (size_t i = 0; i < n; ++i)
        scratch.push_back(std::fabs(y[i] - line.intercept - line.slope * (t[i] - line.origin)));
    line.spread = 1.4826 * Median(scratch);
    return line;
}

double SumAbsAboutMedian(const double* y, size_t n, std::vector<double>& scratch) {
    if (n == 0) return 0;
    scratch.assign(y, y + n);
    const double m = Median(scratch);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::fabs(y[i] - m);
    return sum;
}

// The first time from `from` on when a + slope * (t - origin) + offset
// reaches `level`; NaN when it never does.
double ReachTime(double level, double from, double origin, double a, double slope) {
    if (a + slope * (from - origin) >= level) return from;
    if (!(slope > 0)) return kNaN;
    return origin + (level - a) / slope;
}

// What one forecast works in, kept from one forecast to the next of the same
// thread so that a plant's worth of them allocates nothing after the first.
struct Buffers {
    std::vector<TrendPoint> points;
    std::vector<double> times, medians, fitted, logs, scratch, slopes, fresh, merged, cost;
};
Buffers& ThreadBuffers() {
    thread_local Buffers buffers;
    return buffers;
}

}  // namespace

double TrendForecast::Level(double t) const {
    if (model == GrowthModel::None) return kNaN;
    const double sign = direction == ForecastDirection::Up ? 1.0 : -1.0;
    const double y = sign * (intercept + slope * (t - origin));
    return model == GrowthModel::Exponential ? std::exp(y) : y;
}

namespace {
double Bound(const TrendForecast& f, double t, bool upperInFit) {
    if (f.model == GrowthModel::None) return kNaN;
    const double sign = f.direction == ForecastDirection::Up ? 1.0 : -1.0;
    const double dt = t - f.origin;
    const double s =
        upperInFit ? (dt >= 0 ? f.slopeHigh : f.slopeLow) : (dt >= 0 ? f.slopeLow : f.slopeHigh);
    const double offset = (upperInFit ? 1 : -1) * kRangeWidth * f.spread;
    const double y = sign * (f.intercept + offset + s * dt);
    return f.model == GrowthModel::Exponential ? std::exp(y) : y;
}
}  // namespace

double TrendForecast::LowLevel(double t) const {
    return std::min(Bound(*this, t, true), Bound(*this, t, false));
}
double TrendForecast::HighLevel(double t) const {
    return std::max(Bound(*this, t, true), Bound(*this, t, false));
}

TrendForecast ForecastTrend(std::span<const TrendPoint> points, const ForecastLimits& limits,
                            const ForecastOptions& options) {
    TrendForecast f;
    f.direction = limits.direction;
    f.warning = f.alarm = Crossing{kNaN, kNaN, kNaN};

    // The newest `window` recordings with a usable level. Where those are
    // the last ones given, in order of time, they are read where they lie.
    Buffers& buf = ThreadBuffers();
    size_t from = points.size(), usable = 0;
    bool whole = true;  // every recording from `from` on is usable
    while (from > 0 && usable < options.window) {
        const TrendPoint& q = points[--from];
        if (std::isfinite(q.v) && std::isfinite(q.t))
            ++usable;
        else
            whole = false;
    }
    const auto earlier = [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; };
    std::span<const TrendPoint> p = points.subspan(from);
    if (!whole || !std::is_sorted(p.begin(), p.end(), earlier)) {
        std::vector<TrendPoint>& copy = buf.points;
        copy.clear();
        for (const TrendPoint& q : p)
            if (std::isfinite(q.v) && std::isfinite(q.t)) copy.push_back(q);
        if (!std::is_sorted(copy.begin(), copy.end(), earlier))
            std::stable_sort(copy.begin(), copy.end(), earlier);
        p = copy;
    }
    f.used = p.size();
    if (p.empty()) return f;
    f.last = p.back().t;
    f.enough = p.size() >= std::max<size_t>(options.minPoints, 4);
    if (!f.enough) return f;

    // Medians of three or more consecutive recordings, which one outlier
    // cannot move; a short history is fitted as it is (the line fit itself
    // stands a few outliers).
    const size_t n = p.size();
    const size_t least = std::max<size_t>(options.bins, 4);
    const size_t bins = n <= 2 * least ? n : std::min(least, n / 3);
    std::vector<double>& bt = buf.times;
    std::vector<double>& bv = buf.medians;
    std::vector<double>& scratch = buf.scratch;
    bt.resize(bins);
    bv.resize(bins);
    for (size_t b = 0; b < bins; ++b) {
        const size_t from = b * n / bins, to = (b + 1) * n / bins;
        bt[b] = p[from + (to - from) / 2].t;
        scratch.clear();
        for (size_t i = from; i < to; ++i) scratch.push_back(p[i].v);
        bv[b] = Median(scratch);
    }

    const double sign = limits.direction == ForecastDirection::Up ? 1.0 : -1.0;
    std::vector<double>& y = buf.fitted;
    y.resize(bins);
    for (size_t b = 0; b < bins; ++b) y[b] = sign * bv[b];

    // Where a steady level turns into growth: the split that leaves the least
    // absolute scatter about a constant before it and a rising line after it.
    // A falling stretch after a peak is no growth; a split that starts one
    // takes no part.
    const size_t minTail = std::max<size_t>(5, bins / 5);
    if (bins < minTail) return f;
    // The pairwise slopes of the tail from k are those of the tail from k + 1
    // and those from k on: walking the splits from the last to the first
    // keeps them sorted by merging, so that each tail's median slope is
    // read off instead of found again among all its pairs.
    std::vector<double>& slopes = buf.slopes;
    std::vector<double>& fresh = buf.fresh;
    std::vector<double>& merged = buf.merged;
    std::vector<double>& cost = buf.cost;
    slopes.clear();
    cost.assign(bins - minTail + 1, std::numeric_limits<double>::quiet_NaN());
    for (size_t k = bins - 1; k-- > 0;) {
        fresh.clear();
        for (size_t j = k + 1; j < bins; ++j)
            if (bt[j] > bt[k]) fresh.push_back((y[j] - y[k]) / (bt[j] - bt[k]));
        std::sort(fresh.begin(), fresh.end());
        merged.resize(slopes.size() + fresh.size());
        std::merge(slopes.begin(), slopes.end(), fresh.begin(), fresh.end(), merged.begin());
        slopes.swap(merged);
        if (k + minTail > bins || slopes.empty()) continue;
        Line tail;
        tail.slope = SortedMedian(slopes);
        if (!(tail.slope > 0)) continue;
        tail.origin = bt[k + (bins - k) / 2];
        FitIntercept(bt.data() + k, y.data() + k, bins - k, tail, scratch);
        cost[k] = tail.absResiduals;
    }
    size_t onset = 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k + minTail <= bins; ++k) {
        if (std::isnan(cost[k])) continue;
        const double c = SumAbsAboutMedian(y.data(), k, scratch) + cost[k];
        if (c < best) {
            best = c;
            onset = k;
        }
    }
    const size_t m = bins - onset;
    const double* tt = bt.data() + onset;

    // Linear or exponential: whichever lies closer to the medians.
    Line line = FitLine(tt, y.data() + onset, m, slopes, true);
    GrowthModel model = GrowthModel::Linear;
    const bool positive = std::all_of(bv.begin() + static_cast<std::ptrdiff_t>(onset), bv.end(),
                                      [](double v) { return v > 0; });
    if (positive) {
        std::vector<double>& ly = buf.logs;
        ly.resize(m);
        for (size_t i = 0; i < m; ++i) ly[i] = sign * std::log(bv[onset + i]);
        const Line exp = FitLine(tt, ly.data(), m, slopes, true);
        double linCost = 0, expCost = 0;
        for (size_t i = 0; i < m; ++i) {
            const double v = bv[onset + i];
            linCost += std::fabs(v - sign * (line.intercept + line.slope * (tt[i] - line.origin)));
            expCost +=
                std::fabs(v - std::exp(sign * (exp.intercept + exp.slope * (tt[i] - exp.origin))));
        }
        if (expCost < linCost) {
            line = exp;
            model = GrowthModel::Exponential;
        }
    }

    f.model = model;
    f.onset = tt[0];
    f.origin = line.origin;
    f.intercept = line.intercept;
    f.slope = line.slope;
    f.slopeLow = line.slopeLow;
    f.slopeHigh = line.slopeHigh;
    f.spread = line.spread;

    // Growth only where the levels leave no doubt about it.
    const double start = f.Level(f.onset), now = f.Level(f.last);
    const double rise = line.slope * (f.last - f.onset);
    const bool grows = line.slopeLow > 0 && rise > kLeastRiseInScatters * line.spread &&
                       std::fabs(now - start) > kLeastRelativeRise * std::fabs(start);
    if (!grows) {
        f.model = GrowthModel::None;
        return f;
    }

    const auto cross = [&](double level) {
        Crossing c{kNaN, kNaN, kNaN};
        if (!std::isfinite(level)) return c;
        if (model == GrowthModel::Exponential && !(level > 0)) return c;
        const double fitted = sign * (model == GrowthModel::Exponential ? std::log(level) : level);
        const double w = kRangeWidth * line.spread;
        c.expected = ReachTime(fitted, f.last, line.origin, line.intercept, line.slope);
        c.earliest = ReachTime(fitted, f.last, line.origin, line.intercept + w, line.slopeHigh);
        c.latest = ReachTime(fitted, f.last, line.origin, line.intercept - w, line.slopeLow);
        return c;
    };
    f.warning = cross(limits.warning);
    f.alarm = cross(limits.alarm);
    return f;
}

uint8_t ProjectedStatusCode(const TrendForecast& f, double horizonDays) {
    const auto within = [&](const Crossing& c) {
        return c.reached() && c.expected - f.last <= horizonDays;
    };
    if (within(f.alarm)) return kStatusProjectedAlarm;
    if (within(f.warning)) return kStatusProjectedWarning;
    return 0;
}

uint8_t WithProjection(uint8_t evaluated, uint8_t projected) {
    if (projected == 0) return evaluated;
    return StatusRank(projected) > StatusRank(evaluated) ? projected : evaluated;
}

}  // namespace tandrel
