// The analysis view driven as an analyst drives it, on the demo plant with
// its recorded history: select a recording, place cursor and marker with the
// mouse, switch the cursor tools on, refine a peak, zoom with the wheel, and
// find in the "Cursors" pane what the core computes; tags and comparisons
// outlive a reopening of the database; every display kind is pictured.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "analysis/AnalysisLoading.h"
#include "analysis/Comparisons.h"
#include "analysis/CursorPanel.h"
#include "analysis/CursorTools.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "demo/DemoPlant.h"
#include "demo/DemoRecordings.h"
#include "gui/support/gui_fixture.h"
#include "navigation/DatabaseTree.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringTable.h"
#include "view/CursorPane.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

constexpr const char* kSpectrum = "unit:1/point:1/measure:2/data:8";  // PUMP-01 MNDE-V SSS-A
constexpr const char* kSpectraMeasure = "unit:1/point:1/measure:2";
// PUMP-01 / MDE-H / SWS-A: a waveform of two sensors at right angles.
constexpr const char* kTwoProbes = "unit:1/point:2/measure:3/data:8";

std::string MakeDemoWithHistory(const std::string& path) {
    ScopedClockOverride clock(1765000000);
    CTandrelDoc doc;
    demo::DemoDatabase made;
    if (!demo::WriteDemoDatabase(doc, path, made)) return made.error;
    doc.Close();
    return {};
}

class AnalysisViewTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakeDemoWithHistory(dir.file("demo.tdf")), "");
        open();
    }
    void TearDown() override {
        window.reset();
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
    void open() {
        MainWindow::Options options;
        options.watchInstrument = false;
        window = std::make_unique<MainWindow>(options);
        window->resize(1600, 1000);
        window->show();
        window->StartWith(file("demo.tdf"));
        QApplication::processEvents();
    }
    void select(const char* path) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
        paint();
    }
    MainView& view() { return window->view(); }
    DrawState& state() { return view().state(); }
    // Paints the view so that its hit rectangles are those of what is shown.
    void paint() {
        QApplication::processEvents();
        (void)view().grab();
    }
    bool run(int id) {
        const bool done = window->commands().trigger(id);
        paint();
        return done;
    }
    // A click at the pixel where the view draws point `index` of the current item.
    void clickAt(int index, bool shift = false) {
        const ItemHits* h = view().hits().item(std::max(0, state().currentItem));
        ASSERT_NE(h, nullptr);
        const double x = h->originX[0] + (index - state().zoomStart) * h->xScale;
        const QPointF at(x, h->panelRect.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, view().mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(&view(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view().mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &release);
        paint();
    }
    void wheel(int delta, bool shift, int x) {
        const QPointF at(x, view().height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, view().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view(), &move);
        QWheelEvent e(at, view().mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                      shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &e);
        paint();
    }
    CursorPane& pane() { return window->cursorValues(); }
    std::string paneValue(int group, const std::string& label) {
        return pane().value(group, QString::fromStdString(label)).toStdString();
    }
    std::string paneValue(int group, unsigned labelId) {
        return paneValue(group, LoadString(labelId));
    }
    // The row of the core's panel rows with this group and label.
    std::string coreValue(int group, const std::string& label) {
        for (const PanelRow& r :
             CursorPanelRows(state(), pane().channel(), &window->document().settings()))
            if (r.group == group && r.label == label) return r.value;
        return "(none)";
    }
    std::string coreValue(int group, unsigned labelId) {
        return coreValue(group, LoadString(labelId));
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(AnalysisViewTest, CursorToolsOnASpectrumShowWhatTheCoreComputes) {
    select(kSpectrum);
    ASSERT_EQ(state().displayMode, kDisplayOneCurve);
    ASSERT_EQ(state().itemCount(), 1);
    const AnalysisItem& item = state().items[0];
    ASSERT_GT(item.count, 1000);

    // The running speed of the pump (2980 rpm) is near line 8 of this spectrum.
    // A plot has fewer pixel columns than lines: a click lands within a line.
    clickAt(8);
    EXPECT_NEAR(state().cursorIndex, 8, 1);
    clickAt(30, true);
    EXPECT_NEAR(state().markerIndex, 30, 1);

    // The band between them is the core's band level of the same lines.
    AcquisitionDescriptor d = item.descriptor;
    const double df = item.step();
    const float level =
        BandLevel(item.samplesOf(0), d, state().cursorIndex * df, state().markerIndex * df);
    EXPECT_NEAR(state().items[0].bandLevel[0], level, std::abs(level) * 1e-5 + 1e-9);
    EXPECT_EQ(paneValue(kPanelDifference, 140), coreValue(kPanelDifference, 140));
    EXPECT_FALSE(paneValue(kPanelDifference, 140).empty());

    // Harmonics and sidebands come and go with their commands; the pane lists them.
    ASSERT_TRUE(run(cmd::kHarmonics));
    EXPECT_TRUE(state().analysisFlags & kShowHarmonics);
    EXPECT_EQ(paneValue(kPanelHarmonics, std::string("2")),
              coreValue(kPanelHarmonics, std::string("2")));
    EXPECT_NE(coreValue(kPanelHarmonics, std::string("2")), "(none)");
    ASSERT_TRUE(run(cmd::kSidebands));
    EXPECT_FALSE(SidebandMarks(state(), state().items[0], 0).empty());

    // The refined peak replaces the cursor position with the fitted one.
    ASSERT_TRUE(run(cmd::kPeakCursor));
    ASSERT_TRUE(run(cmd::kPeakSearch));
    EXPECT_GT(state().cursorExact, 0);
    EXPECT_EQ(paneValue(kPanelCursor, 102), coreValue(kPanelCursor, 102));
    EXPECT_EQ(paneValue(kPanelCursor, 117), coreValue(kPanelCursor, 117));
    // Switching them off again leaves the settings as they were for the next test.
    run(cmd::kHarmonics);
    run(cmd::kSidebands);
    run(cmd::kPeakCursor);
}

TEST_F(AnalysisViewTest, WheelZoomKeepsTheWindowInsideTheDataAndFullScaleRestoresIt) {
    select(kSpectrum);
    const int count = state().items[0].count;
    const QRect plot = view().hits().plotRect;
    for (int k = 0; k < 20; ++k) wheel(120, true, plot.right() - 2);
    EXPECT_LT(state().zoomLength, count);
    EXPECT_LE(state().zoomStart + state().zoomLength, count);
    for (int k = 0; k < 40; ++k) wheel(-120, true, plot.right() - 2);
    EXPECT_GE(state().zoomStart, 0);
    EXPECT_LE(state().zoomStart + state().zoomLength, count);

    wheel(120, false, plot.center().x());
    EXPECT_NE(state().yZoom, 1.0f);
    ASSERT_TRUE(run(cmd::kFullScale));
    EXPECT_EQ(state().zoomStart, 0);
    EXPECT_EQ(state().zoomLength, count);
    EXPECT_EQ(state().yZoom, 1.0f);
}

TEST_F(AnalysisViewTest, SeveralRecordingsShowAsAWaterfallAndAClickPicksOne) {
    select(kSpectraMeasure);
    EXPECT_EQ(state().displayMode, kDisplaySeveralCurves);
    EXPECT_TRUE(state().waterfallOn);
    EXPECT_EQ(state().itemCount(), 8);

    // A click half way up the highest line of the front spectrum picks it.
    const int front = state().itemCount() - 1;
    const AnalysisItem& item = state().items[static_cast<size_t>(front)];
    const auto& v = item.samplesOf(0);
    const int peak = static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
    const ItemHits* h = view().hits().item(front);
    ASSERT_NE(h, nullptr);
    // The pixel column the peak is drawn in: with more samples than pixels a
    // column holds several, and half a pixel more may already be the next one.
    const QPointF at(h->originX[0] + std::floor((peak - state().zoomStart) * h->xScale),
                     h->baselineY[0] - 0.5 * v[static_cast<size_t>(peak)] * h->yScale);
    QMouseEvent press(QEvent::MouseButtonPress, at, view().mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &press);
    EXPECT_EQ(state().currentItem, front);

    ASSERT_TRUE(run(cmd::kTrend));
    EXPECT_TRUE(state().trendOn);
    EXPECT_FALSE(state().waterfallOn);
}

TEST_F(AnalysisViewTest, BothChannelsOfAWaveformShowAsAnOrbit) {
    select(kTwoProbes);
    ASSERT_EQ(state().itemCount(), 1);
    EXPECT_EQ(state().items[0].channels, 3);
    EXPECT_EQ(state().channelMask, 3);
    ASSERT_TRUE(run(cmd::kOrbit));
    EXPECT_TRUE(state().orbitOn);
    // The orbit is drawn in a square plot.
    const QRect plot = view().hits().plotRect;
    EXPECT_GT(plot.width(), 100);
    EXPECT_NEAR(plot.width(), plot.height(), 2);
    ASSERT_TRUE(run(cmd::kOrbit));
    EXPECT_FALSE(state().orbitOn);
}

TEST_F(AnalysisViewTest, TagsAndComparisonsOutliveReopeningTheDatabase) {
    select(kSpectrum);
    clickAt(8);
    ASSERT_TRUE(run(cmd::kInsertTag));
    const float position = state().items[0].tags[0][0].position;
    EXPECT_GE(position, 0);
    ASSERT_TRUE(run(cmd::kToNewComparison));
    ASSERT_TRUE(window->document().Save());

    window.reset();
    open();
    EXPECT_EQ(ComparisonEntryCount(window->document().settings(), 0), 1);
    select(kSpectrum);
    ASSERT_EQ(state().itemCount(), 1);
    EXPECT_FLOAT_EQ(state().items[0].tags[0][0].position, position);
    EXPECT_FALSE(state().items[0].tags[0][0].name.empty());
}

// Two spectra of a comparison are shown together, as every selection of
// several spectra is: a waterfall, each recording in its position's colour
// and named by its date beside its plane in that colour, so that the
// picture tells which trace is which.
TEST_F(AnalysisViewTest, AComparisonShowsItsRecordingsInTheirOwnColoursAndNamed) {
    select(kSpectrum);
    ASSERT_TRUE(run(cmd::kToNewComparison));
    select("unit:1/point:1/measure:2/data:4");
    ASSERT_TRUE(run(cmd::kToComparisonFirst));
    ASSERT_EQ(ComparisonEntryCount(window->document().settings(), 0), 2);
    DatabaseTree& tree = window->treePane().model().tree();
    NodeId comparison = kNoNode;
    for (NodeId top : tree.children(tree.root())) {
        if (tree.info(top).kind != kNodeAnalysisRoot) continue;
        for (NodeId c : tree.children(top))
            if (tree.info(c).kind == kNodeComparison && tree.children(c).size() == 2)
                comparison = c;
    }
    ASSERT_NE(comparison, kNoNode);
    window->FillTree(tree.AddressOf(comparison));
    window->DispatchSelection();
    paint();
    const DrawState& s = state();
    EXPECT_TRUE(s.compareMode);
    EXPECT_EQ(s.displayMode, kDisplaySeveralCurves);
    EXPECT_TRUE(s.waterfallOn);
    ASSERT_EQ(s.itemCount(), 2);
    const QImage image = view().grab().toImage();
    for (int p = 0; p < 2; ++p) {
        const uint32_t own = ComparisonColour(Settings(), p, false);
        EXPECT_EQ(s.items[static_cast<size_t>(p)].curveColour[0], own) << p;
        const QColor colour = FromColorRef(own);
        const ItemHits* h = view().hits().item(p);
        ASSERT_NE(h, nullptr);
        ASSERT_FALSE(h->traceLabel.isEmpty()) << "recording " << p;
        int inColour = 0;
        for (int y = h->traceLabel.top(); y <= h->traceLabel.bottom(); ++y)
            for (int x = h->traceLabel.left(); x <= h->traceLabel.right(); ++x)
                if (const QColor c = image.pixelColor(x, y);
                    std::abs(c.red() - colour.red()) < 8 &&
                    std::abs(c.green() - colour.green()) < 8 &&
                    std::abs(c.blue() - colour.blue()) < 8)
                    ++inColour;
        EXPECT_GT(inColour, 0) << "recording " << p;
    }
}

// The main window on each display kind the demo plant records, in both
// languages, for people to look at.
TEST_F(AnalysisViewTest, PicturesOfTheDisplays) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    struct Shot {
        const char* name;
        const char* path;
    };
    const Shot shots[] = {
        {"analysis-spectrum", kSpectrum},
        {"analysis-waterfall", kSpectraMeasure},
        {"analysis-waveform", "unit:1/point:2/measure:3/data:8"},
        {"analysis-trend", "unit:1/point:1/measure:1"},
        {"analysis-overall", "unit:1/point:1/measure:1/data:8"},
        {"analysis-octave", "unit:4/point:2/measure:2/data:8"},
        {"analysis-octaves", "unit:4/point:2/measure:2"},
        {"analysis-vector", "unit:2/point:3/measure:3/data:8"},
        {"analysis-peak-factor", "unit:4/point:1/measure:3/data:8"},
        {"analysis-excess", "unit:4/point:3/measure:3/data:8"},
        {"analysis-orbit", kTwoProbes},
    };
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        window.reset();
        open();
        for (const Shot& s : shots) {
            select(s.path);
            if (std::string(s.name) == "analysis-spectrum") {
                clickAt(8);
                clickAt(30, true);
            }
            if (std::string(s.name) == "analysis-orbit") run(cmd::kOrbit);
            const QString file =
                QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1-%2.png")
                    .arg(QLatin1String(s.name),
                         QLatin1String(language == Language::English ? "en" : "ru"));
            EXPECT_TRUE(window->grab().save(file)) << s.name;
        }
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
