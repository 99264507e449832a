// Whole-file copies, replaced contents and private temporary folders.
#include "platform/FileIo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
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

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
};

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

}  // namespace
