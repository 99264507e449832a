/*
 * Reserves room past the end of each table file and, where a file system cannot reserve, adds up
 * the wants per device and checks its free room instead; any failure undoes everything. Every
 * opened descriptor stays in m_held until Release, which cuts each file not marked keep back to
 * its current size before closing it, so Reserve starts by releasing whatever an earlier call
 * still holds.
 */
#include "instrument/UploadSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace tandrel {

bool UploadSpace::Reserve(const std::vector<Want>& wants, std::string& failedPath, int& error) {
    Release();
    // Room that could only be checked, by file system.
    std::map<dev_t, std::pair<std::string, uint64_t>> unreserved;
    auto fail = [&](const std::string& path, int e) {
        failedPath = path;
        error = e;
        // On failure even the files marked keep are cut back, so a failed Reserve leaves no room
        // taken.
        for (Held& h : m_held) h.keep = false;
        Release();
        return false;
    };
    for (const Want& w : wants) {
        if (w.bytes == 0) continue;
        const int fd = ::open(w.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail(w.path, errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(w.path, e);
        }
        // Held before fallocate is tried, so a failing call is still closed and cut back by fail.
        m_held.push_back({fd, w.keep});
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(w.bytes)) == 0)
            continue;
        const int e = errno;
        if (e != EOPNOTSUPP && e != ENOSYS) return fail(w.path, e);
        // Wants on one device add up and are checked once: 10 and 20 MB on the same disk are
        // tested against 30 MB, under the first file's path.
        auto& [path, bytes] = unreserved[st.st_dev];
        if (path.empty()) path = w.path;
        bytes += w.bytes;
    }
    for (const auto& [device, want] : unreserved) {
        struct statvfs vfs {};
        if (::statvfs(want.first.c_str(), &vfs) != 0) return fail(want.first, errno);
        if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < want.second)
            return fail(want.first, ENOSPC);
    }
    return true;
}

void UploadSpace::Release() {
    for (const Held& h : m_held) {
        // Cutting a file to its own length frees the blocks reserved past it;
        // an append that took them made them part of the file.
        struct stat st {};
        if (!h.keep && ::fstat(h.fd, &st) == 0) (void)!::ftruncate(h.fd, st.st_size);
        ::close(h.fd);
    }
    m_held.clear();
}

}  // namespace tandrel
