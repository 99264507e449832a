/*
 * Rewrites the data and scalar tables of a database written before version 1.02 into the current
 * record layouts, and below 1.01 also turns stored decibel levels into linear values.
 * ConvertDatabase builds a Converter whose Run opens and locks both old tables (TableOnDisk),
 * decides by file size which layout each holds, loads every old scalar record and groups them by
 * data set with GroupKey. The decibel step records new values as patches, AssignLabels maps each
 * scalar to the data record whose labels it takes, and WriteScalars and WriteData stream the new
 * layouts through FileWriter into _TMP files. Replace checks their sizes, keeps the old files
 * reachable under _BAK names, renames the copies into place and renames them back if a later
 * rename fails; Reopen then opens the tables through the document again. Every failing step calls
 * Fail, which deletes the files this run made and closes the old tables, and Run simply stops.
 */
#include "storage/Conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "platform/FileIo.h"
#include "platform/MappedFile.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/PeakFit.h"
#include "storage/Samples.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {
namespace fs = std::filesystem;

// Every table file starts with a 16-byte header ahead of its records; the first record after it is
// reserved, so the loops below start at index 1 or skip index 0.
constexpr uint64_t kHeaderSize = 16;
// Current record sizes: used to recognise an already converted table and to compute the size the
// rewritten files must have.
constexpr uint32_t kDataSize = sizeof(DataRecord);
constexpr uint32_t kScalarSize = sizeof(ScalarRecord);
constexpr uint32_t kArraySize = sizeof(ArrayRecord);

#pragma pack(push, 1)
// clang-format off
// Data record before 1.02: the labels of the data set sat between the
// instrument's header and the per-channel results.
struct OldDataRecord {
    uint8_t head[kInstrumentDataBytes];                 //    0  DataRecord bytes 0..239
    // The label block runs from here up to result and is moved whole into every scalar record of
    // the data set by WriteScalars.
    float tagPosition[kTagSlots];                       //  240
    float tagValue[kTagSlots];                          //  320
    char tagName[kTagSlots][kNameSize];                 //  400
    char tagDescription[kTagSlots][kDescriptionSize];   //  580
    // Per-channel results, which WriteData copies into DataRecord::result and then patches.
    ScalarValues result[2];                             // 1400  [channel]
};
// clang-format on
#pragma pack(pop)
static_assert(sizeof(OldDataRecord) == kOldDataRecordSize);
// Pinning every offset makes a change of the label constants fail to compile instead of silently
// shifting bytes.
static_assert(offsetof(OldDataRecord, tagPosition) == 240);
static_assert(offsetof(OldDataRecord, tagValue) == 320);
static_assert(offsetof(OldDataRecord, tagName) == 400);
static_assert(offsetof(OldDataRecord, tagDescription) == 580);
static_assert(offsetof(OldDataRecord, result) == 1400);

// The labels move as one block: order and widths are the same in both places.
constexpr size_t kOldLabelOffset = offsetof(OldDataRecord, tagPosition);
// Length of the label block: 1400 - 240 = 1160 bytes, copied with one memcpy.
constexpr size_t kLabelBytes = offsetof(OldDataRecord, result) - kOldLabelOffset;
constexpr size_t kNewLabelOffset = offsetof(ScalarRecord, tagPosition);
// The current scalar record ends with the label block, so the block fills it from kNewLabelOffset
// to its end.
static_assert(kLabelBytes == kScalarSize - kNewLabelOffset);
// An old scalar record is the current one without its labels.
static_assert(kNewLabelOffset == kOldScalarRecordSize);

// Records read at a time from an old table file.
constexpr uint32_t kChunkRecords = 512;

// Encodes major + minor / 100, so 1.02 becomes 1.02f; ConvertDatabase compares fromVersion against
// these values with a strict less-than.
float VersionValue(int major, int minor) {
    return static_cast<float>(major) + static_cast<float>(minor) / 100.0f;
}

std::string ErrnoText(int e) {
    return std::strerror(e);
}

// Data sets, scalars and arrays belong together by GLID and the four IDs of
// the data set (and, for arrays, the channel).
struct GroupKey {
    // ids packs the four 16-bit IDs, slot 0 in the low bits; channel stays 0 for data sets and
    // scalar groups and is set only for array groups.
    uint64_t glid = 0;
    uint64_t ids = 0;
    uint16_t channel = 0;
    bool operator==(const GroupKey&) const = default;
};

struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        // Multiplies and shifts glid and ids together so keys that differ only in high bits still
        // spread over buckets; channel is folded in last with xor.
        uint64_t h = k.glid * 0x9E3779B97F4A7C15ull;
        h ^= k.ids + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ k.channel);
    }
};

// Example: a = 1, b = 2, c = 3, d = 4 gives ids 0x0004000300020001.
GroupKey KeyOf(Glid glid, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t channel = 0) {
    return {glid,
            static_cast<uint64_t>(a) | static_cast<uint64_t>(b) << 16 |
                static_cast<uint64_t>(c) << 32 | static_cast<uint64_t>(d) << 48,
            channel};
}

// The data record's own ID takes the fourth position, so the key equals the one KeyOfChild builds
// from slot[3] of its scalars and arrays.
GroupKey KeyOfDataSet(const DataRecord& d) {
    return KeyOf(d.hdr.glid, d.hdr.slot[0], d.hdr.slot[1], d.hdr.slot[2], d.hdr.id);
}

// The data set a scalar or array record belongs to: its GLID and ancestor slots 0..3.
GroupKey KeyOfChild(const RecordHeader& h, uint16_t channel = 0) {
    return KeyOf(h.glid, h.slot[0], h.slot[1], h.slot[2], h.slot[3], channel);
}

// The part of an old data record that the current one keeps in front.
DataRecord HeadOf(const uint8_t* old) {
    // Zeroing first leaves every byte after the instrument part defined, padding included; result
    // stays zero unless WriteData copies it in.
    DataRecord d;
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    std::memcpy(static_cast<void*>(&d), old, kInstrumentDataBytes);
    return d;
}

// An old scalar record read into the current layout, labels free.
ScalarRecord ScalarOf(const uint8_t* old) {
    ScalarRecord s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    // The old scalar bytes are exactly the current record up to kNewLabelOffset.
    std::memcpy(static_cast<void*>(&s), old, kOldScalarRecordSize);
    // Every tag slot is marked free, so a scalar that finds no data record keeps empty labels
    // instead of zero positions.
    for (int t = 0; t < kTagSlots; ++t) s.tagPosition[t] = kFreeTagPosition;
    return s;
}

// A table file of the database as it lies on disk, held open and locked so
// that nobody changes it while it is converted. Nothing is ever written to it.
class TableOnDisk {
  public:
    TableOnDisk() = default;
    ~TableOnDisk() { Close(); }
    TableOnDisk(const TableOnDisk&) = delete;
    TableOnDisk& operator=(const TableOnDisk&) = delete;

    // A missing file is no error: it holds no records.
    bool Open(const std::string& path, std::string& error) {
        // Opening again drops any earlier descriptor and its lock first.
        Close();
        m_path = path;
        // When the file is missing m_fd stays -1, so exists() is false and Count returns 0.
        m_fd = OpenLocked(path, false);
        if (m_fd < 0) {
            const int e = errno;
            if (e == ENOENT) return true;
            // EWOULDBLOCK means the lock is held elsewhere; it is reported as the file being in
            // use, not as an I/O error.
            error = e == EWOULDBLOCK ? FormatText(LoadString(str::kConvInUse).c_str(), path.c_str())
                                     : FormatText(LoadString(str::kConvCannotOpen).c_str(),
                                                  path.c_str(), ErrnoText(e).c_str());
            return false;
        }
        struct stat st {};
        if (fstat(m_fd, &st) != 0) {
            error = FormatText(LoadString(str::kConvCannotRead).c_str(), path.c_str(),
                               ErrnoText(errno).c_str());
            return false;
        }
        m_size = static_cast<uint64_t>(st.st_size);
        // A file shorter than the header leaves m_header zeroed; hasHeader then reports false and
        // callers treat the table as having no records.
        if (m_size >= kHeaderSize && !ReadAllAt(m_fd, m_header.data(), kHeaderSize, 0)) {
            error = FormatText(LoadString(str::kConvCannotRead).c_str(), path.c_str(),
                               ErrnoText(errno ? errno : EIO).c_str());
            return false;
        }
        return true;
    }

    void Close() {
        if (m_fd >= 0) ::close(m_fd);  // also gives up the lock
        m_fd = -1;
        m_size = 0;
    }

    bool exists() const { return m_fd >= 0; }
    // Holds at least the table header.
    bool hasHeader() const { return exists() && m_size >= kHeaderSize; }
    uint64_t size() const { return m_size; }
    const std::string& path() const { return m_path; }
    const std::array<uint8_t, 16>& header() const { return m_header; }

    uint32_t Count(uint32_t recordSize) const {
        if (!hasHeader()) return 0;
        // Whole records after the header, capped at 0xFFFFFFFE. Example: a file of 16 + 3 × 148 +
        // 10 bytes gives 3 for the old scalar size.
        return static_cast<uint32_t>(
            std::min<uint64_t>((m_size - kHeaderSize) / recordSize, 0xFFFFFFFEu));
    }
    // Bytes behind the last whole record (all of them when there is no header).
    uint64_t Tail(uint32_t recordSize) const {
        // For the same file the tail is 10 bytes.
        return hasHeader() ? (m_size - kHeaderSize) % recordSize : m_size;
    }

    // Records first .. first + n - 1 into out. The file is locked and its size
    // known, so a short read is an error of the medium, not an end of data.
    bool Read(uint32_t recordSize, uint32_t first, uint32_t n, std::vector<uint8_t>& out,
              std::string& error) const {
        // out is resized, so a buffer reused from an earlier chunk is overwritten rather than
        // appended to.
        out.resize(static_cast<size_t>(n) * recordSize);
        return ReadAt(kHeaderSize + static_cast<uint64_t>(first) * recordSize, out.data(),
                      out.size(), error);
    }

    bool ReadAt(uint64_t offset, void* into, size_t bytes, std::string& error) const {
        // errno is cleared so a short read that sets none is reported as EIO.
        errno = 0;
        if (ReadAllAt(m_fd, into, bytes, offset)) return true;
        error = FormatText(LoadString(str::kConvCannotRead).c_str(), m_path.c_str(),
                           ErrnoText(errno ? errno : EIO).c_str());
        return false;
    }

    // The share of the first records (after the reserved one) that look like
    // records of this size: live or deleted flag, channel A or B, a GLID.
    double Plausibility(uint32_t recordSize) const {
        // At most 65 records are read: the reserved one plus up to 64 to judge; with fewer than
        // two there is nothing to judge and the result is 0.
        const uint32_t n = std::min<uint32_t>(Count(recordSize), 65);
        if (n < 2) return 0;
        std::vector<uint8_t> buf;
        std::string ignored;
        if (!Read(recordSize, 0, n, buf, ignored)) return 0;
        uint32_t sane = 0;
        for (uint32_t i = 1; i < n; ++i) {
            const auto* h = reinterpret_cast<const RecordHeader*>(buf.data() + i * recordSize);
            // A record looks plausible when its valid flag and qualifier are 0 or 1 and its GLID
            // is not zero.
            if (h->valid <= 1 && h->qualifier <= 1 && h->glid != 0) ++sane;
        }
        // Example: 64 records judged, 48 plausible, gives 0.75. A failed read also gives 0.
        return static_cast<double>(sane) / (n - 1);
    }

  private:
    std::string m_path;
    int m_fd = -1;
    uint64_t m_size = 0;
    std::array<uint8_t, 16> m_header{};
};

enum class Layout { Empty, Old, Current };

// Which record size the file was written with. The version in the settings
// block says the old one, but a conversion interrupted after the tables were
// replaced, or a settings block that lost its version, would have them
// converted twice, which destroys every record.
Layout LayoutOf(const TableOnDisk& t, uint32_t oldSize, uint32_t newSize) {
    // No header, or a header with no records, is Empty: such a table reads the same in either
    // layout.
    if (!t.hasHeader() || t.size() == kHeaderSize) return Layout::Empty;
    const uint64_t body = t.size() - kHeaderSize;
    const bool fitsOld = body % oldSize == 0;
    const bool fitsNew = body % newSize == 0;
    // A body that divides only by the current size must be current; if both sizes divide it, the
    // sampled headers decide and a tie falls to Old.
    if (fitsNew && !fitsOld) return Layout::Current;
    if (fitsOld && fitsNew)
        return t.Plausibility(newSize) > t.Plausibility(oldSize) ? Layout::Current : Layout::Old;
    // Whole old records, perhaps followed by a partial one.
    return Layout::Old;
}

// A new table file written front to back in large pieces.
class FileWriter {
  public:
    ~FileWriter() {
        if (m_fd >= 0) ::close(m_fd);
    }

    bool Create(const std::string& path) {
        m_path = path;
        // A leftover file under this name is removed first so that O_EXCL can create a fresh one;
        // a missing file is not an error.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail();
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0) return Fail();
        m_buffer.reserve(kBufferSize);
        return true;
    }

    bool Write(const void* data, size_t bytes) {
        if (m_error) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        m_buffer.insert(m_buffer.end(), p, p + bytes);
        // Data collects in the buffer until 1 MiB is reached and is then written in one piece; a
        // failure latches m_error so every later Write and Finish returns false.
        return m_buffer.size() < kBufferSize || Flush();
    }

    // Everything on the disk and the file closed.
    bool Finish() {
        // The remaining buffer is written and synced before the file counts as finished.
        if (m_error || !Flush()) return false;
        if (::fsync(m_fd) != 0) return Fail();
        const int fd = m_fd;
        // m_fd is cleared before close so the destructor never closes it a second time, even when
        // close reports an error.
        m_fd = -1;
        if (::close(fd) != 0) return Fail();
        return true;
    }

    int error() const { return m_error; }

  private:
    static constexpr size_t kBufferSize = 1 << 20;

    bool Flush() {
        if (!m_buffer.empty() && !WriteAll(m_fd, m_buffer.data(), m_buffer.size())) return Fail();
        m_buffer.clear();
        return true;
    }
    bool Fail() {
        // Keeps errno of the failing call, falling back to EIO when errno is 0.
        m_error = errno ? errno : EIO;
        return false;
    }

    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    std::vector<uint8_t> m_buffer;
};

// New values that the decibel step gives a scalar record, or the result
// block of one channel of a data record.
struct ValuePatch {
    std::optional<float> level;  // value 0
    std::optional<float> peaks;  // value 1: the peak sum of an envelope spectrum
    // An empty optional keeps the value already in the record, so a patch with neither field set
    // changes nothing.
    void ApplyTo(ScalarValues& v) const {
        if (level) v.value[0] = *level;
        if (peaks) v.value[1] = *peaks;
    }
};

class Converter {
  public:
    Converter(CTandrelDoc& doc, ConversionProgress progress, ConversionResult& result)
        : m_doc(doc), m_progress(std::move(progress)), m_result(result) {}

    void Run(bool fromDecibels);

  private:
    bool Prepare();
    bool LoadScalars();
    bool ConvertDecibels();
    bool AssignLabels();
    bool WriteScalars();
    bool WriteData();
    bool Replace();
    void Reopen();
    void Fail(const std::string& reason, bool untouched = true);
    void Discard();
    void Progress(int percent, const std::string& text);
    ChannelSamples SamplesOf(const DataRecord& d, uint8_t channel, const ScalarRecord& s);
    bool LoadArrayFile();

    CTandrelDoc& m_doc;
    ConversionProgress m_progress;
    ConversionResult& m_result;
    // The last progress shown; a repeated call with the same percent and text does not reach the
    // callback.
    int m_shownPercent = -1;
    std::string m_shownText;

    std::string m_dataPath, m_scalarPath, m_arrayPath;
    TableOnDisk m_data, m_scalar;
    uint32_t m_dataCount = 0, m_scalarCount = 0;
    std::vector<uint8_t> m_oldScalars;  // every old scalar record, back to back
    // Keyed by data set; each list holds scalar record indexes in file order, never index 0.
    std::unordered_map<GroupKey, std::vector<uint32_t>, GroupKeyHash> m_scalarsOf;
    // Only records reached by the decibel step appear in the two patch maps; data patches are
    // indexed by data record and channel.
    std::unordered_map<uint32_t, ValuePatch> m_scalarPatches;
    std::unordered_map<uint32_t, std::array<ValuePatch, 2>> m_dataPatches;
    // Per scalar record: the data record whose labels it takes; 0 none.
    std::vector<uint32_t> m_labelsFrom;
    std::vector<std::string> m_temporary;  // files made by this run, removed when it fails

    // The array file, when the document does not hold the array table open.
    MappedFile m_arrayFile;
    // Set on the first attempt to load, so a missing or tiny array file is not opened again for
    // every scalar.
    bool m_arraysLoaded = false;
    // The pointers point into m_arrayFile's mapping and are valid only while it stays mapped;
    // ConvertDecibels clears this map before closing the file.
    std::unordered_map<GroupKey, std::vector<const ArrayRecord*>, GroupKeyHash> m_arraysOf;
};

void Converter::Progress(int percent, const std::string& text) {
    if (!m_progress || (percent == m_shownPercent && text == m_shownText)) return;
    m_shownPercent = percent;
    m_shownText = text;
    m_progress(percent, text);
}

void Converter::Fail(const std::string& reason, bool untouched) {
    // Temporary files are removed and both tables closed, releasing their locks, before the
    // message is built.
    Discard();
    m_data.Close();
    m_scalar.Close();
    const ProgramVersion v = m_doc.programVersion();
    m_result.ok = false;
    m_result.message = FormatText(LoadString(str::kConversionFailed).c_str(), m_doc.Path().c_str(),
                                  v.major, v.minor, reason.c_str());
    // untouched is false only when Replace could not rename a replaced table back, so the message
    // does not claim the database is as it was.
    if (untouched) m_result.message += "\n" + LoadString(str::kConvLeftAsItWas);
}

void Converter::Discard() {
    for (const auto& f : m_temporary) ::unlink(f.c_str());
    m_temporary.clear();
}

bool Converter::Prepare() {
    const std::string& path = m_doc.Path();
    // A path shorter than four characters leaves no base name once its last three characters are
    // cut.
    if (path.size() < 4) {
        Fail(LoadString(str::kConvNoPath));
        return false;
    }
    // The last three characters are dropped and each table's name appended; a 9-character path
    // keeps its first 6 characters as the base.
    const std::string base = path.substr(0, path.size() - 3);
    m_dataPath = base + kTables[static_cast<int>(Table::Data)].name;
    m_scalarPath = base + kTables[static_cast<int>(Table::Scalar)].name;
    m_arrayPath = base + kTables[static_cast<int>(Table::Array)].name;

    // Opened with the current record sizes they show the old records cut and
    // shifted; nothing may read them until they are converted.
    m_doc.table(Table::Data).Close();
    m_doc.table(Table::Scalar).Close();

    std::string error;
    // When the data table fails the scalar table is not opened; Fail closes whichever one is open.
    if (!m_data.Open(m_dataPath, error) || !m_scalar.Open(m_scalarPath, error)) {
        Fail(error);
        return false;
    }
    return true;
}

void Converter::Run(bool fromDecibels) {
    if (!Prepare()) return;

    const Layout data = LayoutOf(m_data, kOldDataRecordSize, kDataSize);
    const Layout scalar = LayoutOf(m_scalar, kOldScalarRecordSize, kScalarSize);
    // A table already in the current layout is not converted again; if the other table is still
    // Old the pair cannot be made consistent and the run fails. Empty counts as neither.
    if (data == Layout::Current || scalar == Layout::Current) {
        if (data == Layout::Old || scalar == Layout::Old) {
            Fail(FormatText(LoadString(str::kConvMixedFormats).c_str(), m_dataPath.c_str(),
                            m_scalarPath.c_str()));
            return;
        }
        m_result.warnings.push_back(
            FormatText(LoadString(str::kConvAlreadyConverted).c_str(), m_doc.Path().c_str()));
        // The tables are only reopened; tablesRewritten stays false.
        m_data.Close();
        m_scalar.Close();
        Reopen();
        return;
    }

    m_dataCount = m_data.Count(kOldDataRecordSize);
    m_scalarCount = m_scalar.Count(kOldScalarRecordSize);
    for (const TableOnDisk* t : {&m_data, &m_scalar}) {
        const uint64_t tail = t->Tail(t == &m_data ? kOldDataRecordSize : kOldScalarRecordSize);
        // A table that exists without a header reports all its bytes as tail and is warned about;
        // a missing file is not.
        if (tail > 0 && t->exists())
            m_result.warnings.push_back(FormatText(LoadString(str::kConvTrailingBytes).c_str(),
                                                   static_cast<unsigned long long>(tail),
                                                   t->path().c_str()));
    }

    if (!LoadScalars()) return;
    // Decibel patches are made before labels are assigned and before anything is written, so both
    // writers find them ready.
    if (fromDecibels && !ConvertDecibels()) return;
    Progress(0, FormatText("%s 1.02...", LoadString(str::kConversionToVersion).c_str()));
    // Each step calls Fail itself on error, so Run just stops.
    if (!AssignLabels() || !WriteScalars() || !WriteData() || !Replace()) return;
    m_result.tablesRewritten = true;
    Reopen();
}

bool Converter::LoadScalars() {
    std::string error;
    if (m_scalarCount > 0 &&
        !m_scalar.Read(kOldScalarRecordSize, 0, m_scalarCount, m_oldScalars, error)) {
        Fail(error);
        return false;
    }
    // The reserved record 0 is never grouped.
    for (uint32_t j = 1; j < m_scalarCount; ++j) {
        const auto* h = reinterpret_cast<const RecordHeader*>(
            m_oldScalars.data() + static_cast<size_t>(j) * kOldScalarRecordSize);
        // Deleted scalars are grouped too, so AssignLabels gives them labels as well.
        m_scalarsOf[KeyOfChild(*h)].push_back(j);
    }
    return true;
}

bool Converter::LoadArrayFile() {
    // Set before opening so that a failed load is not retried; the failing path has already called
    // Fail.
    m_arraysLoaded = true;
    if (!m_arrayFile.Open(m_arrayPath, false)) {
        // A missing array file leaves m_arraysOf empty, and SamplesOf then assembles from no
        // blocks.
        if (m_arrayFile.lastErrno() == ENOENT) return true;
        Fail(m_arrayFile.lastError() == MappedFile::Error::Locked
                 ? FormatText(LoadString(str::kConvInUse).c_str(), m_arrayPath.c_str())
                 : FormatText(LoadString(str::kConvCannotOpen).c_str(), m_arrayPath.c_str(),
                              ErrnoText(m_arrayFile.lastErrno()).c_str()));
        return false;
    }
    // A file holding no more than the header and the reserved record has nothing to index and is
    // not mapped.
    if (m_arrayFile.size() < kHeaderSize + kArraySize) return true;
    if (!m_arrayFile.Map()) {
        Fail(FormatText(LoadString(str::kConvCannotRead).c_str(), m_arrayPath.c_str(),
                        ErrnoText(m_arrayFile.lastErrno()).c_str()));
        return false;
    }
    const uint64_t count = (m_arrayFile.size() - kHeaderSize) / kArraySize;
    for (uint64_t i = 1; i < count; ++i) {
        const auto* a =
            reinterpret_cast<const ArrayRecord*>(m_arrayFile.data() + kHeaderSize + i * kArraySize);
        // Live arrays are keyed by their data set and their qualifier as channel, matching
        // SamplesOf's lookup by the scalar's header and channel.
        if (a->hdr.valid != 0) m_arraysOf[KeyOfChild(a->hdr, a->hdr.qualifier)].push_back(a);
    }
    return true;
}

ChannelSamples Converter::SamplesOf(const DataRecord& d, uint8_t channel, const ScalarRecord& s) {
    const SampleShape shape = SampleShapeOf(d.descriptor);
    CTableFile& arrays = m_doc.table(Table::Array);
    // The document's open array table is used when there is one; the mapped file is only read
    // otherwise.
    if (arrays.isOpen())
        return ReadSamples(arrays, DataSetKey(d), channel, shape, s.scale, s.scale2);
    std::vector<const ArrayRecord*> none;
    const auto found = m_arraysOf.find(KeyOfChild(s.hdr, channel));
    // A data set without arrays yields an empty block list, not an error.
    const auto& blocks = found == m_arraysOf.end() ? none : found->second;
    return AssembleSamples(blocks, shape, s.scale, s.scale2);
}

bool Converter::ConvertDecibels() {
    const std::string text =
        FormatText("%s 1.01...", LoadString(str::kConversionToVersion).c_str());
    Progress(0, text);
    std::vector<uint8_t> chunk;
    std::string error;
    for (uint32_t first = 0; first < m_dataCount; first += kChunkRecords) {
        const uint32_t n = std::min(kChunkRecords, m_dataCount - first);
        if (!m_data.Read(kOldDataRecordSize, first, n, chunk, error)) {
            Fail(error);
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t i = first + k;
            // Example: with 1000 data records, index 499 shows 50%.
            Progress(static_cast<int>(100ull * (i + 1) / m_dataCount), text);
            if (i == 0) continue;
            const DataRecord d = HeadOf(chunk.data() + static_cast<size_t>(k) * kOldDataRecordSize);
            // Deleted data records are skipped; their scalars keep the stored values.
            if (d.hdr.valid == 0) continue;
            const AcquisitionDescriptor& a = d.descriptor;
            const bool envelopeSpectrum =
                a.measureType == kMeasureSpectrum && a.rangeType == kRangeEnvelope;
            // Three combinations of measure type and range are converted; every other recording
            // keeps its values.
            const bool converted =
                envelopeSpectrum ||
                (a.measureType == kMeasureSpectrum && a.rangeType == kRangeThirdOctave) ||
                (a.measureType == kMeasureWaveform && a.rangeType == kRangeEnvelope);
            if (!converted) continue;
            const auto group = m_scalarsOf.find(KeyOfDataSet(d));
            if (group == m_scalarsOf.end()) continue;

            // Any quantity other than acceleration or velocity uses the displacement reference
            // level.
            const int q = a.quantity == kQuantityAcceleration ? kQuantityAcceleration
                          : a.quantity == kQuantityVelocity   ? kQuantityVelocity
                                                              : kQuantityDisplacement;
            const auto zero = static_cast<float>(m_doc.settings().zeroDbLevel[q]);
            for (uint32_t j : group->second) {
                const ScalarRecord s =
                    ScalarOf(m_oldScalars.data() + static_cast<size_t>(j) * kOldScalarRecordSize);
                if (s.hdr.valid == 0) continue;
                const uint8_t channel = s.hdr.qualifier;
                ValuePatch patch;
                // A level that was never recorded stays "not set".
                const float db = s.values.value[0];
                // Example: 20 dB with a 0 dB level of 1e-6 gives 10^(20 / 20) × 1e-6 = 1e-5.
                if (IsSet(db)) patch.level = static_cast<float>(std::pow(10.0, db / 20.0) * zero);
                if (envelopeSpectrum) {
                    // The array file is loaded at the first envelope spectrum and only when the
                    // document holds no array table open.
                    if (!m_doc.table(Table::Array).isOpen() && !m_arraysLoaded && !LoadArrayFile())
                        return false;
                    // The peak sum is taken from the samples of this scalar's channel, the first
                    // member of SamplesOf's result.
                    patch.peaks = PeakSum(SamplesOf(d, channel, s).first, a);
                }
                m_scalarPatches[j] = patch;
                // Channels 0 and 1 map onto the two result blocks of the data record; any other
                // qualifier patches only the scalar.
                if (channel < 2) m_dataPatches[i][channel] = patch;
            }
        }
    }
    // The pointers and the mapping they point into are dropped together once every patch exists.
    m_arraysOf.clear();
    m_arrayFile.Close();
    return true;
}

bool Converter::AssignLabels() {
    // Every scalar of a data set takes the labels of its data record, live or
    // deleted alike; the reserved record 0 has none to give.
    m_labelsFrom.assign(m_scalarCount, 0);
    std::vector<uint8_t> chunk;
    std::string error;
    for (uint32_t first = 0; first < m_dataCount; first += kChunkRecords) {
        const uint32_t n = std::min(kChunkRecords, m_dataCount - first);
        if (!m_data.Read(kOldDataRecordSize, first, n, chunk, error)) {
            Fail(error);
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t i = first + k;
            if (i == 0) continue;
            const DataRecord d = HeadOf(chunk.data() + static_cast<size_t>(k) * kOldDataRecordSize);
            const auto group = m_scalarsOf.find(KeyOfDataSet(d));
            if (group == m_scalarsOf.end()) continue;
            // When several data records share a key, their scalars end with the index of the last
            // one, since later records overwrite.
            for (uint32_t j : group->second) m_labelsFrom[j] = i;
        }
    }
    return true;
}

bool Converter::WriteScalars() {
    // A table without a header gets no _TMP file and no swap in Replace.
    if (!m_scalar.hasHeader()) return true;  // nothing to convert; the table starts afresh
    const std::string temp = m_scalarPath + "_TMP";
    FileWriter out;
    m_temporary.push_back(temp);
    // The header bytes are copied unchanged.
    bool ok = out.Create(temp) && out.Write(m_scalar.header().data(), kHeaderSize);
    std::array<uint8_t, kLabelBytes> labels{};
    uint32_t labelsOf = 0;  // the data record whose labels are in `labels`
    std::string error;
    for (uint32_t j = 0; ok && j < m_scalarCount; ++j) {
        ScalarRecord s =
            ScalarOf(m_oldScalars.data() + static_cast<size_t>(j) * kOldScalarRecordSize);
        if (const uint32_t i = m_labelsFrom[j]; i != 0) {
            // labelsOf remembers which data record's block is in labels, so consecutive scalars of
            // one data set cost a single read.
            if (i != labelsOf &&
                !m_data.ReadAt(
                    kHeaderSize + static_cast<uint64_t>(i) * kOldDataRecordSize + kOldLabelOffset,
                    labels.data(), labels.size(), error)) {
                Fail(error);
                return false;
            }
            labelsOf = i;
            // The block overwrites the free tag positions ScalarOf set, so only scalars with a
            // data record get labels.
            std::memcpy(reinterpret_cast<uint8_t*>(&s) + kNewLabelOffset, labels.data(),
                        labels.size());
        }
        if (const auto p = m_scalarPatches.find(j); p != m_scalarPatches.end())
            p->second.ApplyTo(s.values);
        ok = out.Write(&s, sizeof s);
    }
    if (!ok || !out.Finish()) {
        Fail(FormatText(LoadString(str::kConvCannotWrite).c_str(), temp.c_str(),
                        ErrnoText(out.error()).c_str()));
        return false;
    }
    // The scalars count as one step out of m_dataCount + 1; with 99 data records that shows 1%.
    Progress(static_cast<int>(100ull / (m_dataCount + 1ull)),
             FormatText("%s 1.02...", LoadString(str::kConversionToVersion).c_str()));
    return true;
}

bool Converter::WriteData() {
    if (!m_data.hasHeader()) return true;
    const std::string text =
        FormatText("%s 1.02...", LoadString(str::kConversionToVersion).c_str());
    const std::string temp = m_dataPath + "_TMP";
    FileWriter out;
    m_temporary.push_back(temp);
    bool ok = out.Create(temp) && out.Write(m_data.header().data(), kHeaderSize);
    std::vector<uint8_t> chunk;
    std::string error;
    for (uint32_t first = 0; ok && first < m_dataCount; first += kChunkRecords) {
        const uint32_t n = std::min(kChunkRecords, m_dataCount - first);
        if (!m_data.Read(kOldDataRecordSize, first, n, chunk, error)) {
            Fail(error);
            return false;
        }
        for (uint32_t k = 0; ok && k < n; ++k) {
            const uint32_t i = first + k;
            const uint8_t* old = chunk.data() + static_cast<size_t>(k) * kOldDataRecordSize;
            DataRecord d = HeadOf(old);
            // Results move from offset 1400 in the old record to DataRecord::result; the label
            // block between them is dropped here, WriteScalars having carried it over.
            std::memcpy(static_cast<void*>(d.result), old + offsetof(OldDataRecord, result),
                        sizeof d.result);
            // Each channel gets its patch; an unset value is left as copied.
            if (const auto p = m_dataPatches.find(i); p != m_dataPatches.end())
                for (int c = 0; c < 2; ++c) p->second[c].ApplyTo(d.result[c]);
            ok = out.Write(&d, sizeof d);
            // Record i is step i + 2 of m_dataCount + 1, the scalars having been step 1, so the
            // last record shows 100%.
            Progress(static_cast<int>(100ull * (i + 2) / (m_dataCount + 1ull)), text);
        }
    }
    if (!ok || !out.Finish()) {
        Fail(FormatText(LoadString(str::kConvCannotWrite).c_str(), temp.c_str(),
                        ErrnoText(out.error()).c_str()));
        return false;
    }
    return true;
}

bool Converter::Replace() {
    // old refers to the open TableOnDisk, whose path is the final name; expected is the header
    // plus the record count times the current size.
    struct Swap {
        const TableOnDisk& old;
        std::string temp, backup;
        uint64_t expected;
        bool replaced = false;
    };
    std::vector<Swap> swaps;
    // Example: 10 old scalar records must become 16 + 10 × kScalarSize bytes.
    if (m_scalar.hasHeader())
        swaps.push_back({m_scalar, m_scalarPath + "_TMP", m_scalarPath + "_BAK",
                         kHeaderSize + static_cast<uint64_t>(m_scalarCount) * kScalarSize});
    if (m_data.hasHeader())
        swaps.push_back({m_data, m_dataPath + "_TMP", m_dataPath + "_BAK",
                         kHeaderSize + static_cast<uint64_t>(m_dataCount) * kDataSize});

    // A copy is put in place only when it is complete.
    for (const Swap& s : swaps) {
        std::error_code ec;
        const uint64_t size = fs::file_size(s.temp, ec);
        // Nothing has been renamed yet, so a copy of the wrong size fails the run with the
        // database still as it was.
        if (ec || size != s.expected) {
            Fail(FormatText(LoadString(str::kConvWrongSize).c_str(), s.temp.c_str(),
                            static_cast<unsigned long long>(ec ? 0 : size),
                            static_cast<unsigned long long>(s.expected)));
            return false;
        }
    }
    // The old files stay reachable under a second name until both copies are
    // in place, so that a failed second replacement can undo the first.
    for (const Swap& s : swaps) {
        // The backup is listed as temporary at once, so any failure before the renames deletes it
        // again.
        m_temporary.push_back(s.backup);
        std::error_code ec;
        fs::remove(s.backup, ec);
        // A hard link costs no copying; only when linking fails is the whole file copied under the
        // backup name.
        if (::link(s.old.path().c_str(), s.backup.c_str()) == 0) continue;
        int error = 0;
        if (!CopyWholeFile(s.old.path(), s.backup, false, error)) {
            Fail(FormatText(LoadString(str::kConvBackupFailed).c_str(), s.old.path().c_str(),
                            ErrnoText(error).c_str()));
            return false;
        }
    }
    for (Swap& s : swaps) {
        // The rename swaps the name in one step; the old contents stay reachable under the backup
        // name.
        if (std::rename(s.temp.c_str(), s.old.path().c_str()) == 0) {
            s.replaced = true;
            continue;
        }
        const std::string reason = FormatText(LoadString(str::kConvCannotReplace).c_str(),
                                              s.old.path().c_str(), ErrnoText(errno).c_str());
        bool restored = true;
        std::string kept;
        // Only tables already replaced are renamed back; a backup renamed back no longer exists,
        // so Fail's unlink of it has nothing to remove.
        for (Swap& back : swaps) {
            if (!back.replaced) continue;
            if (std::rename(back.backup.c_str(), back.old.path().c_str()) != 0) {
                restored = false;
                // The backup is now the only copy of the old table: it must survive.
                std::erase(m_temporary, back.backup);
                kept += "\n" + FormatText(LoadString(str::kConvKeptBackup).c_str(),
                                          back.old.path().c_str(), back.backup.c_str());
            }
        }
        Fail(reason, restored);
        // Appended after Fail because Fail replaces the message.
        m_result.message += kept;
        return false;
    }

    // The folder is synced so the renames reach the disk before the index files are deleted and
    // the backups removed.
    SyncFolder(fs::path(m_doc.Path()).parent_path().string());
    // The index files describe the old records; the tables build new ones.
    for (const Swap& s : swaps) {
        const std::string index = s.old.path() + "_index";
        if (::unlink(index.c_str()) != 0 && errno != ENOENT)
            m_result.warnings.push_back(FormatText(LoadString(str::kConvIndexNotDeleted).c_str(),
                                                   index.c_str(), ErrnoText(errno).c_str()));
    }
    // Backups go only after every rename succeeded and the folder was synced.
    for (const Swap& s : swaps) ::unlink(s.backup.c_str());
    // With the backups gone nothing of this run is left for Discard.
    m_temporary.clear();
    // Closing releases the locks held on the old descriptors before Reopen opens the new files.
    m_data.Close();
    m_scalar.Close();
    return true;
}

void Converter::Reopen() {
    for (Table t : {Table::Data, Table::Scalar}) {
        const TableInfo& info = kTables[static_cast<int>(t)];
        const std::string& path = t == Table::Data ? m_dataPath : m_scalarPath;
        CTableFile& table = m_doc.table(t);
        // A table whose index file is gone reports so and rebuilds it: that is expected here.
        table.Open(path, info.recordSize, info.keyLevel, true, true, true);
        if (table.isOpen()) continue;
        // The first table that cannot be opened stops the loop and turns the result into a
        // failure, even when tablesRewritten is already true.
        m_result.ok = false;
        m_result.message =
            FormatText(LoadString(str::kConvCannotReopen).c_str(), m_doc.Path().c_str(),
                       path.c_str(), table.lastError().c_str());
        return;
    }
}

}  // namespace

float PeakSum(std::span<const float> a, const AcquisitionDescriptor& d) {
    if (a.empty()) return 0;
    const size_t n = std::min<size_t>(SpectrumLines(d), a.size() - 1);
    if (n < 3) return 0;
    // Prefix sums make each background average a single subtraction.
    std::vector<double> sum(n + 2, 0.0);  // sum[k] = a_0 + ... + a_(k-1)
    for (size_t k = 0; k <= n; ++k) sum[k + 1] = sum[k] + a[k];
    auto background = [&](size_t k) {
        const size_t lo = k >= 10 ? k - 10 : 0;
        const size_t hi = std::min(n, k + 10);
        return std::round((sum[hi + 1] - sum[lo]) / static_cast<double>(hi - lo + 1));
    };
    double s = 0;
    // j runs from 1 to n - 2, so the three-line window j - 1 .. j + 1 stays within the samples.
    for (size_t j = 1; j + 2 <= n;) {
        PeakFitValues fit;
        // A line counts only when it rises above twice its local background and PeakFit accepts
        // its three-line window.
        if (a[j] > 2 * background(j) && PeakFit(a.subspan(j - 1, 3), d, fit) >= 0) {
            const double peak = static_cast<double>(fit.amplitude) + fit.background;
            s += peak * peak;
            // After a peak the next three lines are skipped, so its flanks are not fitted again.
            j += 4;
        } else {
            ++j;
        }
    }
    // Example: peaks of 3 and 4 give sqrt(9 + 16) = 5.
    return static_cast<float>(std::sqrt(s));
}

ConversionResult ConvertDatabase(CTandrelDoc& doc, float fromVersion, ConversionProgress progress) {
    ConversionResult result;
    // A version of 1.02 or later, or NaN, returns the default result: ok, with no message.
    if (!(fromVersion < VersionValue(1, 2))) return result;
    {
        // The inner scope destroys the converter, and TableOnDisk closes its descriptors, before
        // progress is switched off.
        Converter converter(doc, progress, result);
        // The decibel step runs only below 1.01.
        converter.Run(fromVersion < VersionValue(1, 1));
    }
    // Sent whether the run succeeded or failed.
    if (progress) progress(101, "");
    return result;
}

}  // namespace tandrel
