#pragma once
// Whole-buffer reads and writes on file descriptors, the safe replacement of
// a small file's contents, whole-file copies, folder syncs and private
// temporary folders.
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel {

// Writes all bytes at the current position (retrying short writes and interrupts).
bool WriteAll(int fd, const void* data, size_t size);
bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);
bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset);

// Writes the bytes to a new file beside `path`, syncs it and renames it over
// `path`, so that a crash or a full disk leaves either the old contents or the
// new ones, never half of them. The new file keeps the permissions and the
// group of the file it replaces (the group where the owner may give it). On
// failure nothing at `path` has changed and *error (when given) holds the
// errno value.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size,
                         int* error = nullptr);
// The longest name of the new file that ReplaceFileContents may write beside
// `path` in this process, so that a caller can check it fits its folder.
std::string LongestReplacementName(const std::string& path);

// Gives the open file the permissions (and with the second, the group too)
// of the file `of` describes, as far as the file system and the owner allow.
void TakeMode(int fd, const struct stat& of);
void TakeModeAndGroup(int fd, const struct stat& of);

// Copies a whole file to a new file (mode 0644) under `to`, a working name of
// the caller's own: whatever is found there first, a stale copy or a link, is
// removed, never written through. With `sync` the copy is on the medium before
// it counts as written. On failure `error` holds the errno value and a partial
// copy is removed.
bool CopyWholeFile(const std::string& from, const std::string& to, bool sync, int& error);

// Makes the folder's entries (new files, renames) durable; best effort.
// "" stands for the current folder.
void SyncFolder(const std::string& folder);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::string TemporaryParent();

// A new folder readable by its owner only, named `prefix` and six random
// characters, in `parent`; "" with errno set when it cannot be made.
std::string MakeTemporaryFolder(const std::string& parent, const std::string& prefix);

// Removes, with all they hold, the folders of `parent` that MakeTemporaryFolder
// made with `prefix` in a run that never came to remove them (one killed
// half-way): only folders of this user, not symbolic links, unchanged for
// longer than `age`. Links inside are removed as links, never followed.
// Best effort: what cannot be removed stays.
void RemoveStaleTemporaryFolders(const std::string& parent, const std::string& prefix,
                                 std::chrono::seconds age = std::chrono::hours(24));

// A temporary folder that is removed with all it holds when this goes.
class TemporaryFolder {
  public:
    TemporaryFolder(const std::string& parent, const std::string& prefix)
        : m_path(MakeTemporaryFolder(parent, prefix)) {}
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    // "" when it could not be made.
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

}  // namespace tandrel
