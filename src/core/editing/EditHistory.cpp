/*
 * Records undoable steps over the table files, the settings block and an optional side store. The
 * outermost Begin takes a Snapshot: whole copies of the structure tables, the valid flag and
 * status of every data record, full copies of scoped data records, the settings bytes and the
 * store entries. Commit compares the database with that snapshot and keeps only the differences as
 * a Step. Undo and Redo first check with Holds that the database still matches one side of the
 * step, then drop or re-append the appended records and write the other side with WriteSide and
 * WriteStore. Any failed check or write ends the whole history through Fail.
 */
#include "editing/EditHistory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "storage/DbSettings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The data tables are too large to copy at every step; what the edits do to
// them is clear or revive a record (its valid flag, byte 0) and judge it
// again (its status, byte 1), which is all a step remembers of them beyond
// its scopes.
bool CopiedWhole(Table t) {
    // Only the tables this returns true for are copied whole in Begin and compared record by
    // record in Commit; the three data tables get heads and scopes instead.
    return t != Table::Data && t != Table::Scalar && t != Table::Array;
}

Table TableAt(int i) {
    // Every loop over tables uses the index 0..kTableCount-1 as the Table value itself; WriteSide
    // and Redo take ascending order to mean parents before children.
    return static_cast<Table>(i);
}

uint32_t CountOf(CTandrelDoc& doc, Table t) {
    CTableFile& table = doc.table(t);
    // A closed table counts as empty. Begin then keeps nothing of it, and Commit sees no change
    // for it as long as it stays closed.
    return table.isOpen() ? table.count() : 0;
}

// The valid flag and the status of a record, as one number.
uint16_t HeadOf(CTableFile& table, uint32_t index) {
    const uint8_t* rec = table.GetRecord(index);
    // The low byte is the valid flag and the high byte the status, so bytes 1 and 3 give 0x0301. A
    // record GetRecord cannot give reads as 0, the same as a cleared record with status 0.
    return rec ? static_cast<uint16_t>(rec[0] | rec[1] << 8) : 0;
}

void WriteHead(CTableFile& table, uint32_t index, uint16_t head) {
    // The flag byte is set through the table's SetValidFlag rather than written in place; the
    // status byte is then written straight into the record.
    table.SetValidFlag(index, static_cast<uint8_t>(head & 0xFF));
    if (uint8_t* rec = table.GetRecord(index)) rec[1] = static_cast<uint8_t>(head >> 8);
}

bool SameBytes(CTableFile& table, uint32_t index, const Bytes& bytes) {
    const uint8_t* rec = table.GetRecord(index);
    // False for a missing record or for bytes whose length differs from the table's record size,
    // so Holds fails rather than comparing a partial record.
    return rec && bytes.size() == table.recordSize() &&
           std::memcmp(rec, bytes.data(), bytes.size()) == 0;
}

void WriteRecord(CTableFile& table, uint32_t index, const uint8_t* bytes) {
    uint8_t* rec = table.GetRecord(index);
    if (!rec) return;
    // Copies exactly recordSize bytes, so the caller's buffer must hold a full record; the
    // record's index entry is refreshed after its bytes change.
    std::memcpy(rec, bytes, table.recordSize());
    table.RefreshIndexEntry(index);
}

using StoreEntries = std::map<std::pair<std::string, StoreKey>, std::string>;
// Shared by the snapshots and steps that saw the same store.
using SharedEntries = std::shared_ptr<const StoreEntries>;

// Entries are keyed by kind and key, so Commit can find each one by lookup in the other map. A
// null store gives an empty map, and a step then records no store changes.
StoreEntries ReadStore(const SideStore* store, const std::vector<std::string>& kinds) {
    StoreEntries entries;
    if (!store) return entries;
    for (const std::string& kind : kinds)
        for (auto& [key, value] : store->List(kind)) entries[{kind, key}] = std::move(value);
    return entries;
}

}  // namespace

// version is empty when the store reported none; entries stays null until the first read.
struct EditHistory::StoreSeen {
    std::optional<SideStore::Version> version;
    SharedEntries entries;
};

namespace {

// The entries of the kinds as the store holds them now: those seen last
// while the store has not changed since, read anew otherwise. The version is
// taken before the read, so a change made during it is read again next time.
SharedEntries EntriesNow(const SideStore* store, const std::vector<std::string>& kinds,
                         EditHistory::StoreSeen& seen) {
    // A null store gets a default Version rather than none, so its empty map is read once and
    // reused. A store that reports no version is read anew on every call.
    const std::optional<SideStore::Version> version =
        store ? store->CurrentVersion() : std::optional<SideStore::Version>(SideStore::Version{});
    // Reuse hands back the same shared pointer, which is what lets Commit detect an unchanged
    // store by comparing pointers alone.
    if (seen.entries && version && seen.version == version) return seen.entries;
    seen.entries = std::make_shared<const StoreEntries>(ReadStore(store, kinds));
    seen.version = version;
    return seen.entries;
}

}  // namespace

// Built by the outermost Begin and consumed by Commit. counts covers every table; records, heads
// and scoped are filled only for the tables they apply to, indexed by table number.
struct EditHistory::Snapshot {
    std::array<uint32_t, kTableCount> counts{};
    std::array<Bytes, kTableCount> records;                // tables copied whole
    std::array<std::vector<uint16_t>, kTableCount> heads;  // of the data tables' records
    // Full copies of the data records named by the scopes, by index; Commit compares these whole
    // and leaves their heads out of the head diff.
    std::array<std::map<uint32_t, Bytes>, kTableCount> scoped;
    // Filled by a byte copy of the document's settings in Begin.
    std::unique_ptr<DbSettings> settings = std::make_unique<DbSettings>();
    // The store entries at Begin, possibly the very object an earlier step also saw.
    SharedEntries store;
};

namespace {

// One record rewritten in place, with its full bytes on each side.
struct RecordChange {
    uint32_t index;
    Bytes before, after;
};
// A data record whose valid flag or status changed, in the two-byte form HeadOf reads.
struct HeadChange {
    uint32_t index;
    uint16_t before, after;
};
// countAfter is never below countBefore in a kept step, because Commit ends the history when a
// table shrinks.
struct TableChange {
    uint32_t countBefore = 0, countAfter = 0;
    std::vector<RecordChange> records;
    std::vector<HeadChange> heads;
    Bytes appended;  // the records from countBefore on, as the step left them
};
// A run of consecutive differing settings bytes starting at offset, with both sides of equal
// length.
struct SettingsRange {
    uint32_t offset;
    Bytes before, after;
};
// No before value means the step added the entry; no after value means it removed it.
struct StoreChange {
    std::string kind;
    StoreKey key;
    std::optional<std::string> before, after;
};

}  // namespace

struct EditHistory::Step {
    std::string label;
    std::array<TableChange, kTableCount> tables;
    std::vector<SettingsRange> settings;
    std::vector<StoreChange> store;

    // Commit discards a step for which this is true, so every kept step changes at least one
    // thing.
    bool empty() const {
        return settings.empty() && store.empty() &&
               std::all_of(tables.begin(), tables.end(), [](const TableChange& t) {
                   return t.records.empty() && t.heads.empty() && t.countAfter == t.countBefore;
               });
    }
};

namespace {

enum class Side { Before, After };

// Whether the database holds what the step found (Before) or left (After),
// in every record, flag, settings byte and store entry the step touched.
bool Holds(CTandrelDoc& doc, const SideStore* store, const EditHistory::Step& step, Side side) {
    const bool after = side == Side::After;
    for (int i = 0; i < kTableCount; ++i) {
        const TableChange& c = step.tables[i];
        // Tables the step did not touch are not checked at all, so they may even be closed.
        if (c.countAfter == c.countBefore && c.records.empty() && c.heads.empty()) continue;
        CTableFile& table = doc.table(TableAt(i));
        // The count must match exactly. On the After side the appended records must still be
        // there; on the Before side they must be gone.
        if (!table.isOpen() || table.count() != (after ? c.countAfter : c.countBefore))
            return false;
        for (const RecordChange& r : c.records)
            if (!SameBytes(table, r.index, after ? r.after : r.before)) return false;
        for (const HeadChange& h : c.heads)
            if (HeadOf(table, h.index) != (after ? h.after : h.before)) return false;
        // Appended records are compared only on the After side. On the Before side the count check
        // already shows they are absent.
        if (after) {
            const uint32_t size = table.recordSize();
            for (uint32_t k = c.countBefore; k < c.countAfter; ++k) {
                const uint8_t* rec = table.GetRecord(k);
                const uint64_t at = static_cast<uint64_t>(k - c.countBefore) * size;
                if (!rec || std::memcmp(rec, c.appended.data() + at, size) != 0) return false;
            }
        }
    }
    const auto* settings = reinterpret_cast<const uint8_t*>(&doc.settings());
    for (const SettingsRange& r : step.settings) {
        const Bytes& want = after ? r.after : r.before;
        if (std::memcmp(settings + r.offset, want.data(), want.size()) != 0) return false;
    }
    for (const StoreChange& s : step.store) {
        // A step that changed store entries cannot be checked without a store, so it fails the
        // check.
        if (!store) return false;
        if (store->Get(s.kind, s.key) != (after ? s.after : s.before)) return false;
    }
    return true;
}

// Writes the rewritten records, heads and settings bytes of one side and leaves the appended
// records alone. That is why Undo drops them before calling this and Redo appends them first.
// Store entries go through WriteStore.
void WriteSide(CTandrelDoc& doc, const EditHistory::Step& step, Side side) {
    const bool after = side == Side::After;
    // Parents before children: a record revived never waits for its parent.
    for (int i = 0; i < kTableCount; ++i) {
        const TableChange& c = step.tables[i];
        CTableFile& table = doc.table(TableAt(i));
        for (const RecordChange& r : c.records)
            WriteRecord(table, r.index, after ? r.after.data() : r.before.data());
        for (const HeadChange& h : c.heads) WriteHead(table, h.index, after ? h.after : h.before);
    }
    auto* settings = reinterpret_cast<uint8_t*>(&doc.settings());
    for (const SettingsRange& r : step.settings) {
        const Bytes& want = after ? r.after : r.before;
        std::memcpy(settings + r.offset, want.data(), want.size());
    }
}

// All of the step's entries are written inside one Transaction. The lambda stops at the first Put
// or Remove that reports failure and returns false to it. A step without store changes succeeds
// even with no store; one with changes fails without a store.
bool WriteStore(SideStore* store, const EditHistory::Step& step, Side side, std::string* error) {
    if (step.store.empty()) return true;
    if (!store) return false;
    return store->Transaction(
        [&] {
            for (const StoreChange& s : step.store) {
                const std::optional<std::string>& want = side == Side::After ? s.after : s.before;
                const bool ok =
                    want ? store->Put(s.kind, s.key, *want) : store->Remove(s.kind, s.key);
                if (!ok) return false;
            }
            return true;
        },
        error);
}

}  // namespace

// The seen cache exists from construction, so EntriesNow always has one to fill.
EditHistory::EditHistory() : m_storeSeen(std::make_unique<StoreSeen>()) {}
EditHistory::~EditHistory() = default;

void EditHistory::SetStore(SideStore* store, std::vector<std::string> kinds) {
    // Steps that named entries of another store can no longer be checked.
    if (store != m_store) Clear();
    m_store = store;
    // The seen cache is reset even when the store is the same one, because the kinds read may have
    // changed.
    m_storeKinds = std::move(kinds);
    *m_storeSeen = {};
}

void EditHistory::Begin(CTandrelDoc& doc, const std::vector<HistoryScope>& scopes) {
    // Only the outermost Begin takes a snapshot; a nested one only deepens the count, and its
    // Commit only lowers it again.
    if (m_depth++ > 0) return;
    auto snap = std::make_unique<Snapshot>();
    for (int i = 0; i < kTableCount; ++i) {
        const Table t = TableAt(i);
        CTableFile& table = doc.table(t);
        const uint32_t count = CountOf(doc, t);
        snap->counts[i] = count;
        // A closed or empty table keeps no copy; any records it gains before Commit are taken as
        // appended.
        if (count == 0) continue;
        if (CopiedWhole(t)) {
            const uint8_t* first = table.GetRecord(0);
            if (first)
                snap->records[i].assign(first,
                                        first + static_cast<uint64_t>(count) * table.recordSize());
        } else {
            std::vector<uint16_t>& heads = snap->heads[i];
            heads.resize(count);
            for (uint32_t k = 0; k < count; ++k) heads[k] = HeadOf(table, k);
        }
    }
    for (const HistoryScope& scope : scopes) {
        const int i = static_cast<int>(scope.table);
        // Scopes on whole-copied tables are ignored because those tables are already copied
        // entirely; scopes on empty tables have nothing to copy.
        if (CopiedWhole(scope.table) || snap->counts[i] == 0) continue;
        CTableFile& table = doc.table(scope.table);
        // Each record of the group is stored under its index, so overlapping scopes just overwrite
        // the same copy.
        table.ForEachInGroup(scope.slotCount, scope.key, [&](uint32_t k) {
            const uint8_t* rec = table.GetRecord(k);
            if (rec) snap->scoped[i][k] = Bytes(rec, rec + table.recordSize());
        });
    }
    // The settings are treated as plain bytes here and in Commit's byte-by-byte diff.
    std::memcpy(snap->settings.get(), &doc.settings(), sizeof(DbSettings));
    snap->store = EntriesNow(m_store, m_storeKinds, *m_storeSeen);
    m_before = std::move(snap);
}

bool EditHistory::Commit(CTandrelDoc& doc, const std::string& label) {
    // Without an open step there is nothing to end; a nested Commit only closes its own level and
    // keeps no step.
    if (m_depth == 0) return false;
    if (--m_depth > 0) return false;
    // Moving the snapshot out means no stale snapshot is left behind, even when this Commit
    // returns early below.
    std::unique_ptr<Snapshot> snap = std::move(m_before);
    if (!snap) return false;
    auto step = std::make_unique<Step>();
    step->label = label;
    for (int i = 0; i < kTableCount; ++i) {
        const Table t = TableAt(i);
        CTableFile& table = doc.table(t);
        TableChange& c = step->tables[i];
        c.countBefore = snap->counts[i];
        c.countAfter = CountOf(doc, t);
        if (c.countAfter < c.countBefore) {
            // Records that went from the file cannot be written back here:
            // the steps before can no longer be checked either.
            Clear();
            return false;
        }
        // A closed table gives size 0, so every comparison made on it is empty.
        const uint32_t size = table.isOpen() ? table.recordSize() : 0;
        if (CopiedWhole(t)) {
            const Bytes& before = snap->records[i];
            // Each record that existed at Begin is compared with its copy. In five records where
            // only index 3 differs, one RecordChange for index 3 is kept, with both full byte
            // strings.
            for (uint32_t k = 0; k < c.countBefore; ++k) {
                const uint8_t* rec = table.GetRecord(k);
                const uint8_t* old = before.data() + static_cast<uint64_t>(k) * size;
                if (rec && std::memcmp(rec, old, size) != 0)
                    c.records.push_back({k, Bytes(old, old + size), Bytes(rec, rec + size)});
            }
        } else {
            const std::map<uint32_t, Bytes>& scoped = snap->scoped[i];
            for (const auto& [k, old] : scoped) {
                const uint8_t* rec = table.GetRecord(k);
                if (rec && std::memcmp(rec, old.data(), size) != 0)
                    c.records.push_back({k, old, Bytes(rec, rec + size)});
            }
            const std::vector<uint16_t>& heads = snap->heads[i];
            for (uint32_t k = 0; k < c.countBefore; ++k) {
                const uint16_t now = HeadOf(table, k);
                // Heads of scoped records are skipped because their RecordChange already restores
                // bytes 0 and 1 along with the rest.
                if (now != heads[k] && !scoped.count(k)) c.heads.push_back({k, heads[k], now});
            }
        }
        // Records past countBefore are kept as one block in their final state; Undo drops them and
        // Redo appends this block.
        if (c.countAfter > c.countBefore) {
            const uint8_t* first = table.GetRecord(c.countBefore);
            if (first)
                c.appended.assign(
                    first, first + static_cast<uint64_t>(c.countAfter - c.countBefore) * size);
        }
    }
    const auto* now = reinterpret_cast<const uint8_t*>(&doc.settings());
    const auto* old = reinterpret_cast<const uint8_t*>(snap->settings.get());
    // Differing bytes are grouped into runs. If bytes 4 to 6 and byte 9 differ, two ranges are
    // kept: offset 4 with three bytes and offset 9 with one.
    for (uint32_t k = 0; k < sizeof(DbSettings);) {
        if (now[k] == old[k]) {
            ++k;
            continue;
        }
        uint32_t end = k;
        while (end < sizeof(DbSettings) && now[end] != old[end]) ++end;
        step->settings.push_back({k, Bytes(old + k, old + end), Bytes(now + k, now + end)});
        k = end;
    }
    // The same entries when the store did not change during the step.
    const SharedEntries afterEntries = EntriesNow(m_store, m_storeKinds, *m_storeSeen);
    // When the maps differ, a removed entry gets no after value, a changed one gets both, and the
    // second loop gives an added one no before value.
    if (afterEntries != snap->store) {
        const StoreEntries& before = *snap->store;
        const StoreEntries& after = *afterEntries;
        for (const auto& [id, value] : before) {
            auto it = after.find(id);
            if (it == after.end())
                step->store.push_back({id.first, id.second, value, std::nullopt});
            else if (it->second != value)
                step->store.push_back({id.first, id.second, value, it->second});
        }
        for (const auto& [id, value] : after)
            if (!before.count(id))
                step->store.push_back({id.first, id.second, std::nullopt, value});
    }

    // A step that changed nothing is dropped before the redo stack is touched, so a no-op edit
    // leaves redo available.
    if (step->empty()) return false;
    m_done.push_back(std::move(step));
    // A new step makes the undone steps unreachable, so they are dropped.
    m_undone.clear();
    return true;
}

std::string EditHistory::UndoLabel() const {
    return m_done.empty() ? std::string() : m_done.back()->label;
}

std::string EditHistory::RedoLabel() const {
    return m_undone.empty() ? std::string() : m_undone.back()->label;
}

std::vector<std::string> EditHistory::Labels() const {
    std::vector<std::string> labels;
    for (const auto& step : m_done) labels.push_back(step->label);
    return labels;
}

std::string EditHistory::Fail(const char* what, const std::string& label) {
    // The label belongs to a step that Clear destroys.
    std::string text = FormatText(what, label.c_str());
    // Ends the whole history, done and undone steps alike, and returns the message.
    Clear();
    return text;
}

std::string EditHistory::Undo(CTandrelDoc& doc) {
    // Nothing to undo and an open step both give the same "" as success; CanUndo and InStep tell
    // these apart beforehand.
    if (m_done.empty() || m_depth > 0) return {};
    Step& step = *m_done.back();
    // If any touched record, head, settings byte or store entry no longer matches the After side,
    // nothing is written and the history ends.
    if (!Holds(doc, m_store, step, Side::After))
        return Fail(LoadString(str::kUndoChangedElsewhere).c_str(), step.label);
    // The records the step appended go first, children before their parents.
    for (int i = kTableCount - 1; i >= 0; --i) {
        const TableChange& c = step.tables[i];
        // Only tables that grew are truncated, from the highest table number down.
        if (c.countAfter > c.countBefore && !doc.table(TableAt(i)).DropRecordsFrom(c.countBefore))
            return Fail(LoadString(str::kUndoWriteFailed).c_str(), step.label);
    }
    // Then the rewritten records, heads and settings get their Before bytes.
    WriteSide(doc, step, Side::Before);
    std::string error;
    // The store is written after the tables and settings; if that write fails, the history is
    // ended in the same way.
    if (!WriteStore(m_store, step, Side::Before, &error))
        return Fail(LoadString(str::kUndoWriteFailed).c_str(), step.label);
    doc.SetModified();
    // The step moves to the undone stack only after every write has succeeded.
    m_undone.push_back(std::move(m_done.back()));
    m_done.pop_back();
    return {};
}

std::string EditHistory::Redo(CTandrelDoc& doc) {
    if (m_undone.empty() || m_depth > 0) return {};
    Step& step = *m_undone.back();
    // The same check as Undo, against the Before side this time.
    if (!Holds(doc, m_store, step, Side::Before))
        return Fail(LoadString(str::kRedoChangedElsewhere).c_str(), step.label);
    // Appended again as the step left them, parents first; a table that
    // cannot grow takes back what the others got, and nothing else is written.
    for (int i = 0; i < kTableCount; ++i) {
        const TableChange& c = step.tables[i];
        if (c.countAfter == c.countBefore) continue;
        CTableFile& table = doc.table(TableAt(i));
        const uint32_t n = c.countAfter - c.countBefore;
        // Success is judged only by the count the table reaches after the call.
        table.AppendRecords(c.appended.data(), n, true);
        if (table.count() != c.countAfter) {
            // Only tables before i were grown in this loop, so only their appended records are
            // dropped.
            for (int j = i - 1; j >= 0; --j) {
                const TableChange& d = step.tables[j];
                if (d.countAfter > d.countBefore)
                    doc.table(TableAt(j)).DropRecordsFrom(d.countBefore);
            }
            return Fail(LoadString(str::kUndoWriteFailed).c_str(), step.label);
        }
        // The appended records are then written again from the step's bytes through WriteRecord,
        // which also refreshes each record's index entry.
        for (uint32_t k = 0; k < n; ++k)
            WriteRecord(table, c.countBefore + k,
                        c.appended.data() + static_cast<uint64_t>(k) * table.recordSize());
    }
    WriteSide(doc, step, Side::After);
    std::string error;
    // As in Undo, the store is written after the tables and settings.
    if (!WriteStore(m_store, step, Side::After, &error))
        return Fail(LoadString(str::kUndoWriteFailed).c_str(), step.label);
    doc.SetModified();
    m_done.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
    return {};
}

std::string EditHistory::UndoAll(CTandrelDoc& doc) {
    while (!m_done.empty()) {
        // A failed Undo has already ended the history through Fail, so its message is returned as
        // is and the loop does not run again.
        std::string error = Undo(doc);
        if (!error.empty()) return error;
    }
    return {};
}

void EditHistory::Clear() {
    // An open step, its snapshot and the depth are left alone, so a Commit after Clear still
    // builds its step against the Begin snapshot.
    m_done.clear();
    m_undone.clear();
}

}  // namespace tandrel
