// The database as a set of files: new, save, save-as, open, close, identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::LogLinesWithoutDates;
using tandrel::testing::readFile;
using tandrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT0 = 1765000000;  // a fixed local time for every test

bool Contains(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

class DatabaseTest : public tandrel::testing::SettingsFixture {
  protected:
    DatabaseTest() : SettingsFixture(Texts::Unchanged) {}
    ScopedClockOverride clock{kT0};

    std::string MakeSaved(CTandrelDoc& doc, const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc.NewDatabase());
        clock.advance(1);
        EXPECT_TRUE(doc.SaveAs(path)) << doc.LastError();
        return path;
    }
};

TEST_F(DatabaseTest, FirstSaveCreatesTheWholeFileSet) {
    CTandrelDoc doc;
    ASSERT_TRUE(doc.NewDatabase());
    const Glid firstGlid = doc.glid();
    EXPECT_EQ(firstGlid >> 63, 0u);
    clock.advance(1);
    const std::string path = dir.file("mill.tdf");
    ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
    EXPECT_NE(doc.glid(), firstGlid) << "the first save gives the database a second GLID";
    EXPECT_FALSE(doc.IsNewUnsaved());
    doc.Close();

    EXPECT_EQ(fs::file_size(path), sizeof(DbSettings));
    const std::string base = dir.file("mill.");
    for (const auto& t : kTables) {
        SCOPED_TRACE(t.name);
        const bool favorite = std::string(t.name) == "favorite";
        EXPECT_EQ(fs::file_size(base + t.name), 16u + t.recordSize * (favorite ? 17u : 1u));
        EXPECT_EQ(fs::file_size(base + t.name + "_index"), 16u + 32u * (favorite ? 17u : 1u));
    }
    EXPECT_FALSE(fs::exists(base + "icon"));
    const auto lines = LogLinesWithoutDates(base + "track");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Start log: ", 0), 0u);
    EXPECT_EQ(lines[1], "");
    char expected[200];
    std::snprintf(
        expected, sizeof expected, "Create DB, path=%s, GLID=0x%016llx, TL ver.%d.%02d[%04d.%d]",
        path.c_str(), static_cast<unsigned long long>(doc.glid()), doc.programVersion().major,
        doc.programVersion().minor, doc.programVersion().third, doc.programVersion().fourth);
    EXPECT_EQ(lines[2], expected);

    // The typical measures carry the saved GLID, IDs 1..16 in order.
    CTableFile fav;
    fav.Open(base + "favorite", 236, 2, true, true, true);
    for (uint32_t i = 1; i <= 16; ++i) {
        const auto* m = fav.Get<MeasureRecord>(i);
        EXPECT_EQ(m->hdr.id, i);
        EXPECT_EQ(Glid{m->hdr.glid}, doc.glid());
    }
}

TEST_F(DatabaseTest, SettingsBlockIsTheWholeTdfFile) {
    CTandrelDoc doc;
    const std::string path = MakeSaved(doc, "a.tdf");
    const auto bytes = readFile(path);
    DbSettings expected;
    std::memcpy(static_cast<void*>(&expected), &doc.settings(), sizeof expected);
    ASSERT_EQ(bytes.size(), sizeof(DbSettings));
    EXPECT_EQ(0, std::memcmp(bytes.data(), &doc.settings(), bytes.size()));
    int32_t version[4];
    std::memcpy(version, bytes.data() + 657736, 16);
    EXPECT_EQ(version[0], doc.programVersion().major);
    EXPECT_EQ(version[1], doc.programVersion().minor);
    uint8_t level = bytes[1088];
    EXPECT_EQ(level, 2);
}

TEST_F(DatabaseTest, NewDatabaseTitleTakesTheNumberItIsGiven) {
    // Without a number of the program's the title counts from 1.
    CTandrelDoc plain;
    plain.NewDatabase();
    EXPECT_EQ(plain.Title(), "New data base 1");
    for (uint32_t number : {2u, 16777215u}) {
        CTandrelDoc doc;
        int asked = 0;
        doc.hooks().newDatabaseNumber = [&] {
            ++asked;
            return number;
        };
        doc.NewDatabase();
        EXPECT_EQ(doc.Title(), "New data base " + std::to_string(number));
        EXPECT_EQ(asked, 1);
    }
}

TEST_F(DatabaseTest, NewDatabaseHasNoTablesAndLogsNowhere) {
    CTandrelDoc doc;
    const std::string path = MakeSaved(doc, "first.tdf");
    const std::string track = dir.file("first.track");
    ASSERT_TRUE(doc.NewDatabase());
    const auto before = readFile(track);
    doc.Log("Add new agregat 'X'", 1);
    EXPECT_EQ(readFile(track), before)
        << "the unsaved database must not write into the last one's log";
    EXPECT_FALSE(doc.table(Table::Unit).isOpen());
    EXPECT_EQ(doc.CreateUnit(nullptr, doc.glid()), 0u);
}

TEST_F(DatabaseTest, SaveAsCopiesAndGivesANewGlidEverywhere) {
    CTandrelDoc doc;
    const std::string first = MakeSaved(doc, "first.tdf");
    const uint32_t unit = doc.CreateUnit(nullptr, doc.glid());
    ASSERT_NE(unit, 0u);
    const Glid old = doc.glid();
    // A route's assignment names its measure by GLID too.
    ASSERT_NE(doc.CreateRoute(nullptr, old, 1), 0u);
    MeasureInRouteRecord assignment{};
    assignment.measureGlid = old;
    const uint32_t assigned = doc.CreateAssignment(&assignment, old, 1, 1);
    ASSERT_NE(assigned, 0u);
    ObjectKey& slot = doc.settings().compareSlots[3][5];
    slot.glid = old;
    slot.flags = kCompareInUse;
    ObjectKey& foreign = doc.settings().compareSlots[3][6];
    foreign.glid = old ^ 1;
    ASSERT_TRUE(doc.Save());
    doc.Close();
    ASSERT_TRUE(doc.Open(first)) << doc.LastError();
    const auto firstUnitFile = readFile(dir.file("first.unit"));

    clock.advance(5);
    const std::string second = dir.file("second.tdf");
    ASSERT_TRUE(doc.SaveAs(second)) << doc.LastError();
    const Glid now = doc.glid();
    EXPECT_NE(now, old);
    EXPECT_EQ(doc.Path(), second);
    EXPECT_EQ(doc.settings().compareSlots[3][5].glid, now);
    EXPECT_EQ(doc.settings().compareSlots[3][6].glid, old ^ 1) << "other GLIDs are left alone";
    EXPECT_EQ(doc.Find(Table::Unit, now, {1}), 1u);
    EXPECT_EQ(doc.Find(Table::Unit, old, {1}), 0u);
    EXPECT_EQ(Glid{doc.table(Table::Favorite).Get<MeasureRecord>(16)->hdr.glid}, now);
    EXPECT_EQ(
        Glid{doc.table(Table::MeasureInRoute).Get<MeasureInRouteRecord>(assigned)->measureGlid},
        now)
        << "the assignment still names the measure of this database";
    doc.Close();

    // The first database keeps its records; closing it only restamped the header.
    const auto after = readFile(dir.file("first.unit"));
    ASSERT_EQ(after.size(), firstUnitFile.size());
    EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), firstUnitFile.begin() + 16));
    const auto lines = LogLinesWithoutDates(dir.file("second.track"));
    EXPECT_TRUE(Contains(lines, "Create DB")) << "the log goes on under the new name";
    EXPECT_TRUE(Contains(lines, "Save DB as..., path=" + second));
    EXPECT_FALSE(Contains(LogLinesWithoutDates(dir.file("first.track")), "Save DB as..."));
}

TEST_F(DatabaseTest, SaveAsIntoAFolderThatFailsKeepsTheDatabaseOpen) {
    CTandrelDoc doc;
    const std::string first = MakeSaved(doc, "first.tdf");
    ASSERT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u);
    const Glid glid = doc.glid();
    EXPECT_FALSE(doc.SaveAs(dir.file("missing-folder/second.tdf")));
    EXPECT_NE(doc.LastError().find("missing-folder"), std::string::npos) << doc.LastError();
    EXPECT_EQ(doc.Path(), first);
    EXPECT_EQ(doc.glid(), glid);
    EXPECT_TRUE(doc.table(Table::Unit).isOpen());
    EXPECT_EQ(doc.Find(Table::Unit, glid, {1}), 1u);
    EXPECT_NE(doc.CreateUnit(nullptr, glid), 0u) << "and usable";
    EXPECT_FALSE(fs::exists(dir.file("missing-folder")));
}

// The files of a database whose names start with `stem` and a dot.
std::vector<std::string> FilesOf(const fs::path& folder, const std::string& stem) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(stem + ".", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Making a database is all or nothing: a save that cannot make every file
// removes the ones it made and leaves the document as it was.
TEST_F(DatabaseTest, AFailedFirstSaveLeavesNoFileBehind) {
    const long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 40);
    // "measure_in_route_index" is the longest suffix: the stem, a dot and 22 characters.
    const size_t longestStem = static_cast<size_t>(nameMax) - 23;
    struct Case {
        const char* name;
        std::string stem;
        uint64_t fileSizeLimit;  // 0: none
        const char* errorPart;
    };
    const Case cases[] = {
        {"no room for the first table", "a", 1000, "a.unit"},
        {"no room for the scheme table", "b", 300000, "b.schem"},
        {"no room for the settings", "c", 500000, "c.tdf"},
        {"a name too long for the longest index", std::string(longestStem + 1, 'd'), 0,
         "measure_in_route_index"},
        {"the longest .tdf name the folder allows",
         std::string(static_cast<size_t>(nameMax) - 4, 'e'), 0, "measure_in_route_index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTandrelDoc doc;
        ASSERT_TRUE(doc.NewDatabase());
        const Glid glid = doc.glid();
        const std::string path = dir.file(c.stem + ".tdf");
        {
            std::optional<tandrel::testing::FileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit.emplace(c.fileSizeLimit);
                ASSERT_TRUE(limit->applied());
            }
            EXPECT_FALSE(doc.SaveAs(path));
        }
        EXPECT_NE(doc.LastError().find(c.errorPart), std::string::npos) << doc.LastError();
        EXPECT_EQ(FilesOf(dir.path(), c.stem), std::vector<std::string>{});
        EXPECT_TRUE(doc.IsNewUnsaved());
        EXPECT_EQ(doc.Path(), "");
        EXPECT_EQ(doc.glid(), glid);
        EXPECT_FALSE(doc.table(Table::Unit).isOpen());
        if (c.fileSizeLimit) {
            EXPECT_TRUE(doc.SaveAs(path)) << "with room it is made after all: " << doc.LastError();
            EXPECT_EQ(FilesOf(dir.path(), c.stem).size(), 26u);
        }
    }
    CTandrelDoc doc;
    ASSERT_TRUE(doc.NewDatabase());
    const std::string stem(longestStem, 'f');
    EXPECT_TRUE(doc.SaveAs(dir.file(stem + ".tdf"))) << "the longest name that fits";
    EXPECT_EQ(FilesOf(dir.path(), stem).size(), 26u);
}

TEST_F(DatabaseTest, AFailedSaveAsLeavesNoCopyAndKeepsTheDatabase) {
    CTandrelDoc doc;
    const std::string first = MakeSaved(doc, "first.tdf");
    ASSERT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u);
    const Glid glid = doc.glid();
    const auto firstFiles = FilesOf(dir.path(), "first");
    {
        tandrel::testing::FileSizeLimit limit(500000);
        ASSERT_TRUE(limit.applied());
        EXPECT_FALSE(doc.SaveAs(dir.file("second.tdf")));
    }
    EXPECT_NE(doc.LastError().find("second.tdf"), std::string::npos) << doc.LastError();
    EXPECT_EQ(FilesOf(dir.path(), "second"), std::vector<std::string>{});
    EXPECT_EQ(FilesOf(dir.path(), "first"), firstFiles);
    EXPECT_EQ(doc.Path(), first);
    EXPECT_EQ(doc.glid(), glid);
    EXPECT_EQ(doc.Find(Table::Unit, glid, {1}), 1u) << "the database stays open as it was";
    EXPECT_TRUE(doc.Save()) << doc.LastError();
}

// The desktop program goes on with the database after a save that failed,
// also when it was about to quit: the close stops, and nothing may be lost.
TEST_F(DatabaseTest, APlainSaveThatFailsKeepsTheDatabaseOpenWithItsChanges) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "while closing" : "while open");
        CTandrelDoc doc;
        const std::string path = MakeSaved(doc, closing ? "closing.tdf" : "open.tdf");
        const auto settingsFile = readFile(path);
        ASSERT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u);
        doc.SetModified();
        doc.SetClosing(closing);
        {
            tandrel::testing::FileSizeLimit limit(sizeof(DbSettings) - 4096);
            ASSERT_TRUE(limit.applied());
            EXPECT_FALSE(doc.Save());
        }
        EXPECT_NE(doc.LastError().find(path), std::string::npos) << doc.LastError();
        EXPECT_TRUE(readFile(path) == settingsFile);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.table(Table::Unit).isOpen());
        EXPECT_EQ(doc.Find(Table::Unit, doc.glid(), {1}), 1u);
        EXPECT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u) << "the database takes changes still";
        doc.SetClosing(false);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
        CTandrelDoc again;
        ASSERT_TRUE(again.Open(path)) << again.LastError();
        EXPECT_EQ(again.Find(Table::Unit, again.glid(), {2}), 2u);
    }
}

TEST_F(DatabaseTest, SaveAsUnderANameWithLocalWritesNothing) {
    CTandrelDoc doc;
    const std::string first = MakeSaved(doc, "first.tdf");
    const std::string local = dir.file("LocalCopy.tdf");
    EXPECT_FALSE(doc.SaveAs(local));
    EXPECT_FALSE(doc.LastError().empty());
    EXPECT_FALSE(fs::exists(local));
    EXPECT_FALSE(fs::exists(dir.file("LocalCopy.unit")));
    EXPECT_EQ(doc.Path(), first);
    EXPECT_TRUE(doc.Save()) << "a plain save is not affected";
}

TEST_F(DatabaseTest, PlainSaveToAPathWithLocalWorks) {
    fs::create_directories(dir.path() / "Local");
    CTandrelDoc doc;
    ASSERT_TRUE(doc.NewDatabase());
    // A first save is a save under a new name: refused.
    EXPECT_FALSE(doc.SaveAs(dir.file("Local/x.tdf")));
    const std::string path = MakeSaved(doc, "x.tdf");
    EXPECT_TRUE(doc.Save());
    EXPECT_EQ(doc.Path(), path);
}

TEST_F(DatabaseTest, SecondOpenerOfADatabaseIsRefused) {
    CTandrelDoc first;
    const std::string path = MakeSaved(first, "shared.tdf");
    CTandrelDoc second;
    EXPECT_FALSE(second.Open(path));
    EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
    EXPECT_TRUE(first.table(Table::Unit).isOpen());
    EXPECT_NE(first.CreateUnit(nullptr, first.glid()), 0u);
    first.Close();
    EXPECT_TRUE(second.Open(path)) << second.LastError();
}

TEST_F(DatabaseTest, ReopeningTheOpenDatabaseIsNoConflict) {
    CTandrelDoc doc;
    const std::string path = MakeSaved(doc, "again.tdf");
    ASSERT_NE(doc.CreateUnit(nullptr, doc.glid()), 0u);
    EXPECT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(doc.Find(Table::Unit, doc.glid(), {1}), 1u);
}

TEST_F(DatabaseTest, SaveAsOverADatabaseInUseIsRefused) {
    CTandrelDoc holder;
    const std::string held = MakeSaved(holder, "held.tdf");
    CTandrelDoc doc;
    MakeSaved(doc, "mine.tdf");
    const auto before = readFile(dir.file("held.unit"));
    EXPECT_FALSE(doc.SaveAs(held));
    EXPECT_EQ(readFile(dir.file("held.unit")), before);
}

TEST_F(DatabaseTest, FilesThatAreNoDatabaseAreRefused) {
    CTandrelDoc doc;
    const std::string good = MakeSaved(doc, "good.tdf");
    auto block = readFile(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> big(block.size() + 10, 0);
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    std::vector<uint8_t> foreignGlid = block;
    foreignGlid[55] = 0x80;
    std::vector<uint8_t> longText;
    for (const std::string line = "the quick brown fox jumps over the lazy dog\n";
         longText.size() < 4000;)
        longText.insert(longText.end(), line.begin(), line.end());
    std::vector<uint8_t> head(block.begin(), block.begin() + 100);
    std::vector<uint8_t> noCreationDate = block;
    std::fill(noCreationDate.begin() + 112, noCreationDate.begin() + 120, 0);
    std::vector<uint8_t> negativeVersion = block;
    negativeVersion[657739] = 0xFF;
    const Case cases[] = {{"empty", {}},
                          {"zeros, longer than the block", big},
                          {"GLID of the instrument", foreignGlid},
                          {"short text", text},
                          {"long text", longText},
                          {"far too short to hold the creation date", head},
                          {"no creation date", noCreationDate},
                          {"negative version", negativeVersion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.file(std::string("bad-") + std::to_string(&c - cases) + ".tdf");
        writeFile(path, c.bytes);
        CTandrelDoc other;
        EXPECT_FALSE(other.Open(path));
        EXPECT_FALSE(other.LastError().empty());
        EXPECT_FALSE(fs::exists(path.substr(0, path.size() - 3) + "unit"))
            << "no tables are made beside it";
        EXPECT_TRUE(readFile(path) == c.bytes) << "a foreign file is never written";
    }
    const std::string pipe = dir.file("pipe.tdf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(doc.Open(pipe)) << "refused at once, not waited on";
    EXPECT_FALSE(doc.Open(dir.file("nothing-here.tdf")));
    EXPECT_FALSE(doc.Open(dir.file("good.txt")));
    EXPECT_TRUE(doc.table(Table::Unit).isOpen()) << "the open database stays open after a refusal";
}

// Values that no dialog of ours writes but a damaged file or another version
// may hold: the database opens, the values are put right in memory and in the
// log, and the file keeps its bytes until the database is next saved.
TEST_F(DatabaseTest, OddButOwnDatabasesOpenAndAreRepairedAtTheNextSave) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, value
        size_t extraBytes;
        const char* logged;  // "" when nothing is repaired
        std::function<void(const DbSettings&)> check;
    };
    const Case cases[] = {
        {"acceleration convention 7",
         {{1080, 7}},
         0,
         "Repair DB parameter: unitsCalibration[0]=0",
         [](const DbSettings& s) { EXPECT_EQ(s.unitsCalibration[0], kAmplitudeRms); }},
        {"temperature convention 3",
         {{1085, 3}},
         0,
         "Repair DB parameter: unitsCalibration[5]=0",
         [](const DbSettings& s) { EXPECT_EQ(s.unitsCalibration[5], kAmplitudeRms); }},
        {"electricity convention 9 has no setting",
         {{1083, 9}},
         0,
         "",
         [](const DbSettings& s) { EXPECT_EQ(s.unitsCalibration[3], 9); }},
        {"log level 9",
         {{1088, 9}},
         0,
         "Repair DB parameter: logLevel=2",
         [](const DbSettings& s) { EXPECT_EQ(s.logLevel, 2); }},
        {"synchronisation 5",
         {{1087, 5}},
         0,
         "Repair DB parameter: syncLinkedMeasures=0",
         [](const DbSettings& s) { EXPECT_EQ(s.syncLinkedMeasures, 0); }},
        {"reserved bytes",
         {{3, 1}, {500, 0xAA}, {1100, 2}, {1700, 0xFF}},
         0,
         "",
         [](const DbSettings& s) {
             EXPECT_EQ(s.reserved0[3], 1) << "kept: a newer version may use them";
             EXPECT_EQ(s.reserved120[380], 0xAA);
             EXPECT_EQ(s.reserved1089[11], 2);
             EXPECT_EQ(s.reserved1264[436], 0xFF);
         }},
        {"longer than the block",
         {},
         100,
         "Repair DB file: 100 bytes after the settings block",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "odd" + std::to_string(&c - cases);
        CTandrelDoc doc;
        const std::string path = MakeSaved(doc, name + ".tdf");
        const Glid glid = doc.glid();
        doc.Close();
        auto bytes = readFile(path);
        for (const auto& [offset, value] : c.bytes) bytes[offset] = value;
        bytes.resize(bytes.size() + c.extraBytes, 'x');
        writeFile(path, bytes);

        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        EXPECT_EQ(doc.glid(), glid);
        if (c.check) c.check(doc.settings());
        const auto lines = LogLinesWithoutDates(dir.file(name + ".track"));
        if (*c.logged)
            EXPECT_TRUE(Contains(lines, c.logged)) << ::testing::PrintToString(lines);
        else
            EXPECT_FALSE(Contains(lines, "Repair")) << ::testing::PrintToString(lines);
        doc.Close();
        EXPECT_TRUE(readFile(path) == bytes) << "opening alone writes nothing";

        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
        const auto saved = readFile(path);
        ASSERT_EQ(saved.size(), sizeof(DbSettings)) << "the save writes the block alone";
        if (c.check) {
            auto stored = std::make_unique<DbSettings>();
            std::memcpy(static_cast<void*>(stored.get()), saved.data(), sizeof(DbSettings));
            c.check(*stored);
        }
    }
}

TEST_F(DatabaseTest, ShortTdfLoadsWithAZeroTail) {
    CTandrelDoc doc;
    const std::string path = MakeSaved(doc, "short.tdf");
    doc.Close();
    auto block = readFile(path);
    block.resize(2000);
    writeFile(path, block);
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(doc.settings().harmonicsCount, 1);
    EXPECT_EQ(fs::file_size(path), sizeof(DbSettings))
        << "an unstamped database is converted and saved at once";
}

TEST_F(DatabaseTest, LoadRepairsLevelAndHarmonics) {
    struct Case {
        uint8_t storedLevel;
        int32_t storedHarmonics;
        uint8_t level;
        int32_t harmonics;
    } cases[] = {{0, 0, 2, 1}, {3, 50, 3, 20}, {1, 7, 1, 7}};
    for (const auto& c : cases) {
        CTandrelDoc doc;
        const std::string path = MakeSaved(doc, "rep" + std::to_string(c.storedLevel) + ".tdf");
        doc.settings().logLevel = c.storedLevel;
        doc.settings().harmonicsCount = c.storedHarmonics;
        ASSERT_TRUE(doc.Save());
        doc.Close();
        ASSERT_TRUE(doc.Open(path));
        EXPECT_EQ(doc.settings().logLevel, c.level);
        EXPECT_EQ(doc.settings().harmonicsCount, c.harmonics);
    }
}

TEST_F(DatabaseTest, OlderDatabasesAreConvertedAndSavedAtOnce) {
    struct Case {
        int32_t major, minor;
        bool converted;
    } cases[] = {{1, 1, true}, {1, 0, true}, {1, 2, false}, {1, 3, false}, {2, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        CTandrelDoc doc;
        const std::string path =
            MakeSaved(doc, "v" + std::to_string(c.major * 100 + c.minor) + ".tdf");
        doc.Close();
        auto block = readFile(path);
        std::memcpy(block.data() + 657736, &c.major, 4);
        std::memcpy(block.data() + 657740, &c.minor, 4);
        writeFile(path, block);

        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        const auto after = readFile(path);
        int32_t major, minor;
        std::memcpy(&major, after.data() + 657736, 4);
        std::memcpy(&minor, after.data() + 657740, 4);
        if (c.converted) {
            EXPECT_EQ(major, doc.programVersion().major);
            EXPECT_EQ(minor, doc.programVersion().minor);
        } else {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
    }
}

TEST_F(DatabaseTest, LogLevelDecidesWhatIsWritten) {
    CTandrelDoc doc;
    MakeSaved(doc, "lv.tdf");
    const std::string track = dir.file("lv.track");
    struct Case {
        uint8_t level;
        bool important, structure, display;
    } cases[] = {{1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
    for (const auto& c : cases) {
        doc.settings().logLevel = c.level;
        const std::string tag = "L" + std::to_string(c.level);
        doc.Log(tag + " important", 1);
        doc.Log(tag + " structure", 2);
        doc.Log(tag + " display", 3);
        const auto lines = LogLinesWithoutDates(track);
        EXPECT_EQ(Contains(lines, tag + " important"), c.important);
        EXPECT_EQ(Contains(lines, tag + " structure"), c.structure);
        EXPECT_EQ(Contains(lines, tag + " display"), c.display);
    }
}

TEST_F(DatabaseTest, SortComparisonByDateLeavesFreeSlotsInPlace) {
    CTandrelDoc doc;
    ASSERT_TRUE(doc.NewDatabase());
    auto& dates = doc.settings().compareDates[2];
    auto& slots = doc.settings().compareSlots[2];
    const double input[] = {30, 10, 0, 20, -1, 5, 10};
    for (int i = 0; i < 7; ++i) {
        dates[i] = input[i];
        slots[i].ids[0] = static_cast<uint16_t>(i + 1);  // remember where each came from
    }
    doc.SortComparisonByDate(2);
    const double expectedDates[] = {5, 10, 0, 10, -1, 20, 30};
    const uint16_t expectedFrom[] = {6, 2, 3, 7, 5, 4, 1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dates[i], expectedDates[i]) << i;
        EXPECT_EQ(slots[i].ids[0], expectedFrom[i]) << i;
    }
}

TEST_F(DatabaseTest, IdentityRules) {
    CTandrelDoc doc;
    MakeSaved(doc, "id.tdf");
    const Glid g = doc.glid();
    // Default names skip live names and reuse the names of deleted units.
    const uint32_t u1 = doc.CreateUnit(nullptr, g);
    const uint32_t u2 = doc.CreateUnit(nullptr, g);
    const uint32_t u3 = doc.CreateUnit(nullptr, g);
    EXPECT_EQ(std::string(doc.table(Table::Unit).Get<UnitRecord>(u1)->name), "Trn00001");
    EXPECT_EQ(std::string(doc.table(Table::Unit).Get<UnitRecord>(u3)->name), "Trn00003");
    doc.table(Table::Unit).SetValidFlag(u2, 0);
    EXPECT_EQ(doc.DefaultName(Table::Unit, g, {}), "Trn00002");
    doc.table(Table::Unit).SetValidFlag(u1, 0);
    EXPECT_EQ(doc.DefaultName(Table::Unit, g, {}), "Trn00001");
    EXPECT_EQ(doc.NextFreeId(Table::Unit, g, {}), 4) << "IDs of deleted units are not reused";

    // Points are numbered per unit.
    const uint32_t p1 = doc.CreatePoint(nullptr, g, 3);
    const uint32_t p2 = doc.CreatePoint(nullptr, g, 2);
    EXPECT_EQ(doc.table(Table::Point).Get<PointRecord>(p1)->hdr.id, 1);
    EXPECT_EQ(doc.table(Table::Point).Get<PointRecord>(p2)->hdr.id, 1);
    EXPECT_EQ(std::string(doc.table(Table::Point).Get<PointRecord>(p2)->name), "Pnt00001");

    const ObjectKey none = doc.MakeKey(nullptr, 2);
    EXPECT_EQ(Glid{none.glid}, g);
    for (uint16_t id : none.ids) EXPECT_EQ(id, 0);

    const ObjectKey a = MakeKeyFromIds(2, g, {1, 2, 3});
    ObjectKey b = MakeKeyFromIds(3, g, {1, 2, 3, 4}, 1);
    EXPECT_TRUE(KeysEqualToLevel(2, a, b));
    EXPECT_FALSE(KeysEqualToLevel(3, a, b));
    EXPECT_FALSE(KeysEqualToLevel(4, a, a));
    b.glid ^= 1;
    EXPECT_FALSE(KeysEqualToLevel(0, a, b));
}

TEST_F(DatabaseTest, GlidCarriesTheTimeInItsLowHalf) {
    const SystemTime t = FromEpochSeconds(kT0);
    const uint32_t low =
        (static_cast<uint32_t>(t.year + 31) << 26) + (static_cast<uint32_t>(t.month) << 22) +
        (static_cast<uint32_t>(t.day) << 17) + (static_cast<uint32_t>(t.hour) << 12) +
        (static_cast<uint32_t>(t.minute) << 6) + t.second;
    const Glid g = GenerateGlid();
    EXPECT_EQ(static_cast<uint32_t>(g), low);
    EXPECT_EQ(g >> 63, 0u);
    EXPECT_EQ(GenerateGlid() >> 32, g >> 32) << "the high half is the machine's";
}

TEST_F(DatabaseTest, CreatedRecordsTakeTheirDefaults) {
    CTandrelDoc doc;
    MakeSaved(doc, "cr.tdf");
    const Glid g = doc.glid();
    const uint32_t u = doc.CreateUnit(nullptr, g);
    const auto* unit = doc.table(Table::Unit).Get<UnitRecord>(u);
    EXPECT_EQ(unit->pointCount, 0);
    EXPECT_EQ(unit->routeCount, 0);
    EXPECT_EQ(unit->description[0], 0);

    const uint32_t pa = doc.CreatePoint(nullptr, g, 1);
    const uint32_t pb = doc.CreatePoint(nullptr, g, 1);
    doc.table(Table::Point).Get<PointRecord>(pb)->hdr.qualifier = 1;  // channel B
    EXPECT_EQ(doc.table(Table::Point).Get<PointRecord>(pa)->kind, 1);
    EXPECT_EQ(doc.table(Table::Point).Get<PointRecord>(pa)->direction, 1);

    const uint32_t ma = doc.CreateMeasure(nullptr, g, 1, 1);
    const uint32_t mb = doc.CreateMeasure(nullptr, g, 1, 2);
    const auto* a = doc.table(Table::Measure).Get<MeasureRecord>(ma);
    EXPECT_EQ(a->channelA, 1);
    EXPECT_EQ(a->channelB, 0);
    EXPECT_EQ(a->averages, 8);
    EXPECT_EQ(a->alarmingType, 255);
    EXPECT_EQ(a->descriptor.measureType, 1);
    const auto* b = doc.table(Table::Measure).Get<MeasureRecord>(mb);
    EXPECT_EQ(b->channelA, 0);
    EXPECT_EQ(b->channelB, 1);
    EXPECT_EQ(b->hdr.qualifier, 1);
    EXPECT_EQ(doc.CreateMeasure(nullptr, g, 1, 9), 0u) << "no measure without its point";

    const uint32_t d = doc.CreateDataSet(nullptr, g, 1, 1, 1);
    const auto* data = doc.table(Table::Data).Get<DataRecord>(d);
    EXPECT_EQ(data->displayFlags(), 0xFF00);
    EXPECT_EQ(data->instrumentCounter, 0);
    EXPECT_EQ(data->hdr.id, 1);
}

// A data set takes its measure's description; free data (no measure) keep
// the template's, and never the reserved record's zeros.
TEST_F(DatabaseTest, DataSetTakesItsMeasuresDescriptionOrKeepsItsOwn) {
    CTandrelDoc doc;
    MakeSaved(doc, "ds.tdf");
    const Glid g = doc.glid();
    doc.CreateUnit(nullptr, g);
    doc.CreatePoint(nullptr, g, 1);
    const uint32_t m = doc.CreateMeasure(nullptr, g, 1, 1);
    WriteRawText(doc.table(Table::Measure).Get<MeasureRecord>(m)->description, kDescriptionSize,
                 "bearing housing");
    DataRecord templ{};
    WriteRawText(templ.description, kDescriptionSize, "recorded on site");
    struct Case {
        uint16_t unit, point, measure;
        const char* description;
    };
    const Case cases[] = {
        {1, 1, 1, "bearing housing"},
        {kFreeDataUnit, kNoId, kNoId, "recorded on site"},
        {1, 1, 7, "recorded on site"},  // a measure that does not exist
    };
    for (const Case& c : cases) {
        const uint32_t d = doc.CreateDataSet(&templ, g, c.unit, c.point, c.measure);
        ASSERT_NE(d, 0u);
        EXPECT_EQ(ReadText(doc.table(Table::Data).Get<DataRecord>(d)->description), c.description);
    }
    const uint32_t bare = doc.CreateDataSet(nullptr, g, kFreeDataUnit, kNoId, kNoId);
    EXPECT_EQ(ReadText(doc.table(Table::Data).Get<DataRecord>(bare)->description), "");
}

TEST_F(DatabaseTest, NewSchemeIsFilledWithTheBackColour) {
    CTandrelDoc doc;
    MakeSaved(doc, "sc.tdf");
    const uint32_t s = doc.CreateScheme(nullptr, doc.glid(), 1, 0x0000FF);  // pure red
    const auto* rec = doc.table(Table::Schem).Get<SchemRecord>(s);
    for (uint32_t i = 0; i < kPicturePixels; i += 997) ASSERT_EQ(rec->picture[i], 0x7C00);
    EXPECT_EQ(rec->picture[kPicturePixels - 1], 0x7C00);
}

TEST_F(DatabaseTest, PlacementsStartOnAWrappedDiagonal) {
    CTandrelDoc doc;
    MakeSaved(doc, "pl.tdf");
    struct Expect {
        uint32_t index;
        uint16_t ax, ay, fx, fy;
    };
    const Expect expected[] = {{4, 120, 100, 244, 147}, {16, 480, 23, 108, 70}};
    for (uint32_t n = 1; n <= 16; ++n) {
        const uint32_t i = doc.CreatePlacement(nullptr, doc.glid(), 1, 1, 30);
        ASSERT_EQ(i, n);
        for (const auto& e : expected)
            if (e.index == i) {
                const auto* p = doc.table(Table::PointInSchem).Get<PointInSchemRecord>(i);
                EXPECT_EQ(p->anchorX, e.ax);
                EXPECT_EQ(p->anchorY, e.ay);
                EXPECT_EQ(p->fieldX, e.fx);
                EXPECT_EQ(p->fieldY, e.fy);
            }
    }
}

TEST_F(DatabaseTest, LoadRecomputesCountersAndUnitTexts) {
    CTandrelDoc doc;
    const std::string path = MakeSaved(doc, "rc.tdf");
    const Glid g = doc.glid();
    doc.CreateUnit(nullptr, g);
    for (int i = 0; i < 3; ++i) doc.CreatePoint(nullptr, g, 1);
    doc.table(Table::Point).Get<PointRecord>(2)->kind = 3;
    for (int i = 0; i < 4; ++i) doc.CreateMeasure(nullptr, g, 1, 1);
    doc.table(Table::Measure).SetValidFlag(2, 0);
    for (int i = 0; i < 5; ++i) doc.CreateDataSet(nullptr, g, 1, 1, 1);
    doc.table(Table::Data).SetValidFlag(1, 0);
    doc.CreateRoute(nullptr, g, 1);
    doc.table(Table::Point).SetValidFlag(3, 0);
    // A comparison slot whose data set is gone and one whose data set is live.
    doc.settings().compareSlots[0][0] = MakeKeyFromIds(3, g, {1, 1, 1, 1});
    doc.settings().compareSlots[0][0].flags = kCompareInUse;
    doc.settings().compareSlots[0][1] = MakeKeyFromIds(3, g, {1, 1, 1, 2});
    doc.settings().compareSlots[0][1].flags = kCompareInUse;
    ASSERT_TRUE(doc.Save());
    doc.Close();

    ASSERT_TRUE(doc.Open(path));
    const auto* unit = doc.table(Table::Unit).Get<UnitRecord>(1);
    EXPECT_EQ(unit->pointCount, 2);
    EXPECT_EQ(unit->routeCount, 1);
    EXPECT_EQ(doc.table(Table::Point).Get<PointRecord>(1)->measureCount, 3);
    EXPECT_EQ(std::string(doc.table(Table::Point).Get<PointRecord>(2)->units), "\xEA\xCF\xE0")
        << "кПа";
    EXPECT_EQ(std::string(doc.table(Table::Point).Get<PointRecord>(1)->units), "\xEC/\xF1^")
        << "м/с^";
    EXPECT_EQ(doc.table(Table::Measure).Get<MeasureRecord>(1)->dataSetCount, 4);
    EXPECT_EQ(doc.settings().compareSlots[0][0].flags, 0)
        << "slot of a deleted data set is dropped";
    EXPECT_EQ(doc.settings().compareSlots[0][1].flags, kCompareInUse);
}

}  // namespace
