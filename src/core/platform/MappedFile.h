#pragma once
// A file held open for reading and writing, locked against every other opener,
// and mapped into memory as a whole. The mapping reserves room ahead of the
// file's end so that growing the file by one record neither copies nor
// re-maps it each time; the file itself always has exactly the size asked for.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tandrel {

class MappedFile {
  public:
    enum class Error { None, CannotOpen, Locked, CannotMap, CannotGrow };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens an existing file (or creates it when create is set) and takes an
    // exclusive lock on it; fails with Locked when another opener holds it.
    bool Open(const std::string& path, bool create);
    // Maps the whole file as it is now.
    bool Map();
    // Makes the file newSize bytes long, with disk space reserved for the new
    // part, and keeps it mapped; the mapping may move.
    bool Resize(uint64_t newSize);
    // Writes len bytes at offset `at` (at most the current size) with one
    // write call and makes the file exactly at + len bytes long, mapped. The
    // new bytes become part of the file only together with their contents, so
    // a process killed during the call leaves at most a tail shorter than len
    // past the old end, never zero-filled room. On failure the file keeps its
    // old size.
    bool WriteAt(uint64_t at, const void* data, uint64_t len);
    // Writes the mapped pages to the file.
    void Flush();
    void Unmap();
    void Close();

    bool isOpen() const { return m_fd >= 0; }
    bool isMapped() const { return m_data != nullptr; }
    uint8_t* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    int fd() const { return m_fd; }
    Error lastError() const { return m_error; }
    int lastErrno() const { return m_errno; }

  private:
    bool fail(Error e);
    // Maps or widens the mapping so that it covers the file's size.
    bool Cover();

    int m_fd = -1;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;      // bytes of the file
    uint64_t m_capacity = 0;  // bytes of address space reserved by the mapping
    Error m_error = Error::None;
    int m_errno = 0;
};

// Opens the file at path (open(2) flags: access mode, O_CREAT, O_EXCL,
// O_TRUNC...) only when it is a regular file or is made as one: never through
// a symbolic link in its last component, never waiting on a named pipe, never
// a device or a folder. Anything but a regular file there fails with errno
// EINVAL and is left as it is. The descriptor blocks as usual and is closed
// on exec. Every file the program keeps beside its own goes through here.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0644);

// Opens a file for reading and writing with an exclusive lock; -1 when it
// cannot be opened or another opener holds the lock (errno tells which).
int OpenLocked(const std::string& path, bool create);

// Whether another opener holds the lock on this file (false when it is missing).
bool IsLockedByOther(const std::string& path);

}  // namespace tandrel
