// The balancing display: a job selected in the tree (or by --select) is drawn
// as legend and polar diagrams, its vectors where their phases put them, and
// nothing else in the view's corners. A picture of it goes to the screenshot
// folder.
#include <QDir>
#include <QImage>
#include <cmath>
#include <cstring>
#include <memory>

#include "analysis/BalancingLayout.h"
#include "app/MainWindow.h"
#include "app/StartOptions.h"
#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "navigation/DatabaseTree.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "view/BalancingPainter.h"
#include "view/MainView.h"
#include "view/PlotFrame.h"

namespace tandrel::gui::testing {
namespace {

// Two measuring points and one plane in use; every value unset but the zero
// run at point 1 (phase 90 degrees, to the right) and the resulting weight.
std::shared_ptr<BalancingJob> Job() {
    auto job = std::make_shared<BalancingJob>();
    BalanceRecord& r = job->record;
    std::memset(static_cast<void*>(&r), 0xFF, sizeof r);
    std::memset(static_cast<void*>(&r.hdr), 0, sizeof r.hdr);
    WriteText(r.name, "ROTOR-7");
    r.hdr.stamp = {5, 3, 24, 0, 10, 20, 30};
    const uint8_t points[4] = {1, 1, 0, 0}, planes[4] = {1, 0, 0, 0};
    std::memcpy(r.pointInUse, points, 4);
    std::memcpy(r.planeInUse, planes, 4);
    r.lastRun = 8;
    r.trialRunCount = 1;
    r.vibrationUnits = kVibrationMmPerSecond;
    r.amplitudeConvention = kAmplitudeRms;
    r.weightUnits = kWeightGram;
    r.vibration[0][0] = {4.0f, 90.0f};
    r.correctingWeight[kResultingWeightRow][0] = {15.0f, 180.0f};
    job->unitName = "FAN-02";
    return job;
}

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
}

// The pixels of a colour inside a rectangle of the image.
std::vector<QPoint> PixelsOf(const QImage& image, const QRect& r, const QColor& colour) {
    std::vector<QPoint> out;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            if (Near(image.pixelColor(x, y), colour)) out.emplace_back(x, y);
    return out;
}

class BalancingViewTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        view.resize(1000, 700);
        DrawState& s = view.state();
        s.displayMode = kDisplayBalancing;
        s.balancing = Job();
        view.stateChanged();
    }
    QImage Render() { return view.grab().toImage(); }

    MainView view;
};

TEST_F(BalancingViewTest, DrawsTheJobsVectorsWhereTheirPhasesPutThem) {
    const QImage image = Render();
    EXPECT_EQ(HeadingText(view.state()),
              QStringLiteral("Balancing: 'ROTOR-7' from 05/03/2024 10:20:30 [Train: 'FAN-02']"));

    // Point 1's diagram is the left of two columns; its zero-run dot lies
    // right of the diagram's centre, on the horizontal axis. The legend's
    // swatch of that colour is above the diagrams.
    const QColor zero = SettingsColour(kColorBalanceZeroRun);
    const QRect legend(0, 0, view.width(), view.height() / 4);
    EXPECT_FALSE(PixelsOf(image, legend, zero).empty()) << "the legend's swatch";
    const QRect left(0, view.height() / 4, view.width() / 2, view.height() / 2);
    const std::vector<QPoint> dot = PixelsOf(image, left, zero);
    ASSERT_GT(dot.size(), 20u) << "the zero run's dot";
    const int centre = view.width() / 4;
    for (const QPoint& p : dot) EXPECT_GT(p.x(), centre + 20) << "90 degrees points right";
    const QRect right(view.width() / 2, view.height() / 4, view.width() / 2, view.height() / 2);
    EXPECT_TRUE(PixelsOf(image, right, zero).empty()) << "point 2 has no zero run";

    // The resulting weight of plane 1 points down, in the lower half.
    const QColor total = SettingsColour(kColorBalanceTotalWeight);
    const QRect lower(0, view.height() * 3 / 4, view.width(), view.height() / 4);
    EXPECT_FALSE(PixelsOf(image, lower, total).empty()) << "the resulting weight's dot";
}

TEST_F(BalancingViewTest, NoNoticeCoversACorner) {
    const QImage image = Render();
    const QColor back = SettingsColour(kColorBack);
    const int w = 60, h = 16;
    for (const QRect& corner :
         {QRect(0, view.height() - h, w, h), QRect(view.width() - w, view.height() - h, w, h)})
        EXPECT_EQ(PixelsOf(image, corner, back).size(), static_cast<size_t>(w * h))
            << "nothing drawn into the corner at " << corner.x() << "," << corner.y();
}

TEST_F(BalancingViewTest, ABalancingJobIsNamedOnTheCommandLine) {
    const QList<SelectStep> steps = ParseSelectPath(QStringLiteral("unit:FAN-02/balancing:3"));
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[1].kind, QStringLiteral("balancing"));
    EXPECT_EQ(steps[1].name, QStringLiteral("3"));
    for (const char* bad :
         {"unit:A/point:B/balancing:C", "unit:A/balancing:B/data:1", "balancing:B"})
        EXPECT_TRUE(ParseSelectPath(QString::fromLatin1(bad)).isEmpty()) << bad;
}

class BalancingWindowTest : public PlantWindowTest {};

TEST_F(BalancingWindowTest, SelectingAJobShowsItsDisplay) {
    auto job = Job();
    BalanceRecord& r = job->record;
    r.hdr.valid = 1;
    r.hdr.glid = doc().settings().glid;
    r.hdr.slot[0] = 2;  // FAN-02
    for (int s = 1; s < 5; ++s) r.hdr.slot[s] = kNoId;
    r.hdr.id = 3;
    CTableFile& jobs = doc().table(Table::Balance);
    ASSERT_NE(jobs.AppendRecord(&r), 0u);
    doc().RecountUnit(doc().Find(Table::Unit, r.hdr.glid, {2}));
    window->FillTree({});

    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02/balancing:3")));
    const DrawState& s = window->view().state();
    EXPECT_EQ(s.displayMode, kDisplayBalancing);
    ASSERT_TRUE(s.balancing);
    EXPECT_EQ(s.balancing->record.hdr.id, 3);
    EXPECT_EQ(s.balancing->unitName, "FAN-02");
    EXPECT_TRUE(HeadingText(s).startsWith(QStringLiteral("Balancing: 'ROTOR-7' from ")));
    Screenshot(*window, "balancing_select");

    // Another selection leaves no job behind.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    EXPECT_FALSE(window->view().state().balancing);
}

TEST(BalancingLegendTest, TextsStandWholeBeforeTheirSwatches) {
    struct Case {
        const char* what;
        int width, leftText, rightText;
        bool quarters;  // the swatches at a quarter and three quarters
        bool whole;     // both texts fit whole
    };
    const int swatch = 80, gap = 6;
    const std::vector<Case> cases = {
        {"short texts in a wide view", 1200, 120, 150, true, true},
        {"a right text wider than its quarter", 560, 90, 170, false, true},
        {"a left text wider than its quarter", 560, 200, 60, false, true},
        {"the texts of a narrow view, the swatches narrowed", 420, 110, 125, false, true},
        {"texts that no room could hold", 300, 200, 250, false, false},
    };
    for (const Case& c : cases) {
        const LegendPlaces at = PlaceLegend(10, c.width, c.leftText, c.rightText, swatch, gap);
        if (c.quarters) {
            EXPECT_EQ(at.leftSwatch, 10 + c.width / 4) << c.what;
            EXPECT_EQ(at.rightSwatch, 10 + c.width * 3 / 4) << c.what;
        }
        if (c.whole) {
            EXPECT_GE(at.leftTextWidth, c.leftText) << c.what;
            EXPECT_GE(at.rightTextWidth, c.rightText) << c.what;
        }
        // Nothing covers anything, and all of it is inside the area.
        EXPECT_GE(at.leftText, 10) << c.what;
        EXPECT_LE(at.leftText + at.leftTextWidth + gap, at.leftSwatch) << c.what;
        EXPECT_GE(at.swatchWidth, swatch / 2) << c.what;
        EXPECT_LE(at.swatchWidth, swatch) << c.what;
        const int rightInk =
            at.rightText + at.rightTextWidth - std::min(c.rightText, at.rightTextWidth);
        EXPECT_GE(rightInk, at.leftSwatch + at.swatchWidth) << c.what;
        EXPECT_LE(at.rightText + at.rightTextWidth + gap, at.rightSwatch) << c.what;
        EXPECT_LE(at.rightSwatch + at.swatchWidth, 10 + c.width) << c.what;
    }
}

TEST_F(BalancingViewTest, PictureOfTheDisplay) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    EXPECT_TRUE(view.grab().save(QStringLiteral(TANDREL_SCREENSHOT_DIR "/balancing.png")));
}

}  // namespace
}  // namespace tandrel::gui::testing
