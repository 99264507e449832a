#pragma once
// Helpers shared by the files of the database tree; not for other users.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "navigation/DatabaseTree.h"
#include "storage/Database.h"

namespace tandrel::tree_detail {

// Comparison slot flag: the entry is ticked for display.
inline constexpr uint8_t kCompareChecked = 0x20;

// A key with the GLID and the first slots; every other byte 0.
inline ObjectKey NodeKey(Glid glid, std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

inline bool LiveEntry(CTableFile& table, uint32_t i) {
    const IndexEntry* e = table.GetIndexEntry(i);
    return e && e->flags != 0;
}

// Live records whose GLID and first `slots` IDs equal the key's, in table order.
template <typename Fn>
void EachLive(CTableFile& table, int slots, const ObjectKey& key, Fn&& fn) {
    table.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (LiveEntry(table, i)) fn(i);
    });
}

inline bool AnyLive(CTableFile& table, int slots, const ObjectKey& key) {
    bool any = false;
    EachLive(table, slots, key, [&](uint32_t) { any = true; });
    return any;
}

// The index entry of a record that a node was made from; false when the
// table no longer holds it (the database was closed without a rebuild).
inline bool EntryOf(CTandrelDoc& doc, Table t, uint32_t index, IndexEntry& out) {
    const IndexEntry* e = doc.table(t).GetIndexEntry(index);
    if (!e) return false;
    out = *e;
    return true;
}

inline bool IsFreeDataSet(const IndexEntry& e) {
    return e.ids[0] == kFreeDataUnit && e.ids[1] == kNoId && e.ids[2] == kNoId;
}

// The state of a parent's box from its children's, one child at a time:
// children without a box do not count; children that differ make it mixed.
inline CheckState Combine(CheckState soFar, CheckState next) {
    if (next == CheckState::None) return soFar;
    if (soFar == CheckState::None || soFar == next) return next;
    return CheckState::Mixed;
}

}  // namespace tandrel::tree_detail
