#include "platform/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tandrel {

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

namespace {

constexpr int kReplacementAttempts = 100;

std::string ReplacementName(const std::string& path, int attempt) {
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
}

}  // namespace

std::string LongestReplacementName(const std::string& path) {
    return ReplacementName(path, kReplacementAttempts - 1);
}

// Best effort, both: a file system without owners (a memory card) refuses
// them, and the contents matter more than the bits.
void TakeMode(int fd, const struct stat& of) {
    // Only the permissions: never a set-id bit of a data file.
    (void)!::fchmod(fd, of.st_mode & 0777);
}

void TakeModeAndGroup(int fd, const struct stat& of) {
    // The group goes first, since giving a file away may clear bits of its mode.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_gid != of.st_gid)
        (void)!::fchown(fd, static_cast<uid_t>(-1), of.st_gid);
    TakeMode(fd, of);
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, int* error) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return false;
    };
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kReplacementAttempts && fd < 0; ++attempt) {
        temp = ReplacementName(path, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    // The new file stands in for the old one: a file shared by a group must
    // stay readable to it, whatever the umask of whoever saves.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) TakeModeAndGroup(fd, old);
    bool ok = WriteAll(fd, data, size);
    int e = ok ? 0 : errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(e);
    }
    // Make the rename itself durable.
    const std::filesystem::path target(path);
    SyncFolder(target.has_parent_path() ? target.parent_path().string() : std::string());
    return true;
}

bool CopyWholeFile(const std::string& from, const std::string& to, bool sync, int& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    // Whatever is under the working name goes (a link itself, never what it
    // points at), and the copy is a new file: nothing is written through a
    // link that someone placed there.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    std::vector<uint8_t> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            error = errno;
            ok = false;
            break;
        }
    }
    if (ok && sync && ::fsync(out) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

void SyncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string TemporaryParent() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string MakeTemporaryFolder(const std::string& parent, const std::string& prefix) {
    std::string pattern = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

namespace {

// mkdtemp's six characters.
constexpr size_t kTemporarySuffix = 6;
// Our folders hold files; anything deeper than this is not of our making.
constexpr int kDeepestTemporary = 8;

// The names in the folder open at fd, "." and ".." left out.
std::vector<std::string> EntriesOf(int fd) {
    std::vector<std::string> names;
    const int own = ::dup(fd);
    if (own < 0) return names;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// Removes the folder `name` of the folder open at parentFd with all it holds,
// when it is a folder of this user; every step goes by descriptor and with
// O_NOFOLLOW, so that no link is followed however the entries change.
void RemoveOwnTree(int parentFd, const std::string& name, int depth) {
    if (depth > kDeepestTemporary) return;
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    for (const std::string& entry : EntriesOf(fd)) {
        struct stat est {};
        if (::fstatat(fd, entry.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(est.st_mode))
            RemoveOwnTree(fd, entry, depth + 1);
        else
            ::unlinkat(fd, entry.c_str(), 0);
    }
    ::close(fd);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTemporarySuffix || name.compare(0, prefix.size(), prefix))
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

void RemoveStaleTemporaryFolders(const std::string& parent, const std::string& prefix,
                                 std::chrono::seconds age) {
    if (prefix.empty()) return;
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const time_t before = ::time(nullptr) - static_cast<time_t>(age.count());
    for (const std::string& name : EntriesOf(fd)) {
        if (!IsTemporaryName(name, prefix)) continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime >= before) continue;
        RemoveOwnTree(fd, name, 0);
    }
    ::close(fd);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

}  // namespace tandrel
