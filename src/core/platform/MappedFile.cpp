#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace tandrel {
namespace {

uint64_t PageRound(uint64_t n) {
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Room reserved ahead of the file's end: half again the size, at least 1 MiB.
uint64_t CapacityFor(uint64_t size) {
    return PageRound(size + std::max<uint64_t>(size / 2, 1 << 20));
}

void TruncateQuietly(int fd, uint64_t size) {
    const int e = errno;  // the caller reports the first failure, not this one
    (void)!ftruncate(fd, static_cast<off_t>(size));
    errno = e;
}

bool NotRegularThere(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
    // Looked at first, so that a device or a named pipe is never opened at all.
    if (NotRegularThere(path)) {
        errno = EINVAL;
        return -1;
    }
    // The flags hold even when something else was put there meanwhile.
    const int fd =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        if ((errno == ELOOP || errno == ENXIO || errno == EISDIR) && NotRegularThere(path))
            errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Back to ordinary blocking reads and writes for the regular file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int OpenLocked(const std::string& path, bool create) {
    const int fd = OpenRegularFile(path, O_RDWR | (create ? O_CREAT : 0));
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool IsLockedByOther(const std::string& path) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

MappedFile::~MappedFile() {
    Close();
}

bool MappedFile::fail(Error e) {
    m_error = e;
    m_errno = errno;
    return false;
}

bool MappedFile::Open(const std::string& path, bool create) {
    Close();
    m_fd = OpenLocked(path, create);
    if (m_fd < 0) return fail(errno == EWOULDBLOCK ? Error::Locked : Error::CannotOpen);
    struct stat st {};
    if (fstat(m_fd, &st) != 0) {
        Close();
        return fail(Error::CannotOpen);
    }
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool MappedFile::Map() {
    Unmap();
    if (m_fd < 0 || m_size == 0) return fail(Error::CannotMap);
    const uint64_t capacity = CapacityFor(m_size);
    // Pages past the end of the file are never touched until the file has grown over them.
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) return fail(Error::CannotMap);
    m_data = static_cast<uint8_t*>(p);
    m_capacity = capacity;
    return true;
}

bool MappedFile::Resize(uint64_t newSize) {
    if (m_fd < 0) return fail(Error::CannotGrow);
    if (newSize > m_size) {
        // Reserve the blocks now: writing into a mapped hole on a full disk
        // would kill the process instead of failing here.
        int rc =
            posix_fallocate(m_fd, static_cast<off_t>(m_size), static_cast<off_t>(newSize - m_size));
        if (rc == EOPNOTSUPP || rc == EINVAL)
            rc = ftruncate(m_fd, static_cast<off_t>(newSize)) == 0 ? 0 : errno;
        if (rc != 0) {
            // A full disk may have given part of the room: the file keeps its old size.
            TruncateQuietly(m_fd, m_size);
            errno = rc;
            return fail(Error::CannotGrow);
        }
    } else if (newSize < m_size) {
        if (ftruncate(m_fd, static_cast<off_t>(newSize)) != 0) return fail(Error::CannotGrow);
    }
    m_size = newSize;
    return newSize == 0 && !m_data ? true : Cover();
}

bool MappedFile::Cover() {
    if (m_data && m_size <= m_capacity) return true;
    if (!m_data) return Map();
    const uint64_t capacity = CapacityFor(m_size);
    void* p = mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        Unmap();
        return fail(Error::CannotMap);
    }
    m_data = static_cast<uint8_t*>(p);
    m_capacity = capacity;
    return true;
}

bool MappedFile::WriteAt(uint64_t at, const void* data, uint64_t len) {
    if (m_fd < 0 || at > m_size) return fail(Error::CannotGrow);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, static_cast<size_t>(len - done),
                                   static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail(Error::CannotGrow);
            // Whatever was written past the old end is not part of the file.
            if (at + done > m_size) TruncateQuietly(m_fd, m_size);
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    const uint64_t newSize = at + len;
    // Bytes past the new end (a tail left by a write that never completed) go now.
    if (newSize < m_size && ftruncate(m_fd, static_cast<off_t>(newSize)) != 0)
        return fail(Error::CannotGrow);
    m_size = newSize;
    return Cover();
}

void MappedFile::Flush() {
    if (m_data && m_size) msync(m_data, PageRound(m_size), MS_SYNC);
}

void MappedFile::Unmap() {
    if (m_data) munmap(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
}

void MappedFile::Close() {
    Unmap();
    if (m_fd >= 0) ::close(m_fd);  // closing the descriptor releases the lock
    m_fd = -1;
    m_size = 0;
}

}  // namespace tandrel
