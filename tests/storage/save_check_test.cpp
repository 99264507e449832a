// What a save to the database's own file needs, found before a change is
// made, and what a settings file that could not be saved lacks.
#include "storage/SaveCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "storage/SchemeRecords.h"
#include "support/database_fixture.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

// The fixture saves a new database in SetUp and then closes doc, so SaveProblem and
// SettingsNotInFile look only at what was written to disk.
class SaveCheckTest : public tandrel::testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // Every test needs a saved database to inspect, so a failed save stops the test before any
        // case runs.
        ASSERT_TRUE(SaveNewDatabase());
        doc.Close();
    }
    // Names the settings file of the database saved in SetUp; every check below is made against
    // this path.
    std::string path = dir.file("plant.tdf");
};

TEST_F(SaveCheckTest, ASaveThatCannotBeWrittenIsNamedWithItsFile) {
    // A file size limit fails writes past it just as a full disk does.
    const uint64_t scheme = fs::file_size(dir.file("plant.schem"));
    // This assertion and the next fix the sizes the cases rely on. The scheme file is smaller than
    // one settings block. The scheme file plus one more scheme record is larger than the settings
    // block plus 4096. So a limit of sizeof(DbSettings) + 4096 lets the settings file be written
    // but not the scheme file grown by one record.
    ASSERT_LT(scheme, sizeof(DbSettings));
    ASSERT_GT(scheme + sizeof(SchemRecord), sizeof(DbSettings) + 4096);
    struct Case {
        const char* name;
        uint64_t fileSizeLimit;  // 0: none
        std::vector<TableGrowth> growth;
        std::string file;  // the file the message names; empty: no problem
    };
    // The growth order matters in the third case: Unit comes before Schem, yet the message must
    // name plant.schem, the table that does not fit.
    const Case cases[] = {
        {"room for all", 0, {{Table::Schem, 1}, {Table::Unit, 1}}, ""},
        {"no room for the settings file", sizeof(DbSettings) - 4096, {}, "plant.tdf"},
        {"room for the settings file, not for a scheme more",
         sizeof(DbSettings) + 4096,
         {{Table::Unit, 1}, {Table::Schem, 1}},
         "plant.schem"},
        {"room for the settings file and a unit",
         sizeof(DbSettings) + 4096,
         {{Table::Unit, 1}},
         ""},
        {"a growth of no records needs no room",
         sizeof(DbSettings) + 4096,
         {{Table::Schem, 0}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        {
            // The limit is held in an optional inside an inner block, so it is lifted again before
            // the expectations run; a case with a limit of 0 sets none.
            std::optional<tandrel::testing::FileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit.emplace(c.fileSizeLimit);
                // If the limit could not be set, the case would test nothing, so the test stops
                // here.
                ASSERT_TRUE(limit->applied());
            }
            problem = SaveProblem(path, c.growth);
        }
        if (c.file.empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        // A problem must quote the file's full path followed by a closing quote, must begin with
        // "Nothing was changed", and must carry the system text for EFBIG, the error a write past
        // a file size limit returns.
        EXPECT_NE(problem.find(dir.file(c.file) + "'"), std::string::npos) << problem;
        EXPECT_EQ(problem.rfind("Nothing was changed", 0), 0u) << problem;
        EXPECT_NE(problem.find(std::strerror(EFBIG)), std::string::npos) << problem;
    }
    // With no growth given, a database file that does not exist yields an empty problem.
    EXPECT_EQ(SaveProblem(dir.file("missing.tdf")), "") << "opening it says what is wrong";
}

TEST_F(SaveCheckTest, AFolderThatCannotBeWrittenIsNamed) {
    // Run where the permission bits count: a root process would write anyway.
    chmod(dir.path().c_str(), 0555);
    // The check runs in a forked child because giving up root to run as another user cannot be
    // undone in the test process.
    const pid_t child = fork();
    if (child == 0) {
        // The group is dropped before the user because setgid no longer works once the user is
        // unprivileged; exit code 3 means root could not switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const std::string problem = SaveProblem(path);
        const bool named =
            problem.find("folder '" + dir.path().string() + "'") != std::string::npos;
        // Exit codes: 0 means the folder was named, 1 means no problem was found, and 2 means a
        // problem was found without the folder's name.
        _exit(problem.empty() ? 1 : named ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Write permission is restored before any assertion can return early, so the folder is never
    // left read-only.
    chmod(dir.path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no other user to run as";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no problem found, 2: the folder is not named";
    // After the restore, the same path gives no problem.
    EXPECT_EQ(SaveProblem(path), "") << "a folder that can be written is no problem";
}

TEST_F(SaveCheckTest, TheSettingsTheFileLacksAreNamedInTheOrderOfTheBlock) {
    const std::vector<uint8_t> file = tandrel::testing::readFile(path);
    // The settings file is exactly one DbSettings block, which lets its bytes be copied straight
    // into a struct.
    ASSERT_EQ(file.size(), sizeof(DbSettings));
    auto stored = std::make_unique<DbSettings>();
    std::memcpy(static_cast<void*>(stored.get()), file.data(), sizeof(DbSettings));
    struct Case {
        const char* name;
        std::function<void(DbSettings&)> change;
        std::vector<std::string> lacking;
    };
    // The fourth case changes the selection before the version but expects the version first, so
    // names follow the order of the block and not the order of the change. The fifth case shows
    // that two fields can share one name.
    const std::vector<Case> cases = {
        {"nothing", [](DbSettings&) {}, {}},
        {"a comparison's last date",
         [](DbSettings& s) { s.compareDates[kComparisonCount - 1][kComparisonSlots - 1] = 2.0; },
         {"the comparisons"}},
        {"a comparison's first name byte",
         [](DbSettings& s) { s.compareNames[0][0] = 'X'; },
         {"the comparisons"}},
        {"selection and version, named in block order",
         [](DbSettings& s) {
             s.savedSelection.kind = 7;
             s.dbVersion[kVersionFourth] += 1;
         },
         {"the version stamp", "the saved tree selection"}},
        {"calibration and 0 dB levels are one setting",
         [](DbSettings& s) {
             s.unitsCalibration[0] = kAmplitudeRms;
             s.zeroDbLevel[6] = 2.0;
         },
         {"the 0 dB levels and units calibration"}},
        {"log level and filter end",
         [](DbSettings& s) {
             s.logLevel = 3;
             s.filterEnd[kFilterSecond] = 1;
         },
         {"the log level", "the data filter"}},
        {"the GLID", [](DbSettings& s) { s.glid ^= 1; }, {"the database GLID"}},
        {"the number of harmonics",
         [](DbSettings& s) { s.harmonicsCount += 1; },
         {"the number of harmonics"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the stored block, so changes from earlier cases
        // never accumulate.
        auto changed = std::make_unique<DbSettings>(*stored);
        c.change(*changed);
        EXPECT_EQ(SettingsNotInFile(path, *changed), c.lacking);
    }
    // A file that cannot be read holds none of them.
    const std::vector<std::string> all = SettingsNotInFile(dir.file("missing.tdf"), *stored);
    EXPECT_EQ(all.size(), 11u);
    EXPECT_EQ(all.front(), "the reserved bytes");
    EXPECT_EQ(all.back(), "the saved tree selection");
}

}  // namespace
