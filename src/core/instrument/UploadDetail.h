#pragma once
// The state of an upload shared by its reading, merging and report parts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "instrument/Upload.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "storage/ObjectKey.h"
#include "storage/RecordHeader.h"
#include "storage/TableFile.h"

namespace tandrel::upload_detail {

// Recording times in the order of their calendar fields: year, month, day,
// hour, minute, second (the stamp's bytes, whatever they hold).
inline uint64_t StampOrder(const RecordStamp& s) {
    return static_cast<uint64_t>(s.year) << 40 | static_cast<uint64_t>(s.month) << 32 |
           static_cast<uint64_t>(s.day) << 24 | static_cast<uint64_t>(s.hour) << 16 |
           static_cast<uint64_t>(s.minute) << 8 | s.second;
}

// GLID and the first four ID slots of a key, plus a recording time: one
// recording of one measure.
struct Recording {
    Glid glid = 0;
    uint16_t ids[4] = {};
    uint64_t stamp = 0;
    bool operator==(const Recording&) const = default;
};

struct RecordingHash {
    size_t operator()(const Recording& r) const {
        uint64_t h = r.glid * 0x9E3779B97F4A7C15ull;
        for (uint16_t id : r.ids) h = (h ^ id) * 0x100000001B3ull;
        return static_cast<size_t>((h ^ r.stamp) * 0xBF58476D1CE4E5B9ull >> 7);
    }
};

// A measure's live data sets by recording time, built when first needed:
// (time, record) in order of time, and of record among equal times.
struct StampMap {
    std::vector<std::pair<uint64_t, uint32_t>> byTime;
    // The first live data record of that time; 0 when there is none.
    uint32_t Find(uint64_t time) const {
        const auto at =
            std::lower_bound(byTime.begin(), byTime.end(), std::pair<uint64_t, uint32_t>{time, 0});
        return at != byTime.end() && at->first == time ? at->second : 0;
    }
};

// The whole key of a scalar or array record: GLID, six ID slots, channel.
struct RecordKey {
    Glid glid = 0;
    uint16_t ids[6] = {};
    uint8_t qualifier = 0;
    bool operator==(const RecordKey&) const = default;
};

struct RecordKeyHash {
    size_t operator()(const RecordKey& k) const {
        uint64_t h = k.glid * 0x9E3779B97F4A7C15ull;
        for (uint16_t id : k.ids) h = (h ^ id) * 0x100000001B3ull;
        return static_cast<size_t>((h ^ k.qualifier) * 0xBF58476D1CE4E5B9ull >> 7);
    }
};

// The keys of the records a queue holds, with their positions: open
// addressing, at most half full, emptied in one step when a run is written.
class HeldKeys {
  public:
    // The position of the record with this key; when there is none, it is
    // `position` from now on (made).
    std::pair<size_t, bool> Emplace(const RecordKey& key, size_t position) {
        if (2 * (m_used + 1) > m_slots.size()) Grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = RecordKeyHash()(key) & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.round != m_round) {
                s = {key, position, m_round};
                ++m_used;
                return {position, true};
            }
            if (s.key == key) return {s.position, false};
        }
    }
    // Room for this many keys without growing.
    void Reserve(size_t keys) {
        while (2 * keys > m_slots.size()) Grow();
    }
    void Clear() {
        m_used = 0;
        if (++m_round == 0) {  // the rounds went round: every slot is emptied
            for (Slot& s : m_slots) s.round = 0;
            m_round = 1;
        }
    }

  private:
    struct Slot {
        RecordKey key;
        size_t position = 0;
        uint32_t round = 0;  // in use while it equals the present round
    };
    void Grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
        const uint32_t round = m_round;
        m_round = 1;
        m_used = 0;
        for (const Slot& s : old)
            if (s.round == round) Emplace(s.key, s.position);
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    uint32_t m_round = 1;
};

// Records the merge appends, back to back, with the key of each. A queue
// that is written while the merge goes on (arrays, scalars) holds only the
// records not yet appended; `written` went in before them, in runs one
// after the other from table record `firstWritten` on.
struct Queue {
    std::vector<uint8_t> images;
    HeldKeys at;                         // the records held, by key
    size_t size = 0;                     // record size
    size_t written = 0;                  // the first positions, appended already
    uint32_t firstWritten = UINT32_MAX;  // the table record of position 0 once written
    // Records held, not yet appended; image(k) is the one at position written + k.
    size_t count() const { return size ? images.size() / size : 0; }
    size_t next() const { return written + count(); }  // the position of a new record
    uint8_t* image(size_t k) { return images.data() + k * size; }
    void Clear() {
        images.clear();
        at.Clear();
        written = 0;
        firstWritten = UINT32_MAX;
    }
};

// New arrays and scalars are appended during the merge whenever this many
// bytes of them are held: the disk starts on them early, and their queues
// stay small.
inline constexpr size_t kRunBytes = size_t{4} << 20;

// Where the database holds (or will hold) the data set of a scalar or array.
struct Owner {
    uint32_t index = 0;        // its data record, or 0
    size_t queued = SIZE_MAX;  // its place among the new data sets
    uint64_t samples = 0;      // samples per channel of its recording
    bool found() const { return index != 0 || queued != SIZE_MAX; }
};

// A stored name as the user sees it: UTF-8, every "^" a superscript two.
std::string ShownName(const char* field, size_t width);

// Makes what was written to the files durable (best effort, as at a table's
// close), the files side by side, while this thread does `meanwhile`.
void SyncFiles(const std::vector<std::string>& paths, const std::function<void()>& meanwhile = {});

// Sets the disk to work on what was written to files so far, without
// waiting for it: the sync that ends the upload then finds most of it done.
// Each start runs on a thread of its own, so that the merge goes on meanwhile.
class Writeback {
  public:
    Writeback() = default;
    ~Writeback() { Wait(); }
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    void Start(const std::string& path);
    // Until every start has been handed to the disk.
    void Wait();

  private:
    std::vector<std::thread> m_threads;
};

inline bool RealId(uint16_t id) {
    return id != 0 && id != kNoId;
}

}  // namespace tandrel::upload_detail

namespace tandrel {

struct CLoadToDatabase::Impl {
    Impl(CTandrelDoc& d, UploadOptions o) : doc(d), options(std::move(o)) {}

    CTandrelDoc& doc;
    UploadOptions options;
    std::array<CTableFile, kCardFileCount> temp;  // [CardFile]
    // Bytes beyond the last whole record of each card file.
    std::array<uint64_t, kCardFileCount> trailing{};

    CTableFile& card(CardFile f) { return temp[static_cast<size_t>(f)]; }
    void Progress(int percent, const std::string& text) const;

    // ---- The running merge ---------------------------------------------------
    UploadResult result;
    std::unique_ptr<DbSettings> window;  // only the time window of the data filter
    bool stopped = false;                // a database table could not grow
    bool refused = false;                // nothing was changed
    // New arrays, scalars and data sets: the arrays and scalars appended in
    // runs, the data sets at the end.
    upload_detail::Queue newArrays, newScalars, newData;
    upload_detail::Writeback writeback;
    // The recording of each new data set, and the report line that names it.
    std::vector<upload_detail::Recording> newDataOf;
    std::vector<size_t> newDataLine;
    std::unordered_map<upload_detail::Recording, size_t, upload_detail::RecordingHash>
        newDataAt;  // recording with its database ID -> place among the new data sets
    // The new data sets by measure and time (ID 0), and by measure and ID (time 0).
    std::unordered_set<upload_detail::Recording, upload_detail::RecordingHash> newDataTimes,
        newDataIds;
    // Per measure: the data set IDs that records (live or deleted) or new
    // data sets take, built when a recording has to move.
    std::unordered_map<upload_detail::Recording, std::vector<bool>, upload_detail::RecordingHash>
        takenIds;
    // Measures whose data sets changed: their counters and statuses follow.
    std::set<uint32_t> touchedMeasures;
    bool structureChanged = false;
    size_t lastQueuedData = SIZE_MAX;  // set by MergeDataSet when it queues one
    // The names the report lines use, as the merges leave them.
    std::string unitName, pointName, measureName, routeName, balanceName, dataSetLabel;
    bool dataSetIsFree = false;
    // Recordings of the card that were not taken: their scalars and arrays
    // are passed over without counting them as damaged.
    std::unordered_set<upload_detail::Recording, upload_detail::RecordingHash> leftOut;
    // Recordings of the card that take another data set ID in the database.
    std::unordered_map<upload_detail::Recording, uint16_t, upload_detail::RecordingHash> movedTo;
    // Per measure (GLID and three IDs, the stamp unused): its data sets by time.
    std::unordered_map<upload_detail::Recording, upload_detail::StampMap,
                       upload_detail::RecordingHash>
        stampMaps;
    // The data set the last scalar or array belonged to.
    upload_detail::Recording lastOwner;
    upload_detail::Owner lastOwnerFound;
    bool lastOwnerValid = false;
    // The measure TouchMeasure was last given.
    upload_detail::Recording lastTouched;
    bool lastTouchedValid = false;
    // Notes for the report about measures whose metering parameters differ.
    std::vector<std::string> notes;
    // Routes whose assignments the upload touched, to be counted again.
    std::set<uint32_t> touchedRoutes;
    // Cache of the names for data set report lines.
    upload_detail::Recording namedMeasure;
    bool namedMeasureValid = false;

    void StartMerge();
    int MergeStructure(CardFile file, Table table, uint32_t index, uint32_t& dbIndex);
    bool InWindow(const RecordStamp& stamp) const;
    void Damaged(UploadDamage what) { ++result.damaged[static_cast<int>(what)]; }
    void Stop(Table t);
    void Count(int counter, int outcome) {
        if (outcome == 1) ++result.added[counter];
        if (outcome == 2) ++result.changed[counter];
    }
    upload_detail::StampMap& StampMapOf(const upload_detail::Recording& measure);
    uint16_t DataSetIdOf(const RecordHeader& h) const;
    void LeaveOutMeasure(const ObjectKey& measure);
    upload_detail::Owner OwnerOf(const RecordHeader& h);
    uint16_t NextFreeDataSetId(const upload_detail::Recording& measure);
    void TouchMeasure(Glid glid, uint16_t unit, uint16_t point, uint16_t measure);
    // Appends the queued records; false (and stopped) when a table cannot grow.
    bool AppendQueued();
    // Appends the records a queue of arrays or scalars holds; false (and
    // stopped) when the table cannot grow.
    bool AppendRun(upload_detail::Queue& queue, Table table, int counter);
    void NameDataSet(const RecordHeader& d);
};

}  // namespace tandrel
