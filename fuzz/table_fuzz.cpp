// A table file with its index, as a database keeps it, from the input: the
// first byte picks the table's layout, the rest carries the table and the
// index (FuzzSupport.h). The table is opened, every record and index entry
// walked, every live record looked up by its key, a record with a free ID
// appended and found, the table closed and opened again. Whatever the bytes,
// nothing may crash, and after the reopening every record is as it was (live
// ones still live) and the appended one is found.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "storage/Database.h"
#include "storage/TableFile.h"

using namespace tandrel;
using namespace tandrel::fuzz;

namespace {

// Every table but the schemes, whose single record is larger than an input
// of useful size.
const TableInfo& PickTable(uint8_t byte) {
    int t = byte % (kTableCount - 1);
    if (t >= static_cast<int>(Table::Schem)) ++t;
    return kTables[t];
}

ObjectKey KeyOf(const IndexEntry& e) {
    ObjectKey key = e;
    key.flags = 0;
    return key;
}

// The lookup of a live entry's own key finds it, or a live entry of the same
// key before it.
void CheckFound(CTableFile& table, uint8_t level, uint32_t i, const ObjectKey& key,
                const RecordStamp* stamp) {
    const uint32_t found = table.FindRecord(level, 0, stamp, key);
    FUZZ_CHECK(found != kNotFound && found <= i);
    const IndexEntry* e = table.GetIndexEntry(found);
    FUZZ_CHECK(e != nullptr && e->flags != 0);
    FUZZ_CHECK(e->glid == key.glid);
    FUZZ_CHECK(std::memcmp(e->ids, key.ids, (level + 1u) * sizeof(uint16_t)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TableInfo& info = PickTable(data[0]);
    const FileSet files = SplitFiles(data + 1, size - 1, 2);
    const std::string path = FreshFolder("table") + "/fuzz." + info.name;
    WriteBytes(path, files[0]);
    WriteBytes(path + "_index", files[1]);

    CTableFile table;
    table.Open(path, info.recordSize, info.keyLevel, true, true, true);
    if (!table.isOpen()) return 0;
    const uint32_t count = table.count();
    const uint8_t level = info.keyLevel;

    std::vector<uint8_t> records;
    std::vector<IndexEntry> entries;
    records.reserve(static_cast<size_t>(count) * info.recordSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = table.GetRecord(i);
        const IndexEntry* entry = table.GetIndexEntry(i);
        FUZZ_CHECK(record != nullptr && entry != nullptr);
        records.insert(records.end(), record, record + info.recordSize);
        entries.push_back(*entry);
    }
    FUZZ_CHECK(table.GetRecord(count) == nullptr && table.GetIndexEntry(count) == nullptr);

    // Lookups by the entries' keys, with and without the record's stamp; a
    // bounded number, so that a large input stays quick.
    for (uint32_t i = 0, looked = 0; i < count && looked < 256; ++i) {
        if (entries[i].flags == 0) continue;
        ++looked;
        const ObjectKey key = KeyOf(entries[i]);
        CheckFound(table, level, i, key, nullptr);
        RecordStamp stamp;
        std::memcpy(&stamp, &records[static_cast<size_t>(i) * info.recordSize + 40], sizeof stamp);
        CheckFound(table, level, i, key, &stamp);
    }

    // A record with an ID that no record of its group carries, under the
    // GLID and parents of the first live entry (or none), on channel 0: the
    // free IDs of a table keyed at level 5 are those of channel 0, as the
    // group of five slots takes in the channel.
    ObjectKey parent{};
    for (const IndexEntry& e : entries)
        if (e.flags != 0) {
            parent = KeyOf(e);
            break;
        }
    const uint16_t freeId = table.NextFreeId(parent.glid, parent.ids);
    uint32_t appended = 0;
    ObjectKey newKey{};
    if (freeId != 0) {
        std::vector<uint8_t> image(info.recordSize, 0);
        auto* h = reinterpret_cast<RecordHeader*>(image.data());
        h->glid = parent.glid;
        for (int k = 0; k < level; ++k) h->slot[k] = parent.ids[k];
        h->id = freeId;
        appended = table.AppendRecord(image.data());
        FUZZ_CHECK(appended == count);
        newKey = MakeKey(table.GetRecord(appended), level, 0);
        FUZZ_CHECK(newKey.ids[level] == freeId);
        FUZZ_CHECK(table.FindRecord(level, 0, nullptr, newKey) == appended);
    }
    const uint32_t expected = count + (freeId != 0 ? 1 : 0);
    FUZZ_CHECK(table.count() == expected);
    table.Close();

    FUZZ_CHECK(table.Open(path, info.recordSize, info.keyLevel, true, true, true));
    FUZZ_CHECK(table.count() == expected);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = table.GetRecord(i);
        const IndexEntry* entry = table.GetIndexEntry(i);
        FUZZ_CHECK(record != nullptr && entry != nullptr);
        // The table's header is rewritten at every close; the records are not.
        const uint8_t* before = &records[static_cast<size_t>(i) * info.recordSize];
        FUZZ_CHECK(std::memcmp(record, before, info.recordSize) == 0);
        FUZZ_CHECK((entry->flags != 0) == (entries[i].flags != 0));
    }
    if (freeId != 0) FUZZ_CHECK(table.FindRecord(level, 0, nullptr, newKey) == appended);
    table.Close();
    return 0;
}
