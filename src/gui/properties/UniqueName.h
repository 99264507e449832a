#pragma once
// The identifier check of a save: names are compared as stored (case-
// sensitive, the whole field but its terminator) among the live records of
// the edited object's group.
#include <cstdint>
#include <cstring>

#include "storage/ObjectKey.h"
#include "storage/TableFile.h"

namespace tandrel::gui {

// Whether another live record of the group of `edited` (the records with its
// GLID and its first `level` ID slots) has its identifier. The edited record
// itself (`editedIndex`, and any record with its ID) does not count. The
// edit copy may be only the head of a `Stored` record.
template <class Stored, class Edited>
bool NameTakenInGroup(CTableFile& table, const Edited& edited, uint32_t editedIndex, int level) {
    ObjectKey group;
    group.glid = edited.hdr.glid;
    for (int i = 0; i < level; ++i) group.ids[i] = edited.hdr.slot[i];
    bool taken = false;
    table.ForEachInGroup(level, group, [&](uint32_t i) {
        const auto* other = i == editedIndex ? nullptr : table.Get<Stored>(i);
        if (other && other->hdr.valid && other->hdr.id != edited.hdr.id &&
            std::strncmp(other->name, edited.name, sizeof edited.name - 1) == 0)
            taken = true;
    });
    return taken;
}

}  // namespace tandrel::gui
