#pragma once
// One table of fixed-size records in a file mapped into memory, with its index
// file of one 32-byte entry per record. Records are used in place by index; a
// pointer into a table is valid only until the next append to that table, so
// code fetches a record by its index each time it needs it and never keeps the
// pointer.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MappedFile.h"
#include "storage/KeyChains.h"
#include "storage/ObjectKey.h"
#include "storage/RecordHeader.h"

namespace tandrel {

// The key of a record at a level (the slot that receives the record's own ID):
// GLID from bytes 8..15, slots 0..4 from the ancestor fields, the own ID in
// slot `level`, the qualifier from byte 2.
ObjectKey MakeKey(const uint8_t* record, int level, Glid defaultGlid);

// Whether a table file in database mode that is shorter than its header and
// one record is what a creation cut short leaves behind (its index file is
// missing or holds no entry) rather than a table that lost its records.
bool IsUnfinishedTable(const std::string& path, uint64_t headerLength);

// The number of entries the index file at indexPath holds after its header; 0
// when it is missing or is no regular file.
uint64_t ListedRecords(const std::string& indexPath, uint64_t headerLength);

// What Open does with a table file in database mode that is missing, empty or
// too short to hold its reserved record. Only the creation of a database makes
// its tables: in a database that exists, such a table has lost its records,
// and one made anew would hide the loss and hand out the IDs of objects whose
// children are still stored.
enum class MissingTable { Create, Refuse };

// Why the last Open refused a table and left its files as they were.
enum class TableDamage {
    None,
    Missing,      // no table file (only with MissingTable::Refuse)
    Short,        // bytes, but not the header and one whole record
    LostRecords,  // the index lists more records than the table holds
};

// An index written at the table's last orderly close is compared entry by
// entry with the records before any of it is used. For a large table Open
// leaves that comparison (and then the building of the lookup chains the
// table's own lookups need) to a thread of its own, which only reads the
// records and the entries; every member that reads or changes entries,
// records or the mapping first waits for it, and an index found wanting is
// then built again from the records before the call goes on.
class CTableFile {
  public:
    CTableFile() = default;
    ~CTableFile();
    CTableFile(const CTableFile&) = delete;
    CTableFile& operator=(const CTableFile&) = delete;

    bool Open(const std::string& path, uint32_t recordSize, uint8_t keyLevel, bool withHeader,
              bool addReservedRecord, bool withIndexFile,
              MissingTable ifMissing = MissingTable::Create);
    bool Close();

    // Index of the new record; 0 on failure.
    uint32_t AppendRecord(const void* image);
    // Appends `n` records whose images lie back to back in `images` (none:
    // records of 0xFF bytes) with one write: all of them or, on failure, none.
    // Index of the first new record; 0 on failure or when n is 0.
    // With keepStamps the images' creation stamps and byte 1 (the status)
    // are written as given: records brought from elsewhere keep their own,
    // and each record is whole the moment it counts.
    uint32_t AppendRecords(const void* images, uint32_t n, bool keepStamps = false);
    // The same for images the caller no longer needs: they are made whole
    // where they lie (and so change) instead of in a copy.
    uint32_t AppendRecordsInPlace(void* images, uint32_t n, bool keepStamps = false);

    // Takes back the records from index `count` on, which an undone step had
    // appended: the table file and, at close, its index file lose them, so
    // the files are as they were before the append. False, with nothing
    // changed, when count is 0 or not below the number of records.
    bool DropRecordsFrom(uint32_t count);

    uint8_t* GetRecord(uint32_t index);
    template <typename T>
    T* Get(uint32_t index) {
        return reinterpret_cast<T*>(GetRecord(index));
    }
    const IndexEntry* GetIndexEntry(uint32_t index);
    bool SetValidFlag(uint32_t index, uint8_t value);
    void UpdateIndexEntry(uint32_t index, const void* image);
    void RefreshIndexEntry(uint32_t index);

    // First live match at or after start; 0 when nothing matches and start >= 1,
    // kNotFound when nothing matches and start is 0.
    uint32_t FindRecord(uint8_t compareLevel, uint32_t start, const RecordStamp* stamp,
                        const ObjectKey& key);

    // The smallest own ID 1..0xFFFE that no record (live or deleted) with this
    // GLID and these parent slots (slots 0..keyLevel-1) carries; 0 when none is free.
    uint16_t NextFreeId(Glid glid, const uint16_t* parentSlots);

    // Calls fn(index) for every record, live or deleted, whose GLID and first
    // `slotCount` ID slots equal the key's, in ascending order.
    template <typename Fn>
    void ForEachInGroup(int slotCount, const ObjectKey& key, Fn&& fn) {
        if (!m_open) return;
        AwaitCheck();
        for (uint32_t i = m_chains.First(slotCount, key, 0); i != KeyChains::kNil;
             i = m_chains.Next(slotCount, i))
            if (KeyChains::SamePrefix(m_entries[i], key, slotCount)) fn(i);
    }

    // After a change of the GLID of every record: rewrite the entries and drop
    // the lookup index, which the next lookup builds again.
    void RebuildIndex();
    // Writes the records changed in place to the disk and waits until they are there.
    void Flush();

    uint32_t count() const { return m_count; }
    uint32_t recordSize() const { return m_recordSize; }
    bool isOpen() const { return m_open; }
    uint8_t keyLevel() const { return m_keyLevel; }
    const std::string& path() const { return m_path; }
    const std::string& lastError() const { return m_lastError; }
    // True when the last Open failed because another program holds the file.
    bool lockedByOther() const { return m_locked; }
    // True when the last Open refused a damaged table (database mode),
    // leaving its files untouched; damage() says what is wrong.
    bool damaged() const { return m_damage != TableDamage::None; }
    TableDamage damage() const { return m_damage; }
    // With a damaged table: the records its index file lists, and the whole
    // records the table file holds.
    uint64_t listedRecords() const { return m_listed; }
    uint64_t heldRecords() const { return m_held; }
    // True when the last Open, or the check of the index it left running,
    // found an index file that did not describe the records (left by a
    // crash, or damaged) and built the index again. Waits for that check.
    bool indexRebuilt() {
        AwaitCheck();
        return m_indexRebuilt;
    }
    // The same, without waiting: only what Open itself found and rebuilt.
    bool indexRebuiltByOpen() const { return m_rebuiltByOpen; }
    // Called with this table when the check that Open left running found the
    // index wanting, at the moment its entries are built again from the
    // records, on the thread whose call waited for the check.
    void SetIndexRebuiltNotice(std::function<void(const CTableFile&)> notice) {
        m_rebuiltNotice = std::move(notice);
    }

  private:
    bool MapExisting();
    bool LoadIndex();
    void BuildEntry(uint32_t index, const uint8_t* record, IndexEntry& entry) const;
    void RebuildEntries();
    // Compares the entries from..to-1 with their records: false when one
    // disagrees, or when `stop` is set before the end.
    bool EntriesMatch(uint32_t from, uint32_t to, const std::atomic<bool>* stop) const;
    // Starts the comparison of every entry with its record on a thread of its
    // own; false when no thread was to be had.
    bool StartCheck();
    void RunCheck();
    // The one test that every use of entries, records or the mapping makes.
    void AwaitCheck() {
        if (m_checking) [[unlikely]]
            FinishCheck();
    }
    void FinishCheck();
    uint32_t AppendWhole(uint8_t* block, uint32_t n, bool keepStamps);
    bool FullyOpen() const { return m_file.isMapped(); }
    uint8_t* View() const { return m_file.data(); }
    void SetError(const std::string& text) { m_lastError = text; }
    // Stores the damage and its text; the result is false, for Open to return.
    bool Refuse(TableDamage damage, uint64_t listed, uint64_t held);
    // The text of a file that could not grow: a full disk says so.
    void SetGrowError(const char* otherwise, const std::string& path);

    uint32_t m_recordSize = 0;
    MappedFile m_file;
    int m_indexFd = -1;
    KeyChains::Entries m_entries;
    KeyChains m_chains{m_entries};
    std::array<uint8_t, 16> m_indexHeader{};
    std::array<uint8_t, 16> m_tableHeader{};
    bool m_open = false;
    bool m_locked = false;
    TableDamage m_damage = TableDamage::None;
    uint64_t m_listed = 0, m_held = 0;
    bool m_indexRebuilt = false;
    bool m_rebuiltByOpen = false;
    std::function<void(const CTableFile&)> m_rebuiltNotice;
    // The check left running by Open. m_checking belongs to the table's own
    // thread; the verdict and the chains are the checker's until it is joined.
    enum class Verdict : uint8_t { Stopped, Agrees, Disagrees };
    std::thread m_checker;
    bool m_checking = false;
    std::atomic<bool> m_stopCheck{false};
    Verdict m_verdict = Verdict::Stopped;
    bool m_freshIndex = false;  // the index file was missing or empty at open
    bool m_dropped = false;     // records were taken back: the index file shrinks at close
    std::string m_lastError;
    std::vector<uint8_t> m_appendBuffer;  // records being made whole before they are written
    uint32_t m_count = 0;
    uint8_t m_keyLevel = 0;
    uint16_t m_headerLength = 16;
    std::string m_path;
};

}  // namespace tandrel
