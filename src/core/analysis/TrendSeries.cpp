#include "analysis/TrendSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "analysis/AnalysisLoading.h"
#include "analysis/PlotLabels.h"
#include "analysis/ThirdOctave.h"
#include "analysis/ValueFormat.h"
#include "editing/DataStatus.h"
#include "platform/Clock.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

namespace {

constexpr const char* kDegree = "\xC2\xB0";  // the degree sign in UTF-8

// OLE dates beyond this many days are not calendar dates any more; the
// conversion would overflow.
constexpr double kMaxOleDays = 2.0e6;

bool Usable(float v) {
    return IsSet(v) && std::isfinite(v);
}

std::string WithUnit(const std::string& name, const std::string& unit) {
    return FormatText("%s(%s)", name.c_str(), unit.c_str());
}

bool IsEnvelope(const AcquisitionDescriptor& d) {
    return (d.measureType == kMeasureSpectrum || d.measureType == kMeasureWaveform) &&
           d.rangeType == kRangeEnvelope;
}

bool IsOctave(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeThirdOctave;
}

// Series 0 and its name without unit; whether its values are in decibels.
std::string FirstSeriesName(const AcquisitionDescriptor& d, bool* decibel) {
    *decibel = false;
    switch (d.measureType) {
        case kMeasureManual:
            return LoadString(str::kEnteredValue);
        case kMeasureOverall:
            return LoadString(str::kOverallLevel);
        case kMeasurePeakFactor:
            return LoadString(str::kPeakFactor);
        case kMeasureExcess:
            return LoadString(str::kExcess);
        case kMeasureAmplitudePhase:
            return LoadString(str::kAmplitude);
        case kMeasureSpectrum:
            if (d.rangeType == kRangeEnvelope) {
                *decibel = true;
                return LoadString(str::kModulation);
            }
            if (d.rangeType == kRangeThirdOctave) {
                *decibel = true;
                return LoadString(str::kOctavePower);
            }
            return LoadString(str::kOverallLevel);
        case kMeasureWaveform:
            if (d.rangeType == kRangeEnvelope) {
                *decibel = true;
                return LoadString(str::kModulation);
            }
            return LoadString(str::kOverallLevel);
        default:
            return LoadString(str::kOverallLevel);
    }
}

unsigned DispersionNameId(const AcquisitionDescriptor& d) {
    if (d.measureType == kMeasurePeakFactor) return str::kPeakFactorDispersion;
    if (d.measureType == kMeasureExcess) return str::kExcessDispersion;
    if (d.measureType == kMeasureAmplitudePhase) return str::kVectorDispersion;
    if (IsEnvelope(d)) return str::kModulationDispersion;
    if (IsOctave(d)) return str::kMaximumLevelDispersion;
    return str::kOverallDispersion;
}

std::string Date(double ole) {
    if (!std::isfinite(ole) || std::fabs(ole) > kMaxOleDays) return {};
    const SystemTime t = FromOleDate(ole);
    return DateOnlyText(t);
}

std::string Time(double ole) {
    if (!std::isfinite(ole) || std::fabs(ole) > kMaxOleDays) return {};
    const SystemTime t = FromOleDate(ole);
    return FormatText("%u:%02u:%02u", t.hour, t.minute, t.second);
}

const AnalysisItem* ItemAt(const DrawState& s, int i) {
    return i >= 0 && i < s.itemCount() ? &s.items[static_cast<size_t>(i)] : nullptr;
}

bool HoldsChannel(const AnalysisItem& item, int channel) {
    return (item.channels >> channel & 1) != 0;
}

std::string ValueWithUnit(float v, const std::string& unit) {
    if (!Usable(v)) return "-";
    if (unit.empty()) return FormatValue(v);
    return FormatValue(v) + " " + unit;
}

std::string CursorPosition(const AnalysisItem& item, int index) {
    if (item.isOctave() && index >= 0 && index < kOctaveBands)
        return FormatValue(static_cast<float>(BandCentre(item.descriptor.quantity, index)));
    return FormatValue(static_cast<float>(item.x0 + item.step() * index));
}

// The step in either direction; `forward` picks the direction.
int StepData(DrawState& s, bool forward, bool* reselect) {
    if (reselect) *reselect = false;
    const int n = s.itemCount();
    if (n == 0) return s.currentItem;
    const int ch = s.selectedChannel;
    const AnalysisItem* current = ItemAt(s, s.currentItem);
    if (s.trendOn && (current == nullptr || !InTrendWindow(s, *current))) {
        // Back into the window first, at its most telling recording.
        int best = -1;
        float bestValue = 0;
        for (int i = 0; i < n; ++i) {
            const AnalysisItem& item = s.items[static_cast<size_t>(i)];
            if (!HoldsChannel(item, ch) || !InTrendWindow(s, item)) continue;
            const float v = item.values[static_cast<size_t>(ch)][0];
            if (!Usable(v)) continue;
            if (best < 0 || v > bestValue) {
                best = i;
                bestValue = v;
            }
        }
        if (best >= 0) s.currentItem = best;
        return s.currentItem;
    }
    s.cursorExact = -1;
    s.cursorExactAmplitude = {-1, -1};
    s.markerExact = -1;
    s.markerExactAmplitude = {-1, -1};
    const int from = current == nullptr ? (forward ? -1 : n) : s.currentItem;
    for (int i = forward ? from + 1 : from - 1; i >= 0 && i < n; i += forward ? 1 : -1) {
        const AnalysisItem& item = s.items[static_cast<size_t>(i)];
        if (!HoldsChannel(item, ch)) continue;
        // Outside a trend every recording is visible, whatever the time window.
        if (s.trendOn && !InTrendWindow(s, item)) continue;
        s.currentItem = i;
        if (reselect) *reselect = true;
        break;
    }
    return s.currentItem;
}

bool InModes(const DrawState& s, std::initializer_list<int> modes) {
    for (int m : modes)
        if (s.displayMode == m) return true;
    return false;
}

bool FirstIsAmplitudePhase(const DrawState& s) {
    return !s.items.empty() && s.items.front().descriptor.measureType == kMeasureAmplitudePhase;
}

void ShowTrend(DrawState& s, int kind) {
    s.trendOn = true;
    s.waterfallOn = false;
    s.trendKind = kind;
    s.timeSpan = s.timeMax - s.timeMin;
    s.timeStart = s.timeMin;
}

}  // namespace

std::string TrendSeriesName(const AnalysisItem& first, int series) {
    const AcquisitionDescriptor& d = first.descriptor;
    const std::string unit = AmplitudeUnitText(first);
    const bool ap = d.measureType == kMeasureAmplitudePhase;
    const std::string degree = kDegree;
    switch (series) {
        case 0: {
            bool decibel = false;
            const std::string name = FirstSeriesName(d, &decibel);
            if (ap) return FormatText("%s x1(%s)", name.c_str(), unit.c_str());
            if (decibel) return WithUnit(name, LoadString(str::kDecibel));
            // Shape factors have no unit.
            if (d.measureType == kMeasurePeakFactor || d.measureType == kMeasureExcess) return name;
            return unit.empty() ? name : WithUnit(name, unit);
        }
        case 1:
            if (d.measureType == kMeasurePeakFactor)
                return unit.empty() ? LoadString(str::kRmsValue)
                                    : WithUnit(LoadString(str::kRmsValue), unit);
            if (ap) return FormatText("%s x1(%s)", LoadString(str::kPhase).c_str(), degree.c_str());
            if (d.measureType == kMeasureSpectrum && d.rangeType == kRangeEnvelope)
                return WithUnit(LoadString(str::kDensity), LoadString(str::kDecibel));
            return {};
        case 2:
            if (ap)
                return FormatText("%s x2(%s)", LoadString(str::kAmplitude).c_str(), unit.c_str());
            return {};
        case 3:
            if (ap) return FormatText("%s x2(%s)", LoadString(str::kPhase).c_str(), degree.c_str());
            return {};
        case 4:
            return LoadString(DispersionNameId(d));
        case 5:
        case 6:
            return WithUnit(LoadString(str::kTemperature), degree + "C");
        case kTrendSeriesCursor:
            return unit.empty() ? LoadString(str::kOnCursor)
                                : WithUnit(LoadString(str::kOnCursor), unit);
        case kTrendSeriesBand:
            return unit.empty() ? LoadString(str::kOnBand)
                                : WithUnit(LoadString(str::kOnBand), unit);
        default:
            return {};
    }
}

bool IsPhaseSeries(const AnalysisItem& first, int series) {
    return first.descriptor.measureType == kMeasureAmplitudePhase && (series == 1 || series == 3);
}

bool IsTemperatureSeries(int series) {
    return series == 5 || series == 6;
}

float TrendSeriesValue(const DrawState& s, const AnalysisItem& item, int channel, int series) {
    if (channel < 0 || channel > 1 || !HoldsChannel(item, channel)) return NotSet();
    const size_t c = static_cast<size_t>(channel);
    float v = NotSet();
    if (series >= 0 && series < kItemValues) {
        v = item.values[c][static_cast<size_t>(series)];
    } else if (series == kTrendSeriesCursor) {
        const std::vector<float>& samples = item.samples[c];
        if (s.cursorIndex >= 0 && s.cursorIndex < item.count &&
            s.cursorIndex < static_cast<int>(samples.size()))
            v = samples[static_cast<size_t>(s.cursorIndex)];
    } else if (series == kTrendSeriesBand) {
        // The levels are only meaningful once both ends of the band are placed.
        if (s.cursorIndex >= 0 && s.markerIndex >= 0) v = item.bandLevel[c];
    }
    return Usable(v) ? v : NotSet();
}

SeriesRange RoundSeriesRange(double min, double max, int pixels, bool temperature, bool phase) {
    SeriesRange r;
    if (!std::isfinite(min) || !std::isfinite(max)) return r;
    if (min > max) std::swap(min, max);
    // Levels are read against zero, so the axis never starts above it.
    if (min > 0) min = 0;
    const NiceScaleResult nice = NiceScale(min, max, pixels > 1 ? pixels : 2, true);
    r.valid = true;
    r.min = nice.niceMin;
    r.max = nice.niceMax;
    if (temperature) {
        // Sensor faults read as absurd temperatures; keep the axis readable.
        if (r.min < -270) r.min = 0;
        if (r.max > 1000 || r.max < 100) r.max = 100;
    }
    if (phase) r.max = 360;
    if (!(r.max > r.min)) r.max = r.min + 1;
    return r;
}

SeriesRange SeriesSpan::axis(int series, const AnalysisItem& first,
                             const std::vector<AlarmLine>& levels, int pixels) const {
    if (!any) return {};
    double min = lo, max = hi;
    // A value's distance to the levels shows even before it nears them.
    if (series == 0)
        for (const AlarmLine& line : levels) {
            min = std::min(min, static_cast<double>(line.value));
            max = std::max(max, static_cast<double>(line.value));
        }
    return RoundSeriesRange(min, max, pixels, IsTemperatureSeries(series),
                            IsPhaseSeries(first, series));
}

std::array<SeriesRange, kTrendSeriesCount> SeriesRanges(const DrawState& s, int pixels,
                                                        int seriesMask) {
    std::array<SeriesRange, kTrendSeriesCount> ranges{};
    if (s.items.empty()) return ranges;
    const AnalysisItem& first = s.items.front();
    const std::vector<AlarmLine> levels =
        (seriesMask & 1) != 0 ? TrendAlarmLines(s) : std::vector<AlarmLine>{};
    for (int series = 0; series < kTrendSeriesCount; ++series) {
        if (series == 9) continue;  // reserved, never filled
        if ((seriesMask >> series & 1) == 0) continue;
        SeriesSpan span;
        for (const AnalysisItem& item : s.items)
            for (int ch = 0; ch < 2; ++ch)
                if ((s.channelMask >> ch & 1) != 0) span.add(TrendSeriesValue(s, item, ch, series));
        ranges[static_cast<size_t>(series)] = span.axis(series, first, levels, pixels);
    }
    return ranges;
}

std::vector<std::string> TimeAxisLabels(double start, double span, int nx,
                                        uint8_t measurementMode) {
    std::vector<std::string> labels;
    if (!std::isfinite(start) || !std::isfinite(span) || span <= 0) return labels;
    if (nx < 1) nx = 1;
    const bool numbers =
        measurementMode == kModeCharacteristic || measurementMode == kModeStartStop;
    if (!numbers && (std::fabs(start) > kMaxOleDays || std::fabs(start + span) > kMaxOleDays))
        return labels;
    labels.reserve(static_cast<size_t>(nx) + 1);
    for (int k = 0; k <= nx; ++k) {
        const double t = start + span - k * span / nx;
        if (numbers) {
            labels.push_back(FormatValue(static_cast<float>(t)));
        } else if (span > 1.0) {
            // Over a long window the days matter; over a few days the hours too.
            if (span > nx)
                labels.push_back(Date(t));
            else
                labels.push_back(Time(t) + "\n" + Date(t));
        } else if (k == 0 || k == nx) {
            labels.push_back(Time(t) + "\n" + Date(t));
        } else {
            labels.push_back(Time(t));
        }
    }
    return labels;
}

std::string TrendXTitle(uint8_t measurementMode) {
    if (measurementMode == kModeStartStop) return LoadString(str::kRpm);
    if (measurementMode == kModeCharacteristic) return LoadString(str::kSeconds);
    return {};
}

double TrendPlace(const AnalysisItem& item) {
    return item.trendX;
}

bool InTrendWindow(const DrawState& s, const AnalysisItem& item) {
    const double x = TrendPlace(item);
    if (!std::isfinite(x)) return false;
    // A recording exactly at either edge counts as visible despite rounding.
    const double eps = 1e-9 * std::max(1.0, std::fabs(s.timeStart) + std::fabs(s.timeSpan));
    return x >= s.timeStart - eps && x <= s.timeStart + s.timeSpan + eps;
}

std::vector<HintLine> TrendHintLines(const DrawState& s, int itemIndex, int channel) {
    std::vector<HintLine> lines;
    const AnalysisItem* item = ItemAt(s, itemIndex);
    if (item == nullptr || channel < 0 || channel > 1 || !HoldsChannel(*item, channel))
        return lines;
    const AcquisitionDescriptor& d = item->descriptor;
    const size_t c = static_cast<size_t>(channel);
    const std::array<float, kItemValues>& v = item->values[c];
    const std::string unit = AmplitudeUnitText(*item);
    const std::string xUnit = ShowSquared(item->xTitle);
    const std::string db = LoadString(str::kDecibel);

    lines.push_back({LoadString(channel == 0 ? str::kChannelA : str::kChannelB), {}, true});

    if ((s.trendKind & kTrendOnBand) != 0 && s.cursorIndex >= 0 && s.markerIndex >= 0) {
        const int lo = std::min(s.cursorIndex, s.markerIndex);
        const int hi = std::max(s.cursorIndex, s.markerIndex);
        lines.push_back({FormatText("%s %s-%s %s", LoadString(str::kBandLevel).c_str(),
                                    CursorPosition(*item, lo).c_str(),
                                    CursorPosition(*item, hi).c_str(), xUnit.c_str()),
                         ValueWithUnit(TrendSeriesValue(s, *item, channel, kTrendSeriesBand),
                                       item->isOctave() ? db : unit)});
    } else if ((s.trendKind & kTrendOnCursor) != 0 && s.cursorIndex >= 0) {
        lines.push_back({FormatText("%s %s %s", LoadString(str::kCursorLevel).c_str(),
                                    CursorPosition(*item, s.cursorIndex).c_str(), xUnit.c_str()),
                         ValueWithUnit(TrendSeriesValue(s, *item, channel, kTrendSeriesCursor),
                                       item->isOctave() ? db : unit)});
    }

    switch (d.measureType) {
        case kMeasureManual:
            lines.push_back({LoadString(str::kEnteredValue), ValueWithUnit(v[0], unit)});
            break;
        case kMeasureOverall:
            lines.push_back({LoadString(str::kOverallLevel), ValueWithUnit(v[0], unit)});
            break;
        case kMeasurePeakFactor:
            lines.push_back({LoadString(str::kPeakFactor), ValueWithUnit(v[0], {})});
            lines.push_back({LoadString(str::kRmsValue), ValueWithUnit(v[1], unit)});
            break;
        case kMeasureExcess:
            lines.push_back({LoadString(str::kExcess), ValueWithUnit(v[0], {})});
            break;
        case kMeasureAmplitudePhase: {
            const std::string label =
                LoadString(str::kAmplitude) + "/" + LoadString(str::kPhase) + " (";
            for (int h = 0; h < 2; ++h) {
                const float amplitude = v[static_cast<size_t>(2 * h)];
                const float phase = v[static_cast<size_t>(2 * h + 1)];
                std::string value = "-";
                if (Usable(amplitude) && Usable(phase))
                    value = FormatText("%s %s / %0.1f%s", FormatValue(amplitude).c_str(),
                                       unit.c_str(), static_cast<double>(phase), kDegree);
                lines.push_back(
                    {label + LoadString(h == 0 ? str::kHarm1x : str::kHarm2x) + ")", value});
            }
            break;
        }
        case kMeasureSpectrum:
            if (d.rangeType == kRangeEnvelope) {
                lines.push_back({LoadString(str::kModulation), ValueWithUnit(v[0], db)});
                lines.push_back({LoadString(str::kDensity), ValueWithUnit(v[1], db)});
            } else if (d.rangeType == kRangeThirdOctave) {
                lines.push_back({LoadString(str::kOctavePower), ValueWithUnit(v[0], db)});
            } else {
                lines.push_back({LoadString(str::kOverallLevel), ValueWithUnit(v[0], unit)});
            }
            break;
        case kMeasureWaveform:
            if (d.rangeType == kRangeEnvelope)
                lines.push_back({LoadString(str::kModulation), ValueWithUnit(v[0], db)});
            else
                lines.push_back({LoadString(str::kOverallLevel), ValueWithUnit(v[0], unit)});
            break;
        default:
            break;
    }

    if (d.mode == kModeStartStop && std::isfinite(item->speed))
        lines.push_back({LoadString(str::kRotationSpeed),
                         FormatText("%d %s", static_cast<int>(std::lround(item->speed)),
                                    LoadString(str::kRpm).c_str())});
    if (d.mode == kModeSingle)
        lines.push_back({LoadString(str::kAlarming), DataStatusText(item->status[c]), false,
                         static_cast<int>(item->status[c])});
    const float temperature = v[6];
    if (Usable(temperature) && temperature > -1000 && temperature < 1000)
        lines.push_back({LoadString(str::kTemperature),
                         FormatText("%0.01f%sC", static_cast<double>(temperature), kDegree)});
    if (s.compareMode && !item->channelText[c].empty())
        lines.push_back({LoadString(str::kMeasure), item->channelText[c]});
    return lines;
}

std::string TraceLabel(const AnalysisItem& item, bool withTime) {
    const uint8_t mode = item.descriptor.mode;
    if (mode == kModeSingle) {
        if (!std::isfinite(item.date) || std::fabs(item.date) > kMaxOleDays) return {};
        const SystemTime t = FromOleDate(item.date);
        return withTime ? DateTimeText(t) : DateOnlyText(t);
    }
    if (!std::isfinite(item.trendX)) return {};
    return FormatValue(static_cast<float>(item.trendX)) + " " + TrendXTitle(mode);
}

bool RecordedOnOneDay(const std::vector<AnalysisItem>& items) {
    std::vector<std::string> days;
    for (const AnalysisItem& item : items) {
        if (item.descriptor.mode != kModeSingle) continue;
        std::string day = TraceLabel(item, false);
        if (day.empty()) continue;
        if (std::find(days.begin(), days.end(), day) != days.end()) return true;
        days.push_back(std::move(day));
    }
    return false;
}

std::vector<HintLine> TrendHintPlaceLines(const DrawState& s, int itemIndex) {
    std::vector<HintLine> lines;
    const AnalysisItem* item = ItemAt(s, itemIndex);
    if (item == nullptr) return lines;
    const uint8_t mode = item->descriptor.mode;
    if (mode == kModeSingle) {
        const std::string date = TraceLabel(*item);
        if (!date.empty()) lines.push_back({date, {}, true});
        return lines;
    }
    const std::string xTitle = TrendXTitle(mode);
    lines.push_back(
        {LoadString(str::kPosition), FormatValue(static_cast<float>(item->trendX)) + " " + xTitle});
    return lines;
}

int NextData(DrawState& s, bool* reselect) {
    return StepData(s, true, reselect);
}

int PreviousData(DrawState& s, bool* reselect) {
    return StepData(s, false, reselect);
}

CommandState ViewCommandState(const DrawState& s, int commandId) {
    CommandState st;
    const bool curvesModes = InModes(s, {kDisplaySeveralCurves, kDisplaySeveralOctaves});
    switch (commandId) {
        case cmd::kTrend:
            st.enabled = curvesModes;
            st.pressed =
                curvesModes && s.trendOn && (s.trendKind & (kTrendOnCursor | kTrendOnBand)) == 0;
            break;
        case cmd::kTrendOnCursor:
            st.enabled = curvesModes && s.currentItem >= 0 && s.cursorIndex >= 0;
            st.pressed = curvesModes && s.trendOn && !s.waterfallOn &&
                         (s.trendKind & (kTrendOnCursor | kTrendOnBand)) != 0;
            break;
        case cmd::kWaterfall:
            st.enabled = curvesModes && (s.items.empty() || s.items.front().descriptor.mode <= 2);
            st.pressed = curvesModes && s.waterfallOn;
            break;
        case cmd::kSelectedData:
            st.enabled = curvesModes && s.currentItem >= 0;
            st.pressed = curvesModes && !s.trendOn && !s.waterfallOn;
            break;
        case cmd::kTemperature: {
            const bool modes = InModes(s, {kDisplaySeveralCurves, kDisplayScalarTrend});
            st.enabled = modes && s.trendOn;
            st.pressed = modes && (s.trendKind & kTrendTemperature) != 0;
            break;
        }
        case cmd::kView2D:
            st.enabled = s.waterfallOn && !(s.waterfallSkewX == 0 && s.waterfallSkewY == 0);
            break;
        case cmd::kOrbit: {
            const AnalysisItem* cur = s.current();
            const bool bothHeld = cur != nullptr && (cur->channels & 3) == 3;
            st.enabled = !s.items.empty() &&
                         s.items.front().descriptor.measureType == kMeasureWaveform &&
                         (s.channelMask == 3 || bothHeld);
            st.pressed = s.orbitOn;
            break;
        }
        default:
            break;
    }
    return st;
}

ViewCommandOutcome ApplyViewCommand(DrawState& s, int commandId) {
    ViewCommandOutcome out;
    if (!ViewCommandState(s, commandId).enabled) return out;
    out.applied = true;
    switch (commandId) {
        case cmd::kTrend:
            ShowTrend(s, kTrendMeasureData | (FirstIsAmplitudePhase(s) ? kTrendAmplitudePhase : 0));
            out.logText = "Show TRAND";
            out.reselect = true;
            break;
        case cmd::kTrendOnCursor: {
            const bool band =
                s.cursorIndex >= 0 && s.markerIndex >= 0 && s.cursorIndex != s.markerIndex;
            ShowTrend(s, band ? kTrendOnBand : kTrendOnCursor);
            out.logText = "Show trand to cursor";
            out.reselect = true;
            break;
        }
        case cmd::kWaterfall:
            s.waterfallOn = true;
            s.trendOn = false;
            out.logText = "Show CASCAD";
            out.reselect = true;
            break;
        case cmd::kSelectedData:
            s.trendOn = false;
            s.waterfallOn = false;
            out.logText = "Show data";
            out.reselect = true;
            break;
        case cmd::kTemperature:
            out.logText = (s.trendKind & kTrendTemperature) != 0 ? "Hide temperature trand"
                                                                 : "Show temperature trand";
            s.trendKind ^= kTrendTemperature;
            out.refreshPanel = true;
            break;
        case cmd::kView2D:
            s.waterfallSkewX = 0;
            s.waterfallSkewY = 0;
            out.logText = "Show 2D";
            break;
        case cmd::kOrbit:
            out.logText = s.orbitOn ? "Hide ORBIT" : "Show ORBIT";
            s.orbitOn = !s.orbitOn;
            break;
        default:
            out.applied = false;
            break;
    }
    return out;
}

}  // namespace tandrel
