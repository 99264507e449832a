#pragma once
// Mounted volumes whose block device is removable (memory cards, sticks), as
// the kernel's mount table and sysfs describe them, and a watch on the mount
// table so that the program notices a card being mounted or unmounted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// One line of /proc/self/mountinfo.
struct MountEntry {
    unsigned major = 0;  // of the device; 0 for file systems without a block device
    unsigned minor = 0;
    std::string root;        // the mounted directory inside the file system
    std::string mountPoint;  // octal escapes (\040 for a blank) decoded
    std::string fsType;
    std::string source;
};

// Lines that do not have the fields of a mountinfo line are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The free-space figures of the file system holding a path: block size,
// fragment size, blocks free to users and blocks in all.
struct SpaceFigures {
    uint64_t blockSize = 0;
    uint64_t fragmentSize = 0;
    uint64_t freeBlocks = 0;
    uint64_t totalBlocks = 0;
    // A volume is usable only when no figure is zero: a full card cannot
    // take the route files.
    bool usable() const { return blockSize && fragmentSize && freeBlocks && totalBlocks; }
};

// statvfs of the path; nothing when it fails.
std::optional<SpaceFigures> QuerySpace(const std::string& path);

// Where the volume list comes from. Tests point these at a mount table and a
// sysfs tree of their own.
struct VolumeSources {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::function<std::optional<SpaceFigures>(const std::string&)> querySpace = QuerySpace;
};

// Whether the block device major:minor is removable: its sysfs node (under
// <sysRoot>/dev/block), resolved from a partition to the disk that holds it,
// says "1" in <sysRoot>/block/<disk>/removable.
bool IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot);

// The mount points of usable removable volumes, in mount-point order. A mount
// point mounted over again counts once, as its last mount.
std::vector<std::string> UsableRemovableVolumes(const VolumeSources& sources = {});

// Tells whether the mount table changed since the last look. The kernel marks
// /proc/self/mountinfo with POLLPRI on every mount and unmount; fd() can be
// handed to an event loop that waits for that condition, and changed() then
// says whether anything changed (it also compares the table's text, so a
// plain file serves as well).
class MountWatcher {
  public:
    explicit MountWatcher(std::string mountInfoPath = "/proc/self/mountinfo");
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // -1 when the table cannot be opened.
    int fd() const { return m_fd; }
    bool changed();

  private:
    std::string ReadTable();

    std::string m_path;
    int m_fd = -1;
    std::string m_last;
};

}  // namespace tandrel
