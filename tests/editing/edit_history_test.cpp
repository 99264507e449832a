// The undo history: every kind of edit undone gives back the records, the
// index entries and the settings byte for byte, and redone gives back what
// the edit left; the files of a database whose steps were undone are those
// it had before them; a step whose records changed since is refused without
// writing anything; the side store's entries of a deleted object come back.
#include "editing/EditHistory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "editing/DataDeletion.h"
#include "editing/ObjectSaving.h"
#include "editing/StructureEditing.h"
#include "store/SideStore.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

using plant::PlantTest;

// Every record with its index entry, and the settings block.
struct State {
    // One byte string per table: each record followed by its index entry, from record 0 to the
    // last, so an appended or removed record changes the length.
    std::vector<std::vector<uint8_t>> tables;
    std::vector<uint8_t> settings;
    // Defaulted, so two states are equal only when every table's bytes and the settings bytes
    // match.
    bool operator==(const State&) const = default;
};

// Copies each table's records and index entries raw, then every byte of the settings struct, so
// the comparisons below are byte for byte and take in fields no helper reads.
State Capture(CTandrelDoc& doc) {
    State s;
    for (int i = 0; i < kTableCount; ++i) {
        CTableFile& t = doc.table(static_cast<Table>(i));
        std::vector<uint8_t> bytes;
        for (uint32_t k = 0; k < t.count(); ++k) {
            const uint8_t* rec = t.GetRecord(k);
            bytes.insert(bytes.end(), rec, rec + t.recordSize());
            const auto* entry = reinterpret_cast<const uint8_t*>(t.GetIndexEntry(k));
            bytes.insert(bytes.end(), entry, entry + sizeof(IndexEntry));
        }
        s.tables.push_back(std::move(bytes));
    }
    const auto* settings = reinterpret_cast<const uint8_t*>(&doc.settings());
    s.settings.assign(settings, settings + sizeof(DbSettings));
    return s;
}

// The name is both the test's name and the step's label; scopes are passed to Begin and are empty
// in every entry of kEdits.
struct EditCase {
    std::string name;
    std::function<bool(CTandrelDoc&)> run;
    std::vector<HistoryScope> scopes;
};

// Lets gtest print a case by its name.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

// Finds the measure by glid and its three ids and returns its record.
MeasureRecord* HeldMeasure(CTandrelDoc& d, Glid g, uint16_t u, uint16_t p, uint16_t m) {
    return d.table(Table::Measure).Get<MeasureRecord>(d.Find(Table::Measure, g, {u, p, m}));
}

// A key under glid g with all four ids 1, used both by the RecordingLabels edit and by the scope
// its step is given.
ObjectKey DataSetKey(Glid g) {
    ObjectKey key;
    key.glid = g;
    key.ids[0] = 1;
    key.ids[1] = 1;
    key.ids[2] = 1;
    key.ids[3] = 1;
    return key;
}

// Each lambda returns true only when its edit reported success, except RecordingLabels, which does
// not look at its save's result.
const std::vector<EditCase> kEdits = {
    {"AddUnit", [](CTandrelDoc& d) { return AddUnit(d, "NEW").ok; }, {}},
    {"AddPoint", [](CTandrelDoc& d) { return AddPoint(d, 1, "C").ok; }, {}},
    {"AddMeasure", [](CTandrelDoc& d) { return AddMeasure(d, 1, 1, 0, "M9").ok; }, {}},
    {"AddRoute", [](CTandrelDoc& d) { return AddRoute(d, 1, "R9").ok; }, {}},
    {"AddScheme", [](CTandrelDoc& d) { return AddScheme(d, 1, "S9").ok; }, {}},
    {"CopyUnit", [](CTandrelDoc& d) { return CopyUnit(d, 1, "PUMP2").ok; }, {}},
    {"CopyPoint",
     [](CTandrelDoc& d) { return CopyPoint(d, 1, 1, "A2", kDirectionVertical).ok; },
     {}},
    {"CopyMeasure", [](CTandrelDoc& d) { return CopyMeasure(d, 1, 1, 1, "M1COPY").ok; }, {}},
    {"CopyRoute", [](CTandrelDoc& d) { return CopyRoute(d, 1, 1, "R1COPY").ok; }, {}},
    {"CopyScheme", [](CTandrelDoc& d) { return CopyScheme(d, 1, 1, "S1COPY").ok; }, {}},
    {"DeleteUnit", [](CTandrelDoc& d) { return DeleteUnit(d, 1).ok; }, {}},
    {"DeletePoint", [](CTandrelDoc& d) { return DeletePoint(d, 1, 1).ok; }, {}},
    {"DeleteMeasure", [](CTandrelDoc& d) { return DeleteMeasure(d, 1, 1, 1).ok; }, {}},
    {"DeleteRoute", [](CTandrelDoc& d) { return DeleteRoute(d, 1, 1).ok; }, {}},
    {"DeleteScheme", [](CTandrelDoc& d) { return DeleteScheme(d, 1, 1).ok; }, {}},
    {"AssignMeasureToRoute",
     [](CTandrelDoc& d) { return AssignMeasureToRoute(d, 1, 2, 1, 2).ok; },
     {}},
    {"PlacePoints",
     [](CTandrelDoc& d) {
         return AssignPointsToScheme(d, 1, 1, {1, 3}).ok;
     },
     {}},
    {"RemovePlacement", [](CTandrelDoc& d) { return RemovePointFromScheme(d, 1, 1, 2).ok; }, {}},
    {"RenameUnit",
     [](CTandrelDoc& d) {
         const uint32_t i = d.Find(Table::Unit, d.glid(), {1});
         UnitRecord edited = *d.table(Table::Unit).Get<UnitRecord>(i);
         // Eight bytes: "MOTOR", the two written zeros and the literal's own terminator, so
         // nothing of the old name survives in the first eight bytes.
         std::memcpy(edited.name, "MOTOR\0\0", 8);
         return SaveUnit(d, i, edited) == SaveOutcome::Saved;
     },
     {}},
    {"AlarmSettings",
     [](CTandrelDoc& d) {
         const uint32_t i = d.Find(Table::Measure, d.glid(), {1, 1, 1});
         const uint32_t p = d.Find(Table::Point, d.glid(), {1, 1});
         MeasureRecord edited = *HeldMeasure(d, d.glid(), 1, 1, 1);
         edited.alarmingType = kAlarmUpper;
         edited.level1 = 2.5f;
         edited.level2 = 7.5f;
         return SaveMeasure(d, i, edited, p, nullptr) == SaveOutcome::Saved;
     },
     {}},
    {"DeleteDataSet", [](CTandrelDoc& d) { return DeleteDataSet(d, 1, 1, 1, 1).ok; }, {}},
    {"DeleteFreeData", [](CTandrelDoc& d) { return DeleteFreeData(d).ok; }, {}},
    {"RecordingLabels",
     [](CTandrelDoc& d) {
         ScalarRecord labels{};
         CTableFile& scalars = d.table(Table::Scalar);
         const ObjectKey key = DataSetKey(d.glid());
         // Takes the first record of group 4 whose valid flag is set; until one is found each
         // visited record is copied, so with none valid the last one visited is kept, and an empty
         // group leaves labels zeroed.
         scalars.ForEachInGroup(4, key, [&](uint32_t k) {
             if (!labels.hdr.valid) labels = *scalars.Get<ScalarRecord>(k);
         });
         // Six bytes: "LOOSE" and its terminator.
         std::memcpy(labels.label, "LOOSE", 6);
         SaveRecordingLabels(d, key, labels);
         return true;
     },
     {}},
};

// Runs the same test once for each entry of kEdits, each on a fresh PlantTest fixture.
class EditHistoryTest : public PlantTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditHistoryTest, UndoAndRedoGiveBackTheRecordsByteForByte) {
    const EditCase& c = GetParam();
    EditHistory history;
    const State before = Capture(doc);
    std::vector<HistoryScope> scopes = c.scopes;
    // RecordingLabels writes the scalar records of group 4 under the data set's key, so its step's
    // scope is widened to them; the other edits are given no scope.
    if (c.name == "RecordingLabels") scopes.push_back({Table::Scalar, 4, DataSetKey(glid)});
    history.Begin(doc, scopes);
    ASSERT_TRUE(c.run(doc));
    ASSERT_TRUE(history.Commit(doc, c.name));
    const State after = Capture(doc);
    // A step that changed nothing would let the undo checks below pass without proving anything.
    ASSERT_NE(after, before);
    EXPECT_EQ(history.UndoLabel(), c.name);

    // Undo and Redo return an empty string on success and an error text otherwise.
    EXPECT_EQ(history.Undo(doc), "");
    EXPECT_TRUE(Capture(doc) == before);
    EXPECT_TRUE(plant::Consistent(doc));
    // The step was the only one, so after its undo nothing is left to undo and it waits as the
    // redo.
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.RedoLabel(), c.name);

    EXPECT_EQ(history.Redo(doc), "");
    EXPECT_TRUE(Capture(doc) == after);
    // A second undo after the redo shows a redone step can be undone again.
    EXPECT_EQ(history.Undo(doc), "");
    EXPECT_TRUE(Capture(doc) == before);
}

// Names each instance after its case, so every case name must be a valid test name.
INSTANTIATE_TEST_SUITE_P(EachEdit, EditHistoryTest, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return info.param.name; });

// The file's bytes as char, so TableFiles can compare whole files with vector equality.
std::vector<char> FileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = testing::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// The files past their headers, which carry the time of the last close.
std::vector<std::vector<char>> TableFiles(const std::string& tdf) {
    std::vector<std::vector<char>> files;
    for (const std::string& name : DatabaseFileNames(tdf)) {
        // The .tdf and .track files are left out; only the table files are compared.
        if (name.size() >= 4 && (name.ends_with(".tdf") || name.ends_with(".track"))) continue;
        std::vector<char> bytes = FileBytes(name);
        // A file shorter than the 16 header bytes is compared whole.
        if (bytes.size() >= 16) bytes.erase(bytes.begin(), bytes.begin() + 16);
        files.push_back(std::move(bytes));
    }
    return files;
}

TEST_F(PlantTest, AfterEveryStepIsUndoneTheFilesAreThoseBeforeThem) {
    Reopen();
    // The files are read while the database is closed, both before and after the edits.
    doc.Close();
    const auto before = TableFiles(path);
    ASSERT_TRUE(doc.Open(path));
    EditHistory history;
    for (const EditCase& c : kEdits) {
        // RecordingLabels is left out: its step needs the widened scope that this loop does not
        // pass.
        if (c.name == "RecordingLabels") continue;
        history.Begin(doc);
        // Neither result is checked: each edit runs on what the ones before it left, and a refused
        // or empty edit only means no step is kept for it.
        c.run(doc);
        history.Commit(doc, c.name);
    }
    // At least ten steps are kept; the count is not fixed because an edit that changed nothing
    // keeps no step.
    EXPECT_GE(history.Labels().size(), 10u);
    EXPECT_EQ(history.UndoAll(doc), "");
    doc.Close();
    EXPECT_TRUE(TableFiles(path) == before);
    // Nothing about the files makes the next open rebuild an index.
    ASSERT_TRUE(doc.Open(path));
    for (int i = 0; i < kTableCount; ++i)
        EXPECT_FALSE(doc.table(static_cast<Table>(i)).indexRebuilt()) << kTables[i].name;
}

TEST_F(PlantTest, AStepThatChangedNothingIsNotKept) {
    EditHistory history;
    history.Begin(doc);
    // Begin followed by Commit with no change returns false and keeps no step.
    EXPECT_FALSE(history.Commit(doc, "nothing"));
    EXPECT_FALSE(history.CanUndo());
    // A refused edit changes nothing either.
    history.Begin(doc);
    // The copy is refused, so its step changed nothing and is not kept either.
    EXPECT_FALSE(CopyUnit(doc, 1, "FAN").ok);
    EXPECT_FALSE(history.Commit(doc, "refused"));
    EXPECT_FALSE(history.CanUndo());
}

TEST_F(PlantTest, StepsNestedInAStepBelongToIt) {
    EditHistory history;
    history.Begin(doc);
    ASSERT_TRUE(AddUnit(doc, "ONE").ok);
    history.Begin(doc);
    ASSERT_TRUE(AddUnit(doc, "TWO").ok);
    // The inner commit returns false and keeps nothing; its change belongs to the outer step, the
    // only label kept.
    EXPECT_FALSE(history.Commit(doc, "inner"));
    EXPECT_TRUE(history.Commit(doc, "outer"));
    EXPECT_EQ(history.Labels(), std::vector<std::string>{"outer"});
}

TEST_F(PlantTest, AnUndoOverRecordsChangedSinceIsRefusedAndWritesNothing) {
    EditHistory history;
    history.Begin(doc);
    ASSERT_TRUE(AddUnit(doc, "ONE").ok);
    history.Commit(doc, "one");
    history.Begin(doc);
    ASSERT_TRUE(DeletePoint(doc, 1, 1).ok);
    history.Commit(doc, "delete");
    // A change outside the history that the step did not touch leaves its
    // undo as it was.
    Rec<UnitRecord>(Table::Unit, {2}).name[1] = 'O';
    EXPECT_EQ(history.Undo(doc), "");
    EXPECT_TRUE(Live(Table::Point, {1, 1}));
    ASSERT_EQ(history.UndoLabel(), "one");
    // A unit appended since stands where the undo would cut the table, and
    // a record the step wrote was changed: neither is written over.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { ASSERT_TRUE(AddUnit(doc, "LATE").ok); },
             [&] {
                 CTableFile& units = doc.table(Table::Unit);
                 // In this change the last unit is the one the "two" step added.
                 units.Get<UnitRecord>(units.count() - 1)->name[0] = 'X';
             }}) {
        EditHistory again;
        again.Begin(doc);
        ASSERT_TRUE(AddUnit(doc).ok);
        again.Commit(doc, "two");
        change();
        const State blocked = Capture(doc);
        // The refusal names the step in quotes, writes nothing, and drops the step from both the
        // undo and the redo side.
        const std::string error = again.Undo(doc);
        EXPECT_NE(error.find("\"two\""), std::string::npos) << error;
        EXPECT_TRUE(Capture(doc) == blocked);
        EXPECT_FALSE(again.CanUndo());
        EXPECT_FALSE(again.CanRedo());
    }
}

TEST_F(PlantTest, AnUndoneDeletionBringsBackTheSideStoreEntriesOfTheObject) {
    std::string error;
    std::unique_ptr<SideStore> store = SideStore::Open(path, &error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Put("mask", {1, 1, 1}, "mask of A/M1"));
    ASSERT_TRUE(store->Put("zone", {2, 1, 1}, "zone of FAN/P/M"));
    EditHistory history;
    // The history captures only the store classes named here.
    history.SetStore(store.get(), {"mask", "zone"});
    history.Begin(doc);
    ASSERT_TRUE(DeleteUnit(doc, 1).ok);
    // The store part of the deletion is done inside the step, between Begin and Commit, so the
    // step holds the entry's removal.
    ASSERT_TRUE(store->RemoveObject({1}));
    ASSERT_TRUE(history.Commit(doc, "delete"));
    EXPECT_FALSE(store->Get("mask", {1, 1, 1}));
    EXPECT_EQ(history.Undo(doc), "");
    EXPECT_EQ(store->Get("mask", {1, 1, 1}), "mask of A/M1");
    EXPECT_EQ(history.Redo(doc), "");
    EXPECT_FALSE(store->Get("mask", {1, 1, 1}));
    // Redo takes the unit-1 entry again while the entry under unit 2 stays.
    EXPECT_EQ(store->Get("zone", {2, 1, 1}), "zone of FAN/P/M");
}

TEST_F(PlantTest, AStepTakesTheStoreAsItIsWhenItBeginsWhoeverChangedItSince) {
    std::string error;
    std::unique_ptr<SideStore> store = SideStore::Open(path, &error);
    ASSERT_TRUE(store) << error;
    std::unique_ptr<SideStore> elsewhere = SideStore::Open(path, &error);
    ASSERT_TRUE(elsewhere) << error;
    ASSERT_TRUE(store->Put("mask", {1, 1, 1}, "first"));
    // The history's own connection, and another one (a mask saved from the
    // command line; a deletion's store part, which opens a connection of its own).
    const struct {
        const char* what;
        SideStore* writer;
    } writers[] = {{"here", store.get()}, {"elsewhere", elsewhere.get()}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        EditHistory history;
        // Each pass builds a new history on the same connection, "store".
        history.SetStore(store.get(), {"mask"});
        history.Begin(doc);
        ASSERT_TRUE(AddUnit(doc).ok);
        ASSERT_TRUE(history.Commit(doc, "add"));
        // The writer changes the entry between the steps, outside any step.
        ASSERT_TRUE(w.writer->Put("mask", {1, 1, 1}, std::string("between steps ") + w.what));
        history.Begin(doc);
        ASSERT_TRUE(DeleteUnit(doc, 1).ok);
        ASSERT_TRUE(w.writer->RemoveObject({1}));
        ASSERT_TRUE(history.Commit(doc, "delete"));
        EXPECT_EQ(history.Undo(doc), "");
        // The undo gives back the value written between the steps, not "first": the step took the
        // store as it stood when it began, whichever connection wrote it.
        EXPECT_EQ(store->Get("mask", {1, 1, 1}), std::string("between steps ") + w.what);
        // What the undo wrote back is what the next step begins with.
        history.Begin(doc);
        // Removing through the writer inside a step and undoing shows that what the previous undo
        // wrote back is what this step began with.
        ASSERT_TRUE(w.writer->Remove("mask", {1, 1, 1}));
        ASSERT_TRUE(history.Commit(doc, "mask removed"));
        EXPECT_EQ(history.Undo(doc), "");
        EXPECT_EQ(store->Get("mask", {1, 1, 1}), std::string("between steps ") + w.what);
    }
}

}  // namespace
}  // namespace tandrel
