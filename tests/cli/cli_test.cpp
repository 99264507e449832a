// tandrel-cli and tandrel-demo as a user runs them: the records they write,
// the log lines, the tree text, the exit codes, and that a refused command
// leaves every file of the database as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "support/record_values.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::Outcome;
using testing::Quoted;
using testing::TempDir;
using testing::Text;

// The message part of each log entry, with the path and version details of
// the database lines cut off.
std::vector<std::string> Messages(const std::string& log) {
    // An entry is a line ended by CR LF. Lines without a tab, such as the blank one, are skipped,
    // and the message is what follows the first tab. "...\tLoad DB, path=/d/plant.tdf" gives "Load
    // DB".
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        // Skips the CR LF; after a last line without one, start passes the size and the loop ends.
        start = end + 2;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string message = line.substr(tab + 1);
        if (const size_t path = message.find(", path="); path != std::string::npos)
            message.resize(path);
        messages.push_back(message);
    }
    return messages;
}

using Snapshot = std::map<std::string, std::vector<uint8_t>>;

// Every program runs in the test's own TempDir, where db also lives.
class CliTest : public ::testing::Test {
  protected:
    Outcome Run(const std::string& program, const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), program, args);
    }
    Outcome Cli(const std::vector<std::string>& args) { return Run("tandrel-cli", args); }

    // Runs a command that must succeed and returns what it printed.
    std::string Ok(const std::vector<std::string>& args) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        // Stricter than an exit check: a command that succeeds must print nothing on standard
        // error.
        EXPECT_EQ(o.err, "") << args[0];
        return o.out;
    }

    // Keeps only the regular files whose path starts with db minus its "tdf", i.e. ".../plant.".
    // That is the settings file, the log and each table file, and nothing else in the folder.
    Snapshot Files() {
        Snapshot s;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().string().rfind(db.substr(0, db.size() - 3), 0) == 0)
                s[e.path().filename().string()] = testing::readFile(e.path().string());
        return s;
    }

    // Opening and closing a database stamps the 16-byte headers of its tables
    // and logs "Load DB" and "Close DB"; nothing else may differ.
    void ExpectUnchanged(const Snapshot& before, const std::string& what) {
        const Snapshot after = Files();
        // No file of the database may appear or vanish.
        ASSERT_EQ(after.size(), before.size()) << what;
        for (const auto& [name, bytes] : before) {
            const auto& now = after.at(name);
            // The old log must be a prefix of the new one, and only the Load DB and Close DB
            // entries may follow it.
            if (name.ends_with(".track")) {
                ASSERT_GE(now.size(), bytes.size()) << what;
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin())) << what;
                EXPECT_EQ(
                    Messages(std::string(now.begin() + static_cast<long>(bytes.size()), now.end())),
                    (std::vector<std::string>{"Load DB", "Close DB"}))
                    << what;
            } else if (name.ends_with(".tdf")) {
                // The settings file must be identical.
                EXPECT_TRUE(now == bytes) << what << ": " << name;
            } else {
                // Every other table file keeps its size and is identical past its 16-byte header.
                ASSERT_EQ(now.size(), bytes.size()) << what << ": " << name;
                EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.end(), now.begin() + 16))
                    << what << ": " << name;
            }
        }
    }

    TempDir dir;
    std::string db = dir.file("plant.tdf");
};

TEST_F(CliTest, BuildsADatabaseStepByStepAndReadsItBack) {
    // new prints the path and the GLID in hex.
    EXPECT_EQ(Ok({"new", db}).rfind("Created the database " + db + ", GLID=0x", 0), 0u);
    // Each add prints the new record's ID. A unit without --name gets the default name Trn00001,
    // as the tree shows.
    EXPECT_EQ(Ok({"add-unit", db}), "1\n");
    EXPECT_EQ(Ok({"add-unit", db, "--name", "PUMP-01", "--desc", "Cooling water pump"}), "2\n");
    EXPECT_EQ(Ok({"add-point", db, "2", "--name", "MDE-H", "--desc", "Motor drive end", "--channel",
                  "B"}),
              "1\n");
    // --name=VALUE is accepted as well as the two-word form; --kind 4 makes a temperature point.
    EXPECT_EQ(Ok({"add-point", db, "2", "--name=PDE-T", "--kind", "4"}), "2\n");
    EXPECT_EQ(Ok({"add-measure", db, "2", "1"}), "1\n");
    // --typical 8 copies typical measure 8, which gives the name SSS-A and its description.
    EXPECT_EQ(Ok({"add-measure", db, "2", "1", "--typical", "8"}), "2\n");
    EXPECT_EQ(Ok({"add-route", db, "2", "--name", "DAILY"}), "1\n");
    // assign takes unit, route, point and measure, and prints the assignment's ID. Here point 1's
    // measure 2 goes on route 1 first.
    EXPECT_EQ(Ok({"assign", db, "2", "1", "1", "2"}), "1\n");
    EXPECT_EQ(Ok({"assign", db, "2", "1", "1", "1"}), "2\n");

    const std::string tree = Ok({"tree", db});
    // The first line names the path, which changes with the temp folder.
    const std::string body = tree.substr(tree.find('\n') + 1);
    EXPECT_EQ(tree.rfind("Database " + db + ", GLID=0x", 0), 0u) << tree;
    EXPECT_EQ(body,
              "Train 1 Trn00001 [No data]\n"
              "Train 2 PUMP-01 \"Cooling water pump\" [No data]\n"
              "  Points\n"
              "    Point 1 MDE-H \"Motor drive end\" (vibration, vertical, channel B) [No data]\n"
              "      Measure 1 Msr00001 [No data]\n"
              "      Measure 2 SSS-A \"Standard spectra, 1600 lines, M/S².\" [No data]\n"
              "    Point 2 PDE-T (temperature, channel A) [No data]\n"
              "  Routes\n"
              "    Route 1 DAILY [No data]\n"
              "      Assignment 1 PUMP-01/MDE-H/SSS-A [No data]\n"
              "      Assignment 2 PUMP-01/MDE-H/Msr00001 [No data]\n");

    const std::string log = Text(dir.file("plant.track"));
    EXPECT_EQ(log.rfind("Start log: ", 0), 0u);
    // The log holds an empty line after its header.
    EXPECT_NE(log.find("\r\n\r\n"), std::string::npos);
    const std::vector<std::string> loadSaveClose = {"Close DB", "Save DB", "Close DB", "Load DB"};
    // new logs Create DB and Close DB. Each later command opens with Load DB, logs its change,
    // then logs Close DB, Save DB and Close DB. The Load DB that ends each group below is the next
    // command's opening.
    std::vector<std::string> expected = {"Create DB", "Close DB", "Load DB"};
    for (const char* change : {"Add new agregat 'Trn00001'", "Add new agregat 'PUMP-01'",
                               "Add new point 'PUMP-01/MDE-H'", "Add new point 'PUMP-01/PDE-T'",
                               "Add new measure 'PUMP-01/MDE-H/Msr00001'",
                               "Add measure(s) from favorite", "Add new way 'PUMP-01/DAILY'",
                               "Add measure(s) to way 'DAILY'", "Add measure(s) to way 'DAILY'"}) {
        expected.push_back(change);
        expected.insert(expected.end(), loadSaveClose.begin(), loadSaveClose.end());
    }
    // The last Load DB pushed is the tree's opening.
    expected.push_back("Close DB");  // the tree closes without saving
    EXPECT_EQ(Messages(log), expected);

    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    const Glid glid = doc.glid();
    // Offsets are into the raw unit record; the name is at 64.
    const uint8_t* unit = doc.table(Table::Unit).GetRecord(doc.Find(Table::Unit, glid, {2}));
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(unit + 64), "PUMP-01");
    EXPECT_EQ(At<uint16_t>(unit, 114), 3);
    EXPECT_EQ(At<uint16_t>(unit, 52), 2);   // points
    EXPECT_EQ(At<uint16_t>(unit, 116), 0);  // schemes
    EXPECT_EQ(At<uint16_t>(unit, 118), 1);  // routes

    const uint8_t* vib = doc.table(Table::Point).GetRecord(doc.Find(Table::Point, glid, {2, 1}));
    const uint8_t* temp = doc.table(Table::Point).GetRecord(doc.Find(Table::Point, glid, {2, 2}));
    ASSERT_TRUE(vib && temp);
    // Byte 2 of a point holds its channel and byte 104 its kind.
    EXPECT_EQ(vib[2], kChannelB);
    EXPECT_EQ(At<uint16_t>(vib, 52), 2);
    EXPECT_EQ(vib[104], kPointVibration);
    EXPECT_EQ(temp[104], kPointTemperature);
    EXPECT_STREQ(reinterpret_cast<const char*>(temp + 106), "\xC3\xF0\xE0\xE4.\xD1");

    const uint8_t* plain =
        doc.table(Table::Measure).GetRecord(doc.Find(Table::Measure, glid, {2, 1, 1}));
    // Typicals live in the Favorite table with no unit and no point, keyed only by their own ID,
    // 8.
    const uint32_t typicalIndex = doc.Find(Table::Favorite, glid, {kNoId, kNoId, 8});
    const uint8_t* typical = doc.table(Table::Favorite).GetRecord(typicalIndex);
    const uint8_t* fromTypical =
        doc.table(Table::Measure).GetRecord(doc.Find(Table::Measure, glid, {2, 1, 2}));
    ASSERT_TRUE(plain && typical && fromTypical);
    EXPECT_EQ(plain[2], 1);
    EXPECT_EQ(plain[104], 0);
    EXPECT_EQ(plain[105], 1);
    EXPECT_EQ(plain[160], kAveragingLinear);
    EXPECT_EQ(At<uint16_t>(plain, 162), 8);
    EXPECT_EQ(At<uint16_t>(plain, 114), kNoId);
    EXPECT_EQ(At<uint16_t>(plain, 116), kNoId);
    // The 40 setup bytes from offset 120 are copied from the typical, and offset 32 keeps the
    // typical's index. The plain measure instead takes defaults: linear averaging of 8.
    EXPECT_EQ(std::memcmp(fromTypical + 120, typical + 120, 40), 0);
    EXPECT_EQ(At<uint16_t>(fromTypical, 32), typicalIndex);
    EXPECT_EQ(fromTypical[105], 1);

    const uint8_t* route = doc.table(Table::Route).GetRecord(doc.Find(Table::Route, glid, {2, 1}));
    const uint8_t* assignment = doc.table(Table::MeasureInRoute)
                                    .GetRecord(doc.Find(Table::MeasureInRoute, glid, {2, 1, 1}));
    ASSERT_TRUE(route && assignment);
    EXPECT_EQ(At<uint16_t>(route, 52), 2);
    // The assignment stores the database GLID at 52, then unit 2, point 1 and measure 2: the SSS-A
    // measure, assigned first.
    EXPECT_EQ(At<uint64_t>(assignment, 52), glid);
    EXPECT_EQ(At<uint16_t>(assignment, 60), 2);
    EXPECT_EQ(At<uint16_t>(assignment, 62), 1);
    EXPECT_EQ(At<uint16_t>(assignment, 64), 2);
    doc.Close();
}

// A point's name is only a name: "MDE-H" is horizontal when --direction says
// so, and vertical, as in the desktop program, when nothing does.
TEST_F(CliTest, PointsTakeTheDirectionTheyAreGivenAndTheLongTreeShowsSetups) {
    Ok({"new", db});
    Ok({"add-unit", db, "--name", "PUMP"});
    // --direction overrides whatever the name suggests, and the word is matched without regard to
    // case ("Axial").
    EXPECT_EQ(Ok({"add-point", db, "1", "--name", "MDE-H", "--direction", "horizontal"}), "1\n");
    EXPECT_EQ(Ok({"add-point", db, "1", "--name", "MDE-V"}), "2\n");
    EXPECT_EQ(Ok({"add-point", db, "1", "--name", "MDE-A", "--direction", "Axial"}), "3\n");
    EXPECT_EQ(Ok({"add-measure", db, "1", "1", "--typical", "8"}), "1\n");
    // Measure IDs count per point, so point 2's first measure is 1 again; with no --direction,
    // point 2 is vertical.
    EXPECT_EQ(Ok({"add-measure", db, "1", "2"}), "1\n");

    const std::string tree = Ok({"tree", db});
    const std::string body = tree.substr(tree.find('\n') + 1);
    EXPECT_EQ(body,
              "Train 1 PUMP [No data]\n"
              "  Points\n"
              "    Point 1 MDE-H (vibration, horizontal, channel A) [No data]\n"
              "      Measure 1 SSS-A \"Standard spectra, 1600 lines, M/S².\" [No data]\n"
              "    Point 2 MDE-V (vibration, vertical, channel A) [No data]\n"
              "      Measure 1 Msr00001 [No data]\n"
              "    Point 3 MDE-A (vibration, axial, channel A) [No data]\n");

    // --long adds one line per measure with its setup, whether the measure came from a typical or
    // from defaults.
    const std::string longTree = Ok({"tree", db, "--long"});
    EXPECT_EQ(longTree.substr(longTree.find('\n') + 1),
              "Train 1 PUMP [No data]\n"
              "  Points\n"
              "    Point 1 MDE-H (vibration, horizontal, channel A) [No data]\n"
              "      Measure 1 SSS-A \"Standard spectra, 1600 lines, M/S².\" [No data]\n"
              "        Measure type: Spectra; Range type: Standard; Units: m/s²; Resolution: 1600; "
              "Window: Hanning; Averages: Linear; Number of averages: 8; HPF (Hz): 100; "
              "LPF (Hz): 10000\n"
              "    Point 2 MDE-V (vibration, vertical, channel A) [No data]\n"
              "      Measure 1 Msr00001 [No data]\n"
              "        Measure type: Overall level; Range type: Standard; Units: m/s²; Averages: "
              "Linear; Number of averages: 8; Lower (Hz): 100; Upper (Hz): 10000\n"
              "    Point 3 MDE-A (vibration, axial, channel A) [No data]\n");
}

TEST_F(CliTest, BadUsageExitsWithTwoAndTouchesNothing) {
    Ok({"new", db});
    Ok({"add-unit", db});
    const Snapshot before = Files();
    // The cases cover an unknown command or option, a missing value and a repeated option. They
    // also cover bad numbers, values out of range (70000 does not fit 16 bits), missing arguments
    // and a value given to a flag.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", db},
        {"add-unit"},
        {"add-unit", db, "--bogus"},
        {"add-unit", db, "--name"},
        {"add-unit", db, "--name", "A", "--name", "B"},
        {"add-point", db},
        {"add-point", db, "one"},
        {"add-point", db, "1", "--kind", "5"},
        {"add-point", db, "1", "--channel", "C"},
        {"add-point", db, "1", "--direction", "sideways"},
        {"tree", db, "--long=yes"},
        {"add-measure", db, "1", "1", "--typical", "eight"},
        {"add-measure", db, "1", "70000"},
        {"assign", db, "1", "1", "1"},
        {"info", db, "extra"},
        {"info", db, "--json=yes"},
        {"tree"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const Outcome o = Cli(args);
        // Bad usage is exit 2, with the complaint on standard error only.
        EXPECT_EQ(o.exit, 2) << line;
        EXPECT_EQ(o.out, "") << line;
        EXPECT_NE(o.err, "") << line;
    }
    // Bad usage is found before the database is opened: not even the log changes.
    EXPECT_TRUE(Files() == before);
}

TEST_F(CliTest, AMissingOrForeignDatabaseExitsWithOneAndCreatesNothing) {
    // A folder and a text file that both take the .tdf name.
    fs::create_directory(dir.file("folder.tdf"));
    std::ofstream(dir.file("notes.tdf")) << "hello";
    for (const std::string& path :
         {dir.file("missing.tdf"), dir.file("folder.tdf"), dir.file("notes.tdf")}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"add-unit", path},
                                                     {"info", path},
                                                     {"tree", path},
                                                     {"assign", path, "1", "1", "1", "1"}}) {
            // Reading and changing commands alike refuse with exit 1 and name the path.
            const Outcome o = Cli(args);
            EXPECT_EQ(o.exit, 1) << args[0] << " " << path;
            EXPECT_NE(o.err.find(path), std::string::npos) << o.err;
            EXPECT_EQ(o.out, "");
        }
    }
    // No database files are created next to any of them, and the foreign file keeps its 5 bytes.
    EXPECT_FALSE(fs::exists(dir.file("missing.tdf")));
    EXPECT_FALSE(fs::exists(dir.file("missing.track")));
    EXPECT_FALSE(fs::exists(dir.file("folder.unit")));
    EXPECT_FALSE(fs::exists(dir.file("notes.unit")));
    EXPECT_EQ(fs::file_size(dir.file("notes.tdf")), 5u) << "a foreign file is never overwritten";
}

// A database of ours with settings out of range opens; a command that only
// reads it leaves the file alone, the next change writes the repair.
TEST_F(CliTest, OutOfRangeSettingsAreRepairedByTheNextChangeOnly) {
    Ok({"new", db});
    auto bytes = testing::readFile(db);
    // Offsets into the settings file, as the comments beside them say; 16 zero bytes are then
    // added past the end of the settings.
    bytes[1081] = 7;  // the velocity convention
    bytes[1088] = 9;  // the log level
    bytes[200] = 1;   // a reserved byte
    bytes.resize(bytes.size() + 16, 0);
    testing::writeFile(db, bytes);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", db}, {"info", db, "--json"}, {"tree", db}}) {
        // Each read must succeed with nothing on standard error. It must show a known velocity
        // convention rather than "?" and leave every byte of the file as it was.
        const std::string out = Ok(args);
        if (args[0] == "info") {
            EXPECT_NE(out.find("velocity"), std::string::npos);
            EXPECT_EQ(out.find("velocity=?"), std::string::npos) << out;
        }
        EXPECT_TRUE(testing::readFile(db) == bytes) << args[0] << " writes nothing";
    }
    const std::vector<std::string> log = Messages(Text(dir.file("plant.track")));
    // Opening logs the repair with both the stored and the repaired value, even though nothing is
    // written.
    EXPECT_NE(std::find(log.begin(), log.end(), "Repair DB parameter: logLevel=2 (stored 9)"),
              log.end());

    // The first change writes the settings back at their proper size. This drops the 16 extra
    // bytes, repairs both out-of-range values and keeps the reserved byte.
    Ok({"add-unit", db});
    const auto saved = testing::readFile(db);
    ASSERT_EQ(saved.size(), sizeof(DbSettings));
    EXPECT_EQ(saved[1081], kAmplitudeRms);
    EXPECT_EQ(saved[1088], 2);
    EXPECT_EQ(saved[200], 1) << "reserved bytes are kept";
}

TEST_F(CliTest, RefusedAdditionsExitWithOneAndChangeNothing) {
    Ok({"new", db});
    Ok({"add-unit", db, "--name", "PUMP-01"});
    Ok({"add-point", db, "1", "--name", "MDE-H"});
    Ok({"add-point", db, "1", "--name", "TEMP", "--kind", "4"});
    Ok({"add-measure", db, "1", "1", "--name", "VEL"});
    Ok({"add-route", db, "1", "--name", "DAILY"});
    Ok({"assign", db, "1", "1", "1", "1"});
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    // Refused: names over 8 characters, descriptions over 40, text the stored encoding cannot
    // hold, duplicate names and unknown IDs. Also refused: a measure on the temperature point and
    // an assignment made twice.
    const std::vector<Case> cases = {
        {{"add-unit", db, "--name", "PUMP-0001"}, "too long: at most 8 characters"},
        {{"add-unit", db, "--name", "中"}, "cannot be stored"},
        {{"add-unit", db, "--name", "PUMP-01"}, "already used"},
        {{"add-unit", db, "--desc", std::string(41, 'x')}, "at most 40 characters"},
        {{"add-point", db, "1", "--name", "MDE-H"}, "already used"},
        {{"add-point", db, "9"}, "no train with the ID 9"},
        {{"add-measure", db, "1", "1", "--name", "VEL"}, "already used"},
        {{"add-measure", db, "1", "1", "--typical", "42"}, "typical measure with the ID 42"},
        {{"add-measure", db, "1", "2"}, "temperature"},
        {{"add-route", db, "1", "--name", "Route é"}, "cannot be stored"},
        {{"assign", db, "1", "1", "1", "1"}, "already assigned"},
        {{"assign", db, "1", "2", "1", "1"}, "no route with the ID 2"},
    };
    for (const auto& c : cases) {
        // A fresh snapshot for each case, so each refusal is checked against the state just before
        // it, with only the log's Load DB and Close DB allowed.
        const Snapshot before = Files();
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exit, 1) << c.errorPart;
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.errorPart), std::string::npos) << o.err;
        ExpectUnchanged(before, c.errorPart);
    }
}

TEST_F(CliTest, InfoReportsSettingsAndTableCountsAsTextAndJson) {
    Ok({"new", db});
    Ok({"add-unit", db});
    const std::string text = Ok({"info", db});
    // The text output is aligned in fixed columns.
    EXPECT_NE(text.find("GLID:                 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Log level:            2"), std::string::npos) << text;
    EXPECT_NE(text.find("velocity=RMS"), std::string::npos) << text;

    const std::string json = Ok({"info", db, "--json"});
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.front(), '{');
    // Braces and brackets balance outside strings, and every string closes.
    int depth = 0;
    // A small scan instead of a JSON parser. Inside a string, a backslash skips the next character
    // and a quote ends it. Outside, braces and brackets may never close more than they opened.
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            ASSERT_GT(depth, 0);
            --depth;
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(inString);
    // In each table shown, total is one more than live: unit 1 of 2, favorite 16 of 17, array 0 of
    // 1.
    for (const char* key :
         {"\"glid\": \"0x", "\"logLevel\": 2", "\"filterMask\": 8191", "\"harmonicsCount\": 1",
          "\"syncLinkedMeasures\": false", "\"unit\": {\"live\": 1, \"total\": 2}",
          "\"favorite\": {\"live\": 16, \"total\": 17}", "\"array\": {\"live\": 0, \"total\": 1}"})
        EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
}

// Whether the bytes are well-formed UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool IsUtf8(const std::string& s) {
    // The lead byte sets how many continuation bytes follow: none below 0x80, one for C2–DF, two
    // for E0–EF, three for F0–F4. C0, C1 and F5 and above fail at once.
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = -1;
        if (b < 0x80)
            extra = 0;
        else if (b >= 0xC2 && b < 0xE0)
            extra = 1;
        else if (b >= 0xE0 && b < 0xF0)
            extra = 2;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3;
        // Fails when fewer than extra bytes remain after the lead byte.
        if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;
        // 0x7F >> extra keeps the lead's value bits. For "é", C3 A9: extra is 1 and c starts as
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = b & (0x7F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF and the surrogates
        // D800–DFFF; two-byte overlongs were already refused by the lead check.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// A path may hold any bytes but a slash and NUL: the JSON of `info` stays
// valid UTF-8 (a byte that is not UTF-8 becomes \ufffd), and a line break
// stays inside its log entry.
TEST_F(CliTest, PathsOfAnyBytesGiveValidJsonAndWholeLogLines) {
    const std::string folder = dir.file("\xD0\xB6-\xFF-\xC0\x80-\xED\xA0\x80-new\nline");
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string path = folder + "/plant.tdf";
    Ok({"new", path});
    const std::string json = Ok({"info", path, "--json"});
    EXPECT_TRUE(IsUtf8(json)) << json;
    const std::string expected =
        "\"path\": \"" + dir.path().string() +
        "/\xD0\xB6-\\ufffd-\\ufffd\\ufffd-\\ufffd\\ufffd\\ufffd-new\\nline/plant.tdf\",";
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;

    const std::string track = Text(folder + "/plant.track");
    // Every LF in the log is preceded by CR; the path's own line break is written as the two
    // characters \n.
    for (size_t at = track.find('\n'); at != std::string::npos; at = track.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && track[at - 1] == '\r') << "a line ends only with CR LF:\n" << track;
    EXPECT_NE(track.find("-new\\nline/plant.tdf"), std::string::npos) << track;
}

TEST_F(CliTest, NewRefusesAnExistingFile) {
    Ok({"new", db});
    const auto settings = testing::readFile(db);
    const Outcome again = Cli({"new", db});
    EXPECT_EQ(again.exit, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    // The refused new leaves the existing settings file as it was, byte for byte.
    EXPECT_TRUE(testing::readFile(db) == settings);
}

// A refused `new` leaves no file of the database it tried to make, and never
// touches one that was there before.
TEST_F(CliTest, NewIsAllOrNothing) {
    // The longest file name this folder allows.
    const long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 40);
    auto filesOf = [&](const std::string& stem) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(stem + ".", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    };
    struct Case {
        const char* name;
        std::string stem;
        uint64_t fileSizeLimit;  // 0: none
        std::string errorPart;
    };
    // The longest index name is the stem, a dot and "measure_in_route_index".
    const std::string tooLong(static_cast<size_t>(nameMax) - 22, 'n');
    // "measure_in_route_index" has 22 characters, so tooLong, a dot and that name come to NAME_MAX
    // + 1: with NAME_MAX 255, a 233-character stem gives 256. A stem of NAME_MAX − 4 makes a .tdf
    // name that fits exactly while its index names do not. The size limits stop new at the tables
    // and at the settings file.
    const std::vector<Case> cases = {
        {"name too long for the longest index", tooLong, 0, tooLong + ".measure_in_route_index"},
        {"longest .tdf name", std::string(static_cast<size_t>(nameMax) - 4, 'm'), 0,
         "measure_in_route_index"},
        {"no room for the tables", "full1", 200000, "full1.schem"},
        {"no room for the settings", "full2", 500000, "full2.tdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o;
        {
            // The limit lives only in this block, so it covers the one run and is gone before the
            // files are listed.
            std::optional<testing::FileSizeLimit> limit;
            if (c.fileSizeLimit) {
                limit.emplace(c.fileSizeLimit);
                ASSERT_TRUE(limit->applied());
            }
            o = Cli({"new", dir.file(c.stem + ".tdf")});
        }
        // Exit 1, nothing on standard output, and an error that names the file that could not be
        // made.
        EXPECT_EQ(o.exit, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.errorPart), std::string::npos) << o.err;
        // No file of the stem is left behind.
        EXPECT_EQ(filesOf(c.stem), std::vector<std::string>{});
    }

    // Tables left under the name are not replaced.
    std::ofstream(dir.file("left.unit")) << "kept";
    // A stray table file under the name blocks new; the error names it and its content stays.
    const Outcome o = Cli({"new", dir.file("left.tdf")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_NE(o.err.find("left.unit"), std::string::npos) << o.err;
    EXPECT_EQ(filesOf("left"), std::vector<std::string>{"left.unit"});
    EXPECT_TRUE(Text(dir.file("left.unit")) == "kept");
}

TEST_F(CliTest, DemoPlantIsCompleteAndConsistent) {
    const Outcome made = Run("tandrel-demo", {db});
    ASSERT_EQ(made.exit, 0) << made.err;
    // A second run onto the same path is refused.
    EXPECT_EQ(Run("tandrel-demo", {db}).exit, 1);

    const std::string tree = Ok({"tree", db});
    for (const char* unit :
         {"Train 1 PUMP-01", "Train 2 FAN-02", "Train 3 COMP-03", "Train 4 GEAR-04"})
        EXPECT_NE(tree.find(unit), std::string::npos) << unit;

    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    CTableFile& units = doc.table(Table::Unit);
    // There are four units but the count is 5; the loop starts at 1, so entry 0 is not one of
    // them.
    ASSERT_EQ(units.count(), 5u);
    for (uint32_t u = 1; u < units.count(); ++u) {
        const auto& unit = *units.Get<UnitRecord>(u);
        SCOPED_TRACE(ReadText(unit.name));
        EXPECT_GE(unit.pointCount, 3);
        EXPECT_LE(unit.pointCount, 6);
        EXPECT_EQ(unit.routeCount, 1);
        // The pump has a plan view beside its side view.
        EXPECT_EQ(unit.schemeCount, ReadText(unit.name) == "PUMP-01" ? 2 : 1);
        // Every measure of the unit is on its route, and every placement places one of its points.
        uint16_t measures = 0;
        // Point IDs run from 1 to pointCount, so summing their measure counts gives the unit's
        // measures, which must equal the assignments on its route 1.
        for (uint16_t p = 1; p <= unit.pointCount; ++p) {
            const auto* point =
                doc.table(Table::Point)
                    .Get<PointRecord>(doc.Find(Table::Point, doc.glid(), {unit.hdr.id, p}));
            ASSERT_NE(point, nullptr);
            measures = static_cast<uint16_t>(measures + point->measureCount);
        }
        const auto* route =
            doc.table(Table::Route)
                .Get<RouteRecord>(doc.Find(Table::Route, doc.glid(), {unit.hdr.id, 1}));
        ASSERT_NE(route, nullptr);
        EXPECT_GT(measures, 0);
        EXPECT_EQ(route->assignmentCount, measures);
        const auto* scheme =
            doc.table(Table::Schem)
                .Get<SchemRecord>(doc.Find(Table::Schem, doc.glid(), {unit.hdr.id, 1}));
        ASSERT_NE(scheme, nullptr);
        // Scheme 1 places every point once: its placement count equals the point count, and each
        // point ID has a placement.
        EXPECT_EQ(scheme->placementCount, unit.pointCount);
        for (uint16_t p = 1; p <= unit.pointCount; ++p)
            EXPECT_NE(doc.Find(Table::PointInSchem, doc.glid(), {unit.hdr.id, 1, p}), 0u) << p;
    }
    doc.Close();
}

}  // namespace
}  // namespace tandrel
