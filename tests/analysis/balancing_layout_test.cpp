// What the balancing display shows of a job: runs and weights by the stage
// byte, trial-run numbers, colours, amplitude forms, scales, the legend and
// the layout of its blocks.
#include "analysis/BalancingLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "editing/StructureEditing.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

// A job in which nothing is measured: every float holds the no-value pattern.
std::unique_ptr<BalanceRecord> EmptyJob() {
    auto job = std::make_unique<BalanceRecord>();
    std::memset(static_cast<void*>(job.get()), 0xFF, sizeof *job);
    std::memset(static_cast<void*>(&job->hdr), 0, sizeof job->hdr);
    for (int i = 0; i < 4; ++i) job->pointInUse[i] = job->planeInUse[i] = 0;
    job->lastRun = 0;
    job->trialRunCount = 0;
    job->amplitudeConvention = kAmplitudePeak;
    return job;
}

// Every run at every point and every weight set: amplitude 1 + index, phase 10 × index.
std::unique_ptr<BalanceRecord> FullJob() {
    auto job = EmptyJob();
    for (int r = 0; r < kBalanceRuns; ++r)
        for (int k = 0; k < kBalancePoints; ++k) job->vibration[r][k] = {1.0f + r, 10.0f * r};
    for (int row = 0; row < kCorrectingRows; ++row)
        for (int p = 0; p < kBalancePlanes; ++p) job->correctingWeight[row][p] = {1.0f + row, 0};
    for (int i = 0; i < 4; ++i) job->pointInUse[i] = job->planeInUse[i] = 1;
    return job;
}

std::vector<int> Indexes(const BalancingDiagram& d) {
    std::vector<int> out;
    for (const BalancingDot& dot : d.dots) out.push_back(dot.index);
    return out;
}

TEST(BalancingDisplay, TrialRunsOfPlanesInUseAreNumberedInTurnOthersByTheirOwnNumber) {
    struct Case {
        uint8_t planes[4];
        int numbers[4];  // of trial runs 1..4
    };
    const std::vector<Case> cases = {
        {{1, 0, 1, 0}, {1, 2, 2, 4}},  // runs 1 and 3 in turn; 2 and 4 keep their own
        {{1, 1, 1, 1}, {1, 2, 3, 4}},
        {{0, 1, 1, 0}, {1, 1, 2, 4}},
        {{0, 0, 0, 1}, {1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        auto job = EmptyJob();
        std::copy(std::begin(c.planes), std::end(c.planes), job->planeInUse);
        for (int run = 1; run <= 4; ++run)
            EXPECT_EQ(TrialRunNumber(*job, run), c.numbers[run - 1])
                << "run " << run << " with planes " << int{c.planes[0]} << int{c.planes[1]}
                << int{c.planes[2]} << int{c.planes[3]};
        EXPECT_EQ(TrialRunNumber(*job, 0), 0) << "the zero run has no number";
        EXPECT_EQ(TrialRunNumber(*job, 5), 0) << "control runs have no number";
    }
}

TEST(BalancingDisplay, DotsOfTrialRunsCarryTheirNumbers) {
    auto job = FullJob();
    job->planeInUse[1] = job->planeInUse[3] = 0;
    job->lastRun = 4;
    const BalancingPicture pic = DescribeBalancing(*job);
    ASSERT_EQ(pic.runs.size(), 4u);
    std::vector<int> numbers;
    for (const BalancingDot& dot : pic.runs[0].dots) numbers.push_back(dot.number);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 2, 4}));
}

TEST(BalancingDisplay, TheStageByteChoosesTheRunsAndWeightsDrawn) {
    struct Case {
        uint8_t stage;
        int runs;
        std::vector<int> weights;
    };
    const std::vector<Case> cases = {
        {0, 1, {0}},
        {1, 2, {}},
        {4, 5, {}},
        {5, 6, {}},
        {6, 7, {0, 1, 2}},
        {7, 8, {0, 1, 2, 3}},
        {8, 9, {0, 1, 2, 3, 4, 5}},
        // Beyond the last run: the nine runs a job has, never more.
        {12, 9, {0, 1, 2, 3, 4, 5}},
        {255, 9, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        auto job = FullJob();
        job->lastRun = c.stage;
        EXPECT_EQ(BalancingRunsShown(c.stage), c.runs) << "stage " << int{c.stage};
        EXPECT_EQ(BalancingWeightsShown(c.stage), static_cast<int>(c.weights.size()))
            << "stage " << int{c.stage};
        const BalancingPicture pic = DescribeBalancing(*job);
        ASSERT_EQ(pic.runs.size(), 4u);
        ASSERT_EQ(pic.weights.size(), 4u);
        for (const BalancingDiagram& d : pic.runs)
            EXPECT_EQ(d.dots.size(), static_cast<size_t>(c.runs)) << "stage " << int{c.stage};
        for (const BalancingDiagram& d : pic.weights)
            EXPECT_EQ(Indexes(d), c.weights) << "stage " << int{c.stage};
    }
}

TEST(BalancingDisplay, VectorsWithoutAValueLeaveNoDotAndDoNotScale) {
    auto job = EmptyJob();
    job->pointInUse[0] = job->pointInUse[1] = 1;
    job->planeInUse[0] = 1;
    job->lastRun = 8;
    job->vibration[0][0] = {3.0f, 90.0f};
    job->vibration[1][0] = {NotSet(), 45.0f};  // amplitude not set
    job->vibration[2][0] = {50.0f, NotSet()};  // phase not set: cannot be placed
    job->vibration[5][0] = {4.3f, 0.0f};
    job->vibration[6][2] = {900.0f, 0.0f};  // a point not in use
    job->correctingWeight[5][0] = {13.0f, 30.0f};
    job->correctingWeight[4][0] = {NotSet(), 30.0f};
    const BalancingPicture pic = DescribeBalancing(*job);
    ASSERT_EQ(pic.runs.size(), 2u);
    EXPECT_EQ(Indexes(pic.runs[0]), (std::vector<int>{0, 5}));
    EXPECT_TRUE(pic.runs[1].dots.empty()) << "nothing measured at point 2";
    EXPECT_DOUBLE_EQ(pic.runScale, 4.5) << "4.3 rounded up; unset and unused values left out";
    ASSERT_EQ(pic.weights.size(), 1u);
    EXPECT_EQ(Indexes(pic.weights[0]), (std::vector<int>{5}));
    EXPECT_DOUBLE_EQ(pic.weightScale, 14.0);
}

TEST(BalancingDisplay, AmplitudesAreShownInTheJobsFormAndMassesAsStored) {
    struct Case {
        uint8_t form;
        float factor;
        double scale;
    };
    // A peak amplitude of 10: RMS 7.07 -> scale 8, PEAK 10, PEAK-PEAK 20; an
    // unknown form shows the peak value.
    const std::vector<Case> cases = {
        {kAmplitudeRms, 0.70710677f, 8.0},
        {kAmplitudePeak, 1.0f, 10.0},
        {kAmplitudePeakPeak, 2.0f, 20.0},
        {7, 1.0f, 10.0},
    };
    for (const Case& c : cases) {
        auto job = EmptyJob();
        job->amplitudeConvention = c.form;
        job->pointInUse[0] = job->planeInUse[0] = 1;
        job->vibration[0][0] = {10.0f, 0.0f};
        job->correctingWeight[0][0] = {10.0f, 0.0f};
        const BalancingPicture pic = DescribeBalancing(*job);
        EXPECT_FLOAT_EQ(pic.amplitudeFactor, c.factor) << "form " << int{c.form};
        ASSERT_EQ(pic.runs.at(0).dots.size(), 1u);
        EXPECT_FLOAT_EQ(pic.runs[0].dots[0].amplitude, 10.0f * c.factor);
        EXPECT_DOUBLE_EQ(pic.runScale, c.scale) << "form " << int{c.form};
        EXPECT_FLOAT_EQ(pic.weights.at(0).dots.at(0).amplitude, 10.0f) << "masses are not scaled";
    }
}

TEST(BalancingDisplay, RunsAndWeightsTakeTheirColours) {
    const int runColours[9] = {kColorBalanceZeroRun,
                               kColorBalanceTrialRun,
                               kColorBalanceTrialRun,
                               kColorBalanceTrialRun,
                               kColorBalanceTrialRun,
                               kColorBalanceControlRunFirst,
                               kColorBalanceControlRunFirst + 1,
                               kColorBalanceControlRunFirst + 2,
                               kColorBalanceControlRunFirst + 3};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(BalancingRunColour(r), runColours[r]) << "run " << r;
    const int weightColours[6] = {kColorBalanceZeroRun,
                                  kColorBalanceControlRunFirst,
                                  kColorBalanceControlRunFirst + 1,
                                  kColorBalanceControlRunFirst + 2,
                                  kColorBalanceControlRunFirst + 3,
                                  kColorBalanceTotalWeight};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(BalancingWeightColour(k), weightColours[k]) << "weight " << k;
}

TEST(BalancingDisplay, AJobWithoutPointsOrPlanesShowsTheLegendAlone) {
    auto job = FullJob();
    for (int i = 0; i < 4; ++i) job->pointInUse[i] = job->planeInUse[i] = 0;
    job->lastRun = 8;
    job->trialRunCount = 2;
    const BalancingPicture pic = DescribeBalancing(*job);
    EXPECT_TRUE(pic.runs.empty());
    EXPECT_TRUE(pic.weights.empty());
    // Left: the zero run and the two trial runs recorded; right: four control
    // runs and the resulting weight.
    std::vector<std::string> left, right;
    for (const BalancingLegendRow& row : pic.legend) {
        (row.right ? right : left).push_back(LegendText(row));
        EXPECT_EQ(row.row, static_cast<int>((row.right ? right : left).size()) - 1);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"Zero run:", "Trial run 1:", "Trial run 2:"}));
    EXPECT_EQ(right, (std::vector<std::string>{"Control run 1:", "Control run 2:", "Control run 3:",
                                               "Control run 4:", "Resulting:"}));
    // A count beyond the four trial runs lists four.
    job->trialRunCount = 200;
    EXPECT_EQ(DescribeBalancing(*job).legend.size(), 10u);
}

TEST(BalancingDisplay, ZeroDegreesPointsUpAndAnglesGrowClockwise) {
    struct Case {
        double degrees, x, y;
    };
    for (const Case& c : std::vector<Case>{{0, 100, 40},
                                           {90, 110, 50},
                                           {180, 100, 60},
                                           {270, 90, 50},
                                           {-90, 90, 50},
                                           {450, 110, 50}}) {
        const BalancingPoint p = PolarPosition(100, 50, 10, c.degrees);
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.degrees;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.degrees;
    }
}

TEST(BalancingDisplay, TheBlocksFitTheAreaCentredAsAGroup) {
    BalancingMetrics m;
    m.left = 10;
    m.top = 50;
    m.gap = 10;
    m.textLine = 19;
    m.headingLine = 27;
    m.numberLine = 15;
    struct Case {
        int width, height, columns, side;
    };
    const std::vector<Case> cases = {
        // The height limits; the side leaves room for the blocks' own lines.
        {1200, 900, 2, (900 - 5 * 19 - 2 * 27 - 10 - 4 * 15) / 2},
        {300, 900, 2, 150},  // the column width limits
        {1200, 900, 0, 0},   // nothing to draw
        {1200, 100, 2, 0},   // no room at all
    };
    for (const Case& c : cases) {
        m.width = c.width;
        m.height = c.height;
        const BalancingLayout l = LayoutBalancing(m, c.columns);
        EXPECT_EQ(l.side, c.side) << c.width << "x" << c.height;
        EXPECT_EQ(l.cellHeight, l.side + 2 * m.numberLine);
        EXPECT_GE(l.legendTop, m.top) << "never above the area";
        EXPECT_EQ(l.runHeadingTop, l.legendTop + 5 * m.textLine);
        EXPECT_LT(l.runHeadingTop, l.runCellsTop);
        EXPECT_LT(l.runCellsTop + l.cellHeight, l.weightHeadingTop);
        if (c.side > 0) {
            EXPECT_LE(l.bottom, m.top + m.height) << "nothing runs off the bottom";
        }
    }
    m.width = 1200;
    m.height = 900;
    const BalancingLayout l = LayoutBalancing(m, 3);
    EXPECT_EQ(l.column, 400);
    // Two diagrams in columns of a third of the width, centred together.
    EXPECT_EQ(BalancingColumnLeft(m, l, 0, 2), 10 + 200);
    EXPECT_EQ(BalancingColumnLeft(m, l, 1, 2), 10 + 600);
}

class BalancingJobTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        ASSERT_TRUE(AddUnit(doc, "FAN^").ok);
    }
    void Append(uint16_t unit, uint16_t id, const char* name) {
        auto job = FullJob();
        job->hdr.valid = 1;
        job->hdr.glid = doc.settings().glid;
        job->hdr.slot[0] = unit;
        for (int s = 1; s < 5; ++s) job->hdr.slot[s] = kNoId;
        job->hdr.id = id;
        job->vibrationUnits = kVibrationMicrometres;
        WriteText(job->name, name);
        const uint32_t index = doc.table(Table::Balance).AppendRecord(job.get());
        ASSERT_NE(index, 0u);
        // The append stamps the record with the time of day; the instrument's stamp is wanted.
        doc.table(Table::Balance).Get<BalanceRecord>(index)->hdr.stamp = {5, 3, 24, 0, 10, 20, 30};
    }
};

TEST_F(BalancingJobTest, TheHeadingNamesTheJobItsDateAndItsUnit) {
    Append(1, 4, "ROTOR-1");
    Append(kFreeDataUnit, 2, "LOOSE");
    doc.settings().unitsCalibration[kQuantityDisplacement] = kAmplitudePeakPeak;
    const auto job = LoadBalancingJob(doc, MakeKeyFromIds(1, doc.settings().glid, {1, 4}));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->record.hdr.id, 4);
    EXPECT_EQ(job->calibration, kAmplitudePeakPeak) << "the database's form of the job's units";
    EXPECT_EQ(BalancingHeading(*job),
              "Balancing: 'ROTOR-1' from 05/03/2024 10:20:30 [Train: 'FAN\xC2\xB2']");

    const auto free =
        LoadBalancingJob(doc, MakeKeyFromIds(1, doc.settings().glid, {kFreeDataUnit, 2}));
    ASSERT_TRUE(free);
    EXPECT_EQ(BalancingHeading(*free), "Balancing: 'LOOSE' from 05/03/2024 10:20:30 [Free data]");
    EXPECT_FALSE(LoadBalancingJob(doc, MakeKeyFromIds(1, doc.settings().glid, {1, 9})))
        << "no such job";
}

// The run diagrams are titled with the form their numbers are in: the job's
// own byte, whatever the database's calibration of the quantity says (a
// peak-peak job in a database whose displacement is RMS reads PEAK-PEAK).
TEST_F(BalancingJobTest, DiagramsAreTitledWithTheJobsOwnForm) {
    SetLanguage(Language::English);
    doc.settings().unitsCalibration[kQuantityDisplacement] = kAmplitudeRms;
    struct Case {
        uint8_t form;
        const char* text;
    };
    // A byte of no known form shows the stored peak values (factor 1).
    const std::vector<Case> cases = {
        {kAmplitudeRms, "RMS"},
        {kAmplitudePeak, "PEAK"},
        {kAmplitudePeakPeak, "PEAK-PEAK"},
        {7, "PEAK"},
    };
    uint16_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.form});
        Append(1, ++id, "ROTOR");
        const ObjectKey key = MakeKeyFromIds(1, doc.settings().glid, {1, id});
        CTableFile& table = doc.table(Table::Balance);
        table.Get<BalanceRecord>(table.FindRecord(1, 1, nullptr, key))->amplitudeConvention =
            c.form;
        const auto job = LoadBalancingJob(doc, key);
        ASSERT_TRUE(job);
        EXPECT_EQ(BalancingFormText(job->record), c.text);
    }
}

}  // namespace
}  // namespace tandrel
