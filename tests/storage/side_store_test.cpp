// The store beside the database: entries survive a reopen, an object's
// deletion takes its entries with it, Save As carries them over, and a file
// that is not a whole store is refused and left untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "store/SideStore.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// Each test gets its own temporary folder; db is the path of a database file, and the store's own
// file is derived from it by PathFor.
class SideStoreTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::string db = dir.file("plant.tdf");

    // Failure is recorded together with the error text, but the caller still gets the null
    // pointer, so the test can decide whether to stop with ASSERT.
    std::unique_ptr<SideStore> OpenOk(const std::string& path) {
        std::string error;
        auto store = SideStore::Open(path, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
};

TEST_F(SideStoreTest, EntriesSurviveAReopenAndAnAbsentFileIsAnEmptyStoreMadeOnlyAtTheFirstWrite) {
    // The store for plant.tdf lives beside it in the same folder, as plant.store.sqlite.
    EXPECT_EQ(SideStore::PathFor(db), dir.file("plant.store.sqlite"));
    {
        auto store = OpenOk(db);
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->Get("mask", {1, 2, 3}));
        EXPECT_TRUE(store->List("mask").empty());
        // Reading from an absent store does not create its file; only the first Put does.
        EXPECT_FALSE(std::filesystem::exists(SideStore::PathFor(db)));
        // The value holds a NUL byte and 0xFF, so it must be stored as raw bytes and not as a C
        // string.
        std::string bytes("a\0b\xff", 4);
        ASSERT_TRUE(store->Put("mask", {1, 2, 3}, bytes));
        // A second Put with the same kind and key replaces the value; this is why List("mask") has
        // one entry at the end.
        ASSERT_TRUE(store->Put("mask", {1, 2, 3}, bytes + "!"));  // replaces
        ASSERT_TRUE(store->Put("zone", {1}, "II rigid"));
    }
    auto store = OpenOk(db);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Get("mask", {1, 2, 3}), std::string("a\0b\xff!", 5));
    EXPECT_EQ(store->Get("zone", {1}), "II rigid");
    // Entries are keyed by kind and key together: the key {1,2,3} exists under "mask" but not
    // under "zone".
    EXPECT_FALSE(store->Get("zone", {1, 2, 3}));
    ASSERT_EQ(store->List("mask").size(), 1u);
}

TEST_F(SideStoreTest, KindsFromAPrefixAreTheKindsThatBeginWithItAndNoOthers) {
    auto store = OpenOk(db);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->ListKindsFrom("verdict/en/").empty());
    // Only "verdict/en/1" and "verdict/en/12" start with the prefix "verdict/en/". "verdict/en",
    // "verdict/en0", "verdict/ru/1", "verdict" and "mask" must be left out, so the prefix is
    // matched literally, including its trailing slash.
    for (const char* kind : {"verdict/en/1", "verdict/en/12", "verdict/ru/1", "verdict/en",
                             "verdict/en0", "verdict", "mask"})
        ASSERT_TRUE(store->Put(kind, {1, 2, 3}, kind));
    ASSERT_TRUE(store->Put("verdict/en/1", {4, 5, 6}, std::string("\0\xff", 2)));
    const auto found = store->ListKindsFrom("verdict/en/");
    // The result is sorted by kind and then by key: the two entries of "verdict/en/1" (keys
    // {1,2,3} and {4,5,6}) come before "verdict/en/12".
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, "verdict/en/1");
    EXPECT_EQ(found[0].key, (StoreKey{1, 2, 3}));
    EXPECT_EQ(found[1].kind, "verdict/en/1");
    EXPECT_EQ(found[1].value, std::string("\0\xff", 2));
    EXPECT_EQ(found[2].kind, "verdict/en/12");
    EXPECT_EQ(found[2].value, "verdict/en/12");
}

TEST_F(SideStoreTest, AStoreOpenedBeforeItsFileWasMadeSeesWhatAnotherConnectionWrote) {
    // This store is opened before its file exists. It must still see what another connection
    // writes afterwards, and its own later write must reach a new connection.
    auto early = OpenOk(db);  // no file yet
    ASSERT_TRUE(early);
    {
        auto other = OpenOk(db);
        ASSERT_TRUE(other->Put("zone-class", {1}, "2 rigid"));
    }
    EXPECT_EQ(early->Get("zone-class", {1}), "2 rigid");
    ASSERT_TRUE(early->Put("mask", {1, 1, 1}, "m"));
    EXPECT_EQ(OpenOk(db)->Get("mask", {1, 1, 1}), "m");
}

TEST_F(SideStoreTest, TheVersionMovesWithEveryChangeFromAnyConnectionAndOnlyThen) {
    auto store = OpenOk(db);
    ASSERT_TRUE(store);
    // A version exists even before the file is made, and it stays the same while nothing changes.
    const auto unmade = store->CurrentVersion();
    ASSERT_TRUE(unmade);
    EXPECT_EQ(store->CurrentVersion(), unmade) << "no file, nothing changed";
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"another connection makes the file", [&] { ASSERT_TRUE(OpenOk(db)->Put("k", {1}, "a")); }},
        {"a write here", [&] { ASSERT_TRUE(store->Put("k", {2}, "b")); }},
        {"a write elsewhere", [&] { ASSERT_TRUE(OpenOk(db)->Put("k", {2}, "c")); }},
        {"a removal here", [&] { ASSERT_TRUE(store->Remove("k", {2})); }},
        {"an object removed elsewhere", [&] { ASSERT_TRUE(OpenOk(db)->RemoveObject({1})); }},
        {"a transaction here",
         [&] { ASSERT_TRUE(store->Transaction([&] { return store->Put("k", {3}, "d"); })); }},
    };
    // Each change, including the first one where another connection creates the file, must move
    // the version. Reads done afterwards, here and through a new connection, must leave the
    // version unchanged.
    auto last = store->CurrentVersion();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto now = store->CurrentVersion();
        ASSERT_TRUE(now);
        EXPECT_NE(now, last);
        // Reading, here or elsewhere, changes nothing.
        store->List("k");
        OpenOk(db)->Get("k", {3});
        EXPECT_EQ(store->CurrentVersion(), now);
        last = now;
    }
}

TEST_F(SideStoreTest, RemovingAnObjectTakesTheEntriesOfEverythingBelowIt) {
    auto store = OpenOk(db);
    ASSERT_TRUE(store);
    // The empty key and {2,1,1} lie outside every removed object, so they must survive every case.
    const StoreKey keys[] = {{1}, {1, 1}, {1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {2, 1, 1}, {}};
    auto fill = [&] {
        for (const StoreKey& k : keys) ASSERT_TRUE(store->Put("k", k, "v"));
    };
    struct Case {
        StoreKey removed;
        size_t left;
    } cases[] = {{{1, 1, 1}, 6}, {{1, 1}, 4}, {{1}, 2}, {{3}, 7}};
    for (const Case& c : cases) {
        // The store is refilled before each case; because Put replaces existing values, there are
        // never more than seven entries.
        fill();
        ASSERT_TRUE(store->RemoveObject(c.removed));
        EXPECT_EQ(store->List("k").size(), c.left)
            << c.removed.unit << "/" << c.removed.point << "/" << c.removed.measure;
        EXPECT_TRUE(store->Get("k", {2, 1, 1}));
        EXPECT_TRUE(store->Get("k", {}));
    }
}

TEST_F(SideStoreTest, ATransactionIsKeptWholeOrNotAtAll) {
    auto store = OpenOk(db);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Put("k", {1}, "before"));
    // Returning false from the callback undoes both writes: the replacement of an existing value
    // and the new entry.
    EXPECT_FALSE(store->Transaction([&] {
        store->Put("k", {1}, "after");
        store->Put("k", {2}, "new");
        return false;
    }));
    EXPECT_EQ(store->Get("k", {1}), "before");
    EXPECT_FALSE(store->Get("k", {2}));
    EXPECT_TRUE(store->Transaction([&] { return store->Put("k", {2}, "new"); }));
    EXPECT_EQ(store->Get("k", {2}), "new");
}

TEST_F(SideStoreTest, SaveAsCarriesTheEntriesAndAStoreWithoutEntriesLeavesNoneBehind) {
    std::string copy = dir.file("copy.tdf");
    std::string other = dir.file("other.tdf");
    {
        auto store = OpenOk(db);
        ASSERT_TRUE(store->Put("mask", {1, 1, 1}, "m"));
        ASSERT_TRUE(store->CopyTo(copy));
        auto elsewhere = OpenOk(other);
        // other.tdf gets a store of its own, which the later Save As must remove.
        ASSERT_TRUE(elsewhere->Put("mask", {9}, "stale"));
    }
    EXPECT_EQ(OpenOk(copy)->Get("mask", {1, 1, 1}), "m");
    // Saving a database without a store over one that had a store.
    auto empty = OpenOk(dir.file("fresh.tdf"));
    ASSERT_TRUE(empty->CopyTo(other));
    EXPECT_FALSE(std::filesystem::exists(SideStore::PathFor(other)));
    // No temporary file with ".part-" in its name may be left anywhere in the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(SideStoreTest, AFileThatIsNotAWholeStoreIsRefusedWithItsNameAndLeftAsItIs) {
    std::string path = SideStore::PathFor(db);
    {
        auto store = OpenOk(db);
        // Two hundred values of 100 bytes each make the file reach past offset 4096, where the
        // spoilt-page case overwrites bytes.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(store->Put("k", {uint16_t(i)}, std::string(100, 'x')));
    }
    std::string whole = testing::readText(path);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text", "bearings 1 2 8 11 100 0\n"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"spoilt page",
         [&] {
             std::string b = whole;
             for (size_t i = 4096 + 8; i < 4096 + 400 && i < b.size(); ++i) b[i] = '\x5a';
             return b;
         }()},
    };
    for (const Case& c : cases) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes; }
        std::string error;
        EXPECT_FALSE(SideStore::Open(db, &error)) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(testing::readText(path), c.bytes) << c.what;
    }
    std::filesystem::remove(path);
    // A symbolic link to /dev/null in place of the store is refused as well, and the error names
    // the path.
    ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
    std::string error;
    EXPECT_FALSE(SideStore::Open(db, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace tandrel
