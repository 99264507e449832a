/*
 * Builds the list of routes that can go to the instrument and loads chosen routes and balancing
 * jobs onto its memory card. LoadRoutesToInstrument drives a CLoadToDevice session in a fixed
 * order. OpenInstrument copies the card's eight table files into a private temporary folder.
 * WriteObjectToInstrument turns each database record into its card copy there, and RecountChildren
 * refreshes the child counters. Commit puts the changed files onto the card beside the originals,
 * then renames them over. Database changes made for the load are held in the session and reach the
 * database only after every file has been renamed into place.
 */
#include "instrument/LoadRoutes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "instrument/Detection.h"
#include "platform/FileIo.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "storage/TableFile.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// The text written to the database log after a successful load, with the important mark below.
constexpr const char* kLogLine = "Upload data to device(ARVEN-2)";
constexpr uint8_t kLogImportant = 1;

// The eight files the loading writes, in the order in which they are put
// onto the card. TRAINS.DAT goes last: the card test looks at it alone, and
// a card whose TRAINS.DAT is the new one then has all the others new too.
constexpr CardFile kLoadedFiles[] = {
    CardFile::Routes,   CardFile::RouteMeasures, CardFile::Measures, CardFile::Points,
    CardFile::Diagrams, CardFile::Fields,        CardFile::Balance,  CardFile::Trains,
};
// Must match the length of kLoadedFiles; the assert ties Balance, the highest loaded value, to
// index 7, because IsLoadedFile, RuleOf and the session's arrays all index by CardFile value.
constexpr int kLoadedFileCount = 8;
static_assert(static_cast<int>(CardFile::Balance) == kLoadedFileCount - 1,
              "the loaded files are the first eight of the card's set");

// A working copy's name on the card while it waits to replace the original.
constexpr const char* kPendingSuffix = ".~load";
// The folders of the working copies, one per load.
constexpr const char* kLoadFolderPrefix = "tandrel-load-";

// A run of bytes in a card record, given by offset from the record's start and width in bytes.
struct ByteRange {
    uint16_t offset;
    uint16_t width;
};

// What every card copy keeps of the instrument's own record on update: the
// status byte and the words at 36..51 (the instrument word, its own stamp
// and the two words that an append zeroes).
constexpr ByteRange kKeptByAll[] = {{1, 1}, {36, 16}};
// The unit's count of balancing jobs, which the instrument keeps.
constexpr ByteRange kKeptByUnit[] = {{offsetof(UnitRecord, balanceCount), 2}};
// A measure's count of data sets and the time and reference amplitude the
// instrument took from its newest recording (bytes 216..227). The amplitude is
// one 32-bit float: it stays whole with the time it belongs to, never half
// the instrument's and half the database's.
constexpr ByteRange kKeptByMeasure[] = {
    {offsetof(MeasureRecord, dataSetCount), 2},
    {offsetof(MeasureRecord, newestScalarTime), offsetof(MeasureRecord, referenceAmplitude) +
                                                    sizeof(float) -
                                                    offsetof(MeasureRecord, newestScalarTime)}};

// How one loaded card file maps to its database table, which LoadCounts slot counts its added and
// changed records, and which edited mark its card copies get.
struct TableRule {
    Table table;
    int counter;         // LoadCounter
    uint8_t editedMark;  // byte 3 of the card's copy
};

// Indexed by CardFile value, so only the eight loaded files may be passed; the rows follow the
// enum order from Trains to Balance.
const TableRule& RuleOf(CardFile file) {
    static const TableRule rules[kLoadedFileCount] = {
        {Table::Unit, kLoadUnits, 0},                  // Trains
        {Table::Route, kLoadRoutes, 1},                // Routes
        {Table::MeasureInRoute, kLoadAssignments, 0},  // RouteMeasures
        {Table::Measure, kLoadMeasures, 0},            // Measures
        {Table::Point, kLoadPoints, 0},                // Points
        {Table::Schem, kLoadSchemes, 0},               // Diagrams
        {Table::PointInSchem, kLoadPlacements, 0},     // Fields
        {Table::Balance, kLoadBalances, 1},            // Balance
    };
    return rules[static_cast<int>(file)];
}

// True for Trains through Balance; Data, Scalars and Arrays, the last three values, are never
// loaded.
bool IsLoadedFile(CardFile file) {
    return static_cast<int>(file) < kLoadedFileCount;
}

// A null progress callback is allowed and skipped.
void Report(const LoadProgress& progress, int percent, const std::string& text) {
    if (progress) progress(percent, text);
}

// Displayed names show every "^" as a superscript two.
std::string Shown(std::string text) {
    static const std::string kSquared = "\xC2\xB2";
    // The next search starts just past the two inserted bytes, so each caret is replaced exactly
    // once; "m^" becomes "m²".
    for (size_t p = text.find('^'); p != std::string::npos; p = text.find('^', p + kSquared.size()))
        text.replace(p, 1, kSquared);
    return text;
}

// A record is live when the table has an index entry for it with nonzero flags; an index with no
// entry counts as not live.
bool Live(CTableFile& table, uint32_t index) {
    const IndexEntry* e = table.GetIndexEntry(index);
    return e && e->flags != 0;
}

// Live records of a group (GLID and the first `slots` ID slots of the key),
// in table order. The reserved record 0 of a database table is never one.
std::vector<uint32_t> LiveGroup(CTableFile& table, int slots, const ObjectKey& key,
                                uint32_t first = 1) {
    // The default `first` of 1 skips the database's reserved record; card tables have no reserved
    // record, so their callers pass 0.
    std::vector<uint32_t> found;
    table.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (i >= first && Live(table, i)) found.push_back(i);
    });
    return found;
}

// Counts the live members of a group without skipping record 0, and caps the count at 0xFFFF to
// fit a 16-bit counter.
uint16_t LiveCount(CTableFile& table, int slots, const ObjectKey& key) {
    uint32_t n = 0;
    table.ForEachInGroup(slots, key, [&](uint32_t i) { n += Live(table, i) ? 1 : 0; });
    return static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFF));
}

// The IDs fill the key's slots from slot 0 in the order given; later slots keep ObjectKey's
// defaults.
ObjectKey KeyOf(Glid glid, std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

// Recording times compare by calendar fields, the year being 2000 + byte 2.
std::tuple<int, int, int, int, int, int> TimeOrder(const RecordStamp& s) {
    // Tuples compare field by field, so the year decides first, then the month, and so on down to
    // the second; a stamp with year byte 5 and month 3 sorts before one with year byte 5 and month
    // 4.
    return {2000 + s.year, s.month, s.day, s.hour, s.minute, s.second};
}

// Turns an errno value into the C library's message text for the error messages.
std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

// ---- The list --------------------------------------------------------------------

bool IsRouteLoadable(CTandrelDoc& doc, Glid glid, uint16_t unitId, uint16_t routeId) {
    // A route is loadable when it exists and at least one live assignment in its group names a
    // measure of the same unit, with both the point and the measure still in the database.
    if (!doc.Find(Table::Route, glid, {unitId, routeId})) return false;
    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    for (uint32_t a : LiveGroup(assignments, 2, KeyOf(glid, {unitId, routeId}))) {
        const auto* as = assignments.Get<MeasureInRouteRecord>(a);
        if (!as || as->measureUnit != unitId) continue;
        if (doc.Find(Table::Point, glid, {unitId, as->measurePoint}) &&
            doc.Find(Table::Measure, glid, {unitId, as->measurePoint, as->measureId}))
            return true;
    }
    return false;
}

std::vector<LoadableUnit> FillRouteList(CTandrelDoc& doc, const LoadProgress& progress) {
    Report(progress, 0, LoadString(str::kListCreationText));
    std::vector<LoadableUnit> list;
    CTableFile& units = doc.table(Table::Unit);
    CTableFile& routes = doc.table(Table::Route);
    // Starts at 1 to skip the reserved record; units without a loadable route are left out of the
    // list.
    for (uint32_t u = 1; u < units.count(); ++u) {
        if (!Live(units, u)) continue;
        const auto* unit = units.Get<UnitRecord>(u);
        const Glid glid = unit->hdr.glid;
        const uint16_t unitId = unit->hdr.id;
        LoadableUnit entry;
        entry.key = KeyOf(glid, {unitId});
        entry.label = Shown(ReadText(unit->name));
        for (uint32_t r : LiveGroup(routes, 1, entry.key)) {
            const auto* route = routes.Get<RouteRecord>(r);
            if (!IsRouteLoadable(doc, glid, unitId, route->hdr.id)) continue;
            entry.routes.push_back(
                {KeyOf(glid, {unitId, route->hdr.id}), Shown(ReadText(route->name))});
        }
        if (!entry.routes.empty()) list.push_back(std::move(entry));
    }
    // Closes the progress display with 101 and empty text, the same final call that
    // LoadRoutesToInstrument makes.
    Report(progress, 101, "");
    return list;
}

// Flattens the list into one route item per listed route, in list order; no balancing items are
// made.
std::vector<LoadItem> AllRoutesOf(const std::vector<LoadableUnit>& list) {
    std::vector<LoadItem> items;
    for (const auto& unit : list)
        for (const auto& route : unit.routes) items.push_back({kNodeRoute, route.key});
    return items;
}

// ---- The loading session ------------------------------------------------------------

struct CLoadToDevice::Impl {
    explicit Impl(CTandrelDoc& d) : doc(d) {}
    // Destroying the session drops the working copies, so a load abandoned after OpenInstrument
    // leaves nothing in the temporary folder.
    ~Impl() { DropWorkFolder(); }

    // The tables are closed before their files are deleted. Removal errors are swallowed through
    // the error_code. Clearing workDir marks the session as not open, which Commit checks.
    void DropWorkFolder() {
        for (auto& t : tables) t.Close();
        if (workDir.empty()) return;
        std::error_code ec;
        fs::remove_all(workDir, ec);
        workDir.clear();
    }

    // Indexed by CardFile value, so this is valid only for the eight loaded files.
    CTableFile& card(CardFile f) { return tables[static_cast<int>(f)]; }
    std::string workPath(CardFile f) const { return workDir + "/" + CardSpec(f).name; }

    // A database change that waits until the card has taken the load.
    void Defer(Table t, uint32_t index, size_t offset, const uint8_t* bytes, size_t width) {
        // The bytes are copied now, so later edits to the shared image for the card copy do not
        // reach the database through this change. A second change to the same record replaces the
        // first.
        pending[{static_cast<int>(t), index}] = {offset,
                                                 std::vector<uint8_t>(bytes, bytes + width)};
    }

    CTandrelDoc& doc;
    std::string root;
    // Empty when no session is open; Commit refuses to run then.
    std::string workDir;
    // Working copies of the card files, indexed by CardFile value and opened by OpenInstrument.
    std::array<CTableFile, kLoadedFileCount> tables;
    // Set for a file whose working copy was written to; together with missing, this decides which
    // files Commit puts back on the card.
    std::array<bool, kLoadedFileCount> dirty{};
    // Set for a file absent from the card; its working copy is created empty and is always put
    // onto the card.
    std::array<bool, kLoadedFileCount> missing{};
    // Scratch buffer for the record being written, reused by each write.
    std::vector<uint8_t> image;
    // Deferred database changes keyed by table and record index, each holding an offset and the
    // bytes to put there.
    std::map<std::pair<int, uint32_t>, std::pair<size_t, std::vector<uint8_t>>> pending;
};

CLoadToDevice::CLoadToDevice(CTandrelDoc& doc) : m_impl(std::make_unique<Impl>(doc)) {}

CLoadToDevice::~CLoadToDevice() = default;

// Files outside the loaded eight fall back to the Trains copy, so a caller always gets a table.
CTableFile& CLoadToDevice::instrumentTable(CardFile table) {
    return m_impl->card(IsLoadedFile(table) ? table : CardFile::Trains);
}

// Keeps the message for error() and returns false, so callers can return its result directly.
bool CLoadToDevice::SetError(const std::string& message) {
    m_error = message;
    return false;
}

// Resets every piece of session state first, so one loader can be opened again. The database, the
// card test and each loaded file's wholeness are checked before anything is copied.
bool CLoadToDevice::OpenInstrument(const std::string& rootFolder) {
    Impl& im = *m_impl;
    im.DropWorkFolder();
    im.dirty.fill(false);
    im.missing.fill(false);
    im.pending.clear();
    m_added.fill(0);
    m_changed.fill(0);
    m_error.clear();
    m_noInstrument = false;

    if (!im.doc.table(Table::Unit).isOpen()) return SetError(LoadString(str::kLoadNoDatabase));
    im.root = CardRoot(rootFolder);
    // An empty folder, or a root that fails the card test, sets noInstrument;
    // LoadRoutesToInstrument passes this on to its result.
    if (rootFolder.empty() || !IsInstrumentCard(im.root)) {
        m_noInstrument = true;
        return SetError(LoadString(str::kLoadNoInstrument) + "\n" +
                        FormatText(LoadString(str::kLoadNotACard).c_str(), rootFolder.c_str()));
    }
    // A file that is present but not a whole number of records stops the load before any copy is
    // made.
    for (CardFile f : kLoadedFiles) {
        const std::string path = CardPath(im.root, f);
        if (!CardFileIsWhole(path, f))
            return SetError(FormatText(LoadString(str::kLoadCardFileDamaged).c_str(), path.c_str(),
                                       CardSpec(f).recordSize));
    }

    // The working copies live in a folder of our own, never on the card
    // (which may go away under a mapped file) and never beside the program.
    std::error_code ec;
    // temp_directory_path reports failure through ec; /tmp is used then.
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // A run killed half-way left its copies behind: they go now.
    RemoveStaleTemporaryFolders(temp.string(), kLoadFolderPrefix);
    im.workDir = MakeTemporaryFolder(temp.string(), kLoadFolderPrefix);
    // An empty name is taken as failure, and the message is built from errno's text.
    if (im.workDir.empty())
        return SetError(
            FormatText(LoadString(str::kLoadNoWorkFolder).c_str(), Reason(errno).c_str()));

    // Files absent from the card are only marked missing; the others are copied into the work
    // folder. Any copy failure drops the folder, so no partial set stays behind.
    for (CardFile f : kLoadedFiles) {
        const std::string path = CardPath(im.root, f);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            im.missing[static_cast<int>(f)] = true;
            continue;
        }
        int error = 0;
        if (!CopyWholeFile(path, im.workPath(f), false, error)) {
            im.DropWorkFolder();
            return SetError(FormatText(LoadString(str::kLoadCannotRead).c_str(), path.c_str(),
                                       Reason(error).c_str()));
        }
    }
    // All eight files are opened, and OpenCardTable creates the missing ones empty. lastError is
    // read before DropWorkFolder closes the table.
    for (CardFile f : kLoadedFiles) {
        CTableFile& t = im.card(f);
        if (!OpenCardTable(t, im.workPath(f), f)) {
            const std::string why = t.lastError();
            im.DropWorkFolder();
            return SetError(FormatText(LoadString(str::kLoadWorkCopyFailed).c_str(),
                                       CardSpec(f).name, why.c_str()));
        }
    }
    return true;
}

// Writes one database object into the card copy of `file`. Returns NotInDatabase when the file is
// not loaded or the record is absent, Added or Changed after a write, and Failed with error() set.
CLoadToDevice::WriteResult CLoadToDevice::WriteObjectToInstrument(CardFile file,
                                                                  const ObjectKey& key) {
    if (!IsLoadedFile(file)) return WriteResult::NotInDatabase;
    Impl& im = *m_impl;
    const TableRule& rule = RuleOf(file);
    CTableFile& db = im.doc.table(rule.table);
    const uint8_t level = CardSpec(file).keyLevel;
    // The database is searched at the file's key level. Index 0 is the reserved record, so 0 means
    // not found, and a record whose first byte is 0 counts as absent too.
    const uint32_t index = db.FindRecord(level, 1, nullptr, key);
    const uint8_t* record = index ? db.GetRecord(index) : nullptr;
    if (!record || record[0] == 0) return WriteResult::NotInDatabase;
    CTableFile& card = im.card(file);
    // This happens when OpenInstrument was not called or did not succeed.
    if (!card.isOpen()) {
        SetError(FormatText(LoadString(str::kLoadWorkCopyFailed).c_str(), CardSpec(file).name,
                            "Error! Don't open table!"));
        return WriteResult::Failed;
    }

    // The card record is written with the database record's size, so each loaded card file must
    // share the record layout of its database table.
    const uint32_t size = db.recordSize();
    std::vector<uint8_t>& image = im.image;
    image.assign(record, record + size);

    // The database record is brought up to date first; the card's copy is
    // made from it, the database itself takes it once the card has.
    if (file == CardFile::Trains) {
        auto* u = reinterpret_cast<UnitRecord*>(image.data());
        const DbSettings& s = im.doc.settings();
        std::memcpy(u->unitsCalibration, s.unitsCalibration, sizeof u->unitsCalibration);
        for (int q = 0; q < kQuantityCount; ++q)
            u->zeroDbLevel[q] = static_cast<float>(s.zeroDbLevel[q]);
        const size_t from = offsetof(UnitRecord, unitsCalibration);
        const size_t to = offsetof(UnitRecord, zeroDbLevel) + sizeof u->zeroDbLevel;
        im.Defer(rule.table, index, from, image.data() + from, to - from);
    } else if (file == CardFile::Measures) {
        // Finds the newest live scalar record of this measure by TimeOrder; when times are equal,
        // the first one found in table order is kept.
        const auto* m = reinterpret_cast<const MeasureRecord*>(image.data());
        CTableFile& scalars = im.doc.table(Table::Scalar);
        uint32_t newest = 0;
        for (uint32_t s :
             LiveGroup(scalars, 3, KeyOf(m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1], m->hdr.id})))
            if (!newest || TimeOrder(scalars.Get<RecordHeader>(s)->stamp) >
                               TimeOrder(scalars.Get<RecordHeader>(newest)->stamp))
                newest = s;
        // The newest scalar's 8-byte stamp becomes the measure's newest time, and its first two
        // floats become the reference amplitude and phase. The deferred range runs from the time
        // through the phase's four bytes, so the database gets all three together.
        if (newest) {
            const uint8_t* scalar = scalars.GetRecord(newest);
            constexpr size_t kTime = offsetof(MeasureRecord, newestScalarTime);
            constexpr size_t kAmplitude = offsetof(MeasureRecord, referenceAmplitude);
            constexpr size_t kPhase = offsetof(MeasureRecord, referencePhase);
            std::memcpy(image.data() + kTime, scalar + offsetof(RecordHeader, stamp), 8);
            std::memcpy(image.data() + kAmplitude, scalar + offsetof(ScalarRecord, values), 4);
            std::memcpy(image.data() + kPhase, scalar + offsetof(ScalarRecord, values) + 4, 4);
            im.Defer(rule.table, index, kTime, image.data() + kTime, kPhase + 4 - kTime);
        }
    }

    // The card's copy: no ID slots above the record's own level, its own
    // edited mark, and the table's special step.
    auto* h = reinterpret_cast<RecordHeader*>(image.data());
    // Slots from the key level up to slot 4 are set to kNoId; with keyLevel 2, slots 2, 3 and 4
    // are cleared and slots 0 and 1 are kept.
    for (int k = level; k < 5; ++k) h->slot[k] = kNoId;
    h->edited = rule.editedMark;
    // Diagram pixels are converted with CardPixel, and a measure's harmonic band parameters are
    // scaled where set. The deferred bytes were copied before these changes and do not include
    // them.
    if (file == CardFile::Diagrams) {
        auto* scheme = reinterpret_cast<SchemRecord*>(image.data());
        for (uint16_t& pixel : scheme->picture) pixel = CardPixel(pixel);
    } else if (file == CardFile::Measures) {
        auto* m = reinterpret_cast<MeasureRecord*>(image.data());
        if (InstrumentScalesParameters(m->descriptor))
            for (float* p : {&m->descriptor.param1, &m->descriptor.param2, &m->descriptor.param3})
                if (IsSet(*p)) *p *= kCardHarmonicScale;
    }

    // The card is searched with the key built from the prepared image, at the same level.
    const ObjectKey cardKey = MakeKey(image.data(), level, 0);
    const uint32_t at = card.FindRecord(level, 0, nullptr, cardKey);
    // The file is marked dirty as soon as a write to it is attempted.
    im.dirty[static_cast<int>(file)] = true;
    if (at != kNotFound) {
        uint8_t* onCard = card.GetRecord(at);
        // An update keeps the card's bytes in the kept ranges: the status byte and bytes 36..51
        // for every file, a unit's balancing count, and a measure's data-set count, newest time
        // and amplitude. Everything else comes from the image.
        auto keep = [&](const auto& ranges) {
            for (const ByteRange& r : ranges)
                std::memcpy(image.data() + r.offset, onCard + r.offset, r.width);
        };
        keep(kKeptByAll);
        if (file == CardFile::Trains) keep(kKeptByUnit);
        if (file == CardFile::Measures) keep(kKeptByMeasure);
        std::memcpy(onCard, image.data(), size);
        // Refreshes the table's index entry, so the index matches the overwritten bytes.
        card.RefreshIndexEntry(at);
        ++m_changed[rule.counter];
        return WriteResult::Changed;
    }
    // A measure new to the card starts with no data sets.
    if (file == CardFile::Measures)
        reinterpret_cast<MeasureRecord*>(image.data())->dataSetCount = 0;
    const uint32_t before = card.count();
    card.AppendRecord(image.data());
    // AppendRecord is judged only by the record count growing by exactly one.
    if (card.count() != before + 1) {
        SetError(FormatText(LoadString(str::kLoadWorkCopyFailed).c_str(), CardSpec(file).name,
                            card.lastError().c_str()));
        return WriteResult::Failed;
    }
    ++m_added[rule.counter];
    return WriteResult::Added;
}

// Recomputes from the card copies each unit's point, scheme and route counts, and each point's,
// scheme's and route's count of children. Only values that differ are written, and their files are
// marked dirty. Units come from the card's Trains copy, so units already on the card and untouched
// by this load are recounted too.
void CLoadToDevice::RecountChildren() {
    Impl& im = *m_impl;
    CTableFile& trains = im.card(CardFile::Trains);
    auto set = [&](CardFile f, uint32_t index, size_t offset, uint16_t value) {
        // A missing record is skipped; the word is read and written with memcpy, so the record
        // offset needs no alignment.
        uint8_t* rec = im.card(f).GetRecord(index);
        if (!rec) return;
        uint16_t old;
        std::memcpy(&old, rec + offset, 2);
        if (old == value) return;
        std::memcpy(rec + offset, &value, 2);
        im.dirty[static_cast<int>(f)] = true;
    };
    // Each group of children, with the counter of each member from its own children.
    auto recount = [&](CardFile parents, CardFile children, const ObjectKey& unitKey) {
        CTableFile& t = im.card(parents);
        uint16_t n = 0;
        // Card tables have no reserved record, so the group is read from record 0.
        for (uint32_t i : LiveGroup(t, 1, unitKey, 0)) {
            ++n;
            ObjectKey key = unitKey;
            key.ids[1] = t.GetIndexEntry(i)->ids[1];
            set(parents, i, 52, LiveCount(im.card(children), 2, key));
        }
        return n;
    };
    for (uint32_t u = 0; u < trains.count(); ++u) {
        if (!Live(trains, u)) continue;
        const IndexEntry* e = trains.GetIndexEntry(u);
        const ObjectKey unitKey = KeyOf(e->glid, {e->ids[0]});
        // The three parent counts returned here go into the unit's pointCount, schemeCount and
        // routeCount below.
        const uint16_t schemes = recount(CardFile::Diagrams, CardFile::Fields, unitKey);
        const uint16_t points = recount(CardFile::Points, CardFile::Measures, unitKey);
        const uint16_t routes = recount(CardFile::Routes, CardFile::RouteMeasures, unitKey);
        set(CardFile::Trains, u, offsetof(UnitRecord, pointCount), points);
        set(CardFile::Trains, u, offsetof(UnitRecord, schemeCount), schemes);
        set(CardFile::Trains, u, offsetof(UnitRecord, routeCount), routes);
    }
}

// Needs an open session. Closes every working copy, puts the changed or missing files onto the
// card in two phases, and only then applies the deferred database changes.
bool CLoadToDevice::Commit(const LoadProgress& progress) {
    Impl& im = *m_impl;
    if (im.workDir.empty())
        return SetError(FormatText(LoadString(str::kLoadWorkCopyFailed).c_str(),
                                   CardSpec(CardFile::Trains).name, "Error! Don't open table!"));
    const std::string title = LoadString(str::kRoutesLoadingText);
    // Closing these six drives the progress display from 92 to 100, after the share the loading
    // itself reported.
    static const std::pair<CardFile, int> kClosing[] = {
        {CardFile::Trains, 92},   {CardFile::Routes, 96}, {CardFile::RouteMeasures, 97},
        {CardFile::Measures, 98}, {CardFile::Points, 99}, {CardFile::Balance, 100},
    };
    for (const auto& [f, percent] : kClosing) {
        im.card(f).Close();
        Report(progress, percent, title);
    }
    // Diagrams and Fields close without a progress step.
    im.card(CardFile::Diagrams).Close();
    im.card(CardFile::Fields).Close();

    std::vector<CardFile> changed;
    // Files are taken in kLoadedFiles order, so TRAINS.DAT is copied and renamed last.
    for (CardFile f : kLoadedFiles)
        if (im.dirty[static_cast<int>(f)] || im.missing[static_cast<int>(f)]) changed.push_back(f);
    auto pending = [&](CardFile f) { return CardPath(im.root, f) + kPendingSuffix; };

    // Everything goes onto the card beside the originals first: a card that
    // is pulled out or full now has lost nothing.
    for (size_t i = 0; i < changed.size(); ++i) {
        // Phase one writes every changed file beside its original under the .~load suffix. A
        // failure deletes the copies already made and leaves the card's originals as they were.
        int error = 0;
        if (!CopyWholeFile(im.workPath(changed[i]), pending(changed[i]), true, error)) {
            for (size_t j = 0; j < i; ++j) ::unlink(pending(changed[j]).c_str());
            im.DropWorkFolder();
            return SetError(FormatText(LoadString(str::kLoadCannotWrite).c_str(),
                                       CardPath(im.root, changed[i]).c_str(),
                                       Reason(error).c_str()));
        }
    }
    std::string replaced;
    // Phase two renames each copy over its original. On a failure, files already renamed stay
    // replaced, and the remaining copies, the failed one included, are deleted. The message lists
    // the replaced names, or - when none was replaced.
    for (size_t i = 0; i < changed.size(); ++i) {
        const std::string target = CardPath(im.root, changed[i]);
        if (std::rename(pending(changed[i]).c_str(), target.c_str()) != 0) {
            const int error = errno;
            for (size_t j = i; j < changed.size(); ++j) ::unlink(pending(changed[j]).c_str());
            SyncFolder(im.root);
            im.DropWorkFolder();
            return SetError(FormatText(LoadString(str::kLoadCannotReplace).c_str(), target.c_str(),
                                       Reason(error).c_str(),
                                       replaced.empty() ? "-" : replaced.c_str()));
        }
        replaced += (replaced.empty() ? "" : ", ") + std::string(CardSpec(changed[i]).name);
    }
    // The card root is synced after the renames, as on the failure path.
    SyncFolder(im.root);
    im.DropWorkFolder();

    // Deferred changes go into the database records by table and index only now, when every file
    // is on the card; a record that is no longer there is skipped.
    for (const auto& [where, change] : im.pending) {
        uint8_t* rec = im.doc.table(static_cast<Table>(where.first)).GetRecord(where.second);
        if (rec) std::memcpy(rec + change.first, change.second.data(), change.second.size());
    }
    im.pending.clear();
    return true;
}

// ---- Loading ------------------------------------------------------------------------

uint16_t CardPixel(uint16_t v) {
    // Moves bits 0-4 to 11-15, bits 5-9 to 6-10 and bits 10-15 to 0-5; 0x0421 becomes 0x0841.
    return static_cast<uint16_t>(((v & 0x1F) << 11) | (((v >> 5) & 0x1F) << 6) |
                                 ((v >> 10) & 0x3F));
}

std::string LoadResultText(const LoadCounts& added, const LoadCounts& changed) {
    // Gives one CRLF-ended line per counter, in this table's order, with its added and changed
    // counts; the labels come from the string table.
    static const std::pair<int, unsigned> kLines[] = {
        {kLoadUnits, 326},    {kLoadSchemes, 327}, {kLoadPlacements, 328},  {kLoadPoints, 329},
        {kLoadMeasures, 330}, {kLoadRoutes, 334},  {kLoadAssignments, 335}, {kLoadBalances, 782},
    };
    const std::string addedWord = LoadString(str::kAddedWord),
                      changedWord = LoadString(str::kChangedWord);
    std::string text;
    for (const auto& [counter, label] : kLines)
        text += FormatText("%s: %s -%u, %s -%u", LoadString(label).c_str(), addedWord.c_str(),
                           added[counter], changedWord.c_str(), changed[counter]) +
                "\r\n";
    return text;
}

namespace {

using Write = CLoadToDevice::WriteResult;

// A route with its unit, then per point of the unit its measures on the
// route with their assignments, then every scheme of the unit with the
// placements of points the card holds. False when a write failed.
bool LoadRoute(CLoadToDevice& loader, CTandrelDoc& doc, const ObjectKey& routeKey,
               const std::function<void()>& advance) {
    const Glid glid = routeKey.glid;
    const uint16_t unitId = routeKey.ids[0], routeId = routeKey.ids[1];
    const ObjectKey unitKey = KeyOf(glid, {unitId});
    // Only Failed stops the route; NotInDatabase is passed over, so an object missing from the
    // database is simply not loaded.
    auto write = [&](CardFile f, const ObjectKey& key) {
        return loader.WriteObjectToInstrument(f, key) != Write::Failed;
    };
    // The route goes first, then its unit. The unit is rewritten once per loaded route, and each
    // later write of the same unit counts as a change.
    if (!write(CardFile::Routes, KeyOf(glid, {unitId, routeId}))) return false;
    if (!write(CardFile::Trains, unitKey)) return false;

    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    const std::vector<uint32_t> onRoute = LiveGroup(assignments, 2, KeyOf(glid, {unitId, routeId}));

    CTableFile& points = doc.table(Table::Point);
    // Points are walked in table order, and only points holding a measure on this route reach the
    // card. A point with several such measures is written once per measure.
    for (uint32_t p : LiveGroup(points, 1, unitKey)) {
        const uint16_t pointId = points.Get<PointRecord>(p)->hdr.id;
        for (uint32_t a : onRoute) {
            const auto* as = assignments.Get<MeasureInRouteRecord>(a);
            if (as->measurePoint != pointId || as->measureUnit != unitId) continue;
            const ObjectKey measureKey = KeyOf(glid, {unitId, pointId, as->measureId});
            // A result of 0 means the measure was not found, as in WriteObjectToInstrument; such
            // assignments are skipped.
            if (!doc.table(Table::Measure).FindRecord(2, 1, nullptr, measureKey)) continue;
            if (!write(CardFile::Points, KeyOf(glid, {unitId, pointId})) ||
                !write(CardFile::Measures, measureKey) ||
                !write(CardFile::RouteMeasures, KeyOf(glid, {unitId, routeId, as->hdr.id})))
                return false;
        }
        // Takes one progress step per point, whether or not the point was loaded.
        advance();
    }

    CTableFile& schemes = doc.table(Table::Schem);
    CTableFile& placements = doc.table(Table::PointInSchem);
    // Placements are tested against the card copy of points, which holds the card's earlier points
    // as well as those just written.
    CTableFile& cardPoints = loader.instrumentTable(CardFile::Points);
    // Every live scheme of the unit is loaded, whatever route is being loaded.
    for (uint32_t s : LiveGroup(schemes, 1, unitKey)) {
        const uint16_t schemeId = schemes.Get<RecordHeader>(s)->id;
        if (!write(CardFile::Diagrams, KeyOf(glid, {unitId, schemeId}))) return false;
        for (uint32_t pl : LiveGroup(placements, 2, KeyOf(glid, {unitId, schemeId}))) {
            const uint16_t pointId = placements.Get<RecordHeader>(pl)->id;
            if (cardPoints.FindRecord(1, 0, nullptr, KeyOf(glid, {unitId, pointId})) == kNotFound)
                continue;
            if (!write(CardFile::Fields, KeyOf(glid, {unitId, schemeId, pointId}))) return false;
        }
        advance();
    }
    return true;
}

}  // namespace

LoadRoutesResult LoadRoutesToInstrument(CTandrelDoc& doc, const std::string& root,
                                        const std::vector<LoadItem>& items,
                                        const LoadProgress& progress) {
    LoadRoutesResult result;
    const std::string title = LoadString(str::kRoutesLoadingText);
    Report(progress, 0, title);
    // Every return goes through finish, which reports 101 and sets processed to zero on error, so
    // a failed load shows no partial count.
    auto finish = [&](const std::string& error) {
        result.error = error;
        if (!error.empty()) result.processed = 0;  // a failed loading loaded nothing
        Report(progress, 101, "");
        return result;
    };

    CLoadToDevice loader(doc);
    if (!loader.OpenInstrument(root)) {
        result.noInstrument = loader.noInstrument();
        return finish(loader.error());
    }

    uint64_t checkedRoutes = 0;
    for (const LoadItem& item : items) checkedRoutes += item.kind == kNodeRoute ? 1 : 0;
    // The step spreads 90 percent over one advance per point and scheme record per route, with the
    // record count less two; 3 routes and 32 records give 90/(3*30) = 1.0 per step.
    const uint64_t records =
        uint64_t{doc.table(Table::Point).count()} + doc.table(Table::Schem).count();
    const double step =
        checkedRoutes > 0 && records >= 3
            ? 90.0 / (static_cast<double>(checkedRoutes) * static_cast<double>(records - 2))
            : 0.0;
    double position = 0.0;
    const std::function<void()> advance = [&] {
        position += step;
        Report(progress, static_cast<int>(position), title);
    };

    // Items are handled in the given order. A balancing item writes the balancing job and its
    // unit, a route item goes through LoadRoute, and other kinds are skipped and not counted.
    for (const LoadItem& item : items) {
        bool ok = true;
        if (item.kind == kNodeBalance) {
            ok = loader.WriteObjectToInstrument(CardFile::Balance, item.key) != Write::Failed &&
                 loader.WriteObjectToInstrument(
                     CardFile::Trains, KeyOf(item.key.glid, {item.key.ids[0]})) != Write::Failed;
        } else if (item.kind == kNodeRoute) {
            ok = LoadRoute(loader, doc, item.key, advance);
        } else {
            continue;
        }
        // A failed write ends the load with the loader's message before Commit runs, so the card's
        // files are not touched and the loader's destructor removes the working copies.
        if (!ok) return finish(loader.error());
        ++result.processed;
    }
    // Child counters are recomputed once, after all items and before the files go onto the card.
    loader.RecountChildren();
    if (!loader.Commit(progress)) return finish(loader.error());
    result.ok = true;
    result.added = loader.added();
    result.changed = loader.changed();
    result.text = LoadResultText(result.added, result.changed);
    return finish({});
}

LoadRoutesResult LoadRoutesCommand(CTandrelDoc& doc, const std::string& root,
                                   const std::vector<LoadItem>& items,
                                   const LoadProgress& progress) {
    // An empty root is refused without opening anything; only a successful load is written to the
    // database log.
    if (root.empty()) {
        LoadRoutesResult refused;
        refused.noInstrument = true;
        refused.error = LoadString(str::kLoadNoInstrument);
        return refused;
    }
    LoadRoutesResult result = LoadRoutesToInstrument(doc, root, items, progress);
    if (result.ok) doc.Log(kLogLine, kLogImportant);
    return result;
}

}  // namespace tandrel
