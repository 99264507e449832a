// Every change command of tandrel-cli saves the database at once. When that
// save cannot be written (a folder that takes no new file, a full disk) the
// command either refuses with exit 1 and every file as it was, or makes the
// change and warns with exit 0: never exit 1 with the change made, which a
// retrying script would make twice.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::TempDir;
using testing::Text;

struct ChangeCommand {
    const char* name;
    std::vector<std::string> args;  // after the command's name and the database
};

// Each of them would change the database of the fixture.
const std::vector<ChangeCommand> kChanges = {
    {"add-unit", {"--name", "EXTRA"}},
    {"add-point", {"1", "--name", "B"}},
    {"add-measure", {"1", "1", "--typical", "8"}},
    {"add-route", {"1", "--name", "R2"}},
    {"assign", {"1", "1", "1", "2"}},
    {"delete", {"unit", "2"}},
    {"delete", {"point", "1", "1"}},
    {"delete", {"measure", "1", "1", "2"}},
    {"delete", {"route", "1", "1"}},
    {"delete", {"data", "1", "1", "1", "1"}},
};

class CliSaveFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Others may pass through the test's folder and write to "user",
        // where the programs they run leave their output.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        fs::create_directories(folder);
        fs::create_directories(run);
        fs::create_directories(user);
        fs::permissions(user, fs::perms::all);
        setenv("TANDREL_CONFIG_DIR", (run + "/cfg").c_str(), 1);
        // PUMP (1): point A (1) with measures 1 and 2, route R (1) taking
        // measure 1, recordings on measure 1. FAN (2).
        for (const std::vector<std::string>& args : {std::vector<std::string>{"new", db},
                                                     {"add-unit", db, "--name", "PUMP"},
                                                     {"add-point", db, "1", "--name", "A"},
                                                     {"add-measure", db, "1", "1"},
                                                     {"add-measure", db, "1", "1"},
                                                     {"add-route", db, "1", "--name", "R"},
                                                     {"assign", db, "1", "1", "1", "1"},
                                                     {"add-unit", db, "--name", "FAN"}}) {
            const Outcome o = testing::RunProgram(run, "tandrel-cli", args);
            ASSERT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        }
        {
            CTandrelDoc doc;
            ASSERT_TRUE(doc.Open(db)) << doc.LastError();
            for (int k = 0; k < 40; ++k)
                ASSERT_NE(doc.CreateDataSet(nullptr, doc.glid(), 1, 1, 1), 0u);
            doc.RecountMeasure(doc.Find(Table::Measure, doc.glid(), {1, 1, 1}));
            ASSERT_TRUE(doc.Save()) << doc.LastError();
        }
        // The files stay writable: only the folder may refuse.
        for (const auto& e : fs::directory_iterator(folder)) chmod(e.path().c_str(), 0666);
    }

    static std::vector<std::string> Args(const ChangeCommand& c, const std::string& db) {
        std::vector<std::string> args = {c.name, db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        return args;
    }

    // Runs tandrel-cli as a user whom permission bits stop: this one, or
    // "nobody" when the test runs as root. Exit 99: no such user to become.
    Outcome CliAsUser(const std::vector<std::string>& args) {
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
            _exit(testing::RunProgram(user, "tandrel-cli", args).exit & 0xFF);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Outcome o;
        o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = Text(user + "/stdout");
        o.err = Text(user + "/stderr");
        return o;
    }

    uint32_t LiveUnits() {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        uint32_t live = 0;
        for (uint32_t i = 1; i < doc.table(Table::Unit).count(); ++i)
            if (doc.table(Table::Unit).GetIndexEntry(i)->flags) ++live;
        return live;
    }

    // Once the fault is gone, the same commands change the database once.
    void ExpectARetryChangesOnce() {
        const Outcome unit = testing::RunProgram(run, "tandrel-cli", Args(kChanges[0], db));
        ASSERT_EQ(unit.exit, 0) << unit.err;
        EXPECT_EQ(unit.out, "3\n");
        EXPECT_EQ(unit.err, "");
        EXPECT_EQ(LiveUnits(), 3u) << "PUMP, FAN and exactly one EXTRA";
        const Outcome point = testing::RunProgram(run, "tandrel-cli", Args(kChanges[6], db));
        ASSERT_EQ(point.exit, 0) << point.err;
        EXPECT_EQ(point.out.rfind("Deleted point 1/1 'PUMP/A'\n", 0), 0u) << point.out;
        EXPECT_NE(point.out.find("data sets: 40\n"), std::string::npos) << point.out;
    }

    TempDir dir;
    std::string folder = dir.file("plant");
    std::string run = dir.file("run");
    std::string user = dir.file("user");
    std::string db = folder + "/plant.tdf";
};

TEST_F(CliSaveFaultTest, AFolderThatTakesNoNewFileRefusesEveryChangeWithEveryFileAsItWas) {
    chmod(folder.c_str(), 0555);
    const testing::FolderContents before = testing::ReadEntries(folder);
    for (const ChangeCommand& c : kChanges) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
        const Outcome o = CliAsUser(Args(c, db));
        if (o.exit == 99) {
            chmod(folder.c_str(), 0755);
            GTEST_SKIP() << "no other user to run as";
        }
        EXPECT_EQ(o.exit, 1) << o.out;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind("Nothing was changed", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("'" + folder + "'"), std::string::npos) << o.err;
        EXPECT_TRUE(testing::ReadEntries(folder) == before) << "not a byte of any file";
    }
    chmod(folder.c_str(), 0755);
    ExpectARetryChangesOnce();
}

TEST_F(CliSaveFaultTest, AFullDiskNeverEndsInAFailureWithTheChangeMade) {
    const testing::FolderContents before = testing::ReadEntries(folder);
    for (const ChangeCommand& c : kChanges) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
        Outcome o;
        {
            // No room for the new settings file the save writes.
            testing::FileSizeLimit limit(sizeof(DbSettings) - 4096);
            ASSERT_TRUE(limit.applied());
            o = testing::RunProgram(run, "tandrel-cli", Args(c, db));
        }
        const bool unchanged = testing::ReadEntries(folder) == before;
        if (o.exit == 0) {
            // Made, and said that the settings file was not saved.
            EXPECT_NE(o.err.find("Warning: the change is made"), std::string::npos) << o.err;
            EXPECT_FALSE(unchanged);
            for (const auto& [name, bytes] : before) testing::writeFile(folder + "/" + name, bytes);
            continue;
        }
        EXPECT_EQ(o.exit, 1) << o.out;
        EXPECT_TRUE(unchanged) << "exit 1 with the change made: " << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(db), std::string::npos) << o.err;
    }
    ExpectARetryChangesOnce();
}

}  // namespace
}  // namespace tandrel
