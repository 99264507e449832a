// The check of a large table's index that the open leaves running: nothing
// reads or changes an entry, a record or the mapping before it is done, an
// index found wanting is rebuilt at the first such use and announced then,
// and a close before it is done leaves the index for the next open to check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "storage/TableFile.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::TempDir;
using tandrel::testing::writeFile;

namespace {

constexpr uint32_t kCheckedRecordSize = 60;
// Enough records for the check to run aside, over several of its blocks.
constexpr uint32_t kCheckedRecords = 60000;
constexpr Glid kCheckedGlid = 5;

// Record i (from 1) of the table: under parent (1 + i / 1000, 1), own ID 1 + i % 1000.
uint16_t ParentOf(uint32_t i) {
    return static_cast<uint16_t>(1 + i / 1000);
}
uint16_t IdOf(uint32_t i) {
    return static_cast<uint16_t>(1 + i % 1000);
}

std::vector<uint8_t> PointImage(uint16_t parent, uint16_t id) {
    std::vector<uint8_t> image(kCheckedRecordSize, 0);
    auto* h = reinterpret_cast<RecordHeader*>(image.data());
    h->glid = kCheckedGlid;
    h->slot[0] = parent;
    h->slot[1] = 1;
    h->id = id;
    return image;
}

ObjectKey KeyOf(uint16_t parent, uint16_t id) {
    ObjectKey k;
    k.glid = kCheckedGlid;
    k.ids[0] = parent;
    k.ids[1] = 1;
    k.ids[2] = id;
    return k;
}

class IndexCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CTableFile t;
        ASSERT_TRUE(Open(t));
        std::vector<uint8_t> images;
        images.reserve(size_t{kCheckedRecords - 1} * kCheckedRecordSize);
        for (uint32_t i = 1; i < kCheckedRecords; ++i) {
            const auto image = PointImage(ParentOf(i), IdOf(i));
            images.insert(images.end(), image.begin(), image.end());
        }
        ASSERT_EQ(t.AppendRecords(images.data(), kCheckedRecords - 1), 1u);
        t.Close();
        intactTable = readFile(path);
        intact = readFile(path + "_index");
        ASSERT_EQ(intact.size(), 16 + size_t{kCheckedRecords} * 32);
    }

    // A level-2 table like the placements on schemes, which counts the
    // notices of a rebuild found by the check.
    bool Open(CTableFile& t) {
        t.SetIndexRebuiltNotice([this](const CTableFile& table) {
            EXPECT_EQ(table.path(), path);
            ++notices;
        });
        return t.Open(path, kCheckedRecordSize, 2, true, true, true);
    }

    // Entry `entry` says deleted while its record is live.
    void DamageEntry(uint32_t entry) {
        auto index = intact;
        index[16 + size_t{entry} * 32] = 0;
        writeFile(path + "_index", index);
    }

    TempDir dir;
    std::string path = dir.file("db.point_in_schem");
    ScopedClockOverride clock{1700000000};
    std::vector<uint8_t> intactTable, intact;
    int notices = 0;
};

// Whatever the first use after the open, the damaged entry is rebuilt before
// it, the notice comes with it, and the use sees what the records say.
TEST_F(IndexCheckTest, DamagedEntryIsRebuiltAtTheFirstUse) {
    constexpr uint32_t kDamaged = kCheckedRecords / 2 + 17;
    const ObjectKey damagedKey = KeyOf(ParentOf(kDamaged), IdOf(kDamaged));
    struct Case {
        const char* use;
        std::function<void(CTableFile&)> run;
    };
    const Case cases[] = {
        {"lookup",
         [&](CTableFile& t) { EXPECT_EQ(t.FindRecord(2, 1, nullptr, damagedKey), kDamaged); }},
        {"walk of a group",
         [&](CTableFile& t) {
             bool seen = false;
             t.ForEachInGroup(2, damagedKey, [&](uint32_t i) { seen = seen || i == kDamaged; });
             EXPECT_TRUE(seen);
         }},
        {"free ID",
         [&](CTableFile& t) { EXPECT_EQ(t.NextFreeId(kCheckedGlid, damagedKey.ids), 1001); }},
        {"entry", [&](CTableFile& t) { EXPECT_EQ(t.GetIndexEntry(kDamaged)->flags, 1); }},
        {"record", [&](CTableFile& t) { EXPECT_NE(t.GetRecord(kDamaged), nullptr); }},
        {"append",
         [&](CTableFile& t) {
             const auto image = PointImage(999, 1);
             EXPECT_EQ(t.AppendRecord(image.data()), kCheckedRecords);
         }},
        {"deletion",
         [&](CTableFile& t) {
             EXPECT_TRUE(t.SetValidFlag(kDamaged, 1));
             EXPECT_EQ(t.GetIndexEntry(kDamaged)->flags, 1);
         }},
        {"taking back",
         [&](CTableFile& t) { EXPECT_TRUE(t.DropRecordsFrom(kCheckedRecords - 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        DamageEntry(kDamaged);
        notices = 0;
        {
            CTableFile t;
            ASSERT_TRUE(Open(t));
            EXPECT_FALSE(t.indexRebuiltByOpen()) << "the entries are compared aside";
            c.run(t);
            EXPECT_EQ(notices, 1) << "announced when it is rebuilt";
            EXPECT_EQ(t.FindRecord(2, 1, nullptr, damagedKey), kDamaged);
            EXPECT_TRUE(t.indexRebuilt());
            EXPECT_EQ(notices, 1);
        }
        // The index written at the close agrees with the records.
        CTableFile again;
        ASSERT_TRUE(Open(again));
        EXPECT_FALSE(again.indexRebuilt());
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(again.FindRecord(2, 1, nullptr, damagedKey), kDamaged);
        again.Close();
        writeFile(path, intactTable);
    }
}

// A close (or another open) that comes before the check is done writes no
// entry and makes the next open check again: a damaged index is found then,
// an intact one is used.
TEST_F(IndexCheckTest, CloseRightAfterOpenLeavesTheIndexToBeCheckedAgain) {
    for (const bool damaged : {false, true}) {
        for (const bool reopen : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (damaged ? "damaged" : "intact")
                                              << (reopen ? ", opened again" : ", closed"));
            if (damaged)
                DamageEntry(kCheckedRecords - 1);
            else
                writeFile(path + "_index", intact);
            const auto before = readFile(path + "_index");
            notices = 0;
            {
                CTableFile t;
                ASSERT_TRUE(Open(t));
                if (reopen) {
                    ASSERT_TRUE(Open(t));
                }
                t.Close();
            }
            EXPECT_EQ(notices, 0) << "nothing was rebuilt";
            const auto after = readFile(path + "_index");
            const auto table = readFile(path);
            ASSERT_EQ(after.size(), before.size());
            EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), before.begin() + 16))
                << "the entries are those the index held";
            EXPECT_EQ(0, std::memcmp(after.data(), table.data(), 16))
                << "both files carry the close time";
            CTableFile t;
            ASSERT_TRUE(Open(t));
            EXPECT_EQ(t.indexRebuilt(), damaged);
            EXPECT_EQ(t.GetIndexEntry(kCheckedRecords - 1)->flags, 1);
        }
    }
}

// The lookup chains that the check builds aside answer as the records say,
// and go on doing so after an append made right after the open.
TEST_F(IndexCheckTest, AppendRightAfterOpenAndLookupsFollowTheRecords) {
    const auto image = PointImage(ParentOf(kCheckedRecords / 2), 1001);
    {
        CTableFile t;
        ASSERT_TRUE(Open(t));
        ASSERT_EQ(t.AppendRecord(image.data()), kCheckedRecords);
        for (const uint32_t i :
             {1u, 999u, 1000u, kCheckedRecords / 2 - 1000, kCheckedRecords - 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.FindRecord(2, 1, nullptr, KeyOf(ParentOf(i), IdOf(i))), i);
            uint32_t group = 0;
            t.ForEachInGroup(2, KeyOf(ParentOf(i), 0), [&](uint32_t k) {
                EXPECT_EQ(t.GetIndexEntry(k)->ids[0], ParentOf(i));
                ++group;
            });
            // A thousand records to a parent, but for the reserved one.
            EXPECT_EQ(group, i < 1000 ? 999u : 1000u);
        }
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, KeyOf(ParentOf(kCheckedRecords / 2), 1001)),
                  kCheckedRecords);
        EXPECT_FALSE(t.indexRebuilt());
    }
    CTableFile t;
    ASSERT_TRUE(Open(t));
    EXPECT_EQ(t.count(), kCheckedRecords + 1);
    EXPECT_FALSE(t.indexRebuilt()) << "the appended record's entry was written at the close";
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, KeyOf(ParentOf(kCheckedRecords / 2), 1001)),
              kCheckedRecords);
    EXPECT_EQ(notices, 0);
}

}  // namespace
