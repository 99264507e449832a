#pragma once
// A walk over the live records of a key group that reads ahead. The group's
// index entries are gathered first (they lie together and say which records
// are live); the bytes a walk reads of each record are then asked for some
// records before the walk comes to it, so that the waits for memory of a
// walk over thousands of results overlap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/ObjectKey.h"
#include "storage/TableFile.h"

namespace tandrel {

// The byte range of each record that a walk reads or writes: [from, to].
struct RecordBytes {
    uint32_t from = 0;
    uint32_t to = 0;
};

// The records of the group (GLID and first `slotCount` ID slots of `key`)
// whose index entry is live, in ascending order of index, with their place.
struct LiveRecord {
    uint8_t* record;
    uint32_t index;
    uint8_t qualifier;  // of its index entry
};
inline void GatherLiveRecords(CTableFile& table, int slotCount, const ObjectKey& key,
                              std::vector<LiveRecord>& out) {
    out.clear();
    table.ForEachInGroup(slotCount, key, [&](uint32_t i) {
        const IndexEntry* e = table.GetIndexEntry(i);
        if (!e || e->flags == 0) return;
        if (uint8_t* record = table.GetRecord(i)) out.push_back({record, i, e->qualifier});
    });
}

// A list for the gathered records of one walk at a time on this thread, which
// keeps its room from one walk to the next unless that grew past `keep`.
class LiveRecordList {
  public:
    explicit LiveRecordList(std::vector<LiveRecord>& list) : m_list(list) {}
    ~LiveRecordList() {
        constexpr size_t kKeep = size_t{1} << 16;
        if (m_list.capacity() > kKeep) std::vector<LiveRecord>().swap(m_list);
    }
    LiveRecordList(const LiveRecordList&) = delete;
    LiveRecordList& operator=(const LiveRecordList&) = delete;
    std::vector<LiveRecord>& operator*() { return m_list; }

  private:
    std::vector<LiveRecord>& m_list;
};

// Asks for the cache lines that hold `bytes` of a record.
inline void PrefetchRecord(const uint8_t* record, RecordBytes bytes, bool forWriting) {
    constexpr uintptr_t kLine = 64;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(record) + bytes.from) & ~(kLine - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(record) + bytes.to;
    for (uintptr_t line = first; line <= last; line += kLine) {
        if (forWriting)
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
        else
            __builtin_prefetch(reinterpret_cast<const void*>(line), 0);
    }
}

// Calls fn(const LiveRecord&) for every record gathered, in order, the
// `bytes` of the records ahead already on their way.
template <typename Fn>
void WalkAhead(const std::vector<LiveRecord>& records, RecordBytes bytes, bool forWriting,
               Fn&& fn) {
    constexpr size_t kAhead = 12;
    const size_t n = records.size();
    for (size_t j = 0; j < n && j < kAhead; ++j)
        PrefetchRecord(records[j].record, bytes, forWriting);
    for (size_t j = 0; j < n; ++j) {
        if (j + kAhead < n) PrefetchRecord(records[j + kAhead].record, bytes, forWriting);
        fn(records[j]);
    }
}

}  // namespace tandrel
