/*
 * Checks the rows that CursorPanelRows builds from a DrawState and a channel index, picking rows
 * out by group and label. Small builders make a one-item spectrum state or a two-item trend, and
 * the fixture fixes the language so labels match. V and X build expected text through FormatValue,
 * so expectations follow its digits rather than fixed strings. Cases cover cursor, marker,
 * difference and harmonic-family rows, unset or missing data, amplitude-form suffixes, and trend
 * differences with their elapsed-time text.
 */
#include "analysis/CursorPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ValueFormat.h"
#include "storage/DbSettings.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// A spectrum of 101 lines, 1 Hz apart, whose line k holds k / 100.
AnalysisItem PanelSpectrum(int channels = 1) {
    AnalysisItem item;
    item.channels = channels;
    item.count = 101;
    item.x0 = 0;
    item.x1 = 100;
    item.xTitle = "Hz";
    item.yTitle = "m/s^";
    item.descriptor.measureType = kMeasureSpectrum;
    item.descriptor.rangeType = kRangeStandard;
    for (int c = 0; c < 2; ++c) {
        // Bit c of channels selects channel c: 1 gives A only, 3 gives A and B, and channel c's
        // values are offset by c.
        if (!(channels >> c & 1)) continue;
        // The bound is inclusive, so each present channel gets count + 1 samples (102 for count
        // 101).
        for (int k = 0; k <= item.count; ++k)
            item.samples[static_cast<size_t>(c)].push_back(static_cast<float>(k) / 100 + c);
    }
    return item;
}

// One-curve state whose zoom window spans the whole item, with item 0 current and three harmonic
// orders.
DrawState StateWith(AnalysisItem item) {
    DrawState s;
    s.displayMode = kDisplayOneCurve;
    s.items.push_back(std::move(item));
    s.currentItem = 0;
    s.zoomStart = 0;
    s.zoomLength = s.items[0].count;
    s.harmonicsCount = 3;
    return s;
}

// Returns the first row of the group with that label, so tests can assert that a row is absent.
std::optional<PanelRow> Find(const std::vector<PanelRow>& rows, int group,
                             const std::string& label) {
    for (const PanelRow& r : rows)
        if (r.group == group && r.label == label) return r;
    return std::nullopt;
}

// An absent row reads "<no row>", which keeps it apart from a present row whose value is empty.
std::string Row(const std::vector<PanelRow>& rows, int group, const std::string& label) {
    const auto r = Find(rows, group, label);
    return r ? r->value : "<no row>";
}

class CursorPanelTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLanguage(Language::English); }
    // X passes 5 as FormatValue's second argument; V adds the unit text the panel is expected to
    // show for this item.
    static std::string V(float v) { return FormatValue(v) + " m/s\xC2\xB2"; }
    static std::string X(float x) { return FormatValue(x, 5) + " Hz"; }
};

TEST_F(CursorPanelTest, SpectrumShowsCursorMarkerHarmonicsDifferenceAndLevel) {
    DrawState s = StateWith(PanelSpectrum(3));
    s.cursorIndex = 40;
    s.markerIndex = 10;
    // Index 1 is channel B, so the Level row must show 1.5 and not channel A's 0.25.
    s.items[0].bandLevel = {0.25f, 1.5f};
    s.analysisFlags = kShowHarmonics;

    // Cursor 40 gives 1.40 and marker 10 gives 1.10; the difference row shows 40 - 10 = 30 Hz and
    // 0.30.
    const auto rows = CursorPanelRows(s, 1);  // channel B: line k holds 1 + k/100
    EXPECT_EQ(Row(rows, kPanelCursor, "Position"), X(40));
    EXPECT_EQ(Row(rows, kPanelCursor, "Value"), V(1.40f));
    EXPECT_EQ(Row(rows, kPanelMarker, "Position"), X(10));
    EXPECT_EQ(Row(rows, kPanelMarker, "Value"), V(1.10f));
    EXPECT_EQ(Row(rows, kPanelDifference, "Position"), X(30));
    EXPECT_EQ(Row(rows, kPanelDifference, "Value"), V(1.40f - 1.10f));
    EXPECT_EQ(Row(rows, kPanelDifference, "Level"), V(1.5f));
    EXPECT_FALSE(Find(rows, kPanelDifference, "Power"));
    // 2 x 40 Hz lies in the data; 3 x 40 Hz lies beyond the last line.
    EXPECT_EQ(Row(rows, kPanelHarmonics, "2"), X(80) + " / " + V(1.80f));
    // The position row is still listed at 120 Hz; only its value is replaced by "---".
    EXPECT_EQ(Row(rows, kPanelHarmonics, "3"), X(120) + " / ---");
    EXPECT_FALSE(Find(rows, kPanelSubharmonics, "1/2")) << "subharmonics are off";
    EXPECT_FALSE(Find(rows, kPanelSidebands, "0")) << "sidebands are off";
}

// Switching yMode to 1 removes both harmonic groups even with their flags on.
TEST_F(CursorPanelTest, HarmonicRowsFollowTheSwitchesAndTheYMode) {
    struct Case {
        uint8_t flags;
        int yMode;
        bool subharmonics, harmonics;
    };
    const std::vector<Case> cases = {
        {kShowSubharmonics, 0, true, false},
        {kShowSubharmonics | kShowHarmonics, 0, true, true},
        {kShowSubharmonics | kShowHarmonics, 1, false, false},
    };
    for (const Case& c : cases) {
        DrawState s = StateWith(PanelSpectrum());
        s.cursorIndex = 30;
        s.analysisFlags = c.flags;
        s.yMode = c.yMode;
        const auto rows = CursorPanelRows(s, 0);
        // With harmonicsCount 3 the subharmonic labels run "1/2" and "1/3".
        EXPECT_EQ(Find(rows, kPanelSubharmonics, "1/3").has_value(), c.subharmonics);
        EXPECT_EQ(Find(rows, kPanelHarmonics, "3").has_value(), c.harmonics);
        // f/n is looked up at the whole line below it: 30/3 = 10 Hz, 30/2 = 15 Hz.
        if (c.subharmonics) {
            EXPECT_EQ(Row(rows, kPanelSubharmonics, "1/3"), X(10) + " / " + V(0.10f));
            EXPECT_EQ(Row(rows, kPanelSubharmonics, "1/2"), X(15) + " / " + V(0.15f));
        }
    }
}

// Refined values replace the line's own: position 20.4 instead of 20, value 0.5 instead of 0.20.
TEST_F(CursorPanelTest, RefinedCursorShowsItsExactPositionAndAmplitude) {
    DrawState s = StateWith(PanelSpectrum());
    s.cursorIndex = 20;
    s.cursorExact = 20.4f;
    // Only index 0 is read here, since the panel is asked for channel 0.
    s.cursorExactAmplitude = {0.5f, -1};
    const auto rows = CursorPanelRows(s, 0);
    EXPECT_EQ(Row(rows, kPanelCursor, "Position"), X(20.4f));
    EXPECT_EQ(Row(rows, kPanelCursor, "Value"), V(0.5f));
}

// With yMode 1, the difference group shows Power from bandLevel[0] and has no Level row.
TEST_F(CursorPanelTest, WaveformShowsPowerInsteadOfLevel) {
    AnalysisItem wave = PanelSpectrum();
    wave.descriptor.measureType = kMeasureWaveform;
    wave.xTitle = "ms";
    wave.bandLevel = {0.75f, 0};
    DrawState s = StateWith(wave);
    s.yMode = 1;
    s.cursorIndex = 5;
    s.markerIndex = 5;  // the same point: still a band of one sample
    const auto rows = CursorPanelRows(s, 0);
    EXPECT_EQ(Row(rows, kPanelDifference, "Power"), V(0.75f));
    EXPECT_FALSE(Find(rows, kPanelDifference, "Level"));
}

// A spectrum's lines and levels are in the form its calibration put them in;
// a waveform's samples are in none, but the RMS of a stretch is in the form
// the database gives the quantity, as ComputeLevels takes it.
TEST_F(CursorPanelTest, AmplitudesSayTheirForm) {
    AnalysisItem spectrum = PanelSpectrum();
    // Marking the spectrum as RMS adds ", RMS" to every amplitude, including harmonic and
    // difference values.
    spectrum.amplitudeForm = kAmplitudeRms;
    spectrum.bandLevel = {0.25f, 0};
    DrawState s = StateWith(spectrum);
    s.cursorIndex = 40;
    s.markerIndex = 10;
    s.analysisFlags = kShowHarmonics;
    const auto rows = CursorPanelRows(s, 0);
    const std::string rms = " m/s\xC2\xB2, RMS";
    EXPECT_EQ(Row(rows, kPanelCursor, "Value"), FormatValue(0.40f) + rms);
    EXPECT_EQ(Row(rows, kPanelMarker, "Value"), FormatValue(0.10f) + rms);
    EXPECT_EQ(Row(rows, kPanelHarmonics, "2"), X(80) + " / " + FormatValue(0.80f) + rms);
    EXPECT_EQ(Row(rows, kPanelDifference, "Value"), FormatValue(0.30f) + rms);
    EXPECT_EQ(Row(rows, kPanelDifference, "Level"), FormatValue(0.25f) + rms);

    AnalysisItem wave = PanelSpectrum();
    wave.descriptor.measureType = kMeasureWaveform;
    wave.descriptor.quantity = kQuantityVelocity;
    wave.yTitle = "mm/sec";
    wave.bandLevel = {0.75f, 0};
    DrawState w = StateWith(wave);
    w.yMode = 1;
    w.cursorIndex = 5;
    w.markerIndex = 8;
    // The settings object is large, so it is held on the heap.
    auto db = std::make_unique<DbSettings>();
    db->unitsCalibration[kQuantityVelocity] = kAmplitudePeakPeak;
    // For a waveform the raw sample 0.05 gets no suffix, but Power takes the form that db gives
    // velocity.
    const auto waveRows = CursorPanelRows(w, 0, db.get());
    EXPECT_EQ(Row(waveRows, kPanelCursor, "Value"), FormatValue(0.05f) + " mm/sec");
    EXPECT_EQ(Row(waveRows, kPanelDifference, "Power"), FormatValue(0.75f) + " mm/sec, PEAK-PEAK");
}

// A third-octave spectrum keeps the difference position but gets neither band row.
TEST_F(CursorPanelTest, OctaveSpectrumHasNeitherLevelNorPower) {
    AnalysisItem octave = PanelSpectrum();
    octave.descriptor.rangeType = kRangeThirdOctave;
    DrawState s = StateWith(octave);
    s.cursorIndex = 3;
    s.markerIndex = 1;
    const auto rows = CursorPanelRows(s, 0);
    EXPECT_TRUE(Find(rows, kPanelDifference, "Position"));
    EXPECT_FALSE(Find(rows, kPanelDifference, "Level"));
    EXPECT_FALSE(Find(rows, kPanelDifference, "Power"));
}

TEST_F(CursorPanelTest, SidebandsAroundTheMarkerStopAtTheWindow) {
    DrawState s = StateWith(PanelSpectrum());
    s.analysisFlags = kShowSidebands;
    s.markerIndex = 50;
    s.cursorIndex = 52;
    s.zoomStart = 45;
    s.zoomLength = 10;  // lines 45..54
    const auto rows = CursorPanelRows(s, 0);
    struct Expect {
        const char* label;
        int line;  // -1: outside the window, no value
    };
    const std::vector<Expect> expected = {{"-3", -1}, {"-2", 46}, {"-1", 48}, {"0", 50},
                                          {"+1", 52}, {"+2", 54}, {"+3", -1}};
    std::vector<std::string> labels;
    for (const PanelRow& r : rows)
        if (r.group == kPanelSidebands) labels.push_back(r.label);
    // All seven rows exist in order; the ones outside the window carry an empty value.
    ASSERT_EQ(labels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(labels[i], expected[i].label);
        const std::string value = Row(rows, kPanelSidebands, expected[i].label);
        if (expected[i].line < 0)
            EXPECT_EQ(value, "") << expected[i].label;
        else
            EXPECT_EQ(value, X(static_cast<float>(expected[i].line)) + " / " +
                                 V(static_cast<float>(expected[i].line) / 100))
                << expected[i].label;
    }
    EXPECT_EQ(Find(rows, kPanelSidebands, "-2")->description,
              "Indicates the value of the side cursor -2");
}

// With no items, both positions read "NOT SELECTED" and there is no difference group.
TEST_F(CursorPanelTest, NothingLoadedShowsNotSelectedAndEmptyValues) {
    DrawState s;
    s.cursorIndex = 3;
    const auto rows = CursorPanelRows(s, 0);
    EXPECT_EQ(Row(rows, kPanelCursor, "Position"), "NOT SELECTED");
    EXPECT_EQ(Row(rows, kPanelMarker, "Position"), "NOT SELECTED");
    EXPECT_EQ(Row(rows, kPanelCursor, "Value"), "");
    EXPECT_FALSE(Find(rows, kPanelDifference, "Position"));

    // A cursor set on a channel the item does not hold: a position, no value.
    DrawState one = StateWith(PanelSpectrum(1));
    one.cursorIndex = 3;
    // Channel B is absent from an A-only item, so the cursor keeps its position but has no value.
    const auto b = CursorPanelRows(one, 1);
    EXPECT_EQ(Row(b, kPanelCursor, "Position"), X(3));
    EXPECT_EQ(Row(b, kPanelCursor, "Value"), "");
    EXPECT_EQ(Row(b, kPanelMarker, "Position"), "");

    // A sample that holds no value (all bits set) is shown as nothing, not as a number.
    DrawState unset = StateWith(PanelSpectrum(1));
    unset.items[0].samples[0][7] = NotSet();
    unset.cursorIndex = 7;
    unset.markerIndex = 2;
    const auto u = CursorPanelRows(unset, 0);
    EXPECT_EQ(Row(u, kPanelCursor, "Value"), "");
    EXPECT_EQ(Row(u, kPanelDifference, "Value"), "");
    EXPECT_EQ(Row(u, kPanelMarker, "Value"), V(0.02f));
}

TEST_F(CursorPanelTest, ToolRowsBelongToTheCurrentRecording) {
    const int tools = kShowSubharmonics | kShowHarmonics | kShowSidebands;
    // Collapses runs of rows into the order in which their groups first appear.
    auto groups = [](const DrawState& s) {
        std::vector<int> shown;
        for (const PanelRow& r : CursorPanelRows(s, 0))
            if (shown.empty() || shown.back() != r.group) shown.push_back(r.group);
        return shown;
    };
    // A scheme, a route or a balancing job: nothing loaded, the tools still on.
    DrawState nothing;
    nothing.analysisFlags = static_cast<uint8_t>(tools);
    nothing.harmonicsCount = 3;
    // Tool flags alone bring no rows when no item is loaded.
    EXPECT_EQ(groups(nothing), (std::vector<int>{kPanelCursor, kPanelMarker}));
    // A waterfall in which no recording is picked yet.
    DrawState waterfall = StateWith(PanelSpectrum());
    waterfall.items.push_back(PanelSpectrum());
    waterfall.displayMode = kDisplaySeveralCurves;
    waterfall.waterfallOn = true;
    // With no current item in the waterfall, the tool groups stay hidden.
    waterfall.currentItem = -1;
    waterfall.analysisFlags = static_cast<uint8_t>(tools);
    EXPECT_EQ(groups(waterfall), (std::vector<int>{kPanelCursor, kPanelMarker}));
    // Picked: its tools' rows are there.
    waterfall.currentItem = 1;
    // The subharmonic and harmonic rows sit between cursor and marker, and the sidebands come
    // after the marker.
    EXPECT_EQ(groups(waterfall),
              (std::vector<int>{kPanelCursor, kPanelSubharmonics, kPanelHarmonics, kPanelMarker,
                                kPanelSidebands}));
}

// Two single measurements of an overall level, a day, two hours, three
// minutes and four seconds apart.
DrawState TrendOfTwo(uint8_t measureType, uint8_t rangeType, float first, float second) {
    // Dates are in days: the second item lies 1 + 7384 / 86400 days after the first, which is 1 d
    // 02:03:04.
    DrawState s;
    s.displayMode = kDisplaySeveralCurves;
    s.trendOn = true;
    for (int i = 0; i < 2; ++i) {
        AnalysisItem item;
        item.channels = 2;  // channel B only
        item.yTitle = "mm/s";
        item.descriptor.measureType = measureType;
        item.descriptor.rangeType = rangeType;
        item.descriptor.quantity = kQuantityVelocity;
        // Unset fill, then slot 0 holds the level and slot 1 the phase used by the amplitude/phase
        // case.
        item.values[1].fill(NotSet());
        item.values[1][0] = i == 0 ? first : second;
        item.values[1][1] = i == 0 ? 350.0f : 10.0f;
        item.date = 46000.25 + i * (1 + (2 * 3600 + 3 * 60 + 4) / 86400.0);
        s.items.push_back(item);
    }
    // The later item carries the cursor and the earlier one the marker, so differences are second
    // minus first.
    s.currentItem = 1;
    s.markerItem = 0;
    return s;
}

TEST_F(CursorPanelTest, TrendDifferenceOfTwoDataSets) {
    const DrawState s = TrendOfTwo(kMeasureOverall, kRangeFrequency, 2.5f, 4.0f);
    const auto rows = CursorPanelRows(s, 0);  // channel A asked, B is what they hold
    // The item holds only channel B, so the panel reports B, with an empty "Channel B" row, even
    // though channel A was requested.
    EXPECT_EQ(Row(rows, kPanelCursor, "Channel B"), "");
    EXPECT_EQ(Row(rows, kPanelCursor, "Overall level"), FormatValue(4.0f) + " mm/s");
    EXPECT_EQ(Row(rows, kPanelMarker, "Overall level"), FormatValue(2.5f) + " mm/s");
    EXPECT_EQ(Row(rows, kPanelCursor, "Position").substr(0, 3), "2, ");
    // 4.0 - 2.5 = 1.5 mm/s.
    EXPECT_EQ(Row(rows, kPanelDifference, "Overall level"), FormatValue(1.5f) + " mm/s");
    EXPECT_EQ(Row(rows, kPanelDifference, "Time"), "1d. 02hr. 03min.04sec.");
}

TEST_F(CursorPanelTest, TrendDifferencesByMeasureType) {
    // The settings block is large: kept off the stack.
    const auto settings = std::make_unique<DbSettings>();
    DbSettings* db = settings.get();
    // A 0 dB reference of 1.0 makes 10 read 20 dB and 100 read 40 dB.
    db->zeroDbLevel[kQuantityVelocity] = 1.0;
    struct Case {
        uint8_t type, range;
        float a, b;
        const char* label;
        std::string value;
    };
    const std::vector<Case> cases = {
        // 20 log10(100) - 20 log10(10) = 20 dB.
        {kMeasureSpectrum, kRangeStandard, 10.0f, 100.0f, "Overall level",
         FormatValue(20.0f) + " dB"},
        // A value not above the 0 dB level counts as 0 dB.
        {kMeasureSpectrum, kRangeThirdOctave, 0.5f, 10.0f, "Power", FormatValue(20.0f) + " dB"},
        {kMeasureSpectrum, kRangeEnvelope, 3.0f, 7.5f, "Overall level", FormatValue(4.5f) + " dB"},
        // Phases 350 and 10 degrees: 340 degrees apart.
        {kMeasureAmplitudePhase, kRangeHarmonic, 1.0f, 3.0f, "Amplitude/Phase (Harm 1x)",
         FormatValue(2.0f) + " mm/s / 340.0\xC2\xB0"},
    };
    for (const Case& c : cases) {
        const DrawState s = TrendOfTwo(c.type, c.range, c.a, c.b);
        // Each case's difference is looked up under its own label, which depends on the range
        // type.
        EXPECT_EQ(Row(CursorPanelRows(s, 1, db), kPanelDifference, c.label), c.value) << c.label;
    }
}

TEST_F(CursorPanelTest, ElapsedTimeTakesTheEarlierFromTheLater) {
    // The arguments come in either order: both calls give a positive span, written as days, then
    // two-digit hours, minutes and seconds.
    EXPECT_EQ(ElapsedText(45000.5, 45000.0), "0d. 12hr. 00min.00sec.");
    EXPECT_EQ(ElapsedText(45000.0, 45003.0 + 59.0 / 86400), "3d. 00hr. 00min.59sec.");
}

}  // namespace
}  // namespace tandrel
