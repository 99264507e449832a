// The analysis view's drawing on hand-built states: the frame's Y range, the
// cursor landing on its pixel column, dense curves that keep every peak,
// the cursor layer drawn over an untouched picture of the curves, the
// threshold handle, the waterfall planes, and states with nothing sensible
// to draw. Pictures of a spectrum with its cursor tools and of a waterfall
// go to the screenshot folder.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "view/CurvePainter.h"
#include "view/MainView.h"
#include "view/PlotFrame.h"
#include "view/ViewInput.h"
#include "view/WaterfallPainter.h"

namespace tandrel::gui::testing {
namespace {

// Paints MainView, and in a few places the curve drawing functions directly, from DrawState values
// built by hand, then inspects the grabbed image and the hit rectangles the paint records.
// Spectrum, Waveform, PumpSpectrum and Waterfall build the items, and SetSingle resets the state
// to one curve shown over its whole length. Pixel checks match a colour per component with a
// tolerance under 8 and count matches in a column of pixels. X() maps a point index to a pixel
// with the same linear formula over plotRect. Each test calls stateChanged or cursorChanged after
// editing the state, and renders before it reads plotRect or any other hit rectangle.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A spectrum of `count` lines over 0..x1 Hz: a low floor and the given peaks
// (line, amplitude), on channel A, or on both channels (B at 60 %).
AnalysisItem Spectrum(int count, double x1, const std::vector<std::pair<int, float>>& peaks,
                      bool both = false) {
    AnalysisItem it;
    it.count = count;
    it.x0 = 0;
    it.x1 = x1;
    it.xTitle = "Hz";
    it.yTitle = "mm/sec";
    it.descriptor.measureType = kMeasureSpectrum;
    it.descriptor.param2 = static_cast<float>(x1);
    // The channel count is 3 when both channels carry samples and 1 when only channel A does.
    it.channels = both ? 3 : 1;
    it.mainChannel = 0;
    it.channelText = {"PUMP-01/MDE-V/SLS-V 12/12/2026 10:15:00", "PUMP-01/MDE-H/SLS-H"};
    for (int c = 0; c < (both ? 2 : 1); ++c) {
        auto& v = it.samples[static_cast<size_t>(c)];
        // Each channel holds count + 1 values, and the last one stays 0.
        v.assign(static_cast<size_t>(count) + 1, 0.0f);
        const float floor = c == 0 ? 0.0004f : 0.0009f;
        // The floor plus a sine-squared ripple of at most 0.0002 keeps channel A between 0.0004
        // and 0.0006, and channel B between 0.0009 and 0.0011.
        for (int k = 0; k < count; ++k)
            v[static_cast<size_t>(k)] =
                floor + 0.0002f * std::sin(k * (0.7f + c * 0.4f)) * std::sin(k * (0.7f + c * 0.4f));
        for (const auto& [line, a] : peaks) {
            const float amp = c == 0 ? a : 0.6f * a;
            v[static_cast<size_t>(line)] = amp;
            if (line > 0) v[static_cast<size_t>(line) - 1] = std::max(v[line - 1], amp * 0.5f);
            if (line + 1 < count)
                v[static_cast<size_t>(line) + 1] = std::max(v[line + 1], amp * 0.5f);
        }
    }
    return it;
}

AnalysisItem Waveform(int count, double ms, float amplitude) {
    AnalysisItem it;
    it.count = count;
    it.x1 = ms;
    it.xTitle = "msec";
    it.yTitle = "m/s^";
    it.descriptor.measureType = kMeasureWaveform;
    it.channels = 1;
    it.mainChannel = 0;
    it.channelText = {"FAN-02/NDE-A/WF", ""};
    auto& v = it.samples[0];
    v.assign(static_cast<size_t>(count) + 1, 0.0f);
    // Each value is amplitude times sin(0.05k) times a factor between 0.8 and 1.0, so no value
    // exceeds the amplitude in size.
    for (int k = 0; k < count; ++k)
        v[static_cast<size_t>(k)] =
            amplitude * std::sin(k * 0.05f) * (0.8f + 0.2f * std::sin(k * 0.9f));
    return it;
}

// A pump's spectrum: running speed harmonics at line 20 (25 Hz) and its
// multiples, a gear mesh at line 400 with sidebands 20 lines apart.
AnalysisItem PumpSpectrum() {
    std::vector<std::pair<int, float>> peaks = {{20, 0.037f}, {40, 0.018f},  {60, 0.011f},
                                                {80, 0.006f}, {100, 0.004f}, {400, 0.021f}};
    for (int k = 1; k <= 4; ++k) {
        peaks.push_back({400 + 20 * k, 0.009f / k});
        peaks.push_back({400 - 20 * k, 0.008f / k});
    }
    // 801 lines over 1000 Hz give 1000 / 800 = 1.25 Hz per line.
    return Spectrum(801, 1000, peaks, true);
}

void SetSingle(DrawState& s, AnalysisItem item, int yMode = 0) {
    // The whole state is replaced, so nothing from an earlier case carries over. The zoom covers
    // every line of the item.
    s = DrawState{};
    s.displayMode = kDisplayOneCurve;
    s.yMode = yMode;
    s.zoomStart = 0;
    s.zoomLength = item.count;
    s.items.push_back(std::move(item));
}

// Alpha is not compared; only the red, green and blue components are.
bool NearColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

// How many pixels of column x between y0 and y1 have the colour.
int ColumnCount(const QImage& image, int x, int y0, int y1, const QColor& colour) {
    int n = 0;
    // The rows are clamped to the image's height, so callers may pass a range that runs past the
    // plot.
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
        if (NearColour(image.pixelColor(x, y), colour)) ++n;
    return n;
}

class ViewTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A fixed size keeps the plot's pixel positions the same from one run to the next.
        view.resize(1000, 700);
    }
    QImage Render() { return view.grab().toImage(); }
    // The plot rectangle comes from the last paint's hits, so it is only meaningful after Render.
    QRect Plot() const { return view.hits().plotRect; }
    // x of point index k in the single plot.
    double X(double k) const {
        const DrawState& s = view.state();
        // zoomStart sits on the left edge and the last visible point, zoomStart + zoomLength - 1,
        // sits on the right edge. For example, with zoomStart 50, zoomLength 101 and a plot 900
        // pixels wide, point 100 lands at left + 450.
        return Plot().left() +
               (k - s.zoomStart) * (Plot().right() - Plot().left()) / (s.zoomLength - 1);
    }
    static void Shot(MainView& v, const char* name) {
        // The folder is created first if it is missing, and the file is named after the picture
        // plus .png.
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        EXPECT_TRUE(v.grab().save(
            QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name))));
    }

    MainView view;
};

TEST_F(ViewTest, FrameRoundsTheYRangeOfTheData) {
    struct Case {
        const char* what;
        AnalysisItem item;
        int yMode;
        float yZoom;
        float yMin, yMax;
    };
    AnalysisItem offset = Waveform(512, 100, 1.25f);
    for (float& v : offset.samples[0]) v += 2.45f;  // 1.2 .. 3.7
    // A spectrum peak of 0.037 rounds up to 0.04 from 0, and yZoom 2 halves that range to 0.02.
    // yMode 1 is symmetric about zero at the data's amplitude. yMode 2 rounds the minimum and
    // maximum outwards, so 1.2..3.7 becomes 1..4. NaN and infinite samples must not widen the
    // range.
    const std::vector<Case> cases = {
        {"spectrum up to 0.037", Spectrum(401, 1000, {{100, 0.037f}}), 0, 1.0f, 0.0f, 0.04f},
        {"the same zoomed twice", Spectrum(401, 1000, {{100, 0.037f}}), 0, 2.0f, 0.0f, 0.02f},
        {"waveform of amplitude 2.5", Waveform(1024, 200, 2.5f), 1, 1.0f, -2.5f, 2.5f},
        {"other data from minimum to maximum", offset, 2, 1.0f, 1.0f, 4.0f},
        {"unset values are left out", Spectrum(401, 1000, {{100, 0.037f}, {150, kNaN}}), 0, 1.0f,
         0.0f, 0.04f},
        {"infinite values are left out",
         Spectrum(401, 1000, {{100, 0.037f}, {150, std::numeric_limits<float>::infinity()}}), 0,
         1.0f, 0.0f, 0.04f},
    };
    for (const Case& c : cases) {
        SetSingle(view.state(), c.item, c.yMode);
        view.state().yZoom = c.yZoom;
        view.stateChanged();
        // The range is read after a render, because that is where the view is expected to have set
        // yMin and yMax.
        Render();
        EXPECT_NEAR(view.state().yMin, c.yMin, 1e-6) << c.what;
        EXPECT_NEAR(view.state().yMax, c.yMax, 1e-6) << c.what;
        EXPECT_FALSE(Plot().isEmpty()) << c.what;
    }
}

TEST_F(ViewTest, CursorLineLandsOnItsPixelColumn) {
    struct Case {
        const char* what;
        int zoomStart, zoomLength, cursor;
        float exact;  // X units; 0: none
        double k;     // the point the line stands on
    };
    const std::vector<Case> cases = {
        {"whole spectrum", 0, 401, 100, 0, 100},
        {"zoomed window", 50, 101, 100, 0, 100},
        {"refined cursor between lines", 0, 401, 100, 250.6f, 100.24},
        {"last line", 0, 401, 400, 0, 400},
    };
    const QColor cursor = SettingsColour(kColorCursorLine);
    for (const Case& c : cases) {
        SetSingle(view.state(), Spectrum(401, 1000, {{300, 0.037f}}));
        DrawState& s = view.state();
        s.zoomStart = c.zoomStart;
        s.zoomLength = c.zoomLength;
        s.cursorIndex = c.cursor;
        // A zero in the table means no refinement, and it is stored as -1, since a negative
        // cursorExact is the state with no refined cursor.
        s.cursorExact = c.exact > 0 ? c.exact : -1;
        view.stateChanged();
        const QImage image = Render();
        const int x = static_cast<int>(std::lround(X(c.k)));
        const int y0 = Plot().top() + 2, y1 = Plot().top() + 30;
        // More than 20 cursor-coloured pixels in a 29-pixel strip at the line's column, and none 3
        // pixels to either side, show that the line is thin and stands on the expected column.
        EXPECT_GT(ColumnCount(image, x, y0, y1, cursor), 20) << c.what << " at " << x;
        EXPECT_EQ(ColumnCount(image, x - 3, y0, y1, cursor), 0) << c.what;
        EXPECT_EQ(ColumnCount(image, x + 3, y0, y1, cursor), 0) << c.what;
    }
}

TEST_F(ViewTest, DenseCurveKeepsEveryOneLinePeak) {
    // 12,800 lines in under a thousand columns. Runs of a whole number of
    // lines per column would skip a line now and then; a peak one line wide
    // standing on such a line must still reach its height.
    SetSingle(view.state(), Spectrum(12800, 5000, {}));
    view.stateChanged();
    Render();
    const int width = Plot().right() - Plot().left();
    const int n = (12800 - 1) / width;
    std::vector<bool> inRun(12800, false);
    for (int i = 0; i < width; ++i) {
        const int k = static_cast<int>(static_cast<int64_t>(i) * (12800 - 1) / width);
        for (int m = k; m < k + n && m < 12800; ++m) inRun[static_cast<size_t>(m)] = true;
    }
    std::vector<int> peaks;
    // Up to 12 peaks are taken from unmarked lines, stepping 37 lines at a time and keeping them
    // more than 500 lines apart, so that each one has its own columns.
    for (int k = 100; k < 12700 && peaks.size() < 12; k += 37)
        if (!inRun[static_cast<size_t>(k)] && (peaks.empty() || k - peaks.back() > 500))
            peaks.push_back(k);
    ASSERT_FALSE(peaks.empty());
    for (int k : peaks) view.state().items[0].samples[0][static_cast<size_t>(k)] = 0.03f;
    view.stateChanged();
    const QImage image = Render();
    const QColor line = SettingsColour(kColorChannelALine);
    // The peak's top is 0.03 / yMax of the plot height above the bottom, since the spectrum's Y
    // range starts at 0. Pixels 2 to 6 rows below that top, in three neighbouring columns, show
    // whether the stroke reached it.
    const double yPeak = Plot().bottom() - 0.03 / view.state().yMax * Plot().height();
    for (int k : peaks) {
        const int x = static_cast<int>(X(k));
        int found = 0;
        for (int dx = -1; dx <= 1; ++dx)
            found += ColumnCount(image, x + dx, static_cast<int>(yPeak) + 2,
                                 static_cast<int>(yPeak) + 6, line);
        EXPECT_GT(found, 0) << "peak at line " << k;
    }
}

TEST_F(ViewTest, CursorMoveDrawsOnlyTheCursorLayer) {
    SetSingle(view.state(), PumpSpectrum());
    view.state().cursorIndex = 20;
    view.state().analysisFlags = kShowHarmonics | kShowSidebands;
    view.stateChanged();
    const QImage first = Render();
    // curveImageRenders counts how many times the curve layer has been drawn. After the first
    // paint it must be 1.
    ASSERT_EQ(view.curveImageRenders(), 1);
    // The copy is a detached image, so any later render cannot change what it is compared against.
    const QImage curves = view.curveImage().copy();

    view.state().cursorIndex = 420;
    view.state().markerIndex = 400;
    view.cursorChanged();
    const QImage moved = Render();
    // Moving the cursor and the marker must leave the curve layer untouched while the composed
    // picture changes. stateChanged afterwards must draw the curves again.
    EXPECT_EQ(view.curveImageRenders(), 1);
    EXPECT_EQ(view.curveImage(), curves);
    EXPECT_NE(moved, first);
    const QColor cursor = SettingsColour(kColorCursorLine);
    EXPECT_GT(ColumnCount(moved, static_cast<int>(std::lround(X(420))), Plot().top() + 2,
                          Plot().top() + 30, cursor),
              20);

    view.stateChanged();
    Render();
    EXPECT_EQ(view.curveImageRenders(), 2);
}

TEST_F(ViewTest, SidebandsStandAroundTheMarkerButNotOnTheCursor) {
    SetSingle(view.state(), PumpSpectrum());
    DrawState& s = view.state();
    s.cursorIndex = 440;  // two sidebands right of the mesh at 400
    s.markerIndex = 400;
    s.analysisFlags = kShowSidebands;
    view.stateChanged();
    const QImage image = Render();
    const QColor side = SettingsColour(kColorSidebandLines);
    const int y0 = Plot().top() + 2, y1 = Plot().top() + 60;
    for (int k : {360, 320, 480, 520})
        EXPECT_GT(ColumnCount(image, static_cast<int>(std::lround(X(k))), y0, y1, side), 5)
            << "sideband at " << k;
    EXPECT_EQ(ColumnCount(image, static_cast<int>(std::lround(X(440))), y0, y1, side), 0);
    EXPECT_EQ(ColumnCount(image, static_cast<int>(std::lround(X(420))), y0, y1, side), 0);
}

TEST_F(ViewTest, MarkerFamiliesStandOnTheirFrequencies) {
    SetSingle(view.state(), Spectrum(401, 1000, {{30, 0.037f}}));
    DrawState& s = view.state();
    s.zoomStart = 0;
    s.zoomLength = 301;  // up to 750 Hz: the line at 900 Hz lies outside
    s.markerFamilies.push_back({"BPFO", {250.0, 500.0, 900.0}, 0x0000FF});
    view.stateChanged();
    const QImage image = Render();
    const QColor red(255, 0, 0);
    const int y0 = Plot().top() + 40, y1 = Plot().bottom() - 40;
    EXPECT_GT(ColumnCount(image, static_cast<int>(std::lround(X(100))), y0, y1, red), 20);
    EXPECT_GT(ColumnCount(image, static_cast<int>(std::lround(X(200))), y0, y1, red), 20);
    EXPECT_EQ(ColumnCount(image, static_cast<int>(std::lround(X(150))), y0, y1, red), 0);
    EXPECT_EQ(ColumnCount(image, Plot().right(), y0, y1, red), 0);
}

TEST_F(ViewTest, ThresholdHandleFollowsTheLevel) {
    struct Case {
        const char* what;
        int yMode;
        float percent, drag, yZoom;
        int where;  // 0 on the line at that fraction, -1 arrow at the top, 1 at the bottom
        double fraction;
    };
    // A fraction is measured from the plot's top. 50 % dragged by -25 is a level of 25 %, so 0.75
    // down. 90 + 40 is held at 100, which is the top. At yZoom 2 a level of 80 % lies above the
    // visible half, so the handle becomes an arrow at the top. On the symmetric plot, -50 % sits
    // halfway between the middle and the bottom.
    const std::vector<Case> cases = {
        {"half the height", 0, 50, 0, 1, 0, 0.5},
        {"dragged to a quarter", 0, 50, -25, 1, 0, 0.75},
        {"kept inside 0..100", 0, 90, 40, 1, 0, 0},
        {"above the zoomed plot", 0, 80, 0, 2, -1, 0},
        {"symmetric plot, negative level", 1, -50, 0, 1, 0, 0.75},
    };
    for (const Case& c : cases) {
        SetSingle(view.state(), c.yMode == 1 ? Waveform(1024, 200, 2) : PumpSpectrum(), c.yMode);
        view.state().analysisFlags = kPeakCursor;
        view.state().thresholdPercent = c.percent;
        view.state().thresholdDragOffset = c.drag;
        view.state().yZoom = c.yZoom;
        view.stateChanged();
        Render();
        const QRect handle = view.hits().thresholdHandle;
        ASSERT_FALSE(handle.isEmpty()) << c.what;
        EXPECT_LE(handle.right(), Plot().right()) << c.what;
        if (c.where == 0) {
            const double y = Plot().top() + c.fraction * (Plot().bottom() - Plot().top());
            EXPECT_NEAR(handle.center().y(), y, 2) << c.what;
        } else if (c.where < 0) {
            EXPECT_EQ(handle.top(), Plot().top()) << c.what;
        }
    }
}

TEST_F(ViewTest, TitleLinesNameTheChannels) {
    AnalysisItem item = PumpSpectrum();
    item.channelText[0] = "Velocity m/s^";
    item.mainChannel = 1;
    // The '^' in a unit is shown as a superscript two. With main channel 1, channel A is tagged
    // LINKED and channel B MAIN; with a single channel, no tag is added.
    EXPECT_EQ(ChannelLine(item, 0), QStringLiteral("Velocity m/s\u00B2 [Channel A] -LINKED"));
    EXPECT_EQ(ChannelLine(item, 1).endsWith(QStringLiteral("[Channel B] -MAIN")), true);
    item.channels = 1;
    EXPECT_EQ(ChannelLine(item, 0), QStringLiteral("Velocity m/s\u00B2 [Channel A]"));

    SetSingle(view.state(), PumpSpectrum());
    view.stateChanged();
    Render();
    EXPECT_FALSE(view.hits().channelBoxes[0].isEmpty());
    EXPECT_FALSE(view.hits().channelBoxes[1].isEmpty());
    // Both channel boxes sit above the plot, and B's box ends before the plot starts.
    EXPECT_LT(view.hits().channelBoxes[1].bottom(), Plot().top());
}

TEST_F(ViewTest, TagsStayOverThePlotAndStandOutOnTheHighlightedCurve) {
    SetSingle(view.state(), PumpSpectrum());
    view.state().channelMask = 1;
    view.state().highlightOn = true;
    view.stateChanged();
    const QImage without = Render();
    const QRect plot = Plot();
    // A tag with a long name at the very first line, next to the Y labels.
    const float value = view.state().items[0].samplesOf(0)[20];
    view.state().items[0].tags[0][0] = {0.0f, value, "misalignment", ""};
    view.state().items[0].tags[0][1] = {25.0f, value, "1X", ""};
    view.stateChanged();
    const QImage with = Render();
    // Only the picture itself, standing on its line, may reach past the edge.
    const int picture = view.hits().items[0].tags.at(0, 0).width() / 2 + 2;
    // Every pixel left of the plot, except a margin of half the tag picture's width plus 2, must
    // match the picture drawn without tags.
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < plot.left() - picture; ++x)
            ASSERT_EQ(with.pixel(x, y), without.pixel(x, y))
                << "tag drawn over the labels at " << x << "," << y;
    // On the highlighted curve the picture is not in the curve's own colour.
    const QRect tag = view.hits().items[0].tags.at(0, 1);
    ASSERT_FALSE(tag.isNull());
    const QColor fill = SettingsColour(kColorHighlightA);
    int filled = 0;
    for (int y = tag.top(); y <= tag.bottom(); ++y)
        for (int x = tag.left(); x <= tag.right(); ++x)
            if (NearColour(with.pixelColor(x, y), fill)) ++filled;
    // More highlight-coloured pixels than the tag's width means the picture inside the tag
    // rectangle is drawn in the highlight fill.
    EXPECT_GT(filled, tag.width()) << "the tag picture vanishes on the highlighted curve";
}

TEST_F(ViewTest, NothingToDrawNeverCrashes) {
    struct Case {
        const char* what;
        std::function<void(DrawState&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no samples",
         [](DrawState& s) {
             s.items[0].samples = {};
             s.items[0].count = 0;
         }},
        {"count without samples", [](DrawState& s) { s.items[0].samples[0].clear(); }},
        {"zoom length 0", [](DrawState& s) { s.zoomLength = 0; }},
        {"window beyond the data",
         [](DrawState& s) {
             s.zoomStart = 300;
             s.zoomLength = 5000;
             s.cursorIndex = 4000;
             s.markerIndex = 350;
         }},
        {"every value unset",
         [](DrawState& s) {
             for (float& v : s.items[0].samples[0]) v = kNaN;
         }},
        {"infinite values",
         [](DrawState& s) {
             s.items[0].samples[0][10] = std::numeric_limits<float>::infinity();
             s.items[0].samples[0][11] = -std::numeric_limits<float>::infinity();
         }},
        {"Y zoom 0", [](DrawState& s) { s.yZoom = 0; }},
        {"no current item", [](DrawState& s) { s.currentItem = 5; }},
        {"refined cursor far away",
         [](DrawState& s) {
             s.cursorIndex = 10;
             s.cursorExact = 1e30f;
             s.cursorExactAmplitude = {kNaN, kNaN};
         }},
        {"tag with an unset value",
         [](DrawState& s) {
             s.items[0].tags[0][0].position = 50;
             s.items[0].tags[0][0].value = kNaN;
             s.items[0].tags[0][1].position = 1e30f;
             s.items[0].tags[0][1].value = 1;
         }},
    };
    // Each spoiled state starts from the same spectrum with every tool flag on and is painted in
    // both display modes. A crash ends the run, and a null image fails the case.
    for (const Case& c : cases) {
        SetSingle(view.state(), Spectrum(401, 1000, {{100, 0.037f}}));
        view.state().cursorIndex = 100;
        view.state().markerIndex = 120;
        view.state().analysisFlags =
            kShowHarmonics | kShowSubharmonics | kShowSidebands | kPeakCursor;
        c.spoil(view.state());
        for (int mode : {kDisplayOneCurve, kDisplaySeveralCurves}) {
            view.state().displayMode = mode;
            view.state().waterfallOn = mode == kDisplaySeveralCurves;
            view.stateChanged();
            const QImage image = Render();
            EXPECT_FALSE(image.isNull()) << c.what;
        }
    }
}

TEST_F(ViewTest, DegenerateYRangeDrawsNoCurve) {
    DrawState s;
    SetSingle(s, Spectrum(401, 1000, {{100, 0.037f}}));
    // Equal yMin and yMax leave no height to scale by, so MakeGeometry must report the geometry
    // invalid.
    s.yMin = s.yMax = 0.01f;
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const QImage blank = image.copy();
    QPainter painter(&image);
    ViewHits hits;
    hits.reset(1);
    const ViewHover hover;
    // Painting goes straight into a white image through a PaintContext, with hits sized for one
    // item. The drawing functions are called without the view.
    PaintContext ctx{painter, s, image.rect(), hits, hover, QFont(), QFont(), QFont()};
    const CurveGeometry g = MakeGeometry(s, QRect(20, 20, 300, 200), false);
    EXPECT_FALSE(g.valid());
    DrawCurve(ctx, 0, 0, g);
    s.cursorIndex = 100;
    DrawCursorMarks(ctx, 0, g);
    // The painter is ended before the comparison, so all of its drawing has reached the image,
    // which must still equal the blank copy.
    painter.end();
    EXPECT_EQ(image, blank);
}

// 100 spectra of a run-up: planes step down and to the left from the back.
DrawState Waterfall(int items, int lines) {
    DrawState s;
    s.displayMode = kDisplaySeveralCurves;
    s.waterfallOn = true;
    s.zoomLength = lines;
    for (int j = 0; j < items; ++j) {
        // Because * and % have the same precedence, this reads 20 + (j * 3) % 200, so the running
        // line cycles between 20 and 217; for example, j = 70 gives 20 + 10 = 30.
        const int run = 20 + j * 3 % 200;
        AnalysisItem it = Spectrum(
            lines, 1000,
            {{run, 0.01f + 0.0002f * j}, {2 * run, 0.006f}, {lines / 2, 0.004f + 0.00005f * j}});
        // Each item gets its own date, one day apart.
        it.date = 46000 + j;
        s.items.push_back(std::move(it));
    }
    s.currentItem = items / 2;
    return s;
}

TEST_F(ViewTest, ADisplayOfSeveralRecordingsNamesWhatItShows) {
    // A waterfall has no current recording until one is picked; its picture
    // must still say which machine it shows.
    view.state() = Waterfall(5, 801);
    // -1 means no recording is current, which is the case the channel line must still name.
    view.state().currentItem = -1;
    for (AnalysisItem& item : view.state().items) item.sourceText = {"PUMP-01/MNDE-V/SSS-A", ""};
    view.stateChanged();
    Render();
    const QRect box = view.hits().channelBoxes[0];
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LT(box.bottom(), Plot().top());
    // The channel line comes from the items' source text; they are single-channel spectra, so
    // channel B gets no box.
    EXPECT_EQ(SourcesLine(view.state(), 0), QStringLiteral("PUMP-01/MNDE-V/SSS-A [Channel A]"));
    EXPECT_TRUE(view.hits().channelBoxes[1].isEmpty()) << "no recording holds channel B";
}

TEST_F(ViewTest, WaterfallPlanesStepFromBackToFront) {
    struct Case {
        const char* what;
        float skewX, skewY;
        QPointF drag;
        bool flat;
    };
    const std::vector<Case> cases = {
        {"default skew", 0.3f, 0.15f, {0, 0}, false},
        {"2D display", 0, 0, {0, 0}, true},
        {"dragged beyond the limits", 0.3f, 0.15f, {-5, 5}, false},
    };
    for (const Case& c : cases) {
        view.state() = Waterfall(100, 801);
        view.state().waterfallSkewX = c.skewX;
        view.state().waterfallSkewY = c.skewY;
        view.hover().waterfallDrag = c.drag;
        view.stateChanged();
        Render();
        const auto& items = view.hits().items;
        ASSERT_EQ(items.size(), 100u) << c.what;
        // The hits list the items in order: item 0 is the back plane and the last item is the
        // front plane.
        const QRect back = items.front().panelRect, front = items.back().panelRect;
        for (const ItemHits& h : items) EXPECT_TRUE(h.drawn) << c.what;
        if (c.flat) {
            EXPECT_EQ(back, front) << c.what;
            continue;
        }
        EXPECT_LT(front.left(), back.left()) << c.what;
        EXPECT_GT(front.top(), back.top()) << c.what;
        for (size_t k = 1; k < items.size(); ++k) {
            EXPECT_LE(items[k].panelRect.left(), items[k - 1].panelRect.left());
            EXPECT_GE(items[k].panelRect.top(), items[k - 1].panelRect.top());
        }
        EXPECT_GE(front.left(), 0) << c.what;
        EXPECT_LE(front.bottom(), view.height()) << c.what;
    }
    // These read the skews the last case leaves, whose oversized drag must still give 0.4 and 0.6.
    EXPECT_DOUBLE_EQ(WaterfallSkewX(view.state(), view.hover()), 0.4);
    EXPECT_DOUBLE_EQ(WaterfallSkewY(view.state(), view.hover()), 0.6);
}

// Pixels in a rectangle that are not the view's background.
int InkIn(const QImage& image, const QRect& r) {
    const QColor back = SettingsColour(kColorBack);
    int n = 0;
    // Only the part of the rectangle inside the image is scanned, so a box at the edge counts no
    // pixels beyond it.
    const QRect in = r.intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            if (!NearColour(image.pixelColor(x, y), back)) ++n;
    return n;
}

TEST_F(ViewTest, TheRightmostXLabelKeepsClearOfTheViewsEdge) {
    struct Case {
        const char* what;
        DrawState state;
    };
    DrawState single;
    SetSingle(single, PumpSpectrum());
    DrawState flat = Waterfall(5, 801);
    flat.waterfallSkewX = flat.waterfallSkewY = 0;
    const std::vector<Case> cases = {{"single plot", single}, {"waterfall seen flat", flat}};
    const int indent = Settings().size(kSizeMarksIndent);
    ASSERT_GT(indent, 0);
    for (const Case& c : cases) {
        view.state() = c.state;
        view.stateChanged();
        const QImage image = Render();
        const int h = QFontMetrics(view.font()).height();
        // The band below the plot reaches the marks indent plus two font heights. The label must
        // leave ink within 8 pixels of the plot's right end, and none in the indent-wide strip at
        // the view's right edge.
        const int top = Plot().bottom() + 1, bottom = Plot().bottom() + indent + 2 * h;
        EXPECT_GT(InkIn(image,
                        QRect(QPoint(Plot().right() - 8, top), QPoint(Plot().right() + 8, bottom))),
                  0)
            << c.what << ": the label is drawn";
        EXPECT_EQ(InkIn(image, QRect(QPoint(view.width() - indent, top),
                                     QPoint(view.width() - 1, bottom))),
                  0)
            << c.what;
    }
}

TEST_F(ViewTest, WaterfallNamesItsTracesBesideTheirPlanes) {
    struct Case {
        const char* what;
        int items;
        float skew;
        bool named;
    };
    // The back and front traces are always named when there are names. Seen flat, every trace is
    // listed, unless there are more traces than the plot's height holds, in which case none are.
    const std::vector<Case> cases = {
        {"a hundred spectra", 100, 0.3f, true},
        {"five spectra", 5, 0.3f, true},
        {"two spectra", 2, 0.3f, true},
        {"seen flat: listed one under the other", 5, 0.0f, true},
        {"seen flat, more than the plot's height holds", 100, 0.0f, false},
    };
    for (const Case& c : cases) {
        view.state() = Waterfall(c.items, 801);
        view.state().waterfallSkewX = c.skew;
        // The Y skew is half the X skew, so that a skew of 0 makes the display flat in both
        // directions.
        view.state().waterfallSkewY = c.skew / 2;
        view.stateChanged();
        const QImage image = Render();
        const auto& items = view.hits().items;
        ASSERT_EQ(items.size(), static_cast<size_t>(c.items)) << c.what;
        std::vector<size_t> named;
        for (size_t k = 0; k < items.size(); ++k)
            if (!items[k].traceLabel.isEmpty()) named.push_back(k);
        if (!c.named) {
            EXPECT_TRUE(named.empty()) << c.what;
            continue;
        }
        ASSERT_GE(named.size(), 2u) << c.what;
        EXPECT_EQ(named.front(), 0u) << c.what << ": the back trace";
        EXPECT_EQ(named.back(), items.size() - 1) << c.what << ": the front trace";
        if (c.skew == 0) {
            EXPECT_EQ(named.size(), items.size()) << c.what;
        }
        for (size_t k : named) {
            const QRect box = items[k].traceLabel;
            // Each label must lie inside the view and to the right of its own plane, carry ink,
            // and overlap neither any plane nor another label.
            EXPECT_TRUE(view.rect().contains(box)) << c.what << ", trace " << k;
            EXPECT_GE(box.left(), items[k].panelRect.right()) << c.what << ", trace " << k;
            EXPECT_GT(InkIn(image, box), 0) << c.what << ", trace " << k;
            for (const ItemHits& other : items) {
                EXPECT_FALSE(box.intersects(other.panelRect)) << c.what << ", trace " << k;
            }
            for (size_t j : named)
                if (j != k) {
                    EXPECT_FALSE(box.intersects(items[j].traceLabel)) << c.what;
                }
        }
    }
}

TEST_F(ViewTest, AClickOnAWaterfallColumnFindsEveryPointItWasDrawnFrom) {
    // 8001 lines in under a thousand columns: each column's stroke runs from
    // its first point to the first of the next. A recording whose only peak
    // is the last point of a column is hit where that stroke is drawn.
    view.state() = Waterfall(3, 8001);
    for (AnalysisItem& item : view.state().items)
        std::fill(item.samples[0].begin(), item.samples[0].end(), 0.0f);
    // The back recording's first line sets the Y range the peak is drawn in,
    // so that the planes stay where this paint puts them.
    view.state().items[0].samples[0][0] = 0.01f;
    view.stateChanged();
    Render();
    const int front = 2;
    const ItemHits* h = view.hits().item(front);
    ASSERT_NE(h, nullptr);
    const CurveGeometry g = MakeGeometry(view.state(), h->panelRect, true);
    const int column = (g.plot.right() - g.plot.left()) / 2;
    int k0 = 0, k1 = 0;
    // ColumnSpan gives the first point of the middle column (k0) and the first point of the next
    // column (k1). Requiring k1 > k0 + 1 makes sure the column covers several points.
    ColumnSpan(g, column, k0, k1);
    ASSERT_GT(k1, k0 + 1);
    // Setting the peak at k1 puts it at the end of the column's stroke. currentItem is then moved
    // to 0, so that the click's effect on it can be seen.
    view.state().items[front].samples[0][static_cast<size_t>(k1)] = 0.01f;
    view.state().currentItem = 0;
    view.stateChanged();
    const QImage image = Render();
    const int x = g.plot.left() + column;
    // Half the plot's height is the level 0.005, which the stroke rising towards the 0.01 peak
    // passes through within the column.
    const int y = g.plot.bottom() - g.plot.height() / 2;
    EXPECT_GT(ColumnCount(image, x, y - 2, y + 2, SettingsColour(kColorChannelALine)), 0)
        << "the peak is drawn in the column";
    // The press goes through ViewInput with no extra options. Hitting the drawn stroke must make
    // the front recording current.
    ViewInput input(view, {});
    input.leftPress(QPoint(x, y), false);
    EXPECT_EQ(view.state().currentItem, front);
}

TEST_F(ViewTest, PicturesOfSpectrumAndWaterfall) {
    for (Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        const char* suffix = language == Language::English ? "en" : "ru";
        MainView v;
        v.resize(1280, 800);
        SetSingle(v.state(), PumpSpectrum());
        DrawState& s = v.state();
        s.cursorIndex = 20;
        s.markerIndex = 100;
        s.analysisFlags = kShowHarmonics | kShowSubharmonics | kPeakCursor;
        s.thresholdPercent = 40;
        s.highlightOn = true;
        s.items[0].tags[0][0] = {50.0f, 0.018f, "2X", "misalignment?"};
        v.hover() = ViewHover{};
        v.stateChanged();
        // The first grab places the tag, and the hover fields set next point at that tag, so the
        // hint can be drawn.
        v.grab();
        // The hint of the tag under the mouse needs the tag's place from a paint.
        v.hover().tagItem = 0;
        v.hover().tagChannel = 0;
        v.hover().tagSlot = 0;
        v.cursorChanged();
        Shot(v, (std::string("view-spectrum-harmonics-") + suffix).c_str());
        v.hover() = ViewHover{};

        s.cursorIndex = 440;
        s.markerIndex = 400;
        s.analysisFlags = kShowSidebands;
        s.zoomStart = 300;
        s.zoomLength = 201;
        v.cursorChanged();
        v.stateChanged();
        Shot(v, (std::string("view-spectrum-sidebands-") + suffix).c_str());

        v.state() = Waterfall(100, 801);
        v.state().cursorIndex = 60;
        v.stateChanged();
        Shot(v, (std::string("view-waterfall-") + suffix).c_str());
    }
    // English is restored after the loop, since the language setting outlives this test.
    SetLanguage(Language::English);
}

}  // namespace
}  // namespace tandrel::gui::testing
