#pragma once
// Uploading what the instrument recorded into the open database. The card's
// files are first copied, all of them, into a private temporary folder and
// read only from there, so the card is never written and a card taken out
// half-way through fails before the database is touched. The units that have
// recordings or balancing jobs for this database are listed; the chosen ones
// are merged: structure the database does not know is added (or revived when
// it was deleted), data sets are added or refreshed, scalar results and
// sample arrays follow their data sets, and a report lists what was added and
// modified with per-table totals.
//
// Records of the card that do not hold together (a trailing part of a
// record, a data set whose measure exists nowhere, scalars or arrays without
// their data set, sample blocks outside their data set) are left out and
// counted; the report says how many of each.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/CardFiles.h"
#include "storage/ObjectKey.h"
#include "storage/RecordHeader.h"

namespace tandrel {

class CTandrelDoc;
class CTableFile;
class UploadSpace;

// Indexes of the added and changed counters (the same as the route
// loading's; schemes and their placements are never uploaded).
enum UploadCounter : int {
    kUploadUnits = 0,
    kUploadPoints = 3,
    kUploadMeasures = 4,
    kUploadDataSets = 5,
    kUploadScalars = 6,
    kUploadArrays = 7,
    kUploadRoutes = 8,
    kUploadAssignments = 9,
    kUploadBalances = 10,
};
inline constexpr int kUploadCounterCount = 11;
using UploadCounts = std::array<uint32_t, kUploadCounterCount>;

// Card records left out because they do not hold together.
enum class UploadDamage : int {
    BadId,                    // own ID 0 or 0xFFFF, or a unit that could not be merged
    MeasureWithoutPoint,      // its point is neither on the card nor in the database
    AssignmentWithoutTarget,  // its route or its measure is nowhere
    DataWithoutMeasure,       // a data set of a measure that is nowhere
    DataWithoutId,            // a data set whose measure has no free data set ID left
    ScalarWithoutData,        // a scalar result whose data set is nowhere
    ArrayWithoutData,         // a sample array whose data set is nowhere
    ArrayOutOfRange,          // a block number outside its data set's samples
};
inline constexpr int kUploadDamageCount = 8;

// Progress of long work: percent 0..100, 101 ends the display; the text to show.
using UploadProgress = std::function<void(int percent, const std::string& text)>;

// A measure whose metering parameters on the card differ from the database's.
struct MeteringMismatch {
    ObjectKey key;     // GLID, unit, point and measure IDs
    std::string unit;  // names, UTF-8
    std::string point;
    std::string measure;
    std::string message;  // string 743
};
// Answers the mismatch: true takes the measure's data all the same, false
// leaves them out. Without an answer they are left out.
using MeteringQuestion = std::function<bool(const MeteringMismatch&)>;

// Reads up to `size` bytes of a card file at `offset`: the number read, 0 at
// its end, -1 on failure with errno set. pread() unless the caller gives one.
using CardRead = std::function<long(int fd, void* buffer, size_t size, uint64_t offset)>;

struct UploadOptions {
    UploadProgress progress;  // the document's progress hook when empty
    MeteringQuestion onMeteringMismatch;
    CardRead readCard;
    // Where the private temporary folder is made; $TMPDIR, else /tmp, when empty.
    std::string temporaryParent;
};

// One unit of the list. For the free-data holder (unit kFreeDataUnit) the
// data are its free data sets.
struct UploadUnit {
    uint32_t cardIndex = 0;  // record index in TRAINS.DAT
    ObjectKey key;           // GLID and unit ID
    std::string label;       // the unit's name ("^" shown as a superscript two), or "Free data"
    bool hasData = false;
    bool hasBalancing = false;
    // Ticked by the user; both start ticked.
    bool takeData = true;
    bool takeBalancing = true;

    bool isFreeData() const { return key.ids[0] == kFreeDataUnit; }
    bool madeOnInstrument() const { return (key.glid >> 63) != 0; }
};

struct UploadResult {
    bool ok = false;  // merged to the end; otherwise error says where it stopped
    // Refused before the first change (the disk has no room for what the
    // upload may add): the database is as it was.
    bool refused = false;
    UploadCounts added{};
    UploadCounts changed{};
    uint32_t skippedDataSets = 0;   // outside the data filter's time window
    uint32_t skippedBalancing = 0;  // outside the time window
    std::array<uint32_t, kUploadDamageCount> damaged{};
    uint32_t measuresLeftOut = 0;  // metering parameters differ, data left out
    uint32_t dataSetsLeftOut = 0;  // the data sets of those measures
    std::string report;            // lines ended by CR LF
    std::string error;

    uint32_t damage(UploadDamage d) const { return damaged[static_cast<int>(d)]; }
};

// The upload dialog's work without the dialog.
class CLoadToDatabase {
  public:
    explicit CLoadToDatabase(CTandrelDoc& doc, UploadOptions options = {});
    // Closes the temporary tables and removes the temporary folder.
    ~CLoadToDatabase();
    CLoadToDatabase(const CLoadToDatabase&) = delete;
    CLoadToDatabase& operator=(const CLoadToDatabase&) = delete;

    // Copies the card's files at root (ending in a separator) into a new
    // private temporary folder, checking that each copy is whole, opens the
    // copies and lists the units. Returns the number of units listed; 0 with
    // error() set when the card could not be read (nothing is listed then).
    // A file the card lacks gives an empty table.
    size_t ReadInstrument(const std::string& root);
    const std::string& error() const { return m_error; }
    std::vector<UploadUnit>& units() { return m_units; }

    // Merges what is ticked, in list order, keeps the data sets in order of
    // recording time, recomputes the counters and statuses, syncs the tables,
    // writes "Download data from device(ARVEN-2)" to the operation log and
    // builds the report, which names only what was added or changed. Room on
    // the disk for all the ticked items could add is reserved before the
    // first change; without it the upload is refused (result.refused) and
    // nothing changes. A recording's arrays and scalars are written, and
    // synced, before its data set, so that no failure, no killed process and
    // no power cut leaves a data set without them.
    UploadResult MergeIntoDatabase();

    // The per-table merges of one record of the temporary table (its index
    // there): 0 nothing changed, 1 added, 2 modified. MergeIntoDatabase runs
    // them in its walk and counts them into its result. New data sets and
    // scalars are queued: MergeIntoDatabase appends them at the end of its
    // walk and counts them then. New arrays are appended in runs of a few
    // megabytes as they come (the last run at the end), before any scalar
    // or data set, and counted as each run is written.
    int MergeUnit(uint32_t index);
    int MergePoint(uint32_t index);
    int MergeMeasure(uint32_t index);
    int MergeRoute(uint32_t index);
    int MergeAssignment(uint32_t index);
    int MergeBalancing(uint32_t index);
    int MergeDataSet(uint32_t index);
    int MergeScalar(uint32_t index);
    int MergeArray(uint32_t index);

    // The private folder of the copies ("" before ReadInstrument or after it failed).
    const std::string& temporaryFolder() const { return m_folder; }
    // The copy of a card file as a plain table. The merges change nothing in
    // it but the valid flags of the recordings of a measure that is left out.
    CTableFile& temporaryTable(CardFile file);
    // Notes about the card's files: trailing bytes that are no whole record.
    const std::vector<std::string>& cardNotes() const { return m_cardNotes; }

  private:
    bool ReserveRoom(UploadSpace& space);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<UploadUnit> m_units;
    std::vector<std::string> m_cardNotes;
    std::string m_folder;
    std::string m_error;
};

// Orders the database's data records 1 .. count - 1 by recording time, as a
// selection sort that swaps the earliest remaining record (the first among
// equals) into each position would, but in n log n: the order is worked out
// on the stamps, then the records are moved once each and their index
// entries brought up to date. Returns how many records moved. When the moves
// could not be made safe (their journal could not be written), nothing moves
// and *failure (when given) says why; it is emptied otherwise.
uint32_t SortDataSetsByTime(CTandrelDoc& doc, const UploadProgress& progress = {},
                            std::string* failure = nullptr);

// The recording-time label of a stamp: "dd.mm.yyyy hh:mm:ss".
std::string RecordingTimeLabel(const RecordStamp& stamp);

}  // namespace tandrel
