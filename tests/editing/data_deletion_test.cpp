// Deleting recorded data: which data sets, scalars and arrays each command
// clears and which stay, the counters and statuses that follow, the
// comparisons, the synchronisation links, free data of any GLID, balancing
// jobs, the log lines, the selection, the progress, and refusals.
#include "editing/DataDeletion.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/plant_fixture.h"

namespace tandrel {
namespace {

using plant::Consistent;
using plant::DeletionCase;
using plant::PlantTest;

// The recording time of the plant's first data sets, as the log shows it.
const std::string kFirstStamp = "06.12.2025 05:46:40";

// The node given to DeleteAllData as the current one: a unit node keyed 2, the same kind and key
// that the AllData case lists after its log line.
const ObjectAddress kCurrent = [] {
    ObjectAddress a;
    a.kind = kNodeUnit;
    a.key.ids[0] = 2;
    return a;
}();

// Each entry gives a command's name, its call, a number, its log line, the records it removes from
// each table, a node kind and key, and a last number. The counts double with each wider scope
// because every data set of the plant owns 2 scalars and 4 arrays: one set gives 1/2/4, a
// measure's two sets 2/4/8, point A's three 3/6/12, PUMP's four 4/8/16, and all six, the free one
// included, 6/12/24.
const std::vector<DeletionCase> kDataCases = {
    {"DataSet",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteDataSet(d, 1, 1, 1, 1, c); },
     399,
     "Delete data 'PUMP/A/M1/" + kFirstStamp + "'",
     {{Table::Data, 1}, {Table::Scalar, 2}, {Table::Array, 4}},
     kNodeMeasure,
     {1, 1, 1},
     5},
    {"Measure",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteMeasureData(d, 1, 1, 1, c); },
     403,
     "Delete all data from measure 'PUMP/A/M1'",
     {{Table::Data, 2}, {Table::Scalar, 4}, {Table::Array, 8}},
     kNodeMeasure,
     {1, 1, 1},
     4},
    {"Point",
     [](CTandrelDoc& d, const Confirm& c) { return DeletePointData(d, 1, 1, c); },
     763,
     "Delete all data from point 'PUMP/A'",
     {{Table::Data, 3}, {Table::Scalar, 6}, {Table::Array, 12}},
     kNodePoint,
     {1, 1},
     3},
    {"Unit",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteUnitData(d, 1, c); },
     764,
     "Delete all data from agregat 'PUMP'",
     {{Table::Data, 4}, {Table::Scalar, 8}, {Table::Array, 16}},
     kNodeUnit,
     {1},
     2},
    {"AllMeasuresOfPoint",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteAllMeasuresOfPoint(d, 1, 1, c); },
     404,
     "Delete all measure from point 'PUMP/A'",
     {{Table::Measure, 2},
      {Table::MeasureInRoute, 2},
      {Table::Data, 3},
      {Table::Scalar, 6},
      {Table::Array, 12}},
     kNodePoint,
     {1, 1},
     3},
    {"FreeData",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteFreeData(d, c); },
     396,
     "Delete all data from analizator",
     {{Table::Data, 1}, {Table::Scalar, 2}, {Table::Array, 4}},
     0,
     {},
     5},
    {"AllData",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteAllData(d, kCurrent, c); },
     411,
     "Delete all data from DB",
     {{Table::Data, 6}, {Table::Scalar, 12}, {Table::Array, 24}},
     kNodeUnit,
     {2},
     0},
    {"Balance",
     [](CTandrelDoc& d, const Confirm& c) { return DeleteBalance(d, 1, 1, c); },
     809,
     "Delete balance 'PUMP/BAL-1'",
     {{Table::Balance, 1}},
     kNodeBalanceGroup,
     {1},
     6},
};

// Runs both tests below once for each entry of kDataCases, on a fresh fixture each time.
class DataDeletionTest : public PlantTest, public ::testing::WithParamInterface<DeletionCase> {};

// ExpectDeletion runs and checks the case. This test then requires the database to stay consistent
// and every table's live count to survive Reopen unchanged, so the deletion outlasts the open
// document.
TEST_P(DataDeletionTest, ClearsItsScopeAndKeepsTheRest) {
    const DeletionCase& c = GetParam();
    const EditResult r = ExpectDeletion(c);
    ASSERT_TRUE(r.ok);
    const auto after = LiveCounts();
    EXPECT_TRUE(Consistent(doc));
    Reopen();
    EXPECT_TRUE(Consistent(doc));
    EXPECT_EQ(LiveCounts(), after);
}

// A confirmation that answers no must give a cancelled result, not just a failed one. It must also
// leave every live count and the fixture's six comparison entries as they were, and write no log
// line.
TEST_P(DataDeletionTest, AnsweringNoChangesNothing) {
    const auto before = LiveCounts();
    const EditResult r = GetParam().run(doc, [](const std::string&) { return false; });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_EQ(ComparisonEntries(), 6);
    EXPECT_TRUE(NewLogLines().empty());
}

// Names each instantiated test after its case, as DataSet or AllData, so a failure shows which
// command broke.
std::string DataCaseName(const ::testing::TestParamInfo<DeletionCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Each, DataDeletionTest, ::testing::ValuesIn(kDataCases), DataCaseName);

// Data set 2 of the same measure keeps its 2 scalars and 4 arrays, so the deletion follows the
// data set's ID in each child's key, not just the measure's. The measure's count drops from 2 to
// 1.
TEST_F(PlantTest, ADataSetTakesOnlyItsOwnScalarsAndArrays) {
    ASSERT_TRUE(DeleteDataSet(doc, 1, 1, 1, 1).ok);
    EXPECT_FALSE(Live(Table::Data, {1, 1, 1, 1}));
    EXPECT_TRUE(Live(Table::Data, {1, 1, 1, 2}));
    EXPECT_EQ(plant::LiveChildren(doc, Table::Scalar, 4, glid, {1, 1, 1, 1}), 0);
    EXPECT_EQ(plant::LiveChildren(doc, Table::Scalar, 4, glid, {1, 1, 1, 2}), 2);
    EXPECT_EQ(plant::LiveChildren(doc, Table::Array, 4, glid, {1, 1, 1, 2}), 4);
    EXPECT_EQ(Measure(1, 1, 1).dataSetCount, 1);
}

// M2 is added on point 2 and linked to A/M2, tying points 1 and 2 together. Deleting A/M1's data
// must clear the links on both points and on all four measures, although both of point A's
// measures and A/M2's data stay.
TEST_F(PlantTest, AllDataOfAMeasureEndsTheSynchronisationOfBothPoints) {
    ASSERT_TRUE(AddMeasure(doc, 1, 2, 0, "M2").ok);
    Measure(1, 2, 2).linkedPoint = 1;  // names A/M2
    Measure(1, 2, 2).linkedMeasure = 2;
    ASSERT_TRUE(DeleteMeasureData(doc, 1, 1, 1).ok);
    EXPECT_EQ(Measure(1, 1, 1).dataSetCount, 0);
    EXPECT_EQ(Point(1, 1).measureCount, 2);
    for (uint16_t p : {1, 2}) EXPECT_EQ(Point(1, p).assignedPoint, kNoId) << p;
    for (auto [p, m] : std::vector<std::pair<uint16_t, uint16_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
        EXPECT_EQ(Measure(1, p, m).linkedPoint, kNoId) << p << "/" << m;
        EXPECT_EQ(Measure(1, p, m).linkedMeasure, kNoId) << p << "/" << m;
    }
    EXPECT_EQ(Measure(1, 1, 2).dataSetCount, 1);  // the other measure keeps its data
}

TEST_F(PlantTest, FreeDataGoWhateverGlidTheyCarry) {
    // Setting the top bit gives a GLID that differs from the document's own.
    const Glid uploaded = glid | (1ull << 63);
    AddDataSet(kFreeDataUnit, kNoId, kNoId, kStatusOk, uploaded);
    // A free data set with the ID of ours, under the instrument's GLID.
    EXPECT_TRUE(Live(Table::Data, {kFreeDataUnit, kNoId, kNoId, 1}, uploaded));

    // Addressed under the foreign GLID, only that set goes: the free set with the same ID under
    // the document's GLID stays live. The selection moves to the free-data root with an empty key,
    // and the logged path has empty unit, point and measure names.
    const EditResult one = DeleteDataSet(doc, UnitRef(kFreeDataUnit, uploaded), kNoId, kNoId, 1);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.select.kind, kNodeFreeDataRoot);
    EXPECT_TRUE(one.select.key == ObjectKey{});
    EXPECT_TRUE(Live(Table::Data, {kFreeDataUnit, kNoId, kNoId, 1}));
    EXPECT_EQ(NewLogLines().back().rfind("Delete data '///", 0), 0u) << NewLogLines().back();

    AddDataSet(kFreeDataUnit, kNoId, kNoId, kStatusOk, uploaded);
    // Takes both the free set of the document's GLID and the second foreign one, 2 in all.
    const EditResult all = DeleteFreeData(doc);
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_EQ(all.removed[static_cast<int>(Table::Data)], 2u);
    EXPECT_EQ(LiveCount(Table::Data), 5u);  // the units' data sets stay
    EXPECT_TRUE(Consistent(doc));
}

// A balancing job held under the free-data unit logs an empty unit name before the slash and
// selects the free-data root keyed by that unit. Unit 1's own job count stays at 1.
TEST_F(PlantTest, BalancingJobsOfTheFreeDataHolderAreLoggedByNameOnly) {
    AddBalance(glid, kFreeDataUnit, 5, "FREE-5");
    const EditResult r = DeleteBalance(doc, kFreeDataUnit, 5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeFreeDataRoot);
    EXPECT_EQ(r.select.key.ids[0], kFreeDataUnit);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"Delete balance '/FREE-5'"});
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).balanceCount), 1);
}

TEST_F(PlantTest, StatusesFollowTheDataThatAreLeft) {
    // RecomputeAll first brings every stored status in line with the data, so the unit starts at
    // Alarm.
    RecomputeAll();
    ASSERT_EQ((Rec<UnitRecord>(Table::Unit, {1}).hdr.status), kStatusAlarm);
    ASSERT_TRUE(DeleteDataSet(doc, 1, 1, 2, 1).ok);  // the alarm of A/M2
    EXPECT_EQ(Measure(1, 1, 2).hdr.status, kStatusNoData);
    // Point A is left with A/M1's data only, so it takes that measure's status. The unit is then
    // the worse of points A and B by WorseStatus's rank.
    const uint8_t pointA = Point(1, 1).hdr.status;
    EXPECT_EQ(pointA, Measure(1, 1, 1).hdr.status);
    const uint8_t unit = Rec<UnitRecord>(Table::Unit, {1}).hdr.status;
    EXPECT_NE(unit, kStatusAlarm);
    EXPECT_EQ(unit, WorseStatus(pointA, Point(1, 2).hdr.status));

    // After all of PUMP's data go, every point and the unit read NoData, while unit 2 is not
    // touched.
    ASSERT_TRUE(DeleteUnitData(doc, 1).ok);
    for (uint16_t p : {1, 2, 3}) EXPECT_EQ(Point(1, p).hdr.status, kStatusNoData) << p;
    EXPECT_EQ((Rec<UnitRecord>(Table::Unit, {1}).hdr.status), kStatusNoData);
    EXPECT_NE((Rec<UnitRecord>(Table::Unit, {2}).hdr.status), kStatusNoData);
}

// Each deletion must report through the callback with one fixed text, the string its number loads.
// The percentages must start at 0, end at 100 and never fall, with at least two reports.
TEST_F(PlantTest, LongDeletionsReportAdvancingProgress) {
    struct Case {
        std::function<EditResult(const Progress&)> run;
        unsigned text;
    };
    const std::vector<Case> cases = {
        {[&](const Progress& p) { return DeleteDataSet(doc, 1, 1, 1, 2, {}, p); }, 400},
        {[&](const Progress& p) { return DeleteUnitData(doc, 1, {}, p); }, 400},
        {[&](const Progress& p) { return DeleteFreeData(doc, {}, p); }, 397},
    };
    for (const auto& c : cases) {
        std::vector<int> percents;
        const EditResult r = c.run([&](int percent, const std::string& text) {
            EXPECT_EQ(text, LoadString(c.text));
            percents.push_back(percent);
        });
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(percents.size(), 2u);
        EXPECT_EQ(percents.front(), 0);
        EXPECT_EQ(percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

// Each refusal must name the missing ID 9 and where it was looked for. A missing unit is refused
// before its point is looked at, as DeleteAllMeasuresOfPoint with unit 9 shows. No count and no
// log line may change.
TEST_F(PlantTest, DataDeletionsOfWhatDoesNotExistAreRefused) {
    struct Case {
        std::function<EditResult()> run;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {[&] { return DeleteDataSet(doc, 1, 1, 1, 9); },
         "'PUMP/A/M1' has no data set with the ID 9"},
        {[&] { return DeleteDataSet(doc, kFreeDataUnit, kNoId, kNoId, 9); },
         "no free data with the ID 9"},
        {[&] { return DeleteMeasureData(doc, 1, 1, 9); }, "'PUMP/A' has no measure with the ID 9"},
        {[&] { return DeletePointData(doc, 1, 9); }, "'PUMP' has no point with the ID 9"},
        {[&] { return DeleteUnitData(doc, 9); }, "no train with the ID 9"},
        {[&] { return DeleteAllMeasuresOfPoint(doc, 9, 1); }, "no train with the ID 9"},
        {[&] { return DeleteBalance(doc, 1, 9); }, "no balancing job with the ID 9"},
    };
    const auto before = LiveCounts();
    for (const auto& c : cases) {
        const EditResult r = c.run();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(PlantTest, ADataDeletionThatCannotBeFinishedIsNotStarted) {
    // With the scalar table closed, the scalar step cannot be done. The three wide deletions must
    // find that out before removing anything, so their data sets survive too.
    doc.table(Table::Scalar).Close();
    const auto before = LiveCounts();
    for (const EditResult& r : {DeleteUnitData(doc, 1), DeleteFreeData(doc), DeleteAllData(doc)}) {
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("Nothing was deleted"), std::string::npos) << r.error;
    }
    EXPECT_EQ(LiveCounts(), before);
    EXPECT_TRUE(NewLogLines().empty());
    // After Reopen the scalar table is open again and still holds all 12 scalars, two for each of
    // the six data sets.
    Reopen();
    EXPECT_TRUE(Consistent(doc));
    EXPECT_EQ(LiveCount(Table::Scalar), 12u);
}

}  // namespace
}  // namespace tandrel
