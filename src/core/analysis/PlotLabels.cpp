#include "analysis/PlotLabels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/AnalysisLoading.h"
#include "editing/DataStatus.h"
#include "storage/FloatValue.h"
#include "strings/StringIds.h"

namespace tandrel {
namespace {

// The kinds whose first trend series holds decibels rather than amplitudes.
bool TrendsInDecibels(const AcquisitionDescriptor& d) {
    if (d.measureType == kMeasureSpectrum) return d.rangeType >= kRangeEnvelope;
    if (d.measureType == kMeasureWaveform) return d.rangeType == kRangeEnvelope;
    return false;
}

// The factor the status judgement applies to a stored amplitude before it
// compares it with the levels (the same kinds as the judgement itself).
float JudgedScale(const AcquisitionDescriptor& d, const DbSettings& settings) {
    bool scaled = false;
    switch (d.measureType) {
        case kMeasureOverall:
        case kMeasureAmplitudePhase:
        case kMeasureWaveform:
            scaled = true;
            break;
        case kMeasureSpectrum:
            scaled = d.rangeType < kRangeEnvelope;
            break;
        default:
            break;
    }
    return scaled ? AmplitudeScale(UnitsCalibrationFor(d.quantity, settings)) : 1.0f;
}

struct LevelRole {
    uint8_t status;
    unsigned nameId;
};

// The role of level1 .. level4 by alarming type; status 0 for a level the
// type does not use (or uses for something else than an amplitude).
std::array<LevelRole, 4> RolesOf(uint8_t alarmingType) {
    constexpr LevelRole none{0, 0};
    constexpr LevelRole alarm{kStatusAlarm, str::kAlarm};
    constexpr LevelRole warning{kStatusWarning, str::kWarning};
    constexpr LevelRole attention{kStatusAttention, str::kAttention};
    constexpr LevelRole upperAlarm{kStatusAlarm, str::kUpperAlarm};
    constexpr LevelRole upperWarning{kStatusWarning, str::kUpperWarning};
    constexpr LevelRole lowerAlarm{kStatusAlarm, str::kLowerAlarm};
    constexpr LevelRole lowerWarning{kStatusWarning, str::kLowerWarning};
    switch (alarmingType) {
        case kAlarmUpper:
            return {alarm, warning, attention, none};
        case kAlarmLower:
            return {attention, warning, alarm, none};
        case kAlarmInRange:
            return {upperWarning, upperAlarm, lowerAlarm, lowerWarning};
        case kAlarmOutOfRange:
            return {upperAlarm, upperWarning, lowerWarning, lowerAlarm};
        case kAlarmOutOfSector:
            // Levels 3 and 4 are the phase sector's limits, in degrees.
            return {LevelRole{kStatusAlarm, str::kAmplitudeAlarm},
                    LevelRole{kStatusWarning, str::kAmplitudeWarning}, none, none};
        default:
            return {none, none, none, none};
    }
}

}  // namespace

std::string ShownSourceText(const DrawState& s, int channel) {
    const size_t c = channel == 1 ? 1 : 0;
    std::vector<std::string> seen;
    for (const AnalysisItem& item : s.items) {
        if ((item.channels >> c & 1) == 0) continue;
        const std::string& text = item.sourceText[c];
        if (text.empty() || std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
    }
    std::string out;
    for (const std::string& text : seen) {
        if (!out.empty()) out += "; ";
        out += text;
    }
    return out;
}

std::vector<AlarmLine> MeasureAlarmLines(const MeasureRecord& m, const DbSettings& settings) {
    const AcquisitionDescriptor& d = m.descriptor;
    std::vector<AlarmLine> lines;
    if (TrendsInDecibels(d)) return lines;
    const std::array<LevelRole, 4> roles = RolesOf(m.alarmingType);
    for (int n = 1; n <= 4; ++n) {
        const LevelRole& role = roles[static_cast<size_t>(n - 1)];
        const float level = m.level(n);
        if (role.status == 0 || !std::isfinite(level)) continue;
        const float value = ShownLevel(level, d, settings);
        if (std::isfinite(value)) lines.push_back({value, role.status, role.nameId});
    }
    return lines;
}

float ShownLevel(float level, const AcquisitionDescriptor& d, const DbSettings& settings) {
    const float judged = JudgedScale(d, settings);
    if (!(judged > 0) || !std::isfinite(judged) || !std::isfinite(level)) return NotSet();
    // Where values are shown as they are judged, the level stands as it is
    // (a round trip through the factor would move it off by a rounding).
    if (!TrendsInDecibels(d) && judged == UnitsScaleOf(d, settings).factor) return level;
    // The stored amplitude that the judgement would compare as `level`.
    ScalarValues stored;
    for (float& v : stored.value) v = NotSet();
    stored.value[0] = level / judged;
    return ChannelValues(stored, NotSet(), d, settings)[0];
}

std::vector<AlarmLine> TrendAlarmLines(const DrawState& s) {
    if (!s.alarmLevelsOn || !s.trendOn || s.compareMode || s.items.empty() ||
        (s.trendKind & kTrendMeasureData) == 0)
        return {};
    const std::vector<AlarmLine>& first = s.items.front().alarmLines;
    // Without levels of its own the first item agrees with none: nothing to
    // draw, and no need to reach into every item to find that out.
    if (first.empty()) return {};
    for (const AnalysisItem& item : s.items)
        if (item.alarmLines != first) return {};
    return first;
}

double LabelLeft(double centre, double width, double lo, double hi) {
    double left = centre - width / 2;
    if (left + width > hi) left = hi - width;
    if (left < lo) left = lo;
    return left;
}

double LabelLeftClearOf(double left, double width, double lineX, double lineWidth, double gap) {
    const double half = std::max(0.5, lineWidth / 2);
    if (left + width < lineX - half || left > lineX + half) return left;
    return lineX - half - gap - width;
}

std::vector<int> AlarmLabelTops(const std::vector<int>& lineY, int textHeight, int plotTop,
                                int plotBottom) {
    const size_t n = lineY.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lineY[a] < lineY[b]; });
    std::vector<int> tops(n, plotTop);
    const int lowest = std::max(plotTop, plotBottom - textHeight);
    bool placed = false;
    int below = plotTop;  // the first free pixel under the labels placed so far
    for (size_t i : order) {
        const int y = lineY[i];
        int top = y - textHeight - 1;
        if (top < plotTop || (placed && top < below)) top = std::max(y + 2, placed ? below : y + 2);
        top = std::clamp(top, plotTop, lowest);
        tops[i] = top;
        below = top + textHeight;
        placed = true;
    }
    return tops;
}

TrendTop TrendTopLayout(int areaTop, int indent, int legendHeight, int pointRadius) {
    TrendTop t;
    t.legendTop = areaTop + std::max(0, indent);
    // A point on the top line reaches its radius above it; a few pixels more
    // keep its border off the legend's text.
    const int clearance = std::max(0, pointRadius) + std::max(2, indent / 2);
    t.plotTop = t.legendTop + std::max(0, legendHeight) + clearance;
    return t;
}

}  // namespace tandrel
