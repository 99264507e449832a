// Whole-file copies, replaced contents and private temporary folders.
#include "platform/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::ScopedUmask;
using tandrel::testing::TempDir;
using tandrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

TEST(CopyWholeFile, CopiesEveryByteOverWhateverWasThere) {
    TempDir dir;
    // Empty, small, and larger than the copy's buffer of one megabyte.
    for (size_t size : {size_t{0}, size_t{3}, size_t{(1u << 20) + 17}}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        writeFile(dir.file("from"), bytes);
        writeFile(dir.file("to"), std::vector<uint8_t>(5000, 0xAA));
        for (bool sync : {false, true}) {
            int error = 0;
            ASSERT_TRUE(CopyWholeFile(dir.file("from"), dir.file("to"), sync, error)) << error;
            EXPECT_EQ(readFile(dir.file("to")), bytes) << size;
        }
    }
}

TEST(CopyWholeFile, FailsWithTheReasonAndLeavesNoPartialCopy) {
    TempDir dir;
    int error = 0;
    EXPECT_FALSE(CopyWholeFile(dir.file("missing"), dir.file("to"), false, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(fs::exists(dir.file("to")));

    writeFile(dir.file("from"), {1, 2, 3});
    error = 0;
    EXPECT_FALSE(CopyWholeFile(dir.file("from"), dir.file("no-folder/to"), false, error));
    EXPECT_EQ(error, ENOENT);
}

// The copy's name is a working name of the caller's: a link found there
// (planted, or left by someone else) is replaced, and whatever it points at
// is neither written nor made.
TEST(CopyWholeFile, NeverWritesThroughALinkAtItsName) {
    TempDir dir;
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    writeFile(dir.file("from"), bytes);
    const std::vector<uint8_t> precious(300, 0x5C);
    struct Case {
        const char* name;
        bool victimExists;
    };
    for (const Case c : {Case{"a link to a file", true}, Case{"a link to no file yet", false}}) {
        SCOPED_TRACE(c.name);
        const std::string victim = dir.file("victim"), to = dir.file("to");
        fs::remove(victim);
        fs::remove(to);
        if (c.victimExists) writeFile(victim, precious);
        fs::create_symlink(victim, to);
        for (bool sync : {false, true}) {
            int error = 0;
            ASSERT_TRUE(CopyWholeFile(dir.file("from"), to, sync, error)) << error;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to)));
            EXPECT_EQ(readFile(to), bytes);
            if (c.victimExists) {
                EXPECT_EQ(readFile(victim), precious);
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
            }
        }
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A file shared by a group stays readable to the group whoever replaces it,
// whatever their umask; a file that was not there follows the umask.
TEST(ReplaceFileContents, KeepsTheModeAndGroupOfTheFileItReplaces) {
    TempDir dir;
    const ScopedUmask mask(077);
    const std::vector<uint8_t> bytes = {9, 8, 7};
    for (const mode_t mode : {mode_t{0664}, mode_t{0640}, mode_t{0604}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("shared");
        writeFile(path, {1});
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        // Another group where the file's owner may give one (always for root).
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const gid_t group = before.st_gid + 4242;
        const bool groupChanged = ::chown(path.c_str(), static_cast<uid_t>(-1), group) == 0;
        // A change of group may clear bits: the mode is set again after it.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);

        int error = 0;
        ASSERT_TRUE(ReplaceFileContents(path, bytes.data(), bytes.size(), &error)) << error;
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(ModeOf(path), mode);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_gid, groupChanged ? group : before.st_gid);
        fs::remove(path);
    }
    const std::string fresh = dir.file("fresh");
    ASSERT_TRUE(ReplaceFileContents(fresh, bytes.data(), bytes.size()));
    EXPECT_EQ(ModeOf(fresh), mode_t{0600});
}

TEST(TemporaryFolder, IsPrivateAndGoesWithAllItHolds) {
    TempDir dir;
    std::string path;
    {
        const TemporaryFolder folder(dir.path().string(), "tandrel-test-");
        path = folder.path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).parent_path(), dir.path());
        EXPECT_EQ(fs::path(path).filename().string().rfind("tandrel-test-", 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(path + "/inner");
        writeFile(path + "/inner/file", {1, 2, 3});
    }
    EXPECT_FALSE(fs::exists(path));

    // A parent that is not there: no folder, and the reason in errno.
    errno = 0;
    const TemporaryFolder none(dir.file("missing"), "x-");
    EXPECT_TRUE(none.path().empty());
    EXPECT_EQ(errno, ENOENT);
}

// Sets the time a file or folder (not a link's target) last changed, `hours` ago.
void ChangedHoursAgo(const std::string& path, int hours) {
    struct timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - hours * 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a run killed half-way leaves behind goes at the next start, and
// nothing else does.
TEST(TemporaryFolder, LeftoversOfEarlierRunsGo) {
    TempDir dir;
    const std::string tmp = dir.file("tmp"), outside = dir.file("outside");
    fs::create_directories(tmp);
    fs::create_directories(outside + "/kept");
    writeFile(outside + "/kept/file", {4, 5});
    writeFile(outside + "/file", {6});
    const std::string prefix = "tandrel-upload-";

    // A leftover with copies, a folder and links out of it.
    const std::string old = MakeTemporaryFolder(tmp, prefix);
    ASSERT_FALSE(old.empty());
    fs::create_directories(old + "/inner");
    writeFile(old + "/DATA.DAT", std::vector<uint8_t>(4096, 1));
    writeFile(old + "/inner/ARRAYS.DAT", {2});
    fs::create_symlink(outside, old + "/to-folder");
    fs::create_symlink(outside + "/file", old + "/inner/to-file");
    ChangedHoursAgo(old + "/inner", 48);
    ChangedHoursAgo(old, 48);

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        int hoursAgo;
    };
    const auto folder = [](const std::string& path) { fs::create_directories(path); };
    // Each of these stays.
    const std::vector<Case> cases = {
        {"tandrel-upload-Fresh1", folder, 1},  // an upload running now
        {"tandrel-load-Abc123", folder, 48},   // another prefix
        {"tandrel-upload-keep", folder, 48},   // names mkdtemp does not make
        {"tandrel-upload-a.b-cd", folder, 48},
        {"tandrel-upload-File01", [](const std::string& p) { writeFile(p, {7}); }, 48},
        {"tandrel-upload-Link01",
         [&](const std::string& p) { fs::create_symlink(outside + "/kept", p); }, 48},
    };
    for (const Case& c : cases) {
        const std::string path = tmp + "/" + c.name;
        c.make(path);
        ChangedHoursAgo(path, c.hoursAgo);
    }
    ChangedHoursAgo(outside + "/kept", 48);

    RemoveStaleTemporaryFolders(tmp, prefix);
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
    for (const Case& c : cases)
        EXPECT_TRUE(fs::exists(fs::symlink_status(tmp + "/" + c.name))) << c.name;
    // Nothing a link led to was touched.
    EXPECT_EQ(readFile(outside + "/kept/file"), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(readFile(outside + "/file"), std::vector<uint8_t>{6});

    // A day is the default; a younger leftover stays.
    const std::string young = MakeTemporaryFolder(tmp, prefix);
    ChangedHoursAgo(young, 20);
    RemoveStaleTemporaryFolders(tmp, prefix);
    EXPECT_TRUE(fs::exists(young));
}

}  // namespace
