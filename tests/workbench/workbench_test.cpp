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

// Each test gets a freshly written demo database, opened in the fixture's workbench, and a
// DrawState that the loads in one test keep reusing.
class WorkbenchTest : public tandrel::testing::SettingsFixture {
  protected:
    WorkbenchTest() : SettingsFixture(Texts::Unchanged) {}
    void SetUp() override {
        SettingsFixture::SetUp();
        // The override lasts only until SetUp returns, so the demo database is written with the
        // clock pinned at this fixed value.
        ScopedClockOverride clock(1765000000);
        demo::DemoDatabase made;
        // A failure here ends the test before its body runs and prints the writer's error text.
        ASSERT_TRUE(demo::WriteDemoDatabase(bench.doc(), dir.file("demo.tdf"), made)) << made.error;
    }

    // The ids fill key.ids from the front; slots past the last id keep their default values, and
    // the key always carries the open document's glid.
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
        // The caller treats a result of 0 as no such recording.
        return bench.doc().Find(Table::Data, bench.doc().glid(), {kPump, kMotorNde, measure, data});
    }

    Workbench bench;
    DrawState s;
};

// Every kind in this table names no recordings, so its display comes from the kind alone, even
// with an empty DrawState.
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
    // Only the mode is set, so any other value that SelectionDisplayMode returned would show up as
    // a mismatch.
    loaded.displayMode = kDisplayScalarTrend;
    for (uint16_t kind :
         {kNodeMeasure, kNodeDataSet, kNodeFreeDataSet, kNodeComparison, kNodeComparisonEntry}) {
        EXPECT_TRUE(NodeNamesRecordings(kind)) << kind;
        EXPECT_EQ(SelectionDisplayMode(kind, loaded), kDisplayScalarTrend) << kind;
    }
}

// The same DrawState passes through every case, so each load has to replace what the previous one
// left, such as the waterfall and trend flags.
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
    // A measure loads all eight rounds with no current item (-1), while schemes and units load no
    // items and set the current item to 0.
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
    // Only the last reported percent is kept, so the check covers where progress ends, not every
    // step.
    bench.LoadSelection(one, s, [&](int percent) { last = percent; });
    EXPECT_EQ(s.itemCount(), 1);
    EXPECT_EQ(s.displayMode, kDisplayOneCurve);
    EXPECT_EQ(s.currentItem, 0);
    EXPECT_EQ(last, 100);

    // Clearing drops both the workbench's selection and the items in the DrawState.
    bench.ClearSelection(s);
    EXPECT_FALSE(bench.selection().has_value());
    EXPECT_EQ(s.itemCount(), 0);
    EXPECT_EQ(s.displayMode, kDisplayNone);
}

// Placement reports why it placed nothing: the wrong kind of data, then a point without a saved
// bearing, then success once a geometry exists.
TEST_F(WorkbenchTest, BearingMarkersNeedASpectrumAGeometryAndASpeed) {
    // Not a spectrum in Hz: nothing to place.
    bench.LoadSelection(Node(kNodeMeasure, {kPump, kMotorNde, kOverall}), s);
    // Loading a measure leaves no current item, so one is chosen by hand to make sure the refusal
    // comes from the data kind.
    s.currentItem = 0;
    EXPECT_EQ(bench.PlaceBearingMarkers(s).result, BearingMarkersOutcome::NotApplicable);

    NodeInfo one = Node(kNodeDataSet, {kPump, kMotorNde, kSpectrum, 1});
    one.dataIndex = Recording(kSpectrum, 1);
    bench.LoadSelection(one, s);
    BearingMarkersOutcome out = bench.PlaceBearingMarkers(s);
    EXPECT_EQ(out.result, BearingMarkersOutcome::NoGeometry);
    // The outcome names the point that lacks a geometry.
    EXPECT_EQ(out.pointName, "PUMP-01/MNDE-V");
    EXPECT_TRUE(s.markerFamilies.empty());

    const BearingGeometry g{9, 7.94, 39.04, 0};
    // The geometry is saved to the database file and the selection is not loaded again; the next
    // call picks it up.
    ASSERT_TRUE(SaveBearing(bench.doc().Path(), kPump, kMotorNde, g));
    out = bench.PlaceBearingMarkers(s);
    ASSERT_EQ(out.result, BearingMarkersOutcome::Placed);
    // The speed the recording carries, near the 2980 rpm of the unit's description.
    EXPECT_DOUBLE_EQ(out.runningHz, RunningSpeedHz(*s.current(), ""));
    EXPECT_NEAR(out.runningHz, 2980.0 / 60, 0.5);
    const BearingFrequencies f = BearingFaultFrequencies(g, out.runningHz);
    // Four families of markers are placed, and the first x of the first family is the outer-race
    // frequency computed from the same geometry and speed.
    ASSERT_EQ(s.markerFamilies.size(), 4u);
    EXPECT_NEAR(s.markerFamilies[0].xs.at(0), f.bpfo, 1e-6);
}

// PUMP-01 has the schemes LAYOUT (1) and PLAN (2), both placing points 1-5;
// route 1 takes every measure of the pump.
TEST_F(WorkbenchTest, SchemeNodesNameTheirSchemesAndTheirPoint) {
    // Record indices of the unit, its second scheme, point 2 and that point's placement on the
    // second scheme, which the expected selections are built from.
    CTandrelDoc& doc = bench.doc();
    const Glid g = doc.glid();
    const uint32_t unit = doc.Find(Table::Unit, g, {kPump});
    const uint32_t plan = doc.Find(Table::Schem, g, {kPump, 2});
    const uint32_t point2 = doc.Find(Table::Point, g, {kPump, 2});
    const uint32_t placed = doc.Find(Table::PointInSchem, g, {kPump, 2, 2});
    NodeInfo routePoint = Node(kNodeRoutePoint, {kPump, 2});
    // For route nodes the route id travels in secondary; the expected selections show it as
    // routeId 1.
    routePoint.secondary = 1;
    NodeInfo routeMeasure = Node(kNodeRouteMeasure, {kPump, 2, 1});
    routeMeasure.secondary = 1;
    const struct {
        const char* what;
        NodeInfo node;
        SchemeSelection sel;
        // The number of schemes SchemesShown returns for the resulting mode: both schemes for
        // unit, point and route views, one for a single scheme, none for a measure.
        size_t shown;
    } cases[] = {
        {"a unit", Node(kNodeUnit, {kPump}), {.unitIndex = unit}, 2},
        {"a point",
         Node(kNodePoint, {kPump, 2}),
         {.unitIndex = unit, .highlightedPoint = point2},
         2},
        {"a scheme", Node(kNodeScheme, {kPump, 2}), {.unitIndex = unit, .schemeIndex = plan}, 1},
        {"a point on a scheme",
         Node(kNodeSchemePoint, {kPump, 2, 2}),
         {.unitIndex = unit,
          .schemeIndex = plan,
          .highlightedPoint = point2,
          .placementIndex = placed,
          .placementEditOn = true},
         1},
        {"a route", Node(kNodeRoute, {kPump, 1}), {.unitIndex = unit, .routeId = 1}, 2},
        {"a point of a route",
         routePoint,
         {.unitIndex = unit, .highlightedPoint = point2, .routeId = 1, .routePointId = 2},
         2},
        {"a measure of a route",
         routeMeasure,
         {.unitIndex = unit, .routeId = 1, .routePointId = 2},
         2},
        {"a measure", Node(kNodeMeasure, {kPump, 2, 1}), {}, 0},
    };
    // The trace adds the case name to any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bench.LoadSelection(c.node, s);
        EXPECT_EQ(s.scheme.unitIndex, c.sel.unitIndex);
        EXPECT_EQ(s.scheme.schemeIndex, c.sel.schemeIndex);
        EXPECT_EQ(s.scheme.highlightedPoint, c.sel.highlightedPoint);
        EXPECT_EQ(s.scheme.placementIndex, c.sel.placementIndex);
        EXPECT_EQ(s.scheme.placementEditOn, c.sel.placementEditOn);
        EXPECT_EQ(s.scheme.routeId, c.sel.routeId);
        EXPECT_EQ(s.scheme.routePointId, c.sel.routePointId);
        // A plain measure resets every scheme field to its default.
        EXPECT_EQ(SchemesShown(doc, s.displayMode, s.scheme).size(), c.shown);
    }

    // Another point of the same stacked schemes keeps their scroll; another unit does not.
    bench.LoadSelection(Node(kNodeUnit, {kPump}), s);
    // The scroll is set by hand after the unit load to see whether the next selection keeps it.
    s.scheme.scrollPos = 120;
    bench.LoadSelection(Node(kNodePoint, {kPump, 3}), s);
    // Point 3 stays in the same unit's stacked schemes, so the scroll position of 120 survives the
    // load.
    EXPECT_EQ(s.scheme.scrollPos, 120u);
    // Unit 2 shows other schemes, so the scroll goes back to 0.
    bench.LoadSelection(Node(kNodeUnit, {2}), s);
    EXPECT_EQ(s.scheme.scrollPos, 0u);
}

}  // namespace
