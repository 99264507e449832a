// The workbench without a window: which display a selection gets, what it
// loads, and where the bearing markers of a spectrum go, on the demo plant
// with its recorded history.
#include "workbench/Workbench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "analysis/AnalysisLoading.h"
#include "analysis/BearingFaults.h"
#include "demo/DemoPlant.h"
#include "demo/DemoRecordings.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

using namespace tandrel;

namespace {

// PUMP-01, its motor's non-drive end (point 1): overall velocity (measure 1),
// the acceleration spectrum (2); the demo records eight rounds.
constexpr uint16_t kPump = 1, kMotorNde = 1, kOverall = 1, kSpectrum = 2;
constexpr int kRounds = 8;

class WorkbenchTest : public tandrel::testing::SettingsFixture {
  protected:
    WorkbenchTest() : SettingsFixture(Texts::Unchanged) {}
    void SetUp() override {
        SettingsFixture::SetUp();
        ScopedClockOverride clock(1765000000);
        demo::DemoDatabase made;
        ASSERT_TRUE(demo::WriteDemoDatabase(bench.doc(), dir.file("demo.tdf"), made)) << made.error;
    }

    NodeInfo Node(uint16_t kind, std::initializer_list<uint16_t> ids) {
        NodeInfo n;
        n.kind = kind;
        n.key.glid = bench.doc().glid();
        int k = 0;
        for (uint16_t id : ids) n.key.ids[k++] = id;
        return n;
    }
    // The record index of a recording of the measure.
    uint32_t Recording(uint16_t measure, uint16_t data) {
        return bench.doc().Find(Table::Data, bench.doc().glid(), {kPump, kMotorNde, measure, data});
    }

    Workbench bench;
    DrawState s;
};

TEST(SelectionDisplayMode, NodesWithoutRecordingsShowTheirSchemesOrTheirJob) {
    const DrawState nothing;
    const struct {
        uint16_t kind;
        int mode;
    } cases[] = {
        {kNodeScheme, kDisplayScheme},      {kNodeSchemePoint, kDisplayScheme},
        {kNodeUnit, kDisplayUnitSchemes},   {kNodePointGroup, kDisplayUnitSchemes},
        {kNodePoint, kDisplayUnitSchemes},  {kNodeBalanceGroup, kDisplayUnitSchemes},
        {kNodeRoute, kDisplayRouteSchemes}, {kNodeRouteMeasure, kDisplayRouteSchemes},
        {kNodeBalance, kDisplayBalancing},  {kNodeFreeBalance, kDisplayBalancing},
        {kNodeFreeDataRoot, kDisplayNone},  {kNodeAnalysisRoot, kDisplayNone},
        {kNodeTreeRoot, kDisplayNone},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(NodeNamesRecordings(c.kind)) << c.kind;
        EXPECT_EQ(SelectionDisplayMode(c.kind, nothing), c.mode) << c.kind;
    }
    // Nodes that name recordings take the display of what they loaded.
    DrawState loaded;
    loaded.displayMode = kDisplayScalarTrend;
    for (uint16_t kind :
         {kNodeMeasure, kNodeDataSet, kNodeFreeDataSet, kNodeComparison, kNodeComparisonEntry}) {
        EXPECT_TRUE(NodeNamesRecordings(kind)) << kind;
        EXPECT_EQ(SelectionDisplayMode(kind, loaded), kDisplayScalarTrend) << kind;
    }
}

TEST_F(WorkbenchTest, ASelectionLoadsWhatItNamesInItsDisplay) {
    const struct {
        const char* what;
        NodeInfo node;
        int items;
        int mode;
        bool waterfall, trend;
        int current;
    } cases[] = {
        {"the spectra of a measure", Node(kNodeMeasure, {kPump, kMotorNde, kSpectrum}), kRounds,
         kDisplaySeveralCurves, true, false, -1},
        {"the overall levels of a measure", Node(kNodeMeasure, {kPump, kMotorNde, kOverall}),
         kRounds, kDisplayScalarTrend, false, true, -1},
        {"a scheme", Node(kNodeScheme, {kPump, 1}), 0, kDisplayScheme, false, false, 0},
        {"a unit", Node(kNodeUnit, {kPump}), 0, kDisplayUnitSchemes, false, false, 0},
    };
    for (const auto& c : cases) {
        bench.LoadSelection(c.node, s);
        EXPECT_EQ(s.itemCount(), c.items) << c.what;
        EXPECT_EQ(s.displayMode, c.mode) << c.what;
        EXPECT_EQ(s.waterfallOn, c.waterfall) << c.what;
        EXPECT_EQ(s.trendOn, c.trend) << c.what;
        EXPECT_EQ(s.currentItem, c.current) << c.what;
        ASSERT_TRUE(bench.selection().has_value());
        EXPECT_EQ(bench.selection()->kind, c.node.kind);
    }

    // One recording shows as itself; progress ends at 100.
    NodeInfo one = Node(kNodeDataSet, {kPump, kMotorNde, kSpectrum, 1});
    one.dataIndex = Recording(kSpectrum, 1);
    ASSERT_NE(one.dataIndex, 0u);
    int last = -1;
    bench.LoadSelection(one, s, [&](int percent) { last = percent; });
    EXPECT_EQ(s.itemCount(), 1);
    EXPECT_EQ(s.displayMode, kDisplayOneCurve);
    EXPECT_EQ(s.currentItem, 0);
    EXPECT_EQ(last, 100);

    bench.ClearSelection(s);
    EXPECT_FALSE(bench.selection().has_value());
    EXPECT_EQ(s.itemCount(), 0);
    EXPECT_EQ(s.displayMode, kDisplayNone);
}

TEST_F(WorkbenchTest, BearingMarkersNeedASpectrumAGeometryAndASpeed) {
    // Not a spectrum in Hz: nothing to place.
    bench.LoadSelection(Node(kNodeMeasure, {kPump, kMotorNde, kOverall}), s);
    s.currentItem = 0;
    EXPECT_EQ(bench.PlaceBearingMarkers(s).result, BearingMarkersOutcome::NotApplicable);

    NodeInfo one = Node(kNodeDataSet, {kPump, kMotorNde, kSpectrum, 1});
    one.dataIndex = Recording(kSpectrum, 1);
    bench.LoadSelection(one, s);
    BearingMarkersOutcome out = bench.PlaceBearingMarkers(s);
    EXPECT_EQ(out.result, BearingMarkersOutcome::NoGeometry);
    EXPECT_EQ(out.pointName, "PUMP-01/MNDE-V");
    EXPECT_TRUE(s.markerFamilies.empty());

    const BearingGeometry g{9, 7.94, 39.04, 0};
    ASSERT_TRUE(SaveBearing(bench.doc().Path(), kPump, kMotorNde, g));
    out = bench.PlaceBearingMarkers(s);
    ASSERT_EQ(out.result, BearingMarkersOutcome::Placed);
    // The speed the recording carries, near the 2980 rpm of the unit's description.
    EXPECT_DOUBLE_EQ(out.runningHz, RunningSpeedHz(*s.current(), ""));
    EXPECT_NEAR(out.runningHz, 2980.0 / 60, 0.5);
    const BearingFrequencies f = BearingFaultFrequencies(g, out.runningHz);
    ASSERT_EQ(s.markerFamilies.size(), 4u);
    EXPECT_NEAR(s.markerFamilies[0].xs.at(0), f.bpfo, 1e-6);
}

}  // namespace
