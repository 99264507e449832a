#include "storage/SaveCheck.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>

#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string NoRoom(const std::string& where, uint64_t bytes, int error) {
    return FormatText(LoadString(str::kSaveNoRoom).c_str(), where.c_str(),
                      static_cast<unsigned long long>(bytes), std::strerror(error));
}

// A part of the settings block as the user knows it. Parts that share a text
// are one setting to the user.
struct Part {
    size_t offset;
    size_t size;
    unsigned text;
};

constexpr Part kParts[] = {
    {0, sizeof(DbSettings::reserved0), str::kSettingsPartReserved},
    {offsetof(DbSettings, glid), sizeof(DbSettings::glid), str::kSettingsPartIdentity},
    {offsetof(DbSettings, zeroDbLevel), sizeof(DbSettings::zeroDbLevel), str::kSettingsPartLevels},
    {offsetof(DbSettings, createdDate), sizeof(DbSettings::createdDate), str::kSettingsPartCreated},
    {offsetof(DbSettings, reserved120), sizeof(DbSettings::reserved120),
     str::kSettingsPartReserved},
    {offsetof(DbSettings, unitsCalibration), sizeof(DbSettings::unitsCalibration),
     str::kSettingsPartLevels},
    {offsetof(DbSettings, syncLinkedMeasures), sizeof(DbSettings::syncLinkedMeasures),
     str::kSettingsPartSync},
    {offsetof(DbSettings, logLevel), sizeof(DbSettings::logLevel), str::kSettingsPartLogLevel},
    {offsetof(DbSettings, reserved1089), sizeof(DbSettings::reserved1089),
     str::kSettingsPartReserved},
    {offsetof(DbSettings, filterMask),
     offsetof(DbSettings, harmonicsCount) - offsetof(DbSettings, filterMask),
     str::kSettingsPartFilter},
    {offsetof(DbSettings, harmonicsCount), sizeof(DbSettings::harmonicsCount),
     str::kSettingsPartHarmonics},
    {offsetof(DbSettings, reserved1264), sizeof(DbSettings::reserved1264),
     str::kSettingsPartReserved},
    {offsetof(DbSettings, compareNames),
     offsetof(DbSettings, dbVersion) - offsetof(DbSettings, compareNames),
     str::kSettingsPartComparisons},
    {offsetof(DbSettings, dbVersion), sizeof(DbSettings::dbVersion), str::kSettingsPartVersion},
    {offsetof(DbSettings, savedSelection), sizeof(DbSettings::savedSelection),
     str::kSettingsPartSelection},
};

// What an open reads of the file: the block's first bytes, zero after a
// shorter file. False when it cannot be read.
bool ReadSettingsFile(const std::string& path, DbSettings& block) {
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto* bytes = reinterpret_cast<uint8_t*>(&block);
    size_t done = 0;
    while (ok && done < sizeof block) {
        const ssize_t n = ::read(fd, bytes + done, sizeof block - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string SaveProblem(const std::string& tdfPath, const std::vector<TableGrowth>& growth) {
    struct stat file {};
    if (::lstat(tdfPath.c_str(), &file) != 0) return {};
    const std::string folder = FolderOf(tdfPath);
    // The new settings file is made in the folder and renamed over the old one.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int e = errno;
        return FormatText(LoadString(str::kSaveFolderNotWritable).c_str(), tdfPath.c_str(),
                          folder.c_str(), std::strerror(e));
    }
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        const int e = errno;
        return FormatText(LoadString(str::kSaveFolderNotWritable).c_str(), tdfPath.c_str(),
                          folder.c_str(), std::strerror(e));
    }
    // In a folder with the sticky bit (a shared one) only the owner of the
    // file or of the folder may rename over the file.
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && me != file.st_uid && me != dir.st_uid)
        return FormatText(LoadString(str::kSaveFileNotReplaceable).c_str(), tdfPath.c_str(),
                          std::strerror(EPERM));

    // What the change and the save write: the whole new settings file, which
    // stands beside the old one until it is renamed over it, and the records
    // and index entries appended to the tables.
    struct Written {
        std::string path;
        uint64_t sizeNow;
        uint64_t bytes;
    };
    std::vector<Written> written = {{tdfPath, 0, sizeof(DbSettings)}};
    const std::string base =
        tdfPath.substr(0, tdfPath.size() - std::min<size_t>(3, tdfPath.size()));
    for (const TableGrowth& g : growth) {
        if (g.records == 0) continue;
        const TableInfo& info = kTables[static_cast<size_t>(g.table)];
        const std::string table = base + info.name;
        written.push_back({table, SizeOf(table), uint64_t{g.records} * info.recordSize});
        const std::string index = table + "_index";
        written.push_back({index, SizeOf(index), uint64_t{g.records} * sizeof(IndexEntry)});
    }

    // A file size limit of the process fails a write past it as a full disk would.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        for (const Written& w : written)
            if (w.sizeNow + w.bytes > static_cast<uint64_t>(limit.rlim_cur))
                return NoRoom(w.path, w.bytes, EFBIG);

    // Free room is a check, not a reservation; a disk that fills after it
    // fails the save, which then says so. Without a known figure the save
    // itself finds out.
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0 || vfs.f_frsize == 0) return {};
    const uint64_t block = vfs.f_frsize;
    // Each file takes whole blocks, and an append may start a new one; the
    // log lines of the change and the save take one more.
    uint64_t need = block;
    for (const Written& w : written) need += (w.bytes + block - 1) / block * block + block;
    if (static_cast<uint64_t>(vfs.f_bavail) * block < need) return NoRoom(folder, need, ENOSPC);
    return {};
}

std::vector<std::string> SettingsNotInFile(const std::string& tdfPath, const DbSettings& settings) {
    auto onDisk = std::make_unique<DbSettings>();
    const bool read = ReadSettingsFile(tdfPath, *onDisk);
    const auto* now = reinterpret_cast<const uint8_t*>(&settings);
    const auto* stored = reinterpret_cast<const uint8_t*>(onDisk.get());
    std::vector<unsigned> texts;
    for (const Part& p : kParts) {
        if (read && std::memcmp(now + p.offset, stored + p.offset, p.size) == 0) continue;
        if (std::find(texts.begin(), texts.end(), p.text) == texts.end()) texts.push_back(p.text);
    }
    std::vector<std::string> names;
    for (const unsigned text : texts) names.push_back(LoadString(text));
    return names;
}

}  // namespace tandrel
