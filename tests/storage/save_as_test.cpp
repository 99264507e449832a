// Save As over an existing database: the database that was under the name is
// replaced only once the copy is whole. A save that fails leaves it byte for
// byte as it was, a save killed at any step leaves it or the copy whole (the
// next open or save puts right what the kill left), links planted under the
// save's working names are never written through, and a database shared by a
// group stays shared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordMoves.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::FolderContents;
using testing::ScopedUmask;
using testing::writeFile;

// What a database holds: its GLID and the bytes of every record of every table.
struct SavedContents {
    Glid glid = 0;
    std::vector<std::vector<std::vector<uint8_t>>> tables;
    bool operator==(const SavedContents&) const = default;
};

std::optional<SavedContents> ContentsOf(const std::string& path, std::string* error = nullptr) {
    CTandrelDoc doc;
    if (!doc.Open(path)) {
        if (error) *error = doc.LastError();
        return std::nullopt;
    }
    SavedContents c;
    c.glid = doc.glid();
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& table = doc.table(static_cast<Table>(t));
        auto& records = c.tables.emplace_back();
        for (uint32_t i = 1; i < table.count(); ++i) {
            const uint8_t* r = table.GetRecord(i);
            records.emplace_back(r, r + table.recordSize());
        }
    }
    doc.Close();
    return c;
}

// The names whose bytes differ between two folders, or that only one has.
std::vector<std::string> Changed(const FolderContents& now, const FolderContents& before) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : now) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : before)
        if (!now.count(name)) names.push_back(name);
    return names;
}

// Ends the save's step hook with the test.
struct ScopedStepHook {
    explicit ScopedStepHook(std::function<bool(int)> hook) { SetSaveStepHook(std::move(hook)); }
    ~ScopedStepHook() { SetSaveStepHook({}); }
};

class SaveAsTest : public testing::SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Every step of a save is tried, each time with a whole save and open
        // around it: where the machine has a file system in memory the
        // databases live there, since its syncs cost nothing (and a killed
        // process leaves the same files on it).
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            memory = std::make_unique<TemporaryFolder>("/dev/shm", "tandrel-save-as-");
        folder = memory && !memory->path().empty() ? memory->path() : dir.path().string();
        source = File("mill.tdf");
        target = File("mine.tdf");
        // The database that is copied: two units with points, measures and
        // data sets. The one it replaces: one unit of another plant.
        Make(source, 2, 3);
        Make(target, 1, 1);
        pristine = TargetFiles();
        ASSERT_EQ(pristine.size(), 26u);
        // The copy as a save that nothing stops makes it.
        {
            CTandrelDoc doc;
            ASSERT_TRUE(doc.Open(source)) << doc.LastError();
            ASSERT_TRUE(doc.SaveAs(File("reference.tdf"), CopyIdentity::SameGlid))
                << doc.LastError();
        }
        const auto copy = ContentsOf(File("reference.tdf"));
        const auto before = ContentsOf(target);
        ASSERT_TRUE(copy && before);
        copied = *copy;
        kept = *before;
        ASSERT_NE(copied.glid, kept.glid);
        RestoreTarget();
    }

    void Make(const std::string& path, uint16_t units, uint16_t dataSets) {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.NewDatabase());
        clock.advance(1);
        ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
        const Glid g = doc.glid();
        for (uint16_t u = 1; u <= units; ++u) {
            ASSERT_NE(doc.CreateUnit(nullptr, g), 0u);
            for (uint16_t p = 1; p <= 2; ++p) {
                ASSERT_NE(doc.CreatePoint(nullptr, g, u), 0u);
                ASSERT_NE(doc.CreateMeasure(nullptr, g, u, p), 0u);
                for (uint16_t d = 0; d < dataSets; ++d)
                    ASSERT_NE(doc.CreateDataSet(nullptr, g, u, p, 1), 0u);
            }
        }
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    // Every entry whose name starts with the target's stem, working folders too.
    FolderContents TargetEntries() {
        FolderContents entries;
        for (const auto& [name, bytes] : testing::ReadEntries(folder))
            if (name.starts_with("mine.")) entries[name] = bytes;
        return entries;
    }
    FolderContents TargetFiles() { return testing::ReadFiles(folder, "mine."); }
    // The target database as it was made, and nothing else under its name.
    void RestoreTarget() {
        for (const auto& [name, bytes] : TargetEntries()) fs::remove_all(File(name));
        for (const auto& [name, bytes] : pristine) writeFile(File(name), bytes);
    }
    // The database at the target opens, and holds either what it held or the copy.
    void ExpectOldOrNewWhole() {
        std::string error;
        const auto now = ContentsOf(target, &error);
        ASSERT_TRUE(now) << error;
        EXPECT_TRUE(*now == kept || *now == copied) << "GLID " << now->glid;
        std::set<std::string> names;
        for (const auto& [name, bytes] : TargetEntries()) names.insert(name);
        EXPECT_EQ(names.size(), 26u) << "nothing of the save is left beside the database";
    }

    std::string File(const std::string& name) const { return folder + "/" + name; }

    ScopedClockOverride clock{1765000000};
    std::unique_ptr<TemporaryFolder> memory;
    std::string folder;
    std::string source;
    std::string target;
    FolderContents pristine;
    SavedContents copied, kept;
};

// A save under a new name in the hands of the hook, from a document of its own.
bool SaveWithHook(const std::string& from, const std::string& to, std::function<bool(int)> hook,
                  std::string* error = nullptr) {
    CTandrelDoc doc;
    if (!doc.Open(from)) {
        if (error) *error = doc.LastError();
        return false;
    }
    ScopedStepHook scoped(std::move(hook));
    const bool saved = doc.SaveAs(to, CopyIdentity::SameGlid);
    if (error) *error = doc.LastError();
    return saved;
}

int CountSteps(const std::string& from, const std::string& to) {
    int steps = 0;
    EXPECT_TRUE(SaveWithHook(from, to, [&](int) {
        ++steps;
        return true;
    }));
    return steps;
}

TEST_F(SaveAsTest, AKillAtAnyStepLeavesTheOldDatabaseOrTheNewOneWhole) {
    const int steps = CountSteps(source, target);
    ASSERT_GT(steps, 2 * 26) << "every file is moved aside and in, each a step";
    // What the kill left is put right by the next open, or by the next save.
    for (const bool thenSave : {false, true}) {
        for (int stop = 1; stop <= steps; ++stop) {
            SCOPED_TRACE("killed at step " + std::to_string(stop) +
                         (thenSave ? ", then saved again" : ", then opened"));
            RestoreTarget();
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                SaveWithHook(source, target, [stop](int step) {
                    if (step == stop) _exit(0);
                    return true;
                });
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not stopped: " << status;
            if (thenSave) {
                std::string error;
                ASSERT_TRUE(SaveWithHook(source, target, {}, &error)) << error;
                const auto now = ContentsOf(target, &error);
                ASSERT_TRUE(now) << error;
                EXPECT_EQ(*now, copied);
            }
            ExpectOldOrNewWhole();
            if (HasFatalFailure()) return;
        }
    }
    const auto stillThere = ContentsOf(source);
    ASSERT_TRUE(stillThere);
    EXPECT_EQ(stillThere->glid, copied.glid) << "the database copied from is left as it was";
}

TEST_F(SaveAsTest, AStepThatFailsLeavesTheOldDatabaseByteForByte) {
    const int steps = CountSteps(source, target);
    int failed = 0;
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(source)) << doc.LastError();
    const Glid glid = doc.glid();
    for (int fail = 1; fail <= steps; ++fail) {
        SCOPED_TRACE("step " + std::to_string(fail) + " fails");
        RestoreTarget();
        bool saved = false;
        {
            ScopedStepHook hook([fail](int step) { return step != fail; });
            saved = doc.SaveAs(target, CopyIdentity::SameGlid);
        }
        if (saved) {
            // Only once the copy is in place: what is left to do then is tidying.
            doc.Close();
            ExpectOldOrNewWhole();
            ASSERT_TRUE(doc.Open(source)) << doc.LastError();
            continue;
        }
        ++failed;
        EXPECT_NE(doc.LastError().find("mine"), std::string::npos) << doc.LastError();
        EXPECT_EQ(Changed(TargetEntries(), pristine), std::vector<std::string>{})
            << "the old database as it was, and nothing else";
        EXPECT_EQ(doc.Path(), source) << "the database copied from stays open";
        EXPECT_EQ(doc.Find(Table::Unit, glid, {2}), 2u);
        if (fail == steps / 2) {
            EXPECT_TRUE(doc.Save()) << "and usable: " << doc.LastError();
        }
    }
    EXPECT_GT(failed, 2 * 26);
}

// While a save is running, its working files are not what a crash left:
// another opener of the name is refused and the save goes on to its end.
TEST_F(SaveAsTest, TheNameIsInUseWhileASaveRuns) {
    int refused = 0;
    const bool saved = SaveWithHook(source, target, [&](int step) {
        if (!fs::is_directory(target + ".saving")) return true;
        CTandrelDoc other;
        EXPECT_FALSE(other.Open(target)) << "step " << step;
        EXPECT_NE(other.LastError().find("in use"), std::string::npos) << other.LastError();
        ++refused;
        return true;
    });
    EXPECT_TRUE(saved);
    EXPECT_GT(refused, 2 * 26);
    ExpectOldOrNewWhole();
    const auto now = ContentsOf(target);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, copied);
}

TEST_F(SaveAsTest, NoRoomOnTheDiskLeavesTheOldDatabaseByteForByte) {
    // Room for no copy at all, for some copies, and for every table but not
    // the settings file.
    for (const uint64_t room : {uint64_t{200}, uint64_t{5000}, uint64_t{600000}}) {
        SCOPED_TRACE(room);
        RestoreTarget();
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(source)) << doc.LastError();
        const Glid glid = doc.glid();
        {
            testing::FileSizeLimit limit(room);
            ASSERT_TRUE(limit.applied());
            EXPECT_FALSE(doc.SaveAs(target, CopyIdentity::SameGlid));
        }
        EXPECT_NE(doc.LastError().find("mine"), std::string::npos) << doc.LastError();
        EXPECT_EQ(Changed(TargetEntries(), pristine), std::vector<std::string>{});
        EXPECT_EQ(doc.Path(), source);
        EXPECT_EQ(doc.Find(Table::Unit, glid, {2}), 2u);
    }
}

// Someone who may write into the folder plants links under the names a save
// works with, before it starts: what they point at is never written.
TEST_F(SaveAsTest, LinksUnderTheWorkingNamesAreNeverWrittenThrough) {
    const std::string victims = File("victims");
    fs::create_directories(victims + "/folder");
    const std::vector<uint8_t> precious(1000, 0x77);
    writeFile(victims + "/folder/inside", precious);
    std::vector<std::string> planted = {"mine.track.copying", "mine.tdf.saving",
                                        "mine.tdf.replaced",
                                        "mine.tdf.tmp." + std::to_string(getpid()) + ".0"};
    for (const auto& t : kTables) planted.push_back(std::string("mine.") + t.name + ".copying");
    for (size_t i = 0; i < planted.size(); ++i) {
        // The working folders' names point at a folder, the others at files.
        const bool folder = planted[i].find(".tdf.") != std::string::npos &&
                            planted[i].find(".tmp.") == std::string::npos;
        const std::string victim = folder ? victims + "/folder" : victims + "/" + planted[i];
        if (!folder) writeFile(victim, precious);
        fs::create_symlink(victim, File(planted[i]));
    }
    const FolderContents before = testing::ReadFiles(victims);

    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(source)) << doc.LastError();
    ASSERT_TRUE(doc.SaveAs(target, CopyIdentity::SameGlid)) << doc.LastError();
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();
    EXPECT_EQ(Changed(testing::ReadFiles(victims), before), std::vector<std::string>{});
    EXPECT_EQ(testing::ReadFiles(victims + "/folder"), (FolderContents{{"inside", precious}}));
    const auto now = ContentsOf(target);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, copied);
}

// A database shared by a group (files 0664) stays readable to the group when
// a member whose umask is 077 saves over it or saves it.
TEST_F(SaveAsTest, ADatabaseSharedByAGroupKeepsItsModeAndGroup) {
    struct stat first {};
    ASSERT_EQ(::stat(target.c_str(), &first), 0);
    const gid_t group = first.st_gid + 4242;  // where the owner may give it (always for root)
    bool grouped = true;
    for (const auto& [name, bytes] : pristine) {
        const std::string file = File(name);
        grouped = ::chown(file.c_str(), static_cast<uid_t>(-1), group) == 0 && grouped;
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    }
    const gid_t expectedGroup = grouped ? group : first.st_gid;
    auto expectShared = [&](const char* after) {
        for (const auto& name : DatabaseFileNames(target)) {
            // (No sort is under way: the data table has no journal beside it.)
            if (name == MoveJournalPath(target.substr(0, target.size() - 3) + "data")) continue;
            SCOPED_TRACE(std::string(after) + ": " + name);
            struct stat st {};
            ASSERT_EQ(::lstat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t{0664});
            EXPECT_EQ(st.st_gid, expectedGroup);
        }
    };

    const ScopedUmask mask(077);
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(source)) << doc.LastError();
    ASSERT_TRUE(doc.SaveAs(target)) << doc.LastError();
    expectShared("saved over");
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();
    expectShared("saved again");
}

TEST_F(SaveAsTest, TheCopyKeepsItsGlidOrTakesANewOne) {
    struct Case {
        CopyIdentity identity;
        bool sameGlid;
    };
    for (const Case c : {Case{CopyIdentity::SameGlid, true}, Case{CopyIdentity::NewGlid, false}}) {
        SCOPED_TRACE(c.sameGlid);
        RestoreTarget();
        clock.advance(10);
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(source)) << doc.LastError();
        ASSERT_TRUE(doc.SaveAs(target, c.identity)) << doc.LastError();
        EXPECT_EQ(doc.Path(), target);
        doc.Close();
        const auto now = ContentsOf(target);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->glid == copied.glid, c.sameGlid);
        // Every record moves to the copy's GLID, or keeps the one it had.
        for (size_t t = 0; t < now->tables.size(); ++t) {
            ASSERT_EQ(now->tables[t].size(), copied.tables[t].size()) << kTables[t].name;
            for (const auto& record : now->tables[t]) {
                Glid g;
                std::memcpy(&g, record.data() + offsetof(RecordHeader, glid), sizeof g);
                EXPECT_EQ(g, now->glid) << kTables[t].name;
            }
        }
    }
}

}  // namespace
}  // namespace tandrel
