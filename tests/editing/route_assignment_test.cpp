/*
 * Tests a two-tree choice of which of a unit's measures a route takes, the filter bits for measure
 * kinds, whole-list route setting, and a one-tree choice of a scheme's points, all against a
 * fixture plant. Open fills the trees from the tables, and ticks come from Click, SetTicked,
 * SetAll and Filter. The two move buttons shift ticked measures between the trees, and nothing
 * reaches the files before Apply. Apply appends new records, revives deleted ones, clears removed
 * ones, keeps the route's counter in step and logs one line. Byte-exact table images prove what
 * Apply, a refusal or a cancel left behind.
 */
#include "editing/RouteAssignment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "settings/ProgramSettings.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

using plant::Consistent;
using plant::PlantTest;

// Every record of a table and its index entry, to tell "as it was" exactly.
struct TableImage {
    // The raw bytes of each record, recordSize bytes apiece, joined in record order.
    std::vector<uint8_t> records;
    // One index entry per record in the same order, so flag changes count as a difference even
    // where the record bytes match.
    std::vector<IndexEntry> entries;
    bool operator==(const TableImage&) const = default;
};

// Copies only the first count records, so a caller can pass an older count to ignore records
// appended since, as the growth test does.
TableImage ImageOf(CTableFile& tf, uint32_t count) {
    TableImage image;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = tf.GetRecord(i);
        image.records.insert(image.records.end(), rec, rec + tf.recordSize());
        image.entries.push_back(*tf.GetIndexEntry(i));
    }
    return image;
}

// Builds on PlantTest's document doc and its helpers, in which unit 1 has points A and B, and
// routes R1 and R2.
class RouteChoiceTest : public PlantTest {
  protected:
    // The table with one record per measure assigned to a route, keyed by unit, route and
    // assignment ID.
    CTableFile& assignments() { return doc.table(Table::MeasureInRoute); }
    TableImage Assignments() { return ImageOf(assignments(), assignments().count()); }
    // Apply keeps this count equal to the route's live assignments: 2 after the first Apply in the
    // Apply test, 3 once B/M1 returns.
    uint16_t RouteCounter(uint16_t route) {
        return Rec<RouteRecord>(Table::Route, {1, route}).assignmentCount;
    }

    // The tree as the dialog shows it: points, and their measures indented.
    static std::vector<std::string> Labels(const RouteMeasureChoice& c, ChoiceSide side) {
        std::vector<std::string> out;
        // Measures get a two-space prefix so the expected vectors show nesting, for example {"A",
        // "  M1"}.
        for (const ChoiceNode& n : c.nodes(side))
            out.push_back((n.kind == kNodePoint ? "" : "  ") + n.label);
        return out;
    }
    // Points as "A+", "A-" (mixed) or "A", measures as "A/M1" when ticked.
    static std::vector<std::string> Ticks(const RouteMeasureChoice& c, ChoiceSide side) {
        std::vector<std::string> out;
        const auto& t = c.nodes(side);
        // Unticked measures are dropped, so a point none of whose measures is ticked shows bare,
        // as "A".
        for (const ChoiceNode& n : t) {
            if (n.kind == kNodePoint)
                out.push_back(n.label + (n.state == kChoiceTicked  ? "+"
                                         : n.state == kChoiceMixed ? "-"
                                                                   : ""));
            else if (n.state == kChoiceTicked)
                out.push_back(t[static_cast<size_t>(n.parent)].label + "/" + n.label);
        }
        return out;
    }

    // Records of the route's group, live or deleted, that assign the measure.
    std::vector<uint32_t> RecordsOf(uint16_t route, uint16_t point, uint16_t measure) {
        std::vector<uint32_t> found;
        // Walks index 2's group for the route key, deleted records included, so a measure given a
        // second record by repeated moves would show twice.
        assignments().ForEachInGroup(2, MakeKeyFromIds(1, glid, {1, route}), [&](uint32_t i) {
            const auto* a = assignments().Get<MeasureInRouteRecord>(i);
            if (a->measurePoint == point && a->measureId == measure) found.push_back(i);
        });
        return found;
    }

    // A failing ASSERT here returns only from Move, and the calling test goes on.
    void Move(RouteMeasureChoice& c, ChoiceSide from, uint16_t point, uint16_t measure) {
        ASSERT_TRUE(c.SetTicked(from, point, measure, true));
        // The train tree's button is MoveToRoute and the route tree's is MoveToTrain.
        ASSERT_TRUE(from == ChoiceSide::Train ? c.MoveToRoute() : c.MoveToTrain());
    }
};

// ---- The trees ----------------------------------------------------------------------

TEST_F(RouteChoiceTest, TreesSplitTheUnitsMeasuresByTheRoute) {
    // The name is stored with a caret, and the expected label differs from it, so the tree shows
    // names converted rather than as stored.
    WriteText(Measure(1, 1, 2).name, "V^");
    // Train 1 and route 1: the train tree holds the unit's measures not on the route (A/M2), and
    // the route tree holds those on it (A/M1, B/M1).
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    EXPECT_EQ(Labels(c, ChoiceSide::Train), (std::vector<std::string>{"A", "  V\xC2\xB2"}));
    EXPECT_EQ(Labels(c, ChoiceSide::Route), (std::vector<std::string>{"A", "  M1", "B", "  M1"}));
    const ChoiceNode& b = c.nodes(ChoiceSide::Route)[2];
    const ChoiceNode& bm1 = c.nodes(ChoiceSide::Route)[3];
    EXPECT_EQ(b.kind, kNodePoint);
    EXPECT_EQ(b.key, MakeKeyFromIds(1, glid, {1, 2}));
    EXPECT_EQ(b.picture, 7);  // vibration, vertical
    EXPECT_EQ(bm1.kind, kNodeMeasure);
    EXPECT_EQ(bm1.key, MakeKeyFromIds(2, glid, {1, 2, 1}));
    // 2 is B's index in the route tree's node list.
    EXPECT_EQ(bm1.parent, 2);
    EXPECT_EQ(bm1.picture, 16);  // overall level
    // Opening ticks nothing.
    EXPECT_EQ(Ticks(c, ChoiceSide::Route), (std::vector<std::string>{"A", "B"}));

    // The same object reopened for route 2 rebuilds both trees, so A/M2 and B/M1 move to the train
    // side.
    ASSERT_TRUE(c.Open(1, 2)) << c.error();
    EXPECT_EQ(Labels(c, ChoiceSide::Train),
              (std::vector<std::string>{"A", "  V\xC2\xB2", "B", "  M1"}));
    EXPECT_EQ(Labels(c, ChoiceSide::Route), (std::vector<std::string>{"A", "  M1"}));

    // A failed Open records why in error() and leaves nothing that Apply would accept.
    EXPECT_FALSE(c.Open(1, 9));
    EXPECT_NE(c.error().find("has no route with the ID 9"), std::string::npos) << c.error();
    EXPECT_FALSE(c.Open(7, 1));
    EXPECT_NE(c.error().find("no train with the ID 7"), std::string::npos) << c.error();
    EXPECT_FALSE(c.Apply().ok);
}

// Spectra and waveforms get different bits by range; a spectrum with an unlisted range (9) falls
// back to 0x20, while waveform range 4 and unknown types give 0.
TEST(MeasureKindTest, BitsFollowTypeAndRange) {
    struct Case {
        uint8_t type, range;
        uint32_t bit;
    };
    const std::vector<Case> cases = {
        {kMeasureManual, 0, 0x1},
        {kMeasureOverall, 1, 0x2},
        {kMeasurePeakFactor, 1, 0x4},
        {kMeasureExcess, 0, 0x8},
        {kMeasureAmplitudePhase, 2, 0x10},
        {kMeasureSpectrum, 0, 0x20},
        {kMeasureSpectrum, 2, 0x20},
        {kMeasureSpectrum, 3, 0x40},
        {kMeasureSpectrum, 4, 0x80},
        {kMeasureSpectrum, 9, 0x20},
        {kMeasureWaveform, 0, 0x100},
        {kMeasureWaveform, 2, 0x100},
        {kMeasureWaveform, 3, 0x200},
        {kMeasureWaveform, 4, 0},
        {7, 0, 0},
        {255, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasureKindBit(c.type, c.range), c.bit)
            << "type " << int{c.type} << " range " << int{c.range};

    std::vector<unsigned> labels;
    uint32_t all = 0;
    // The item values are distinct bits, so summing them equals OR-ing them: 0x2 through 0x200
    // make 0x3FE, with manual entry's 0x1 absent.
    for (const FilterItem& item : MeasureKindItems()) {
        labels.push_back(item.labelId);
        all += item.value;
    }
    // The labels follow the items in dialog order.
    EXPECT_EQ(labels, (std::vector<unsigned>{179, 181, 184, 209, 210, 307, 308, 211, 309}));
    EXPECT_EQ(all, 0x3FEu);
    // Bits without an item are dropped, so 0xFFFF comes back as 0x3FE.
    EXPECT_EQ(MeasureKindChoice::FromMask(0xFFFF).mask(), 0x3FEu) << "no item for manual entry";
    const MeasureKindChoice some = MeasureKindChoice::FromMask(kFilterOverall | kFilterSpectra);
    // One flag per item in item order; the two chosen bits land on items 0 and 4, and the rest
    // default to false.
    EXPECT_EQ(some.ticked, (std::array<bool, 9>{true, false, false, false, true}));
}

TEST_F(RouteChoiceTest, ClicksPassDownToMeasuresAndUpAsCombinedState) {
    ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M3").ok);
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 2)) << c.error();  // train tree: A with M2, M3; B with M1
    // Clicking a point ticks all its measures.
    c.Click(ChoiceSide::Train, 0);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A+", "A/M2", "A/M3", "B"}));
    // Unticking one of A's measures leaves A mixed.
    c.Click(ChoiceSide::Train, 2);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A-", "A/M2", "B"}));
    c.Click(ChoiceSide::Train, 0);  // a mixed point is ticked whole
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A+", "A/M2", "A/M3", "B"}));
    // SetAll acts on the named tree only, as the route tree's unchanged ticks show.
    c.SetAll(ChoiceSide::Train, true);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train),
              (std::vector<std::string>{"A+", "A/M2", "A/M3", "B+", "B/M1"}));
    EXPECT_EQ(Ticks(c, ChoiceSide::Route), (std::vector<std::string>{"A"})) << "other tree";
    c.SetAll(ChoiceSide::Train, false);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A", "B"}));
}

// The unit's measures are a spectrum (A/M1), an envelope spectrum (A/M2), a
// waveform (A/M3) and a manual entry (B/M1); route 3 takes none of them.
TEST_F(RouteChoiceTest, FilterTicksTheChosenKindsAndRemembersThem) {
    ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M3").ok);
    ASSERT_TRUE(AddRoute(doc, 1, "R3").ok);
    auto kind = [&](uint16_t point, uint16_t measure, uint8_t type, uint8_t range) {
        Measure(1, point, measure).descriptor.measureType = type;
        Measure(1, point, measure).descriptor.rangeType = range;
    };
    // Each measure gets a distinct kind, so each filter case picks out a known set.
    kind(1, 1, kMeasureSpectrum, kRangeStandard);
    kind(1, 2, kMeasureSpectrum, kRangeEnvelope);
    kind(1, 3, kMeasureWaveform, kRangeTimeDomain);
    kind(2, 1, kMeasureManual, 0);

    struct Case {
        const char* name;
        bool startTicked;
        KindFilterResult result;
        uint32_t mask;
        std::vector<std::string> ticks;
    };
    const std::vector<Case> cases = {
        {"one kind", false, KindFilterResult::Insert, kFilterSpectra, {"A-", "A/M1", "B"}},
        {"two kinds",
         false,
         KindFilterResult::Insert,
         kFilterEnvelopeSpectra | kFilterWaveform,
         {"A-", "A/M2", "A/M3", "B"}},
        {"manual entry is never ticked",
         false,
         KindFilterResult::Insert,
         0xFFFF,
         {"A+", "A/M1", "A/M2", "A/M3", "B"}},
        {"delete unticks only its kinds",
         true,
         KindFilterResult::Delete,
         kFilterSpectra | kFilterWaveform,
         {"A-", "A/M2", "B+", "B/M1"}},
        {"a kind nobody has", false, KindFilterResult::Insert, kFilterExcess, {"A", "B"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Resets the remembered kinds to 0x2 and saves, so changed() starts false and each case
        // proves that its own Filter marked the settings.
        Settings().setSize(kSizeMeasureTypeFilter, 0x2);
        ASSERT_TRUE(Settings().SaveTo(dir.file("settings.cfg")));
        ASSERT_FALSE(Settings().changed());
        RouteMeasureChoice c(doc);
        ASSERT_TRUE(c.Open(1, 3)) << c.error();
        if (k.startTicked) c.SetAll(ChoiceSide::Train, true);
        // Insert ticks measures of the mask's kinds and Delete unticks them; both leave other
        // measures as they were and remember the mask unaltered, even 0xFFFF.
        c.Filter(ChoiceSide::Train, k.result, k.mask);
        EXPECT_EQ(Ticks(c, ChoiceSide::Train), k.ticks);
        EXPECT_EQ(RememberedMeasureKinds(), k.mask);
        EXPECT_TRUE(Settings().changed());
    }

    Settings().setSize(kSizeMeasureTypeFilter, 0x2);
    ASSERT_TRUE(Settings().SaveTo(dir.file("settings.cfg")));
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 3)) << c.error();
    // Cancel changes neither the ticks nor the remembered kinds, and leaves the settings
    // unchanged.
    c.Filter(ChoiceSide::Train, KindFilterResult::Cancel, kFilterSpectra);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(RememberedMeasureKinds(), 0x2u);
    EXPECT_FALSE(Settings().changed());
    // Route 3 holds no measures, so this tree's filter has nothing to tick, and the train tree
    // keeps its ticks.
    c.Filter(ChoiceSide::Route, KindFilterResult::Insert, kFilterSpectra);
    EXPECT_EQ(Ticks(c, ChoiceSide::Train), (std::vector<std::string>{"A", "B"}))
        << "the route tree's filter leaves the train tree alone";
}

// ---- Apply --------------------------------------------------------------------------

// Route 1 takes A/M1 (assignment 1) and B/M1 (assignment 2). A/M2 comes in,
// B/M1 goes, A/M1 stays although it was ticked: ticks alone change nothing.
TEST_F(RouteChoiceTest, ApplyWritesAdditionsAndRemovalsAndLeavesTheRest) {
    const uint32_t count = assignments().count();
    // b1 is route 1's assignment 2, which is B/M1.
    const uint32_t b1 = doc.Find(Table::MeasureInRoute, glid, {1, 1, 2});
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    Move(c, ChoiceSide::Train, 1, 2);
    EXPECT_EQ(Ticks(c, ChoiceSide::Route), (std::vector<std::string>{"A", "B"}))
        << "moving fills the trees again, unticked";
    Move(c, ChoiceSide::Route, 2, 1);
    // A tick without a move must not change anything on Apply.
    ASSERT_TRUE(c.SetTicked(ChoiceSide::Route, 1, 1, true));
    EXPECT_EQ(assignments().count(), count) << "nothing is written before Apply";

    const EditResult r = c.Apply();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeRoute);
    EXPECT_EQ(r.select.key, MakeKeyFromIds(1, glid, {1, 1}));
    // removed is indexed by table, and one MeasureInRoute record was taken out.
    EXPECT_EQ(r.removed[static_cast<int>(Table::MeasureInRoute)], 1u);

    ASSERT_EQ(assignments().count(), count + 1);
    // The new record is appended at index count, after every existing record.
    const auto& added = *assignments().Get<MeasureInRouteRecord>(count);
    EXPECT_EQ(added.hdr.valid, 1);
    // ID 3 is the first free one after the route's assignments 1 and 2.
    EXPECT_EQ(added.hdr.id, 3);
    EXPECT_EQ(Glid{added.hdr.glid}, glid);
    EXPECT_EQ(added.hdr.slot[0], 1);
    EXPECT_EQ(added.hdr.slot[1], 1);
    EXPECT_EQ(Glid{added.measureGlid}, glid);
    EXPECT_EQ(added.measureUnit, 1);
    EXPECT_EQ(added.measurePoint, 1);
    EXPECT_EQ(added.measureId, 2);
    EXPECT_EQ(added.notInterpreted66[0], 0xFF);
    EXPECT_EQ(added.hdr.slot[2], 0xFFFF);
    EXPECT_TRUE(StampsEqual(added.hdr.stamp, StampFromTime(NowLocal())));
    EXPECT_EQ(doc.Find(Table::MeasureInRoute, glid, {1, 1, 3}), count);
    // A removal clears both the index flag and the record's valid byte, but the record keeps its
    // place.
    EXPECT_EQ(assignments().GetIndexEntry(b1)->flags, 0);
    EXPECT_EQ(assignments().Get<MeasureInRouteRecord>(b1)->hdr.valid, 0);
    EXPECT_TRUE(Live(Table::MeasureInRoute, {1, 1, 1}));
    EXPECT_EQ(RouteCounter(1), 2);
    // One Apply writes one log line, however many measures it adds or removes.
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"Add measure(s) to way 'R1'"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(Consistent(doc));

    // What was applied is what the files hold.
    const TableImage applied = Assignments();
    // Reading the tables back from disk must give the same bytes as in memory.
    Reopen();
    EXPECT_EQ(Assignments(), applied);

    // B/M1 comes back in its old record.
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    // Moving B/M1 back revives b1 under ID 2, so count does not grow and the counter goes from 2
    // to 3.
    Move(c, ChoiceSide::Train, 2, 1);
    ASSERT_TRUE(c.Apply().ok);
    EXPECT_EQ(assignments().count(), count + 1);
    EXPECT_EQ(doc.Find(Table::MeasureInRoute, glid, {1, 1, 2}), b1);
    EXPECT_EQ(RouteCounter(1), 3);
    EXPECT_TRUE(Consistent(doc));
}

// One back-and-forth sequence for a single measure on route 1, with the record it must leave.
struct MoveCase {
    const char* name;
    uint16_t point, measure;
    const char* moves;  // '>' into the route, '<' out of it
    // Records Apply appends: 1 for a measure new to the route, even when it ends outside, and 0
    // for one the route already had.
    uint32_t appended;
    bool live;
    // The surviving record's ID: 3 for the new A/M2, and 2 for B/M1's existing assignment.
    uint16_t id;
    uint16_t counter;  // the route's measures afterwards
};

class RouteMovesTest : public RouteChoiceTest, public ::testing::WithParamInterface<MoveCase> {};

// However often a measure goes back and forth, it keeps one record.
TEST_P(RouteMovesTest, OneRecordPerMeasure) {
    const MoveCase& k = GetParam();
    const uint32_t count = assignments().count();
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    for (const char* m = k.moves; *m; ++m) {
        Move(c, *m == '>' ? ChoiceSide::Train : ChoiceSide::Route, k.point, k.measure);
        // Assigned follows each move before anything is written.
        EXPECT_EQ(c.Assigned(k.point, k.measure), *m == '>');
    }
    // in_and_out still appends one record, which Apply leaves deleted, so RecordsOf finds exactly
    // one record with valid 0.
    EXPECT_EQ(c.pendingAppends(), k.appended);
    ASSERT_TRUE(c.Apply().ok);
    EXPECT_EQ(assignments().count(), count + k.appended);
    const auto records = RecordsOf(1, k.point, k.measure);
    ASSERT_EQ(records.size(), 1u);
    const auto& a = *assignments().Get<MeasureInRouteRecord>(records[0]);
    EXPECT_EQ(a.hdr.valid, k.live ? 1 : 0);
    EXPECT_EQ(assignments().GetIndexEntry(records[0])->flags, k.live ? 1 : 0);
    EXPECT_EQ(a.hdr.id, k.id);
    EXPECT_EQ(RouteCounter(1), k.counter);
    EXPECT_TRUE(Consistent(doc));
}

INSTANTIATE_TEST_SUITE_P(Sequences, RouteMovesTest,
                         ::testing::Values(MoveCase{"in", 1, 2, ">", 1, true, 3, 3},
                                           MoveCase{"in_and_out", 1, 2, "><", 1, false, 3, 2},
                                           MoveCase{"in_out_in", 1, 2, "><>", 1, true, 3, 3},
                                           MoveCase{"out", 2, 1, "<", 0, false, 2, 1},
                                           MoveCase{"out_and_back", 2, 1, "<>", 0, true, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouteChoiceTest, EachButtonMovesOnlyItsOwnTreesTicks) {
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    ASSERT_TRUE(c.SetTicked(ChoiceSide::Train, 1, 2, true));
    ASSERT_TRUE(c.SetTicked(ChoiceSide::Route, 2, 1, true));
    // A measure can be ticked only in the tree that currently holds it.
    EXPECT_FALSE(c.SetTicked(ChoiceSide::Train, 2, 1, true)) << "B/M1 is in the route tree";
    // Only the train tree's ticks move. B/M1, ticked in the route tree, stays, and the refill
    // clears every tick.
    EXPECT_TRUE(c.MoveToRoute());
    EXPECT_TRUE(c.Assigned(1, 2));
    EXPECT_TRUE(c.Assigned(2, 1)) << "ticked on the other side, so it stays";
    EXPECT_EQ(Ticks(c, ChoiceSide::Route), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(c.MoveToTrain()) << "nothing is ticked any more";
    ASSERT_TRUE(c.SetTicked(ChoiceSide::Route, 2, 1, true));
    // With ticks only in the route tree, the train tree's button has nothing to move and returns
    // false.
    EXPECT_FALSE(c.MoveToRoute());
    EXPECT_TRUE(c.Assigned(2, 1));
}

TEST_F(RouteChoiceTest, TheSameSetTwiceChangesNothing) {
    // Sets route 1's whole list at once, so A/M1, missing from the list, is removed.
    EditResult r = SetRouteMeasures(doc, 1, 1, {{1, 2}, {2, 1}});
    ASSERT_TRUE(r.ok) << r.error;
    const TableImage once = Assignments();
    EXPECT_FALSE(Live(Table::MeasureInRoute, {1, 1, 1}));
    EXPECT_EQ(RouteCounter(1), 2);
    // The same set in another order writes nothing, though it still logs a line.
    r = SetRouteMeasures(doc, 1, 1, {{2, 1}, {1, 2}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Assignments(), once);
    EXPECT_EQ(RouteCounter(1), 2);
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"Add measure(s) to way 'R1'",
                                                       "Add measure(s) to way 'R1'"}));

    // Unknown measure or point IDs fail with nothing written and nothing logged, as the image and
    // log count after these calls show.
    EXPECT_NE(SetRouteMeasures(doc, 1, 1, {{1, 9}}).error.find("has no measure with the ID 9"),
              std::string::npos);
    EXPECT_NE(SetRouteMeasures(doc, 1, 1, {{9, 1}}).error.find("has no point with the ID 9"),
              std::string::npos);
    EXPECT_EQ(Assignments(), once);
    EXPECT_EQ(NewLogLines().size(), 2u);
    EXPECT_TRUE(Consistent(doc));
}

TEST_F(RouteChoiceTest, CancelLeavesNoFilesAndNoChange) {
    // Lists the test folder, the working folder and the config folder, so that a cancel creating
    // any file there would show.
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& dirPath : {dir.path(), std::filesystem::current_path(),
                                    std::filesystem::path(ProgramSettings::ConfigFolder())})
            for (const auto& e : std::filesystem::directory_iterator(dirPath))
                names.insert(e.path().string());
        return names;
    };
    const auto before = files();
    const TableImage image = Assignments();
    {
        RouteMeasureChoice c(doc);
        ASSERT_TRUE(c.Open(1, 1)) << c.error();
        Move(c, ChoiceSide::Train, 1, 2);
        Move(c, ChoiceSide::Route, 1, 1);
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(Assignments(), image);
    EXPECT_TRUE(NewLogLines().empty());
}

// ---- Failures -----------------------------------------------------------------------

// Something happens to the table between Open and Apply: Apply refuses and
// the table stays exactly as the sabotage left it.
TEST_F(RouteChoiceTest, ApplyRefusesATableThatIsClosedOrChangedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void()> sabotage;
        std::function<void()> repair;
        const char* why;
    };
    // Kept so that the closed case can reopen the table.
    const std::string file = doc.tableFileName(Table::MeasureInRoute);
    const std::vector<Case> cases = {
        {"closed", [&] { assignments().Close(); },
         [&] { ASSERT_TRUE(assignments().Open(file, 68, 2, true, true, true)); }, "is not open"},
        {"changed", [&] { ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, 2).ok); }, [] {},
         "changed while the choice was open"},
        {"route deleted", [&] { ASSERT_TRUE(DeleteRoute(doc, 1, 1).ok); }, [] {},
         "changed while the choice was open"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RouteMeasureChoice c(doc);
        ASSERT_TRUE(c.Open(1, 1)) << c.error();
        // After the changed case has assigned A/M2 to route 1 for good, A/M2 sits in the route
        // tree and cannot be ticked on the train side, hence the if.
        if (c.SetTicked(ChoiceSide::Train, 1, 2, true)) c.MoveToRoute();
        Move(c, ChoiceSide::Route, 2, 1);
        const TableImage before = Assignments();
        k.sabotage();
        const bool open = assignments().isOpen();
        // When the table was closed, it is read after repair and must match its state before
        // sabotage; otherwise it must match the sabotaged state exactly.
        const TableImage expected = open ? Assignments() : before;
        const auto logged = NewLogLines().size();
        const EditResult r = c.Apply();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(k.why), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("were not changed"), std::string::npos) << r.error;
        k.repair();
        EXPECT_EQ(Assignments(), expected);
        EXPECT_EQ(NewLogLines().size(), logged);
        EXPECT_TRUE(Consistent(doc));
    }
    // The last case deleted route 1, so route 2 is used; with the table closed even Open refuses.
    assignments().Close();
    RouteMeasureChoice c(doc);
    EXPECT_FALSE(c.Open(1, 2));
    EXPECT_NE(c.error().find("cannot be chosen"), std::string::npos) << c.error();
}

// The table can take one more record but the choice needs three: nothing
// any route can see changes, and once there is room again the same choice
// gives the IDs it would have given the first time.
TEST_F(RouteChoiceTest, ATableThatCannotGrowLeavesEveryAssignmentAsItWas) {
    ASSERT_TRUE(AddRoute(doc, 1, "R3").ok);
    RouteMeasureChoice c(doc);
    ASSERT_TRUE(c.Open(1, 3)) << c.error();
    c.SetAll(ChoiceSide::Train, true);
    ASSERT_TRUE(c.MoveToRoute());
    // Route 3 is new, so A/M1, A/M2 and B/M1 all need new records.
    ASSERT_EQ(c.pendingAppends(), 3u);

    const uint32_t count = assignments().count();
    const TableImage before = Assignments();
    const auto logged = NewLogLines().size();
    // A file of count records behind a 16-byte header.
    const uint64_t fileSize = 16 + uint64_t{count} * sizeof(MeasureInRouteRecord);
    EditResult failed;
    {
        // Room for one more record plus 10 bytes, not for three.
        testing::FileSizeLimit limit(fileSize + sizeof(MeasureInRouteRecord) + 10);
        ASSERT_TRUE(limit.applied());
        failed = c.Apply();
    }

    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("were not changed"), std::string::npos) << failed.error;
    // Only the old records are compared, since the one appended record stays behind.
    EXPECT_EQ(ImageOf(assignments(), count), before);
    ASSERT_EQ(assignments().count(), count + 1) << "one record could be appended";
    // The leftover record is invalid, has ID 0 and has zero slots, so no route or group counts it,
    // and route 3's next free ID stays 1.
    const auto& left = *assignments().Get<MeasureInRouteRecord>(count);
    EXPECT_EQ(left.hdr.valid, 0);
    EXPECT_EQ(left.hdr.id, 0) << "it belongs to no route";
    EXPECT_EQ(left.hdr.slot[0], 0);
    EXPECT_EQ(left.hdr.slot[1], 0);
    EXPECT_EQ(doc.NextFreeId(Table::MeasureInRoute, glid, {1, 3}), 1);
    EXPECT_EQ(RouteCounter(3), 0);
    EXPECT_EQ(NewLogLines().size(), logged);
    EXPECT_TRUE(Consistent(doc));

    // With the limit gone, the same choice succeeds and appends three new records after the
    // leftover one (count + 4 in all), with IDs 1 to 3 as a first success would have given.
    const EditResult r = c.Apply();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(assignments().count(), count + 4);
    EXPECT_EQ(doc.Find(Table::MeasureInRoute, glid, {1, 3, 1}), count + 1);
    EXPECT_EQ(doc.Find(Table::MeasureInRoute, glid, {1, 3, 2}), count + 2);
    EXPECT_EQ(doc.Find(Table::MeasureInRoute, glid, {1, 3, 3}), count + 3);
    // A/M2 (point 1, measure 2) got ID 2 at count + 2, and it has exactly one record.
    EXPECT_EQ(RecordsOf(3, 1, 2), std::vector<uint32_t>{count + 2});
    EXPECT_EQ(RouteCounter(3), 3);
    EXPECT_TRUE(Consistent(doc));
}

// ---- Scheme points ------------------------------------------------------------------

// Scheme S1 shows A and B; T is a temperature point.
TEST_F(RouteChoiceTest, SchemeChoiceShowsTicksAndAppliesThem) {
    SchemePointChoice c(doc);
    // Apply before any Open fails.
    EXPECT_FALSE(c.Apply().ok) << "not opened";
    EXPECT_FALSE(c.Open(1, 9));
    EXPECT_NE(c.error().find("has no scheme with the ID 9"), std::string::npos) << c.error();
    ASSERT_TRUE(c.Open(1, 1)) << c.error();
    auto ticks = [&] {
        std::string s;
        for (const ChoiceNode& n : c.nodes())
            s += n.label + (n.state == kChoiceTicked ? "+ " : " ");
        return s;
    };
    EXPECT_EQ(ticks(), "A+ B+ T ");
    EXPECT_EQ(c.nodes()[2].picture, 14);
    EXPECT_EQ(c.nodes()[2].key, MakeKeyFromIds(1, glid, {1, 3}));

    // Odd coordinates for B, to show that a revived placement keeps its old record's values.
    auto& b = Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 2});
    b.fieldX = 111;
    b.anchorY = 222;
    CTableFile& placements = doc.table(Table::PointInSchem);
    const uint32_t n = placements.count();
    // SetTicked names B by point ID 2, while Click takes a node index, here T's, so B goes out and
    // T comes in.
    ASSERT_TRUE(c.SetTicked(2, false));
    c.Click(2);
    EditResult r = c.Apply();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeSchemePoint);
    EXPECT_FALSE(Live(Table::PointInSchem, {1, 1, 2}));
    // T's placement is appended at index n with the next free placement ID, 3.
    ASSERT_EQ(placements.count(), n + 1);
    const auto& t = *placements.Get<PointInSchemRecord>(n);
    EXPECT_EQ(t.hdr.id, 3);
    const auto w = static_cast<uint32_t>(Settings().size(kSizeAnchorRadius));
    // Subtracts limit while v is greater, so v == limit stays. For example, 25 * 20 = 500 becomes
    // 500 - 377 = 123.
    auto wrap = [](uint32_t v, uint32_t limit) {
        while (v > limit) v -= limit;
        return v;
    };
    // New positions follow the record index n: the anchor at n * w and 25 * n, the field offset by
    // 124 and 47, each wrapped to the 496-by-377 area.
    EXPECT_EQ(t.anchorX, wrap(n * w, 496));
    EXPECT_EQ(t.anchorY, wrap(25 * n, 377));
    EXPECT_EQ(t.fieldX, wrap(n * w + 124, 496));
    EXPECT_EQ(t.fieldY, wrap(25 * n + 47, 377));
    // A and T are placed.
    EXPECT_EQ(Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount, 2);

    ASSERT_TRUE(c.Open(1, 1));
    EXPECT_EQ(ticks(), "A+ B T+ ");
    c.SetAll(true);
    ASSERT_TRUE(c.Apply().ok);
    // B revives in place with fieldX 111 and anchorY 222 intact, and the count rises to 3.
    EXPECT_EQ(placements.count(), n + 1) << "B comes back in its old record";
    EXPECT_EQ(Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 2}).fieldX, 111);
    EXPECT_EQ(Rec<PointInSchemRecord>(Table::PointInSchem, {1, 1, 2}).anchorY, 222);
    EXPECT_EQ(Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount, 3);

    c.SetAll(false);
    ASSERT_TRUE(c.Apply().ok);
    // Unticking everything removes all three placements.
    EXPECT_EQ(Rec<SchemRecord>(Table::Schem, {1, 1}).placementCount, 0);
    // Three Apply calls log three lines.
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>(3, "Add point(s) to schem 'PUMP/S1'")));
    EXPECT_TRUE(Consistent(doc));
}

}  // namespace
}  // namespace tandrel
