// What the plots say beside their data and where it goes: the name of what a
// display of several recordings shows, a measure's alarm levels on the trend
// of its values, and the placement rules of labels and the trend's legend.
#include "analysis/PlotLabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/TrendSeries.h"
#include "editing/DataStatus.h"
#include "storage/FloatValue.h"
#include "strings/StringIds.h"

namespace tandrel {
namespace {

// A level set to NaN counts as not set, and MeasureAlarmLines drops it, as the "levels not set are
// left out" case shows.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// kRms is 1/√2, the RMS-to-peak ratio of a sine, used to write where a level lands once
// calibration converts it.
constexpr float kRms = 0.70710678f;

// Builds a record of one measure. levels[0..3] go to levels 1..4 in that order, so a case's array
// reads in level order.
MeasureRecord Measure(uint8_t type, uint8_t range, uint8_t quantity, uint8_t alarming,
                      std::array<float, 4> levels) {
    MeasureRecord m{};
    m.descriptor.measureType = type;
    m.descriptor.rangeType = range;
    m.descriptor.quantity = quantity;
    m.alarmingType = alarming;
    // setLevel numbers levels from 1, hence the index n - 1.
    for (int n = 1; n <= 4; ++n) m.setLevel(n, levels[static_cast<size_t>(n - 1)]);
    return m;
}

// Every entry of unitsCalibration gets the same value, so a measure reads this calibration
// whichever unit it belongs to.
std::unique_ptr<DbSettings> Calibrated(uint8_t calibration) {
    auto db = std::make_unique<DbSettings>();
    for (auto& c : db->unitsCalibration) c = calibration;
    return db;
}

// Each alarming type reads its four levels differently. Upper uses levels 1-3 as alarm, warning
// and attention and ignores level 4 (the 99). Lower uses the same levels with the names reversed.
// The range types use all four levels, in opposite orders. Out of sector uses only levels 1 and 2.
TEST(MeasureAlarmLines, EveryAlarmingTypeNamesItsLevels) {
    struct Case {
        const char* what;
        uint8_t alarming;
        std::array<float, 4> levels;
        std::vector<AlarmLine> expected;
    };
    const std::vector<Case> cases = {
        {"upper",
         kAlarmUpper,
         {7.1f, 4.5f, 2.8f, 99},
         {{7.1f, kStatusAlarm, str::kAlarm},
          {4.5f, kStatusWarning, str::kWarning},
          {2.8f, kStatusAttention, str::kAttention}}},
        {"lower: attention is the highest",
         kAlarmLower,
         {2, 1.5f, 1, 99},
         {{2, kStatusAttention, str::kAttention},
          {1.5f, kStatusWarning, str::kWarning},
          {1, kStatusAlarm, str::kAlarm}}},
        {"in range",
         kAlarmInRange,
         {8, 9, 1, 2},
         {{8, kStatusWarning, str::kUpperWarning},
          {9, kStatusAlarm, str::kUpperAlarm},
          {1, kStatusAlarm, str::kLowerAlarm},
          {2, kStatusWarning, str::kLowerWarning}}},
        {"out of range",
         kAlarmOutOfRange,
         {9, 8, 2, 1},
         {{9, kStatusAlarm, str::kUpperAlarm},
          {8, kStatusWarning, str::kUpperWarning},
          {2, kStatusWarning, str::kLowerWarning},
          {1, kStatusAlarm, str::kLowerAlarm}}},
        {"out of sector: the phase limits are no levels",
         kAlarmOutOfSector,
         {6, 4, 300, 60},
         {{6, kStatusAlarm, str::kAmplitudeAlarm}, {4, kStatusWarning, str::kAmplitudeWarning}}},
        {"levels not set are left out",
         kAlarmUpper,
         {kNaN, 4.5f, kNaN, kNaN},
         {{4.5f, kStatusWarning, str::kWarning}}},
        {"no alarming", kAlarmNotDefined, {7, 4, 2, 1}, {}},
    };
    // Under peak calibration an overall velocity level comes out at its stored value, so these
    // cases check only which levels appear and their names.
    const auto peak = Calibrated(kAmplitudePeak);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasureRecord m =
            Measure(kMeasureOverall, kRangeStandard, kQuantityVelocity, c.alarming, c.levels);
        EXPECT_EQ(MeasureAlarmLines(m, *peak), c.expected);
    }
}

TEST(MeasureAlarmLines, LevelsStandWhereAValueJudgedAgainstThemIsDrawn) {
    // A value just at a level must be drawn on the level's line, whatever the
    // calibration does to the value shown and to the value judged.
    struct Case {
        const char* what;
        uint8_t type, range, quantity;
        // Manual entry expects 10 × 0.7071 ≈ 7.071, and a waveform expects 10 / 0.7071 ≈ 14.142.
        float expected;  // where a level of 10 is drawn under RMS calibration
    };
    const std::vector<Case> cases = {
        {"overall level: shown and judged alike", kMeasureOverall, kRangeStandard,
         kQuantityVelocity, 10},
        {"linear spectrum", kMeasureSpectrum, kRangeFrequency, kQuantityAcceleration, 10},
        {"manual entry: shown in RMS, judged as entered", kMeasureManual, kRangeStandard,
         kQuantityVelocity, 10 * kRms},
        {"waveform: shown as recorded, judged in RMS", kMeasureWaveform, kRangeStandard,
         kQuantityVelocity, 10 / kRms},
        {"peak-factor: a ratio", kMeasurePeakFactor, kRangeStandard, kQuantityAcceleration, 10},
    };
    const auto rms = Calibrated(kAmplitudeRms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeasureRecord m =
            Measure(c.type, c.range, c.quantity, kAlarmUpper, {10, kNaN, kNaN, kNaN});
        const auto lines = MeasureAlarmLines(m, *rms);
        ASSERT_EQ(lines.size(), 1u);
        // The tolerance absorbs the float rounding of kRms in the expected values.
        EXPECT_NEAR(lines[0].value, c.expected, 1e-4);
    }
    // Decibel trends cannot show amplitude levels.
    for (auto [type, range] : {std::pair{kMeasureSpectrum, kRangeEnvelope},
                               std::pair{kMeasureSpectrum, kRangeThirdOctave},
                               std::pair{kMeasureWaveform, kRangeEnvelope}}) {
        const MeasureRecord m =
            Measure(type, range, kQuantityAcceleration, kAlarmUpper, {10, 5, 2, kNaN});
        // Envelope and third-octave spectra and envelope waveforms give no lines, even with three
        // levels set.
        EXPECT_TRUE(MeasureAlarmLines(m, *rms).empty()) << int(type) << "/" << int(range);
    }
}

// A trend of three overall-level recordings of one measure with levels.
DrawState TrendWithLevels() {
    // Every item carries the same two alarm lines. The case "recordings of two measures" drops one
    // line from the middle item, so items whose lines differ count as different measures.
    // alarmLevelsOn is left at its default, and the "as loaded" case expects lines, so that
    // default must be on.
    DrawState s;
    s.displayMode = kDisplayScalarTrend;
    s.trendOn = true;
    s.trendKind = kTrendMeasureData;
    s.channelMask = 1;
    for (int i = 0; i < 3; ++i) {
        AnalysisItem item;
        item.descriptor.measureType = kMeasureOverall;
        item.channels = 1;
        item.date = item.trendX = 46000 + i;
        // Every value slot starts NotSet, so only channel 0's first value holds data.
        for (auto& ch : item.values) ch.fill(NotSet());
        // The values are 1.0, 1.5 and 2.0, well below both levels at 4.5 and 7.1.
        // TheValueAxisReachesTheLevels relies on this to see the axis widened.
        item.values[0][0] = 1.0f + 0.5f * static_cast<float>(i);
        item.alarmLines = {{7.1f, kStatusAlarm, str::kAlarm},
                           {4.5f, kStatusWarning, str::kWarning}};
        s.items.push_back(item);
    }
    // The time window spans exactly the three dates, 46000 to 46002.
    s.timeMin = s.timeStart = 46000;
    s.timeMax = 46002;
    s.timeSpan = 2;
    return s;
}

TEST(TrendAlarmLines, OnlyOnATrendOfOneMeasuresValuesWithTheSwitchOn) {
    struct Case {
        const char* what;
        void (*change)(DrawState&);
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"as loaded", [](DrawState&) {}, true},
        {"switched off", [](DrawState& s) { s.alarmLevelsOn = false; }, false},
        {"a waterfall", [](DrawState& s) { s.trendOn = false; }, false},
        {"the trend at the cursor", [](DrawState& s) { s.trendKind = kTrendOnCursor; }, false},
        {"a comparison", [](DrawState& s) { s.compareMode = true; }, false},
        {"recordings of two measures", [](DrawState& s) { s.items[1].alarmLines.pop_back(); },
         false},
        {"nothing loaded", [](DrawState& s) { s.items.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawState s = TrendWithLevels();
        c.change(s);
        // Lines appear all or none: both of the item's two lines, or an empty list.
        EXPECT_EQ(TrendAlarmLines(s).size(), c.drawn ? 2u : 0u);
    }
}

TEST(TrendAlarmLines, TheValueAxisReachesTheLevels) {
    // Values up to 2 with the alarm at 7.1: the axis of the values must show
    // the level, or its line would be drawn outside the plot.
    DrawState s = TrendWithLevels();
    // The first series' range is computed with the levels counted in. Its max must reach 7.1, not
    // the data's 2.
    const SeriesRange with = SeriesRanges(s, 400)[0];
    ASSERT_TRUE(with.valid);
    EXPECT_GE(with.max, 7.1);
    EXPECT_LE(with.min, 0);
    s.alarmLevelsOn = false;
    const SeriesRange without = SeriesRanges(s, 400)[0];
    // With the switch off, only the data sets the axis, so its top stays below the alarm level.
    EXPECT_LT(without.max, 7.1);
}

TEST(ShownSourceText, NamesWhatTheRecordingsOfAChannelShare) {
    DrawState s;
    AnalysisItem a;
    a.channels = 1;
    a.sourceText = {"PUMP-01/MNDE-V/SSS-A", ""};
    s.items = {a, a, a};
    // Three recordings with the same text give that text once.
    EXPECT_EQ(ShownSourceText(s, 0), "PUMP-01/MNDE-V/SSS-A");
    // Channel 1 (B) has only empty texts, so the result is empty.
    EXPECT_EQ(ShownSourceText(s, 1), "") << "no recording holds channel B";
    s.items[1].sourceText[0] = "FAN-02/FDE-H/SSS-A";
    // Different texts are joined with "; " in item order, and each appears once.
    EXPECT_EQ(ShownSourceText(s, 0), "PUMP-01/MNDE-V/SSS-A; FAN-02/FDE-H/SSS-A");
}

// The label is centred (centre - width/2) and then clamped into lo..hi - width. Case 1: 100 - 20 =
// 80. Case 2: 35 is raised to 50. Case 3: 270 would end at 310, so it drops to 300 - 40 = 260.
// When the label is wider than the span, lo wins.
TEST(LabelPlacement, LabelsStayInsideTheirSpan) {
    struct Case {
        double centre, width, lo, hi, left;
    };
    const std::vector<Case> cases = {
        {100, 40, 50, 300, 80},   // room on both sides: centred
        {55, 40, 50, 300, 50},    // would cross the Y labels at the left
        {290, 40, 50, 300, 260},  // would pass the right edge
        {100, 400, 50, 300, 50},  // wider than the span: starts at its left
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LabelLeft(c.centre, c.width, c.lo, c.hi), c.left) << c.centre;
}

// The pen covers lineX ± lineWidth/2. A label overlapping it moves to lineX - lineWidth/2 - gap -
// width, e.g. 200 - 1.5 - 2 - 40 = 156.5. A label starting right of the pen's right edge (201.5)
// stays where it is.
TEST(LabelPlacement, ALabelCrossingALineMovesLeftOfIt) {
    struct Case {
        double left, width, lineX, lineWidth, gap, expected;
    };
    const std::vector<Case> cases = {
        {180, 40, 200, 3, 2, 156.5},  // "0.0" centred on the axis
        {100, 40, 200, 3, 2, 100},    // clear of it
        {202, 40, 200, 3, 2, 202},    // right of the pen
        {160, 40, 200, 1, 0, 159.5},  // its end on the line's edge
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LabelLeftClearOf(c.left, c.width, c.lineX, c.lineWidth, c.gap), c.expected)
            << c.left;
}

// A label goes above its line, at line - h - 1 (300 → 284). If that leaves the plot or covers the
// label before it, the label goes below, at line + 2. If that still covers, it stacks under the
// previous label (205 + 15 = 220). At the bottom, the second 399 is clamped to 400 - 15 = 385:
// staying inside wins over not overlapping.
TEST(LabelPlacement, AlarmNamesNeitherLeaveThePlotNorCoverEachOther) {
    const int h = 15, top = 100, bottom = 400;
    struct Case {
        const char* what;
        std::vector<int> lines;
        std::vector<int> tops;
    };
    const std::vector<Case> cases = {
        {"apart: each above its line", {300, 200}, {284, 184}},
        {"at the top: below its line", {101}, {103}},
        {"close together: the lower one goes below its line", {200, 205}, {184, 207}},
        {"three close: stacked downwards", {200, 203, 206}, {184, 205, 220}},
        {"at the bottom: kept inside", {399, 399}, {383, 385}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> tops = AlarmLabelTops(c.lines, h, top, bottom);
        EXPECT_EQ(tops, c.tops);
        for (int t : tops) {
            EXPECT_GE(t, top);
            EXPECT_LE(t + h, bottom);
        }
    }
}

TEST(LabelPlacement, TrendLegendStaysClearOfTheHighestPoint) {
    for (int radius : {0, 5, 12}) {
        const TrendTop t = TrendTopLayout(40, 6, 17, radius);
        // The legend's top is 40 + 6 = 46 for every radius. Only the plot's top moves down as the
        // radius grows.
        EXPECT_EQ(t.legendTop, 46);
        // A point on the plot's top line reaches `radius` above it.
        EXPECT_GT(t.plotTop - radius, t.legendTop + 17) << radius;
    }
}

}  // namespace
}  // namespace tandrel
