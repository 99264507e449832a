#include "storage/UnfinishedCreation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/MappedFile.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "storage/TypicalMeasures.h"

namespace tandrel {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kHeader = 16;

// The whole file, when it is a regular one of at most `most` bytes.
bool ReadSmallFile(const std::string& path, uint64_t most, std::vector<uint8_t>& bytes) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= most;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        ok = ReadAllAt(fd, bytes.data(), bytes.size(), 0);
    }
    ::close(fd);
    return ok;
}

// Bytes of a record that every append writes for itself: the stamp of its
// creation (byte 43 is not part of it).
bool WrittenByAppend(size_t k) {
    return k >= 40 && k < 47 && k != 43;
}

// Whether `bytes` (a whole record or the front of one) is the image `expected`
// as an append stores it, the stamp and, with anyGlid, the GLID aside.
bool IsAppendedImage(const uint8_t* bytes, size_t n, std::vector<uint8_t> expected, bool anyGlid) {
    expected[0] = 1;
    expected[1] = 0;
    std::memset(expected.data() + 48, 0, 4);
    for (size_t k = 0; k < n; ++k) {
        if (WrittenByAppend(k) || (anyGlid && k >= 8 && k < 16)) continue;
        if (bytes[k] != expected[k]) return false;
    }
    return true;
}

// The 16 bytes a creation writes first into a table or index file: nothing
// yet (zeros), a time (SYSTEMTIME), or the mark of an index that is open.
bool IsCreatedHeader(const uint8_t* bytes) {
    SystemTime t;
    std::memcpy(&t, bytes, sizeof t);
    const bool zero = t == SystemTime{};
    const bool openMark = std::all_of(bytes, bytes + kHeader, [](uint8_t b) { return b == 0xFF; });
    const bool time = t.year >= 2000 && t.month >= 1 && t.month <= 12 && t.dayOfWeek <= 6 &&
                      t.day >= 1 && t.day <= 31 && t.hour < 24 && t.minute < 60 && t.second < 60 &&
                      t.milliseconds < 1000;
    return zero || openMark || time;
}

// A table or index file is made empty and then given its whole header at once.
bool HasCreatedHeader(const std::vector<uint8_t>& bytes) {
    return bytes.empty() || (bytes.size() >= kHeader && IsCreatedHeader(bytes.data()));
}

// The records a creation puts into a table: the reserved one, and in the
// typical measures the defaults after it.
uint64_t CreatedRecords(Table t) {
    return t == Table::Favorite ? 1 + kDefaultTypicalMeasureCount : 1;
}

// A table holding, after its header, nothing but the records a creation
// appends (the last one perhaps cut short).
bool HoldsOnlyCreatedRecords(Table t, const std::string& path) {
    const TableInfo& info = kTables[static_cast<int>(t)];
    const uint64_t most = kHeader + CreatedRecords(t) * info.recordSize;
    std::vector<uint8_t> bytes;
    if (!ReadSmallFile(path, most, bytes) || !HasCreatedHeader(bytes)) return false;
    for (uint64_t at = kHeader, i = 0; at < bytes.size(); at += info.recordSize, ++i) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(info.recordSize, bytes.size() - at));
        const uint8_t* record = bytes.data() + at;
        if (i == 0) {
            if (!IsAppendedImage(record, n, std::vector<uint8_t>(info.recordSize, 0), false))
                return false;
            continue;
        }
        // A default typical measure, named in either language of the program.
        bool known = false;
        for (const Language language : {Language::English, Language::Russian}) {
            std::vector<uint8_t> image(sizeof(MeasureRecord));
            FillDefaultTypicalMeasure(static_cast<int>(i - 1), 0,
                                      *reinterpret_cast<MeasureRecord*>(image.data()), language);
            known = known || IsAppendedImage(record, n, image, true);
        }
        if (!known) return false;
    }
    return true;
}

// The log of a creation: its Start header and at most the one line that
// records the creation.
bool HoldsOnlyCreationLog(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadSmallFile(path, 64 * 1024, bytes)) return false;
    const std::string text(bytes.begin(), bytes.end());
    if (text.empty()) return true;
    const size_t header = text.find("\r\n\r\n");
    if (text.rfind("Start log: ", 0) != 0 || header == std::string::npos) return false;
    const std::string rest = text.substr(header + 4);
    if (rest.empty()) return true;
    const size_t end = rest.find("\r\n");
    const size_t tab = rest.find('\t');
    return end + 2 == rest.size() && tab != std::string::npos && tab < end &&
           rest.compare(tab + 1, 17, "Create DB, path=/") == 0;
}

// The new file that a save writes the settings into before it takes the
// .tdf's name: the .tdf's name, ".tmp.", the writer's process ID, "." and a
// number. The process ID, 0 when the name is not of that form.
pid_t SettingsWriterOf(const std::string& tdfName, const std::string& name) {
    const std::string prefix = tdfName + ".tmp.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() || dot > 9) return 0;
    for (size_t k = 0; k < rest.size(); ++k)
        if (k != dot && (rest[k] < '0' || rest[k] > '9')) return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dot)));
}

bool ProcessIsAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

CreationLeftovers FindCreationLeftovers(const std::string& tdfPath) {
    CreationLeftovers out;
    struct stat st {};
    if (tdfPath.empty() || ::lstat(tdfPath.c_str(), &st) == 0 || errno != ENOENT) return out;

    bool provable = true;
    const std::vector<std::string> names = DatabaseFileNames(tdfPath);
    std::vector<bool> present(names.size(), false);
    for (size_t k = 1; k < names.size(); ++k) {
        if (::lstat(names[k].c_str(), &st) != 0) {
            provable = provable && errno == ENOENT;
            continue;
        }
        present[k] = true;
        out.files.push_back(names[k]);
        provable = provable && S_ISREG(st.st_mode);
    }

    const fs::path tdf(tdfPath);
    const fs::path folder = tdf.has_parent_path() ? tdf.parent_path() : fs::path(".");
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = SettingsWriterOf(tdf.filename().string(), it->path().filename());
        if (writer == 0) continue;
        const std::string path = (folder / it->path().filename()).string();
        out.files.push_back(path);
        // A writer still at work is a creation under way, not a cut one.
        std::vector<uint8_t> ignored;
        provable =
            provable && !ProcessIsAlive(writer) && ReadSmallFile(path, sizeof(DbSettings), ignored);
    }
    if (ec) provable = false;
    if (out.files.empty() || !provable) return out;

    // names: the .tdf, the log, then each table followed by its index file.
    if (present[1] && !HoldsOnlyCreationLog(names[1])) return out;
    for (int t = 0; t < kTableCount; ++t) {
        const size_t table = 2 + 2 * static_cast<size_t>(t), index = table + 1;
        const auto kind = static_cast<Table>(t);
        if (present[index] && !present[table]) return out;
        if (!present[table]) continue;
        // Held by another program: a creation under way, or a database in use.
        if (IsLockedByOther(names[table]) || IsLockedByOther(names[index])) return out;
        if (!HoldsOnlyCreatedRecords(kind, names[table])) return out;
        std::vector<uint8_t> entries;
        if (present[index] &&
            (!ReadSmallFile(names[index], kHeader + CreatedRecords(kind) * sizeof(IndexEntry),
                            entries) ||
             !HasCreatedHeader(entries)))
            return out;
    }
    out.unfinished = true;
    return out;
}

bool RemoveCreationLeftovers(const CreationLeftovers& leftovers, std::string& error) {
    if (!leftovers.unfinished) return false;
    for (const auto& file : leftovers.files) {
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        error = file + ": " + std::strerror(errno);
        return false;
    }
    if (!leftovers.files.empty()) SyncFolder(fs::path(leftovers.files.front()).parent_path());
    return true;
}

std::string FileNameList(const std::vector<std::string>& files) {
    std::string list;
    for (const auto& file : files) {
        if (!list.empty()) list += ", ";
        list += "'" + fs::path(file).filename().string() + "'";
    }
    return list;
}

}  // namespace tandrel
