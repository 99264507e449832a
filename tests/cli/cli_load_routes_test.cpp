// tandrel-cli load-routes as a user runs it: into a card that tandrel-sim
// made, then measured by tandrel-sim from what the loading left there; and
// every refusal, which must leave the card as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "editing/StructureEditing.h"
#include "instrument/CardFiles.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Quoted;
using testing::TempDir;
using testing::Text;

// The results text with these counts, lines in the order the program gives them.
std::string Results(const std::vector<std::pair<unsigned, unsigned>>& counts) {
    // The eight labels are spelled exactly as the program prints them. counts[i] pairs with
    // kLabels[i], so a call may pass at most eight pairs. Each line ends with CR LF: {{2, 0}}
    // gives "Trains: added -2, changed -0\r\n".
    static const char* const kLabels[] = {
        "Trains",   "Diagramms", "Points on diagramms",         "Points",
        "Measures", "Routes",    "Measures to routes assignes", "Balancings"};
    std::string text;
    for (size_t i = 0; i < counts.size(); ++i)
        text += std::string(kLabels[i]) + ": added -" + std::to_string(counts[i].first) +
                ", changed -" + std::to_string(counts[i].second) + "\r\n";
    return text;
}

using Measure = std::tuple<uint16_t, uint16_t, uint16_t>;  // unit, point, measure

// The fixture has a method of the same name that fills in its own folder; that method calls this
// one by its qualified name.
Outcome RunInFolder(const std::string& folder, const std::string& program,
                    const std::vector<std::string>& args) {
    return testing::RunProgram(folder, program, args);
}

std::string OkInFolder(const std::string& folder, const std::string& program,
                       const std::vector<std::string>& args) {
    const Outcome o = RunInFolder(folder, program, args);
    // EXPECT rather than ASSERT, so the output is still returned; args must hold at least the
    // command name, because the failure message prints it.
    EXPECT_EQ(o.exit, 0) << program << " " << args[0] << ": " << o.err;
    return o.out;
}

class CliLoadRoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fails early with a clear message when a program is not built, rather than letting every
        // later run fail on its exit code.
        for (const char* program : {"tandrel-cli", "tandrel-sim"})
            ASSERT_TRUE(fs::exists(std::string(TANDREL_BIN_DIR) + "/" + program))
                << program << " must be built before these tests run";
        // Settings go to a fresh file under the test's folder before anything is built, so no
        // earlier run's settings reach these programs.
        testing::UseFreshSettings(dir.file("cfg"));
        BuildPlant();
        // tandrel-sim makes the empty card that the tests load into; each test starts from this
        // card and the freshly built database.
        OkInFolder(folder(), "tandrel-sim", {"card", card});
    }

    // PUMP (1): DE (1) with a measure from every typical measure the
    // instrument can take, NDE (2, channel B) with two; route WEEKLY (1)
    // takes them all, route SPARE (2) nothing. FAN (2): one point with one
    // measure on route FANS (1). Made in place: the commands that build a
    // database have tests of their own.
    void BuildPlant() {
        // CTandrelDoc builds, saves and closes the database before any program opens it.
        CTandrelDoc doc;
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(db)) << doc.LastError();
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "DE").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "NDE", "", kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "WEEKLY").ok);
        ASSERT_TRUE(AddRoute(doc, 1, "SPARE").ok);
        // Point 1 (DE) takes fifteen typicals and point 2 (NDE) takes two. Each typical becomes a
        // measure that is at once assigned to route 1 of unit 1.
        const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> typicals = {
            {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16}},
            {2, {1, 9}},
        };
        for (const auto& [point, list] : typicals) {
            for (uint16_t typical : list) {
                const EditResult m = AddMeasure(doc, 1, point, typical);
                ASSERT_TRUE(m.ok) << m.error;
                ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, m.id).ok);
                // assigned collects (unit, point, measure) for every assignment, 18 in all once
                // FAN's is added; perPoint counts only PUMP's points, giving 15 and 2.
                assigned.insert({1, point, m.id});
                perPoint[point]++;
            }
        }
        ASSERT_TRUE(AddUnit(doc, "FAN").ok);
        ASSERT_TRUE(AddPoint(doc, 2, "FAN-V").ok);
        ASSERT_TRUE(AddMeasure(doc, 2, 1, 1).ok);
        ASSERT_TRUE(AddRoute(doc, 2, "FANS").ok);
        // FAN's only measure (unit 2, point 1, ID 1) goes on FAN's route 1.
        ASSERT_TRUE(AssignMeasureToRoute(doc, 2, 1, 1, 1).ok);
        assigned.insert({2, 1, 1});
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    std::string folder() const { return dir.path().string(); }
    Outcome RunInFolder(const std::string& program, const std::vector<std::string>& args) {
        return tandrel::RunInFolder(folder(), program, args);
    }

    // Every file of the card folder with its bytes, keyed by file name, so the whole card can be
    // compared before and after.
    std::map<std::string, std::vector<uint8_t>> CardFiles() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(card))
            files[e.path().filename().string()] = testing::readFile(e.path().string());
        return files;
    }

    TempDir dir;
    // These initializers use dir, so dir must stay declared before them: members are initialized
    // in declaration order.
    std::string db = dir.file("plant.tdf");
    std::string card = dir.file("card");
    std::set<Measure> assigned;
    std::map<uint16_t, unsigned> perPoint;  // measures of PUMP's points on WEEKLY
};

TEST_F(CliLoadRoutesTest, LoadedCardIsMeasuredByTheStandIn) {
    // 18: the 15 and 2 measures on PUMP's points plus FAN's one.
    const unsigned measures = static_cast<unsigned>(assigned.size());
    // A point goes onto the card with each of its measures: the first time
    // it is added, then changed.
    const unsigned pointsChanged = perPoint[1] - 1 + perPoint[2] - 1;
    // pointsChanged is (15 − 1) + (2 − 1) = 15; FAN-V has one measure, so it is only added.
    const Outcome loaded = RunInFolder("tandrel-cli", {"load-routes", db, card});
    ASSERT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // Expected: two trains, three points, 18 measures and 18 assignments. There are two routes,
    // WEEKLY and FANS, because SPARE has nothing assigned.
    EXPECT_EQ(loaded.out, Results({{2, 0},
                                   {0, 0},
                                   {0, 0},
                                   {3, pointsChanged},
                                   {measures, 0},
                                   {2, 0},
                                   {measures, 0},
                                   {0, 0}}));
    // The log is the .track file beside the database, and the upload entry is a whole line ended
    // by CR LF.
    EXPECT_NE(Text(dir.file("plant.track")).find("\tUpload data to device(ARVEN-2)\r\n"),
              std::string::npos);

    const Outcome measured = RunInFolder("tandrel-sim", {"measure", card, "--seed", "7"});
    ASSERT_EQ(measured.exit, 0) << measured.err;
    EXPECT_EQ(measured.err, "") << "every assigned measure is taken";

    std::map<Measure, int> dataSets;
    const auto data = testing::readFile(CardPath(CardRoot(card), CardFile::Data));
    // The data file holds only whole records. Each record begins with a RecordHeader whose slot
    // holds unit, point and measure.
    ASSERT_EQ(data.size() % kInstrumentDataBytes, 0u);
    for (size_t at = 0; at < data.size(); at += kInstrumentDataBytes) {
        RecordHeader h;
        std::memcpy(&h, data.data() + at, sizeof h);
        if (h.valid) ++dataSets[{h.slot[0], h.slot[1], h.slot[2]}];
    }
    std::map<Measure, int> expected;
    for (const Measure& m : assigned) expected[m] = 1;
    // Exactly one valid data set for each assigned measure, and none for anything else.
    EXPECT_EQ(dataSets, expected);

    // Loading again after the measuring keeps what the instrument recorded.
    const Outcome again = RunInFolder("tandrel-cli", {"load-routes", db, card, "2/1"});
    // Loading FAN's route alone now finds FAN's train, point, measure, route and assignment
    // already on the card, so each is counted as changed, not added.
    ASSERT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(again.out, Results({{0, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(testing::readFile(CardPath(CardRoot(card), CardFile::Data)), data);
    const auto measureFile = testing::readFile(CardPath(CardRoot(card), CardFile::Measures));
    bool fanMeasureSeen = false;
    // The bound stops before any trailing partial record.
    for (size_t at = 0; at + sizeof(MeasureRecord) <= measureFile.size();
         at += sizeof(MeasureRecord)) {
        MeasureRecord m;
        std::memcpy(&m, measureFile.data() + at, sizeof m);
        if (m.hdr.slot[0] != 2) continue;
        fanMeasureSeen = true;
        // Only FAN's measure records are checked: the count is still 1, the one recording made
        // before the reload.
        EXPECT_EQ(m.dataSetCount, 1) << "the instrument's count of its recordings";
    }
    EXPECT_TRUE(fanMeasureSeen);
}

TEST_F(CliLoadRoutesTest, RefusalsLeaveTheCardAsItWas) {
    // A folder with no card files at all.
    const std::string noCard = dir.file("empty");
    fs::create_directories(noCard);
    const std::string shortCard = dir.file("short");
    OkInFolder(folder(), "tandrel-sim", {"card", shortCard});
    testing::writeFile(CardPath(CardRoot(shortCard), CardFile::Trains),
                       std::vector<uint8_t>(4869, 0));
    const std::string noInstrument = "There is no connected instrument.";

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string message;  // part of what is printed on standard error
    };
    // Exit 1 is a refusal of what the arguments name, and exit 2 means the arguments did not
    // parse. Most cases name the fixture's real card, which load-routes could write. With 1/1 and
    // 1/2, the one route without assignments refuses the whole command.
    const Case cases[] = {
        {{db, noCard}, 1, noInstrument},
        {{db, shortCard}, 1, noInstrument},
        {{db, dir.file("nowhere")}, 1, "is not an instrument card"},
        {{dir.file("none.tdf"), card}, 1, "none.tdf"},
        {{db, card, "1/9"}, 1, "has no route with the ID 9"},
        {{db, card, "7/1"}, 1, "no train with the ID 7"},
        {{db, card, "1/1", "1/2"}, 1, "The route 'PUMP/SPARE' has no assigned measure"},
        {{db, card, "1-1"}, 2, "UNIT/ROUTE"},
        {{db, card, "1/x"}, 2, "ROUTE must be a number"},
        {{db}, 2, "wrong number of arguments"},
    };
    // One snapshot is taken before all cases and compared after the last, so no case may write a
    // byte of the card.
    const auto before = CardFiles();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"load-routes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunInFolder("tandrel-cli", args);
        std::string line;
        for (const auto& a : args) line += " " + a;
        // Every failure inside the loop is labelled with the whole command line.
        SCOPED_TRACE(line);
        EXPECT_EQ(o.exit, c.exit) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(CardFiles(), before);
    // No refused load may log an upload.
    EXPECT_EQ(Text(dir.file("plant.track")).find("Upload data to device"), std::string::npos);
}

TEST_F(CliLoadRoutesTest, NamedRouteLoadsOnlyThatRouteAndNoneLoadableIsRefused) {
    // Into the empty card made by SetUp, route 2/1 alone brings one of everything.
    const Outcome fan = RunInFolder("tandrel-cli", {"load-routes", db, card, "2/1"});
    ASSERT_EQ(fan.exit, 0) << fan.err;
    EXPECT_EQ(fan.out, Results({{1, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 0}}));
    // The trains file holds exactly one unit record, so PUMP is not on the card.
    EXPECT_EQ(testing::readFile(CardPath(CardRoot(card), CardFile::Trains)).size(),
              sizeof(UnitRecord));

    const std::string bare = dir.file("bare.tdf");
    // A database built with tandrel-cli itself has one unit and one route but no measure, so
    // nothing is assigned.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"new", bare}, {"add-unit", bare}, {"add-route", bare, "1"}})
        OkInFolder(folder(), "tandrel-cli", step);
    const Outcome nothing = RunInFolder("tandrel-cli", {"load-routes", bare, card});
    // The command is refused as a whole, with exit 1, when no route it would load has an assigned
    // measure.
    EXPECT_EQ(nothing.exit, 1);
    EXPECT_NE(nothing.err.find("no route with an assigned measure"), std::string::npos)
        << nothing.err;
}

}  // namespace
}  // namespace tandrel
