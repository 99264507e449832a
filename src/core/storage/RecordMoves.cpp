#include "storage/RecordMoves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/FileIo.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

namespace test_hooks {
void (*moveStep)(MoveStep step, uint32_t count) = nullptr;
}  // namespace test_hooks

namespace {

// The journal: a header, one entry per record that moves (the record's new
// index, then the record's bytes), entries by ascending index, and a
// trailer with a checksum of everything before it. Native byte order: the
// journal never leaves the machine that wrote it.
constexpr char kMagic[8] = {'T', 'D', 'L', 'M', 'O', 'V', 'E', '1'};
constexpr char kEndMagic[8] = {'T', 'D', 'L', 'M', 'O', 'V', 'E', '.'};

struct JournalHeader {
    char magic[8];
    uint32_t recordSize;
    uint32_t entries;
    uint32_t tableCount;  // records of the table when the journal was written
    uint32_t reserved;
};
static_assert(sizeof(JournalHeader) == 24);

struct JournalTrailer {
    uint64_t checksum;
    char magic[8];
};
static_assert(sizeof(JournalTrailer) == 16);

constexpr const char* kJournalSuffix = "_moving";
// The header of a table file in a database, before its first record.
constexpr uint64_t kTableHeader = 16;

// Records are written in batches of about this many bytes.
constexpr size_t kBatchBytes = 64 * 1024;

void Step(test_hooks::MoveStep step, uint32_t count) {
    if (test_hooks::moveStep) test_hooks::moveStep(step, count);
}

// A 64-bit checksum that is continued piece by piece: the pieces are the
// header and each entry, whatever batches they are read or written in.
uint64_t Checksum(uint64_t sum, const uint8_t* bytes, size_t size) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + k, 8);
        sum = (sum ^ word) * kPrime;
        sum ^= sum >> 29;
    }
    for (; k < size; ++k) sum = (sum ^ bytes[k]) * kPrime;
    return (sum ^ size) * kPrime;
}
constexpr uint64_t kChecksumStart = 0xCBF29CE484222325ull;

uint64_t JournalSize(const JournalHeader& h) {
    return sizeof(JournalHeader) + uint64_t{h.entries} * (4 + uint64_t{h.recordSize}) +
           sizeof(JournalTrailer);
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string();
}

// Removes the journal for good. When its name cannot be removed, the
// journal is emptied instead: an empty journal is one that was cut short.
bool RemoveJournal(const std::string& path, int fd) {
    bool gone = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    if (!gone && fd >= 0) gone = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    SyncFolder(FolderOf(path));
    return gone;
}

}  // namespace

std::string MoveJournalPath(const std::string& tablePath) {
    return tablePath + kJournalSuffix;
}

MoveOutcome MoveRecords(CTableFile& table, const std::vector<uint32_t>& from) {
    MoveOutcome outcome;
    const uint32_t count = table.count();
    if (from.size() != count) return outcome;
    uint32_t entries = 0;
    for (uint32_t i = 0; i < count; ++i) entries += from[i] != i;
    if (entries == 0) return outcome;
    const uint32_t size = table.recordSize();

    // The journal, made whole and durable before the first record moves.
    const std::string path = MoveJournalPath(table.path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        outcome.failedPath = path;
        outcome.error = errno;
        return outcome;
    }
    auto fail = [&] {
        outcome.failedPath = path;
        outcome.error = errno ? errno : EIO;
        ::close(fd);
        ::unlink(path.c_str());
        return outcome;
    };
    JournalHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.recordSize = size;
    header.entries = entries;
    header.tableCount = count;
    uint64_t sum =
        Checksum(kChecksumStart, reinterpret_cast<const uint8_t*>(&header), sizeof header);
    if (!WriteAll(fd, &header, sizeof header)) return fail();
    Step(test_hooks::MoveStep::JournalHeader, 1);
    std::vector<uint8_t> batch;
    batch.reserve(kBatchBytes + 4 + size);
    uint32_t batches = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (from[i] == i) continue;
        const size_t at = batch.size();
        batch.resize(at + 4 + size);
        std::memcpy(batch.data() + at, &i, 4);
        std::memcpy(batch.data() + at + 4, table.GetRecord(from[i]), size);
        sum = Checksum(sum, batch.data() + at, 4 + size);
        if (batch.size() >= kBatchBytes) {
            if (!WriteAll(fd, batch.data(), batch.size())) return fail();
            batch.clear();
            Step(test_hooks::MoveStep::JournalEntries, ++batches);
        }
    }
    if (!batch.empty()) {
        if (!WriteAll(fd, batch.data(), batch.size())) return fail();
        Step(test_hooks::MoveStep::JournalEntries, ++batches);
    }
    std::vector<uint8_t>().swap(batch);
    JournalTrailer trailer{};
    trailer.checksum = sum;
    std::memcpy(trailer.magic, kEndMagic, sizeof kEndMagic);
    if (!WriteAll(fd, &trailer, sizeof trailer)) return fail();
    Step(test_hooks::MoveStep::JournalWhole, 1);
    if (::fsync(fd) != 0) return fail();
    SyncFolder(FolderOf(path));
    Step(test_hooks::MoveStep::JournalDurable, 1);

    // Each record moves once: along every cycle, record q takes the record
    // of from[q], the first record of the cycle waiting aside. A record being
    // written over is not live until it is whole.
    auto move = [](uint8_t* target, const uint8_t* source, size_t bytes) {
        target[0] = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(target + 1, source + 1, bytes - 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        target[0] = source[0];
    };
    std::vector<uint8_t> aside(size);
    std::vector<bool> placed(count, false);
    uint32_t& moved = outcome.moved;
    for (uint32_t p = 0; p < count; ++p) {
        if (placed[p] || from[p] == p) continue;
        std::memcpy(aside.data(), table.GetRecord(p), size);
        uint32_t q = p;
        while (true) {
            placed[q] = true;
            const uint32_t source = from[q];
            const bool last = source == p;
            move(table.GetRecord(q), last ? aside.data() : table.GetRecord(source), size);
            Step(test_hooks::MoveStep::RecordMoved, ++moved);
            if (last) break;
            q = source;
        }
    }
    // The journal may go only once the records it holds are on the disk.
    table.Flush();
    Step(test_hooks::MoveStep::TableFlushed, 1);

    // A few moved entries are brought up to date one by one; many at once
    // are cheaper to build again from the records. (The index file is
    // written at the close; after a crash the open builds it again anyway.)
    if (moved > 256 && moved > count / 64) {
        table.RebuildIndex();
    } else {
        for (uint32_t i = 0; i < count; ++i)
            if (from[i] != i) table.RefreshIndexEntry(i);
    }
    RemoveJournal(path, fd);
    ::close(fd);
    return outcome;
}

namespace {

// What a journal beside a table holds, read through fd.
struct Inspection {
    enum class State {
        CutShort,  // less than a whole journal: written while nothing had moved
        Whole,     // whole and written for the table as it is
        Unusable,  // whole but for another table, or unreadable: message says why
    };
    State state = State::CutShort;
    std::string message;
    JournalHeader header{};
};

// Calls fn(index, entry) for every entry of a journal whose header is read;
// false when a read fails.
template <typename Fn>
bool ForEachEntry(int fd, const JournalHeader& header, Fn&& fn) {
    const uint64_t entrySize = 4 + uint64_t{header.recordSize};
    const auto perBatch = static_cast<uint32_t>(std::max<uint64_t>(1, kBatchBytes / entrySize));
    std::vector<uint8_t> batch;
    uint64_t at = sizeof header;
    for (uint32_t k = 0; k < header.entries;) {
        const uint32_t n = std::min(perBatch, header.entries - k);
        batch.resize(n * entrySize);
        if (!ReadAllAt(fd, batch.data(), batch.size(), at)) return false;
        for (uint32_t e = 0; e < n; ++e) {
            const uint8_t* entry = batch.data() + e * entrySize;
            uint32_t index;
            std::memcpy(&index, entry, 4);
            fn(index, entry);
        }
        at += batch.size();
        k += n;
    }
    return true;
}

// What stops the journal at path from being read, written and removed;
// empty when there is none or nothing is wrong with it.
std::string JournalFileProblem(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string()
                               : FormatText(LoadString(str::kDbFileNotWritable).c_str(),
                                            path.c_str(), std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return FormatText(LoadString(str::kDbFileNotRegular).c_str(), path.c_str());
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                          std::strerror(errno));
    // Finished or dropped, the journal goes: its folder must let it.
    const std::string folder = FolderOf(path);
    const char* where = folder.empty() ? "." : folder.c_str();
    if (::access(where, W_OK | X_OK) != 0)
        return FormatText(LoadString(str::kDbFileNotWritable).c_str(), where, std::strerror(errno));
    return {};
}

// Whole means: the size its header gives, and every byte as its checksum
// says. Anything less was cut short while it was written, and nothing moves
// before a journal is whole and on the disk.
Inspection Inspect(const std::string& path, int fd, uint32_t recordSize, uint64_t tableCount) {
    Inspection seen;
    JournalHeader& header = seen.header;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        seen.state = Inspection::State::Unusable;
        seen.message = FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                                  std::strerror(errno));
        return seen;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < sizeof header || !ReadAllAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.recordSize == 0 ||
        fileSize != JournalSize(header))
        return seen;
    const uint64_t entrySize = 4 + uint64_t{header.recordSize};
    uint64_t sum =
        Checksum(kChecksumStart, reinterpret_cast<const uint8_t*>(&header), sizeof header);
    int64_t previous = -1;
    bool fits = header.recordSize == recordSize && header.tableCount == tableCount;
    const bool read = ForEachEntry(fd, header, [&](uint32_t index, const uint8_t* entry) {
        sum = Checksum(sum, entry, entrySize);
        fits = fits && index < tableCount && index > previous;
        previous = index;
    });
    JournalTrailer trailer{};
    if (!read || !ReadAllAt(fd, &trailer, sizeof trailer, fileSize - sizeof trailer)) {
        seen.state = Inspection::State::Unusable;
        seen.message = FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                                  std::strerror(errno ? errno : EIO));
        return seen;
    }
    if (std::memcmp(trailer.magic, kEndMagic, sizeof kEndMagic) != 0 || trailer.checksum != sum)
        return seen;
    // Whole, but written for another state of the table: played over this
    // one it would put records where they do not belong.
    seen.state = fits ? Inspection::State::Whole : Inspection::State::Unusable;
    if (!fits)
        seen.message =
            FormatText(LoadString(str::kMoveJournalDoesNotFit).c_str(), path.c_str(),
                       path.substr(0, path.size() - std::strlen(kJournalSuffix)).c_str());
    return seen;
}

}  // namespace

MovesFinished FinishInterruptedMoves(CTableFile& table) {
    MovesFinished finished;
    const std::string path = MoveJournalPath(table.path());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return finished;
    auto refuse = [&](std::string message) {
        finished.kind = MovesFinished::Kind::Refused;
        finished.message = std::move(message);
        return finished;
    };
    if (std::string problem = JournalFileProblem(path); !problem.empty())
        return refuse(std::move(problem));
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refuse(FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                                 std::strerror(errno)));
    const Inspection seen = Inspect(path, fd, table.recordSize(), table.count());
    if (seen.state == Inspection::State::Unusable) {
        ::close(fd);
        return refuse(seen.message);
    }
    if (seen.state == Inspection::State::Whole) {
        // Each record goes to its place again; one that stood there already
        // gets the same bytes. Killed now, the next open does the same.
        const uint32_t size = table.recordSize();
        const bool read = ForEachEntry(fd, seen.header, [&](uint32_t index, const uint8_t* entry) {
            std::memcpy(table.GetRecord(index), entry + 4, size);
        });
        if (!read) {
            const int e = errno ? errno : EIO;
            ::close(fd);
            return refuse(FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                                     std::strerror(e)));
        }
        table.Flush();
        table.RebuildIndex();
        finished.records = seen.header.entries;
    }
    finished.kind = seen.state == Inspection::State::Whole ? MovesFinished::Kind::Replayed
                                                           : MovesFinished::Kind::Discarded;
    if (!RemoveJournal(path, fd)) {
        const int e = errno;
        ::close(fd);
        return refuse(FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                                 std::strerror(e)));
    }
    ::close(fd);
    return finished;
}

std::string MoveJournalProblem(const std::string& tablePath, uint32_t recordSize) {
    const std::string path = MoveJournalPath(tablePath);
    if (std::string problem = JournalFileProblem(path); !problem.empty()) return problem;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    // The table's records as its open will count them.
    uint64_t tableCount = 0;
    if (recordSize && ::stat(tablePath.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) > kTableHeader)
        tableCount = std::min<uint64_t>(
            (static_cast<uint64_t>(st.st_size) - kTableHeader) / recordSize, 0xFFFFFFFEu);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FormatText(LoadString(str::kDbFileNotWritable).c_str(), path.c_str(),
                          std::strerror(errno));
    const Inspection seen = Inspect(path, fd, recordSize, tableCount);
    ::close(fd);
    return seen.message;
}

}  // namespace tandrel
