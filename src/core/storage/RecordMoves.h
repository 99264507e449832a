#pragma once
// Records of a table moved to other places in it, in a way that a process
// killed (or a machine stopped) at any moment cannot lose or double one.
//
// Before the first record moves, every record that will stand somewhere else
// is written, with the place it goes to, into a journal file beside the
// table, and the journal is made durable. Only then do the records move in
// the mapped table; the table is flushed and the journal goes. A journal
// found at the next open is either whole, and its records are put in their
// places again (harmless for those that already stood there), or it was cut
// short while it was written, before anything moved, and is dropped.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/TableFile.h"

namespace tandrel {

// The journal of the moves under way in the table at tablePath.
std::string MoveJournalPath(const std::string& tablePath);

struct MoveOutcome {
    uint32_t moved = 0;      // records that stand somewhere else now
    std::string failedPath;  // the journal, when it could not be written: nothing moved
    int error = 0;           // its errno value
    bool ok() const { return failedPath.empty(); }
};

// Puts into record i what record from[i] holds, for every record of the open
// table (from: a permutation of 0 .. count - 1), through the journal, and
// brings the index entries up to date. Only the records that move go into
// the journal.
MoveOutcome MoveRecords(CTableFile& table, const std::vector<uint32_t>& from);

struct MovesFinished {
    enum class Kind {
        None,       // no journal
        Replayed,   // a whole journal: its records are in their places
        Discarded,  // a journal cut short before anything moved: removed
        Refused,    // the journal cannot be used: nothing was changed
    };
    Kind kind = Kind::None;
    uint32_t records = 0;  // Replayed: how many records the journal put in place
    std::string message;   // Refused: what is wrong, for the user
};

// Finishes the moves of an interrupted MoveRecords on the open table from
// the journal beside it, rebuilds the table's index entries and removes the
// journal. Called before anything reads the table's records or entries.
MovesFinished FinishInterruptedMoves(CTableFile& table);

// Why the journal beside the database table at tablePath (records of
// recordSize bytes) stops the database from being opened: not a regular
// file, one that cannot be read, written and removed, or a whole journal
// that does not fit the table as its file is now. Empty when there is none
// or nothing is wrong with it. Asked before the table is opened, so that a
// refused database is left as it was.
std::string MoveJournalProblem(const std::string& tablePath, uint32_t recordSize);

namespace test_hooks {
// The steps of MoveRecords at which a test may stop the process, with how
// many of that kind have passed so far.
enum class MoveStep {
    JournalHeader,   // the journal's header is written
    JournalEntries,  // a batch of its records is written
    JournalWhole,    // its checksum is written, not yet synced
    JournalDurable,  // it and its folder are synced; nothing has moved
    RecordMoved,     // one record stands in its new place
    TableFlushed,    // every record has moved and the table is synced
};
// Called after each step when set; tests only.
extern void (*moveStep)(MoveStep step, uint32_t count);
}  // namespace test_hooks

}  // namespace tandrel
