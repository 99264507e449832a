/*
 * Builds the text rows of the cursor pane from a DrawState, reading only and keeping no state
 * between calls. CursorPanelRows picks the path: in trend mode it writes rows for the current and
 * the marked data set and, when both exist, their difference. Otherwise it writes cursor rows,
 * then optional subharmonic and harmonic rows, then marker rows, the cursor-marker difference and
 * optional sideband rows, so groups come out in PanelGroup order. Every sample read goes through
 * SampleAt, so a bad index gives an empty or missing value, never a read past the samples.
 */
#include "analysis/CursorPanel.h"

#include <cmath>
#include <cstdint>

#include "analysis/AnalysisLoading.h"
#include "analysis/TrendSeries.h"
#include "analysis/ValueFormat.h"
#include "editing/DataStatus.h"
#include "platform/Clock.h"
#include "storage/DbSettings.h"
#include "storage/RecordText.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Positions (X values and their differences) are written with this many significant digits; values
// use the general digits setting of FormatValue.
constexpr int kPositionDigits = 5;
// UTF-8 bytes appended directly after the phase difference in the amplitude/phase row.
const char* const kDegree = "\xC2\xB0";
// Shown after a harmonic or subharmonic position whose line has no set value, so the row still
// reads "position / value".
const char* const kMissing = "---";

// An empty unit leaves the bare number; otherwise the unit goes through ShowSquared after one
// space.
std::string WithUnit(const std::string& number, const std::string& unit) {
    return unit.empty() ? number : FormatText("%s %s", number.c_str(), ShowSquared(unit).c_str());
}

std::string Position(double x, const AnalysisItem& item) {
    return WithUnit(FormatValue(static_cast<float>(x), kPositionDigits), item.xTitle);
}

// An unset value gives an empty string, which the pane shows as a blank cell.
std::string Value(float v, const AnalysisItem& item) {
    if (!IsSet(v)) return {};
    return WithUnit(FormatValue(v), AmplitudeUnitText(item));
}

// The RMS of a waveform's stretch is in the form the database's units
// calibration gives its quantity (ComputeLevels takes the same one), though
// the samples themselves are in none.
std::string WaveformLevel(float v, const AnalysisItem& item, const DbSettings* db) {
    // Falls back to the plain amplitude unit when the value is unset, no database settings are
    // given, or the quantity lies past displacement, where no units calibration is looked up.
    if (!IsSet(v) || db == nullptr || item.descriptor.quantity > kQuantityDisplacement)
        return Value(v, item);
    const int form = UnitsCalibrationFor(item.descriptor.quantity, *db);
    return WithUnit(FormatValue(v), AmplitudeUnitText(item.yTitle, form));
}

// Linear X of a fractional index, e.g. x0 = 0, step 0.5, index 4 gives 2.0.
double PointAt(const AnalysisItem& item, double index) {
    return item.x0 + index * item.step();
}

// Checks the channel, the item's point count and the stored sample count; on false `v` is left
// unchanged.
bool SampleAt(const AnalysisItem& item, int channel, long index, float& v) {
    if (!item.hasChannel(channel) || index < 0 || index >= item.count) return false;
    const auto& samples = item.samplesOf(channel);
    if (static_cast<size_t>(index) >= samples.size()) return false;
    v = samples[static_cast<size_t>(index)];
    return true;
}

// Linear interpolation between the two lines around x: with x0 = 0, step 2 and x = 5, p = 2.5 and
// k = 2, giving a + (b - a) * 0.5. Not set when the step is not positive or line k is missing; the
// last line's own value when k + 1 is missing.
float Interpolated(const AnalysisItem& item, int channel, double x) {
    const double df = item.step();
    if (df <= 0) return NotSet();
    const double p = (x - item.x0) / df;
    const long k = static_cast<long>(std::floor(p));
    float a = 0, b = 0;
    if (!SampleAt(item, channel, k, a)) return NotSet();
    if (!SampleAt(item, channel, k + 1, b)) return a;
    return static_cast<float>(a + (b - a) * (p - static_cast<double>(k)));
}

// X and value of the cursor (or of the marker) on the channel; false when unset.
struct Mark {
    // False when the cursor (or marker) index is negative; then x and value mean nothing.
    bool set = false;
    double x = 0;
    float value = 0;
};

// A positive exact position is a refined one: its X is used as is, and its value comes from the
// stored exact amplitude when that is not negative, else from interpolation. Without refinement
// the X is the line's X and the value that line's sample.
Mark MarkOf(const DrawState& s, const AnalysisItem& item, int channel, bool marker) {
    const int index = marker ? s.markerIndex : s.cursorIndex;
    const float exact = marker ? s.markerExact : s.cursorExact;
    const auto& exactAmplitude = marker ? s.markerExactAmplitude : s.cursorExactAmplitude;
    Mark m;
    if (index < 0) return m;
    m.set = true;
    if (exact > 0) {
        m.x = exact;
        // `channel & 1` keeps the index at 0 or 1 for the two-element amplitude array.
        const float a = exactAmplitude[static_cast<size_t>(channel & 1)];
        m.value = a >= 0 ? a : Interpolated(item, channel, exact);
    } else {
        m.x = PointAt(item, index);
        if (!SampleAt(item, channel, index, m.value)) m.value = NotSet();
    }
    return m;
}

// Always pushes exactly two rows; no item writes "not selected" as position and leaves the value
// empty, an unset mark leaves both empty.
void AddMarkRows(std::vector<PanelRow>& rows, int group, const DrawState& s,
                 const AnalysisItem* item, int channel, bool marker) {
    PanelRow position{group, LoadString(str::kPosition), {}, LoadString(str::kPositionTip)};
    PanelRow value{group, LoadString(str::kValue), {}, LoadString(str::kValueTip)};
    if (!item) {
        position.value = LoadString(str::kNotSelected);
    } else if (const Mark m = MarkOf(s, *item, channel, marker); m.set) {
        position.value = Position(m.x, *item);
        value.value = Value(m.value, *item);
    }
    rows.push_back(std::move(position));
    rows.push_back(std::move(value));
}

// Harmonic (n*f) or subharmonic (f/n) cursors, n = 2..K, at whole lines.
void AddOrderRows(std::vector<PanelRow>& rows, int group, const DrawState& s,
                  const AnalysisItem* item, int channel) {
    const bool harmonics = group == kPanelHarmonics;
    const double df = item ? item->step() : 0;
    // The refined cursor X when there is one, else the cursor line times the step.
    const double fc = s.cursorExact > 0 ? s.cursorExact : s.cursorIndex * df;
    // No rows when harmonicsCount is below 2; e.g. 4 gives rows 2, 3 and 4.
    for (int n = 2; n <= s.harmonicsCount; ++n) {
        PanelRow row{group, harmonics ? FormatText("%d", n) : FormatText("1/%d", n), {}, {}};
        // Rows keep an empty value without an item, with the cursor unset or with a step that is
        // not positive.
        if (item && s.cursorIndex >= 0 && df > 0) {
            const double f = harmonics ? fc * n : fc / n;
            const std::string position = Position(f, *item);
            float v = 0;
            const long line = static_cast<long>(std::floor(f / df));
            if (SampleAt(*item, channel, line, v) && IsSet(v))
                row.value = FormatText("%s / %s", position.c_str(), Value(v, *item).c_str());
            else
                row.value = FormatText("%s / %s", position.c_str(), kMissing);
        }
        rows.push_back(std::move(row));
    }
}

// Called only with both cursor and marker set. The position difference is signed (cursor minus
// marker); the value difference needs both values set.
void AddDifferenceRows(std::vector<PanelRow>& rows, const DrawState& s, const AnalysisItem& item,
                       int channel, const DbSettings* db) {
    const Mark c = MarkOf(s, item, channel, false);
    const Mark m = MarkOf(s, item, channel, true);
    const std::string tip = LoadString(str::kDifferenceTip);
    rows.push_back({kPanelDifference, LoadString(str::kPosition), Position(c.x - m.x, item), tip});
    const bool valued = IsSet(c.value) && IsSet(m.value);
    rows.push_back({kPanelDifference, LoadString(str::kValue),
                    valued ? Value(c.value - m.value, item) : std::string(), tip});
    // The band level between cursor and marker, already stored on the item for this channel.
    const float level = item.bandLevel[static_cast<size_t>(channel & 1)];
    // Waveforms show it as power, non-octave spectra as level; other kinds get no third row.
    if (item.isWaveform()) {
        rows.push_back({kPanelDifference, LoadString(str::kPower), WaveformLevel(level, item, db),
                        LoadString(str::kPowerTip)});
    } else if (item.descriptor.measureType == kMeasureSpectrum && !item.isOctave()) {
        rows.push_back({kPanelDifference, LoadString(str::kLevel), Value(level, item),
                        LoadString(str::kLevelTip)});
    }
}

// Sidebands around the marker at the cursor-marker spacing, as the painter
// places them: only inside the window and the data, the cursor's own line
// counted but shown like any other.
void AddSidebandRows(std::vector<PanelRow>& rows, const DrawState& s, const AnalysisItem* item,
                     int channel) {
    const int k = s.harmonicsCount;
    // Sidebands need two distinct set lines on an item of more than one point; otherwise every row
    // is still pushed, with an empty value.
    const bool active = item && s.cursorIndex >= 0 && s.markerIndex >= 0 &&
                        s.cursorIndex != s.markerIndex && item->count > 1;
    // Spacing in whole lines, e.g. marker 100 and cursor 110 give 10.
    const int spacing = active ? std::abs(s.cursorIndex - s.markerIndex) : 0;
    const int windowEnd = s.zoomStart + s.zoomLength;
    const std::string tipFormat = LoadString(str::kSideCursorTip);
    // 2K + 1 rows, orders -K..+K, the marker's own line as order 0.
    for (int order = -k; order <= k; ++order) {
        PanelRow row{kPanelSidebands,
                     order < 0   ? FormatText("-%d", -order)
                     : order > 0 ? FormatText("+%d", order)
                                 : std::string("0"),
                     {},
                     FormatText(tipFormat.c_str(), order)};
        if (active) {
            const long line = static_cast<long>(s.markerIndex) + static_cast<long>(order) * spacing;
            float v = 0;
            // Inside the visible window [zoomStart, zoomStart + zoomLength) and below the item's
            // count; SampleAt also rejects negative lines.
            const bool inside = line >= s.zoomStart && line < windowEnd && line < item->count;
            if (inside && SampleAt(*item, channel, line, v)) {
                row.value = FormatText("%s / %s", Position(PointAt(*item, line), *item).c_str(),
                                       Value(v, *item).c_str());
            }
        }
        rows.push_back(std::move(row));
    }
}

// ---- Trend mode -----------------------------------------------------------------------

std::string DateText(double oleDate) {
    return DateTimeText(FromOleDate(oleDate));
}

std::string AmplitudePhaseLabel(unsigned harm) {
    return LoadString(str::kAmplitude) + "/" + LoadString(str::kPhase) + " (" + LoadString(harm) +
           ")";
}

std::string DecibelValue(float v) {
    if (!IsSet(v)) return {};
    return FormatText("%s %s", FormatValue(v).c_str(), LoadString(str::kDecibel).c_str());
}

// The trend channel: the panel channel when the data set has it, else its other one.
int TrendChannel(const AnalysisItem& item, int panelChannel) {
    if (item.channels >> panelChannel & 1) return panelChannel;
    return (item.channels >> (1 - panelChannel) & 1) ? 1 - panelChannel : panelChannel;
}

// The lines of the data set's trend hint, so that the pane and the hint
// beside the trend point read the same; the place (date or position) comes
// first, with the data set's number.
void AddTrendItemRows(std::vector<PanelRow>& rows, int group, const DrawState& s, int index,
                      int panelChannel) {
    // An index outside the items gives a single "not selected" position row.
    if (index < 0 || index >= s.itemCount()) {
        rows.push_back({group, LoadString(str::kPosition), LoadString(str::kNotSelected), {}});
        return;
    }
    const AnalysisItem& item = s.items[static_cast<size_t>(index)];
    const int c = TrendChannel(item, panelChannel);
    rows.push_back({group, LoadString(c == 0 ? str::kChannelA : str::kChannelB), {}, {}});
    // Single measurements are placed by date, the other modes by their trend X.
    const std::string place =
        item.descriptor.mode == kModeSingle ? DateText(item.date) : FormatValue(item.trendX);
    rows.push_back({group, LoadString(str::kPosition),
                    FormatText("%d, %s", index + 1, place.c_str()), LoadString(str::kPositionTip)});
    // Title lines of the hint carry no value and are left out of the pane.
    for (const HintLine& line : TrendHintLines(s, index, c))
        if (!line.title) rows.push_back({group, line.label, line.value, {}});
    for (const HintLine& line : TrendHintPlaceLines(s, index))
        if (!line.title) rows.push_back({group, line.label, line.value, {}});
}

// Zero when the 0 dB level is not positive or v is not above it (NaN included); v = 10 over 1
// gives 20 dB.
double Decibels(float v, double zeroLevel) {
    if (!(zeroLevel > 0) || !(v > zeroLevel)) return 0;
    return 20 * std::log10(v / zeroLevel);
}

void AddTrendDifferenceRows(std::vector<PanelRow>& rows, const DrawState& s, int panelChannel,
                            const DbSettings* db) {
    // Both indices are checked by the caller before this is called.
    const AnalysisItem& a = s.items[static_cast<size_t>(s.currentItem)];
    const AnalysisItem& b = s.items[static_cast<size_t>(s.markerItem)];
    // Each data set may take a different channel when it lacks the panel's one.
    const int ca = TrendChannel(a, panelChannel);
    const int cb = TrendChannel(b, panelChannel);
    const auto& va = a.values[static_cast<size_t>(ca)];
    const auto& vb = b.values[static_cast<size_t>(cb)];
    const std::string tip = LoadString(str::kDifferenceTip);
    const uint8_t type = a.descriptor.measureType;
    const bool both = IsSet(va[0]) && IsSet(vb[0]);
    // Absolute difference of the main values; not set unless both are set.
    const float delta = both ? std::fabs(va[0] - vb[0]) : NotSet();

    if (type == kMeasureAmplitudePhase) {
        std::string value;
        if (both && IsSet(va[1]) && IsSet(vb[1])) {
            // Absolute phase difference folded into 0..360, e.g. 350 and 10 give 340.
            const double phase = std::fmod(std::fabs(static_cast<double>(va[1]) - vb[1]), 360.0);
            value = FormatText("%s / %0.01f%s", Value(delta, a).c_str(), phase, kDegree);
        }
        rows.push_back({kPanelDifference, AmplitudePhaseLabel(str::kHarm1x), value, tip});
    } else if (type == kMeasureSpectrum) {
        const bool octave = a.descriptor.rangeType == kRangeThirdOctave;
        const unsigned label = octave ? str::kOctavePower : str::kOverallLevel;
        std::string value;
        // Envelope spectra show the plain difference with the decibel unit; other spectra take
        // each value in dB against the quantity's 0 dB level (1 without settings or for an unknown
        // quantity) and show the absolute difference, e.g. 10 and 1 over level 1 give 20 dB.
        if (both && a.descriptor.rangeType == kRangeEnvelope) {
            value = DecibelValue(delta);
        } else if (both) {
            const uint8_t q = a.descriptor.quantity;
            const double zero = db && q < kQuantityCount ? db->zeroDbLevel[q] : 1.0;
            value = DecibelValue(
                static_cast<float>(std::fabs(Decibels(va[0], zero) - Decibels(vb[0], zero))));
        }
        rows.push_back({kPanelDifference, LoadString(label), value, tip});
    } else {
        // Peak-factors and excess are ratios, without the unit of their signal.
        const bool ratio = type == kMeasurePeakFactor || type == kMeasureExcess;
        rows.push_back({kPanelDifference,
                        LoadString(type == kMeasurePeakFactor ? str::kPeakFactor
                                   : type == kMeasureExcess   ? str::kExcess
                                                              : str::kOverallLevel),
                        !both   ? std::string()
                        : ratio ? FormatValue(delta)
                                : Value(delta, a),
                        tip});
    }

    // Single measurements differ in elapsed time; other modes in trend X, in rpm for start-stop
    // and in seconds otherwise.
    if (a.descriptor.mode == kModeSingle) {
        rows.push_back(
            {kPanelDifference, LoadString(str::kTime), ElapsedText(a.date, b.date), tip});
    } else {
        const unsigned unit = a.descriptor.mode == kModeStartStop ? str::kRpm : str::kSeconds;
        const float dx = static_cast<float>(std::fabs(a.trendX - b.trendX));
        rows.push_back({kPanelDifference, LoadString(str::kTrendPosition),
                        FormatText("%s %s", FormatValue(dx, kPositionDigits).c_str(),
                                   LoadString(unit).c_str()),
                        tip});
    }
}

}  // namespace

// An unknown group gives an empty title.
std::string PanelGroupTitle(int group) {
    switch (group) {
        case kPanelCursor:
            return LoadString(str::kCursor);
        case kPanelSubharmonics:
            return LoadString(str::kSubharmonics);
        case kPanelHarmonics:
            return LoadString(str::kHarmonics);
        case kPanelMarker:
            return LoadString(str::kMarker);
        case kPanelDifference:
            return LoadString(str::kDifference);
        case kPanelSidebands:
            return LoadString(str::kSideCursors);
        default:
            return {};
    }
}

std::string ElapsedText(double date1, double date2) {
    // The absolute difference makes the order of the two dates irrelevant.
    const double days = std::fabs(date1 - date2);
    // Whole seconds of the difference; rounding takes away the float noise of
    // OLE dates, whose fraction of a day is rarely exact.
    const long long total = std::llround(days * 86400.0);
    // E.g. 1.5 days: total 129600 s, giving 1 day, 12 hours, 00 minutes, 00 seconds.
    const long long d = total / 86400;
    const int h = static_cast<int>(total / 3600 % 24);
    const int m = static_cast<int>(total / 60 % 60);
    const int sec = static_cast<int>(total % 60);
    return FormatText("%d%s%02d%s%02d%s%02d%s", static_cast<int>(d), LoadString(str::kDays).c_str(),
                      h, LoadString(str::kHours).c_str(), m, LoadString(str::kMinutes).c_str(), sec,
                      LoadString(str::kSecondsShort).c_str());
}

std::vector<PanelRow> CursorPanelRows(const DrawState& s, int panelChannel, const DbSettings* db) {
    // Any panel channel other than 1 is treated as channel A.
    const int channel = panelChannel == 1 ? 1 : 0;
    std::vector<PanelRow> rows;
    // Trend mode returns here and shows none of the cursor tool rows.
    if (s.trendOn) {
        AddTrendItemRows(rows, kPanelCursor, s, s.hasCurrent() ? s.currentItem : -1, channel);
        AddTrendItemRows(rows, kPanelMarker, s, s.markerItem, channel);
        // The difference needs both a current and a valid marked data set.
        if (s.hasCurrent() && s.markerItem >= 0 && s.markerItem < s.itemCount())
            AddTrendDifferenceRows(rows, s, channel, db);
        return rows;
    }

    const AnalysisItem* item = s.current();
    // The tools' rows belong to the current recording: a scheme, a route, a
    // balancing job, or a waterfall (a comparison's, a measure's) in which no
    // recording is picked yet has none, whatever tools are switched on.
    const bool loaded = item != nullptr;
    AddMarkRows(rows, kPanelCursor, s, item, channel, false);
    // Order cursors appear only with the plain Y mode (0) and their flag; subharmonics come before
    // harmonics to keep the group order.
    if (loaded && s.yMode == 0 && (s.analysisFlags & kShowSubharmonics))
        AddOrderRows(rows, kPanelSubharmonics, s, item, channel);
    if (loaded && s.yMode == 0 && (s.analysisFlags & kShowHarmonics))
        AddOrderRows(rows, kPanelHarmonics, s, item, channel);
    // Marker rows come after the order rows so that groups follow PanelGroup order.
    AddMarkRows(rows, kPanelMarker, s, item, channel, true);
    // Difference rows need a current item and both cursor and marker set.
    if (item && s.cursorIndex >= 0 && s.markerIndex >= 0)
        AddDifferenceRows(rows, s, *item, channel, db);
    if (loaded && (s.analysisFlags & kShowSidebands)) AddSidebandRows(rows, s, item, channel);
    return rows;
}

}  // namespace tandrel
