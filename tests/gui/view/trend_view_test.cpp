// The trend, orbit, 1/3-octave, vector and value displays painted offscreen
// from hand-built view states: where the trend points land, what is left
// undrawn, and pictures of each display in both languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/TrendSeries.h"
#include "common/GuiText.h"
#include "editing/DataStatus.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/record_values.h"
#include "view/DisplayPainter.h"
#include "view/OctavePainter.h"
#include "view/OrbitPainter.h"
#include "view/PlotFrame.h"
#include "view/TrendPainter.h"
#include "view/ValuePanelPainter.h"
#include "view/VectorPainter.h"

namespace tandrel::gui {
namespace {

using tandrel::testing::Ole;

// Builds one recording of the given measure type with every value slot cleared to NotSet, so a
// test sets only the values it needs. `channels` is a bit set that Orbit reads bit by bit (bit 0
// for the first channel, bit 1 for the second), so 3 means both. The date is also the trend's x
// position, and both channel texts are always filled whatever `channels` says.
AnalysisItem TrendRecording(uint8_t type, int channels, double date) {
    AnalysisItem item;
    item.descriptor.measureType = type;
    item.channels = channels;
    item.date = item.trendX = date;
    item.yTitle = "mm/sec";
    for (auto& ch : item.values) ch.fill(NotSet());
    item.channelText = {"Pump 1/Motor DE/Velocity", "Pump 1/Motor NDE/Velocity"};
    item.mainChannel = 0;
    return item;
}

// An overall-level trend of `n` recordings, one every `stepDays`, on both channels.
DrawState OverallTrend(int n, double start, double stepDays) {
    DrawState s;
    s.displayMode = kDisplayScalarTrend;
    s.trendOn = true;
    s.trendKind = kTrendMeasureData;
    // Slot 0 of each channel holds the level the measure-data trend plots, and slot 6 holds the
    // value the temperature trend plots, as TemperatureAxisOfRoomTemperatureRunsToAHundred relies
    // on. The sines make neighbouring values differ.
    for (int i = 0; i < n; ++i) {
        AnalysisItem item = TrendRecording(kMeasureOverall, 3, start + i * stepDays);
        // A slow rise of 0.05 per recording under the sine keeps the first and last values apart.
        item.values[0][0] = static_cast<float>(2.0 + std::sin(i * 0.4) + i * 0.05);
        item.values[1][0] = static_cast<float>(1.2 + 0.5 * std::cos(i * 0.3));
        item.values[0][6] = static_cast<float>(40 + 5 * std::sin(i * 0.2));
        item.values[1][6] = static_cast<float>(38 + 4 * std::sin(i * 0.25));
        // Recordings 0, 3, 6, ... get a different first status byte from the rest.
        item.status = {static_cast<uint8_t>(i % 3 == 0 ? 11 : 3), 3};
        s.items.push_back(item);
    }
    // The window runs exactly from the first to the last date. For n = 12 and a step of 1.5 days,
    // timeSpan is 16.5 days, and currentItem is 6.
    s.timeMin = s.timeStart = start;
    s.timeMax = start + (n - 1) * stepDays;
    s.timeSpan = s.timeMax - s.timeMin;
    s.currentItem = n / 2;
    return s;
}

// Each test starts from default settings in English. Tests change sizes such as
// kSizeAxisXSplitting and switch languages, so SetUp must undo that.
class TrendViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings().Reset();
        SetLanguage(Language::English);
    }
    // Screenshots and the date test switch to Russian; restoring English keeps the next test's
    // text widths as expected.
    void TearDown() override { SetLanguage(Language::English); }

    // Paints the display the state calls for into a fresh image; with
    // `title` the title block stands above it as in the view.
    QImage paint(DrawState& s, QSize size = QSize(900, 600), bool title = false) {
        // A white RGB32 background lets tests tell drawn pixels from untouched ones by colour
        // alone.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The hit boxes are cleared and sized to the current item count before every paint, so
        // boxes from an earlier paint never survive into the checks.
        hits.reset(s.itemCount());
        const QFont base = QApplication::font();
        // The painting area starts at the origin and is one pixel narrower and shorter than the
        // image. The three fonts come from the settings over the application's font, as the view
        // builds them.
        PaintContext ctx{painter,
                         s,
                         QRect(QPoint(0, 0), size - QSize(1, 1)),
                         hits,
                         hover,
                         FromFontDescription(Settings().font(kFontMarks), base),
                         FromFontDescription(Settings().font(kFontValues), base),
                         FromFontDescription(Settings().font(kFontSignatures), base)};
        // PaintTitleBlock returns the new top edge, so the display is painted in what is left
        // below the title.
        if (title) ctx.area.setTop(PaintTitleBlock(ctx, ctx.area));
        // PainterFor picks the painter from the state's display mode and switches; without one,
        // the image stays plain white.
        std::unique_ptr<DisplayPainter> display = PainterFor(s);
        if (display) display->paint(ctx);
        return image;
    }

    // An ASSERT here returns from this helper only. For each language the display is painted at
    // 1000×640 with its title and saved as `<name>_en.png` or `<name>_ru.png`.
    void screenshot(DrawState& s, const char* name) {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        for (Language language : {Language::English, Language::Russian}) {
            SetLanguage(language);
            const QImage image = paint(s, QSize(1000, 640), true);
            const QString file = QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1_%2.png")
                                     .arg(QLatin1String(name))
                                     .arg(language == Language::English ? QStringLiteral("en")
                                                                        : QStringLiteral("ru"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        SetLanguage(Language::English);
    }

    // Written by every paint and read by the tests afterwards: the plot rectangle and each item's
    // point, hint, tag and panel boxes.
    ViewHits hits;
    // An input to painting. Tests set the hovered trend item and channel here and reset it when
    // done.
    ViewHover hover;
};

// Twelve recordings, 1.5 days apart, both channels.
TEST_F(TrendViewTest, TrendPointsLandInsideThePlotInDateOrder) {
    DrawState s = OverallTrend(12, Ole(2026, 2, 1), 1.5);
    // Loaded out of order: the points still follow the dates.
    std::swap(s.items[3], s.items[8]);
    paint(s);
    ASSERT_FALSE(hits.plotRect.isEmpty());
    // Pairs of (date, x pixel of channel A's point). Sorting by date and requiring strictly rising
    // x shows placement follows the date, not the index.
    std::vector<std::pair<double, int>> byDate;
    for (int i = 0; i < s.itemCount(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QRect r = hits.items[static_cast<size_t>(i)].trendPoint[static_cast<size_t>(c)];
            ASSERT_FALSE(r.isNull()) << "item " << i << " channel " << c;
            // A pixel of slack on each side allows for a point centred on the plot's border.
            EXPECT_TRUE(hits.plotRect.adjusted(-1, -1, 1, 1).contains(r.center())) << "item " << i;
        }
        byDate.emplace_back(s.items[static_cast<size_t>(i)].trendX,
                            hits.items[static_cast<size_t>(i)].trendPoint[0].center().x());
    }
    std::sort(byDate.begin(), byDate.end());
    for (size_t k = 1; k < byDate.size(); ++k) EXPECT_LT(byDate[k - 1].second, byDate[k].second);
    // The window's ends are the plot's edges.
    EXPECT_NEAR(byDate.front().second, hits.plotRect.left(), 1);
    EXPECT_NEAR(byDate.back().second, hits.plotRect.right(), 2);
    // The current recording carries its hint.
    EXPECT_FALSE(hits.items[static_cast<size_t>(s.currentItem)].trendHint[0].isNull());
    EXPECT_TRUE(
        hits.plotRect.contains(hits.items[static_cast<size_t>(s.currentItem)].trendHint[0]));

    // The point under the mouse gets a hint of its own channel, inside the plot too.
    hover.trendItem = 0;
    hover.trendChannel = 1;
    paint(s);
    const QRect hint = hits.items[0].trendHint[1];
    ASSERT_FALSE(hint.isNull());
    EXPECT_TRUE(hits.plotRect.contains(hint));
    EXPECT_TRUE(hits.items[0].trendHint[0].isNull());
    // Cleared so that no later paint in this test carries the hover.
    hover = {};
}

// Only channel A is shown; with currentItem at -1, no hint box can cover the line.
TEST_F(TrendViewTest, AlarmLevelsStandOnTheAxisOfTheValues) {
    DrawState s = OverallTrend(12, Ole(2026, 2, 1), 1.5);
    s.channelMask = 1;
    s.currentItem = -1;  // no hint box with its status pictures
    for (AnalysisItem& item : s.items)
        item.alarmLines = {{7.1f, kStatusAlarm, str::kAlarm},
                           {4.5f, kStatusWarning, str::kWarning}};
    const QImage image = paint(s);
    const QRect plot = hits.plotRect;
    // The range computed for the first shown series over the plot height gives the scale the
    // painter used.
    const SeriesRange r = SeriesRanges(s, plot.height() - 1)[0];
    ASSERT_GT(r.max, r.min);
    // The axis must reach the alarm level, or the line would fall outside the plot.
    ASSERT_GE(r.max, 7.1);
    const auto isRed = [](const QColor& c) {
        return c.red() > 150 && c.green() < 80 && c.blue() < 80;
    };
    // The alarm line runs across the plot at the level's height, in red.
    const int y = static_cast<int>(
        std::lround(plot.bottom() - (7.1 - r.min) / (r.max - r.min) * plot.height()));
    int red = 0;
    // Three rows are scanned around y to allow for rounding and line width; the best row is kept.
    for (int row = y - 1; row <= y + 1; ++row) {
        int n = 0;
        for (int x = plot.left() + 2; x < plot.right() - 2; ++x)
            n += isRed(image.pixelColor(x, row));
        red = std::max(red, n);
    }
    // More than a third of the plot's width in red counts as a line across it.
    EXPECT_GT(red, plot.width() / 3);
    // Switched off, no line is drawn and the axis fits the values alone.
    s.alarmLevelsOn = false;
    const QImage off = paint(s);
    red = 0;
    // One column down the middle of the plot is checked; not a single red pixel may remain.
    for (int yy = hits.plotRect.top(); yy <= hits.plotRect.bottom(); ++yy)
        red += isRed(off.pixelColor(hits.plotRect.center().x(), yy));
    EXPECT_EQ(red, 0);
}

// Only channel A is shown.
TEST_F(TrendViewTest, TheHighestPointKeepsClearOfTheLegend) {
    DrawState s = OverallTrend(12, Ole(2026, 2, 1), 1.5);
    s.channelMask = 1;
    // Every value the same: every point sits on the plot's top line.
    for (AnalysisItem& item : s.items) item.values[0][0] = 2;
    const QImage image = paint(s);
    const QRect point = hits.items[0].trendPoint[0];
    ASSERT_FALSE(point.isNull());
    // The legend's text line ends above the top of the point's circle.
    const QFontMetrics fm(FromFontDescription(Settings().font(kFontMarks), QApplication::font()));
    // The legend line is taken to start one marks indent below the image top and to be one font
    // height tall.
    const int legendBottom = Settings().size(kSizeMarksIndent) + fm.height();
    EXPECT_GT(point.top(), legendBottom);
}

// Weekly recordings give one date label per point, so narrower plots crowd them together.
TEST_F(TrendViewTest, DatesUnderANarrowPlotStandWholeAndApart) {
    DrawState s = OverallTrend(12, Ole(2026, 2, 1), 7);
    s.channelMask = 1;
    const QFontMetrics fm(FromFontDescription(Settings().font(kFontMarks), QApplication::font()));
    const int g = Settings().size(kSizeMarksIndent);
    // The widest a single date can be: an all-zero date in the marks font plus two pixels.
    const int widest = fm.horizontalAdvance(QStringLiteral("00/00/0000")) + 2;
    for (Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        // Each width is painted in both languages; 420 px leaves room for few labels.
        for (int width : {900, 560, 420}) {
            const QImage image = paint(s, QSize(width, 500));
            const QRect plot = hits.plotRect;
            ASSERT_FALSE(plot.isNull());
            // Runs of inked columns in the row of dates; the gaps between the
            // characters of one date are narrower than a character.
            std::vector<std::pair<int, int>> runs;
            // Starting far above any gap makes the first inked column open a run.
            int blank = 1000;
            for (int x = 0; x < image.width(); ++x) {
                bool ink = false;
                // Only the band of one font height, a marks indent below the plot's bottom, is
                // searched for ink.
                for (int y = plot.bottom() + g; y < plot.bottom() + g + fm.height() && !ink; ++y)
                    ink = qGray(image.pixel(x, y)) < 160;
                if (!ink) {
                    ++blank;
                    continue;
                }
                // A blank stretch of at least half an average character plus one starts a new run.
                // With an average width of 7, four blank columns separate two dates.
                if (blank >= fm.averageCharWidth() / 2 + 1 || runs.empty()) runs.emplace_back(x, x);
                runs.back().second = x;
                blank = 0;
            }
            // At least two runs are needed for the apartness check to mean anything.
            ASSERT_GE(runs.size(), 2u) << width;
            for (const auto& [from, to] : runs)
                EXPECT_LE(to - from + 1, widest) << "dates run into each other at " << width
                                                 << " px, from x " << from << " to " << to;
        }
    }
}

// The start is 9:00.
TEST_F(TrendViewTest, ZoomedWindowPlacesTimesAndLeavesOthersOut) {
    // Three hours, four intervals: a point half-way lands in the middle.
    const double start = Ole(2026, 3, 5, 9);
    // Seven recordings from 3:00 three hours apart: 3, 6, 9, 12, 15, 18 and 21 o'clock.
    DrawState s = OverallTrend(7, start - 0.25, 0.125);  // every three hours from 3:00
    s.timeStart = start;
    s.timeSpan = 3.0 / 24;
    // Four intervals over three hours puts a grid line every 45 minutes.
    Settings().setSize(kSizeAxisXSplitting, 4);
    paint(s);
    const QRect plot = hits.plotRect;
    // Item 2 is at 9:00, item 3 at 12:00: both edges; the rest are outside.
    EXPECT_NEAR(hits.items[2].trendPoint[0].center().x(), plot.left(), 1);
    EXPECT_NEAR(hits.items[3].trendPoint[0].center().x(), plot.right(), 2);
    // Items at 3:00 and 6:00 fall before the window and those from 15:00 on fall after it; they
    // get no hit box at all.
    for (int i : {0, 1, 4, 5, 6})
        EXPECT_TRUE(hits.items[static_cast<size_t>(i)].trendPoint[0].isNull()) << i;
    // Four intervals give five labels. The three inner ones must be a single line, with no '\n' in
    // them.
    const auto labels = TimeAxisLabels(s.timeStart, s.timeSpan, 4, kModeSingle);
    ASSERT_EQ(labels.size(), 5u);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(labels[static_cast<size_t>(k)].find('\n'), std::string::npos);
}

// Every temperature is 20 except item 2 at 25.
TEST_F(TrendViewTest, TemperatureAxisOfRoomTemperatureRunsToAHundred) {
    DrawState s = OverallTrend(5, Ole(2026, 1, 1), 1);
    s.trendKind = kTrendTemperature;
    s.channelMask = 1;
    for (AnalysisItem& item : s.items) item.values[0][6] = 20;
    s.items[2].values[0][6] = 25;
    paint(s);
    const QRect plot = hits.plotRect;
    const QRect r = hits.items[2].trendPoint[0];
    ASSERT_FALSE(r.isNull());
    // 25 on a 0..100 axis: a quarter of the way up.
    EXPECT_NEAR(r.center().y(), plot.bottom() - 0.25 * plot.height(), 1.5);
}

// Each case spoils a fresh six-day trend in one way and states how many channel-A points may still
// be drawn.
TEST_F(TrendViewTest, BrokenValuesAndWindowsDrawNothingOfThem) {
    struct Case {
        const char* what;
        void (*spoil)(DrawState&);
        int pointsExpected;  // of channel A
    };
    const std::vector<Case> cases = {
        {"empty window", [](DrawState& s) { s.timeSpan = 0; }, 0},
        {"negative window", [](DrawState& s) { s.timeSpan = -2; }, 0},
        {"window not a number", [](DrawState& s) { s.timeStart = std::nan(""); }, 0},
        {"values not set or infinite",
         [](DrawState& s) {
             // Two of six values are unusable: four points remain.
             s.items[1].values[0][0] = NotSet();
             s.items[2].values[0][0] = std::numeric_limits<float>::infinity();
         },
         4},
        {"dates missing or negative",
         [](DrawState& s) {
             // A zero date and a negative one count as missing: four points remain.
             s.items[0].trendX = 0;
             s.items[5].trendX = -3;
         },
         4},
        {"no series bit", [](DrawState& s) { s.trendKind = 0; }, 0},
        {"no items", [](DrawState& s) { s.items.clear(); }, 0},
    };
    // Each case gets its own fresh state, so spoils never add up.
    for (const Case& c : cases) {
        DrawState s = OverallTrend(6, Ole(2026, 1, 1), 1);
        c.spoil(s);
        paint(s);
        int points = 0;
        // Only channel A's boxes are counted.
        for (const ItemHits& h : hits.items) points += h.trendPoint[0].isNull() ? 0 : 1;
        EXPECT_EQ(points, c.pointsExpected) << c.what;
    }
}

// Only the channels whose bit is set get samples, so Orbit(1) has no second channel at all. Each
// has 513 samples over a period of 128, which is four full turns of the loop, plus a second
// harmonic so the orbit is not a plain ellipse.
AnalysisItem Orbit(int channels) {
    AnalysisItem item = TrendRecording(kMeasureWaveform, channels, Ole(2026, 1, 1));
    item.count = 512;
    for (int c = 0; c < 2; ++c) {
        if ((channels >> c & 1) == 0) continue;
        auto& v = item.samples[static_cast<size_t>(c)];
        v.resize(513);
        for (int k = 0; k <= 512; ++k) {
            const double a = 2 * std::numbers::pi * k / 128.0;
            v[static_cast<size_t>(k)] =
                static_cast<float>(c == 0 ? 30 * std::cos(a) + 6 * std::cos(2 * a)
                                          : 18 * std::sin(a + 0.4) + 4 * std::sin(2 * a));
        }
    }
    item.yTitle = "uM";
    item.xTitle = "msec";
    return item;
}

// A single orbit with the zoom covering all 512 samples and the cursor at sample 20.
DrawState OrbitState(int channels) {
    DrawState s;
    s.displayMode = kDisplayOneCurve;
    s.orbitOn = true;
    s.items = {Orbit(channels)};
    s.zoomLength = 512;
    s.cursorIndex = 20;
    return s;
}

// A level trend of channel A only, flat at `level` but for `spikes` (item, value).
DrawState FlatTrend(int n, float level, const std::vector<std::pair<int, float>>& spikes = {}) {
    DrawState s = OverallTrend(n, Ole(2024, 1, 1), 1.0 / 48);
    s.channelMask = 1;
    for (AnalysisItem& item : s.items) item.values[0][0] = level;
    for (const auto& [i, v] : spikes) s.items[static_cast<size_t>(i)].values[0][0] = v;
    return s;
}

// Coloured, unlike the white background and the grey grid.
bool HasHue(QRgb px) {
    return std::max({qRed(px), qGreen(px), qBlue(px)}) -
               std::min({qRed(px), qGreen(px), qBlue(px)}) >
           30;
}

// The radius must exceed 2 so that a pixel inside the circle lies clear of the line.
TEST_F(TrendViewTest, ADenseTrendKeepsEveryExtremeAndMarksOnlySparsePoints) {
    const int radius = Settings().size(kSizeTrendPointRadius);
    ASSERT_GT(radius, 2);
    const QRgb line = SettingsColour(kColorTrendLineFirst).rgb();
    // Inside a marker's circle, clear of the flat line through its centre.
    const auto insideMarker = [&](const QImage& image, const QRect& hit) {
        // Samples radius/2 + 1 pixels above the centre. With a radius of 4, that is 3 pixels up:
        // still inside the circle, off the flat line.
        return image.pixel(hit.center().x(), hit.center().y() - radius / 2 - 1);
    };

    DrawState sparse = FlatTrend(12, 1.3f);
    QImage image = paint(sparse);
    const QRect sparseHit = hits.items[5].trendPoint[0];
    ASSERT_FALSE(sparseHit.isNull());
    // Sparse markers are filled in exactly the first trend line colour.
    EXPECT_EQ(insideMarker(image, sparseHit), line) << "few points keep their markers";

    // Fifty points to a pixel column: the line alone shows them, and a
    // single high and a single low reading still reach their pixels.
    constexpr int kDense = 30000;
    // Spikes at items 10000 (2.6) and 20000 (0.1) stand alone among 30000 flat values.
    DrawState dense = FlatTrend(kDense, 1.3f, {{kDense / 3, 2.6f}, {2 * kDense / 3, 0.1f}});
    image = paint(dense);
    // Items 7500 and 22500 are far from the current item (15000); the pixel above their centres
    // must have no colour, meaning no marker was drawn.
    for (int i : {kDense / 4, 3 * kDense / 4}) {  // clear of the current item's line
        const QRect hit = hits.items[static_cast<size_t>(i)].trendPoint[0];
        ASSERT_FALSE(hit.isNull()) << "every drawn point keeps its hit box";
        EXPECT_FALSE(HasHue(insideMarker(image, hit))) << "item " << i;
    }
    // A lone extreme must still pull the line to its pixel, within one pixel either way.
    for (int i : {kDense / 3, 2 * kDense / 3}) {
        const QRect hit = hits.items[static_cast<size_t>(i)].trendPoint[0];
        ASSERT_FALSE(hit.isNull());
        // The line's tip is smoothed: some pixel about the point takes its hue.
        bool reached = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                reached |= HasHue(image.pixel(hit.center() + QPoint(dx, dy)));
        EXPECT_TRUE(reached) << "the extreme of item " << i;
    }
}

// Dense columns are drawn as upright strokes: a step between two of them and
// a stretch without recordings must still read as one joined line.
TEST_F(TrendViewTest, ADenseTrendStaysJoinedOverStepsAndGaps) {
    // The second half steps from 1.0 up to 2.6.
    constexpr int kDense = 30000;
    DrawState s = FlatTrend(kDense, 1.0f);
    // With currentItem at -1 there is no current recording's line.
    s.currentItem = -1;  // no current recording's line over the step
    for (int i = kDense / 2; i < kDense; ++i) s.items[static_cast<size_t>(i)].values[0][0] = 2.6f;
    // Nothing recorded over a tenth of the time.
    for (int i = 7 * kDense / 10; i < 8 * kDense / 10; ++i)
        s.items[static_cast<size_t>(i)].trendX = std::nan("");
    const QImage image = paint(s);
    // Points just before and just after the step (items 14999 and 15000).
    const QRect before = hits.items[kDense / 2 - 1].trendPoint[0];
    const QRect after = hits.items[kDense / 2].trendPoint[0];
    // The last point before the NaN dates (20999) and the first after them (24000). Both are at
    // 2.6, so the line between them is flat.
    const QRect gapStart = hits.items[7 * kDense / 10 - 1].trendPoint[0];
    const QRect gapEnd = hits.items[8 * kDense / 10].trendPoint[0];
    // A missing box would make the pixel checks below meaningless.
    for (const QRect& r : {before, after, gapStart, gapEnd}) ASSERT_FALSE(r.isNull());
    ASSERT_GT(before.center().y() - after.center().y(), 20) << "a step of many pixels";
    ASSERT_GT(gapEnd.center().x() - gapStart.center().x(), 20) << "a gap of many pixels";
    // Every row of the step is inked near where it happens.
    const auto inked = [&](int x0, int x1, int y) {
        for (int x = x0; x <= x1; ++x)
            if (HasHue(image.pixel(x, y))) return true;
        return false;
    };
    // The upright stroke must cover every row from the higher point (smaller y) down to the lower
    // one, within a pixel of the two points' columns.
    for (int y = after.center().y(); y <= before.center().y(); ++y)
        EXPECT_TRUE(inked(before.center().x() - 1, after.center().x() + 1, y)) << "row " << y;
    // Every column of the gap is crossed by the line.
    for (int x = gapStart.center().x(); x <= gapEnd.center().x(); ++x) {
        bool crossed = false;
        for (int dy = -1; dy <= 1 && !crossed; ++dy)
            crossed = HasHue(image.pixel(x, gapStart.center().y() + dy));
        EXPECT_TRUE(crossed) << "column " << x;
    }
}

// The strokes of a dense trend are written straight into the image where
// that gives the pixels the painter's own lines would; elsewhere the painter
// draws them. Either way, the pixels are those of QPainter::drawLines.
TEST_F(TrendViewTest, UprightStrokesLandOnThePixelsOfThePaintersLines) {
    // The strokes include a single-pixel stroke, a two-pixel one, strokes running beyond the image
    // top and bottom, one drawn bottom to top, strokes on the clip's and image's edges, and
    // strokes wholly left or right of the image.
    const std::vector<QLine> strokes = {
        {20, 30, 20, 90},  {21, 10, 21, 40},   {22, 60, 22, 60},   {23, 61, 23, 62},
        {24, -20, 24, 15}, {25, 70, 25, 300},  {26, -50, 26, 400}, {27, 5, 27, 5},
        {3, 40, 3, 50},    {100, 40, 100, 50}, {118, 30, 118, 70}, {119, 30, 119, 70},
        {-4, 10, -4, 20},  {500, 10, 500, 20}, {40, 100, 40, 10},  {41, 0, 41, 119}};
    struct Case {
        const char* what;
        QImage::Format format;
        QTransform transform;
        // An empty rectangle means no clip is set.
        QRect clip;  // empty: none
        QPen pen;
    };
    const QColor colour(0x20, 0x90, 0x30);
    const QPen pen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The cases vary image format, transform, clip, pen alpha, pen width and cap, the things that
    // decide whether strokes may be written straight into the image.
    const Case cases[] = {
        {"clipped", QImage::Format_RGB32, QTransform(), QRect(5, 8, 110, 100), pen},
        {"premultiplied", QImage::Format_ARGB32_Premultiplied, QTransform(), QRect(0, 0, 120, 120),
         pen},
        {"moved by whole pixels", QImage::Format_RGB32, QTransform::fromTranslate(7, -3),
         QRect(2, 4, 100, 90), pen},
        {"moved by half a pixel", QImage::Format_RGB32, QTransform::fromTranslate(0.5, 0.5),
         QRect(2, 4, 100, 90), pen},
        {"scaled", QImage::Format_RGB32, QTransform::fromScale(2, 2), QRect(2, 4, 50, 50), pen},
        {"not clipped", QImage::Format_RGB32, QTransform(), QRect(), pen},
        {"translucent", QImage::Format_RGB32, QTransform(), QRect(5, 8, 110, 100),
         QPen(QColor(0x20, 0x90, 0x30, 0x80), 1, Qt::SolidLine, Qt::RoundCap)},
        {"wide", QImage::Format_RGB32, QTransform(), QRect(5, 8, 110, 100),
         QPen(colour, 3, Qt::SolidLine, Qt::RoundCap)},
        {"flat ends", QImage::Format_RGB32, QTransform(), QRect(5, 8, 110, 100),
         QPen(colour, 1, Qt::SolidLine, Qt::FlatCap)},
    };
    for (const Case& c : cases) {
        // `ours` draws with DrawUprightStrokes while antialiasing is on, as the trend calls it.
        // The reference turns antialiasing off and calls drawLines, so the expected pixels are
        // those of non-antialiased lines.
        const auto draw = [&](bool ours) {
            QImage image(120, 120, c.format);
            image.fill(QColor(0xf0, 0xe0, 0xd0));
            QPainter p(&image);
            p.setTransform(c.transform);
            if (!c.clip.isEmpty()) p.setClipRect(c.clip);
            p.setRenderHint(QPainter::Antialiasing, true);  // as the trend leaves it
            p.setPen(c.pen);
            if (ours) {
                DrawUprightStrokes(p, strokes);
                // DrawUprightStrokes must hand back the painter with antialiasing still on.
                EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing)) << c.what;
            } else {
                p.setRenderHint(QPainter::Antialiasing, false);
                p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
            }
            return image;
        };
        // QImage equality compares every pixel, so a single differing pixel fails the case.
        EXPECT_EQ(draw(true), draw(false)) << c.what;
    }
}

TEST_F(TrendViewTest, AKeptPainterFollowsTheZoomAndThePlotSize) {
    // 3000 recordings whose values follow a slow sine, so the hit boxes differ from point to
    // point.
    DrawState s = FlatTrend(3000, 1.3f);
    for (int i = 0; i < s.itemCount(); ++i)
        s.items[static_cast<size_t>(i)].values[0][0] = static_cast<float>(1 + std::sin(i * 0.01));
    // What a painter made for the state draws, as hit boxes of every item.
    const auto boxes = [&](DisplayPainter& painter, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        hits.reset(s.itemCount());
        const QFont base = QApplication::font();
        PaintContext ctx{p,
                         s,
                         QRect(QPoint(0, 0), size - QSize(1, 1)),
                         hits,
                         hover,
                         FromFontDescription(Settings().font(kFontMarks), base),
                         FromFontDescription(Settings().font(kFontValues), base),
                         FromFontDescription(Settings().font(kFontSignatures), base)};
        painter.paint(ctx);
        std::vector<QRect> out;
        for (const ItemHits& h : hits.items) out.push_back(h.trendPoint[0]);
        return out;
    };
    // One painter is made for the state and kept through every change below.
    const std::unique_ptr<DisplayPainter> kept = PainterFor(s);
    ASSERT_TRUE(kept);
    const std::vector<QRect> whole = boxes(*kept, QSize(900, 600));
    EXPECT_EQ(whole, boxes(*kept, QSize(900, 600))) << "a repaint draws the same";

    struct Change {
        const char* what;
        double start, span;
        QSize size;
    };
    const double start = s.timeStart, span = s.timeSpan;
    // After each change of window or size, the kept painter must give the same boxes as one made
    // fresh for the current state.
    for (const Change& c :
         {Change{"zoomed to the second half", start + span / 2, span / 2, QSize(900, 600)},
          Change{"a wider plot", start, span, QSize(1200, 600)},
          Change{"back to the whole", start, span, QSize(900, 600)}}) {
        SCOPED_TRACE(c.what);
        s.timeStart = c.start;
        s.timeSpan = c.span;
        const std::vector<QRect> fromKept = boxes(*kept, c.size);
        EXPECT_EQ(fromKept, boxes(*PainterFor(s), c.size));
    }
    // The last change restores the full window at 900×600, so the kept painter must again give its
    // first boxes.
    EXPECT_EQ(boxes(*kept, QSize(900, 600)), whole);
}

// With only the first channel's samples, nothing at all may be painted and the item is not marked
// drawn.
TEST_F(TrendViewTest, OrbitNeedsBothChannels) {
    DrawState one = OrbitState(1);
    QImage blank(QSize(900, 600), QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(paint(one), blank);
    EXPECT_FALSE(hits.items[0].drawn);

    DrawState both = OrbitState(3);
    EXPECT_NE(paint(both), blank);
    ASSERT_TRUE(hits.items[0].drawn);
    // One scale for both axes: the plot is square.
    EXPECT_EQ(hits.plotRect.width(), hits.plotRect.height());
}

// The second recording holds only one channel.
TEST_F(TrendViewTest, OrbitWaterfallDrawsTheRecordingsThatHoldBothChannels) {
    DrawState s;
    s.displayMode = kDisplaySeveralCurves;
    s.waterfallOn = true;
    s.orbitOn = true;
    s.items = {Orbit(3), Orbit(1), Orbit(3), Orbit(3)};
    s.zoomLength = 512;
    s.currentItem = 2;
    paint(s);
    const std::vector<bool> drawn = {hits.items[0].drawn, hits.items[1].drawn, hits.items[2].drawn,
                                     hits.items[3].drawn};
    // Only the recording without its second channel is skipped.
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, true, true}));
    // Later recordings stand lower and further left.
    EXPECT_LT(hits.items[3].panelRect.left(), hits.items[0].panelRect.left());
    EXPECT_GT(hits.items[3].panelRect.top(), hits.items[0].panelRect.top());
    // A flat view puts them all in one place.
    s.waterfallSkewX = s.waterfallSkewY = 0;
    paint(s);
    EXPECT_EQ(hits.items[3].panelRect, hits.items[0].panelRect);
}

// One third-octave spectrum on both channels: a bump near band 14 for the first channel and band
// 18 for the second, plus a ripple of 0 to 2 dB from k % 3. Band 5 of the first channel is left
// unset, and a tag at position 125 stands over band 13.
DrawState OctaveState() {
    DrawState s;
    s.displayMode = kDisplayOneOctave;
    AnalysisItem item = TrendRecording(kMeasureSpectrum, 3, Ole(2026, 1, 1));
    item.descriptor.rangeType = kRangeThirdOctave;
    item.count = kOctaveBands;
    item.xTitle = "Hz";
    item.yTitle = "dB";
    for (int c = 0; c < 2; ++c) {
        auto& v = item.samples[static_cast<size_t>(c)];
        v.resize(kOctaveBands + 1);
        for (int k = 0; k < kOctaveBands; ++k)
            v[static_cast<size_t>(k)] = static_cast<float>(
                60 + 25 * std::exp(-std::pow((k - 14 - 4 * c) / 6.0, 2)) + (k % 3));
    }
    item.samples[0][5] = NotSet();
    item.tags[0][0].position = 125;  // band 13
    item.tags[0][0].value = 80;
    item.tags[0][0].name = "Label 1";
    s.items = {item};
    s.zoomLength = kOctaveBands;
    s.cursorIndex = 20;
    return s;
}

TEST_F(TrendViewTest, OctaveBarsFillTheirBandsAndSkipUnsetValues) {
    DrawState s = OctaveState();
    const QImage image = paint(s);
    const QRect plot = hits.plotRect;
    ASSERT_FALSE(plot.isEmpty());
    const QColor a = SettingsColour(kColorChannelALine);
    const QColor b = SettingsColour(kColorChannelBLine);
    // Three pixels above the plot's bottom, every set bar is certain to be inked.
    const int y = plot.bottom() - 3;
    // Both channels: A at the band's left edge, B at its right edge.
    const BarSpan spanA = OctaveBarSpan(plot.left(), plot.width(), 10, 0, true);
    const BarSpan spanB = OctaveBarSpan(plot.left(), plot.width(), 10, 1, true);
    // (2·left + 3) / 2 + 1 is left + 2, so the pixel lies two pixels inside A's bar.
    EXPECT_EQ(image.pixelColor((spanA.left + spanA.left + 3) / 2 + 1, y), a);
    EXPECT_EQ(image.pixelColor(spanB.right - 2, y), b);
    // Band 5 of channel A is not set: only B's bar stands there.
    const BarSpan unsetA = OctaveBarSpan(plot.left(), plot.width(), 5, 0, true);
    // Inside A's half of band 5, something other than A's colour must show.
    EXPECT_NE(image.pixelColor(unsetA.left + 2, y), a);
    // The tag sits over band 13.
    const QRect tag = hits.items[0].tags.at(0, 0);
    ASSERT_FALSE(tag.isNull());
    const BarSpan tagBand = OctaveBarSpan(plot.left(), plot.width(), 13, 0, true);
    EXPECT_GE(tag.center().x(), tagBand.left - 1);
    EXPECT_LE(tag.center().x(), tagBand.right + 1);
}

// Six recordings: the original and five copies, each lowered by 3 dB per step (3, 6, ... 15) on
// set values only, so the unset band stays unset. The copies drop the tag, so only the first
// recording carries one.
DrawState OctaveWaterfall() {
    DrawState s = OctaveState();
    s.displayMode = kDisplaySeveralOctaves;
    s.waterfallOn = true;
    for (int k = 1; k < 6; ++k) {
        AnalysisItem item = s.items.front();
        for (auto& ch : item.samples)
            for (float& v : ch) v = IsSet(v) ? v - 3.0f * k : v;
        item.tags = {};
        s.items.push_back(item);
    }
    s.currentItem = 2;
    return s;
}

TEST_F(TrendViewTest, OctaveWaterfallGivesEveryRecordingItsPlane) {
    DrawState s = OctaveWaterfall();
    paint(s);
    // Every one of the six recordings has both channels' samples, so all must be drawn.
    for (int i = 0; i < s.itemCount(); ++i)
        EXPECT_TRUE(hits.items[static_cast<size_t>(i)].drawn) << i;
    // The last recording's plane stands lowest.
    EXPECT_GT(hits.items[5].panelRect.bottom(), hits.items[0].panelRect.bottom());
    EXPECT_EQ(hits.plotRect, hits.items[5].panelRect);  // the front plane carries the scale
}

TEST_F(TrendViewTest, OctaveWaterfallPlanesFadeWithTheirDepth) {
    // The same spectrum in every plane: only depth tells the planes apart.
    DrawState s = OctaveWaterfall();
    // Every plane gets the first recording's samples, undoing the per-plane lowering.
    for (AnalysisItem& item : s.items) item.samples = s.items.front().samples;
    s.channelMask = 1;
    s.currentItem = -1;
    const QImage image = paint(s);
    // Just under the top of the last band's bar, which no nearer plane covers.
    auto barColour = [&](int item) {
        const QRect plane = hits.items[static_cast<size_t>(item)].panelRect;
        const BarSpan span = OctaveBarSpan(plane.left(), plane.width(), kOctaveBands - 1, 0, false);
        const double v = s.items[0].samples[0][kOctaveBands - 1];
        const int top =
            static_cast<int>(plane.bottom() - (v - s.yMin) * plane.height() / (s.yMax - s.yMin));
        return image.pixelColor((span.left + span.right) / 2, top + 3);
    };
    const QColor back = barColour(0), front = barColour(s.itemCount() - 1);
    // The front plane is drawn in the plain channel A colour.
    EXPECT_EQ(front, SettingsColour(kColorChannelALine));
    const QColor ground = SettingsColour(kColorBack);
    // Colour distance is the sum of the red, green and blue differences.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(back, ground), distance(front, ground)) << "the back plane is no paler";
}

TEST_F(TrendViewTest, OctaveBarSpansFollowTheBarWidthSetting) {
    // With the bar width at 80 and 330 px over the bands, band 3 covers pixels 30 to 40.
    Settings().setSize(kSizeOctaveBarWidth, 80);
    const int width = 330;  // 10 pixels a band
    // A single bar is 8 pixels wide, from 31 to 39, centred in the band.
    const BarSpan one = OctaveBarSpan(0, width, 3, 0, false);
    EXPECT_EQ(one.left, 31);
    EXPECT_EQ(one.right, 39);
    // Paired bars start at the band's left edge for the first channel and end at its right edge
    // for the second; at 80 each covers more than half the band.
    const BarSpan a = OctaveBarSpan(0, width, 3, 0, true);
    const BarSpan b = OctaveBarSpan(0, width, 3, 1, true);
    EXPECT_EQ(a.left, 30);
    EXPECT_EQ(b.right, 40);
    EXPECT_GT(a.right, b.left);                    // wider than half a band: they overlap
    // A setting of 500 is clamped so that a bar never exceeds its 10-pixel band.
    Settings().setSize(kSizeOctaveBarWidth, 500);  // kept within the band
    EXPECT_LE(
        OctaveBarSpan(0, width, 3, 0, false).right - OctaveBarSpan(0, width, 3, 0, false).left, 10);
}

// Screen y grows downwards, so 0° points up (y − radius) and 90° points right (x + radius),
// turning clockwise.
TEST_F(TrendViewTest, PhaseArrowPointsClockwiseFromTop) {
    const QPointF c(100, 100);
    const struct {
        double degrees;
        QPointF tip;
    } cases[] = {{0, {100, 50}}, {90, {150, 100}}, {180, {100, 150}}, {270, {50, 100}}};
    for (const auto& k : cases) {
        const QPointF tip = PhaseTip(c, 50, k.degrees);
        EXPECT_NEAR(tip.x(), k.tip.x(), 1e-9) << k.degrees;
        EXPECT_NEAR(tip.y(), k.tip.y(), 1e-9) << k.degrees;
    }
}

// Both channels each carry two values in slots 0 and 1.
DrawState VectorState() {
    DrawState s;
    s.displayMode = kDisplayAmplitudePhase;
    AnalysisItem item = TrendRecording(kMeasureAmplitudePhase, 3, Ole(2026, 1, 1));
    item.values[0][0] = 3.2f;
    item.values[0][1] = 60.0f;
    item.values[1][0] = 1.75f;
    item.values[1][1] = 215.0f;
    s.items = {item};
    return s;
}

// Both channels carry two values; the second channel is selected.
DrawState ValueState() {
    DrawState s;
    s.displayMode = kDisplayPeakFactor;
    AnalysisItem item = TrendRecording(kMeasurePeakFactor, 3, Ole(2026, 1, 1));
    item.values[0][0] = 3.41f;
    item.values[0][1] = 2.2f;
    item.values[1][0] = 4.05f;
    item.values[1][1] = 1.37f;
    s.items = {item};
    s.selectedChannel = 1;
    return s;
}

// A recording with no value set yields empty text. One value shows as a leading space, three
// decimals and the unit; a second value is joined with " / ".
TEST_F(TrendViewTest, ValuePanelLeavesOutValuesNeverRecorded) {
    AnalysisItem item = TrendRecording(kMeasureOverall, 1, 45000);
    EXPECT_TRUE(ValuePanelText(item, 0).isEmpty());
    item.values[0][0] = 2.5f;
    EXPECT_EQ(ValuePanelText(item, 0), QStringLiteral(" 2.500 mm/sec"));
    item.values[0][1] = 1.25f;
    EXPECT_EQ(ValuePanelText(item, 0), QStringLiteral(" 2.500 / 1.250 mm/sec"));
}

// Each case sets only the first channel's two slots. The expected strings show four significant
// digits (0.5216, 8.500) and no unit for the excess measure.
TEST_F(TrendViewTest, ValuePanelShowsAUnitOnlyForALevel) {
    struct Case {
        uint8_t type;
        float values[2];
        const char* expected;
    };
    const Case cases[] = {
        {kMeasureExcess, {2.025f, NotSet()}, " 2.025"},
        {kMeasurePeakFactor, {1.961f, 0.5216f}, " 1.961 / 0.5216 mm/sec"},
        {kMeasureOverall, {8.5f, NotSet()}, " 8.500 mm/sec"},
    };
    for (const Case& c : cases) {
        AnalysisItem item = TrendRecording(c.type, 1, 45000);
        item.values[0][0] = c.values[0];
        item.values[0][1] = c.values[1];
        EXPECT_EQ(ValuePanelText(item, 0), QString::fromUtf8(c.expected)) << int{c.type};
    }
}

TEST_F(TrendViewTest, Screenshots) {
    // Thirty daily recordings starting at 8:00.
    DrawState trend = OverallTrend(30, Ole(2026, 1, 10, 8), 1.0);
    // Both series bits are set, so the level and the temperature trends are drawn together.
    trend.trendKind = kTrendMeasureData | kTrendTemperature;
    trend.highlightOn = true;
    // The marker sits on item 24 of 30.
    trend.markerItem = 24;
    screenshot(trend, "trend");

    DrawState orbit = OrbitState(3);
    orbit.markerIndex = 50;
    screenshot(orbit, "orbit");

    DrawState octave = OctaveState();
    screenshot(octave, "octave_bars");

    DrawState octaveWaterfall = OctaveWaterfall();
    screenshot(octaveWaterfall, "octave_waterfall");

    DrawState orbits;
    orbits.displayMode = kDisplaySeveralCurves;
    orbits.waterfallOn = orbits.orbitOn = true;
    // Five orbits whose first channel grows by 15% per recording, so each plane differs in size.
    for (int k = 0; k < 5; ++k) {
        orbits.items.push_back(Orbit(3));
        for (float& v : orbits.items.back().samples[0]) v *= 1.0f + 0.15f * k;
    }
    orbits.zoomLength = 512;
    orbits.currentItem = 1;
    screenshot(orbits, "orbit_waterfall");

    DrawState vector = VectorState();
    screenshot(vector, "vector");

    DrawState values = ValueState();
    screenshot(values, "value_panel");
}

}  // namespace
}  // namespace tandrel::gui
