// Typical measures: their list order in byte 3, edits that survive a reopen
// and reach the measures made from them, and their addition to points with
// the name questions, linked twins, counters and log lines.
#include "editing/TypicalMeasureOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editing/MeasureRules.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// Every test runs with the clock held at this value by the fixture's clock member, so times the
// edits write do not depend on when the test runs.
constexpr int64_t kT0 = 1765000000;

using testing::LogMessages;

// Each test gets a database that has already been saved to a file in the fixture's directory, so
// Save, Close and Open can round-trip it and the track log beside it can be read back.
class TypicalTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // A failed save stops the test here, because every later check on reopening or on log
        // lines needs the file on disk.
        ASSERT_TRUE(SaveNewDatabase());
    }

    // The favorite table holds the typical measures: a record's index is its typical index, and
    // record 0 is reserved and never listed.
    CTableFile& Favorite() { return doc.table(Table::Favorite); }
    MeasureRecord* Typical(uint32_t i) { return Favorite().Get<MeasureRecord>(i); }
    MeasureRecord* Measure(uint32_t i) { return doc.table(Table::Measure).Get<MeasureRecord>(i); }
    PointRecord* Point(uint32_t i) { return doc.table(Table::Point).Get<PointRecord>(i); }

    // Byte 3 of favorite records 0..16.
    std::vector<int> Positions() {
        std::vector<int> p;
        // The vector has kOrderedTypicalRecords entries; the order cases below give 17, one for
        // each of records 0 to 16.
        for (uint32_t i = 0; i < kOrderedTypicalRecords; ++i) p.push_back(Typical(i)->hdr.edited);
        return p;
    }
    // Only as many records as the vector holds are written, and each value is narrowed to a byte;
    // the cases here stay within 0 to 17.
    void SetPositions(const std::vector<int>& p) {
        for (uint32_t i = 0; i < p.size(); ++i) Typical(i)->hdr.edited = static_cast<uint8_t>(p[i]);
    }
    // The record indexes in the order ReadTypicalMeasures lists them, which follows the positions
    // rather than the record order.
    std::vector<uint32_t> ListedIndexes() {
        std::vector<uint32_t> out;
        for (const auto& item : ReadTypicalMeasures(doc)) out.push_back(item.index);
        return out;
    }
    // The result is only EXPECTed, so a failed add still returns r.index and the test goes on to
    // fail at a later check.
    uint32_t AddPointIndex(uint16_t unit, const std::string& name, uint8_t channel = kChannelA) {
        const EditResult r = AddPoint(doc, unit, name, "", kPointVibration, channel);
        EXPECT_TRUE(r.ok) << r.error;
        return r.index;
    }
    // Counts the valid measure records that hang under the point: same glid, same slot[0], and
    // slot[1] equal to the point's id. The scan starts at 1 to skip reserved record 0. Tests
    // compare this count with the point's stored measureCount.
    uint16_t LiveMeasuresOf(uint32_t pointIndex) {
        const PointRecord* p = Point(pointIndex);
        uint16_t n = 0;
        CTableFile& m = doc.table(Table::Measure);
        for (uint32_t i = 1; i < m.count(); ++i) {
            const auto* r = m.Get<MeasureRecord>(i);
            if (r->hdr.valid && r->hdr.glid == p->hdr.glid && r->hdr.slot[0] == p->hdr.slot[0] &&
                r->hdr.slot[1] == p->hdr.id)
                ++n;
        }
        return n;
    }

    // Members are built before SetUp runs, so the fixed clock already covers the database saved
    // there.
    ScopedClockOverride clock{kT0};
    // The file the persistence test reopens after Close.
    std::string path = dir.file("plant.tdf");
};

// Record 0 is not listed, so list item k is record k + 1 at position k + 1.
TEST_F(TypicalTest, ANewDatabaseListsItsSixteenTypicalMeasuresInRecordOrder) {
    const auto items = ReadTypicalMeasures(doc);
    ASSERT_EQ(items.size(), 16u);
    for (uint32_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(items[k].index, k + 1);
        EXPECT_EQ(items[k].position, k + 1);
    }
    EXPECT_EQ(TypicalMeasureLabel(items[0]), "SLS-V [Standard overall level, MM/SEC.]");
    EXPECT_EQ(TypicalMeasureLabel(items[3]), "SPT-A [Time-domain peak-factor, M/S\u00B2.]");
    EXPECT_EQ(items[11].measureType, kMeasureSpectrum);
    EXPECT_EQ(items[11].rangeType, kRangeThirdOctave);
}

// moveToTop is the record index handed to NormalizeTypicalOrder, result is what that call returns,
// and after is byte 3 of every ordered record once it finishes.
struct OrderCase {
    const char* what;
    std::vector<int> before;  // byte 3 of records 0..16
    std::optional<uint32_t> moveToTop;
    bool result;
    std::vector<int> after;
};

// Record i at position i, with record 0 at 0: the order a new database has.
std::vector<int> Identity() {
    std::vector<int> p(17);
    for (int i = 0; i < 17; ++i) p[i] = i;
    return p;
}

// Record 1 at position 16 down to record 16 at position 1; record 0 keeps 0. Listing this gives
// records 16, 15, …, 1.
std::vector<int> Reversed() {
    std::vector<int> p(17);
    p[0] = 0;
    for (int i = 1; i < 17; ++i) p[i] = 17 - i;
    return p;
}

TEST_F(TypicalTest, ListPositionsAreMadeValidAndAnEditedOneMovesToTheTop) {
    // Records 1 and 2 share position 5. The expected result is Identity, so renumbering falls back
    // to record order instead of keeping the old relative order.
    std::vector<int> duplicate = {0, 5, 5, 3, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<int> tooLarge = Identity();
    tooLarge[9] = 17;
    std::vector<int> reservedNotFirst = Identity();
    // Record 0 takes position 4 and record 4 takes 0.
    std::swap(reservedNotFirst[0], reservedNotFirst[4]);  // record 4 would never be listed
    // Moving record 4 to the top gives it 1, pushes records 1 to 3 down one place (to 2, 3, 4) and
    // leaves records 5 and up as they were.
    std::vector<int> fourthToTop = Identity();
    fourthToTop[4] = 1;
    fourthToTop[1] = 2;
    fourthToTop[2] = 3;
    fourthToTop[3] = 4;
    // Reversed puts records 16, 15, 14 at positions 1, 2, 3. After moving 14 to the top: 14 is at
    // 1, 16 at 2, 15 at 3, and positions 4 and below are unchanged.
    std::vector<int> reversedThirdToTop = Reversed();  // record 14 is at position 3
    reversedThirdToTop[14] = 1;
    reversedThirdToTop[16] = 2;
    reversedThirdToTop[15] = 3;

    // The result is false only when nothing is written. Moving the record that is already on top
    // still returns true, and a record index past the ordered ones returns false.
    const std::vector<OrderCase> cases = {
        {"valid order is kept", Reversed(), std::nullopt, false, Reversed()},
        {"a repeated position renumbers", duplicate, std::nullopt, true, Identity()},
        {"a position out of range renumbers", tooLarge, std::nullopt, true, Identity()},
        {"the reserved record keeps position 0", reservedNotFirst, std::nullopt, true, Identity()},
        {"position 4 moves to the top", Identity(), 4u, true, fourthToTop},
        {"the top one stays", Identity(), 1u, true, Identity()},
        {"a move in a custom order", Reversed(), 14u, true, reversedThirdToTop},
        {"renumbered, then moved", duplicate, 4u, true, fourthToTop},
        {"a record beyond the ordered ones is not moved", Identity(), 17u, false, Identity()},
    };
    // Each case writes every position before it runs, so nothing carries over from one case to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetPositions(c.before);
        EXPECT_EQ(NormalizeTypicalOrder(doc, c.moveToTop), c.result);
        EXPECT_EQ(Positions(), c.after);
    }

    // The listing follows the positions: a reversed order lists the records from 16 down to 1.
    SetPositions(Reversed());
    const std::vector<uint32_t> reversedList = {16, 15, 14, 13, 12, 11, 10, 9,
                                                8,  7,  6,  5,  4,  3,  2,  1};
    EXPECT_EQ(ListedIndexes(), reversedList);
}

TEST_F(TypicalTest, EditsAreStoredInTheTableAndSurviveAReopen) {
    // Renaming record 4 moves it to the top. Record 9's description then moves 9 above it, and the
    // averages edit moves 4 back on top, which gives the order checked after the reopen.
    const TypicalEditResult renamed = RenameTypicalMeasure(doc, 4, "MY-PF");
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_TRUE(renamed.orderChanged);
    EXPECT_FALSE(renamed.kindChanged);
    ASSERT_TRUE(SetTypicalMeasureDescription(doc, 9, "Спектр насоса").ok);
    const TypicalEditResult averaged =
        EditTypicalMeasure(doc, 4, [](MeasureRecord& m) { m.averages = 32; });
    ASSERT_TRUE(averaged.ok);
    // The track log line is written here, once for the whole command, and not by the separate
    // edits.
    EndTypicalMeasuresCommand(doc, TypicalCommand::EditTypical, true);
    EXPECT_TRUE(doc.IsModified());

    // Saving, closing and reopening shows that both the texts and byte 3 are stored in the file,
    // not only in memory.
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();

    const auto items = ReadTypicalMeasures(doc);
    ASSERT_EQ(items.size(), 16u);
    // The last edited is on top, the one edited before it next.
    EXPECT_EQ(items[0].index, 4u);
    EXPECT_EQ(items[0].name, "MY-PF");
    EXPECT_EQ(items[1].index, 9u);
    EXPECT_EQ(items[1].description, "Спектр насоса");
    const std::vector<uint32_t> rest = {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    for (size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(items[k + 2].index, rest[k]);
    EXPECT_EQ(Typical(4)->averages, 32);
    // The edit changes the record's contents but keeps its header id, so the measures that refer
    // to typical 4 still find it.
    EXPECT_EQ(Typical(4)->hdr.id, 4) << "identity is kept";

    const auto log = LogMessages(dir.file("plant.track"));
    EXPECT_NE(std::find(log.begin(), log.end(), "Edit favorite measure(s)"), log.end());
}

TEST_F(TypicalTest, BadTextsAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        bool name;
        std::string text;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"empty name", true, "", "should not be empty"},
        {"name too long", true, "NINECHARS", "at most 8"},
        {"name not in the code page", true, "名前", "cannot be stored"},
        {"description too long", false, std::string(41, 'd'), "at most 40"},
        {"description not in the code page", false, "Ω-meter", "cannot be stored"},
    };
    // Positions and the raw bytes of record 6 are captured once. Every refused edit must leave
    // both of them exactly as they were.
    const std::vector<int> positions = Positions();
    MeasureRecord before;
    // A byte copy lets memcmp catch a change in any field, padding included.
    std::memcpy(&before, Typical(6), sizeof before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TypicalEditResult r = c.name ? RenameTypicalMeasure(doc, 6, c.text)
                                           : SetTypicalMeasureDescription(doc, 6, c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(std::memcmp(Typical(6), &before, sizeof before), 0);
        EXPECT_EQ(Positions(), positions);
    }
    // Index 99 is past the table and index 0 is the reserved record, so both are refused.
    EXPECT_FALSE(RenameTypicalMeasure(doc, 99, "X").ok);
    EXPECT_FALSE(EditTypicalMeasure(doc, 0, [](MeasureRecord&) {}).ok);
    // Typical measures may share a name.
    EXPECT_TRUE(RenameTypicalMeasure(doc, 6, "SLS-V").ok);
    // A store that changes nothing neither moves nor reaches anything.
    SetPositions(Reversed());
    // Storing the name record 6 already has reports ok but not changed, and leaves the reversed
    // order alone instead of moving 6 to the top.
    const TypicalEditResult same = RenameTypicalMeasure(doc, 6, "SLS-V");
    EXPECT_TRUE(same.ok);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(Positions(), Reversed());
}

TEST_F(TypicalTest, RangeTypeIntoAndOutOfOrdersShowsTheBandInOrders) {
    // SSF-D: frequency spectrum 2..500 Hz; in orders 0.02..5, kept in hundredths.
    const TypicalEditResult toOrders = SetTypicalMeasureRangeType(doc, 9, kRangeHarmonic);
    ASSERT_TRUE(toOrders.ok);
    EXPECT_TRUE(toOrders.kindChanged);
    const AcquisitionDescriptor& d = Typical(9)->descriptor;
    EXPECT_FLOAT_EQ(d.param1 / MeasureUnitsPerShown(d, 0), 0.02f);
    EXPECT_FLOAT_EQ(d.param2 / MeasureUnitsPerShown(d, 1), 5.0f);
    // Switching back to frequency gives exactly 2 and 500 Hz again, so the round trip through
    // orders keeps these band edges.
    ASSERT_TRUE(SetTypicalMeasureRangeType(doc, 9, kRangeFrequency).ok);
    EXPECT_FLOAT_EQ(Typical(9)->descriptor.param1, 2.0f);
    EXPECT_FLOAT_EQ(Typical(9)->descriptor.param2, 500.0f);
}

TEST_F(TypicalTest, AChangeReachesMeasuresWithoutDataAndDetachesTheOthers) {
    const uint16_t unit = AddUnit(doc).id;
    const uint32_t a = AddPointIndex(unit, "A");
    const uint32_t b = AddPointIndex(unit, "B");
    // Typical 8 on points a and b gives one measure each, in point order: index 0 belongs to a and
    // index 1 to b.
    const auto applied = ApplyTypicalMeasures(doc, {8}, {a, b}, nullptr);
    ASSERT_EQ(applied.added.size(), 2u);
    const uint32_t fresh = applied.added[0].measureIndex;
    const uint32_t recorded = applied.added[1].measureIndex;
    const MeasureRecord* r = Measure(recorded);
    // CreateDataSet returns 0 on failure. RecountMeasure refreshes dataSetCount, which is what
    // tells the edit that this measure already holds data.
    ASSERT_NE(doc.CreateDataSet(nullptr, r->hdr.glid, unit, r->hdr.slot[1], r->hdr.id), 0u);
    doc.RecountMeasure(recorded);
    ASSERT_EQ(Measure(recorded)->dataSetCount, 1);

    const TypicalEditResult edit = EditTypicalMeasure(doc, 8, [](MeasureRecord& m) {
        m.averagingType = kAveragingPeakHold;
        m.averages = 4;
        m.reliabilityLow = 0.5f;
        m.reliabilityHigh = 2.5f;
    });
    ASSERT_TRUE(edit.ok);
    // Both measures are counted as using typical 8 at the moment of the edit, even though only the
    // one without data takes the change.
    EXPECT_EQ(edit.measuresUsing, 2u);
    EXPECT_FALSE(edit.kindChanged);

    EXPECT_EQ(Measure(fresh)->averagingType, kAveragingPeakHold);
    EXPECT_EQ(Measure(fresh)->averages, 4);
    EXPECT_FLOAT_EQ(Measure(fresh)->reliabilityLow, 0.5f);
    EXPECT_FLOAT_EQ(Measure(fresh)->reliabilityHigh, 2.5f);
    EXPECT_EQ(Measure(fresh)->typicalMeasure(), 8);

    // The measure with data keeps its earlier settings (linear averaging, 8 averages) and loses
    // its link to the typical.
    EXPECT_EQ(Measure(recorded)->averagingType, kAveragingLinear);
    EXPECT_EQ(Measure(recorded)->averages, 8);
    EXPECT_EQ(Measure(recorded)->typicalMeasure(), kNoId);
    EXPECT_EQ(doc.table(Table::Measure).GetIndexEntry(recorded)->ids[4], kNoId)
        << "the index entry follows the detached reference";

    // A detached measure is no longer counted.
    EXPECT_EQ(PropagateTypicalMeasure(doc, 8), 1u);
    // Propagating from reserved index 0 or from kNoId reaches nothing.
    EXPECT_EQ(PropagateTypicalMeasure(doc, 0), 0u);
    EXPECT_EQ(PropagateTypicalMeasure(doc, kNoId), 0u);
}

TEST_F(TypicalTest, AddingMakesOneMeasurePerPointAndTypicalWithTwinsOnTheLinkedPoint) {
    const uint16_t unit = AddUnit(doc).id;
    const uint32_t a = AddPointIndex(unit, "A", kChannelA);
    const uint32_t b = AddPointIndex(unit, "B", kChannelB);
    const uint32_t linked = AddPointIndex(unit, "LINKED", kChannelB);
    // Point a is linked to point LINKED, and with syncLinkedMeasures on, every measure added to a
    // gets a twin on the linked point.
    Point(a)->assignedPoint = Point(linked)->hdr.id;
    doc.settings().syncLinkedMeasures = 1;

    std::vector<std::pair<uint32_t, std::string>> normalized;  // measure, its name at the time
    // The hook stores each measure's name at the time of the call. A name that matches the
    // typical's shows the rules ran after the name was written.
    doc.hooks().normalizeMeasure = [&](CTandrelDoc& d, uint32_t m, uint32_t p) {
        EXPECT_NE(p, 0u);
        normalized.emplace_back(m, ReadText(d.table(Table::Measure).Get<MeasureRecord>(m)->name));
    };
    // The typicals are given out of record order, and the added measures keep this order for each
    // point.
    const std::vector<uint32_t> typicals = {13, 1, 11};
    const auto r = ApplyTypicalMeasures(doc, typicals, {a, b}, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.added.size(), 6u);
    EXPECT_TRUE(r.changed());

    // Six measures come back point by point: entries 0 to 2 are a's with typicals 13, 1, 11, and
    // entries 3 to 5 are b's.
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const auto& added = r.added[k];
        const uint32_t point = k < 3 ? a : b;
        EXPECT_EQ(added.pointIndex, point);
        EXPECT_EQ(added.typicalIndex, typicals[k % 3]);
        const MeasureRecord* m = Measure(added.measureIndex);
        const MeasureRecord* t = Typical(typicals[k % 3]);
        EXPECT_EQ(m->hdr.id, added.measureId);
        EXPECT_EQ(m->hdr.slot[1], Point(point)->hdr.id);
        EXPECT_EQ(std::memcmp(m->name, t->name, kNameSize), 0);
        EXPECT_EQ(std::memcmp(&m->descriptor, &t->descriptor, sizeof m->descriptor), 0);
        EXPECT_EQ(m->typicalMeasure(), typicals[k % 3]);
        EXPECT_EQ(m->dataSetCount, 0);
        EXPECT_EQ(m->hdr.edited, 0) << "a list position is not an edited mark";
        EXPECT_EQ(m->hdr.qualifier, Point(point)->hdr.qualifier);
        EXPECT_EQ(m->channelA, point == a ? 1 : 0);
        EXPECT_EQ(m->channelB, point == b ? 1 : 0);
        if (point == a) {
            ASSERT_NE(added.twinIndex, 0u);
            const MeasureRecord* twin = Measure(added.twinIndex);
            EXPECT_EQ(twin->hdr.slot[1], Point(linked)->hdr.id);
            EXPECT_EQ(std::memcmp(twin->name, t->name, kNameSize), 0);
            EXPECT_EQ(twin->channelB, 1);
            EXPECT_EQ(twin->linkedPoint, Point(a)->hdr.id);
            EXPECT_EQ(twin->linkedMeasure, m->hdr.id);
            EXPECT_EQ(m->linkedPoint, Point(linked)->hdr.id);
            EXPECT_EQ(m->linkedMeasure, twin->hdr.id);
        } else {
            EXPECT_EQ(added.twinIndex, 0u);
            EXPECT_EQ(m->linkedPoint, kNoId);
        }
        // The measure rules see the measure as it is finally named.
        bool seen = false;
        for (const auto& [index, name] : normalized)
            if (index == added.measureIndex && name == ReadText(t->name)) seen = true;
        EXPECT_TRUE(seen);
    }
    // Each of a, b and linked ends with 3 measures, the linked point through its twins, and every
    // stored counter matches the live records.
    for (uint32_t p : {a, b, linked}) {
        EXPECT_EQ(Point(p)->measureCount, 3);
        EXPECT_EQ(LiveMeasuresOf(p), 3);
    }
    // The hook captures the local vector by reference, so it is cleared before the vector goes out
    // of scope.
    doc.hooks().normalizeMeasure = nullptr;

    // Nothing was logged: the command logs once when it ends.
    EXPECT_TRUE(LogMessages(dir.file("plant.track")).back().rfind("Add new point", 0) == 0);
    EndTypicalMeasuresCommand(doc, TypicalCommand::AddFromTypical, false);
    EXPECT_TRUE(LogMessages(dir.file("plant.track")).back().rfind("Add new point", 0) == 0);
    EndTypicalMeasuresCommand(doc, TypicalCommand::AddFromTypical, true);
    EXPECT_EQ(LogMessages(dir.file("plant.track")).back(), "Add measure(s) from favorite");
}

// Each point already holds SLS-V from typical 1 plus OTHER. The callback gets the name in use and
// returns a new one, or nullopt to leave the measure out. It also returns nullopt once the answers
// run out.
TEST_F(TypicalTest, AUsedNameIsAskedForAgainUntilItIsFreeOrTheMeasureIsLeftOut) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> answers;
        std::vector<std::string> asked;      // the used names the question named
        std::optional<std::string> created;  // the new measure's name
        std::string refusalPart;
    };
    const std::vector<Case> cases = {
        {"a new name", {"SLS-V2"}, {"SLS-V"}, "SLS-V2", ""},
        {"skipped", {std::nullopt}, {"SLS-V"}, std::nullopt, ""},
        {"a name that is used too, then a free one",
         {"OTHER", "SLS-V3"},
         {"SLS-V", "OTHER"},
         "SLS-V3",
         ""},
        {"a name too long", {"TOO-LONG-1"}, {"SLS-V"}, std::nullopt, "at most 8"},
        {"an empty name", {""}, {"SLS-V"}, std::nullopt, "should not be empty"},
        {"a name outside the code page", {"Ζ-1"}, {"SLS-V"}, std::nullopt, "cannot be stored"},
    };
    const uint16_t unit = AddUnit(doc).id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh point for each case keeps names from earlier cases out of the way.
        const uint32_t point = AddPointIndex(unit, "");
        ASSERT_EQ(ApplyTypicalMeasures(doc, {1}, {point}, nullptr).added.size(), 1u);
        ASSERT_TRUE(AddMeasure(doc, unit, Point(point)->hdr.id, 0, "OTHER").ok);
        // The record count before the second apply shows that a measure left out leaves no record
        // behind.
        const uint32_t recordsBefore = doc.table(Table::Measure).count();

        std::vector<std::string> asked;
        size_t next = 0;
        const auto r = ApplyTypicalMeasures(doc, {1}, {point}, [&](const std::string& used) {
            asked.push_back(used);
            return next < c.answers.size() ? c.answers[next++] : std::nullopt;
        });
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(asked, c.asked);
        if (c.created) {
            ASSERT_EQ(r.added.size(), 1u);
            EXPECT_EQ(ReadText(Measure(r.added[0].measureIndex)->name), *c.created);
            EXPECT_EQ(Point(point)->measureCount, 3);
        } else {
            EXPECT_TRUE(r.added.empty());
            EXPECT_EQ(doc.table(Table::Measure).count(), recordsBefore) << "nothing left behind";
            EXPECT_EQ(Point(point)->measureCount, 2);
        }
        // Only a measure the user declines counts as skipped. An answer that fails the name checks
        // goes to refusals instead, and that message names the original SLS-V.
        EXPECT_EQ(r.skipped, c.refusalPart.empty() && !c.created ? 1u : 0u);
        if (c.refusalPart.empty()) {
            EXPECT_TRUE(r.refusals.empty());
        } else {
            ASSERT_EQ(r.refusals.size(), 1u);
            EXPECT_NE(r.refusals[0].find(c.refusalPart), std::string::npos) << r.refusals[0];
            EXPECT_NE(r.refusals[0].find("SLS-V"), std::string::npos) << r.refusals[0];
        }
        EXPECT_EQ(Point(point)->measureCount, LiveMeasuresOf(point));
    }
}

TEST_F(TypicalTest, GivenTextsReplaceTheTypicalOnesAndBadInputsAddNothing) {
    const uint16_t unit = AddUnit(doc).id;
    const uint32_t point = AddPointIndex(unit, "P");
    // The texts given here replace the typical's name and description on the new measure.
    const auto named = ApplyTypicalMeasures(doc, {12}, {point}, nullptr, {"OCT-1", "Октавы"});
    ASSERT_EQ(named.added.size(), 1u);
    EXPECT_EQ(ReadText(Measure(named.added[0].measureIndex)->name), "OCT-1");
    EXPECT_EQ(ReadText(Measure(named.added[0].measureIndex)->description), "Октавы");

    struct Case {
        const char* what;
        std::vector<uint32_t> typicals, points;
        TypicalApplyTexts texts;
        std::string errorPart;
    };
    // Each error names the record at fault. In the cases that also hold a valid typical or point,
    // no measure is added either, so every input is checked before anything is written.
    const std::vector<Case> cases = {
        {"reserved typical record", {0}, {point}, {}, "record 0"},
        {"typical beyond the table", {1, 40}, {point}, {}, "record 40"},
        {"no such point", {1}, {point, 999}, {}, "record 999"},
        {"reserved point record", {1}, {0}, {}, "record 0"},
        {"name too long", {1}, {point}, {"NINECHARS", ""}, "at most 8"},
        {"description too long", {1}, {point}, {"", std::string(41, 'x')}, "at most 40"},
    };
    const uint32_t before = doc.table(Table::Measure).count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ApplyTypicalMeasures(doc, c.typicals, c.points, nullptr, c.texts);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(doc.table(Table::Measure).count(), before);
    }

    // A database that has never been saved is refused before anything else, with the string table
    // entry LoadString returns for 372.
    CTandrelDoc unsaved;
    unsaved.NewDatabase();
    const auto refused = ApplyTypicalMeasures(unsaved, {}, {}, nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, LoadString(372));
}

}  // namespace
}  // namespace tandrel
