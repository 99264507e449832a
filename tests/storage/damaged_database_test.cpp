// A database some of whose files are damaged or cannot be written is refused
// as a whole, with a message naming the file and nothing written; an index
// that does not describe its records is made again from them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/Clock.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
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

// In a table large enough for its index to be checked after the open, the
// damage is found all the same: the index is rebuilt before the first lookup
// and the log says so, once.
TEST_F(DamagedDatabaseTest, DamagedEntryOfALargeTableIsRebuiltAndLoggedOnce) {
    constexpr uint16_t kPoints = 6000;
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    CTableFile& points = doc.table(Table::Point);
    const uint32_t recordSize = points.recordSize();
    std::vector<uint8_t> images(size_t{kPoints - 1} * recordSize, 0);
    for (uint16_t id = 2; id <= kPoints; ++id) {
        auto* h = reinterpret_cast<RecordHeader*>(&images[size_t{id - 2u} * recordSize]);
        h->glid = doc.glid();
        h->slot[0] = 1;
        h->id = id;
    }
    ASSERT_EQ(points.AppendRecords(images.data(), kPoints - 1), 2u);
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();

    auto index = readFile(dir.file("plant.point_index"));
    ASSERT_EQ(index.size(), 16u + (kPoints + 1u) * 32);
    index[16 + size_t{kPoints - 10} * 32] = 0;  // point kPoints - 10: deleted, while it is live
    tandrel::testing::writeFile(dir.file("plant.point_index"), index);
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(doc.Find(Table::Point, doc.glid(), {1, kPoints - 10}), kPoints - 10u);
    EXPECT_TRUE(doc.table(Table::Point).indexRebuilt());
    doc.Close();
    const auto messages = tandrel::testing::LogMessages(dir.file("plant.track"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Index rebuilt from the records: " + dir.file("plant.point")),
              1);
}

// A table that lost records (emptied, deleted, cut) is refused with a message
// that names it and says what is missing, and no file is made or written; it
// is never made anew. What is legitimate still opens: an index file that is
// gone or was written before the last appends, a tail that a killed append
// left.
TEST_F(DamagedDatabaseTest, TableThatLostRecordsIsRefusedAndNamed) {
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    ASSERT_NE(doc.CreatePoint(nullptr, doc.glid(), 1), 0u);  // points: reserved, 1, 2
    ASSERT_TRUE(doc.Save());
    doc.Close();
    const std::string table = dir.file("plant.point"), index = table + "_index";
    const uint64_t record = kTables[static_cast<int>(Table::Point)].recordSize;
    const auto message = [&](unsigned id, auto... counts) {
        return [=] { return FormatText(LoadString(id).c_str(), table.c_str(), counts...); };
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<std::string()> refusal;  // none: the database opens
    };
    const std::vector<Case> cases = {
        {"emptied", [&] { fs::resize_file(table, 0); },
         [&] {
             return FormatText(LoadString(str::kTableLostRecords).c_str(), table.c_str(), 0u,
                               index.c_str(), 3u);
         }},
        {"cut within its last record", [&] { fs::resize_file(table, 16 + 2 * record + 50); },
         [&] {
             return FormatText(LoadString(str::kTableLostRecords).c_str(), table.c_str(), 2u,
                               index.c_str(), 3u);
         }},
        {"cut at the end of a record", [&] { fs::resize_file(table, 16 + record); },
         [&] {
             return FormatText(LoadString(str::kTableLostRecords).c_str(), table.c_str(), 1u,
                               index.c_str(), 3u);
         }},
        {"deleted", [&] { fs::remove(table); },
         [&] {
             return FormatText(LoadString(str::kTableMissingListed).c_str(), table.c_str(),
                               index.c_str(), 3u);
         }},
        {"deleted with its index",
         [&] {
             fs::remove(table);
             fs::remove(index);
         },
         message(str::kTableMissing)},
        {"emptied, its index deleted",
         [&] {
             fs::resize_file(table, 0);
             fs::remove(index);
         },
         message(str::kTableDamaged)},
        {"index deleted", [&] { fs::remove(index); }, nullptr},
        {"index of an earlier close", [&] { fs::resize_file(index, 16 + 2 * 32); }, nullptr},
        {"tail of a killed append", [&] { fs::resize_file(table, 16 + 3 * record + 50); }, nullptr},
    };
    const std::string kept = dir.file("kept");
    fs::create_directory(kept);
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("plant.", 0) == 0)
            fs::copy_file(e.path(), kept / e.path().filename());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(kept))
            fs::copy_file(e.path(), dir.path() / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        c.damage();
        const Snapshot before = Files();
        CTandrelDoc other;
        const bool opened = other.Open(path);
        if (!c.refusal) {
            EXPECT_TRUE(opened) << other.LastError();
            EXPECT_EQ(other.table(Table::Point).count(), 3u);
            EXPECT_EQ(other.Find(Table::Point, other.glid(), {1, 2}), 2u);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(other.LastError(), c.refusal());
        EXPECT_FALSE(other.table(Table::Unit).isOpen()) << "no table of the database is held";
        other.Close();
        EXPECT_EQ(Files(), before) << "no file is made, not a byte is written";
    }
}

// Whichever table is emptied, the database is refused and the table named.
TEST_F(DamagedDatabaseTest, EveryTableThatWasEmptiedIsRefused) {
    for (const TableInfo& info : kTables) {
        const std::string table = dir.file(std::string("plant.") + info.name);
        SCOPED_TRACE(table);
        const auto bytes = readFile(table);
        fs::resize_file(table, 0);
        const Snapshot before = Files();
        CTandrelDoc other;
        EXPECT_FALSE(other.Open(path));
        EXPECT_NE(other.LastError().find("'" + table + "'"), std::string::npos)
            << other.LastError();
        other.Close();
        EXPECT_EQ(Files(), before);
        tandrel::testing::writeFile(table, bytes);
    }
    EXPECT_TRUE(doc.Open(path)) << doc.LastError();
}

// A log that is no regular file would hold every command while it holds the
// tables (a named pipe) or take the log's lines elsewhere (a folder, a link):
// the database is refused at once, naming the log, and nothing is written.
TEST_F(DamagedDatabaseTest, LogThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string track = dir.file("plant.track");
    const std::string elsewhere = dir.file("elsewhere.txt");
    tandrel::testing::writeFile(elsewhere, {'k', 'e', 'p', 't'});
    fs::rename(track, dir.file("track.kept"));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(mkfifo(track.c_str(), 0644), 0); }},
        {"folder", [&] { fs::create_directory(track); }},
        {"link to a device", [&] { fs::create_symlink("/dev/full", track); }},
        {"link to a file", [&] { fs::create_symlink(elsewhere, track); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Snapshot before = Files();
        std::string said;
        const bool ended = tandrel::testing::RunInChild(
            [&] {
                CTandrelDoc other;
                const bool opened = other.Open(path);
                other.Close();
                return std::string(opened ? "opened" : "refused: ") + other.LastError();
            },
            20, said);
        EXPECT_TRUE(ended) << "the open waits on the log";
        EXPECT_EQ(said, "refused: " +
                            FormatText(LoadString(str::kDbFileNotRegular).c_str(), track.c_str()));
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(tandrel::testing::Text(elsewhere), "kept");
        fs::remove(track);
    }
}

}  // namespace
