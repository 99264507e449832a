#include "platform/LockedFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/FileIo.h"

namespace tandrel {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(10);

// An existing file is opened without O_CREAT: in a sticky folder that every
// user writes to, the kernel may refuse O_CREAT on another user's file even
// when it exists. O_NONBLOCK keeps a FIFO put in its place from holding us.
int OpenExisting(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int OpenOrMake(const std::string& path, LockedFile::Sharing sharing) {
    const mode_t mode = sharing == LockedFile::Sharing::AllUsers ? 0666 : 0600;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = OpenExisting(path);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    mode);
        if (fd >= 0) {
            // The umask must not keep the other users out of a shared file.
            if (sharing == LockedFile::Sharing::AllUsers) ::fchmod(fd, mode);
            return fd;
        }
        // Made by another process between the two calls: open that one.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool Acceptable(int fd, LockedFile::Sharing sharing) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    return sharing == LockedFile::Sharing::AllUsers || st.st_uid == ::geteuid();
}

bool LockWithin(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLockPoll);
    }
}

std::string NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

LockedFile::LockedFile(const std::string& path, Sharing sharing, std::chrono::milliseconds wait) {
    const int fd = OpenOrMake(path, sharing);
    if (fd < 0) return;
    if (!Acceptable(fd, sharing) || !LockWithin(fd, wait)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

LockedFile::~LockedFile() {
    // Closing the only descriptor of the open file releases its lock.
    if (m_fd >= 0) ::close(m_fd);
}

std::string LockedFile::Read(size_t maxBytes) const {
    if (m_fd < 0) return {};
    std::string bytes(maxBytes, '\0');
    size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n =
            ::pread(m_fd, bytes.data() + got, maxBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool LockedFile::Write(std::string_view bytes) {
    return m_fd >= 0 && WriteAllAt(m_fd, bytes.data(), bytes.size(), 0);
}

std::string UserConfigFolder() {
    std::string own = NonEmptyEnv("TANDREL_CONFIG_DIR");
    if (!own.empty()) return own;
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    std::string xdg = NonEmptyEnv("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return (std::filesystem::path(xdg) / "tandrel").string();
    std::string home = NonEmptyEnv("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return (std::filesystem::path(home) / ".config" / "tandrel").string();
}

}  // namespace tandrel
