// A creation of a database killed before its .tdf was in place: what it left
// is recognised, named when the database is opened, and cleared away only
// when every file provably holds nothing but what the creation wrote.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/MappedFile.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "storage/UnfinishedCreation.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"

using namespace tandrel;
namespace fs = std::filesystem;
using tandrel::testing::readFile;
using tandrel::testing::writeFile;

namespace {

using FolderBytes = std::map<std::string, std::vector<uint8_t>>;

class UnfinishedCreationTest : public tandrel::testing::SettingsFixture {
  protected:
    // Saves a new database at `path` in a child process that the system stops
    // when it writes the settings, the last file of a creation, past what a
    // file may hold: every table, index and the log are written by then.
    void CreateAndKill() {
        // The child process saves the database so that a signal can end it partway through without
        // stopping the test process, which waits for the child below.
        const pid_t child = fork();
        if (child == 0) {
            // Sets both the soft and hard limit on file size to 4096 bytes below the size of
            // DbSettings, so writing the settings file goes past the limit while the smaller files
            // written before it fit.
            rlimit limit{sizeof(DbSettings) - 4096, sizeof(DbSettings) - 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Restores the default action for SIGXFSZ, which ends the process; if the signal were
            // ignored, the write would fail instead, and the save would carry on.
            signal(SIGXFSZ, SIG_DFL);
            CTandrelDoc doc;
            doc.NewDatabase();
            doc.SaveAs(path);
            // Reaching this line means the save was not stopped, and the parent's assertion then
            // fails. _exit ends the child without running the exit handlers it copied from the
            // test process.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        // The killed creation must not have left the .tdf in place, since that missing file is
        // what makes the rest of the folder leftovers.
        ASSERT_FALSE(fs::exists(path));
        tandrel::testing::LayOutAsSavedInPlace(path);
    }

    // Takes a snapshot of every "plant." entry, keyed by its file name. A symbolic link is
    // recorded as the single byte '@' instead of its target's content, so a link never matches a
    // regular file's bytes.
    FolderBytes Files() const {
        FolderBytes s;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("plant.", 0) == 0)
                s[e.path().filename().string()] =
                    e.is_symlink() ? std::vector<uint8_t>{'@'} : readFile(e.path().string());
        return s;
    }

    std::string File(const std::string& suffix) const { return dir.file("plant." + suffix); }

    // Every other file of the database shares the "plant." stem through File(), which is how
    // Files() finds them.
    std::string path = dir.file("plant.tdf");
};

TEST_F(UnfinishedCreationTest, WhatACreationCutShortLeftIsNamedAndClearedAway) {
    CreateAndKill();
    const CreationLeftovers left = FindCreationLeftovers(path);
    EXPECT_TRUE(left.unfinished);
    // The log, every table with its index, and the settings' new file.
    EXPECT_EQ(left.files.size(), 2u + 2u * kTableCount);
    // Every "plant." file in the folder is counted among the leftovers, so the creation left
    // nothing that the search overlooked.
    EXPECT_EQ(Files().size(), left.files.size());

    // The snapshot taken before Open proves that Open only reports the leftovers and never deletes
    // or rewrites any of them.
    const FolderBytes before = Files();
    CTandrelDoc doc;
    EXPECT_FALSE(doc.Open(path));
    EXPECT_EQ(doc.LastError(), FormatText(LoadString(str::kUnfinishedCreation).c_str(),
                                          path.c_str(), FileNameList(left.files).c_str()));
    EXPECT_EQ(Files(), before) << "opening changes nothing";

    std::string error;
    // Once the removal succeeds, no "plant." file remains, and a fresh creation at the same path
    // can be saved with its favorite table filled.
    ASSERT_TRUE(RemoveCreationLeftovers(left, error)) << error;
    EXPECT_TRUE(Files().empty());
    doc.NewDatabase();
    ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
    EXPECT_EQ(doc.table(Table::Favorite).count(), 17u);
}

// Anything that a creation does not write, or a file that another program
// holds, makes the files more than leftovers: they are named, not removed.
TEST_F(UnfinishedCreationTest, AnythingElseKeepsTheFiles) {
    // The temporary stream is closed at the end of the statement, so the appended bytes are on
    // disk before the next step reads them.
    const auto append = [](const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    // Holds the descriptor that one case keeps locked. It is closed after that case is checked, so
    // the lock does not carry over to later cases.
    int held = -1;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Each case starts from a freshly killed creation and makes exactly one change that a creation
    // alone could not have made.
    const std::vector<Case> cases = {
        {"a unit",
         [&] {
             // Appends a zero-filled record with two bytes set to 1, so the unit table holds a
             // record that a creation never writes.
             std::vector<uint8_t> unit(kTables[static_cast<int>(Table::Unit)].recordSize, 0);
             unit[0] = 1;
             unit[4] = 1;
             append(File("unit"), unit);
         }},
        {"a renamed typical measure",
         [&] {
             auto bytes = readFile(File("favorite"));
             // Flips one bit of a single byte inside the favorite table's existing data.
             bytes[16 + 236 * 3 + 54] ^= 0x20;
             writeFile(File("favorite"), bytes);
         }},
        {"a deleted typical measure",
         [&] {
             auto bytes = readFile(File("favorite"));
             bytes[16 + 236 * 5] = 0;
             writeFile(File("favorite"), bytes);
         }},
        {"a second log line",
         [&] {
             const std::string line = "13/12/2026 10:00:00\tLoad DB\r\n";
             append(File("track"), std::vector<uint8_t>(line.begin(), line.end()));
         }},
        {"a table that is a link",
         [&] {
             fs::rename(File("point"), dir.file("point.kept"));
             fs::create_symlink(dir.file("point.kept"), File("point"));
         }},
        {"an index without its table", [&] { fs::remove(File("route")); }},
        {"a table header that is no time",
         [&] {
             auto bytes = readFile(File("scalar"));
             // Overwrites the first 16 bytes with 'x' characters.
             std::fill(bytes.begin(), bytes.begin() + 16, 'x');
             writeFile(File("scalar"), bytes);
         }},
        {"a table shorter than its header", [&] { fs::resize_file(File("data"), 5); }},
        {"a table held by another program",
         [&] {
             held = OpenLocked(File("array"), false);
             ASSERT_GE(held, 0);
         }},
        {"settings still being written",
         [&] {
             // The name is built from the database path and this process's id, so it still begins
             // with "plant." and Files() counts it.
             writeFile(path + ".tmp." + std::to_string(getpid()) + ".0",
                       std::vector<uint8_t>(100, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including the renamed point file, so that each
        // creation starts in an empty folder.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("plant.", 0) == 0 ||
                e.path().filename() == "point.kept")
                fs::remove(e.path());
        CreateAndKill();
        c.change();
        const FolderBytes before = Files();
        const CreationLeftovers left = FindCreationLeftovers(path);
        // Whatever the change was, every file is still listed, but none is marked as a leftover,
        // and the removal refuses to run.
        EXPECT_FALSE(left.unfinished);
        EXPECT_EQ(left.files.size(), before.size());
        std::string error;
        EXPECT_FALSE(RemoveCreationLeftovers(left, error));
        CTandrelDoc doc;
        // Open now reports a missing .tdf rather than an unfinished creation.
        EXPECT_FALSE(doc.Open(path));
        EXPECT_EQ(doc.LastError(), FormatText(LoadString(str::kTdfMissing).c_str(), path.c_str(),
                                              FileNameList(left.files).c_str()));
        EXPECT_EQ(Files(), before);
        if (held >= 0) ::close(held);
        held = -1;
    }
}

}  // namespace
