#pragma once
// Sync of an open database into the fleet schema of a PostgreSQL server: the
// plant (by its GLID), its structure, its data sets with their scalar values
// and, when asked, their samples. One transaction per sync: the server sees
// all of it or, when the sync fails or is cut off, none of it.
//
// What changed is found without asking the server about every row: each
// table's records are hashed in blocks of kBlockRecords, the server keeps the
// block hashes and record counts of the last sync, and only the records of
// blocks whose hash differs are sent. Records that are new since the last
// sync are copied straight into their table; records it already saw go into
// a temporary table that is merged in one statement per kind of change.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fleet/Schema.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::fleet {

inline constexpr uint32_t kBlockRecords = 256;

struct SyncOptions {
    std::string conninfo;  // as libpq takes it: key=value pairs or a postgresql:// URI
    std::string schema = kDefaultSchema;
    bool samples = false;  // also the sample arrays of spectra and waveforms
    // The database was moved (another folder, name or computer): the plant
    // the server holds under its GLID for another file is this database, in
    // its new place. Without it such a sync is refused, since a copy of a
    // database file keeps the GLID of its original.
    bool moved = false;
    // Progress of the sync (percent 0..100) and what it is doing.
    std::function<void(int percent, const std::string& text)> progress;
};

struct TableCounts {
    std::string table;
    uint64_t added = 0;
    uint64_t changed = 0;
    uint64_t deleted = 0;
    uint64_t sent = 0;  // rows sent to the server
};

struct SyncReport {
    bool ok = false;
    bool refused = false;  // the server's schema is newer than this program's
    // The server holds the plant of this GLID for another file, which is
    // still the one synced there; nothing was written. `error` says so and
    // names both files; `otherFile` is the other one as "host:path".
    bool samePlantElsewhere = false;
    std::string otherFile;
    std::string error;
    SchemaState schema;
    std::string plantHex;  // the plant's GLID as 0x%016llx
    bool plantAdded = false;
    bool plantChanged = false;
    // "host:path" the plant was synced from before, when the sync was told
    // that the database moved.
    std::string movedFrom;
    std::vector<TableCounts> tables;
    double seconds = 0;

    bool nothingChanged() const;
    // The summary a user reads: the plant, a line per table and the time taken.
    std::vector<std::string> SummaryLines() const;
};

// Syncs the open, saved database `doc`. Never throws; a failure is in the
// report, and the server is then as it was before.
SyncReport SyncDatabase(CTandrelDoc& doc, const SyncOptions& options);

}  // namespace tandrel::fleet
