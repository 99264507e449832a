// The database tree as data: what each node shows, the statuses it rolls up
// into the records, its check boxes, the hidden data, the balancing jobs,
// finding the node of an address, and the laziness that keeps large
// databases quick.
#include "navigation/DatabaseTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editing/DataFilter.h"
#include "instrument/CardFiles.h"
#include "instrument/InstrumentReport.h"
#include "navigation/DatabaseTreeCommands.h"
#include "navigation/DatabaseTreeRules.h"
#include "support/plant_fixture.h"
#include "support/record_values.h"

namespace tandrel {
namespace {

using testing::Stamp;

// Data set n of the plant (record index n) is recorded at 10:0n on 1 March 2025.
std::string DataLabelOf(int n) {
    // Builds the label the tree gives the data set with record index n, matching the stamp SetUp
    // writes; for n 3 the time part reads 10:03:00. The single %d keeps the minutes two digits
    // only for n below 10, which holds for every n these tests pass (1 to 6).
    return FormatText("01/03/2025 10:0%d:00 [2.500 m/s\xC2\xB2, PEAK]", n);
}

AcquisitionDescriptor OverallAcceleration() {
    // Zero-initialises every field, then sets just the three that make an overall acceleration
    // level in the standard range. The filter test depends on this, since removing kFilterOverall
    // from the mask then hides every data set of the plant.
    AcquisitionDescriptor d{};
    d.measureType = kMeasureOverall;
    d.quantity = kQuantityAcceleration;
    d.rangeType = kRangeStandard;
    return d;
}

// The plant of the editing tests with what recordings carry: every measure an
// overall level of acceleration, every data set its measure's acquisition,
// 2.5 on channel A and a known recording time; point B horizontal, so that
// the two vibration points have different pictures; comparison 0 named.
class TreeTest : public plant::PlantTest {
  protected:
    void SetUp() override {
        // Stops here after a fatal failure in the base fixture, so none of the steps below run on
        // a plant that was not built.
        plant::PlantTest::SetUp();
        if (HasFatalFailure()) return;
        // Four meaning digits is what makes the 2.5 stored on channel A read as 2.500 in the
        // labels that DataLabelOf builds.
        Settings().setSize(kSizeMeaningDigits, 4);
        // Point B is made horizontal so that its picture (8) differs from vertical point A's (7),
        // as the picture table of PointPicture gives for kind 1.
        Point(1, 2).direction = kDirectionHorizontal;
        CTableFile& measures = doc.table(Table::Measure);
        // Starts at record index 1, the first record these tests address (Data(1) is the first
        // data set), and gives each measure the same acquisition as its data sets.
        for (uint32_t m = 1; m < measures.count(); ++m)
            measures.Get<MeasureRecord>(m)->descriptor = OverallAcceleration();
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            DataRecord& d = *data.Get<DataRecord>(i);
            d.descriptor = OverallAcceleration();
            d.channelA = 1;
            d.channelB = 0;
            d.result[0] = ScalarValues{{2.5f}};
            // The minute equals the record index, so data set i is stamped 10:0i:00 and later
            // indices are newer unless a test rewrites the stamp.
            d.hdr.stamp = Stamp(2025, 3, 1, 10, static_cast<int>(i), 0);
        }
        // A comparison shows under Analysis only when it has entries (see the empty-database
        // test), so naming comparison 0 is what makes its entries appear as a named node.
        WriteRawText(doc.settings().compareNames[0], kComparisonNameSize, "Runs^");
    }

    // Gives direct access to the stored record, so writes made by a test are what the next Rebuild
    // reads and what the tree's own writes change.
    DataRecord& Data(uint32_t index) { return *doc.table(Table::Data).Get<DataRecord>(index); }

    // The node with this label among the children of a node; fails the test when none.
    NodeId Under(NodeId parent, const std::string& label) {
        // Scans only the direct children of parent, in order, and returns the first whose label
        // matches exactly; children() makes them if they have not been made yet.
        for (NodeId c : tree.children(parent))
            if (tree.info(c).label == label) return c;
        // ADD_FAILURE is non-fatal, so the test goes on and the caller receives kNoNode instead of
        // a node.
        ADD_FAILURE() << "no node '" << label << "' under '" << tree.info(parent).label << "'";
        return kNoNode;
    }
    NodeId Path(std::initializer_list<std::string> labels) {
        // Walks from the root one label per level; after the first missing label it stops, so the
        // whole path yields kNoNode rather than a node further up.
        NodeId n = tree.root();
        for (const std::string& l : labels) {
            n = Under(n, l);
            if (n == kNoNode) break;
        }
        return n;
    }

    // Every node, depth first, with all its children made.
    std::vector<NodeId> AllNodes() {
        // Collects the nodes in pre-order, without the root. Because children() makes nodes on
        // demand, the walk leaves the whole tree built, including every lazily made data set.
        std::vector<NodeId> out;
        // A std::function is needed because a lambda cannot name itself for the recursive call.
        std::function<void(NodeId)> walk = [&](NodeId n) {
            for (NodeId c : tree.children(n)) {
                out.push_back(c);
                walk(c);
            }
        };
        walk(tree.root());
        return out;
    }

    // Built over the fixture's document; it holds no nodes until a test calls Rebuild, which every
    // test does before reading it.
    DatabaseTree tree{doc};
};

// ---- What the tree shows ----------------------------------------------------------

TEST_F(TreeTest, ShowsEveryObjectWithItsLabelPictureStatusAndCheckBox) {
    // Every node is listed in depth-first order and compared as one list, so both order and
    // nesting are checked.
    tree.Rebuild();
    // Points of a route carry the record index of their route, checked below.
    std::vector<std::string> shown;
    for (NodeId n : AllNodes()) {
        const NodeInfo& i = tree.info(n);
        int depth = 0;
        // Counts ancestors below the root, so the root's children get depth 0 and no indent, their
        // children two spaces, and so on.
        for (NodeId p = tree.parent(n); p != tree.root(); p = tree.parent(p)) ++depth;
        // Each line reads: kind number, label, picture, status, check state, parameter and, for
        // points only, dataIndex. The parameter of a route point is printed as 0 because it is the
        // route's record index, checked separately below.
        shown.push_back(FormatText("%s%u %s | pic %d | st %u | box %u | par %u | data %u",
                                   std::string(2 * static_cast<size_t>(depth), ' ').c_str(),
                                   unsigned{i.kind}, i.label.c_str(), i.picture, unsigned{i.status},
                                   unsigned(i.check), i.kind == kNodeRoutePoint ? 0 : i.parameter,
                                   i.kind == kNodePoint ? i.dataIndex : 0));
    }
    // In the comparison, the free data set 6 is named by the "Free data/" prefix instead of a
    // unit/point/measure path.
    const std::string free = "Free data/" + DataLabelOf(6);
    // Worked examples: PUMP/A/M1 shows status 2, taken from its newest data set 2, even though
    // data set 1 stores 7. Point A shows 11 because it takes the worst of M1 (2) and M2 (11).
    // Group parameters count their children, e.g. Train points 3 for A, B and T. A point's data
    // column counts its data sets: A has 2 + 1 = 3. Points and measures carry the point kind as
    // parameter, so T, drawn with picture 14, has 4. Nodes with no status picture show 255.
    const std::vector<std::string> expected = {
        "10 Analysis | pic 51 | st 255 | box 0 | par 0 | data 0",
        "  11 Runs\xC2\xB2 | pic 52 | st 255 | box 1 | par 0 | data 0",
        "    12 PUMP/A/M1/" + DataLabelOf(1) + " | pic 16 | st 7 | box 1 | par 0 | data 0",
        "    12 PUMP/A/M1/" + DataLabelOf(2) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "    12 PUMP/A/M2/" + DataLabelOf(3) + " | pic 16 | st 11 | box 1 | par 0 | data 0",
        "    12 PUMP/B/M1/" + DataLabelOf(4) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "    12 FAN/P/M/" + DataLabelOf(5) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "    12 " + free + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "20 Free data | pic 0 | st 255 | box 0 | par 0 | data 0",
        "  21 " + DataLabelOf(6) + " | pic 16 | st 2 | box 0 | par 0 | data 0",
        "30 PUMP | pic 1 | st 11 | box 0 | par 0 | data 0",
        "  31 Train diagramms | pic 2 | st 255 | box 0 | par 1 | data 0",
        "    32 S1 | pic 3 | st 255 | box 0 | par 0 | data 0",
        "      33 A | pic 7 | st 11 | box 0 | par 0 | data 0",
        "      33 B | pic 8 | st 2 | box 0 | par 0 | data 0",
        "  40 Train points | pic 6 | st 11 | box 0 | par 3 | data 0",
        "    41 A | pic 7 | st 11 | box 0 | par 1 | data 3",
        "      42 M1 | pic 16 | st 2 | box 1 | par 1 | data 0",
        "        43 " + DataLabelOf(1) + " | pic 16 | st 7 | box 1 | par 0 | data 0",
        "        43 " + DataLabelOf(2) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "      42 M2 | pic 16 | st 11 | box 1 | par 1 | data 0",
        "        43 " + DataLabelOf(3) + " | pic 16 | st 11 | box 1 | par 0 | data 0",
        "    41 B | pic 8 | st 2 | box 0 | par 1 | data 1",
        "      42 M1 | pic 16 | st 2 | box 1 | par 1 | data 0",
        "        43 " + DataLabelOf(4) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "    41 T | pic 14 | st 0 | box 0 | par 4 | data 0",
        "  50 Train routes | pic 4 | st 2 | box 0 | par 2 | data 0",
        "    51 R1 | pic 5 | st 2 | box 0 | par 0 | data 0",
        "      52 A | pic 7 | st 11 | box 0 | par 0 | data 0",
        "        53 M1 | pic 16 | st 2 | box 0 | par 0 | data 0",
        "      52 B | pic 8 | st 2 | box 0 | par 0 | data 0",
        "        53 M1 | pic 16 | st 2 | box 0 | par 0 | data 0",
        "    51 R2 | pic 5 | st 2 | box 0 | par 0 | data 0",
        "      52 A | pic 7 | st 11 | box 0 | par 0 | data 0",
        "        53 M1 | pic 16 | st 2 | box 0 | par 0 | data 0",
        "  60 Train balancings | pic 50 | st 255 | box 0 | par 1 | data 0",
        "    61 BAL-1 | pic 49 | st 255 | box 0 | par 0 | data 0",
        "30 FAN | pic 1 | st 2 | box 0 | par 0 | data 0",
        "  31 Train diagramms | pic 2 | st 255 | box 0 | par 1 | data 0",
        "    32 D | pic 3 | st 255 | box 0 | par 0 | data 0",
        "      33 P | pic 7 | st 2 | box 0 | par 0 | data 0",
        "  40 Train points | pic 6 | st 2 | box 0 | par 1 | data 0",
        "    41 P | pic 7 | st 2 | box 0 | par 1 | data 1",
        "      42 M | pic 16 | st 2 | box 1 | par 1 | data 0",
        "        43 " + DataLabelOf(5) + " | pic 16 | st 2 | box 1 | par 0 | data 0",
        "  50 Train routes | pic 4 | st 2 | box 0 | par 1 | data 0",
        "    51 W | pic 5 | st 2 | box 0 | par 0 | data 0",
        "      52 P | pic 7 | st 2 | box 0 | par 0 | data 0",
        "        53 M | pic 16 | st 2 | box 0 | par 0 | data 0",
    };
    EXPECT_EQ(shown, expected);

    // The comparison entries are told apart by colour, in the order of the
    // program's comparison colours.
    const NodeId comparison = Path({"Analysis", "Runs\xC2\xB2"});
    // Entry k sits in slot k, is drawn in the k-th comparison colour and points at data record k +
    // 1; for example slot 2 points at record 3, which is A/M2's data set.
    for (int k = 0; k < 6; ++k) {
        const NodeInfo& entry = tree.info(tree.child(comparison, k));
        EXPECT_EQ(entry.textColor, Settings().color(kColorCompareMainFirst + k));
        EXPECT_EQ(entry.secondary, k);
        EXPECT_EQ(entry.dataIndex, static_cast<uint32_t>(k + 1));
    }
    const NodeId routePoint = Path({"PUMP", "Train routes", "R2", "A"});
    // The route point's parameter is the record index of route {1, 2}, and its secondary index is
    // that route's id, 2, which Find later uses to tell R1's point A from R2's.
    EXPECT_EQ(tree.info(routePoint).parameter, doc.Find(Table::Route, glid, {1, 2}));
    EXPECT_EQ(tree.info(routePoint).secondary, 2);
}

TEST_F(TreeTest, AnEmptyDatabaseShowsNothingAndComparisonsOnlyWithEntries) {
    // A newly created database, saved to a temporary directory, has no units, no free data and no
    // named comparison, so the root has no children at all.
    testing::TempDir other;
    CTandrelDoc empty;
    ASSERT_TRUE(empty.NewDatabase());
    ASSERT_TRUE(empty.SaveAs(other.file("empty.tdf"))) << empty.LastError();
    DatabaseTree t(empty);
    t.Rebuild();
    EXPECT_EQ(t.childCount(t.root()), 0);
    EXPECT_FALSE(t.hasChildren(t.root()));

    // Naming a comparison is not enough: with no slots in use it still makes no Analysis node.
    WriteRawText(empty.settings().compareNames[3], kComparisonNameSize, "Empty");
    t.Rebuild();
    EXPECT_EQ(t.childCount(t.root()), 0) << "a named comparison without entries";
}

TEST_F(TreeTest, UploadedUnitsManualPointsAndTheFreeDataHolder) {
    // Bit 63 set in the database id is what makes the tree list this unit last, as "INST
    // (uploaded)", with only a scheme group and a point group under it.
    const uint32_t uploaded = doc.CreateUnit(nullptr, glid | (uint64_t{1} << 63));
    ASSERT_NE(uploaded, 0u);
    WriteRawText(doc.table(Table::Unit).Get<UnitRecord>(uploaded)->name, kNameSize, "INST");
    // The instrument's holder of free data as a unit record of its own.
    std::vector<uint8_t> holder(sizeof(UnitRecord), 0);
    auto& h = *reinterpret_cast<UnitRecord*>(holder.data());
    h.hdr.glid = glid;
    h.hdr.id = kFreeDataUnit;
    WriteRawText(h.name, kNameSize, "HOLDER");
    ASSERT_NE(doc.table(Table::Unit).AppendRecord(holder.data()), 0u);
    // Point B becomes a manual-entry point, and A/M2 carries the wrong channel.
    Point(1, 2).kind = kPointManual;
    const uint32_t m2 = doc.Find(Table::Measure, glid, {1, 1, 2});
    doc.table(Table::Measure).Get<MeasureRecord>(m2)->hdr.qualifier = kChannelB;
    doc.table(Table::Measure).RefreshIndexEntry(m2);

    // Rebuild also corrects the records themselves: it turns B/M1 into a manual measure and writes
    // channel A back into M2's record and index entry.
    tree.Rebuild();
    std::vector<std::string> top;
    for (NodeId n : tree.children(tree.root())) top.push_back(tree.info(n).label);
    EXPECT_EQ(
        top, (std::vector<std::string>{"Analysis", "Free data", "PUMP", "FAN", "INST (uploaded)"}));
    std::vector<uint16_t> groups;
    for (NodeId n : tree.children(Path({"INST (uploaded)"}))) groups.push_back(tree.info(n).kind);
    EXPECT_EQ(groups, (std::vector<uint16_t>{kNodeSchemeGroup, kNodePointGroup}));

    // A measure of a manual-entry point is a manual-entry measure, without
    // check boxes; every measure measures on its point's channel.
    EXPECT_EQ(Measure(1, 2, 1).descriptor.measureType, kMeasureManual);
    // A manual measure gets picture 15, no check box for itself or its data set, and the point
    // kind kPointManual as its parameter.
    const NodeId manual = Path({"PUMP", "Train points", "B", "M1"});
    EXPECT_EQ(tree.info(manual).check, CheckState::None);
    EXPECT_EQ(tree.info(manual).picture, 15);
    EXPECT_EQ(tree.info(manual).parameter, kPointManual);
    EXPECT_EQ(tree.info(tree.child(manual, 0)).check, CheckState::None);
    EXPECT_EQ(Measure(1, 1, 2).hdr.qualifier, kChannelA);
    EXPECT_EQ(doc.table(Table::Measure).GetIndexEntry(m2)->qualifier, kChannelA);
}

TEST(TreeRules, PicturesOfPointsAndMeasures) {
    // Point pictures: kind 1 gives 7, 8 and 9 for directions 1 to 3 and 10 for direction 0; kinds
    // 2, 3 and 4 give 12, 13 and 14; unknown kinds such as 0 or 9 fall back to 11.
    struct PointCase {
        uint8_t kind, direction;
        int picture;
    };
    for (const PointCase& c : std::vector<PointCase>{{1, 1, 7},
                                                     {1, 2, 8},
                                                     {1, 3, 9},
                                                     {1, 0, 10},
                                                     {2, 1, 12},
                                                     {3, 0, 13},
                                                     {4, 2, 14},
                                                     {0, 1, 11},
                                                     {9, 1, 11}})
        EXPECT_EQ(PointPicture(c.kind, c.direction), c.picture)
            << "kind " << int{c.kind} << ", direction " << int{c.direction};

    // Measure pictures depend on type and range, and also on mode: mode 1 turns type 5 with range
    // 4 from 22 into 38, mode 2 turns type 1 from 16 into 32, and mode 3 leaves type 0 at 15.
    struct MeasureCase {
        uint8_t type, range, mode;
        int picture;
    };
    for (const MeasureCase& c : std::vector<MeasureCase>{{0, 0, 0, 15},
                                                         {1, 0, 0, 16},
                                                         {4, 2, 0, 19},
                                                         {5, 0, 0, 20},
                                                         {5, 3, 0, 21},
                                                         {5, 4, 0, 22},
                                                         {6, 2, 0, 23},
                                                         {6, 3, 0, 24},
                                                         {6, 4, 0, 27},
                                                         {7, 0, 0, 28},
                                                         {9, 0, 0, 30},
                                                         {12, 0, 0, 27},
                                                         {5, 4, 1, 38},
                                                         {1, 0, 2, 32},
                                                         {0, 0, 3, 15}})
        EXPECT_EQ(MeasurePicture(c.type, c.range, c.mode), c.picture)
            << "type " << int{c.type} << ", range " << int{c.range} << ", mode " << int{c.mode};
}

// ---- Statuses ------------------------------------------------------------------------

TEST_F(TreeTest, AMeasureShowsItsNewestShownDataSetAndParentsTheWorst) {
    // Each case sets the statuses and stamps of A/M1's two data sets and the filter, and gives the
    // status the measure must end with after Rebuild.
    struct Case {
        const char* what;
        uint8_t first, second;  // stored statuses of A/M1's data sets 1 and 2
        RecordStamp firstTime, secondTime;
        uint32_t filter;  // extra bits of the filter mask; the window ends at 10:01:30
        uint8_t measure;
    };
    // early is data set 1's default stamp (10:01) and late is data set 2's (10:02); swapping them
    // shows that age, not table position, picks the newest.
    const RecordStamp early = Stamp(2025, 3, 1, 10, 1, 0), late = Stamp(2025, 3, 1, 10, 2, 0);
    // The December case checks that stamps compare across a year boundary: 1 January 2025 is
    // newer, so its alarm wins. Status 14 is skipped, so the older warning shows. With both window
    // ends in force both data sets are hidden and the measure drops to 0.
    const std::vector<Case> cases = {
        {"newest by time, not by place", kStatusWarning, kStatusOk, early, late, 0, kStatusOk},
        {"older in the table but newer", kStatusWarning, kStatusOk, late, early, 0, kStatusWarning},
        {"January after December", kStatusAlarm, kStatusOk, Stamp(2025, 1, 1, 0, 0, 0),
         Stamp(2024, 12, 31, 23, 59, 59), 0, kStatusAlarm},
        {"255 counts as not defined", kStatusWarning, 255, early, late, 0, kStatusNotDefined},
        {"14 and above are not taken", kStatusWarning, 14, early, late, 0, kStatusWarning},
        {"the filter hides the newest", kStatusWarning, kStatusOk, early, late, kFilterEndInForce,
         kStatusWarning},
        {"nothing shown", kStatusWarning, kStatusOk, early, late,
         kFilterStartInForce | kFilterEndInForce, 0},
    };
    // A window from 10:01:30 to 10:01:30: its start hides 10:01, its end 10:02.
    for (int f = 0; f < 6; ++f) {
        // The six fields run from year to second; the window 10:01:30 to 10:01:30 hides 10:01:00
        // through its start and 10:02:00 through its end, but only while the matching kFilter bit
        // is in the mask.
        const int32_t at[6] = {2025, 3, 1, 10, 1, 30};
        doc.settings().filterStart[f] = at[f];
        doc.settings().filterEnd[f] = at[f];
    }
    // A/M2 inside every window, and OK, so that it does not hide point A's status.
    Data(3).hdr.status = kStatusOk;
    Data(3).hdr.stamp = Stamp(2025, 3, 1, 10, 1, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data(1).hdr.status = c.first;
        Data(1).hdr.stamp = c.firstTime;
        Data(2).hdr.status = c.second;
        Data(2).hdr.stamp = c.secondTime;
        // The mask is written in full each time, so the filter bits of one case do not carry over
        // to the next.
        doc.settings().filterMask = kFilterAllTypes | c.filter;
        tree.Rebuild();
        // Point and unit take the worst of their measures, and M2 is OK, so they show the larger
        // of M1's status and kStatusOk; in the "nothing shown" case M1 has 0 and the point shows
        // kStatusOk.
        const uint8_t point = std::max<uint8_t>(c.measure, kStatusOk);
        // Rebuild writes the rolled-up statuses back into the measure, point and unit records, not
        // only into the nodes.
        EXPECT_EQ(Measure(1, 1, 1).hdr.status, c.measure);
        EXPECT_EQ(Point(1, 1).hdr.status, point);
        EXPECT_EQ(Rec<UnitRecord>(Table::Unit, {1}).hdr.status, point);
        EXPECT_EQ(tree.info(Path({"PUMP", "Train points", "A", "M1"})).status, c.measure);
        EXPECT_EQ(tree.info(Path({"PUMP", "Train routes", "R2"})).status, c.measure)
            << "a route shows the worst of its measures";
    }
}

TEST_F(TreeTest, DataNodesDrawStoredStatusesWithinTheStatusPictures) {
    // Stored 0 to 13 are drawn as they are, 14 and above (200 here) are drawn as 15, and 255 is
    // drawn as 1, for plant data sets and free data sets alike.
    struct Case {
        uint8_t stored, picture;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0}, {7, 7}, {13, 13}, {14, 15}, {200, 15}, {255, 1}}) {
        Data(1).hdr.status = c.stored;
        Data(6).hdr.status = c.stored;
        tree.Rebuild();
        EXPECT_EQ(tree.info(Path({"PUMP", "Train points", "A", "M1", DataLabelOf(1)})).status,
                  c.picture)
            << "stored " << int{c.stored};
        EXPECT_EQ(tree.info(Path({"Free data", DataLabelOf(6)})).status, c.picture);
        // A comparison node never shows a status picture, whatever its entries store.
        EXPECT_EQ(tree.info(Path({"Analysis", "Runs\xC2\xB2"})).status, kNoStatusPicture);
    }
}

TEST_F(TreeTest, AltSAdvancesAStoredStatusAndWrapsAfterThirteen) {
    tree.Rebuild();
    // The node is found once; AdvanceStatus reads the record's current status on each call, so the
    // writes in the loop take effect without a Rebuild.
    const NodeId node = Path({"PUMP", "Train points", "A", "M1", DataLabelOf(1)});
    struct Case {
        uint8_t from, to;
    };
    // One step up per call; 13 wraps to 0, and 255, which is outside 0 to 13, also goes to 0.
    for (const Case& c : std::vector<Case>{{0, 1}, {12, 13}, {13, 0}, {255, 0}}) {
        Data(1).hdr.status = c.from;
        EXPECT_TRUE(tree.AdvanceStatus(node));
        EXPECT_EQ(Data(1).hdr.status, c.to) << "from " << int{c.from};
    }
    // A unit node has no stored status to advance, so the call returns false.
    EXPECT_FALSE(tree.AdvanceStatus(Path({"PUMP"})));
}

// ---- The data filter ---------------------------------------------------------------

TEST_F(TreeTest, DataSetsTheFilterHidesGiveOneHiddenDataNode) {
    // Overall levels hidden: every data set of the plant.
    doc.settings().filterMask = kFilterAllTypes & ~kFilterOverall;
    tree.Rebuild();
    const NodeId measure = Path({"PUMP", "Train points", "A", "M1"});
    ASSERT_EQ(tree.childCount(measure), 1);
    const NodeInfo& hidden = tree.info(tree.child(measure, 0));
    EXPECT_EQ(hidden.kind, kNodeHiddenData);
    // The label counts the hidden data sets, 2 for A/M1, and the node takes the measure's picture;
    // under Free data it takes kPictureFreeData instead.
    EXPECT_EQ(hidden.label, "Hidden data - 2[data filter on]...");
    EXPECT_EQ(hidden.status, kStatusWarning) << "the worst of the hidden data sets";
    EXPECT_EQ(hidden.picture, tree.info(measure).picture);
    // With nothing shown, the measure itself reports kStatusNoData, while the worst hidden status
    // moves to the hidden-data node.
    EXPECT_EQ(tree.info(measure).status, kStatusNoData);
    EXPECT_EQ(tree.info(measure).check, CheckState::Unchecked)
        << "the box of a measure with recorded data stays";

    const NodeId free = Path({"Free data"});
    ASSERT_EQ(tree.childCount(free), 1);
    EXPECT_EQ(tree.info(tree.child(free, 0)).label, "Hidden data - 1[data filter on]...");
    EXPECT_EQ(tree.info(tree.child(free, 0)).picture, kPictureFreeData);

    // A time window that starts after A/M1's first data set hides only that one.
    doc.settings().filterMask = kFilterAllTypes | kFilterStartInForce;
    // A start of 10:01:01 hides data set 1 (10:01:00) but keeps data set 2 (10:02:00); the shown
    // data set is listed first and the hidden-data node last.
    const int32_t start[6] = {2025, 3, 1, 10, 1, 1};
    std::memcpy(doc.settings().filterStart, start, sizeof start);
    tree.Rebuild();
    const NodeId shown = Path({"PUMP", "Train points", "A", "M1"});
    std::vector<std::string> labels;
    for (NodeId n : tree.children(shown)) labels.push_back(tree.info(n).label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{DataLabelOf(2), "Hidden data - 1[data filter on]..."}));
}

// ---- Check boxes ------------------------------------------------------------------------

TEST_F(TreeTest, CheckBoxesWriteTheDisplayFlagsAndCombineUpwards) {
    // A window that hides A/M1's first data set: a measure's box covers it all the same.
    doc.settings().filterMask = kFilterAllTypes | kFilterStartInForce;
    const int32_t start[6] = {2025, 3, 1, 10, 1, 1};
    std::memcpy(doc.settings().filterStart, start, sizeof start);
    const uint32_t second = 2;
    // 0xFF00 leaves the lowest bit clear, so the box starts unticked; ticking sets only that bit
    // (0xFF01) and keeps the high byte.
    Data(second).setDisplayFlags(0xFF00);
    Data(1).setDisplayFlags(0xFF00);
    // Clearing the modified flag first lets IsModified below show that the toggle itself marked
    // the document as changed.
    doc.SetModified(false);
    tree.Rebuild();
    const NodeId measure = Path({"PUMP", "Train points", "A", "M1"});
    const NodeId dataSet = Under(measure, DataLabelOf(2));

    // ToggleCheck returns the node it changed followed by each ancestor whose state changed as a
    // result; SetChecked on a measure returns the measure followed by its data sets.
    EXPECT_EQ(tree.ToggleCheck(dataSet), (std::vector<NodeId>{dataSet, measure}));
    EXPECT_EQ(Data(second).displayFlags(), 0xFF01);
    // ids[4] of the data index entry holds the same flags, so the tree updates the index as well
    // as the record.
    EXPECT_EQ(doc.table(Table::Data).GetIndexEntry(second)->ids[4], 0xFF01)
        << "the flags are part of the index entry";
    EXPECT_EQ(tree.info(measure).check, CheckState::Checked) << "its only shown data set";
    EXPECT_TRUE(doc.IsModified());

    EXPECT_EQ(tree.SetChecked(measure, false), (std::vector<NodeId>{measure, dataSet}));
    EXPECT_EQ(Data(second).displayFlags(), 0xFF00);
    EXPECT_EQ(tree.info(dataSet).check, CheckState::Unchecked);

    tree.SetChecked(measure, true);
    EXPECT_TRUE(Data(1).checked()) << "the hidden data set is the measure's too";
    EXPECT_TRUE(Data(second).checked());
    EXPECT_FALSE(Data(3).checked()) << "another measure's data set";

    // A rebuild reads the boxes back from the records.
    doc.settings().filterMask = kFilterAllTypes;
    // Data set 1 unticked and data set 2 still ticked make the measure Mixed after the Rebuild,
    // which reads the boxes back from the records.
    Data(1).setDisplayFlags(0xFF00);
    tree.Rebuild();
    const NodeId mixed = Path({"PUMP", "Train points", "A", "M1"});
    EXPECT_EQ(tree.info(mixed).check, CheckState::Mixed);
    // Toggling a Mixed box ticks it instead of clearing it.
    EXPECT_EQ(tree.ToggleCheck(mixed).front(), mixed) << "a mixed box is ticked";
    EXPECT_EQ(tree.info(mixed).check, CheckState::Checked);

    // Nodes without a box change nothing.
    doc.SetModified(false);
    // Free data sets and units have no box: SetChecked returns nothing and touches neither record
    // nor modified flag.
    EXPECT_TRUE(tree.SetChecked(Path({"Free data", DataLabelOf(6)}), true).empty());
    EXPECT_FALSE(Data(6).checked());
    EXPECT_TRUE(tree.SetChecked(Path({"PUMP"}), true).empty());
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(TreeTest, ComparisonBoxesWriteTheEntryFlags) {
    auto& slots = doc.settings().compareSlots[0];
    // Adding 0x20 to slot 1 ticks entry 1 while entry 0 stays unticked, which leaves the
    // comparison Mixed.
    slots[1].flags |= 0x20;
    tree.Rebuild();
    const NodeId comparison = Path({"Analysis", "Runs\xC2\xB2"});
    EXPECT_EQ(tree.info(comparison).check, CheckState::Mixed);
    const NodeId entry = tree.child(comparison, 0);
    EXPECT_EQ(tree.info(tree.child(comparison, 1)).check, CheckState::Checked);

    EXPECT_EQ(tree.SetChecked(entry, true), (std::vector<NodeId>{entry}))
        << "the comparison stays mixed";
    // A ticked in-use slot reads 0x30 here, and an unticked one reads kCompareInUse alone (checked
    // below), so ticking adds or removes only 0x20.
    EXPECT_EQ(slots[0].flags, 0x30);
    EXPECT_EQ(tree.ToggleCheck(comparison).front(), comparison);
    EXPECT_EQ(tree.info(comparison).check, CheckState::Checked);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(slots[s].flags, 0x30) << "slot " << s;
    // Slot 6 has no entry and no node, so ticking the comparison leaves its flags at 0.
    EXPECT_EQ(slots[6].flags, 0) << "a free slot stays free";

    tree.SetChecked(comparison, false);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(slots[s].flags, kCompareInUse) << "slot " << s;
    for (NodeId n : tree.children(comparison)) EXPECT_EQ(tree.info(n).check, CheckState::Unchecked);
}

TEST_F(TreeTest, ComparisonColoursRepeatAfterSixteenEntries) {
    // All 17 slots may hold the same key (data set {1, 1, 1, 1}); each in-use slot still becomes
    // its own entry.
    for (int s = 0; s < 17; ++s) {
        doc.settings().compareSlots[1][s] = MakeKeyFromIds(3, glid, {1, 1, 1, 1});
        doc.settings().compareSlots[1][s].flags = kCompareInUse;
    }
    WriteRawText(doc.settings().compareNames[1], kComparisonNameSize, "Many");
    tree.Rebuild();
    const NodeId many = Path({"Analysis", "Many"});
    ASSERT_EQ(tree.childCount(many), 17);
    // Colours go by entry position modulo 16: entry 15 takes the sixteenth colour and entry 16
    // takes the first again.
    EXPECT_EQ(tree.info(tree.child(many, 15)).textColor,
              Settings().color(kColorCompareMainFirst + 15));
    EXPECT_EQ(tree.info(tree.child(many, 16)).textColor, Settings().color(kColorCompareMainFirst));
}

// ---- Balancing jobs -------------------------------------------------------------------

TEST_F(TreeTest, BalancingJobsHaveNodesUnderTheirUnitAndUnderTheFreeData) {
    // A job under the free-data unit id with job number 7; its caret turns into the same escaped
    // pair that comparison labels show.
    AddBalance(glid, kFreeDataUnit, 7, "FREE^1");
    tree.Rebuild();
    const NodeId group = Path({"PUMP", "Train balancings"});
    EXPECT_EQ(tree.info(group).kind, kNodeBalanceGroup);
    // The balance group's parameter counts its jobs, here PUMP's single job, and each job's
    // address is the key of unit 1, job 1.
    EXPECT_EQ(tree.info(group).parameter, 1u);
    EXPECT_EQ(tree.info(tree.child(group, 0)).kind, kNodeBalance);
    EXPECT_EQ(tree.AddressOf(tree.child(group, 0)).key, MakeKeyFromIds(1, glid, {1, 1}));
    for (NodeId n : tree.children(Path({"FAN"})))
        EXPECT_NE(tree.info(n).kind, kNodeBalanceGroup) << "FAN has no balancing job";

    const NodeId freeJob = Path({"Free data",
                                 "FREE\xC2\xB2"
                                 "1"});
    EXPECT_EQ(tree.info(freeJob).kind, kNodeFreeBalance);
    EXPECT_EQ(tree.info(freeJob).picture, kPictureBalanceJob);
    EXPECT_EQ(tree.AddressOf(freeJob).key, MakeKeyFromIds(1, glid, {kFreeDataUnit, 7}));

    // Free jobs alone keep the free data root.
    doc.table(Table::Data).SetValidFlag(6, 0);
    tree.Rebuild();
    EXPECT_EQ(tree.childCount(Path({"Free data"})), 1);

    // Without free jobs or free data there is no free data root.
    doc.table(Table::Balance).SetValidFlag(doc.table(Table::Balance).count() - 1, 0);
    tree.Rebuild();
    for (NodeId n : tree.children(tree.root())) EXPECT_NE(tree.info(n).kind, kNodeFreeDataRoot);
}

// ---- Finding the node of an address ------------------------------------------------------

TEST_F(TreeTest, EveryNodeIsFoundByItsAddressInAFreshTree) {
    AddBalance(glid, kFreeDataUnit, 7, "FREE");
    tree.Rebuild();
    // Each address must lead back to the same node in this tree. A new tree per node starts with
    // nothing made below the top, so Find there has to make the nodes along the way.
    for (NodeId n : AllNodes()) {
        const ObjectAddress address = tree.AddressOf(n);
        EXPECT_EQ(tree.Find(address), n)
            << tree.info(n).label << ": not the only node of its address";
        DatabaseTree fresh(doc);
        fresh.Rebuild();
        const NodeId found = fresh.Find(address);
        ASSERT_NE(found, kNoNode) << tree.info(n).label;
        EXPECT_EQ(fresh.info(found).label, tree.info(n).label);
        EXPECT_EQ(fresh.info(found).kind, tree.info(n).kind);
    }
}

TEST_F(TreeTest, FindTellsNodesApartBySecondaryIndex) {
    struct Case {
        const char* what;
        uint16_t kind;
        ObjectKey key;
        uint16_t secondary;
        std::vector<std::string> path;  // empty: no such node
    };
    // The key of A/M2's data set as a comparison entry; changing ids[4] makes it name another
    // comparison, which must not match.
    ObjectKey entry = MakeKeyFromIds(3, glid, {1, 1, 2, 1});  // A/M2's data set
    ObjectKey entryWrongComparison = entry;
    entryWrongComparison.ids[4] = 1;
    // The secondary index is the comparison slot for entries and the route id for route points and
    // route measures. A wrong slot, a route that does not hold the point, a missing route (9),
    // another database id or an empty key all give kNoNode.
    const std::vector<Case> cases = {
        {"comparison entry by slot",
         kNodeComparisonEntry,
         entry,
         2,
         {"Analysis", "Runs\xC2\xB2", "PUMP/A/M2/" + DataLabelOf(3)}},
        {"comparison entry, another slot", kNodeComparisonEntry, entry, 3, {}},
        {"comparison entry, another comparison", kNodeComparisonEntry, entryWrongComparison, 2, {}},
        {"point of route 2",
         kNodeRoutePoint,
         MakeKeyFromIds(1, glid, {1, 1}),
         2,
         {"PUMP", "Train routes", "R2", "A"}},
        {"point of route 1",
         kNodeRoutePoint,
         MakeKeyFromIds(1, glid, {1, 1}),
         1,
         {"PUMP", "Train routes", "R1", "A"}},
        {"point of a route that does not take it",
         kNodeRoutePoint,
         MakeKeyFromIds(1, glid, {1, 2}),
         2,
         {}},
        {"measure of route 1",
         kNodeRouteMeasure,
         MakeKeyFromIds(2, glid, {1, 2, 1}),
         1,
         {"PUMP", "Train routes", "R1", "B", "M1"}},
        {"measure of route 2",
         kNodeRouteMeasure,
         MakeKeyFromIds(2, glid, {1, 1, 1}),
         2,
         {"PUMP", "Train routes", "R2", "A", "M1"}},
        {"measure of a route that is gone",
         kNodeRouteMeasure,
         MakeKeyFromIds(2, glid, {1, 1, 1}),
         9,
         {}},
        {"point on a scheme",
         kNodeSchemePoint,
         MakeKeyFromIds(2, glid, {1, 1, 2}),
         0,
         {"PUMP", "Train diagramms", "S1", "B"}},
        {"a point's group",
         kNodePointGroup,
         MakeKeyFromIds(0, glid, {2}),
         0,
         {"FAN", "Train points"}},
        {"a measure of another database",
         kNodeMeasure,
         MakeKeyFromIds(2, glid + 1, {1, 1, 1}),
         0,
         {}},
        {"nothing selected", 0, ObjectKey{}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.Rebuild();
        ObjectAddress a;
        a.key = c.key;
        a.kind = c.kind;
        a.secondary = c.secondary;
        const NodeId found = tree.Find(a);
        if (c.path.empty()) {
            EXPECT_EQ(found, kNoNode);
            continue;
        }
        std::vector<std::string> path;
        // Climbs from the found node to just below the root, inserting each label at the front so
        // the path reads from the top down.
        for (NodeId n = found; n != kNoNode && n != tree.root(); n = tree.parent(n))
            path.insert(path.begin(), tree.info(n).label);
        EXPECT_EQ(path, c.path);
    }
}

// ---- Laziness ---------------------------------------------------------------------------

TEST_F(TreeTest, DataSetsGetNodesOnlyWhenTheirMeasureIsOpened) {
    // Adds measure id 2 on FAN's point P, so that its key is {2, 1, 2}, and gives it the overall
    // acceleration that data sets must match to stay visible.
    ASSERT_TRUE(AddMeasure(doc, 2, 1, 0, "BIG").ok);
    const uint32_t big = doc.Find(Table::Measure, glid, {2, 1, 2});
    doc.table(Table::Measure).Get<MeasureRecord>(big)->descriptor = OverallAcceleration();
    constexpr uint32_t kDataSets = 60000;
    DataRecord image = Data(5);
    // slot[2] set to 2 moves the copies of data set 5 from measure 1 to the new measure; ids 1 to
    // 60000 fit the 16-bit id.
    image.hdr.slot[2] = 2;
    CTableFile& data = doc.table(Table::Data);
    for (uint32_t k = 1; k <= kDataSets; ++k) {
        image.hdr.id = static_cast<uint16_t>(k);
        ASSERT_NE(data.AppendRecord(&image), 0u);
    }
    // The recount lets the measure report that it has children before any of its data set nodes
    // are made.
    doc.RecountMeasure(big);

    tree.Rebuild();
    const size_t topLevel = tree.NodesMade();
    // After Rebuild only the top-level nodes exist; opening the path to BIG makes only the nodes
    // along it, still fewer than 20.
    EXPECT_LT(topLevel, 10u);
    const NodeId measure = Path({"FAN", "Train points", "P", "BIG"});
    const size_t beforeOpening = tree.NodesMade();
    EXPECT_LT(beforeOpening, 20u);
    EXPECT_TRUE(tree.hasChildren(measure));
    EXPECT_FALSE(tree.childrenMade(measure));

    // Asking for the child count makes all 60000 data set nodes at once, exactly kDataSets more
    // than before.
    EXPECT_EQ(tree.childCount(measure), static_cast<int>(kDataSets));
    EXPECT_EQ(tree.NodesMade(), beforeOpening + kDataSets);
    const NodeId last = tree.child(measure, static_cast<int>(kDataSets) - 1);
    EXPECT_EQ(tree.row(last), static_cast<int>(kDataSets) - 1);
    EXPECT_EQ(tree.parent(last), measure);
    // An index past the last child gives kNoNode.
    EXPECT_EQ(tree.child(measure, static_cast<int>(kDataSets)), kNoNode);

    // Finding one of them in a fresh tree opens only its own way there.
    DatabaseTree fresh(doc);
    fresh.Rebuild();
    ObjectAddress a;
    a.kind = kNodeMeasure;
    a.key = MakeKeyFromIds(2, glid, {2, 1, 2});
    // Find makes only the groups and siblings on its way down, so a fresh tree stays under 30
    // nodes although the measure has 60000 data sets.
    ASSERT_NE(fresh.Find(a), kNoNode);
    EXPECT_LT(fresh.NodesMade(), 30u);
}

// ---- Menus and keys ------------------------------------------------------------------------

TEST_F(TreeTest, EachKindHasItsContextMenu) {
    struct Case {
        int kind;
        unsigned menu;
    };
    // Each node kind maps to a menu id, and 0 means no menu with no items; with no database open,
    // even the no-node menu has no items.
    for (const Case& c : std::vector<Case>{{kNoNodeKind, 312},
                                           {kNodeComparison, 377},
                                           {kNodeComparisonEntry, 378},
                                           {kNodeFreeDataRoot, 318},
                                           {kNodeFreeBalance, 385},
                                           {kNodeBalance, 385},
                                           {kNodeUnit, 312},
                                           {kNodeSchemeGroup, 317},
                                           {kNodeSchemePoint, 317},
                                           {kNodePointGroup, 313},
                                           {kNodePoint, 313},
                                           {kNodeMeasure, 314},
                                           {kNodeRouteGroup, 315},
                                           {kNodeRouteMeasure, 315},
                                           {kNodeHiddenData, 0},
                                           {kNodeAnalysisRoot, 0},
                                           {kNodeBalanceGroup, 0}}) {
        const ContextMenu menu = ContextMenuFor(doc, c.kind);
        EXPECT_EQ(menu.menuId, c.menu) << "kind " << c.kind;
        EXPECT_EQ(menu.items.empty(), c.menu == 0) << "kind " << c.kind;
    }
    CTandrelDoc closed;
    EXPECT_TRUE(ContextMenuFor(closed, kNoNodeKind).items.empty()) << "no database open";
}

TEST_F(TreeTest, TheDataMenuOffersTheComparisonsThatExist) {
    auto describe = [&](int kind) {
        // Flattens the menu into lines: "-" for a separator, otherwise "command text", followed by
        // " | " and each submenu item on the same line.
        std::vector<std::string> out;
        for (const MenuItem& item : ContextMenuFor(doc, kind).items) {
            if (item.type == MenuItem::Type::Separator) {
                out.push_back("-");
                continue;
            }
            std::string line = std::to_string(item.command) + " " + item.text;
            for (const MenuItem& sub : item.items)
                line += sub.type == MenuItem::Type::Separator
                            ? " | -"
                            : " | " + std::to_string(sub.command) + " " + sub.text;
            out.push_back(line);
        }
        return out;
    };
    // With one named comparison, the Comparison submenu lists it, then a separator, then the
    // command to create a new one; data sets and free data sets get the same menu.
    const std::vector<std::string> one = {
        "0 Comparison | 32947 Runs\xC2\xB2 | - | 32963 To create new comparison",
        "-",
        "32945 Data to the clipboard",
        "32819 Image to the clipboard",
        "-",
        "32809 Delete"};
    EXPECT_EQ(describe(kNodeDataSet), one);
    EXPECT_EQ(describe(kNodeFreeDataSet), one);

    // Naming and filling every comparison leaves no room for the create entry: the submenu holds
    // 16 items, one per comparison, and since comparison 1 has command 32947, the sixteenth has
    // 32947 + 15 = 32962.
    for (int c = 0; c < kComparisonCount; ++c) {
        doc.settings().compareSlots[c][0].flags = kCompareInUse;
        WriteRawText(doc.settings().compareNames[c], kComparisonNameSize,
                     "C" + std::to_string(c + 1));
    }
    const ContextMenu full = ContextMenuFor(doc, kNodeDataSet);
    ASSERT_EQ(full.items.front().items.size(), 16u) << "no room for a new comparison";
    EXPECT_EQ(full.items.front().items.back().command, 32962u);
    EXPECT_EQ(full.items.front().items.back().text, "C16");
}

TEST(TreeKeys, DeleteInsertAndEnterRunTheCommandsOfTheNodeKind) {
    struct Case {
        int kind;
        uint32_t key;
        unsigned command;
    };
    // Delete, Insert and Enter run a command chosen by the node kind, and 0 means the key does
    // nothing there, e.g. Enter on a unit, Insert on a data set, or F2 on a measure.
    for (const Case& c : std::vector<Case>{{kNodeUnit, kTreeKeyDelete, 32781},
                                           {kNodeUnit, kTreeKeyEnter, 0},
                                           {kNodeHiddenData, kTreeKeyInsert, 32773},
                                           {kNodeScheme, kTreeKeyEnter, 32788},
                                           {kNodeSchemePoint, kTreeKeyDelete, 32788},
                                           {kNodePoint, kTreeKeyEnter, 32774},
                                           {kNodeMeasure, kTreeKeyInsert, 32774},
                                           {kNodeDataSet, kTreeKeyDelete, 32809},
                                           {kNodeDataSet, kTreeKeyInsert, 0},
                                           {kNodeRouteMeasure, kTreeKeyInsert, 32818},
                                           {kNodeFreeDataSet, kTreeKeyDelete, 0},
                                           {kNodeMeasure, kTreeKeyF2, 0}})
        EXPECT_EQ(TreeKeyCommand(c.kind, c.key), c.command)
            << "kind " << c.kind << ", key 0x" << std::hex << c.key;
}

TEST(TreeKeys, F2AndF3ShowTheInstrumentsReports) {
    // The language is set first so that the title and the not-found message come out in English.
    SetLanguage(Language::English);
    testing::TempDir card;
    const std::string root = CardRoot(card.path().string());
    // A report file of two non-ASCII bytes and a line end; the text comes back converted to UTF-8
    // with the \r\n kept.
    testing::writeFile(root + "Report.txt", {0xCE, 0xCA, '\r', '\n'});
    const InstrumentReport report = ReadInstrumentReport(root, false);
    EXPECT_TRUE(report.found);
    EXPECT_EQ(report.title, "Uploaded 'Report.txt'");
    EXPECT_EQ(report.text, "\xD0\x9E\xD0\x9A\r\n");

    // With true the reader looks for DBReport.txt instead of Report.txt; the file is absent, so
    // found is false and the text names the full path it tried.
    const InstrumentReport missing = ReadInstrumentReport(root, true);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.title, "Uploaded 'DBReport.txt'");
    EXPECT_EQ(missing.text, "The file was not found '" + root + "DBReport.txt'!");
}

}  // namespace
}  // namespace tandrel
