// tandrel-cli on a damaged plant, a creation cut short and a full disk, as a
// user meets them: a refusal that names the file and what is wrong, exit 1,
// and every file of the database as it was; or, for what a creation cut
// short provably left, a new database in its place.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo_plant_cli.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

using FileBytes = std::map<std::string, std::vector<uint8_t>>;

// The files whose names start with `prefix`, byte for byte.
FileBytes FilesOf(const fs::path& folder, const std::string& prefix) {
    FileBytes s;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            s[e.path().filename().string()] = testing::readFile(e.path().string());
    return s;
}

class CliDamageTest : public DemoPlantCliTest {
  protected:
    // A copy of the demo plant of the test's own, at `plant`.
    void CopyThePlant() {
        fs::create_directories(own.path());
        for (const auto& e : fs::directory_iterator(dir->path()))
            if (e.path().filename().string().rfind("plant.", 0) == 0)
                fs::copy_file(e.path(), own.path() / e.path().filename());
    }

    Outcome Run(const std::vector<std::string>& args) {
        return testing::RunProgram(own.path().string(), "tandrel-cli", args);
    }

    testing::TempDir own;
    std::string plant = own.file("plant.tdf");
};

// Whatever the command, a table that lost records stops it before anything
// is read or written: the export does not print zeros for samples that are
// gone, the info does not show an empty table.
TEST_F(CliDamageTest, TableThatLostRecordsStopsEveryCommand) {
    CopyThePlant();
    const auto table = [&](const char* name) { return own.file(std::string("plant.") + name); };
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::function<void()> damage;
        std::string file;  // the file the refusal names
    };
    const std::vector<Case> cases = {
        {"info, samples emptied",
         {"info", plant},
         [&] { fs::resize_file(table("array"), 0); },
         table("array")},
        {"export, samples emptied",
         {"export", plant, "1", "1", "2", "8"},
         [&] { fs::resize_file(table("array"), 0); },
         table("array")},
        {"export, data sets deleted",
         {"export", plant, "1", "1", "2", "8"},
         [&] { fs::remove(table("data")); },
         table("data")},
        {"tree, units cut",
         {"tree", plant},
         [&] { fs::resize_file(table("unit"), 16 + 4868 + 100); },
         table("unit")},
        {"add-unit, points cut in the middle",
         {"add-unit", plant},
         [&] { fs::resize_file(table("point"), fs::file_size(table("point")) / 2); },
         table("point")},
    };
    const FileBytes whole = FilesOf(own.path(), "plant.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] : whole) testing::writeFile(own.file(name), bytes);
        c.damage();
        const FileBytes before = FilesOf(own.path(), "plant.");
        const Outcome o = Run(c.command);
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("'" + c.file + "'"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("nothing was changed"), std::string::npos) << o.err;
        EXPECT_EQ(FilesOf(own.path(), "plant."), before) << "not a byte is written";
    }
}

// `new` killed while it wrote the settings (the last file of a creation)
// leaves its staging folder, which the next `new` settles; a program that
// made the files in place left the tables, their index files and the log
// beside the missing .tdf: `info` says what happened, and the next `new` clears them away and makes
// the database. What holds anything the creation did not write is named and left alone.
TEST_F(CliDamageTest, NewAfterACreationCutShort) {
    const auto killedNew = [&](const std::string& tdf, bool inPlace) {
        const pid_t child = fork();
        if (child == 0) {
            const rlim_t most = sizeof(DbSettings) - 4096;
            rlimit limit{most, most};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            Run({"new", tdf});
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (inPlace) tandrel::testing::LayOutAsSavedInPlace(tdf);
    };
    killedNew(plant, false);
    ASSERT_FALSE(fs::exists(plant));
    const Outcome settled = Run({"new", plant});
    EXPECT_EQ(settled.exit, 0) << settled.err;
    for (const char* left : {".saving", ".replaced"})
        EXPECT_FALSE(fs::exists(plant + left)) << left;
    for (const auto& name : DatabaseFileNames(plant)) ::unlink(name.c_str());

    killedNew(plant, true);
    ASSERT_FALSE(fs::exists(plant));
    ASSERT_TRUE(fs::exists(own.file("plant.track")));
    const Outcome info = Run({"info", plant});
    EXPECT_EQ(info.exit, 1);
    EXPECT_NE(info.err.find("its creation was cut short"), std::string::npos) << info.err;
    EXPECT_NE(info.err.find("'plant.schem'"), std::string::npos) << info.err;

    const Outcome made = Run({"new", plant});
    EXPECT_EQ(made.exit, 0) << made.err;
    EXPECT_NE(made.out.find("were removed: 'plant.track', 'plant.unit'"), std::string::npos)
        << made.out;
    EXPECT_NE(made.out.find("Created the database " + plant), std::string::npos) << made.out;
    EXPECT_EQ(Run({"info", plant}).exit, 0);
    EXPECT_EQ(Run({"add-unit", plant}).out, "1\n");

    // The same, with a unit in the table: not what a creation writes.
    const std::string other = own.file("other.tdf");
    killedNew(other, true);
    std::vector<uint8_t> unit(4868, 0);
    unit[0] = 1;
    unit[4] = 1;
    std::ofstream(own.file("other.unit"), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(unit.data()),
               static_cast<std::streamsize>(unit.size()));
    const FileBytes before = FilesOf(own.path(), "other.");
    const Outcome refused = Run({"new", other});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("'other.unit'"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
    EXPECT_EQ(FilesOf(own.path(), "other."), before);
}

// On a full disk an addition says so plainly, naming where there is no room,
// and leaves the tables as they were.
TEST_F(CliDamageTest, FullDiskIsSaidPlainly) {
    const std::string outside = own.path().string();
    const auto said =
        testing::RunOnTinyFileSystem(own.file("disk"), 2 << 20, [&](const std::string& disk) {
            const std::string tdf = disk + "/plant.tdf";
            if (testing::RunProgram(outside, "tandrel-cli", {"new", tdf}).exit != 0)
                return std::string("not made");
            testing::FillTheDisk(disk);
            const auto unit = testing::readFile(disk + "/plant.unit");
            const Outcome o = testing::RunProgram(outside, "tandrel-cli", {"add-unit", tdf});
            const auto after = testing::readFile(disk + "/plant.unit");
            const bool same = after.size() == unit.size() &&
                              std::equal(unit.begin() + 16, unit.end(), after.begin() + 16);
            return std::to_string(o.exit) + "|" + o.out + "|" + o.err + "|" +
                   (same ? "same records" : "other records");
        });
    if (!said) GTEST_SKIP() << "no file system of the test's own can be made here";
    // The change is refused before it starts: the command finds no room for
    // what it and its save would write (the table's own message, for a disk
    // that fills while it writes, is checked with the tables themselves).
    const std::string disk = own.file("disk");
    EXPECT_EQ(said->substr(0, 3), "1||") << *said;
    EXPECT_NE(said->find("Nothing was changed: '" + disk + "' has no room"), std::string::npos)
        << *said;
    EXPECT_NE(said->find("|same records"), std::string::npos) << *said;
}

}  // namespace
}  // namespace tandrel
