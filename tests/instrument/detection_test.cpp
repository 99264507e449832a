// Finding the instrument's card among mounted volumes described by a mount
// table and a sysfs tree of the test's own, and among the user's folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "instrument/CardFiles.h"
#include "instrument/Detection.h"
#include "platform/RemovableVolumes.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the missing parent folders first, so one call can place a file deep in the fake sysfs
// tree. The stream truncates, so a second call replaces the text rather than appending to it.
void WriteSysFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A machine of the test's own: each volume is a folder mounted from a disk
// (sdb, sdc, ...) whose first partition carries it; full volumes report no
// free blocks.
class FakeMachine {
  public:
    // Each call takes the next disk. The first gets letter b and, as a partition, minor 16 * 1 + 1
    // = 17 (sdb1, 8:17); the second gets c with minor 32 as a whole disk or 33 as sdc1. It writes
    // the disk's removable flag, links dev/block/8:minor to the device folder, appends a vfat line
    // to the mount table and returns the new mount point.
    std::string AddVolume(const std::string& name, bool removable, bool partition = true) {
        // The letter is read before the counter is raised on the next line, so both name the same
        // disk.
        const char letter = static_cast<char>('b' + m_disks);
        const unsigned minor = 16 * ++m_disks + (partition ? 1 : 0);
        const std::string disk = std::string("sd") + letter;
        const std::string device = partition ? disk + "1" : disk;
        const fs::path sys = m_dir.path() / "sys";
        WriteSysFile(sys / "block" / disk / "removable", removable ? "1\n" : "0\n");
        // Only a partition gets a partition file; a whole disk is reached through its link alone.
        if (partition) WriteSysFile(sys / "block" / disk / device / "partition", "1\n");
        fs::create_directories(sys / "dev" / "block");
        const std::string target =
            partition ? "../../block/" + disk + "/" + device : "../../block/" + disk;
        // The relative target climbs from sys/dev/block back to sys, so the link resolves inside
        // the temporary tree as sysfs links do.
        fs::create_directory_symlink(target,
                                     sys / "dev" / "block" / ("8:" + std::to_string(minor)));

        const fs::path mountPoint = m_dir.path() / "media" / name;
        fs::create_directories(mountPoint);
        // The fields follow the mountinfo layout: mount ID (21 for the first volume), parent ID,
        // major:minor, root, mount point, options, an optional field, the '-' separator, then
        // filesystem type, source and super options.
        m_mounts += std::to_string(20 + m_disks) + " 1 8:" + std::to_string(minor) + " / " +
                    mountPoint.string() + " rw,nosuid shared:7 - vfat /dev/" + device +
                    " rw,fmask=0022\n";
        // The whole table is rewritten from m_mounts each time, so the file holds the two base
        // lines and then every volume in the order added.
        WriteSysFile(m_dir.path() / "mountinfo", m_mounts);
        return mountPoint.string();
    }

    // Takes effect only for sources() called afterwards, since the space query there captures a
    // copy of the set.
    void MarkFull(const std::string& mountPoint) { m_full.insert(mountPoint); }

    // Points a detection at this machine's mount table and sysfs root. The space query answers for
    // any path, giving 0 as its third figure for a path marked full and 1000 otherwise, with the
    // other figures fixed.
    VolumeSources sources() const {
        VolumeSources s;
        s.mountInfoPath = (m_dir.path() / "mountinfo").string();
        s.sysRoot = (m_dir.path() / "sys").string();
        s.querySpace = [full = m_full](const std::string& path) -> std::optional<SpaceFigures> {
            return SpaceFigures{4096, 4096, full.count(path) ? 0u : 1000u, 2000};
        };
        return s;
    }

    const TempDir& dir() const { return m_dir; }

  private:
    TempDir m_dir;
    // A proc mount and a root mount on 8:1; the fake sysfs tree gets no entry for 8:1.
    std::string m_mounts =
        "19 1 0:18 / /proc rw,nosuid - proc proc rw\n"
        "20 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    // Number of volumes added so far; it picks the next disk letter, minor and mount ID.
    int m_disks = 0;
    std::set<std::string> m_full;
};

// A negative size leaves the card without its unit file; any other size writes that many zero
// bytes. The cases count 4868 bytes to a unit record: 9736 is two whole ones, while 9737 leaves a
// torn one.
void PutTrains(const std::string& root, long size) {
    if (size < 0) return;
    testing::writeFile(CardPath(CardRoot(root), CardFile::Trains),
                       std::vector<uint8_t>(static_cast<size_t>(size), 0));
}

struct Volume {
    const char* name;
    bool removable;
    long trainsSize;  // -1: no TRAINS.DAT
    bool full;
};

struct DetectCase {
    const char* title;
    std::vector<Volume> volumes;  // in the order they were mounted
    const char* expected;         // name of the volume found, "" none
};

// Lets gtest name a failing parameter by its title rather than dumping the struct's bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.title;
}

class DetectionTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectionTest, FindsTheCardAsTheFileTestsSay) {
    const DetectCase& c = GetParam();
    FakeMachine machine;
    std::map<std::string, std::string> mounted;
    for (const Volume& v : c.volumes) {
        // Each volume is the first partition of its own disk, mounted in the order the case lists
        // them.
        const std::string point = machine.AddVolume(v.name, v.removable);
        mounted[v.name] = point;
        PutTrains(point, v.trainsSize);
        // Marked before sources() is called below, because that call copies the set.
        if (v.full) machine.MarkFull(point);
    }
    // No user folders are passed, so only the removable volumes can be found.
    const std::string root = DetectInstrument({}, machine.sources());
    // An empty expected name means no card; otherwise the card root under that volume's mount
    // point is expected.
    const std::string expected = *c.expected ? CardRoot(mounted[c.expected]) : "";
    EXPECT_EQ(root, expected);
    // Only the card found is touched.
    for (const auto& [name, point] : mounted)
        EXPECT_EQ(fs::exists(CardPath(CardRoot(point), kCardDateTimeFile)), name == c.expected)
            << name;
}

// TheFirstMountPointInOrderWins mounts b first yet expects a, so volumes are searched by mount
// point, not by table order. The last argument names each test after its title.
INSTANTIATE_TEST_SUITE_P(
    Volumes, DetectionTest,
    ::testing::Values(DetectCase{"TwoWholeUnitRecords", {{"a", true, 9736, false}}, "a"},
                      DetectCase{"ATornRecordPassesToTheNextVolume",
                                 {{"a", true, 9737, false}, {"b", true, 4868, false}},
                                 "b"},
                      DetectCase{"AnEmptyUnitFileIsACard", {{"a", true, 0, false}}, "a"},
                      DetectCase{"NoUnitFileNoCard", {{"a", true, -1, false}}, ""},
                      DetectCase{"AFullVolumeIsNeverTheCard",
                                 {{"a", true, 4868, true}, {"b", true, 0, false}},
                                 "b"},
                      DetectCase{"TheFirstMountPointInOrderWins",
                                 {{"b", true, 0, false}, {"a", true, 4868, false}},
                                 "a"},
                      DetectCase{"FixedDisksAreNotExamined",
                                 {{"a", false, 4868, false}, {"b", true, 9737, false}},
                                 ""}),
    [](const auto& info) { return std::string(info.param.title); });

// Folders are tried only after the removable volumes, and each must pass the same unit file test.
// The 100-byte folder is passed over, and once a stick with an empty unit file is mounted, it wins
// over a valid folder.
TEST(DetectionFolders, UserFoldersComeAfterTheRemovableVolumes) {
    FakeMachine machine;
    TempDir folders;
    const std::string mine = folders.file("my card"), torn = folders.file("torn");
    fs::create_directories(mine);
    fs::create_directories(torn);
    PutTrains(mine, 4868);
    PutTrains(torn, 100);

    EXPECT_EQ(DetectInstrument({torn, mine}, machine.sources()), CardRoot(mine));
    EXPECT_EQ(DetectInstrument({torn}, machine.sources()), "");

    const std::string volume = machine.AddVolume("stick", true);
    PutTrains(volume, 0);
    EXPECT_EQ(DetectInstrument({mine}, machine.sources()), CardRoot(volume));
}

// A clock file holding three old bytes must come out of a detection present and zero bytes long.
TEST(DetectionFolders, EveryDetectionMakesTheClockFileAnewAndEmpty) {
    TempDir card;
    PutTrains(card.path().string(), 4868);
    const std::string clock = CardPath(CardRoot(card.path().string()), kCardDateTimeFile);
    testing::writeFile(clock, {'o', 'l', 'd'});
    FakeMachine machine;
    ASSERT_EQ(DetectInstrument({card.path().string()}, machine.sources()),
              CardRoot(card.path().string()));
    ASSERT_TRUE(fs::exists(clock));
    EXPECT_EQ(fs::file_size(clock), 0u);
}

// DATETIME.STG is emptied at every detection, so it must be a file of the
// card's own: through a link it would cut another file to nothing, and a
// named pipe would hold the program for ever. Such a card is not taken; the
// reason names the file, and the next card is tried.
TEST(DetectionFolders, ClockFileThatIsNoRegularFileKeepsTheCardFromBeingTaken) {
    TempDir folders;
    const std::string bad = folders.file("bad"), good = folders.file("good");
    // The file a link may point to; its content shows whether the detection wrote through the
    // link.
    const std::string precious = folders.file("precious.txt");
    fs::create_directories(bad);
    fs::create_directories(good);
    PutTrains(bad, 4868);
    PutTrains(good, 4868);
    const std::string clock = CardPath(CardRoot(bad), kCardDateTimeFile);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each case puts a different non-regular entry at the clock file's path in the bad card.
    const Case cases[] = {
        {"link to a file", [&] { fs::create_symlink(precious, clock); }},
        {"link to a missing file", [&] { fs::create_symlink(folders.file("nothing"), clock); }},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(clock.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(clock); }},
    };
    FakeMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew before each case, so a write through the link in any one case would show.
        testing::writeFile(precious, {'k', 'e', 'p', 't'});
        c.make();
        std::string said;
        // The detection runs in a child, so one stuck opening the named pipe leaves ended false
        // instead of holding the test; said gets the child's returned text.
        const bool ended = testing::RunInChild(
            [&] {
                std::string why;
                const std::string alone = DetectInstrument({bad}, machine.sources(), &why);
                const std::string next = DetectInstrument({bad, good}, machine.sources());
                // Expected: nothing found alone, then the reason naming the bad card and its clock
                // file, then the good card's root when both folders are offered.
                return alone + "|" + why + "|" + next;
            },
            20, said);
        EXPECT_TRUE(ended) << "detection waits on the clock file";
        EXPECT_EQ(said, "|" +
                            FormatText(LoadString(str::kCardFileNotRegular).c_str(),
                                       CardRoot(bad).c_str(), clock.c_str()) +
                            "|" + CardRoot(good));
        EXPECT_EQ(testing::readFile(precious), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
        EXPECT_FALSE(fs::exists(folders.file("nothing")));
        // Removes the entry itself, whether link, pipe or empty folder, so the next case can put
        // its own at the same path.
        fs::remove(clock);
    }
}

TEST(RemovableVolumes, PartitionsAnswerForTheirDisk) {
    FakeMachine machine;
    machine.AddVolume("a", true, true);   // 8:17, partition of a removable disk
    machine.AddVolume("b", true, false);  // 8:32, a removable disk without partitions
    machine.AddVolume("c", false, true);  // 8:49, partition of a fixed disk
    const std::string sys = machine.sources().sysRoot;
    EXPECT_TRUE(IsRemovableBlockDevice(8, 17, sys));
    EXPECT_TRUE(IsRemovableBlockDevice(8, 32, sys));
    EXPECT_FALSE(IsRemovableBlockDevice(8, 49, sys));
    // No 8:99 link exists in the fake tree, and 0:18 is the proc mount's number, which has no link
    // either.
    EXPECT_FALSE(IsRemovableBlockDevice(8, 99, sys)) << "no such device";
    EXPECT_FALSE(IsRemovableBlockDevice(0, 18, sys)) << "no block device at all";
}

TEST(RemovableVolumes, MountTableLinesAreReadWithTheirEscapes) {
    // The octal escape \040 in the mount point reads as a space. The line without fields and the
    // line with nothing after the '-' separator are dropped, leaving two entries.
    const auto entries = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/my\\040card rw,noatime master:1 shared:2 - vfat /dev/sdz1 rw\n"
        "garbage line\n"
        "37 35 0:21 / /run rw - tmpfs tmpfs rw\n"
        "38 35 8:17 / /media/x rw -\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].minor, 0u);
    EXPECT_EQ(entries[0].root, "/mnt1");
    EXPECT_EQ(entries[0].mountPoint, "/mnt/my card");
    EXPECT_EQ(entries[0].fsType, "vfat");
    EXPECT_EQ(entries[0].source, "/dev/sdz1");
    EXPECT_EQ(entries[1].mountPoint, "/run");
    EXPECT_EQ(entries[1].major, 0u);
}

TEST(RemovableVolumes, AMountPointMountedOverCountsAsItsLastMount) {
    FakeMachine machine;
    // x is sdb1 (8:17) on a fixed disk, and y is sdc1 (8:33) on a removable one.
    const std::string fixed = machine.AddVolume("x", false);
    const std::string stick = machine.AddVolume("y", true);
    // Mount the stick's device over the fixed disk's mount point as well.
    VolumeSources s = machine.sources();
    // A later mount of 8:33 over x's mount point decides for that point, so x now counts as
    // removable and both are usable, listed in mount point order.
    std::ofstream(s.mountInfoPath, std::ios::app)
        << "40 1 8:33 / " << fixed << " rw - vfat /dev/sdc1 rw\n";
    EXPECT_EQ(UsableRemovableVolumes(s), (std::vector<std::string>{fixed, stick}));
}

TEST(RemovableVolumes, SpaceOfARealFolderIsUsable) {
    TempDir dir;
    const auto space = QuerySpace(dir.path().string());
    ASSERT_TRUE(space.has_value());
    EXPECT_TRUE(space->usable());
    // A path that does not exist yields no figures at all.
    EXPECT_FALSE(QuerySpace(dir.file("missing")).has_value());
}

TEST(MountWatcher, ReportsAChangedTableOnce) {
    TempDir dir;
    const std::string table = dir.file("mountinfo");
    WriteSysFile(table, "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // The watcher opens the table when built, and its first changed() call reports nothing because
    // the file is unchanged since.
    MountWatcher watcher(table);
    ASSERT_GE(watcher.fd(), 0);
    EXPECT_FALSE(watcher.changed());
    WriteSysFile(
        table,
        "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n21 1 8:17 / /media/c rw - vfat /dev/sdb1 rw\n");
    // A rewrite is reported by the first changed() call only; the next call finds nothing new.
    EXPECT_TRUE(watcher.changed());
    EXPECT_FALSE(watcher.changed());

    // A watcher on a missing file has no descriptor and never reports a change.
    MountWatcher missing(dir.file("none"));
    EXPECT_EQ(missing.fd(), -1);
    EXPECT_FALSE(missing.changed());
    // Built with no path, the watcher follows the kernel's own mount table.
    MountWatcher kernel;
    EXPECT_GE(kernel.fd(), 0) << "the kernel's own table can be watched";
}

}  // namespace
}  // namespace tandrel
