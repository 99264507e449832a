// Scores the forecast on the IMS bearing run to failure (University of
// Cincinnati, via the NASA prognostics data repository): the RMS of every
// snapshot as an overall-level trend, warning at 2x and alarm at 4x the
// early level, walked forward an hour at a time with only the snapshots known
// by then, as `tandrel-cli forecast --at` each hour would. Prints, per
// bearing, when degradation began and the alarm was crossed, how many hours
// before the crossing the projected alarm held without a break, and how many
// hours projected a status before degradation had begun (false projections).
//
//   ims_forecast_score test2_features.csv [--horizon DAYS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/TrendForecast.h"
#include "platform/Clock.h"
#include "platform/TimeText.h"
#include "settings/ProgramSettings.h"

using namespace tandrel;

namespace {

constexpr double kHour = 1.0 / 24.0;

struct Snapshot {
    double t;
    double rms[4];
};

bool ParseTime(const std::string& text, double& days) {
    const std::optional<SystemTime> t = ParseTimeText(text);
    if (t) days = ToOleDate(*t);
    return t.has_value();
}

std::string TimeText(double days) {
    const SystemTime t = FromOleDate(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", unsigned{t.year},
                  unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute});
    return text;
}

std::vector<Snapshot> ReadFeatures(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::vector<Snapshot> rows;
    if (!std::getline(in, line)) return rows;
    std::vector<int> rmsColumn;
    {
        std::stringstream header(line);
        std::string name;
        for (int c = 0; std::getline(header, name, ','); ++c)
            if (name.size() == 6 && name[0] == 'B' && name.substr(2) == "_rms")
                rmsColumn.push_back(c);
    }
    if (rmsColumn.size() != 4) return rows;
    while (std::getline(in, line)) {
        std::stringstream cells(line);
        std::string cell;
        Snapshot s{};
        bool ok = false;
        for (int c = 0; std::getline(cells, cell, ','); ++c) {
            if (c == 0) ok = ParseTime(cell, s.t);
            for (int b = 0; b < 4; ++b)
                if (c == rmsColumn[static_cast<size_t>(b)]) s.rms[b] = std::atof(cell.c_str());
        }
        if (ok) rows.push_back(s);
    }
    return rows;
}

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    double horizon = ProgramSettings::kDefaultForecastHorizonDays;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--horizon" && i + 1 < argc)
            horizon = std::atof(argv[++i]);
        else
            path = a;
    }
    if (path.empty()) {
        std::cerr << "usage: ims_forecast_score test2_features.csv [--horizon DAYS]\n";
        return 2;
    }
    std::vector<Snapshot> rows = ReadFeatures(path);
    if (rows.size() < 200) {
        std::cerr << path << ": not the IMS features table\n";
        return 1;
    }
    // The early level: the median RMS of the first day.
    const double firstDay = rows.front().t + 1.0;
    // Snapshots recorded after the failure are dead (RMS near 0.001): they
    // say nothing of the bearing and are left out.
    const auto dead = [&](const Snapshot& s) { return s.rms[0] < 0.01; };
    while (!rows.empty() && dead(rows.back())) rows.pop_back();

    std::printf("IMS test 2, %zu snapshots %s .. %s, horizon %.0f days, walked hourly\n",
                rows.size(), TimeText(rows.front().t).c_str(), TimeText(rows.back().t).c_str(),
                horizon);
    for (int b = 0; b < 4; ++b) {
        std::vector<double> early;
        for (const Snapshot& s : rows)
            if (s.t < firstDay) early.push_back(s.rms[b]);
        const double level = MedianOf(early);
        const ForecastLimits limits{ForecastDirection::Up, 2 * level, 4 * level};

        // Degradation begins when the median of six snapshots passes 1.25x.
        double degradation = NAN, crossing = NAN;
        for (size_t i = 5; i < rows.size() && std::isnan(degradation); ++i) {
            std::vector<double> six;
            for (size_t k = i - 5; k <= i; ++k) six.push_back(rows[k].rms[b]);
            if (MedianOf(six) > 1.25 * level) degradation = rows[i].t;
        }
        for (const Snapshot& s : rows)
            if (s.rms[b] > limits.alarm) {
                crossing = s.t;
                break;
            }

        std::vector<TrendPoint> known;
        size_t next = 0;
        int falseHours = 0, hours = 0;
        double firstProjectedAlarm = NAN, heldSince = NAN;
        for (double at = rows.front().t + kHour; at <= rows.back().t + 1e-9; at += kHour) {
            while (next < rows.size() && rows[next].t <= at) {
                known.push_back({rows[next].t, rows[next].rms[b]});
                ++next;
            }
            if (!std::isnan(crossing) && at >= crossing) break;
            ++hours;
            const TrendForecast f = ForecastTrend(known, limits);
            const uint8_t projected = ProjectedStatusCode(f, horizon);
            const bool degraded = !std::isnan(degradation) && at >= degradation;
            if (projected && !degraded) ++falseHours;
            if (projected == kStatusProjectedAlarm) {
                if (std::isnan(firstProjectedAlarm)) firstProjectedAlarm = at;
                if (std::isnan(heldSince)) heldSince = at;
            } else {
                heldSince = NAN;
            }
        }
        std::printf("bearing %d: early RMS %.4f g, warning %.4f, alarm %.4f\n", b + 1, level,
                    limits.warning, limits.alarm);
        std::printf("  degradation begins  %s\n",
                    std::isnan(degradation) ? "never" : TimeText(degradation).c_str());
        std::printf("  alarm crossed       %s\n",
                    std::isnan(crossing) ? "never" : TimeText(crossing).c_str());
        std::printf("  first projected alarm %s\n", std::isnan(firstProjectedAlarm)
                                                        ? "never"
                                                        : TimeText(firstProjectedAlarm).c_str());
        if (!std::isnan(crossing))
            std::printf(
                "  lead: projected alarm held without a break for %.0f hours before the "
                "crossing\n",
                std::isnan(heldSince) ? 0.0 : (crossing - heldSince) / kHour);
        std::printf("  false projections: %d of %d hours before degradation\n", falseHours,
                    std::isnan(degradation)
                        ? hours
                        : static_cast<int>((degradation - rows.front().t) / kHour));
    }
    return 0;
}
