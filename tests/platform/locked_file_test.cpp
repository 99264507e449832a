// The small shared file that processes of every user lock to share a value:
// what it refuses to open and how long it lets another holder keep it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/LockedFile.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::TempDir;
using tandrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr auto kWait = std::chrono::milliseconds(300);

TEST(LockedFile, MadeForEveryoneReadAndWrittenInPlace) {
    TempDir dir;
    const std::string path = dir.file("shared");
    const mode_t before = ::umask(077);
    {
        LockedFile file(path, LockedFile::Sharing::AllUsers, kWait);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.Read(64), "");
        EXPECT_TRUE(file.Write("0123456789"));
    }
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "the other users must be able to share it";

    // A shorter write leaves the rest: nothing is cut off.
    LockedFile again(path, LockedFile::Sharing::AllUsers, kWait);
    ASSERT_TRUE(again.isOpen());
    EXPECT_TRUE(again.Write("ab"));
    EXPECT_EQ(again.Read(64), "ab23456789");
    EXPECT_EQ(again.Read(4), "ab23");
}

// Whatever stands at the path in place of a plain file is neither opened
// nor written through, and nothing waits on it for ever.
TEST(LockedFile, RefusesWhatIsNotItsOwnPlainFile) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& target)> make;
    };
    const std::vector<Case> cases = {
        {"a link to another file",
         [](const std::string& path, const std::string& target) {
             fs::create_symlink(target, path);
         }},
        {"a second name of another file",
         [](const std::string& path, const std::string& target) {
             fs::create_hard_link(target, path);
         }},
        {"a FIFO", [](const std::string& path,
                      const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        {"a folder",
         [](const std::string& path, const std::string&) { fs::create_directory(path); }},
        {"a dangling link",
         [](const std::string& path, const std::string& target) {
             fs::create_symlink(target + ".absent", path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("precious");
        writeFile(target, {'k', 'e', 'e', 'p'});
        const std::string path = dir.file("shared");
        c.make(path, target);
        for (auto sharing : {LockedFile::Sharing::AllUsers, LockedFile::Sharing::OwnerOnly}) {
            LockedFile file(path, sharing, kWait);
            EXPECT_FALSE(file.isOpen());
            EXPECT_FALSE(file.Write("0x0000000000000000\n"));
        }
        EXPECT_EQ(readFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        EXPECT_FALSE(fs::exists(target + ".absent"));
    }
}

// A holder that keeps the lock is waited for only as long as asked; once it
// lets go, the file is had at once.
TEST(LockedFile, AHeldLockIsWaitedForOnlyAsLongAsAsked) {
    TempDir dir;
    const std::string path = dir.file("shared");
    {
        LockedFile first(path, LockedFile::Sharing::OwnerOnly, kWait);
        ASSERT_TRUE(first.isOpen());
        LockedFile second(path, LockedFile::Sharing::OwnerOnly, kWait);
        EXPECT_FALSE(second.isOpen());
    }
    // A lock taken through another opening of the file, as another process
    // would take it, counts the same.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_FALSE(LockedFile(path, LockedFile::Sharing::AllUsers, kWait).isOpen());
    ::close(other);
    EXPECT_TRUE(LockedFile(path, LockedFile::Sharing::AllUsers, kWait).isOpen());
}

}  // namespace
