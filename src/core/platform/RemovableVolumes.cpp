/*
 * Turns the kernel's mount table into mount entries and picks those on removable disks that still
 * have room. ParseMountInfo splits each line on blanks, finds the "-" separator and decodes octal
 * escapes. UsableRemovableVolumes keeps the last mount of each mount point, asks sysfs whether the
 * disk behind it is removable, and asks the querySpace callback for its free space. MountWatcher
 * keeps one descriptor on the table open, rereads it from the start on every look, and compares
 * the text with the one it saw before.
 */
#include "platform/RemovableVolumes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// Only the blank separates fields, since the kernel escapes blanks and tabs inside paths. A run of
// blanks gives no empty field, so "a  b" gives "a" and "b". The fields are views into line and
// live only as long as its text.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The kernel writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs all three digits inside the text, so a backslash near the end or before
        // a non-octal character is copied as it is; "\040" becomes (0<<6)|(4<<3)|0 = 32.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
                out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) |
                                         (s[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Each number must fill its whole side of the colon: "8:1" gives 8 and 1, while "8:1x", ":1" or a
// text without a colon fails.
bool ParseDevice(std::string_view text, unsigned& major, unsigned& minor) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const char* b = text.data();
    const auto r1 = std::from_chars(b, b + colon, major);
    const auto r2 = std::from_chars(b + colon + 1, b + text.size(), minor);
    return r1.ec == std::errc() && r1.ptr == b + colon && r2.ec == std::errc() &&
           r2.ptr == b + text.size();
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        // id parent major:minor root mount-point options [optional...] - type source super
        const auto fields = SplitBlanks(line);
        if (fields.size() < 7) continue;
        // The six fixed fields take indices 0 to 5, so the search starts at 6. With no optional
        // fields, "20 1 8:1 / /media/card rw - vfat /dev/sdb1 rw" has the dash at index 6,
        // followed by the type and the source it must have.
        const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (dash == fields.end() || fields.end() - dash < 3) continue;
        MountEntry e;
        if (!ParseDevice(fields[2], e.major, e.minor)) continue;
        e.root = Unescape(fields[3]);
        e.mountPoint = Unescape(fields[4]);
        e.fsType = Unescape(*(dash + 1));
        e.source = Unescape(*(dash + 2));
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<SpaceFigures> QuerySpace(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    SpaceFigures f;
    f.blockSize = st.f_bsize;
    f.fragmentSize = st.f_frsize;
    f.freeBlocks = st.f_bavail;
    f.totalBlocks = st.f_blocks;
    return f;
}

bool IsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot) {
    if (major == 0) return false;  // no block device behind it (tmpfs, proc, network)
    std::error_code ec;
    const fs::path node =
        fs::path(sysRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    // The node is a link into the device tree; a device missing under dev/block fails here and
    // counts as not removable.
    fs::path device = fs::canonical(node, ec);
    if (ec) return false;
    // A partition's node sits inside its disk's and has a "partition" file.
    if (fs::exists(device / "partition", ec)) device = device.parent_path();
    const std::string disk = device.filename().string();
    if (disk.empty()) return false;
    const std::string flag =
        ReadSmallFile((fs::path(sysRoot) / "block" / disk / "removable").string());
    // A flag file that cannot be read gives "" and so false.
    return !flag.empty() && flag[0] == '1';
}

std::vector<std::string> UsableRemovableVolumes(const VolumeSources& sources) {
    const auto entries = ParseMountInfo(ReadSmallFile(sources.mountInfoPath));
    // A mount point mounted over shows only its last mount.
    std::map<std::string, const MountEntry*> visible;
    // A later line overwrites an earlier one for the same point. The pointers stay good because
    // entries is not changed afterwards.
    for (const auto& e : entries) visible[e.mountPoint] = &e;

    std::vector<std::string> roots;
    for (const auto& [mountPoint, e] : visible) {
        if (!IsRemovableBlockDevice(e->major, e->minor, sources.sysRoot)) continue;
        const auto space = sources.querySpace ? sources.querySpace(mountPoint) : std::nullopt;
        if (!space || !space->usable()) continue;
        roots.push_back(mountPoint);
    }
    return roots;  // the map kept them in mount-point order
}

MountWatcher::MountWatcher(std::string mountInfoPath) : m_path(std::move(mountInfoPath)) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // The first table is read here, so the first changed() reports only what changed after
    // construction; with no descriptor, m_last stays empty.
    m_last = ReadTable();
}

MountWatcher::~MountWatcher() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string MountWatcher::ReadTable() {
    if (m_fd < 0) return {};
    std::string text;
    // The same descriptor serves every read, so it is wound back to the start. A failed seek gives
    // empty text, which is compared like any other.
    if (::lseek(m_fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

bool MountWatcher::changed() {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLPRI, 0};
    const bool signalled = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
    // poll() itself clears the kernel's mark; the text tells the rest.
    std::string now = ReadTable();
    const bool differs = now != m_last;
    m_last = std::move(now);
    return signalled || differs;
}

}  // namespace tandrel
