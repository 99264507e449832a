// tandrel-cli delete as a user runs it: what each object takes along, what
// it prints, the tree afterwards, and that a refused or mistyped deletion
// leaves every file of the database as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Quoted;
using testing::TempDir;
using testing::Text;

// Each test gets a new database built by the CLI, plus data sets, scalars and arrays written
// through CTandrelDoc and saved, so each deletion can report counts of what it takes along.
class CliDeleteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Points the CLI's configuration at the temporary folder; the programs the tests run
        // inherit this environment.
        setenv("TANDREL_CONFIG_DIR", dir.file("cfg").c_str(), 1);
        // PUMP (1): point A (1) with measures 1 and 2, route R (1) taking
        // both, two data sets on measure 1 and one on measure 2. FAN (2).
        for (const std::vector<std::string>& args : {std::vector<std::string>{"new", db},
                                                     {"add-unit", db, "--name", "PUMP"},
                                                     {"add-point", db, "1", "--name", "A"},
                                                     {"add-measure", db, "1", "1", "--name", "M1"},
                                                     {"add-measure", db, "1", "1", "--name", "M2"},
                                                     {"add-route", db, "1", "--name", "R"},
                                                     {"assign", db, "1", "1", "1", "1"},
                                                     {"assign", db, "1", "1", "1", "2"},
                                                     {"add-unit", db, "--name", "FAN"}})
            ASSERT_EQ(Cli(args).exit, 0) << args[0];
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db)) << doc.LastError();
        // A fixed clock, advanced 60 s after each data set, gives the three data sets distinct,
        // known times that the tree prints.
        ScopedClockOverride clock(1765000000);
        for (uint16_t measure : {1, 1, 2}) {
            // A zero index means the data set was not created.
            const uint32_t index = doc.CreateDataSet(nullptr, doc.glid(), 1, 1, measure);
            ASSERT_NE(index, 0u);
            auto* d = doc.table(Table::Data).Get<DataRecord>(index);
            // Channel A only, which the tree shows as 'channel A'.
            d->channelA = 1;
            d->channelB = 0;
            ScalarRecord s{};
            s.hdr.glid = doc.glid();
            s.hdr.id = 1;
            // The header slot holds unit, point, measure and data-set ID, which ties the scalar
            // and the arrays to this data set.
            const uint16_t path[4] = {1, 1, measure, d->hdr.id};
            std::memcpy(s.hdr.slot, path, sizeof path);
            ASSERT_NE(doc.table(Table::Scalar).AppendRecord(&s), 0u);
            // Two array blocks per data set, which is why each deleted data set reports 'arrays:
            // 2'.
            for (uint16_t block = 1; block <= 2; ++block) {
                ArrayRecord a{};
                a.hdr.glid = doc.glid();
                a.hdr.id = block;
                std::memcpy(a.hdr.slot, path, sizeof path);
                ASSERT_NE(doc.table(Table::Array).AppendRecord(&a), 0u);
            }
            clock.advance(60);
        }
        // Recounts both measures after the direct appends, before the save writes everything out.
        for (uint16_t measure : {1, 2})
            doc.RecountMeasure(doc.Find(Table::Measure, doc.glid(), {1, 1, measure}));
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    // Runs tandrel-cli in the temporary folder with the given arguments.
    Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
    }

    // The tree without its first line (the path and GLID).
    std::string Tree() {
        const Outcome o = Cli({"tree", db});
        EXPECT_EQ(o.exit, 0) << o.err;
        // Drops everything up to the first newline; with no newline, find returns npos and npos +
        // 1 wraps to 0, so the whole output is kept.
        return o.out.substr(o.out.find('\n') + 1);
    }

    // The table files without their 16-byte headers, which every opening
    // stamps; the settings file whole.
    std::map<std::string, std::vector<uint8_t>> Files() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            // The log plant.track is left out of the comparison, as are entries that are not
            // regular files or do not belong to this database.
            if (!e.is_regular_file() || name.rfind("plant.", 0) != 0 || name == "plant.track")
                continue;
            auto bytes = testing::readFile(e.path().string());
            // The .tdf settings file is compared whole, and so are table files shorter than 16
            // bytes.
            if (!name.ends_with(".tdf") && bytes.size() >= 16)
                bytes.erase(bytes.begin(), bytes.begin() + 16);
            files[name] = bytes;
        }
        return files;
    }

    TempDir dir;
    std::string db = dir.file("plant.tdf");
};

const std::string kStart =
    "Train 1 PUMP [No data]\n"
    "  Points\n"
    "    Point 1 A (vibration, vertical, channel A) [No data]\n";

// Deletes in an order that shows the cascade: a data set takes its one scalar and two arrays;
// measure 1 then takes its remaining data set and the assignment that used it; the route takes the
// other assignment; the point takes measure 2 with its data; a bare unit prints no counts.
TEST_F(CliDeleteTest, EachDeletionPrintsWhatWentAndTheTreeFollows) {
    ASSERT_EQ(Tree(), kStart +
                          "      Measure 1 M1 [No data]\n"
                          "        Data 1 06/12/2025 05:46:40 channel A [No data]\n"
                          "        Data 2 06/12/2025 05:47:40 channel A [No data]\n"
                          "      Measure 2 M2 [No data]\n"
                          "        Data 1 06/12/2025 05:48:40 channel A [No data]\n"
                          "  Routes\n"
                          "    Route 1 R [No data]\n"
                          "      Assignment 1 PUMP/A/M1 [No data]\n"
                          "      Assignment 2 PUMP/A/M2 [No data]\n"
                          "Train 2 FAN [No data]\n");

    // The IDs are unit, point, measure and data set, so this deletes the second data set of
    // measure 1.
    Outcome o = Cli({"delete", db, "data", "1", "1", "1", "2"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "Deleted data set 1/1/1/2 of 'PUMP/A/M1'\n  scalars: 1\n  arrays: 2\n");

    o = Cli({"delete", db, "measure", "1", "1", "1"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out,
              "Deleted measure 1/1/1 'PUMP/A/M1'\n"
              "  data sets: 1\n  scalars: 1\n  arrays: 2\n  route assignments: 1\n");
    EXPECT_EQ(Tree(), kStart +
                          "      Measure 2 M2 [No data]\n"
                          "        Data 1 06/12/2025 05:48:40 channel A [No data]\n"
                          "  Routes\n"
                          "    Route 1 R [No data]\n"
                          "      Assignment 2 PUMP/A/M2 [No data]\n"
                          "Train 2 FAN [No data]\n");

    o = Cli({"delete", db, "route", "1", "1"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "Deleted route 1/1 'PUMP/R'\n  route assignments: 1\n");

    o = Cli({"delete", db, "point", "1", "1"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out,
              "Deleted point 1/1 'PUMP/A'\n  measures: 1\n  data sets: 1\n  scalars: 1\n"
              "  arrays: 2\n");
    EXPECT_EQ(Tree(), "Train 1 PUMP [No data]\nTrain 2 FAN [No data]\n");

    o = Cli({"delete", db, "unit", "2"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out, "Deleted train 2 'FAN'\n");
    EXPECT_EQ(Tree(), "Train 1 PUMP [No data]\n");

    // Reopens the database directly to check that unit 1's point and route counters came down to
    // zero.
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    const auto* unit =
        doc.table(Table::Unit).Get<UnitRecord>(doc.Find(Table::Unit, doc.glid(), {1}));
    EXPECT_EQ(unit->pointCount, 0);
    EXPECT_EQ(unit->routeCount, 0);
    doc.Close();
    const std::string log = Text(dir.file("plant.track"));
    // Each deletion appends one log line, preceded by a tab and ended by CR LF; the data line
    // names the data set by its time.
    for (const char* line :
         {"Delete data 'PUMP/A/M1/06.12.2025 05:47:40'", "Delete measure 'PUMP/A/M1'",
          "Delete way 'PUMP/R'", "Delete point 'PUMP/A'", "Delete agregat 'FAN'"})
        EXPECT_NE(log.find(std::string("\t") + line + "\r\n"), std::string::npos) << line;
}

TEST_F(CliDeleteTest, AnObjectThatDoesNotExistExitsWithOneAndChangesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message names the nearest object that exists; for point 7 of unit 7, the missing unit
    // is reported first.
    const std::vector<Case> cases = {
        {{"unit", "7"}, "There is no train with the ID 7.\n"},
        {{"point", "1", "7"}, "The train 'PUMP' has no point with the ID 7.\n"},
        {{"point", "7", "1"}, "There is no train with the ID 7.\n"},
        {{"measure", "1", "1", "7"}, "The point 'PUMP/A' has no measure with the ID 7.\n"},
        {{"route", "1", "7"}, "The train 'PUMP' has no route with the ID 7.\n"},
        {{"data", "1", "1", "2", "7"}, "The measure 'PUMP/A/M2' has no data set with the ID 7.\n"},
        {{"data", "65534", "65535", "65535", "1"}, "There are no free data with the ID 1.\n"},
    };
    const auto before = Files();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"delete", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 1) << c.args[0];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.message);
        // After every refusal, the files must match the earlier snapshot byte for byte.
        EXPECT_TRUE(Files() == before) << c.args[0];
    }
}

TEST_F(CliDeleteTest, BadUsageExitsWithTwo) {
    const auto before = Files();
    // An unknown kind, too few or too many IDs, a non-numeric ID and no kind at all are usage
    // errors: exit 2 and the usage text.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"delete", db, "scheme", "1", "1"},
          {"delete", db, "point", "1"},
          {"delete", db, "unit", "1", "1"},
          {"delete", db, "unit", "PUMP"},
          {"delete", db, "data", "1", "1", "1"},
          {"delete", db}}) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 2) << args.size();
        EXPECT_NE(o.err.find("usage: tandrel-cli delete DB.tdf unit UNIT"), std::string::npos)
            << o.err;
    }
    EXPECT_TRUE(Files() == before);
}

}  // namespace
}  // namespace tandrel
