// A database some of whose files are damaged or cannot be written is refused
// as a whole, with a message naming the file and nothing written; an index
// that does not describe its records is made again from them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>

#include "platform/Clock.h"
#include "storage/Database.h"
#include "support/database_fixture.h"

using namespace tandrel;
namespace fs = std::filesystem;
using tandrel::testing::readFile;

namespace {

using Snapshot = std::map<std::string, std::vector<uint8_t>>;

class DamagedDatabaseTest : public tandrel::testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        path = dir.file("plant.tdf");
        ASSERT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u);
        ASSERT_NE(doc.CreatePoint(nullptr, doc.glid(), 1), 0u);
        ASSERT_NE(doc.CreateMeasure(nullptr, doc.glid(), 1, 1), 0u);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    Snapshot Files() const {
        Snapshot s;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename().string().rfind("plant.", 0) == 0)
                s[e.path().filename().string()] = readFile(e.path().string());
        return s;
    }

    std::string path;
    ScopedClockOverride clock{1700000000};
};

TEST_F(DamagedDatabaseTest, TableCutShortIsRefusedAndLeftAsItIs) {
    // Cut within the reserved record: made afresh, the table would give the
    // next point the ID of the one whose measures are still stored.
    fs::resize_file(dir.file("plant.point"), 100);
    const Snapshot before = Files();
    CTandrelDoc other;
    EXPECT_FALSE(other.Open(path));
    EXPECT_NE(other.LastError().find(dir.file("plant.point")), std::string::npos)
        << other.LastError();
    EXPECT_NE(other.LastError().find("damaged"), std::string::npos) << other.LastError();
    EXPECT_FALSE(other.table(Table::Unit).isOpen()) << "no table of the database is held";
    EXPECT_EQ(other.CreatePoint(nullptr, other.glid(), 1), 0u);
    other.Close();
    EXPECT_EQ(Files(), before) << "not a byte is written to any file";
}

TEST_F(DamagedDatabaseTest, TableThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A named pipe would block the open for ever; a folder cannot be mapped.
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "named pipe" : "folder");
        const std::string table = dir.file("plant.scalar");
        fs::rename(table, table + ".kept");
        ASSERT_EQ(pipe ? mkfifo(table.c_str(), 0644) : mkdir(table.c_str(), 0755), 0);
        CTandrelDoc other;
        EXPECT_FALSE(other.Open(path));
        EXPECT_NE(other.LastError().find(table), std::string::npos) << other.LastError();
        fs::remove(table);
        fs::rename(table + ".kept", table);
    }
}

TEST_F(DamagedDatabaseTest, FileThatCannotBeWrittenIsRefusedAndNamed) {
    // Run where the permission bits count: a root process would write anyway.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const std::string table = dir.file("plant.measure");
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.is_regular_file()) chmod(e.path().c_str(), 0666);
    chmod(table.c_str(), 0444);
    const Snapshot before = Files();
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        CTandrelDoc other;
        const bool opened = other.Open(path);
        const bool named = other.LastError().find(table) != std::string::npos;
        _exit(opened ? 1 : named ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: refused without naming the file";
    EXPECT_EQ(Files(), before);
}

TEST_F(DamagedDatabaseTest, IndexEntryThatHidesALiveRecordIsRebuiltAndLogged) {
    auto index = readFile(dir.file("plant.point_index"));
    ASSERT_GE(index.size(), 16u + 2 * 32);
    index[16 + 32] = 0;  // entry of point 1: deleted, while the record is live
    tandrel::testing::writeFile(dir.file("plant.point_index"), index);
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(doc.Find(Table::Point, doc.glid(), {1, 1}), 1u);
    doc.Close();
    const auto messages = tandrel::testing::LogMessages(dir.file("plant.track"));
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Index rebuilt from the records: " + dir.file("plant.point")),
              messages.end());
}

}  // namespace
