// Copies and deletions of units, points, measures, routes and schemes, and
// the points on schemes: what each takes along, what stays, the counters,
// the comparisons, the log line and the selection afterwards; refusals that
// change nothing; cascades that are checked before they start and hold the
// database together after every step; copies that are taken back when they
// cannot be finished.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "editing/StructureCascade.h"
#include "editing/StructureEditing.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

using plant::Consistent;
using plant::DeletionCase;
using plant::PlantTest;

// ---- Deletions ------------------------------------------------------------------------

const std::vector<DeletionCase> kDeleteCases = {
    {"Unit",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteUnit(d, 1, c); },
     376,
     "Delete agregat 'PUMP'",
     {{Table::Unit, 1},
      {Table::Point, 3},
      {Table::Measure, 3},
      {Table::Schem, 1},
      {Table::PointInSchem, 2},
      {Table::Route, 2},
      {Table::MeasureInRoute, 3},
      {Table::Data, 4},
      {Table::Scalar, 8},
      {Table::Array, 16}},
     0,
     {},
     2},
    {"Point",
     [](CTandrelDoc& d, const Confirm& c) { return DeletePoint(d, 1, 1, c); },
     380,
     "Delete point 'PUMP/A'",
     {{Table::Point, 1},
      {Table::Measure, 2},
      {Table::PointInSchem, 1},
      {Table::MeasureInRoute, 2},
      {Table::Data, 3},
      {Table::Scalar, 6},
      {Table::Array, 12}},
     kNodePointGroup,
     {1},
     3},
    {"Measure",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteMeasure(d, 1, 1, 1, c); },
     384,
     "Delete measure 'PUMP/A/M1'",
     {{Table::Measure, 1},
      {Table::MeasureInRoute, 2},
      {Table::Data, 2},
      {Table::Scalar, 4},
      {Table::Array, 8}},
     kNodeMeasure,
     {1, 1, 2},  // the next sibling, M2
     4},
    {"Route",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteRoute(d, 1, 1, c); },
     371,
     "Delete way 'PUMP/R1'",
     {{Table::Route, 1}, {Table::MeasureInRoute, 2}},
     kNodeRouteGroup,
     {1},
     6},
    {"Scheme",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteScheme(d, 1, 1, c); },
     388,
     "Delete schem 'PUMP/S1'",
     {{Table::Schem, 1}, {Table::PointInSchem, 2}},
     kNodeSchemeGroup,
     {1},
     6},
};

class DeletionTest : public PlantTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionTest, RemovesItsCascadeAndNothingElse) {
    const DeletionCase& c = GetParam();
    const EditResult r = ExpectDeletion(c);
    ASSERT_TRUE(r.ok);
    const auto after = LiveCounts();

    // The other unit lost nothing.
    EXPECT_TRUE(Live(Table::Data, {2, 1, 1, 1}));
    EXPECT_TRUE(Live(Table::PointInSchem, {2, 1, 1}));
    EXPECT_TRUE(Live(Table::MeasureInRoute, {2, 1, 1}));
    EXPECT_TRUE(Consistent(doc));
    Reopen();
    EXPECT_TRUE(Consistent(doc));
    EXPECT_EQ(LiveCounts(), after);
}

TEST_P(DeletionTest, AnsweringNoChangesNothing) {
    const auto before = LiveCounts();
    const EditResult r = GetParam().run(doc, [](const std::string&) { return false; });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_EQ(ComparisonEntries(), 6);
    EXPECT_TRUE(NewLogLines().empty());
}

// Stopped after any step, a cascade has cleared children before their
// parents and kept every counter: the database holds together throughout.
TEST_P(DeletionTest, HoldsTogetherAfterEveryStep) {
    const std::string& name = GetParam().name;
    Cascade c(doc);
    if (name == "Unit") PlanUnitDeletion(c, doc.Find(Table::Unit, glid, {1}));
    if (name == "Point") PlanPointDeletion(c, doc.Find(Table::Point, glid, {1, 1}), true);
    if (name == "Measure") PlanMeasureDeletion(c, doc.Find(Table::Measure, glid, {1, 1, 1}));
    if (name == "Route") PlanRouteDeletion(c, doc.Find(Table::Route, glid, {1, 1}));
    if (name == "Scheme") PlanSchemeDeletion(c, doc.Find(Table::Schem, glid, {1, 1}));
    ASSERT_EQ(c.Check(), "");
    ASSERT_GT(c.steps(), 1u);
    for (size_t step = 0; !c.done(); ++step) {
        ASSERT_EQ(c.Apply(1), 1u);
        ASSERT_TRUE(Consistent(doc, {.comparisons = false})) << "after step " << step;
    }
}

std::string CaseName(const ::testing::TestParamInfo<DeletionCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Each, DeletionTest, ::testing::ValuesIn(kDeleteCases), CaseName);

TEST_F(PlantTest, DeletingAPointLeavesNoLinkOrPlacementNamingIt) {
    ASSERT_TRUE(DeletePoint(doc, 1, 1).ok);
    EXPECT_EQ(Point(1, 2).assignedPoint, kNoId);
    EXPECT_EQ(Measure(1, 2, 1).linkedPoint, kNoId);
    EXPECT_EQ(Measure(1, 2, 1).linkedMeasure, kNoId);
    EXPECT_EQ((Rec<RouteRecord>(Table::Route, {1, 1}).assignmentCount), 1);
    EXPECT_EQ((Rec<RouteRecord>(Table::Route, {1, 2}).assignmentCount), 0);
    EXPECT_EQ((Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount), 1);
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).pointCount), 2);
    // The point's ID stays taken while its record exists.
    EXPECT_EQ(AddPoint(doc, 1, "A").id, 4);
}

TEST_F(PlantTest, DeletingAUnitKeepsItsBalancingJobOnly) {
    ASSERT_TRUE(DeleteUnit(doc, 1).ok);
    EXPECT_TRUE(Live(Table::Balance, {1, 1}));
    EXPECT_EQ(LiveCount(Table::Data), 2u);  // the other unit's and the free data set
    EXPECT_FALSE(Live(Table::Unit, {1}));
    // A new unit never takes the deleted unit's ID, so the job is nobody else's.
    EXPECT_EQ(AddUnit(doc, "NEW").id, 3);
}

TEST_F(PlantTest, DeletingAMeasureSelectsASiblingOrItsPoint) {
    EditResult r = DeleteMeasure(doc, 1, 1, 2);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeMeasure);
    EXPECT_EQ(r.select.key.ids[2], 1);  // the previous sibling
    r = DeleteMeasure(doc, 1, 1, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodePoint);
    EXPECT_EQ(r.select.key.ids[0], 1);
    EXPECT_EQ(r.select.key.ids[1], 1);
    EXPECT_EQ(Point(1, 1).measureCount, 0);
    EXPECT_EQ(Point(1, 1).hdr.status, kStatusNoData);
    EXPECT_TRUE(Consistent(doc));
}

TEST_F(PlantTest, DeletionsOfWhatDoesNotExistAreRefused) {
    struct Case {
        std::function<EditResult()> run;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {[&] { return DeleteUnit(doc, 9); }, "no train with the ID 9"},
        {[&] { return DeleteUnit(doc, kFreeDataUnit); }, "no train with the ID 65534"},
        {[&] { return DeletePoint(doc, 1, 9); }, "'PUMP' has no point with the ID 9"},
        {[&] { return DeleteMeasure(doc, 1, 1, 9); }, "'PUMP/A' has no measure with the ID 9"},
        {[&] { return DeleteRoute(doc, 1, 9); }, "'PUMP' has no route with the ID 9"},
        {[&] { return DeleteScheme(doc, 1, 9); }, "'PUMP' has no scheme with the ID 9"},
        {[&] { return DeleteScheme(doc, UnitRef(1, glid | (1ull << 63)), 1); }, "ID 1"},
    };
    const auto before = LiveCounts();
    for (const auto& c : cases) {
        const EditResult r = c.run();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_TRUE(NewLogLines().empty());
}

// A table that is not open hides what a cascade would have to clear in it:
// the cascade is refused before anything is cleared, not left half done.
TEST_F(PlantTest, ACascadeThatCannotBeFinishedIsNotStarted) {
    for (Table closed : {Table::Array, Table::MeasureInRoute}) {
        SCOPED_TRACE(kTables[static_cast<int>(closed)].name);
        doc.table(closed).Close();
        const auto before = LiveCounts();
        for (const EditResult& r :
             {DeleteMeasure(doc, 1, 1, 1), DeletePoint(doc, 1, 1), DeleteUnit(doc, 1)}) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find("Nothing was deleted"), std::string::npos) << r.error;
            EXPECT_NE(r.error.find(kTables[static_cast<int>(closed)].name), std::string::npos);
        }
        EXPECT_EQ(LiveCounts(), before);
        EXPECT_TRUE(NewLogLines().empty());
        Reopen();
        EXPECT_TRUE(Consistent(doc));
        EXPECT_TRUE(Live(Table::Measure, {1, 1, 1}));
        EXPECT_EQ(ComparisonEntries(), 6);
        logBefore = testing::LogMessages(track());
    }
}

// ---- Copies ---------------------------------------------------------------------------

TEST_F(PlantTest, CopyUnitReproducesTheStructureWithoutData) {
    auto& placed = Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 2});
    placed.fieldX = 321;
    placed.fieldY = 12;
    placed.anchorX = 300;
    placed.anchorY = 40;
    auto& scheme = Rec<SchemRecord>(Table::Schem, {1, 1});
    for (int i = 0; i < kPicturePixels; ++i)
        scheme.picture[i] = static_cast<uint16_t>((i * 7) & 0x7FFF);

    const EditResult r = CopyUnit(doc, 1, "PUMP-2");
    ASSERT_TRUE(r.ok) << r.error;
    const uint16_t u = r.id;
    EXPECT_EQ(u, 3);
    EXPECT_EQ(r.select.kind, kNodeUnit);
    EXPECT_EQ(r.select.key.ids[0], u);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"Copy agregat 'PUMP' to 'PUMP-2'"});

    const auto& unit = Rec<UnitRecord>(Table::Unit, {u});
    EXPECT_EQ(ReadText(unit.name), "PUMP-2");
    EXPECT_EQ(Glid{unit.hdr.glid}, glid);
    EXPECT_EQ(unit.pointCount, 3);
    EXPECT_EQ(unit.schemeCount, 1);
    EXPECT_EQ(unit.routeCount, 2);
    EXPECT_EQ(unit.balanceCount, 0);
    for (uint16_t p : {1, 2, 3}) {
        EXPECT_EQ(ReadText(Rec<PointRecord>(Table::Point, {u, p}).name),
                  ReadText(Point(1, p).name));
        EXPECT_EQ((Rec<PointRecord>(Table::Point, {u, p}).hdr.qualifier),
                  Point(1, p).hdr.qualifier);
    }
    EXPECT_EQ((Rec<PointRecord>(Table::Point, {u, 2}).assignedPoint), 1);
    const std::vector<std::tuple<uint16_t, uint16_t, std::string>> measures = {
        {1, 1, "M1"}, {1, 2, "M2"}, {2, 1, "M1"}};
    for (const auto& [p, m, name] : measures) {
        const auto& copy = Rec<MeasureRecord>(Table::Measure, {u, p, m});
        EXPECT_EQ(ReadText(copy.name), name);
        EXPECT_EQ(copy.dataSetCount, 0);
    }
    // The twins name each other inside the copy.
    EXPECT_EQ((Rec<MeasureRecord>(Table::Measure, {u, 1, 1}).linkedPoint), 2);
    const auto& copiedScheme = Rec<SchemRecord>(Table::Schem, {u, 1});
    EXPECT_EQ(ReadText(copiedScheme.name), "S1");
    EXPECT_EQ(std::memcmp(copiedScheme.picture, Rec<SchemRecord>(Table::Schem, {1, 1}).picture,
                          sizeof copiedScheme.picture),
              0);
    const auto& copiedPlacement = Rec<PointInSchemRecord>(Table::PointInSchem, {u, 1, 2});
    EXPECT_EQ(copiedPlacement.fieldX, 321);
    EXPECT_EQ(copiedPlacement.fieldY, 12);
    EXPECT_EQ(copiedPlacement.anchorX, 300);
    EXPECT_EQ(copiedPlacement.anchorY, 40);
    const auto& assignment = Rec<MeasureInRouteRecord>(Table::MeasureInRoute, {u, 1, 2});
    EXPECT_EQ(assignment.measureUnit, u);
    EXPECT_EQ(assignment.measurePoint, 2);
    EXPECT_EQ((Rec<RouteRecord>(Table::Route, {u, 1}).assignmentCount), 2);
    EXPECT_EQ(plant::LiveChildren(doc, Table::Data, 1, glid, {u}), 0u);
    EXPECT_EQ(plant::LiveChildren(doc, Table::Balance, 1, glid, {u}), 0u);
    EXPECT_TRUE(Consistent(doc));
    Reopen();
    EXPECT_TRUE(Consistent(doc));
}

TEST_F(PlantTest, AUnitTakenOverFromTheInstrumentIsCopiedIntoTheOwnGlid) {
    const Glid uploaded = glid | (1ull << 63);
    UnitRecord templ{};
    const uint32_t index = doc.CreateUnit(&templ, uploaded);
    ASSERT_NE(index, 0u);
    WriteText(doc.table(Table::Unit).Get<UnitRecord>(index)->name, "UPL");
    ASSERT_NE(doc.CreatePoint(nullptr, uploaded, 1), 0u);
    doc.RecountUnit(index);
    const UnitRef source(1, uploaded);

    // Only the units of the own GLID count for the new identifier.
    EXPECT_EQ(CopyUnit(doc, source, "PUMP").error, LoadString(375));
    const EditResult r = CopyUnit(doc, source, "UPL");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Glid{Rec<UnitRecord>(Table::Unit, {r.id}).hdr.glid}, glid);
    EXPECT_TRUE(Live(Table::Point, {r.id, 1}));
    EXPECT_TRUE(Consistent(doc));
}

// The identifiers typed for a copy, tried on every copy command.
struct CopyTarget {
    std::string name;
    Table table;
    size_t nameOffset;
    std::function<EditResult(CTandrelDoc&, const std::string&)> copy;
    std::string sourceName;
    unsigned usedText;
};

const std::vector<CopyTarget> kCopyTargets = {
    {"Unit", Table::Unit, 64,
     [](CTandrelDoc& d, const std::string& n) { return CopyUnit(d, 1, n); }, "PUMP", 375},
    {"Point", Table::Point, 54,
     [](CTandrelDoc& d, const std::string& n) { return CopyPoint(d, 1, 1, n, kDirectionVertical); },
     "A", 379},
    {"Measure", Table::Measure, 54,
     [](CTandrelDoc& d, const std::string& n) { return CopyMeasure(d, 1, 1, 2, n); }, "M2", 383},
    {"Route", Table::Route, 54,
     [](CTandrelDoc& d, const std::string& n) { return CopyRoute(d, 1, 1, n); }, "R1", 370},
    {"Scheme", Table::Schem, 54,
     [](CTandrelDoc& d, const std::string& n) { return CopyScheme(d, 1, 1, n); }, "S1", 387},
};

void PrintTo(const CopyTarget& t, std::ostream* os) {
    *os << t.name;
}

class CopyIdentifierTest : public PlantTest, public ::testing::WithParamInterface<CopyTarget> {};

TEST_P(CopyIdentifierTest, IsStoredExactlyOrRefusedWithoutAChange) {
    const CopyTarget& target = GetParam();
    struct Case {
        std::string name;
        std::string errorPart;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"", "must not be empty"},
        {"ABCDEFGHI", "too long: at most 8 characters"},
        {"Насос-123", "too long: at most 8 characters"},
        {"中", "cannot be stored"},
        {"Pumpé", "cannot be stored"},
        {target.sourceName, LoadString(target.usedText)},
        {"Насос-1", ""},
        {"ABCDEFGH", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.name + "'");
        const auto before = LiveCounts();
        const size_t logged = NewLogLines().size();
        const EditResult r = target.copy(doc, c.name);
        if (c.errorPart.empty()) {
            ASSERT_TRUE(r.ok) << r.error;
            const uint8_t* rec = doc.table(target.table).GetRecord(r.index);
            EXPECT_EQ(ReadText(reinterpret_cast<const char*>(rec + target.nameOffset), 9), c.name);
            EXPECT_EQ(NewLogLines().size(), logged + 1);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
            EXPECT_EQ(LiveCounts(), before);
            EXPECT_EQ(NewLogLines().size(), logged);
        }
    }
    EXPECT_TRUE(Consistent(doc));
}

std::string TargetName(const ::testing::TestParamInfo<CopyTarget>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EachCopy, CopyIdentifierTest, ::testing::ValuesIn(kCopyTargets),
                         TargetName);

TEST_F(PlantTest, CopyPointTellsVibrationPointsApartByDirectionAndOthersByType) {
    EXPECT_EQ(CopyPoint(doc, 1, 1, "A", kDirectionVertical).error, LoadString(379));
    EXPECT_EQ(CopyPoint(doc, 1, 3, "T", kDirectionHorizontal).error, LoadString(379));
    EXPECT_NE(CopyPoint(doc, 1, 1, "A2", 4).error.find("direction 4"), std::string::npos);

    const EditResult r = CopyPoint(doc, 1, 1, "A", kDirectionHorizontal);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, 4);
    EXPECT_EQ(r.select.kind, kNodePoint);
    const PointRecord& copy = Point(1, 4);
    EXPECT_EQ(copy.direction, kDirectionHorizontal);
    EXPECT_EQ(copy.assignedPoint, kNoId);
    EXPECT_EQ(copy.measureCount, 2);
    for (uint16_t m : {1, 2}) {
        EXPECT_EQ(ReadText(Measure(1, 4, m).name), ReadText(Measure(1, 1, m).name));
        EXPECT_EQ(Measure(1, 4, m).dataSetCount, 0);
        EXPECT_EQ(Measure(1, 4, m).linkedPoint, kNoId);  // the twin stays the source's
    }
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).pointCount), 4);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"Copy point 'PUMP/A' to 'A'"});
    EXPECT_TRUE(CopyPoint(doc, 1, 3, "T2", kDirectionVertical).ok);
    EXPECT_TRUE(Consistent(doc));
}

TEST_F(PlantTest, CopyMeasureCountsInItsPointAndGetsATwinWhileMeasuresAreKeptInStep) {
    EditResult r = CopyMeasure(doc, 1, 1, 2, "M3");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, 3);
    EXPECT_EQ(Measure(1, 1, 3).dataSetCount, 0);
    EXPECT_EQ(std::memcmp(&Measure(1, 1, 3).descriptor, &Measure(1, 1, 2).descriptor,
                          sizeof(AcquisitionDescriptor)),
              0);
    EXPECT_EQ(Point(1, 1).measureCount, 3);
    EXPECT_EQ(Point(1, 2).measureCount, 1);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"Copy measure 'PUMP/A/M2' to 'M3'"});

    doc.settings().syncLinkedMeasures = 1;
    r = CopyMeasure(doc, 1, 1, 1, "M1C");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Point(1, 2).measureCount, 2);
    const MeasureRecord& twin = Measure(1, 2, 2);
    EXPECT_EQ(ReadText(twin.name), "M1C");
    EXPECT_EQ(twin.linkedPoint, 1);
    EXPECT_EQ(twin.linkedMeasure, r.id);
    EXPECT_EQ(Measure(1, 1, r.id).linkedMeasure, 2);
    EXPECT_EQ(Measure(1, 1, 1).linkedMeasure, 1);  // the source keeps its own twin
    EXPECT_TRUE(Consistent(doc));

    // Measures of temperature points are not copied.
    ASSERT_TRUE(AddMeasure(doc, 1, 3, 1).ok);
    EXPECT_NE(CopyMeasure(doc, 1, 3, 1, "X").error.find("temperature"), std::string::npos);
}

TEST_F(PlantTest, CopyRouteAndSchemeTakeTheirAssignmentsAndPlacements) {
    Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 1}).anchorX = 77;
    EditResult r = CopyRoute(doc, 1, 1, "R3");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeRoute);
    EXPECT_EQ((Rec<RouteRecord>(Table::Route, {1, r.id}).assignmentCount), 2);
    EXPECT_EQ((Rec<MeasureInRouteRecord>(Table::MeasureInRoute, {1, r.id, 2}).measurePoint), 2);
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).routeCount), 3);

    r = CopyScheme(doc, 1, 1, "S2");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeScheme);
    EXPECT_EQ((Rec<SchemRecord>(Table::Schem, {1, r.id}).placementCount), 2);
    EXPECT_EQ((Rec<PointInSchemRecord>(Table::PointInSchem, {1, r.id, 1}).anchorX), 77);
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).schemeCount), 2);
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"Copy way 'PUMP/R1' to 'R3'",
                                                       "Copy schem 'PUMP/S1' to 'S2'"}));
    // A unit taken over from the instrument has its routes copied like any
    // other's: only a new route from the unit's own node is refused.
    const Glid uploaded = glid | (1ull << 63);
    UnitRecord templ{};
    const uint32_t unitIndex = doc.CreateUnit(&templ, uploaded);
    ASSERT_NE(unitIndex, 0u);
    RouteRecord route{};
    WriteText(route.name, "R1");
    ASSERT_NE(doc.CreateRoute(&route, uploaded, 1), 0u);
    doc.RecountUnit(unitIndex);
    r = CopyRoute(doc, UnitRef(1, uploaded), 1, "R2");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ((Rec<RouteRecord>(Table::Route, {1, r.id}, uploaded).hdr.id), r.id);
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}, uploaded).routeCount), 2);
    EXPECT_NE(AddRoute(doc, UnitRef(1, uploaded), "R3", "", kNodeUnit).error.find("instrument"),
              std::string::npos);
    EXPECT_TRUE(Consistent(doc));
}

// The scheme table cannot grow past one more picture: the unit's second
// scheme fails after the unit, its first scheme and that scheme's
// placements were made, and the copy takes them all back.
TEST_F(PlantTest, ACopyThatFailsHalfWayIsTakenBack) {
    ASSERT_TRUE(AddScheme(doc, 1, "S2").ok);
    ASSERT_TRUE(Consistent(doc));
    const auto before = LiveCounts();
    const uint64_t schemeFile =
        16 + uint64_t{doc.table(Table::Schem).count()} * sizeof(SchemRecord);
    EditResult r;
    {
        testing::FileSizeLimit limit(schemeFile + sizeof(SchemRecord) + 100);
        ASSERT_TRUE(limit.applied());
        r = CopyUnit(doc, 1, "PUMP-2");
    }

    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("The copy was not made"), std::string::npos) << r.error;
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_EQ(doc.table(Table::Unit).count(), 4u) << "the unit was made, then taken back";
    EXPECT_TRUE(NewLogLines() == std::vector<std::string>{"Add new schem 'PUMP/S2'"});
    EXPECT_TRUE(Consistent(doc));
    EXPECT_TRUE(CopyUnit(doc, 1, "PUMP-2").ok) << "the name is free again";
}

// ---- Schemes and their points ------------------------------------------------------------

TEST_F(PlantTest, PointsAreTakenOffSchemesAndPutBackWhereTheyWere) {
    EditResult r = AddScheme(doc, 1, "S2");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeScheme);
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).schemeCount), 2);
    EXPECT_FALSE(AddScheme(doc, 1, "S2").ok);

    auto& a = Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 1});
    a.fieldX = 111;
    a.anchorY = 222;
    const uint32_t placements = doc.table(Table::PointInSchem).count();

    r = RemovePointFromScheme(doc, 1, 1, 2);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeScheme);
    EXPECT_EQ((Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount), 1);
    EXPECT_NE(
        RemovePointFromScheme(doc, 1, 1, 2).error.find("'B' is not placed on the scheme 'PUMP/S1'"),
        std::string::npos);

    r = AssignPointsToScheme(doc, 1, 1, {2, 3});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeSchemePoint);
    EXPECT_FALSE(Live(Table::PointInSchem, {1, 1, 1}));
    EXPECT_TRUE(Live(Table::PointInSchem, {1, 1, 2}));
    EXPECT_TRUE(Live(Table::PointInSchem, {1, 1, 3}));
    EXPECT_EQ((Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount), 2);
    EXPECT_EQ(doc.table(Table::PointInSchem).count(), placements + 1);  // only T is new

    ASSERT_TRUE(AssignPointsToScheme(doc, 1, 1, {1, 2, 3}).ok);
    const auto& back = Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 1});
    EXPECT_EQ(back.fieldX, 111);
    EXPECT_EQ(back.anchorY, 222);
    EXPECT_EQ(doc.table(Table::PointInSchem).count(), placements + 1);

    const auto before = LiveCounts();
    EXPECT_NE(AssignPointsToScheme(doc, 1, 1, {1, 9}).error.find("no point with the ID 9"),
              std::string::npos);
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{
                  "Add new schem 'PUMP/S2'", "Delete point 'B' from schem 'PUMP/S1'",
                  "Add point(s) to schem 'PUMP/S1'", "Add point(s) to schem 'PUMP/S1'"}));
    EXPECT_TRUE(Consistent(doc));
}

}  // namespace
}  // namespace tandrel
