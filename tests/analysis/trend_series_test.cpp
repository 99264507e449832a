/*
 * Tests the helpers that turn analysis recordings into trend plots. They cover series names with
 * their units, rounded axis ranges and how those ranges agree with a span built while painting,
 * and the values of cursor and band series. They also cover time-axis and trace labels, stepping
 * between recordings inside the visible window, and the enabled, pressed and applied state of the
 * view commands. Most tests build a DrawState by hand from OverallItem recordings and compare one
 * function's result with fixed text or numbers. The fixture sets English and resets the program
 * settings before every test, because the expected strings depend on both.
 */
#include "analysis/TrendSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/PlotLabels.h"
#include "analysis/ValueFormat.h"
#include "editing/DataStatus.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "storage/RecordLabels.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/record_values.h"

namespace tandrel {
namespace {

using testing::Ole;

// Returns a zero-initialised descriptor with only the measure type, range and mode filled in.
AcquisitionDescriptor Descriptor(uint8_t type, uint8_t range = kRangeStandard,
                                 uint8_t mode = kModeSingle) {
    AcquisitionDescriptor d{};
    d.measureType = type;
    d.rangeType = range;
    d.mode = mode;
    return d;
}

// A scalar recording: no samples, values 0..6 per channel, all not set
// unless given.
AnalysisItem OverallItem(double date, float a0, float b0 = NotSet(),
                         uint8_t type = kMeasureOverall) {
    // Fills every value slot of every channel with NotSet first, so only the values passed in take
    // part in ranges and hints.
    AnalysisItem item;
    item.descriptor = Descriptor(type);
    item.yTitle = "mm/sec";
    item.date = item.trendX = date;
    for (auto& ch : item.values) ch.fill(NotSet());
    item.values[0][0] = a0;
    item.channels = 1;
    if (IsSet(b0)) {
        item.values[1][0] = b0;
        // The tests use 3 for a recording that holds both channels A and B, the same value they
        // give channelMask to show both.
        item.channels = 3;
    }
    return item;
}

class TrendSeriesTest : public ::testing::Test {
  protected:
    // Names, number formats and date forms all come from the language and the settings, so both
    // are reset before each test. This also undoes any language a previous test left switched.
    void SetUp() override {
        SetLanguage(Language::English);
        Settings().Reset();
    }
};

TEST_F(TrendSeriesTest, NamesSeriesByMeasureAndRange) {
    struct Case {
        AcquisitionDescriptor d;
        std::string unit;
        int series;
        std::string name;
    };
    // Envelope and third-octave names ignore the unit in yTitle, and slots without a meaning for
    // the measure give an empty name. The literal holding the degree sign is split before the C,
    // because a hex escape would otherwise take in the following C as one more hex digit.
    const std::vector<Case> cases = {
        {Descriptor(kMeasureOverall), "mm/sec", 0, "Overall level(mm/sec)"},
        {Descriptor(kMeasureOverall), "m/s^", 0, "Overall level(m/s\xC2\xB2)"},
        {Descriptor(kMeasureManual), "kPa", 0, "Entered value(kPa)"},
        {Descriptor(kMeasurePeakFactor), "mm/sec", 0, "Peak-factor"},
        {Descriptor(kMeasurePeakFactor), "mm/sec", 1, "RMS value(mm/sec)"},
        {Descriptor(kMeasureExcess), "mm/sec", 4, "Excess dispersion"},
        {Descriptor(kMeasureAmplitudePhase), "mm/sec", 0, "Amplitude x1(mm/sec)"},
        {Descriptor(kMeasureAmplitudePhase), "mm/sec", 1, "Phase x1(\xC2\xB0)"},
        {Descriptor(kMeasureAmplitudePhase), "mm/sec", 2, "Amplitude x2(mm/sec)"},
        {Descriptor(kMeasureAmplitudePhase), "mm/sec", 3, "Phase x2(\xC2\xB0)"},
        {Descriptor(kMeasureSpectrum, kRangeEnvelope), "m/s^%", 0, "Modulation(dB)"},
        {Descriptor(kMeasureSpectrum, kRangeEnvelope), "m/s^%", 1, "Density(dB)"},
        {Descriptor(kMeasureSpectrum, kRangeEnvelope), "m/s^%", 4, "Modulation dispersion"},
        {Descriptor(kMeasureSpectrum, kRangeThirdOctave), "dB", 0, "Power(dB)"},
        {Descriptor(kMeasureSpectrum, kRangeThirdOctave), "dB", 4, "Maximum level dispersion"},
        {Descriptor(kMeasureSpectrum), "mm/sec", 0, "Overall level(mm/sec)"},
        {Descriptor(kMeasureSpectrum), "mm/sec", 1, ""},
        {Descriptor(kMeasureWaveform, kRangeEnvelope), "dB", 0, "Modulation(dB)"},
        {Descriptor(kMeasureOverall), "mm/sec", 6,
         "Temperature(\xC2\xB0"
         "C)"},
        {Descriptor(kMeasureOverall), "mm/sec", 7, "On cursor(mm/sec)"},
        {Descriptor(kMeasureOverall), "mm/sec", 8, "On band(mm/sec)"},
        {Descriptor(kMeasureOverall), "mm/sec", 9, ""},
    };
    for (const Case& c : cases) {
        AnalysisItem item;
        item.descriptor = c.d;
        item.yTitle = c.unit;
        EXPECT_EQ(TrendSeriesName(item, c.series), c.name)
            << "type " << int(c.d.measureType) << " range " << int(c.d.rangeType) << " series "
            << c.series;
    }
}

// The bounds may come in either order: 5 and 0.037 give 0..5. The maximum is rounded up (0.037 to
// 0.04, 7.3 to 8) and a negative minimum is rounded down (-2.2 to -3). A temperature axis stays
// 0..100 unless its maximum is plausibly hot (480 becomes 500), a phase axis ends at 360, and a
// flat 0..0 series still gets 0..1 so that min stays below max.
TEST_F(TrendSeriesTest, RoundsEachSeriesAxisByItsKind) {
    struct Case {
        const char* what;
        double min, max;
        bool temperature, phase;
        double wantMin, wantMax;
    };
    const std::vector<Case> cases = {
        {"positive minimum starts at zero", 5, 0.037, false, false, 0, 5},
        {"small maximum", 0.01, 0.037, false, false, 0, 0.04},
        {"negative minimum kept below zero", -3, 7, false, false, -3, 7},
        {"negative minimum widened", -2.2, 7.3, false, false, -3, 8},
        {"room temperature gets 0..100", 18, 25, true, false, 0, 100},
        {"absurd hot sensor clipped", 20, 1500, true, false, 0, 100},
        {"below absolute zero starts at 0", -300, 40, true, false, 0, 100},
        {"hot but plausible kept", 20, 480, true, false, 0, 500},
        {"phase ends at 360", 10, 350, false, true, 0, 360},
        {"flat series still has an axis", 0, 0, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        const SeriesRange r = RoundSeriesRange(c.min, c.max, 400, c.temperature, c.phase);
        ASSERT_TRUE(r.valid) << c.what;
        EXPECT_NEAR(r.min, c.wantMin, 1e-9) << c.what;
        EXPECT_NEAR(r.max, c.wantMax, 1e-9) << c.what;
        EXPECT_LT(r.min, r.max) << c.what;
    }
    // A bound that is not finite gives no axis at all.
    EXPECT_FALSE(
        RoundSeriesRange(std::numeric_limits<double>::infinity(), 1, 400, false, false).valid);
}

TEST_F(TrendSeriesTest, RangesSkipUnsetHiddenAndNonFiniteValues) {
    DrawState s;
    s.items = {OverallItem(45000, 2.0f, 40.0f), OverallItem(45001, NotSet(), 50.0f),
               OverallItem(45002, 3.0f), OverallItem(45003, std::numeric_limits<float>::infinity()),
               OverallItem(45004, std::nanf(""))};
    // Series 6 holds the temperature, so 25 is its only value, and a temperature axis is drawn as
    // 0..100.
    s.items[0].values[0][6] = 25.0f;  // the only temperature
    s.channelMask = 1;                // channel B hidden: its 40 and 50 do not count

    // Channel A of series 0 holds 2 and 3; the unset value, the infinity and the NaN are skipped.
    // The positive minimum starts the axis at 0, giving 0..3. Series 1 has no set value, so its
    // range is invalid.
    auto r = SeriesRanges(s, 300);
    ASSERT_TRUE(r[0].valid);
    EXPECT_EQ(r[0].min, 0);
    EXPECT_NEAR(r[0].max, 3.0, 1e-9);
    EXPECT_FALSE(r[1].valid);
    ASSERT_TRUE(r[6].valid);
    EXPECT_EQ(r[6].max, 100);

    // Series not asked for are left alone.
    r = SeriesRanges(s, 300, 1);
    EXPECT_TRUE(r[0].valid);
    EXPECT_FALSE(r[6].valid);

    // With channel B shown, its 40 and 50 join series 0 and the maximum becomes 50.
    s.channelMask = 3;
    r = SeriesRanges(s, 300);
    EXPECT_NEAR(r[0].max, 50.0, 1e-9);

    // Without any recordings, every series range comes back invalid.
    s.items.clear();
    for (const SeriesRange& range : SeriesRanges(s, 300)) EXPECT_FALSE(range.valid);
}

// The painter takes the values it read once into a span per series; its
// axis must be the one SeriesRanges reads from the items themselves.
TEST_F(TrendSeriesTest, ASpanOfTheValuesGivesTheAxisOfTheRanges) {
    const std::vector<AlarmLine> levels = {{7.1f, kStatusAlarm, str::kAlarm},
                                           {4.5f, kStatusWarning, str::kWarning}};
    struct Case {
        const char* what;
        std::vector<float> values;  // channel A of series 0, one item each
        bool withLevels;
    };
    const float unset = NotSet();
    const std::vector<Case> cases = {
        {"values alone", {2.0f, 3.5f, 1.25f}, false},
        {"levels above the values widen the axis", {2.0f, 3.5f}, true},
        {"negative values", {-2.0f, 0.5f, -0.75f}, true},
        {"unset values are passed over", {unset, 2.5f, unset}, true},
        {"nothing set: no axis, levels or not", {unset, unset}, true},
    };
    for (const Case& c : cases) {
        DrawState s;
        s.trendOn = true;
        s.trendKind = kTrendMeasureData;
        // Only channel A is shown, so both ways of computing the axis see the same values.
        s.channelMask = 1;
        for (size_t i = 0; i < c.values.size(); ++i) {
            s.items.push_back(OverallItem(45000 + static_cast<double>(i), c.values[i]));
            if (c.withLevels) s.items.back().alarmLines = levels;
        }
        const std::vector<AlarmLine> shown = TrendAlarmLines(s);
        // TrendAlarmLines returns the levels only when the recordings carry them, and the painter
        // passes exactly these to the span.
        EXPECT_EQ(shown.size(), c.withLevels ? levels.size() : 0u) << c.what;
        for (int series : {0, 1}) {
            SeriesSpan span;
            for (const AnalysisItem& item : s.items) span.add(TrendSeriesValue(s, item, 0, series));
            // EXPECT_EQ on the doubles demands the very same rounding, not just a close result,
            // from both ways of building the axis.
            const SeriesRange want = SeriesRanges(s, 300)[static_cast<size_t>(series)];
            const SeriesRange got = span.axis(series, s.items.front(), shown, 300);
            EXPECT_EQ(got.valid, want.valid) << c.what << ", series " << series;
            EXPECT_EQ(got.min, want.min) << c.what << ", series " << series;
            EXPECT_EQ(got.max, want.max) << c.what << ", series " << series;
        }
    }
    // The levels stand on the axis of the values only.
    SeriesSpan span;
    span.add(2.0f);
    // The alarm levels widen the axis of series 0, which holds the values they apply to, but not
    // series 1, even though it holds the same value 2.
    EXPECT_GE(span.axis(0, OverallItem(45000, 2.0f), levels, 300).max, 7.1);
    EXPECT_LT(span.axis(1, OverallItem(45000, 2.0f), levels, 300).max, 7.1);
}

TEST_F(TrendSeriesTest, CursorAndBandSeriesNeedTheirCursors) {
    AnalysisItem item = OverallItem(45000, 1.0f);
    item.samples[0] = {0.5f, 0.7f, 0.9f};
    item.count = 3;
    item.bandLevel = {4.0f, 0.0f};
    DrawState s;
    s.items = {item};
    // The default DrawState has neither a cursor nor a marker, so both series are unset.
    EXPECT_FALSE(IsSet(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesCursor)));
    EXPECT_FALSE(IsSet(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesBand)));
    s.cursorIndex = 1;
    // The cursor series reads the sample of channel A at the cursor index: samples[0][1] is 0.7.
    EXPECT_FLOAT_EQ(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesCursor), 0.7f);
    EXPECT_FALSE(IsSet(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesBand)));
    s.markerIndex = 2;
    // The band series needs both the cursor and the marker, and then reads bandLevel[0], the value
    // for channel A.
    EXPECT_FLOAT_EQ(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesBand), 4.0f);
    s.cursorIndex = 7;  // beyond the samples
    EXPECT_FALSE(IsSet(TrendSeriesValue(s, s.items[0], 0, kTrendSeriesCursor)));
    // The recording has one channel, so channel B has no value in any series.
    EXPECT_FALSE(IsSet(TrendSeriesValue(s, s.items[0], 1, 0)));  // channel B absent
}

// Labels run from the latest time down to the start. Three hours over four steps gives 45-minute
// ticks, and only the two end labels carry the date below the time.
TEST_F(TrendSeriesTest, TimeLabelsChooseDatesOrTimesByWindow) {
    // Three hours in four steps: inner ticks carry the time only.
    auto labels = TimeAxisLabels(Ole(2026, 3, 5, 9), 3.0 / 24, 4, kModeSingle);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], "12:00:00\n05/03/2026");
    EXPECT_EQ(labels[1], "11:15:00");
    EXPECT_EQ(labels[2], "10:30:00");
    EXPECT_EQ(labels[3], "9:45:00");
    EXPECT_EQ(labels[4], "9:00:00\n05/03/2026");

    // More days than intervals: dates only.
    labels = TimeAxisLabels(Ole(2026, 1, 1), 40, 4, kModeSingle);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], "10/02/2026");
    EXPECT_EQ(labels[4], "01/01/2026");

    // A few days over four intervals: time over date everywhere.
    labels = TimeAxisLabels(Ole(2026, 1, 1), 2, 4, kModeSingle);
    EXPECT_EQ(labels[2], "0:00:00\n02/01/2026");

    // Characteristics and start-ups are numbers.
    labels = TimeAxisLabels(0, 120, 4, kModeCharacteristic);
    EXPECT_EQ(labels.front(), FormatValue(120.0f));
    EXPECT_EQ(labels.back(), FormatValue(0.0f));
    EXPECT_EQ(TrendXTitle(kModeCharacteristic), "sec");
    EXPECT_EQ(TrendXTitle(kModeStartStop), "RPM");

    // "Axis X splitting" of 0 still gives one interval.
    EXPECT_EQ(TimeAxisLabels(Ole(2026, 1, 1), 1, 0, kModeSingle).size(), 2u);
}

TEST_F(TrendSeriesTest, DegenerateTimeWindowsGiveNoLabels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A span of zero or less, a NaN start, an infinite span, or a start too far beyond the
    // calendar all give an empty list.
    EXPECT_TRUE(TimeAxisLabels(45000, 0, 4, kModeSingle).empty());
    EXPECT_TRUE(TimeAxisLabels(45000, -1, 4, kModeSingle).empty());
    EXPECT_TRUE(TimeAxisLabels(nan, 1, 4, kModeSingle).empty());
    EXPECT_TRUE(TimeAxisLabels(0, inf, 4, kModeCharacteristic).empty());
    EXPECT_TRUE(TimeAxisLabels(1e300, 1, 4, kModeSingle).empty());
}

// Five recordings on channel A (the third also on B) a day apart.
DrawState FiveDays() {
    // The window from 45000 over 4 days covers all five recordings. Channel A holds 1, 5, 9, 5 and
    // 7, and only the third recording also holds channel B, with 2.
    DrawState s;
    s.displayMode = kDisplayScalarTrend;
    s.items = {OverallItem(45000, 1), OverallItem(45001, 5), OverallItem(45002, 9, 2),
               OverallItem(45003, 5), OverallItem(45004, 7)};
    s.timeMin = 45000;
    s.timeMax = 45004;
    s.timeStart = 45000;
    s.timeSpan = 4;
    s.trendOn = true;
    s.trendKind = kTrendMeasureData;
    return s;
}

TEST_F(TrendSeriesTest, NextDataStepsInsideTheWindow) {
    DrawState s = FiveDays();
    s.currentItem = 0;
    s.cursorExact = 12;
    bool reselect = false;
    // Stepping to a new recording asks for a reselect and clears cursorExact to -1.
    EXPECT_EQ(NextData(s, &reselect), 1);
    EXPECT_TRUE(reselect);
    EXPECT_EQ(s.cursorExact, -1);

    // Channel B: only the third recording holds it.
    s.selectedChannel = 1;
    s.currentItem = 2;
    // No later recording holds channel B, so the current index comes back and reselect is cleared
    // even though it was true before.
    EXPECT_EQ(NextData(s, &reselect), 2);
    EXPECT_FALSE(reselect);
    s.selectedChannel = 0;

    // The window hides the last day: the step stops at the window's edge.
    s.timeSpan = 3;
    s.currentItem = 3;
    EXPECT_EQ(NextData(s, &reselect), 3);
    EXPECT_FALSE(reselect);
    EXPECT_EQ(PreviousData(s, &reselect), 2);
    EXPECT_TRUE(reselect);
}

// When the current recording lies outside the window, NextData picks the recording inside it with
// the largest channel-A value. The window 45001 to 45003.5 holds 5, 9 and 9, and the first 9, item
// 2, wins. It clears reselect and leaves cursorExact as it was.
TEST_F(TrendSeriesTest, NextDataFromOutsideTheWindowPicksItsLargestValue) {
    DrawState s = FiveDays();
    s.items[3].values[0][0] = 9;  // ties with item 2: the first wins
    s.timeStart = 45001;
    s.timeSpan = 2.5;
    s.currentItem = 0;  // left of the window
    s.cursorExact = 12;
    bool reselect = true;
    EXPECT_EQ(NextData(s, &reselect), 2);
    EXPECT_FALSE(reselect);
    EXPECT_EQ(s.cursorExact, 12);  // nothing else happens

    s.currentItem = -1;  // no current recording at all
    // A current index of -1 is treated like one outside the window, and PreviousData picks the
    // same largest value.
    EXPECT_EQ(PreviousData(s), 2);
}

TEST_F(TrendSeriesTest, OutsideTrendModeEveryRecordingIsReachable) {
    DrawState s = FiveDays();
    s.trendOn = false;
    s.timeSpan = 0;  // a window that would hide everything
    s.currentItem = 3;
    // With the trend off, the window is ignored. The second NextData still gives 4 and
    // PreviousData then gives 3, which shows that the first call moved currentItem to 4 and that
    // stepping stops at the last recording.
    EXPECT_EQ(NextData(s), 4);
    EXPECT_EQ(NextData(s), 4);
    EXPECT_EQ(PreviousData(s), 3);
}

TEST_F(TrendSeriesTest, CommandStatesFollowModeAndSwitches) {
    struct Case {
        const char* what;
        int command;
        void (*setup)(DrawState&);
        bool enabled, pressed;
    };
    const std::vector<Case> cases = {
        {"trend in a waterfall", cmd::kTrend, [](DrawState&) {}, true, false},
        {"trend shown", cmd::kTrend, [](DrawState& s) { s.trendOn = true, s.waterfallOn = false; },
         true, true},
        {"trend at cursor is not plain trend", cmd::kTrend,
         [](DrawState& s) {
             s.trendOn = true, s.waterfallOn = false, s.trendKind = kTrendOnCursor;
         },
         true, false},
        {"trend outside its modes", cmd::kTrend,
         [](DrawState& s) { s.displayMode = kDisplayOneCurve, s.trendOn = true; }, false, false},
        {"trend on cursor needs a cursor", cmd::kTrendOnCursor, [](DrawState&) {}, false, false},
        {"trend on cursor", cmd::kTrendOnCursor,
         [](DrawState& s) {
             s.cursorIndex = 3, s.trendOn = true, s.waterfallOn = false, s.trendKind = kTrendOnBand;
         },
         true, true},
        {"waterfall pressed", cmd::kWaterfall, [](DrawState&) {}, true, true},
        {"no waterfall for odd modes", cmd::kWaterfall,
         [](DrawState& s) { s.items[0].descriptor.mode = 3; }, false, true},
        {"selected data", cmd::kSelectedData, [](DrawState& s) { s.waterfallOn = false; }, true,
         true},
        {"selected data without current", cmd::kSelectedData,
         [](DrawState& s) { s.currentItem = -1; }, false, false},
        {"temperature needs a trend", cmd::kTemperature, [](DrawState&) {}, false, false},
        {"temperature on a scalar trend", cmd::kTemperature,
         [](DrawState& s) {
             s.displayMode = kDisplayScalarTrend, s.trendOn = true, s.trendKind = 65;
         },
         true, true},
        {"temperature not for octaves", cmd::kTemperature,
         [](DrawState& s) { s.displayMode = kDisplaySeveralOctaves, s.trendOn = true; }, false,
         false},
        {"2D while skewed", cmd::kView2D, [](DrawState&) {}, true, false},
        {"2D when already flat", cmd::kView2D,
         [](DrawState& s) { s.waterfallSkewX = s.waterfallSkewY = 0; }, false, false},
        {"path of a two-channel waveform", cmd::kOrbit, [](DrawState&) {}, true, false},
        {"path with channel B hidden, current has both", cmd::kOrbit,
         [](DrawState& s) { s.channelMask = 1, s.orbitOn = true; }, true, true},
        {"path with one-channel current and B hidden", cmd::kOrbit,
         [](DrawState& s) { s.channelMask = 1, s.items[0].channels = 1; }, false, false},
        {"path of a spectrum", cmd::kOrbit,
         [](DrawState& s) { s.items[0].descriptor.measureType = kMeasureSpectrum; }, false, false},
        {"unknown command", 1234, [](DrawState&) {}, false, false},
    };
    // Each case starts from a several-curves display with the waterfall on and three two-channel
    // waveforms, and its setup changes only what the case is about.
    for (const Case& c : cases) {
        DrawState s;
        s.displayMode = kDisplaySeveralCurves;
        s.waterfallOn = true;
        AnalysisItem wave;
        wave.descriptor = Descriptor(kMeasureWaveform);
        wave.channels = 3;
        s.items = {wave, wave, wave};
        c.setup(s);
        const CommandState st = ViewCommandState(s, c.command);
        EXPECT_EQ(st.enabled, c.enabled) << c.what;
        EXPECT_EQ(st.pressed, c.pressed) << c.what;
    }
}

TEST_F(TrendSeriesTest, CommandsSwitchTheViewAndSayWhatTheyDid) {
    DrawState s;
    s.displayMode = kDisplaySeveralCurves;
    s.waterfallOn = true;
    AnalysisItem ap;
    ap.descriptor = Descriptor(kMeasureAmplitudePhase);
    ap.channels = 1;
    s.items = {ap, ap, ap};
    s.timeMin = 45000;
    s.timeMax = 45010;

    // Turning the trend on for amplitude-phase recordings adds kTrendAmplitudePhase to the trend
    // kind. It also opens the time window over the whole recorded span: start 45000, span 45010 -
    // 45000 = 10.
    ViewCommandOutcome out = ApplyViewCommand(s, cmd::kTrend);
    EXPECT_TRUE(out.applied);
    EXPECT_EQ(out.logText, "Show TRAND");
    EXPECT_TRUE(out.reselect);
    EXPECT_TRUE(s.trendOn);
    EXPECT_FALSE(s.waterfallOn);
    EXPECT_EQ(s.trendKind, kTrendMeasureData | kTrendAmplitudePhase);
    EXPECT_EQ(s.timeStart, 45000);
    EXPECT_EQ(s.timeSpan, 10);

    // Cursor and marker at the same line give a cursor trend, apart a band trend.
    s.cursorIndex = s.markerIndex = 4;
    ApplyViewCommand(s, cmd::kTrendOnCursor);
    EXPECT_EQ(s.trendKind, kTrendOnCursor);
    s.markerIndex = 9;
    out = ApplyViewCommand(s, cmd::kTrendOnCursor);
    EXPECT_EQ(s.trendKind, kTrendOnBand);
    EXPECT_EQ(out.logText, "Show trand to cursor");

    // The temperature command sets its bit in trendKind and the next call clears it, leaving the
    // band kind as it was. It also asks for the panel to be refreshed.
    out = ApplyViewCommand(s, cmd::kTemperature);
    EXPECT_EQ(out.logText, "Show temperature trand");
    EXPECT_EQ(s.trendKind, kTrendOnBand | kTrendTemperature);
    EXPECT_TRUE(out.refreshPanel);
    out = ApplyViewCommand(s, cmd::kTemperature);
    EXPECT_EQ(out.logText, "Hide temperature trand");
    EXPECT_EQ(s.trendKind, kTrendOnBand);

    // The waterfall and the trend exclude each other, and the 2D command sets both skews to zero.
    out = ApplyViewCommand(s, cmd::kWaterfall);
    EXPECT_EQ(out.logText, "Show CASCAD");
    EXPECT_TRUE(s.waterfallOn);
    EXPECT_FALSE(s.trendOn);
    out = ApplyViewCommand(s, cmd::kView2D);
    EXPECT_EQ(out.logText, "Show 2D");
    EXPECT_EQ(s.waterfallSkewX, 0);
    EXPECT_EQ(s.waterfallSkewY, 0);

    out = ApplyViewCommand(s, cmd::kSelectedData);
    EXPECT_EQ(out.logText, "Show data");
    EXPECT_FALSE(s.waterfallOn || s.trendOn);

    // A disabled command changes nothing.
    out = ApplyViewCommand(s, cmd::kView2D);
    EXPECT_FALSE(out.applied);
    EXPECT_TRUE(out.logText.empty());
    // The recordings are amplitude-phase, not waveforms, so the orbit cannot be switched on.
    out = ApplyViewCommand(s, cmd::kOrbit);  // not a waveform
    EXPECT_FALSE(out.applied);
    EXPECT_FALSE(s.orbitOn);

    // Once the first recording is a waveform and both channels are shown, the orbit command
    // toggles on and then off.
    s.items[0].descriptor.measureType = kMeasureWaveform;
    s.channelMask = 3;
    EXPECT_EQ(ApplyViewCommand(s, cmd::kOrbit).logText, "Show ORBIT");
    EXPECT_TRUE(s.orbitOn);
    EXPECT_EQ(ApplyViewCommand(s, cmd::kOrbit).logText, "Hide ORBIT");
}

// Flattens hint lines into one string each: a title line gives its label alone, any other line
// gives label, colon and value.
std::vector<std::string> Texts(const std::vector<HintLine>& lines) {
    std::vector<std::string> out;
    for (const HintLine& l : lines) out.push_back(l.title ? l.label : l.label + ": " + l.value);
    return out;
}

TEST_F(TrendSeriesTest, HintListsTheRecordingsValues) {
    DrawState s;
    // Value slots 0 and 1 hold the amplitude and phase of the first harmonic, slots 2 and 3 those
    // of the second, and slot 6 the temperature. Only the prefix of the alarming line is checked.
    AnalysisItem ap = OverallItem(Ole(2026, 3, 5, 14, 7), 1.5f, NotSet(), kMeasureAmplitudePhase);
    ap.values[0][1] = 45.0f;
    ap.values[0][2] = 0.25f;
    ap.values[0][3] = 300.0f;
    ap.values[0][6] = 31.5f;
    ap.status[0] = 11;
    s.items = {ap};
    const auto lines = Texts(TrendHintLines(s, 0, 0));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Channel A");
    // Amplitudes show four significant digits, so 1.5 becomes 1.500 and 0.25 becomes 0.2500.
    EXPECT_EQ(lines[1], "Amplitude/Phase (Harm 1x): 1.500 mm/sec / 45.0\xC2\xB0");
    EXPECT_EQ(lines[2], "Amplitude/Phase (Harm 2x): 0.2500 mm/sec / 300.0\xC2\xB0");
    EXPECT_EQ(lines[3].rfind("Alarming: ", 0), 0u);
    // The literal is split after the degree sign so that the C is not read as part of the hex
    // escape.
    EXPECT_EQ(lines[4],
              "Temperature: 31.5\xC2\xB0"
              "C");
    EXPECT_EQ(Texts(TrendHintPlaceLines(s, 0)), std::vector<std::string>{"05/03/2026 14:07:00"});

    // A temperature of a broken sensor is left out; a missing channel gives nothing.
    s.items[0].values[0][6] = 5000.0f;
    EXPECT_EQ(TrendHintLines(s, 0, 0).size(), 4u);
    EXPECT_TRUE(TrendHintLines(s, 0, 1).empty());
    EXPECT_TRUE(TrendHintLines(s, 3, 0).empty());

    // A band trend leads with the band's level; a characteristic has a position.
    AnalysisItem spectrum = OverallItem(45000, 2.0f, NotSet(), kMeasureSpectrum);
    spectrum.descriptor.mode = kModeCharacteristic;
    spectrum.count = 101;
    spectrum.x1 = 1000;
    spectrum.xTitle = "Hz";
    spectrum.bandLevel = {0.75f, 0};
    spectrum.trendX = 30;
    s.items = {spectrum};
    s.trendKind = kTrendOnBand;
    s.cursorIndex = 20;
    s.markerIndex = 10;
    const auto band = Texts(TrendHintLines(s, 0, 0));
    ASSERT_GE(band.size(), 3u);
    EXPECT_EQ(band[1], "Band level 100.0-200.0 Hz: 0.7500 mm/sec");
    EXPECT_EQ(band[2], "Overall level: 2.000 mm/sec");
    // A characteristic is placed by its trendX, shown as seconds with two decimals.
    EXPECT_EQ(Texts(TrendHintPlaceLines(s, 0)), std::vector<std::string>{"Position: 30.00 sec"});
}

TEST_F(TrendSeriesTest, TraceLabelNamesARecordingByItsPlace) {
    struct Case {
        const char* what;
        uint8_t mode;
        double date, trendX;
        std::string expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A single measurement shows its hour with two digits (09:05:00), while the time axis above
    // writes 9:00:00. A NaN date, or one past the calendar, gives an empty label.
    const std::vector<Case> cases = {
        {"a single measurement by its date and time", kModeSingle, Ole(2026, 12, 13, 9, 5), 0,
         "13/12/2026 09:05:00"},
        {"a characteristic by its time", kModeCharacteristic, 46000, 12.5, "12.50 sec"},
        {"a start-up by its speed", kModeStartStop, 46000, 2950, "2950 RPM"},
        {"a date never stored names nothing", kModeSingle, nan, 0, ""},
        {"a date beyond the calendar names nothing", kModeSingle, 1e12, 0, ""},
    };
    for (const Case& c : cases) {
        AnalysisItem item = OverallItem(c.date, 1.0f);
        item.descriptor.mode = c.mode;
        item.trendX = c.trendX;
        EXPECT_EQ(TraceLabel(item), c.expected) << c.what;
    }
    // Passing false drops the time and keeps only the date.
    EXPECT_EQ(TraceLabel(OverallItem(Ole(2026, 12, 13, 9, 5), 1.0f), false), "13/12/2026");

    // Dates alone name the traces of rounds made on different days.
    std::vector<AnalysisItem> rounds = {OverallItem(Ole(2026, 12, 6, 8, 1), 1.0f),
                                        OverallItem(Ole(2026, 12, 13, 8, 1), 1.0f)};
    // Two recordings a week apart give false. Adding a second recording on the 13th turns the
    // result true although the 6th still differs, so the check does not require every recording to
    // be on one day.
    EXPECT_FALSE(RecordedOnOneDay(rounds));
    rounds.push_back(OverallItem(Ole(2026, 12, 13, 15, 30), 1.0f));
    EXPECT_TRUE(RecordedOnOneDay(rounds));
}

// A trend of levels in a form names it on its axis and in its hints; shape
// factors, which are in none, keep their plain names.
TEST_F(TrendSeriesTest, LevelsInAFormNameIt) {
    DrawState s;
    s.items = {OverallItem(45000, 2.0f)};
    // The RMS form is appended to the unit in the series name and in the hint value alike.
    s.items[0].amplitudeForm = kAmplitudeRms;
    EXPECT_EQ(TrendSeriesName(s.items[0], 0), "Overall level(mm/sec, RMS)");
    const auto lines = Texts(TrendHintLines(s, 0, 0));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Overall level: 2.000 mm/sec, RMS");

    AnalysisItem vector = OverallItem(45000, 2.0f, NotSet(), kMeasureAmplitudePhase);
    vector.amplitudeForm = kAmplitudePeakPeak;
    // The phase name stays without a form, since the form applies to levels only.
    EXPECT_EQ(TrendSeriesName(vector, 0), "Amplitude x1(mm/sec, PEAK-PEAK)");
    EXPECT_EQ(TrendSeriesName(vector, 1), "Phase x1(\xC2\xB0)");
}

// A Russian user reads every date as the tree writes it: day, month and year
// apart by points, on the axis, in the hint and beside a recording alike.
TEST_F(TrendSeriesTest, RussianDatesTakeTheRussianFormEverywhere) {
    // The language is saved and put back at the end. If the ASSERT fails and the test returns
    // early, the fixture's SetUp still sets English for the next test.
    const Language before = CurrentLanguage();
    SetLanguage(Language::Russian);
    const auto labels = TimeAxisLabels(Ole(2026, 1, 1), 40, 4, kModeSingle);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], "10.02.2026");
    EXPECT_EQ(labels[4], "01.01.2026");

    DrawState s;
    s.items = {OverallItem(Ole(2026, 3, 5, 14, 7), 1.5f)};
    EXPECT_EQ(Texts(TrendHintPlaceLines(s, 0)), std::vector<std::string>{"05.03.2026 14:07:00"});
    RecordStamp stamp{};
    StampFromOleDate(Ole(2026, 3, 5, 14, 7), stamp);
    // A RecordStamp filled from the same date gets the same point-separated form from StampLabel
    // as the axis and the hint.
    EXPECT_EQ(StampLabel(stamp), "05.03.2026 14:07:00");
    SetLanguage(before);
}

}  // namespace
}  // namespace tandrel
