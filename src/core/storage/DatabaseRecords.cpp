// Identity, record creation and counters of the open database.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage1251.h"
#include "platform/LockedFile.h"
#include "platform/MachineIdentity.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel {

// ---- GLID and keys ---------------------------------------------------------------

namespace {

// The last GLID given on this machine, as "0x%016llx\n", in a file that every
// user's processes share; in one of the user's own when that cannot be used.
constexpr const char* kSharedGlidFile = "/var/tmp/tandrel-glid";
// File name joined to UserConfigFolder() by OpenLastGlidFile, unless SetLastGlidFiles gave a full
// path for the user's own record.
constexpr const char* kOwnGlidFileName = "last-glid";
// "0x", 16 hex digits and a newline make 2 + 16 + 1 = 19 bytes; ParseGlidRecord expects the
// newline at index 18, and GlidRecord writes exactly this many bytes.
constexpr size_t kGlidRecordSize = 19;
// Nobody holds the lock for longer than a wait for the clock; a holder that
// does is not waited for.
constexpr auto kGlidLockWait = std::chrono::seconds(3);
// A recorded GLID at most this far ahead of the clock is one this machine
// gave before its clock was set back a little; one further ahead is not
// believed (a damaged or planted record, a clock that was wrong).
constexpr int64_t kGlidTrustedAheadSeconds = 3;

// Paths set by SetLastGlidFiles; an empty string in either field means that file's built-in
// location.
struct LastGlidFiles {
    std::string shared, own;
};

// Read by OpenLastGlidFile and replaced by SetLastGlidFiles, both only while GlidMutex is held.
LastGlidFiles& GlidFilesOverride() {
    static LastGlidFiles files;
    return files;
}

// Orders GLID generation among this process's threads; the LockedFile orders it between processes.
std::mutex& GlidMutex() {
    static std::mutex m;
    return m;
}

// What this process gave last: it still counts where neither file can be used.
Glid& LastGlidOfProcess() {
    // Zero means nothing given yet: its month field is 0, so GlidSeconds rejects it and
    // SecondsBeforeNextGlid asks for no wait.
    static Glid last = 0;
    return last;
}

// The high 32 bits of a GLID come from the volume serial (0 when unknown) and each Ethernet
// address. They depend on the machine, not on the time.
uint32_t MachineHalf() {
    const uint32_t serial = VolumeSerial().value_or(0);
    uint32_t adapters = 0x19171107;
    if (const auto list = EthernetAddresses()) {
        for (const auto& a : *list) {
            uint32_t first = 0, second = 0;
            // Each address yields two 32-bit words: bytes 0..3 and bytes 4..7, each transformed
            // and then packed lowest byte first.
            for (int k = 0; k < 4; ++k) {
                first |= static_cast<uint32_t>(static_cast<uint8_t>(0xFA - a[k])) << (8 * k);
                second |= static_cast<uint32_t>(static_cast<uint8_t>(6 - a[4 + k])) << (8 * k);
            }
            adapters += first + second;
        }
    }
    // The 32-bit sum wraps, and the shift by one leaves bit 31 clear. GLIDs built on this half
    // therefore never set bit 63, which CanBeDatabaseSettings requires.
    return (adapters + serial) >> 1;
}

// Packs local time: year + 31 in bits 26..31 (only its low 6 bits survive the shift), month in
// 22..25, day in 17..21, hour in 12..16, minute in 6..11, second in 0..5. In-range fields don't
// overlap, so + acts as |. For 2024, (2024 + 31) mod 64 gives year code 7.
uint32_t TimeHalf(const SystemTime& t) {
    return (static_cast<uint32_t>(t.year + 31) << 26) + (static_cast<uint32_t>(t.month) << 22) +
           (static_cast<uint32_t>(t.day) << 17) + (static_cast<uint32_t>(t.hour) << 12) +
           (static_cast<uint32_t>(t.minute) << 6) + t.second;
}

// The moment a GLID names, in seconds as ToEpochSeconds counts them; its year
// is kept modulo 64 and is read as the one nearest `nearYear`. Nothing when
// its fields are not those of a time.
std::optional<int64_t> GlidSeconds(Glid glid, int nearYear) {
    const auto low = static_cast<uint32_t>(glid);
    const int yearCode = static_cast<int>(low >> 26);
    SystemTime t;
    t.month = static_cast<uint16_t>((low >> 22) & 15);
    t.day = static_cast<uint16_t>((low >> 17) & 31);
    t.hour = static_cast<uint16_t>((low >> 12) & 31);
    t.minute = static_cast<uint16_t>((low >> 6) & 63);
    t.second = static_cast<uint16_t>(low & 63);
    // Fields no real time can produce are refused. This is how a zero GLID or a garbled record
    // yields no moment.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    // Picks the year within -32..+31 of nearYear that matches the code. With nearYear 2024, code 7
    // gives shift 0 and year 2024. Code 6 gives (6 - 2055) % 64 = -1 in C++, then 63, then -1, so
    // year 2023.
    int shift = ((yearCode - (nearYear + 31)) % 64 + 64) % 64;
    if (shift >= 32) shift -= 64;
    t.year = static_cast<uint16_t>(nearYear + shift);
    return ToEpochSeconds(t);
}

// Only lower-case hex digits are accepted, and bytes after the newline are ignored. A short, empty
// or malformed file gives nothing, which GenerateGlid treats as no record.
std::optional<Glid> ParseGlidRecord(std::string_view text) {
    if (text.size() < kGlidRecordSize || text.substr(0, 2) != "0x" || text[18] != '\n')
        return std::nullopt;
    Glid value = 0;
    for (size_t i = 2; i < 18; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<Glid>(digit);
    }
    return value;
}

std::string GlidRecord(Glid glid) {
    // One byte more than the record so snprintf has room for its terminating NUL, which the
    // returned string leaves out.
    char text[kGlidRecordSize + 1];
    std::snprintf(text, sizeof text, "0x%016llx\n", static_cast<unsigned long long>(glid));
    return std::string(text, kGlidRecordSize);
}

// The shared record, else the user's own; nothing when neither can be had.
std::unique_ptr<LockedFile> OpenLastGlidFile() {
    const LastGlidFiles& set = GlidFilesOverride();
    const std::string shared = set.shared.empty() ? kSharedGlidFile : set.shared;
    // The shared file is tried first; the user's own file is used only when it cannot be opened.
    auto file = std::make_unique<LockedFile>(shared, LockedFile::Sharing::AllUsers, kGlidLockWait);
    if (file->isOpen()) return file;
    std::string own = set.own;
    if (own.empty()) {
        const std::string folder = UserConfigFolder();
        // Without a config folder there is no second file, and GenerateGlid then relies only on
        // LastGlidOfProcess.
        if (folder.empty()) return nullptr;
        std::error_code ec;
        // The error is not checked here; a folder that could not be made shows up as the
        // LockedFile below not opening.
        std::filesystem::create_directories(folder, ec);
        own = (std::filesystem::path(folder) / kOwnGlidFileName).string();
    }
    file = std::make_unique<LockedFile>(own, LockedFile::Sharing::OwnerOnly, kGlidLockWait);
    return file->isOpen() ? std::move(file) : nullptr;
}

}  // namespace

// Returns the seconds to wait so the next GLID's time half passes `last`. If `last` names 12:00:05
// and now is 12:00:04, ahead is 1 and the wait is 2. If `last` equals now, the wait is 1. A `last`
// in the past, or more than 3 seconds ahead, asks for no wait.
int64_t SecondsBeforeNextGlid(Glid last, const SystemTime& now) {
    const std::optional<int64_t> given = GlidSeconds(last, now.year);
    if (!given) return 0;
    const int64_t ahead = *given - ToEpochSeconds(now);
    if (ahead < 0 || ahead > kGlidTrustedAheadSeconds) return 0;
    return ahead + 1;
}

// Same layout as GenerateGlid, but no record is read or written and nothing is waited for, so two
// calls within one second return the same value.
Glid ProvisionalGlid() {
    return static_cast<Glid>(MachineHalf()) << 32 | TimeHalf(NowLocal());
}

Glid GenerateGlid() {
    // A clock set by hand (tests, the instrument stand-in) stands still and is
    // not the machine's time: there is no next second to wait for, and its
    // GLIDs have no place in the machine's record.
    if (ClockIsOverridden()) return ProvisionalGlid();
    // Machine queries run before the mutex is taken, so they do not hold up other threads.
    const uint64_t high = MachineHalf();
    const std::lock_guard<std::mutex> guard(GlidMutex());
    // The file stays locked until `file` is destroyed on return, so reading, waiting and writing
    // form one step for every process sharing the record.
    const std::unique_ptr<LockedFile> file = OpenLastGlidFile();
    const std::optional<Glid> recorded =
        file ? ParseGlidRecord(file->Read(kGlidRecordSize)) : std::nullopt;
    // Waiting ends, whatever the record says, once the clock had the time to
    // pass every value the record may hold: a clock that does not move is not
    // waited for in vain.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(kGlidTrustedAheadSeconds + 2);
    SystemTime now = NowLocal();
    for (;;) {
        int64_t wait = SecondsBeforeNextGlid(LastGlidOfProcess(), now);
        // The process's own last GLID and the recorded one must both be passed; the larger wait
        // wins.
        if (recorded) wait = std::max(wait, SecondsBeforeNextGlid(*recorded, now));
        if (wait == 0 || std::chrono::steady_clock::now() >= giveUp) break;
        // Sleeps to just past the clock's next second boundary (at 300 ms, 701 ms) and then reads
        // the clock again, rather than sleeping the whole wait at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1001 - now.milliseconds));
        now = NowLocal();
    }
    // `high` is 64-bit, so the shift by 32 keeps the machine half.
    const Glid glid = high << 32 | TimeHalf(now);
    if (file) file->Write(GlidRecord(glid));
    // Remembered even when no file opened, so repeats within this process are still avoided.
    LastGlidOfProcess() = glid;
    return glid;
}

// Taking the mutex lets any generation in progress finish with the old paths. Resetting the
// process's last GLID stops a value tied to the old files from delaying the next one.
void SetLastGlidFiles(std::string shared, std::string own) {
    const std::lock_guard<std::mutex> guard(GlidMutex());
    GlidFilesOverride() = {std::move(shared), std::move(own)};
    LastGlidOfProcess() = 0;
}

// Copies at most level + 1 ids. With level 1 and {5, 7, 9}, ids[0] is 5, ids[1] is 7, and 9 is
// dropped. A level outside 0..3 leaves only glid and qualifier set.
ObjectKey MakeKeyFromIds(int level, Glid glid, std::initializer_list<uint16_t> ids,
                         uint8_t qualifier) {
    ObjectKey key;
    key.glid = glid;
    key.qualifier = qualifier;
    if (level < 0 || level > 3) return key;
    int k = 0;
    for (uint16_t id : ids) {
        if (k > level) break;
        key.ids[k++] = id;
    }
    return key;
}

// Only glid and ids[0..level] are compared; the qualifier is not. An out-of-range level makes even
// identical keys unequal.
bool KeysEqualToLevel(int level, const ObjectKey& a, const ObjectKey& b) {
    if (level < 0 || level > 3 || a.glid != b.glid) return false;
    for (int k = 0; k <= level; ++k)
        if (a.ids[k] != b.ids[k]) return false;
    return true;
}

ObjectKey CTandrelDoc::MakeKey(const uint8_t* record, int level) const {
    // Keys made here always carry the open database's own GLID from its settings.
    return tandrel::MakeKey(record, level, m_settings->glid);
}

uint16_t CTandrelDoc::NextFreeId(Table t, Glid glid, std::initializer_list<uint16_t> parent) {
    // Up to six parent ids fill the slots in order; extra ids are dropped and unused slots stay 0.
    uint16_t slots[6] = {};
    int k = 0;
    for (uint16_t id : parent)
        if (k < 6) slots[k++] = id;
    return table(t).NextFreeId(glid, slots);
}

uint32_t CTandrelDoc::Find(Table t, Glid glid, std::initializer_list<uint16_t> ids) {
    CTableFile& tf = table(t);
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids)
        if (k < 6) key.ids[k++] = id;
    // Searches at the table's own key level. Callers treat the result 0 as "not found".
    return tf.FindRecord(tf.keyLevel(), 1, nullptr, key);
}

namespace {

struct NamingRule {
    // String resource id of the default name's prefix; 0 means the table has no default names.
    unsigned prefixId;
    // Byte offset of the name field inside that table's record.
    size_t nameOffset;
};

NamingRule NamingFor(Table t) {
    switch (t) {
        case Table::Unit:
            return {690, offsetof(UnitRecord, name)};
        case Table::Point:
            return {692, offsetof(PointRecord, name)};
        case Table::Route:
            return {694, offsetof(RouteRecord, name)};
        case Table::Schem:
            return {691, offsetof(SchemRecord, name)};
        case Table::Measure:
            return {693, offsetof(MeasureRecord, name)};
        default:
            // Other tables get prefix 0, for which DefaultName returns an empty string.
            return {0, 0};
    }
}

std::string NameBytes(const uint8_t* record, size_t offset) {
    const char* p = reinterpret_cast<const char*>(record + offset);
    // Stops at the first NUL or after kNameSize - 1 bytes, so an unterminated name field is not
    // read past.
    return std::string(p, strnlen(p, kNameSize - 1));
}

}  // namespace

// Gathers the names in use in the scope, then tries prefix00001, prefix00002 and so on, returning
// the first one not taken.
std::string CTandrelDoc::DefaultName(Table t, Glid glid, std::initializer_list<uint16_t> parent) {
    const NamingRule rule = NamingFor(t);
    if (rule.prefixId == 0) return {};
    // Names are stored as code page 1251 bytes, so the prefix is converted before it is compared
    // and written.
    const std::string prefix = cp1251::FromUtf8Lossy(LoadString(rule.prefixId));
    CTableFile& tf = table(t);
    // Names in use in the scope: every unit of the database, or the children of the parent.
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : parent)
        if (k < 6) key.ids[k++] = id;
    std::set<std::string> used;
    tf.ForEachInGroup(tf.keyLevel(), key, [&](uint32_t i) {
        const uint8_t* rec = tf.GetRecord(i);
        // Records whose first byte is zero contribute no name.
        if (rec && rec[0]) used.insert(NameBytes(rec, rule.nameOffset));
    });
    std::string candidate;
    for (int n = 1; n < 100000; ++n) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%05d", prefix.c_str(), n);
        // Cut to leave room for the terminator within the name field.
        candidate = std::string(buf).substr(0, kNameSize - 1);
        if (!used.count(candidate)) break;
    }
    return candidate;
}

// ---- Creating records -------------------------------------------------------------

uint32_t CTandrelDoc::AppendNew(Table t, std::vector<uint8_t>& image) {
    // Index 0 means the append failed. On success, the index entry is rebuilt from the stored
    // record and the database is marked modified.
    const uint32_t index = table(t).AppendRecord(image.data());
    if (index) {
        table(t).RefreshIndexEntry(index);
        m_modified = true;
    }
    return index;
}

namespace {

std::vector<uint8_t> StartImage(const void* templ, size_t size) {
    // Without a template, every byte starts as 0xFF; each Create method clears only the counts and
    // texts it needs.
    std::vector<uint8_t> image(size, 0xFF);
    // Copies exactly `size` bytes, so a template must be at least one whole record.
    if (templ) std::memcpy(image.data(), templ, size);
    return image;
}

template <typename R>
R& As(std::vector<uint8_t>& image) {
    // The reference stays valid only while `image` lives and is not resized.
    return *reinterpret_cast<R*>(image.data());
}

}  // namespace

uint32_t CTandrelDoc::CreateUnit(const void* templ, Glid glid) {
    auto image = StartImage(templ, sizeof(UnitRecord));
    auto& u = As<UnitRecord>(image);
    const uint16_t id = NextFreeId(Table::Unit, glid, {});
    // No free id means nothing is appended and the caller receives 0, the same as a failed append.
    if (!id) return 0;
    if (!templ) {
        u.pointCount = u.notInterpreted54 = u.notInterpreted56 = 0;
        u.schemeCount = u.routeCount = u.balanceCount = u.notInterpreted122 = 0;
        u.description[0] = 0;
    }
    u.hdr.id = id;
    u.hdr.glid = glid;
    // The name is chosen before the new record is appended, so it differs from every existing
    // unit's name; id, glid and name always replace the template's.
    WriteRawText(u.name, kNameSize, DefaultName(Table::Unit, glid, {}));
    return AppendNew(Table::Unit, image);
}

uint32_t CTandrelDoc::CreatePoint(const void* templ, Glid glid, uint16_t unit) {
    auto image = StartImage(templ, sizeof(PointRecord));
    auto& p = As<PointRecord>(image);
    const uint16_t id = NextFreeId(Table::Point, glid, {unit});
    if (!id) return 0;
    if (!templ) {
        p.kind = kPointVibration;
        p.direction = kDirectionVertical;
        p.measureCount = 0;
        p.description[0] = 0;
        p.hdr.qualifier = 0;
    }
    p.hdr.id = id;
    p.hdr.glid = glid;
    // Slot 0 holds the parent unit's id, the key level DefaultName and NextFreeId group points by.
    p.hdr.slot[0] = unit;
    WriteRawText(p.name, kNameSize, DefaultName(Table::Point, glid, {unit}));
    return AppendNew(Table::Point, image);
}

uint32_t CTandrelDoc::CreateMeasure(const void* templ, Glid glid, uint16_t unit, uint16_t point) {
    const uint32_t pointIndex = Find(Table::Point, glid, {unit, point});
    const auto* pr = table(Table::Point).Get<PointRecord>(pointIndex);
    // A measure needs an existing parent point: the point's qualifier becomes the measure's
    // channel, and its kind chooses the default measure type.
    if (!pointIndex || !pr) return 0;
    const uint8_t channel = pr->hdr.qualifier;
    const uint8_t kind = pr->kind;

    auto image = StartImage(templ, sizeof(MeasureRecord));
    auto& m = As<MeasureRecord>(image);
    const uint16_t id = NextFreeId(Table::Measure, glid, {unit, point});
    if (!id) return 0;
    if (!templ) {
        m.dataSetCount = 0;
        m.notInterpreted234 = 0;
        m.description[0] = 0;
        // New measures without a template start with 8 averages.
        m.averages = 8;
        m.averagingType = 0;
        std::memset(&m.descriptor, 0, sizeof m.descriptor);
        m.units[0] = 0;
        m.alarmingType = kAlarmNotDefined;
        m.descriptor.measureType = kind == kPointManual ? kMeasureManual : kMeasureOverall;
    }
    m.hdr.id = id;
    m.hdr.glid = glid;
    m.hdr.slot[0] = unit;
    m.hdr.slot[1] = point;
    m.hdr.qualifier = channel;
    // Channel 0 selects A only; any other qualifier selects B only. This overrides the template.
    m.channelA = channel == 0 ? 1 : 0;
    m.channelB = channel == 0 ? 0 : 1;
    WriteRawText(m.name, kNameSize, DefaultName(Table::Measure, glid, {unit, point}));
    const uint32_t index = AppendNew(Table::Measure, image);
    // The hook runs after the append, so it can work on the stored record and its parent point.
    if (index && m_hooks.normalizeMeasure) m_hooks.normalizeMeasure(*this, index, pointIndex);
    return index;
}

uint32_t CTandrelDoc::CreateRoute(const void* templ, Glid glid, uint16_t unit) {
    auto image = StartImage(templ, sizeof(RouteRecord));
    auto& r = As<RouteRecord>(image);
    const uint16_t id = NextFreeId(Table::Route, glid, {unit});
    if (!id) return 0;
    if (!templ) {
        r.assignmentCount = 0;
        r.description[0] = 0;
    }
    r.hdr.id = id;
    r.hdr.glid = glid;
    r.hdr.slot[0] = unit;
    WriteRawText(r.name, kNameSize, DefaultName(Table::Route, glid, {unit}));
    return AppendNew(Table::Route, image);
}

uint32_t CTandrelDoc::CreateAssignment(const void* templ, Glid glid, uint16_t unit,
                                       uint16_t route) {
    auto image = StartImage(templ, sizeof(MeasureInRouteRecord));
    auto& a = As<MeasureInRouteRecord>(image);
    const uint16_t id = NextFreeId(Table::MeasureInRoute, glid, {unit, route});
    if (!id) return 0;
    a.hdr.id = id;
    a.hdr.glid = glid;
    a.hdr.slot[0] = unit;
    a.hdr.slot[1] = route;
    // The referenced measure's GLID is set to the assignment's own; no name or counters are set
    // here.
    a.measureGlid = glid;
    return AppendNew(Table::MeasureInRoute, image);
}

uint32_t CTandrelDoc::CreateScheme(const void* templ, Glid glid, uint16_t unit,
                                   uint32_t background) {
    auto image = StartImage(templ, sizeof(SchemRecord));
    auto& s = As<SchemRecord>(image);
    const uint16_t id = NextFreeId(Table::Schem, glid, {unit});
    if (!id) return 0;
    if (!templ) {
        s.description[0] = 0;
        s.placementCount = 0;
    }
    s.hdr.id = id;
    s.hdr.glid = glid;
    s.hdr.slot[0] = unit;
    WriteRawText(s.name, kNameSize, DefaultName(Table::Schem, glid, {unit}));
    const uint16_t pixel =
        PixelFromRgb(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
    // The whole picture is filled with the background, replacing any template picture.
    std::fill(std::begin(s.picture), std::end(s.picture), pixel);
    return AppendNew(Table::Schem, image);
}

uint32_t CTandrelDoc::CreatePlacement(const void* templ, Glid glid, uint16_t unit, uint16_t scheme,
                                      int anchorRadius) {
    auto image = StartImage(templ, sizeof(PointInSchemRecord));
    auto& p = As<PointInSchemRecord>(image);
    const uint16_t id = NextFreeId(Table::PointInSchem, glid, {unit, scheme});
    if (!id) return 0;
    p.hdr.id = id;
    p.hdr.glid = glid;
    p.hdr.slot[0] = unit;
    p.hdr.slot[1] = scheme;
    const uint32_t index = AppendNew(Table::PointInSchem, image);
    // Positions depend on the record index, so the record is appended first and then edited in
    // place.
    if (!index) return 0;
    // Placements start on a diagonal, wrapped into the picture.
    const auto w = static_cast<uint16_t>(anchorRadius);
    const auto n = static_cast<uint16_t>(index);
    auto wrap = [](uint16_t v, uint16_t limit) {
        while (v > limit) v = static_cast<uint16_t>(v - limit);
        // A value equal to the limit is kept, so results lie in 1..limit apart from 0.
        return v;
    };
    auto* rec = table(Table::PointInSchem).Get<PointInSchemRecord>(index);
    rec->anchorX = wrap(static_cast<uint16_t>(n * w), kPictureWidth);
    rec->anchorY = wrap(static_cast<uint16_t>(25 * n), kPictureHeight);
    rec->fieldX = wrap(static_cast<uint16_t>(n * w + 124), kPictureWidth);
    rec->fieldY = wrap(static_cast<uint16_t>(25 * n + 47), kPictureHeight);
    // Refreshed again because the anchor and field changed after AppendNew built the entry.
    table(Table::PointInSchem).RefreshIndexEntry(index);
    return index;
}

uint32_t CTandrelDoc::CreateDataSet(const void* templ, Glid glid, uint16_t unit, uint16_t point,
                                    uint16_t measure) {
    auto image = StartImage(templ, sizeof(DataRecord));
    auto& d = As<DataRecord>(image);
    // The measure's description when the measure exists; free data, which
    // have none, keep the template's (Find gives 0, the reserved record, when
    // there is no measure).
    if (const uint32_t m = Find(Table::Measure, glid, {unit, point, measure}))
        std::memcpy(d.description, table(Table::Measure).Get<MeasureRecord>(m)->description,
                    kDescriptionSize);
    else if (!templ)
        d.description[0] = '\0';
    // The id is taken within the unit, point and measure, even for free data whose measure does
    // not exist.
    const uint16_t id = NextFreeId(Table::Data, glid, {unit, point, measure});
    if (!id) return 0;
    d.hdr.id = id;
    d.hdr.glid = glid;
    d.hdr.slot[0] = unit;
    d.hdr.slot[1] = point;
    d.hdr.slot[2] = measure;
    // Display flags are always reset to 0xFF00, even over a template's.
    d.setDisplayFlags(0xFF00);
    if (!templ) d.instrumentCounter = 0;
    return AppendNew(Table::Data, image);
}

// ---- Counters -------------------------------------------------------------------

namespace {

uint16_t CountLive(CTableFile& tf, int slots, const ObjectKey& key) {
    uint32_t n = 0;
    tf.ForEachInGroup(slots, key, [&](uint32_t i) {
        // Only entries whose index flags are non-zero count as live.
        if (tf.GetIndexEntry(i)->flags) ++n;
    });
    // Capped to fit the 16-bit counters: 70,000 live records give 65,535.
    return static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFF));
}

}  // namespace

const char* CTandrelDoc::UnitsTextForKind(uint8_t kind) {
    // Code page 1251 bytes of "м/с^", "Ампер", "кПа", "Град.С".
    switch (kind) {
        case kPointVibration:
            return "\xEC/\xF1^";
        case kPointElectricity:
            return "\xC0\xEC\xEF\xE5\xF0";
        case kPointAcoustic:
            return "\xEA\xCF\xE0";
        case kPointTemperature:
            return "\xC3\xF0\xE0\xE4.\xD1";
        default:
            // Other kinds have no units text, and RecountPoint then leaves the point's text as it
            // is.
            return nullptr;
    }
}

void CTandrelDoc::RecountUnit(uint32_t unitIndex) {
    auto* u = table(Table::Unit).Get<UnitRecord>(unitIndex);
    if (!u || !u->hdr.valid) return;
    // Children are matched on one slot, the unit's id, within the unit's GLID.
    const ObjectKey key = MakeKeyFromIds(0, u->hdr.glid, {u->hdr.id});
    u->pointCount = CountLive(table(Table::Point), 1, key);
    u->schemeCount = CountLive(table(Table::Schem), 1, key);
    u->routeCount = CountLive(table(Table::Route), 1, key);
    // Balance records are counted like the others, though this file never creates one.
    u->balanceCount = CountLive(table(Table::Balance), 1, key);
}

void CTandrelDoc::RecountPoint(uint32_t pointIndex) {
    auto* p = table(Table::Point).Get<PointRecord>(pointIndex);
    if (!p || !p->hdr.valid) return;
    p->measureCount = CountLive(table(Table::Measure), 2,
                                MakeKeyFromIds(1, p->hdr.glid, {p->hdr.slot[0], p->hdr.id}));
    // For the four known kinds, the units text is rewritten from the kind on every recount,
    // replacing whatever was stored.
    if (const char* units = UnitsTextForKind(p->kind)) WriteRawText(p->units, kUnitsSize, units);
}

void CTandrelDoc::RecountMeasure(uint32_t measureIndex) {
    auto* m = table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!m || !m->hdr.valid) return;
    // Data sets are matched on three slots: unit, point and this measure's id.
    m->dataSetCount =
        CountLive(table(Table::Data), 3,
                  MakeKeyFromIds(2, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1], m->hdr.id}));
}

void CTandrelDoc::SweepComparisons() {
    for (auto& comparison : m_settings->compareSlots)
        for (auto& slot : comparison) {
            if (!(slot.flags & kCompareInUse)) continue;
            ObjectKey key = slot;
            // The search key is the slot with its flags byte cleared; a slot whose data set is
            // gone loses kCompareInUse and becomes free.
            key.flags = 0;
            if (!table(Table::Data).FindRecord(3, 1, nullptr, key)) slot.flags = 0;
        }
}

void CTandrelDoc::RecomputeAfterLoad() {
    // Brings an out-of-range stored harmonics count into 1..20, so later code can rely on that
    // range.
    m_settings->harmonicsCount = std::clamp(m_settings->harmonicsCount, 1, 20);
    CTableFile& points = table(Table::Point);
    // Index 0 is reserved, so each loop starts at 1.
    for (uint32_t i = 1; i < points.count(); ++i)
        if (points.GetIndexEntry(i)->flags) RecountPoint(i);
    CTableFile& measures = table(Table::Measure);
    for (uint32_t i = 1; i < measures.count(); ++i) {
        const auto* m = measures.Get<MeasureRecord>(i);
        if (!m || !m->hdr.valid) continue;
        const uint32_t pointIndex =
            Find(Table::Point, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1]});
        if (m_hooks.normalizeMeasure) m_hooks.normalizeMeasure(*this, i, pointIndex);
        RecountMeasure(i);
    }
    CTableFile& units = table(Table::Unit);
    for (uint32_t i = 1; i < units.count(); ++i)
        if (units.GetIndexEntry(i)->flags) RecountUnit(i);
    SweepComparisons();
}

}  // namespace tandrel
