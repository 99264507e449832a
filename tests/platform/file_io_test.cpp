// Whole-file copies and private temporary folders.
#include "platform/FileIo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
