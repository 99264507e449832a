#include "storage/TableFile.h"

#include "platform/FileIo.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace tandrel {
namespace {

std::string WithPath(const char* format, const std::string& path) {
    std::string out = format;
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, path);
    return out;
}

std::array<uint8_t, 16> TimeBytes(const SystemTime& t) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &t, sizeof t);
    return bytes;
}

// Tables of fewer records are checked by Open itself: a thread would cost
// more than it saves.
constexpr uint32_t kRecordsCheckedAside = 4096;

// The entries are checked in blocks of this many between the tests whether
// the check is to stop, and the records this many places ahead are fetched
// while one is compared.
constexpr uint32_t kEntriesPerBlock = 8192;
constexpr uint32_t kRecordsAhead = 12;

// While a table is open its index file carries this header instead of the
// close time, so that an index left behind by a crash never passes for one
// written at an orderly close.
constexpr std::array<uint8_t, 16> kOpenMark = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

ObjectKey MakeKey(const uint8_t* record, int level, Glid defaultGlid) {
    ObjectKey key;
    key.glid = defaultGlid;
    if (!record) return key;
    const auto* h = reinterpret_cast<const RecordHeader*>(record);
    key.glid = h->glid;
    for (int k = 0; k < 5; ++k) key.ids[k] = h->slot[k];
    if (level >= 0 && level < 6) key.ids[level] = h->id;
    key.qualifier = h->qualifier;
    key.flags = 0;
    return key;
}

bool IsUnfinishedTable(const std::string& path, uint64_t headerLength) {
    struct stat st {};
    const std::string index = path + "_index";
    return ::lstat(index.c_str(), &st) != 0
               ? errno == ENOENT
               : S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= headerLength;
}

uint64_t ListedRecords(const std::string& indexPath, uint64_t headerLength) {
    struct stat st {};
    if (::lstat(indexPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const auto size = static_cast<uint64_t>(st.st_size);
    return size > headerLength ? (size - headerLength) / sizeof(IndexEntry) : 0;
}

CTableFile::~CTableFile() {
    Close();
}

bool CTableFile::Refuse(TableDamage damage, uint64_t listed, uint64_t held) {
    m_damage = damage;
    m_listed = listed;
    m_held = held;
    switch (damage) {
        case TableDamage::Missing:
            SetError(WithPath("File '%s' is missing!", m_path));
            break;
        case TableDamage::LostRecords:
            SetError(WithPath("File '%s' holds fewer records than its index lists!", m_path));
            break;
        default:
            SetError(WithPath("File '%s' is shorter than one record!", m_path));
            break;
    }
    return false;
}

void CTableFile::SetGrowError(const char* otherwise, const std::string& path) {
    const int e = m_file.lastErrno();
    if (e == ENOSPC || e == EDQUOT)
        SetError(FormatText(LoadString(str::kNoSpaceLeft).c_str(), path.c_str()));
    else
        SetError(WithPath(otherwise, path));
}

bool CTableFile::MapExisting() {
    if (!m_file.Open(m_path, false)) {
        m_locked = m_file.lastError() == MappedFile::Error::Locked;
        SetError(m_locked ? WithPath("File '%s' is in use by another program!", m_path)
                          : WithPath("Failed to open file: '%s'!", m_path));
        return false;
    }
    if (m_file.size() == 0 || m_file.size() < m_headerLength) {
        SetError(WithPath("Failed to open file. File '%s' is empty!", m_path));
        m_file.Close();
        return false;
    }
    if (!m_file.Map()) {
        SetError("Failed to call 'CreateFileMapping' function!");
        m_file.Close();
        return false;
    }
    if (m_headerLength) std::memcpy(m_tableHeader.data(), View(), 16);
    m_open = true;
    return true;
}

void CTableFile::BuildEntry(uint32_t, const uint8_t* record, IndexEntry& entry) const {
    const ObjectKey key = MakeKey(record, m_keyLevel, 0);
    entry.glid = key.glid;
    std::memcpy(entry.ids, key.ids, sizeof entry.ids);
    entry.flags = record[0];
    entry.qualifier = record[2];
}

void CTableFile::RebuildEntries() {
    m_entries.assign(m_count, IndexEntry{});
    for (uint32_t i = 0; i < m_count; ++i)
        BuildEntry(i, View() + m_headerLength + static_cast<uint64_t>(i) * m_recordSize,
                   m_entries[i]);
    m_chains.Reset();
}

bool CTableFile::LoadIndex() {
    const std::string indexPath = m_path + "_index";
    m_indexFd = OpenLocked(indexPath, true);
    if (m_indexFd < 0) {
        SetError(WithPath("Failed to open file index: '%s'!", indexPath));
        return false;
    }
    struct stat st {};
    fstat(m_indexFd, &st);
    const auto n = static_cast<uint64_t>(st.st_size);
    const uint64_t stored = n > m_headerLength ? (n - m_headerLength) / sizeof(IndexEntry) : 0;
    if (m_headerLength && stored > m_count) {
        // Appends write the table first and the index only at close, so an
        // index never lists more records than the table holds: the table lost
        // records. Both files stay as they are.
        ::close(m_indexFd);
        m_indexFd = -1;
        return Refuse(TableDamage::LostRecords, stored, m_count);
    }
    m_freshIndex = n == 0 || n < m_headerLength;
    if (m_freshIndex) {
        const auto now = TimeBytes(NowUtc());
        WriteAllAt(m_indexFd, now.data(), m_headerLength, 0);
    }
    m_indexHeader.fill(0);
    if (m_headerLength) ReadAllAt(m_indexFd, m_indexHeader.data(), 16, 0);
    m_entries.assign(m_count, IndexEntry{});
    m_chains.Reset();
    bool intact =
        stored == m_count && ReadAllAt(m_indexFd, m_entries.data(),
                                       m_entries.size() * sizeof(IndexEntry), m_headerLength);
    if (intact && m_tableHeader == m_indexHeader) {
        // The index is derived data: one entry that disagrees with its record
        // (a flag, a key) would hide or invent an object, so none of it is
        // used before every entry is compared with its record. What a crash
        // leaves wrong (the headers, the count) is known by now; the rest of
        // a large table is compared in the background. (An index from
        // another close than the table's is not compared: Open rebuilds it
        // in any case, and checking it first would read every record twice.)
        if (m_count < kRecordsCheckedAside || !StartCheck())
            intact = EntriesMatch(0, m_count, nullptr);
    }
    if (!intact) {
        RebuildEntries();
        m_indexRebuilt = m_rebuiltByOpen = true;
    }
    return true;
}

bool CTableFile::EntriesMatch(uint32_t from, uint32_t to, const std::atomic<bool>* stop) const {
    // Every record is read once, front to back, with the next ones fetched
    // ahead; the first entry that disagrees ends the comparison, since the
    // entries are then made again from the records.
    const uint8_t* record = View() + m_headerLength + uint64_t{from} * m_recordSize;
    for (uint32_t block = from; block < to; block += kEntriesPerBlock) {
        const uint32_t end = std::min(to, block + kEntriesPerBlock);
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        for (uint32_t i = block; i < end; ++i, record += m_recordSize) {
            if (i + kRecordsAhead < to) __builtin_prefetch(record + kRecordsAhead * m_recordSize);
            IndexEntry built{};
            BuildEntry(i, record, built);
            const IndexEntry& e = m_entries[i];
            if (e.flags != built.flags || e.glid != built.glid || e.qualifier != built.qualifier ||
                std::memcmp(e.ids, built.ids, sizeof e.ids) != 0)
                return false;
        }
    }
    return true;
}

bool CTableFile::StartCheck() {
    m_stopCheck.store(false, std::memory_order_relaxed);
    m_verdict = Verdict::Stopped;
    try {
        m_checker = std::thread([this] { RunCheck(); });
    } catch (const std::system_error&) {
        return false;  // no thread to be had: Open compares them itself
    }
    m_checking = true;
    return true;
}

void CTableFile::RunCheck() {
    if (!EntriesMatch(0, m_count, &m_stopCheck)) {
        m_verdict =
            m_stopCheck.load(std::memory_order_relaxed) ? Verdict::Stopped : Verdict::Disagrees;
        return;
    }
    m_verdict = Verdict::Agrees;
    // The chains of the table's own lookup (a record by its key, as the
    // database finds objects and the upload merges records) are built here
    // rather than on the first lookup; other prefixes are built when they
    // are first looked up, as before.
    if (m_keyLevel + 1 < KeyChains::kPrefixes && !m_stopCheck.load(std::memory_order_relaxed)) {
        try {
            m_chains.Prepare(m_keyLevel + 1, m_stopCheck);
        } catch (const std::bad_alloc&) {
            m_chains.Reset();  // the first lookup tries again
        }
    }
}

void CTableFile::FinishCheck() {
    m_checker.join();
    m_checking = false;
    if (m_verdict == Verdict::Agrees) return;
    // Only Close stops a check, and it does not come here: the index disagrees.
    RebuildEntries();
    m_indexRebuilt = true;
    if (m_rebuiltNotice) m_rebuiltNotice(*this);
}

bool CTableFile::Open(const std::string& path, uint32_t recordSize, uint8_t keyLevel,
                      bool withHeader, bool addReservedRecord, bool withIndexFile,
                      MissingTable ifMissing) {
    Close();
    m_recordSize = recordSize;
    m_headerLength = withHeader ? 16 : 0;
    m_path = path;
    m_keyLevel = keyLevel;
    m_locked = false;
    m_damage = TableDamage::None;
    m_listed = m_held = 0;
    m_indexRebuilt = m_rebuiltByOpen = false;
    m_lastError.clear();
    if (recordSize == 0 || path.empty()) {
        SetError(WithPath("Failed to open file: '%s'!", path));
        return false;
    }

    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        SetError(WithPath("Failed to open file: '%s'!", path));
        return false;
    }
    const uint64_t size = exists ? static_cast<uint64_t>(st.st_size) : 0;
    if (withHeader) {
        const uint64_t held = size > m_headerLength ? (size - m_headerLength) / recordSize : 0;
        const uint64_t listed = withIndexFile ? ListedRecords(path + "_index", m_headerLength) : 0;
        const bool refuse = ifMissing == MissingTable::Refuse;
        if (!exists && refuse) return Refuse(TableDamage::Missing, listed, 0);
        if (size < m_headerLength + uint64_t{recordSize} &&
            (refuse ? exists : size > 0 && !IsUnfinishedTable(path, m_headerLength))) {
            // A table that does not hold even its reserved record lost its
            // records: made afresh, it would hand out the IDs of objects whose
            // measures and data are still stored. It is left as it is.
            return Refuse(listed > held ? TableDamage::LostRecords : TableDamage::Short, listed,
                          held);
        }
    }
    m_count = size >= m_headerLength ? static_cast<uint32_t>(std::min<uint64_t>(
                                           (size - m_headerLength) / recordSize, 0xFFFFFFFEu))
                                     : 0;

    if (exists && size >= recordSize) {
        if (!MapExisting()) {
            m_count = 0;
            return false;
        }
        if (withIndexFile) {
            if (!LoadIndex()) {
                // Without its index file the table could not be closed in
                // order: it is not opened at all.
                m_file.Close();
                m_open = false;
                m_count = 0;
                return false;
            }
        } else {
            RebuildEntries();
        }
        if (withIndexFile && (m_freshIndex || m_tableHeader != m_indexHeader)) {
            // The index was not written at this table's last close: it may
            // describe other records, so it is made again from the records.
            SetError("Index file is corrupt!");
            RebuildEntries();
            m_indexRebuilt = m_rebuiltByOpen = true;
            WriteAllAt(m_indexFd, kOpenMark.data(), m_headerLength, 0);
            return false;
        }
        if (withIndexFile && m_headerLength)
            WriteAllAt(m_indexFd, kOpenMark.data(), m_headerLength, 0);
        return true;
    }

    // Missing, empty, or a plain file too short to hold a record: start the
    // table afresh. The file
    // is opened and locked before it is emptied, so a table that another
    // program holds is never touched.
    m_count = 0;
    const auto now = TimeBytes(NowUtc());
    if (!m_file.Open(path, true)) {
        m_locked = m_file.lastError() == MappedFile::Error::Locked;
        SetError(m_locked ? WithPath("File '%s' is in use by another program!", path)
                          : WithPath("Failed to create new file: '%s'!", path));
        return false;
    }
    const std::string indexPath = path + "_index";
    if (withIndexFile) {
        if (IsLockedByOther(indexPath)) {
            m_locked = true;
            SetError(WithPath("File '%s' is in use by another program!", indexPath));
            m_file.Close();
            return false;
        }
        // The old index goes first: a creation cut short then leaves a table
        // without an index entry, which the next open recognises.
        ::unlink(indexPath.c_str());
    }
    // A plain file holds one placeholder byte until its first record: an
    // empty file cannot be mapped.
    if (!m_file.Resize(0) || !m_file.Resize(m_headerLength ? m_headerLength : 1)) {
        SetGrowError("Failed to create new file: '%s'!", path);
        m_file.Close();
        return false;
    }
    if (m_headerLength)
        std::memcpy(View(), now.data(), 16);
    else
        View()[0] = 0;
    m_tableHeader = now;
    if (withIndexFile) {
        // The old index went above: whatever is under the name now is not ours.
        const int fd = OpenRegularFile(indexPath, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0) {
            SetError(WithPath("Failed to create new index file: '%s'!", indexPath));
            return false;
        }
        const bool ok = WriteAllAt(fd, now.data(), m_headerLength, 0);
        const int e = errno;
        ::close(fd);
        if (!ok) {
            SetError(e == ENOSPC || e == EDQUOT
                         ? FormatText(LoadString(str::kNoSpaceLeft).c_str(), indexPath.c_str())
                         : WithPath("Failed to create new index file: '%s'!", indexPath));
            return false;
        }
    }
    m_open = true;
    bool indexed = true;
    if (withIndexFile)
        indexed = LoadIndex();
    else
        RebuildEntries();
    if (!indexed) {
        m_open = false;
        m_file.Close();
        return false;
    }
    if (withIndexFile && m_tableHeader != m_indexHeader) SetError("Index file is corrupt!");
    if (withIndexFile && m_headerLength) WriteAllAt(m_indexFd, kOpenMark.data(), m_headerLength, 0);
    if (m_open && addReservedRecord) {
        std::vector<uint8_t> zero(recordSize, 0);
        AppendRecord(zero.data());
    }
    return m_open;
}

bool CTableFile::Close() {
    // Entries that were never used are still those of the index file: a
    // check under way is stopped, and the file keeps them, with the new
    // close time, for the next open to check again (a damaged index is
    // never written as checked, nor is the check's work waited for).
    const bool unused = m_checking;
    if (m_checking) {
        m_stopCheck.store(true, std::memory_order_relaxed);
        m_checker.join();
        m_checking = false;
    }
    const auto now = TimeBytes(NowUtc());
    if (FullyOpen()) {
        if (m_headerLength) std::memcpy(View(), now.data(), 16);
        if (m_indexFd >= 0) {
            off_t pos = 0;
            if (m_headerLength) {
                WriteAllAt(m_indexFd, now.data(), 16, 0);
                pos = 16;
            }
            if (!unused)
                WriteAllAt(m_indexFd, m_entries.data(), m_entries.size() * sizeof(IndexEntry), pos);
            // Entries of records taken back would otherwise trail the index
            // and make every later open rebuild it.
            const auto end = static_cast<off_t>(static_cast<uint64_t>(pos) +
                                                m_entries.size() * sizeof(IndexEntry));
            if (m_dropped && ftruncate(m_indexFd, end) != 0)
                SetError(WithPath("Failed to change file: '%s'!", m_path + "_index"));
        }
        m_file.Flush();
    }
    if (m_indexFd >= 0) {
        // The entries are not needed by anyone else; the index may trail old
        // bytes past its end, which makes the next open rebuild it.
        fsync(m_indexFd);
        ::close(m_indexFd);
    }
    m_indexFd = -1;
    m_dropped = false;
    if (m_file.isOpen() && m_file.size() < m_recordSize) m_file.Resize(0);
    m_file.Close();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_chains.Reset();
    m_count = 0;
    m_open = false;
    return true;
}

uint32_t CTableFile::AppendRecord(const void* image) {
    return AppendRecords(image, 1);
}

uint32_t CTableFile::AppendRecords(const void* images, uint32_t n, bool keepStamps) {
    AwaitCheck();
    if (!FullyOpen()) {
        SetError("Error! Don't open table!");
        return 0;
    }
    if (n == 0 || n > 0xFFFFFFFEu - m_count) return 0;
    const uint64_t bytes = static_cast<uint64_t>(n) * m_recordSize;
    std::vector<uint8_t>& block = m_appendBuffer;
    block.resize(bytes);
    if (images)
        std::memcpy(block.data(), images, bytes);
    else
        std::memset(block.data(), 0xFF, bytes);
    const uint32_t first = AppendWhole(block.data(), n, keepStamps);
    if (bytes > (1u << 20)) std::vector<uint8_t>().swap(block);  // keep no large buffer
    return first;
}

uint32_t CTableFile::AppendRecordsInPlace(void* images, uint32_t n, bool keepStamps) {
    AwaitCheck();
    if (!FullyOpen()) {
        SetError("Error! Don't open table!");
        return 0;
    }
    if (!images || n == 0 || n > 0xFFFFFFFEu - m_count) return 0;
    return AppendWhole(static_cast<uint8_t*>(images), n, keepStamps);
}

uint32_t CTableFile::AppendWhole(uint8_t* block, uint32_t n, bool keepStamps) {
    // The records are made whole in memory and written in one call before
    // they count: a process killed half-way leaves at most a tail shorter
    // than the records, which the next open ignores, never a record that no
    // append completed.
    const uint64_t bytes = static_cast<uint64_t>(n) * m_recordSize;
    const RecordStamp stamp = StampFromTime(NowLocal());
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* rec = block + static_cast<uint64_t>(k) * m_recordSize;
        rec[0] = 1;
        if (!keepStamps) rec[1] = 0;
        if (m_recordSize >= 52) {
            const uint32_t zero = 0;
            std::memcpy(rec + 48, &zero, 4);
            if (!keepStamps) {
                auto* s = reinterpret_cast<RecordStamp*>(rec + 40);
                const uint8_t keep = s->unused;
                *s = stamp;
                s->unused = keep;
            }
        }
    }
    const uint64_t oldSize = m_headerLength + static_cast<uint64_t>(m_count) * m_recordSize;
    if (!m_file.WriteAt(oldSize, block, bytes)) {
        if (m_file.isMapped()) {
            // The file kept its size and its records: the table is as it was.
            SetGrowError("Failed to call 'CreateFileMapping' function!", m_path);
        } else {
            SetError("Failed to call 'MapViewOfFile' function!");
            m_open = false;
        }
        return 0;
    }
    const uint32_t first = m_count;
    if (m_entries.capacity() < m_entries.size() + n)
        m_entries.reserve(std::max<size_t>(m_entries.size() + n, 2 * m_entries.capacity()));
    m_entries.resize(m_entries.size() + n);
    for (uint32_t k = 0; k < n; ++k)
        BuildEntry(first + k, block + static_cast<uint64_t>(k) * m_recordSize,
                   m_entries[first + k]);
    m_count += n;
    m_chains.Appended(n);
    return first;
}

bool CTableFile::DropRecordsFrom(uint32_t count) {
    AwaitCheck();
    if (!FullyOpen() || count == 0 || count >= m_count) return false;
    if (!m_file.Resize(m_headerLength + static_cast<uint64_t>(count) * m_recordSize)) {
        SetError(WithPath("Failed to change file: '%s'!", m_path));
        return false;
    }
    m_entries.resize(count);
    m_count = count;
    m_chains.Reset();
    m_dropped = true;
    return true;
}

uint8_t* CTableFile::GetRecord(uint32_t index) {
    AwaitCheck();
    if (index >= m_count || !FullyOpen()) {
        SetError("Failed data index!");
        return nullptr;
    }
    return View() + m_headerLength + static_cast<uint64_t>(index) * m_recordSize;
}

const IndexEntry* CTableFile::GetIndexEntry(uint32_t index) {
    AwaitCheck();
    if (index >= m_count || index >= m_entries.size()) {
        SetError("Failed data index!");
        return nullptr;
    }
    return &m_entries[index];
}

bool CTableFile::SetValidFlag(uint32_t index, uint8_t value) {
    AwaitCheck();
    uint8_t* rec = GetRecord(index);
    if (!rec) return false;
    rec[0] = value;
    m_entries[index].flags = value;
    return true;
}

void CTableFile::UpdateIndexEntry(uint32_t index, const void* image) {
    AwaitCheck();
    if (!image) return;
    if (index >= m_count || index >= m_entries.size()) {
        SetError("Failed data index!");
        return;
    }
    const IndexEntry before = m_entries[index];
    BuildEntry(index, static_cast<const uint8_t*>(image), m_entries[index]);
    m_chains.Rekeyed(index, before);
}

void CTableFile::RefreshIndexEntry(uint32_t index) {
    UpdateIndexEntry(index, GetRecord(index));
}

uint32_t CTableFile::FindRecord(uint8_t compareLevel, uint32_t start, const RecordStamp* stamp,
                                const ObjectKey& key) {
    const uint32_t none = start >= 1 ? 0 : kNotFound;
    if (!m_open || compareLevel > 5) return none;
    AwaitCheck();
    const int prefix = compareLevel + 1;
    for (uint32_t i = m_chains.First(prefix, key, start); i != KeyChains::kNil;
         i = m_chains.Next(prefix, i)) {
        const IndexEntry& e = m_entries[i];
        if (e.flags == 0 || !KeyChains::SamePrefix(e, key, prefix)) continue;
        if (stamp) {
            const uint8_t* rec = GetRecord(i);
            if (!rec || !StampsEqual(*reinterpret_cast<const RecordStamp*>(rec + 40), *stamp))
                continue;
        }
        return i;
    }
    return none;
}

uint16_t CTableFile::NextFreeId(Glid glid, const uint16_t* parentSlots) {
    if (!m_open) return 1;
    ObjectKey key;
    key.glid = glid;
    const int level = m_keyLevel;
    for (int k = 0; k < level; ++k) key.ids[k] = parentSlots[k];
    std::vector<bool> taken(0x10000, false);
    ForEachInGroup(level, key, [&](uint32_t i) { taken[m_entries[i].ids[level]] = true; });
    for (uint32_t id = 1; id < 0xFFFF; ++id)
        if (!taken[id]) return static_cast<uint16_t>(id);
    return 0;
}

void CTableFile::RebuildIndex() {
    AwaitCheck();
    if (FullyOpen()) RebuildEntries();
}

void CTableFile::Flush() {
    AwaitCheck();
    if (FullyOpen()) m_file.Flush();
}

}  // namespace tandrel
