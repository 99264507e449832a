// The store beside the database as the program uses it: the old bearings
// file taken over once, Save As carrying the store along (and leaving the
// target as it was when the save fails), deletions taking their entries,
// stale entries never attaching to a new object, and a damaged store that
// the database opens and works without.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "editing/DocumentStore.h"
#include "editing/StructureEditing.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// True when any line holds part as a substring; an empty list gives false. The tests use it on log
// messages, so a message only has to contain the text, not equal it.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Installs the hook for its own lifetime and clears it with an empty function on destruction, so
// the hook is gone again even when an assertion leaves the scope early.
struct ScopedStepHook {
    explicit ScopedStepHook(std::function<bool(int)> hook) { SetSaveStepHook(std::move(hook)); }
    ~ScopedStepHook() { SetSaveStepHook({}); }
};

// A saved database with unit 1 (points 1 and 2, measure 1 on point 1) and
// unit 2 (point 1), and store entries on each of them.
class DocumentStoreTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        // Read after the first save, so db names the file on disk that the store sits beside.
        db = doc.Path();
        ASSERT_TRUE(AddUnit(doc).ok);
        ASSERT_TRUE(AddUnit(doc).ok);
        ASSERT_TRUE(AddPoint(doc, 1).ok);
        ASSERT_TRUE(AddPoint(doc, 1).ok);
        ASSERT_TRUE(AddPoint(doc, 2).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1).ok);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
    }

    // Opens the store beside the database at path; on failure the error text is reported as a
    // non-fatal failure and the null pointer is returned. Each call opens its own store object,
    // released when the caller drops it.
    std::unique_ptr<SideStore> Store(const std::string& path) {
        std::string error;
        auto store = OpenDocumentStore(path, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Puts the value "v" under class "k" for each key in kKeys. Keys of objects deleted by an
    // earlier case are put back too, which the deletion cases rely on when they run one after
    // another.
    void Fill() {
        auto store = Store(db);
        ASSERT_TRUE(store);
        for (StoreKey k : kKeys) ASSERT_TRUE(store->Put("k", k, "v"));
    }

    // The keys left under class "k", sorted so the comparison does not depend on the order the
    // store lists them in.
    std::vector<StoreKey> Left() {
        std::vector<StoreKey> keys;
        for (const auto& [k, v] : Store(db)->List("k")) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // One key per object of the fixture, its length giving the depth: {1} is unit 1, {1, 1} point
    // 1 of it, {1, 1, 1} measure 1 of that point.
    static constexpr StoreKey kKeys[] = {{1}, {1, 1}, {1, 1, 1}, {1, 2}, {2}, {2, 1}};
    std::string db;
};

TEST_F(DocumentStoreTest, DeletingAnObjectTakesItsEntriesAndThoseBelowIt) {
    struct Case {
        const char* what;
        std::function<EditResult(CTandrelDoc&)> remove;
        std::vector<StoreKey> left;
    };
    // One after the other, each on a store filled anew.
    const std::vector<Case> cases = {
        {"measure",
         [](CTandrelDoc& d) { return DeleteMeasure(d, 1, 1, 1); },
         {{1}, {1, 1}, {1, 2}, {2}, {2, 1}}},
        {"point", [](CTandrelDoc& d) { return DeletePoint(d, 1, 1); }, {{1}, {1, 2}, {2}, {2, 1}}},
        {"unit", [](CTandrelDoc& d) { return DeleteUnit(d, 1); }, {{2}, {2, 1}}},
    };
    // The cases share the document: the point case runs after the measure was deleted, and Fill
    // puts {1, 1, 1} back so the point's deletion has to take it too. Deleting unit 1 then leaves
    // only the keys starting with 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        const EditResult r = c.remove(doc);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<StoreKey> left = c.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Left(), left);
    }
}

TEST_F(DocumentStoreTest, EntriesLeftUnderTheIdsOfADeletedObjectNeverAttachToANewOne) {
    // As a deletion whose store could not be written leaves them.
    {
        auto store = Store(db);
        ASSERT_TRUE(store->Put("k", {3}, "stale unit"));
        ASSERT_TRUE(store->Put("k", {3, 1}, "stale point of it"));
        ASSERT_TRUE(store->Put("k", {2, 2}, "stale point"));
        ASSERT_TRUE(store->Put("k", {1, 2, 1}, "stale measure"));
        ASSERT_TRUE(store->Put("k", {2, 1}, "live"));
    }
    // The ids are asserted so the stale keys are exactly those of the new unit, point and measure;
    // {3, 1} goes as well although no point 3/1 is made, so a new unit takes the entries below it
    // too.
    ASSERT_EQ(AddUnit(doc).id, 3);
    ASSERT_EQ(AddPoint(doc, 2).id, 2);
    ASSERT_EQ(AddMeasure(doc, 1, 2).id, 1);
    EXPECT_EQ(Left(), (std::vector<StoreKey>{{2, 1}}));
}

TEST_F(DocumentStoreTest, ADeletionStandsWhenTheStoreIsDamagedAndTheFailureIsLogged) {
    const std::string path = SideStore::PathFor(db);
    { std::ofstream(path, std::ios::binary) << "not a store at all"; }
    // The store file holds text that is not a store, so the unit's store entries cannot be
    // removed; the unit is still deleted, the failure is logged, and the damaged file keeps every
    // byte.
    const EditResult r = DeleteUnit(doc, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(FindUnit(doc, 1), 0u);
    EXPECT_TRUE(
        Contains(testing::LogMessages(doc.logFile().Path()), "Store entries of 1 not removed"));
    EXPECT_EQ(testing::readText(path), "not a store at all");
}

TEST_F(DocumentStoreTest, SaveAsCarriesTheStoreUnderEitherIdentity) {
    Fill();
    // Both passes share the document: after the first Save As it sits at backup.tdf, so the second
    // pass copies from that copy rather than from db.
    for (CopyIdentity identity : {CopyIdentity::SameGlid, CopyIdentity::NewGlid}) {
        const std::string source = doc.Path();
        const std::string copy =
            dir.file(identity == CopyIdentity::SameGlid ? "backup.tdf" : "other.tdf");
        const StoredSaveAs saved = SaveAsWithStore(doc, copy, identity);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(saved.warning, "");
        EXPECT_EQ(doc.Path(), copy);
        EXPECT_EQ(Store(copy)->List("k").size(), std::size(kKeys));
        // The copy's store is its own: a change there leaves the original's alone.
        ASSERT_TRUE(Store(copy)->Put("k", {9}, "only in the copy"));
        EXPECT_FALSE(Store(source)->Get("k", {9}));
        // Removing {9} again leaves the copy with exactly the six entries of kKeys, which the next
        // pass, copying from it, counts.
        ASSERT_TRUE(Store(copy)->Remove("k", {9}));
    }
}

TEST_F(DocumentStoreTest, ADatabaseWithoutStoreSavedOverOneWithAStoreLeavesNoneBehind) {
    const std::string other = dir.file("other.tdf");
    {
        CTandrelDoc second;
        ASSERT_TRUE(second.NewDatabase());
        ASSERT_TRUE(second.SaveAs(other));
        ASSERT_TRUE(Store(other)->Put(kStoreZoneClass, {1}, "stale"));
    }
    const StoredSaveAs saved = SaveAsWithStore(doc, other);
    ASSERT_TRUE(saved.ok) << saved.error;
    // The target's old entry is not kept: no store file remains beside other.tdf.
    EXPECT_FALSE(fs::exists(SideStore::PathFor(other)));
}

TEST_F(DocumentStoreTest, AFailedSaveAsLeavesTheTargetAndItsStoreAsTheyWere) {
    Fill();
    const std::string other = dir.file("other.tdf");
    {
        CTandrelDoc second;
        ASSERT_TRUE(second.NewDatabase());
        ASSERT_TRUE(second.SaveAs(other));
        ASSERT_TRUE(Store(other)->Put("k", {7}, "the target's own"));
    }
    const std::string before = testing::readText(SideStore::PathFor(other));
    {
        // The hook refuses every step, so the save fails at its first; the scope removes the hook
        // before the checks below.
        ScopedStepHook failing([](int) { return false; });
        const StoredSaveAs saved = SaveAsWithStore(doc, other);
        EXPECT_FALSE(saved.ok);
        EXPECT_FALSE(saved.error.empty());
    }
    EXPECT_EQ(doc.Path(), db);
    EXPECT_EQ(testing::readText(SideStore::PathFor(other)), before);
    // No file with ".part-" in its name is left in the directory after the failed save.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(DocumentStoreTest, ADamagedStoreIsToldAtOpenAndTheDatabaseWorksWithoutIt) {
    const std::string path = SideStore::PathFor(db);
    { std::ofstream(path, std::ios::binary) << "SQLite format 3, and then nothing"; }
    const std::string bytes = testing::readText(path);
    doc.Close();
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    const std::string refused = LookAtStoreOnOpen(doc);
    EXPECT_NE(refused.find(path), std::string::npos) << refused;
    // Only the first nine characters of the refusal text are compared, so the check holds whatever
    // the message adds after them; position 0 means the message starts with them.
    EXPECT_EQ(refused.find(LoadString(str::kStoreRefused).substr(0, 9)), 0u) << refused;
    EXPECT_TRUE(Contains(testing::LogMessages(doc.logFile().Path()), path));
    // The database itself edits as ever.
    EXPECT_TRUE(AddUnit(doc).ok);
    // The edits succeed and the damaged file keeps its bytes, so editing goes on without touching
    // the store.
    EXPECT_TRUE(DeletePoint(doc, 1, 2).ok);
    EXPECT_EQ(testing::readText(path), bytes);
}

TEST_F(DocumentStoreTest, TheOldBearingsFileIsTakenOverOnceAndLeftOnDisk) {
    const std::string file = dir.file("plant.bearings");
    // A header line starting with "#" and three rows; the second row's element count is the word
    // "nine", and that row is not taken.
    const std::string text =
        "# unit point elements ball_mm pitch_mm angle_deg\n"
        "1 1 9 7.94 39.04 0\n"
        "1 2 nine 7.94 39.04 0\n"
        "2 1 16 10 60 15\n";
    { std::ofstream(file, std::ios::binary) << text; }
    doc.Close();
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    EXPECT_EQ(LookAtStoreOnOpen(doc), "");
    auto geometries = Store(db)->List(kStoreBearing);
    ASSERT_EQ(geometries.size(), 2u);
    EXPECT_EQ(geometries[0].first, (StoreKey{1, 1}));
    // The value is the row's text after the unit and the point, as written.
    EXPECT_EQ(geometries[0].second, "9 7.94 39.04 0");
    EXPECT_EQ(geometries[1].first, (StoreKey{2, 1}));
    EXPECT_EQ(testing::readText(file), text);
    EXPECT_TRUE(Contains(testing::LogMessages(doc.logFile().Path()), "taken over from " + file));

    // Once taken, the file is not read again, even when the store's
    // geometries are all gone.
    ASSERT_TRUE(Store(db)->Remove(kStoreBearing, {1, 1}));
    ASSERT_TRUE(Store(db)->Remove(kStoreBearing, {2, 1}));
    doc.Close();
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    // The reopen finds the file as before and the store empty, yet the file is not read again, so
    // whether it was taken over is not judged by the store's entries.
    EXPECT_EQ(LookAtStoreOnOpen(doc), "");
    EXPECT_TRUE(Store(db)->List(kStoreBearing).empty());
    EXPECT_EQ(testing::readText(file), text);
}

}  // namespace
}  // namespace tandrel
