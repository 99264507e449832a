// The table file engine: file sizes and bytes it leaves, lookups, index repair.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "platform/Clock.h"
#include "storage/TableFile.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::TempDir;
using tandrel::testing::writeFile;

namespace {

constexpr uint32_t kSmallRecord = 60;  // the smallest record of the database

// A raw record image of kSmallRecord bytes, laid out as the tables hold it.
struct Rec {
    uint8_t bytes[kSmallRecord];
};

// A record image with a GLID, ancestor slots and own ID, as the tables hold them.
Rec MakeRecord(Glid glid, std::initializer_list<uint16_t> slots, uint16_t id,
               uint8_t qualifier = 0) {
    // The image is value-initialized, so every byte the header does not cover is zero.
    Rec r{};
    auto* h = reinterpret_cast<RecordHeader*>(r.bytes);
    h->glid = glid;
    int k = 0;
    // Slots are filled from slot[0] in the given order.
    for (uint16_t s : slots) h->slot[k++] = s;
    h->id = id;
    h->qualifier = qualifier;
    return r;
}

ObjectKey Key(Glid glid, std::initializer_list<uint16_t> ids, uint8_t qualifier = 0) {
    ObjectKey k;
    k.glid = glid;
    int i = 0;
    // ids are filled in order, so for a level-2 table the own ID comes third, after the two
    // ancestor slots.
    for (uint16_t id : ids) k.ids[i++] = id;
    k.qualifier = qualifier;
    return k;
}

// Each test gets a fresh folder; path names the table file, and its index lives at path +
// "_index".
class TableFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("db.point_in_schem");
    // The clock is frozen at one fixed second, so the header times and record stamps can be
    // compared with FromEpochSeconds and StampFromTime of that same value.
    ScopedClockOverride clock{1700000000};

    // A level-2 table like the placements on schemes.
    bool OpenTable(CTableFile& t) { return t.Open(path, kSmallRecord, 2, true, true, true); }
};

TEST_F(TableFileTest, NewTableHoldsHeaderAndReservedRecord) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    EXPECT_EQ(t.count(), 1u);
    t.Close();

    const auto table = readFile(path);
    const auto index = readFile(path + "_index");
    // A new table is a 16-byte header plus the reserved record (16 + 60 bytes). Its index is a
    // 16-byte header plus one 32-byte entry.
    ASSERT_EQ(table.size(), 16u + kSmallRecord);
    ASSERT_EQ(index.size(), 16u + 32u);
    // Both headers carry the time of the close.
    EXPECT_EQ(0, std::memcmp(table.data(), index.data(), 16));
    const SystemTime closed = FromEpochSeconds(1700000000);
    // Both headers begin with the 16-byte SystemTime of the close.
    EXPECT_EQ(0, std::memcmp(table.data(), &closed, 16));
    // The reserved record: zero but what every append writes.
    const uint8_t* r = table.data() + 16;
    // Byte 0 is the valid flag and byte 1 the status; the stamp starts at byte 40.
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0);
    const RecordStamp expected = StampFromTime(closed);
    EXPECT_TRUE(StampsEqual(*reinterpret_cast<const RecordStamp*>(r + 40), expected));
    // The sampled bytes lie outside the flag, the status and the stamp, so they stay zero.
    for (int i : {2, 3, 4, 8, 24, 43, 48, 51, 59}) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(index[16], 1);  // entry's valid flag
}

TEST_F(TableFileTest, AppendWithoutImageFillsWithFF) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    // With no image, the record starts as 0xFF, and the append then writes the flag, the status,
    // the stamp and zeros at bytes 48 to 51.
    const uint32_t i = t.AppendRecord(nullptr);
    ASSERT_EQ(i, 1u);
    const uint8_t* r = t.GetRecord(i);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[43], 0xFF) << "byte 3 of the stamp is not part of it";
    for (int b = 48; b < 52; ++b) EXPECT_EQ(r[b], 0);
    for (int b : {2, 3, 4, 8, 24, 47, 52, 59}) EXPECT_EQ(r[b], 0xFF) << b;
    const RecordStamp expected = StampFromTime(FromEpochSeconds(1700000000));
    EXPECT_TRUE(StampsEqual(*reinterpret_cast<const RecordStamp*>(r + 40), expected));
}

TEST_F(TableFileTest, BatchAppendIsWholeAndKeepsStampsWhenAsked) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    Rec images[3] = {MakeRecord(7, {1, 2}, 1), MakeRecord(7, {1, 2}, 2), MakeRecord(7, {1, 2}, 3)};
    for (Rec& r : images) {
        r.bytes[1] = 4;   // a status
        r.bytes[40] = 9;  // day of a recording made elsewhere
        std::memset(r.bytes + 48, 5, 4);
    }
    // With true as its third argument, the batch keeps each image's status (byte 1) and stamp day
    // (byte 40). The call returns the index of its first record, 1.
    ASSERT_EQ(t.AppendRecords(images, 3, true), 1u);
    // Without that flag, the append overwrites the status and the stamp. The three images are
    // appended at 1 to 3, so the next two start at 4.
    ASSERT_EQ(t.AppendRecords(images, 2), 4u);
    // A batch of zero records returns 0 and appends nothing, so the count is 1 reserved + 3 + 2 =
    // 6.
    EXPECT_EQ(t.AppendRecords(images, 0), 0u);
    EXPECT_EQ(t.count(), 6u);
    for (uint32_t i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* r = t.GetRecord(i);
        const bool kept = i <= 3;
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[1], kept ? 4 : 0);
        EXPECT_EQ(r[40], kept ? 9 : StampFromTime(FromEpochSeconds(1700000000)).day);
        // Bytes 48 to 51 are zeroed even when stamps are kept.
        for (int b = 48; b < 52; ++b) EXPECT_EQ(r[b], 0);
        // Records 4 and 5 repeat the keys of images 0 and 1. For i = 4, the lookup of ID 1 returns
        // 1, the lowest matching index, not 4.
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(7, {1, 2, uint16_t(kept ? i : i - 3)})),
                  kept ? i : i - 3);
    }
    t.Close();
    // 16 + 6 × 60 = 376 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 6u * kSmallRecord);
}

TEST_F(TableFileTest, FileGrowsByOneRecordPerAppend) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    for (int n = 0; n < 5000; ++n) {
        Rec r = MakeRecord(7, {1, 2}, static_cast<uint16_t>(n + 1));
        ASSERT_EQ(t.AppendRecord(&r), static_cast<uint32_t>(n + 1));
    }
    // The size is checked while the table is still open, so each append must have grown the file
    // by exactly one record: 16 + 5001 × 60 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 5001u * kSmallRecord);
    t.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 5001u * kSmallRecord);
    EXPECT_EQ(std::filesystem::file_size(path + "_index"), 16u + 5001u * 32u);
    CTableFile again;
    ASSERT_TRUE(OpenTable(again));
    EXPECT_EQ(again.count(), 5001u);
    // The IDs equal their append positions, so ID 4321 is found at index 4321 after a reopen.
    EXPECT_EQ(again.FindRecord(2, 1, nullptr, Key(7, {1, 2, 4321})), 4321u);
}

TEST_F(TableFileTest, OutOfRangeAccessFailsWithoutTouchingMemory) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    // count() is one past the last index, so using it as an index is out of range.
    EXPECT_EQ(t.GetRecord(t.count()), nullptr);
    EXPECT_EQ(t.lastError(), "Failed data index!");
    EXPECT_EQ(t.GetIndexEntry(99), nullptr);
    EXPECT_FALSE(t.SetValidFlag(99, 0));
    t.Close();
    // After Close, every access fails, and AppendRecord returns 0.
    EXPECT_EQ(t.GetRecord(0), nullptr);
    EXPECT_EQ(t.AppendRecord(nullptr), 0u);
    EXPECT_EQ(t.lastError(), "Error! Don't open table!");
}

TEST_F(TableFileTest, FindRecordRules) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    Rec a = MakeRecord(5, {1, 1}, 1, 0);
    Rec b = MakeRecord(5, {1, 1}, 2, 1);  // differs in the qualifier only from c at level <= 3
    Rec c = MakeRecord(5, {1, 1}, 2, 0);
    Rec d = MakeRecord(6, {1, 1}, 1, 0);  // another database
    const uint32_t ia = t.AppendRecord(&a), ib = t.AppendRecord(&b), ic = t.AppendRecord(&c),
                   id = t.AppendRecord(&d);

    // Level 2 compares the GLID and the first three ids: the two slots and the own ID.
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 1})), ia);
    // At level 2 the qualifier is ignored, so b, which comes before c, is the first match.
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 2}, 1)), ib)
        << "qualifier not compared below level 4";
    EXPECT_EQ(t.FindRecord(2, ib + 1, nullptr, Key(5, {1, 1, 2})), ic)
        << "search starts at the start index";
    // Level 4 compares five ids and the qualifier, so b (qualifier 1) is skipped in favour of c.
    EXPECT_EQ(t.FindRecord(4, 1, nullptr, Key(5, {1, 1, 2, 0, 0}, 0)), ic)
        << "qualifier compared at level 4";
    EXPECT_EQ(t.FindRecord(1, 1, nullptr, Key(6, {1, 1})), id);
    EXPECT_EQ(t.FindRecord(1, 1, nullptr, Key(5, {1, 1})), ia) << "first match by lowest index";

    // With no match, the result is 0 when the search starts at 1 or later and kNotFound when it
    // starts at 0, as in the scan lambdas further down.
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 9})), 0u);
    EXPECT_EQ(t.FindRecord(2, 0, nullptr, Key(5, {1, 1, 9})), kNotFound);

    // The flag is cleared in the record's byte 0 as well as in the index. Afterwards the level-1
    // lookup that found a moves on to b.
    ASSERT_TRUE(t.SetValidFlag(ia, 0));
    EXPECT_EQ(t.GetRecord(ia)[0], 0);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 1})), 0u)
        << "deleted records are never found";
    EXPECT_EQ(t.FindRecord(1, 1, nullptr, Key(5, {1, 1})), ib);
}

TEST_F(TableFileTest, FindWithStampIgnoresByteThree) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    Rec r = MakeRecord(5, {1, 1}, 1);
    const uint32_t i = t.AppendRecord(&r);
    // The stamp is copied from the stored record, so only the changes made below tell it apart.
    RecordStamp s = *reinterpret_cast<RecordStamp*>(t.GetRecord(i) + 40);
    s.unused = 0x5A;
    EXPECT_EQ(t.FindRecord(2, 1, &s, Key(5, {1, 1, 1})), i);
    s.second = static_cast<uint8_t>(s.second + 1);
    EXPECT_EQ(t.FindRecord(2, 1, &s, Key(5, {1, 1, 1})), 0u)
        << "one second apart is another recording";
}

TEST_F(TableFileTest, RekeyedRecordIsFoundUnderItsNewKey) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    for (uint16_t n = 1; n <= 3; ++n) {
        Rec r = MakeRecord(5, {1, 1}, n);
        t.AppendRecord(&r);
    }
    ASSERT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 2})), 2u);
    // The ID is rewritten in the record image only; the index keeps the old key until
    // RefreshIndexEntry is called.
    reinterpret_cast<RecordHeader*>(t.GetRecord(2))->id = 77;
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 2})), 2u)
        << "the index follows only a refresh";
    t.RefreshIndexEntry(2);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 2})), 0u);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 77})), 2u);
}

TEST_F(TableFileTest, NextFreeIdCountsDeletedRecordsAsTaken) {
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    uint16_t parent[2] = {1, 1};
    // The parent array holds the two ancestor slots that the IDs are counted under.
    EXPECT_EQ(t.NextFreeId(5, parent), 1);
    for (uint16_t id : {1, 2, 4}) {
        Rec r = MakeRecord(5, {1, 1}, id);
        t.AppendRecord(&r);
    }
    // Record 2 is deleted but keeps ID 2 taken, so the lowest free ID among 1, 2 and 4 is 3.
    t.SetValidFlag(2, 0);
    EXPECT_EQ(t.NextFreeId(5, parent), 3);
    uint16_t other[2] = {1, 2};
    EXPECT_EQ(t.NextFreeId(5, other), 1) << "IDs are unique per parent";
    EXPECT_EQ(t.NextFreeId(6, parent), 1) << "and per database";
}

TEST_F(TableFileTest, NextFreeIdIsZeroWhenAllTaken) {
    CTableFile t;
    // A level-0 table: records have no ancestor slots, so NextFreeId takes no parent.
    ASSERT_TRUE(t.Open(path, kSmallRecord, 0, true, true, true));
    for (uint32_t id = 1; id <= 0xFFFE; ++id) {
        Rec r = MakeRecord(5, {}, static_cast<uint16_t>(id));
        t.AppendRecord(&r);
    }
    // With every ID from 1 to 0xFFFE taken, the result is 0; IDs start at 1, so 0 cannot be
    // mistaken for a free ID.
    EXPECT_EQ(t.NextFreeId(5, nullptr), 0);
}

TEST_F(TableFileTest, LostIndexIsRebuiltAndReported) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        Rec r = MakeRecord(5, {1, 1}, 9);
        t.AppendRecord(&r);
    }
    std::filesystem::remove(path + "_index");
    CTableFile t;
    // Open reports the lost index as a failure, yet the table stays open with an index rebuilt
    // from its records, as the lookup that follows shows.
    EXPECT_FALSE(OpenTable(t));
    EXPECT_EQ(t.lastError(), "Index file is corrupt!");
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 9})), 1u);
    // Close writes an index that matches the records, so the next open succeeds.
    t.Close();
    CTableFile again;
    EXPECT_TRUE(OpenTable(again)) << "after a close the two files agree again";
}

TEST_F(TableFileTest, IndexFromTheLastCloseIsUsedOnlyWhenItDescribesTheRecords) {
    // Each case damages one entry of an index whose header and count are right.
    struct Case {
        const char* name;
        size_t offset;  // within entry 1
        uint8_t value;
    };
    // Offsets inside an entry: 0 is the valid flag, 8 lies in the GLID, and the ids start at 16
    // with two bytes each (16 + 2 is the second ancestor, 16 + 4 is the own ID).
    const Case cases[] = {
        {"valid byte cleared: a live record would vanish", 0, 0},
        {"own ID changed", 16 + 4, 42},
        {"GLID changed", 8, 6},
        {"ancestor changed", 16 + 2, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are made from scratch for each case, so damage never carries over.
        std::filesystem::remove(path);
        std::filesystem::remove(path + "_index");
        {
            CTableFile t;
            ASSERT_TRUE(OpenTable(t));
            Rec r = MakeRecord(5, {1, 1}, 9);
            t.AppendRecord(&r);
        }
        auto index = readFile(path + "_index");
        // Entry 1 starts after the 16-byte header and the reserved entry 0, at byte 16 + 32.
        index[16 + 32 + c.offset] = c.value;
        writeFile(path + "_index", index);
        CTableFile t;
        // Unlike a missing index, a damaged entry lets Open succeed; the repair shows only through
        // indexRebuilt.
        EXPECT_TRUE(OpenTable(t));
        EXPECT_TRUE(t.indexRebuilt());
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 9})), 1u);
        // ID 42 is not found, so the damaged own ID was not kept.
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 42})), 0u);
    }
    // The last case's table was closed when it went out of scope, which rewrote a matching index,
    // so this open uses the index as read.
    CTableFile intact;
    EXPECT_TRUE(OpenTable(intact));
    EXPECT_FALSE(intact.indexRebuilt()) << "an index that agrees with its records is used as read";
}

// A large table is checked against its index in parts: one damaged entry
// is found wherever it lies, at the ends of a part as well.
TEST_F(TableFileTest, DamagedEntryOfALargeTableIsFoundWhereverItLies) {
    constexpr uint32_t kRecords = 150000;
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        std::vector<Rec> images(kRecords - 1);
        for (uint32_t i = 1; i < kRecords; ++i)
            images[i - 1] = MakeRecord(5, {static_cast<uint16_t>(1 + i / 1000), 1},
                                       static_cast<uint16_t>(1 + i % 1000));
        ASSERT_EQ(t.AppendRecords(images.data(), kRecords - 1), 1u);
    }
    const auto intact = readFile(path + "_index");
    const uint32_t half = kRecords / 2;
    // Entries 1, 74999, 75000, 75001 and 149999 cover both ends and the middle of the table.
    for (const uint32_t entry : {1u, half - 1, half, half + 1, kRecords - 1}) {
        SCOPED_TRACE(entry);
        auto index = intact;
        index[16 + size_t{entry} * 32] = 0;  // the entry says deleted, the record is live
        writeFile(path + "_index", index);
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        EXPECT_TRUE(t.indexRebuilt());
        const auto* h = reinterpret_cast<const RecordHeader*>(t.GetRecord(entry));
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {h->slot[0], h->slot[1], h->id})), entry);
        t.Close();
        // Close writes a fresh index, so the intact bytes are put back to start each case from the
        // same file.
        writeFile(path + "_index", intact);
    }
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    EXPECT_FALSE(t.indexRebuilt());
}

// The index of a large table is read and checked block by block: damage in
// any field of an entry at either edge of a block (whatever the block's size
// in powers of two), in either half, is found, and the lookups then follow
// the records.
TEST_F(TableFileTest, DamagedEntryAtTheEdgeOfAReadBlockIsFound) {
    constexpr uint32_t kRecords = 150000;
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        std::vector<Rec> images(kRecords - 1);
        for (uint32_t i = 1; i < kRecords; ++i)
            images[i - 1] =
                MakeRecord(5, {static_cast<uint16_t>(1 + i / 1000), 1},
                           static_cast<uint16_t>(1 + i % 1000), static_cast<uint8_t>(i % 3));
        ASSERT_EQ(t.AppendRecords(images.data(), kRecords - 1), 1u);
    }
    const auto intact = readFile(path + "_index");
    struct Damage {
        const char* field;
        size_t offset;  // within the entry
        uint8_t value;
    };
    const Damage damages[] = {
        {"valid byte", 0, 0}, {"GLID", 12, 0x77}, {"own ID", 16 + 4, 0xEE}, {"qualifier", 28, 9}};
    std::vector<uint32_t> entries;
    const uint32_t half = kRecords / 2;
    // Block sizes 4096 to 32768, from base 0 and from base 75000, give each block's last and first
    // entry. For example, block 4096 from base 75000 gives entries 79095 and 79096.
    for (uint32_t block = 4096; block <= 32768; block *= 2)
        for (uint32_t base : {0u, half})
            for (uint32_t at : {base + block - 1, base + block})
                if (at > 0 && at < kRecords) entries.push_back(at);
    int round = 0;
    for (const uint32_t entry : entries) {
        // The damaged fields take turns, so each edge entry gets a different field.
        const Damage& d = damages[round++ % std::size(damages)];
        SCOPED_TRACE(::testing::Message() << "entry " << entry << ", " << d.field);
        auto index = intact;
        index[16 + size_t{entry} * 32 + d.offset] = d.value;
        writeFile(path + "_index", index);
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        EXPECT_TRUE(t.indexRebuilt());
        const auto* h = reinterpret_cast<const RecordHeader*>(t.GetRecord(entry));
        EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {h->slot[0], h->slot[1], h->id})), entry);
        const IndexEntry* e = t.GetIndexEntry(entry);
        ASSERT_NE(e, nullptr);
        // After the rebuild, the entry is read back from the record: flag 1, GLID 5 and qualifier
        // entry % 3.
        EXPECT_EQ(e->flags, 1);
        EXPECT_EQ(e->glid, 5u);
        EXPECT_EQ(e->qualifier, entry % 3);
        t.Close();
        writeFile(path + "_index", intact);
    }
    CTableFile t;
    ASSERT_TRUE(OpenTable(t));
    EXPECT_FALSE(t.indexRebuilt());
}

TEST_F(TableFileTest, TableHoldingBytesButNoWholeFirstRecordIsRefusedUntouched) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        for (uint16_t id = 1; id <= 3; ++id) {
            Rec r = MakeRecord(5, {1, 1}, id);
            t.AppendRecord(&r);
        }
    }
    const auto whole = readFile(path);
    const auto index = readFile(path + "_index");
    // Each size holds some bytes but not the whole reserved record (header 16 + 60), while the
    // index still lists four entries.
    for (size_t size : {size_t{1}, size_t{16}, size_t{16 + kSmallRecord - 1}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        writeFile(path, cut);
        CTableFile t;
        EXPECT_FALSE(OpenTable(t));
        EXPECT_FALSE(t.isOpen());
        EXPECT_TRUE(t.damaged());
        // The error text includes the table's path, and AppendRecord still returns 0 because the
        // table is not open.
        EXPECT_NE(t.lastError().find(path), std::string::npos) << t.lastError();
        EXPECT_EQ(t.AppendRecord(nullptr), 0u) << "a table that did not open takes no record";
        t.Close();
        EXPECT_EQ(readFile(path), cut) << "nothing is written to the damaged table";
        EXPECT_EQ(readFile(path + "_index"), index);
    }
    // A file of zero bytes is made afresh, giving one reserved record.
    writeFile(path, {});
    CTableFile t;
    EXPECT_TRUE(OpenTable(t)) << "an empty file holds nothing to lose: it is made afresh";
    EXPECT_EQ(t.count(), 1u);
    t.Close();

    // A creation cut short (header, part of the reserved record, no index
    // entry yet) is finished by the next open.
    for (const bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex ? "index with a header only" : "no index");
        // This file is 16 + 30 bytes, shorter than the refused 16 + 59 above, yet it opens. What
        // differs is the index: here there is none, or only a header.
        writeFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + 16 + kSmallRecord / 2));
        std::filesystem::remove(path + "_index");
        if (withIndex) writeFile(path + "_index", std::vector<uint8_t>(16, 7));
        CTableFile unfinished;
        EXPECT_TRUE(OpenTable(unfinished)) << unfinished.lastError();
        EXPECT_EQ(unfinished.count(), 1u);
    }
}

// A table that lost records is refused with both files as they were, when a
// missing table may be made and when it may not; only a table that may be
// made is made when it is missing or empty.
TEST_F(TableFileTest, TableThatLostRecordsIsRefusedUntouched) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        for (uint16_t id = 1; id <= 3; ++id) {
            Rec r = MakeRecord(5, {1, 1}, id);
            t.AppendRecord(&r);
        }
    }
    const auto whole = readFile(path);
    const auto index = readFile(path + "_index");
    struct Case {
        const char* name;
        long size;     // of the table file; -1: no table file
        long entries;  // in the index file; -1: no index file
        MissingTable ifMissing;
        TableDamage damage;  // None: the table opens
        uint64_t listed, held;
    };
    // A whole table here is 16 + 4 × 60 = 256 bytes, and its index is 16 + 4 × 32 = 144 bytes.
    const long record = kSmallRecord, header = 16;
    // listed is the number of entries the index holds, and held is the number of whole records,
    // counting the reserved one. For example, 16 + 2 × 60 + 7 bytes holds 2 records against 4
    // listed, which is refused even with Create.
    const Case cases[] = {
        {"cut in a record", header + 2 * record + 7, 4, MissingTable::Create,
         TableDamage::LostRecords, 4, 2},
        {"cut at a record's end", header + 3 * record, 4, MissingTable::Refuse,
         TableDamage::LostRecords, 4, 3},
        {"emptied", 0, 4, MissingTable::Refuse, TableDamage::LostRecords, 4, 0},
        {"emptied, no index", 0, -1, MissingTable::Refuse, TableDamage::Short, 0, 0},
        {"missing", -1, 4, MissingTable::Refuse, TableDamage::Missing, 4, 0},
        {"missing, no index", -1, -1, MissingTable::Refuse, TableDamage::Missing, 0, 0},
        // What stays legitimate: an index written before the last appends, a
        // lost index, a tail that a killed append left.
        {"index of an earlier close, torn tail", header + 4 * record + 7, 2, MissingTable::Refuse,
         TableDamage::None, 0, 0},
        {"no index", header + 4 * record, -1, MissingTable::Refuse, TableDamage::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::filesystem::remove(path + "_index");
        std::vector<uint8_t> cut = whole;
        // Resizing pads with 0xEE only when the size is past 256 bytes; that is how the torn-tail
        // case gets its 7 extra bytes. A size of -1 is clamped to 0.
        cut.resize(static_cast<size_t>(std::max(c.size, 0L)), 0xEE);
        if (c.size >= 0) writeFile(path, cut);
        std::vector<uint8_t> entries = index;
        entries.resize(static_cast<size_t>(header + 32 * std::max(c.entries, 0L)));
        if (c.entries >= 0) writeFile(path + "_index", entries);
        CTableFile t;
        // The last argument says what to do with a missing table; OpenTable leaves it out.
        const bool opened = t.Open(path, kSmallRecord, 2, true, true, true, c.ifMissing);
        if (c.damage == TableDamage::None) {
            EXPECT_TRUE(t.isOpen()) << t.lastError();
            EXPECT_EQ(t.count(), 4u);
            EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 3})), 3u);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(t.isOpen());
        EXPECT_EQ(t.damage(), c.damage);
        EXPECT_EQ(t.listedRecords(), c.listed);
        EXPECT_EQ(t.heldRecords(), c.held);
        EXPECT_NE(t.lastError().find(path), std::string::npos) << t.lastError();
        EXPECT_EQ(t.AppendRecord(nullptr), 0u);
        t.Close();
        // A refused open creates neither file when it was absent.
        EXPECT_EQ(std::filesystem::exists(path), c.size >= 0);
        if (c.size >= 0) {
            EXPECT_EQ(readFile(path), cut) << "the table is left as it was";
        }
        EXPECT_EQ(std::filesystem::exists(path + "_index"), c.entries >= 0);
        if (c.entries >= 0) {
            EXPECT_EQ(readFile(path + "_index"), entries);
        }
    }

    // A table that may be made is made when it is missing or empty.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing, may be made" : "empty, may be made");
        std::filesystem::remove(path);
        std::filesystem::remove(path + "_index");
        // Both files are removed first, so this empty table has no index listing records; unlike
        // the "emptied" case above, it is made afresh.
        if (!missing) writeFile(path, {});
        CTableFile t;
        EXPECT_TRUE(t.Open(path, kSmallRecord, 2, true, true, true, MissingTable::Create));
        EXPECT_EQ(t.count(), 1u);
    }
}

TEST_F(TableFileTest, IndexWithAnotherEntryCountIsRebuilt) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        for (uint16_t id : {3, 4}) {
            Rec r = MakeRecord(5, {1, 1}, id);
            t.AppendRecord(&r);
        }
    }
    auto index = readFile(path + "_index");
    // Dropping the last entry leaves a count that does not match the records, so the kept entries
    // are rebuilt too, even the one filled with garbage.
    index.resize(index.size() - 32);
    std::memset(index.data() + 16 + 32, 0xAB, 32);  // garbage in a kept entry
    writeFile(path + "_index", index);
    CTableFile t;
    EXPECT_TRUE(OpenTable(t));
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 3})), 1u);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 4})), 2u);
}

TEST_F(TableFileTest, IndexLeftByACrashIsNotTrusted) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        Rec r = MakeRecord(5, {1, 1}, 1);
        t.AppendRecord(&r);
    }
    // A program that changes a key and dies before closing the table.
    const pid_t child = fork();
    // _exit skips destructors, so the table is never closed, as after a crash.
    if (child == 0) {
        CTableFile t;
        OpenTable(t);
        reinterpret_cast<RecordHeader*>(t.GetRecord(1))->id = 2;
        t.RefreshIndexEntry(1);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CTableFile t;
    // The next open reports the index as corrupt and rebuilds it from the records, so the changed
    // ID 2 is found and ID 1 is not.
    EXPECT_FALSE(OpenTable(t));
    EXPECT_EQ(t.lastError(), "Index file is corrupt!");
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 2})), 1u);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 1})), 0u);
}

TEST_F(TableFileTest, TrailingPartialRecordIsIgnored) {
    {
        CTableFile t;
        ASSERT_TRUE(OpenTable(t));
        Rec r = MakeRecord(5, {1, 1}, 1);
        t.AppendRecord(&r);
    }
    auto bytes = readFile(path);
    // Seventeen extra bytes make a partial record after the last whole one.
    bytes.insert(bytes.end(), 17, 0xEE);
    writeFile(path, bytes);
    CTableFile t;
    OpenTable(t);
    // The count is 2: the reserved record and one whole record; the partial tail is not counted.
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t.FindRecord(2, 1, nullptr, Key(5, {1, 1, 1})), 1u);
    Rec r = MakeRecord(5, {1, 1}, 2);
    EXPECT_EQ(t.AppendRecord(&r), 2u) << "the append takes the place of the partial record";
    t.Close();
    // The new record is written over the partial one, giving 16 + 3 × 60 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 16u + 3 * kSmallRecord);
}

TEST_F(TableFileTest, GarbageFilesNeverCrash) {
    struct Case {
        const char* name;
        std::vector<uint8_t> table, index;
    };
    // A fixed seed makes the noise the same in every run.
    std::mt19937 rng(7);
    auto noise = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    };
    const std::vector<Case> cases = {
        {"empty table", {}, {}},
        {"random records, random index", noise(16 + 50 * kSmallRecord + 3), noise(16 + 50 * 32)},
        {"random records, short index", noise(16 + 50 * kSmallRecord), noise(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.table);
        writeFile(path + "_index", c.index);
        CTableFile t;
        // Open's result is not checked; whatever it reports, the table must end up open.
        OpenTable(t);
        ASSERT_TRUE(t.isOpen());
        for (uint32_t i = 0; i < t.count(); ++i) {
            ASSERT_NE(t.GetRecord(i), nullptr);
            // The level runs from 0 to 5 through i % 6, and each entry is looked up with its own
            // index entry as the key.
            t.FindRecord(static_cast<uint8_t>(i % 6), i, nullptr, *t.GetIndexEntry(i));
        }
        EXPECT_NE(t.AppendRecord(nullptr), 0u);
        t.Close();
    }
}

TEST_F(TableFileTest, SecondOpenerIsRefused) {
    CTableFile first, second;
    ASSERT_TRUE(OpenTable(first));
    EXPECT_FALSE(OpenTable(second));
    // The second opener is refused because the first holds the table; once the first closes, the
    // table opens again.
    EXPECT_TRUE(second.lockedByOther());
    EXPECT_FALSE(second.isOpen());
    first.Close();
    EXPECT_TRUE(OpenTable(second));
}

TEST_F(TableFileTest, PlainFileWithoutRecordsIsLeftEmpty) {
    CTableFile t;
    // With level 0 and all three flags false, the file has no header, no reserved record and no
    // index.
    ASSERT_TRUE(t.Open(path, kSmallRecord, 0, false, false, false));
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 1u);
    t.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(std::filesystem::exists(path + "_index"));
}

TEST_F(TableFileTest, PlainFileRecordsStartAtOffsetZero) {
    CTableFile t;
    ASSERT_TRUE(t.Open(path, kSmallRecord, 0, false, false, false));
    Rec r = MakeRecord(5, {}, 3);
    // Here records start at index 0, so the return value 0 is the first record and not a failure.
    EXPECT_EQ(t.AppendRecord(&r), 0u);
    EXPECT_EQ(t.count(), 1u);
    t.Close();
    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), kSmallRecord);
    // The own ID, 3, is at byte 4 of the record.
    EXPECT_EQ(bytes[4], 3);
}

// The same when records come as uploads bring them: runs of one key appended
// together, then single records of a run deleted, re-keyed away and back
// (the first, the last or one in the middle), and runs grown afterwards.
TEST_F(TableFileTest, LookupsAgreeWithAFullScanForRunsOfOneKey) {
    CTableFile t;
    ASSERT_TRUE(t.Open(path, kSmallRecord, 4, true, true, true));
    std::mt19937 rng(777);
    auto pick = [&](int n) { return static_cast<uint16_t>(rng() % n + 1); };
    // The scan is the reference lookup. It walks the entries from start, skips deleted entries and
    // other GLIDs, compares ids[0..level], and compares the qualifier only above level 3. With no
    // match, it returns 0 from a start of 1 or later and kNotFound from 0.
    auto scan = [&](uint8_t level, uint32_t start, const ObjectKey& k) -> uint32_t {
        for (uint32_t i = start; i < t.count(); ++i) {
            const IndexEntry& e = *t.GetIndexEntry(i);
            if (!e.flags || e.glid != k.glid) continue;
            bool same = true;
            for (int s = 0; s <= level; ++s) same = same && e.ids[s] == k.ids[s];
            if (same && (level <= 3 || e.qualifier == k.qualifier)) return i;
        }
        return start >= 1 ? 0 : kNotFound;
    };
    // Every first to seventh entry is sampled and looked up with its own key at every level from 0
    // to 5, from a random start at or before it, following matches up to 40 times.
    auto checkAll = [&](int step) {
        for (uint32_t i = 1; i < t.count(); i += 1 + rng() % 7) {
            const ObjectKey k = *t.GetIndexEntry(i);
            for (uint8_t level = 0; level <= 5; ++level) {
                uint32_t start = static_cast<uint32_t>(rng() % (i + 1));
                for (int walk = 0; walk < 40; ++walk) {
                    const uint32_t expected = scan(level, start, k);
                    ASSERT_EQ(t.FindRecord(level, start, nullptr, k), expected)
                        << "step " << step << " level " << int(level);
                    if (expected == 0 || expected == kNotFound) break;
                    start = expected + 1;
                }
            }
        }
    };
    std::vector<Rec> run;
    for (int step = 0; step < 300; ++step) {
        const int op = static_cast<int>(rng() % 8);
        if (op < 3 || t.count() < 10) {
            // A run of records sharing GLID and four slots, IDs 1..n.
            run.clear();
            // Small ranges make runs share ancestor slots often, so many keys collide.
            const uint16_t a = pick(3), b = pick(3), c = pick(4), d = pick(6);
            const int n = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < n; ++k)
                run.push_back(MakeRecord(1, {a, b, c, d}, static_cast<uint16_t>(k + 1),
                                         static_cast<uint8_t>(k % 2)));
            ASSERT_NE(t.AppendRecords(run.data(), static_cast<uint32_t>(run.size())), 0u);
        } else if (op < 4) {
            t.SetValidFlag(1 + rng() % (t.count() - 1), 0);
        } else if (op < 6) {
            // Re-key one record, then often back again.
            const uint32_t i = 1 + rng() % (t.count() - 1);
            auto* h = reinterpret_cast<RecordHeader*>(t.GetRecord(i));
            const int slot = static_cast<int>(rng() % 4);
            const uint16_t was = h->slot[slot];
            h->slot[slot] = pick(6);
            t.RefreshIndexEntry(i);
            // Half of the re-keyed records go back to their old slot, so a key removed and then
            // restored is tested too.
            if (rng() % 2) {
                h->slot[slot] = was;
                t.RefreshIndexEntry(i);
            }
        } else {
            checkAll(step);
        }
    }
    // A final pass checks the table as the 300 steps left it.
    checkAll(-1);
}

// Lookups through the key chains must give what a scan of the entries gives,
// whatever the mix of appends, deletions and re-keyed records.
TEST_F(TableFileTest, LookupsAgreeWithAFullScan) {
    CTableFile t;
    ASSERT_TRUE(t.Open(path, kSmallRecord, 4, true, true, true));
    std::mt19937 rng(12345);
    // GLIDs 1 to 2, slots 1 to 3 or 1 to 4, and IDs 1 to 5 make matches frequent.
    auto small = [&](int n) { return static_cast<uint16_t>(rng() % n + 1); };
    auto scan = [&](uint8_t level, uint32_t start, const ObjectKey& k) -> uint32_t {
        for (uint32_t i = start; i < t.count(); ++i) {
            const IndexEntry& e = *t.GetIndexEntry(i);
            if (!e.flags || e.glid != k.glid) continue;
            bool same = true;
            for (int s = 0; s <= level; ++s) same = same && e.ids[s] == k.ids[s];
            if (same && (level <= 3 || e.qualifier == k.qualifier)) return i;
        }
        return start >= 1 ? 0 : kNotFound;
    };
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 10);
        if (op < 5 || t.count() < 3) {
            Rec r = MakeRecord(small(2), {small(3), small(3), small(4), small(4)}, small(5),
                               static_cast<uint8_t>(rng() % 2));
            t.AppendRecord(&r);
        } else if (op < 6) {
            // The flag is set to 0 or 1, so deleted records also come back to life.
            t.SetValidFlag(1 + rng() % (t.count() - 1), static_cast<uint8_t>(rng() % 2));
        } else if (op < 7) {
            const uint32_t i = 1 + rng() % (t.count() - 1);
            reinterpret_cast<RecordHeader*>(t.GetRecord(i))->slot[rng() % 4] = small(3);
            t.RefreshIndexEntry(i);
        } else {
            const auto level = static_cast<uint8_t>(rng() % 6);
            const ObjectKey k = Key(small(2), {small(3), small(3), small(4), small(4), small(5), 0},
                                    static_cast<uint8_t>(rng() % 2));
            // The start can equal count(), one past the last entry; the scan then returns 0 with
            // no entries to walk.
            uint32_t start = static_cast<uint32_t>(rng() % (t.count() + 1));
            // Walk the whole group the way callers do: from each match onwards.
            for (int walk = 0; walk < 50; ++walk) {
                const uint32_t expected = scan(level, start, k);
                ASSERT_EQ(t.FindRecord(level, start, nullptr, k), expected) << "step " << step;
                if (expected == 0 || expected == kNotFound) break;
                start = expected + 1;
            }
        }
    }
}

}  // namespace
