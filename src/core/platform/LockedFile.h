#pragma once
// A small file through which processes, of one user or of every user of the
// machine, share a value: opened without following a link, taken only when
// it is a regular file with one name, and locked for as long as the object
// lives. Nobody can make us wait on it for ever, or write through it into a
// file it stands in for.
#include <chrono>
#include <string>
#include <string_view>

namespace tandrel {

class LockedFile {
  public:
    enum class Sharing {
        AllUsers,   // made readable and writable by everyone (a folder like /var/tmp)
        OwnerOnly,  // made for its owner alone; one of another user is refused
    };

    // Opens the file at `path`, making it when it is missing, and takes its
    // exclusive lock, waiting at most `wait` for another holder to let go.
    // isOpen() is false when the path is a link, not a regular file, has
    // further names, cannot be read and written, or the lock did not come.
    LockedFile(const std::string& path, Sharing sharing, std::chrono::milliseconds wait);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Up to maxBytes from the start of the file ("" when there is nothing).
    std::string Read(size_t maxBytes) const;
    // The bytes at the start of the file, in place: nothing is truncated, so
    // a caller that writes records of one length reads back whole records.
    bool Write(std::string_view bytes);

  private:
    int m_fd = -1;
};

// The folder of the user's own files of this program: $TANDREL_CONFIG_DIR,
// else $XDG_CONFIG_HOME/tandrel, else ~/.config/tandrel. Empty when not even
// a home folder is known.
std::string UserConfigFolder();

}  // namespace tandrel
