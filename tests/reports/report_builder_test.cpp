// The report texts of each kind and scope, their pictures, styles and
// progress, the log line, and that a report leaves the database as it was.
#include "reports/ReportBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editing/DataFilter.h"
#include "editing/DataStatus.h"
#include "reports/ReportBuilderDetail.h"
#include "reports/ReportWriters.h"
#include "reports/report_fixture.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::ReportFixture;

using Text = std::vector<std::string>;

// Lines of all parts are joined with single newlines and no trailing newline, the form
// ReportPlainText returns; an empty string adds an empty line, so {""} at the end of a case stands
// for the report's closing empty line.
std::string Join(std::initializer_list<Text> parts) {
    std::string out;
    bool first = true;
    for (const Text& part : parts)
        for (const std::string& l : part) {
            if (!first) out += '\n';
            out += l;
            first = false;
        }
    return out;
}

// The texts of the head.
const std::string kFrom = "from 01/03/2025 10:00:00";
const std::string kDbLine = "DB: plant";
const std::string kOn = "ON";
const std::string kOff = "OFF";
const std::string kStructure = "STRUCTURE report";

// The head is the title from the string table, the from line, an empty line and the DB line,
// followed by the identification lines of the scope; a database-scope report passes none.
Text Head(unsigned title, Text identification) {
    Text head = {LoadString(title), kFrom, "", kDbLine};
    head.insert(head.end(), identification.begin(), identification.end());
    return head;
}

// The filter section; the window's ends as shown, and which types are on.
Text Filter(const std::string& start, const std::string& end, bool spectra = true) {
    // Only the spectra switch varies; every other type is expected ON.
    auto onOff = [](bool on) { return on ? kOn : kOff; };
    return {
        "",
        LoadString(772) + ":",
        "   " + LoadString(777) + " -\t" + start,
        "   " + LoadString(778) + " -\t" + end,
        LoadString(774) + ":",
        "Overall level -\t" + kOn,
        "Peak-factor -\t" + kOn,
        "Excess -\t" + kOn,
        "Amplitude/Phase -\t" + kOn,
        "Spectra -\t" + onOff(spectra),
        "Envelope spectra -\t" + kOn,
        "Third-octave spectra -\t" + kOn,
        "Waveform -\t" + kOn,
        "Envelope waveform -\t" + kOn,
    };
}
// Both ends of the window show the same string-table text, as used when neither end is in force.
Text Filter() {
    return Filter(LoadString(773), LoadString(773));
}

// kBlanks is three empty six-space value cells, kNoTemperature the tail of a line with no
// temperature; AccData and the free data line put a temperature and its unit in that place.
const std::string kBlanks = "\t      \t      \t      ";
const std::string kNoTemperature = "\t     \t  ";
// A status in words, as it stands beside its picture.
std::string S(uint8_t status) {
    return " " + DataStatusText(status);
}
std::string DataLine(const std::string& time, const std::string& cells,
                     uint8_t status = kStatusOk) {
    // A data line is three empty cells, "Data:", the status, and a stamp whose date is fixed so
    // only the time varies; the cells carry units, value, blanks and temperature.
    return "\t\t\tData:\t" + S(status) + "\t01/03/2025 " + time + cells;
}

// A case names the kind and scope, the ids copied into the key's leading slots, an optional change
// to the document and the whole expected plain text.
struct TextCase {
    std::string name;
    ReportKind kind;
    ReportScope scope;
    std::vector<uint16_t> ids;
    std::function<void(CTandrelDoc&)> change;  // before the report is built
    std::string expected;
};

// gtest prints a parameter through PrintTo, so a failure shows the case name instead of the
// struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportTextTest : public ReportFixture, public ::testing::WithParamInterface<TextCase> {
  protected:
    // SetUp stops when the fixture's own SetUp failed fatally, so BuildPlant never runs on a
    // broken fixture.
    void SetUp() override {
        ReportFixture::SetUp();
        if (HasFatalFailure()) return;
        BuildPlant();
    }
};

TEST_P(ReportTextTest, IsTheReportWindowsText) {
    const TextCase& c = GetParam();
    // The change runs before the key is made and the report built, so it can alter the settings or
    // the data the build reads.
    if (c.change) c.change(doc);
    ObjectKey key;
    key.glid = glid;
    // Only as many slots as the case lists are filled; the rest keep what ObjectKey starts with.
    for (size_t i = 0; i < c.ids.size(); ++i) key.ids[i] = c.ids[i];
    EXPECT_EQ(ReportPlainText(Build(c.kind, c.scope, key)), c.expected);
}

void FilterOut(CTandrelDoc& doc, uint32_t bits) {
    // false clears the given bits, turning those types off in the filter.
    SetFilterBits(doc.settings(), bits, false);
}

// PUMP's structure: an empty line, the unit, point A with its three measures, then point T with
// none; structure lines leave the status cell empty.
const Text kPumpWalk = {
    "",
    "Train:\t\t\tPUMP\xC2\xB2\t\tMain pump",
    "\tPoint:\t\tA\t\tBearing 1",
    "\t\tMeasure:\tVEL\t\tVelocity\xC2\xB2",
    "\t\tMeasure:\tSPEC\t\t",
    "\t\tMeasure:\tMAN\t\t",
    "\tPoint:\t\tT\t\t",
};
// FAN follows PUMP with no empty line between them.
const Text kFanWalk = {
    "Train:\t\t\tFAN\t\t",
    "\tPoint:\t\tP\t\t",
    "\t\tMeasure:\tACC\t\t",
};
// In the data report a measure line also carries the measure's units and amplitude form.
std::string Vel() {
    return "\t\tMeasure:\tVEL\t" + S(kStatusOk) + "\tVelocity\xC2\xB2\tmm/sec, PEAK";
}
std::string PumpLine() {
    return "Train:\t\t\tPUMP\xC2\xB2\t" + S(kStatusOk) + "\tMain pump";
}
std::string PointALine() {
    return "\tPoint:\t\tA\t" + S(kStatusAlarm) + "\tBearing 1";
}
// The status report: statuses in words and each measure's newest result.
Text PumpStatusWalk() {
    // Each measure line is followed only by its newest data line; VEL's newest, at 10:30, has no
    // value and prints dashes.
    return {
        "",
        PumpLine(),
        PointALine(),
        "\t\tMeasure:\tVEL\t" + S(kStatusOk) + "\tVelocity\xC2\xB2",
        DataLine("10:30:00", "\tmm/sec\t  -----" + kBlanks + kNoTemperature),
        "\t\tMeasure:\tSPEC\t" + S(kStatusNoData) + "\t",
        DataLine("10:03:00", "\t  m/s\xC2\xB2\t0.5000" + kBlanks + kNoTemperature, kStatusNoData),
        "\t\tMeasure:\tMAN\t" + S(kStatusOk) + "\t",
        DataLine("10:04:00", "\t   mm\xC2\xB2\t 7.000" + kBlanks + kNoTemperature),
    };
}
Text FanLines() {
    return {
        "Train:\t\t\tFAN\t" + S(kStatusOk) + "\t",
        "\tPoint:\t\tP\t" + S(kStatusOk) + "\t",
    };
}
// Point T has no measures, so only its own line appears, with its status.
std::string PointTLine() {
    return "\tPoint:\t\tT\t" + S(kStatusNotDefined) + "\t";
}
std::string AccLine() {
    return "\t\tMeasure:\tACC\t" + S(kStatusOk) + "\t";
}
std::string AccData() {
    return DataLine("10:05:00", "\t  m/s\xC2\xB2\t 1.000" + kBlanks + "\t 25.0\t\xC2\xB0" + "C");
}

// Each case compares the whole text built over the plant from BuildPlant, so an extra, missing or
// reordered line fails it.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTextTest,
    ::testing::Values(
        TextCase{"structure of the database",
                 ReportKind::Structure,
                 ReportScope::Database,
                 {},
                 {},
                 Join({{kStructure, kFrom, "", kDbLine}, kPumpWalk, kFanWalk, {""}})},
        // No filter section, yet the measures the filter hides are left out.
        TextCase{"structure without the spectra the filter hides",
                 ReportKind::Structure,
                 ReportScope::Database,
                 {},
                 [](CTandrelDoc& doc) { FilterOut(doc, kFilterSpectra); },
                 Join({Head(766, {}),
                       {"", "Train:\t\t\tPUMP\xC2\xB2\t\tMain pump", "\tPoint:\t\tA\t\tBearing 1",
                        "\t\tMeasure:\tVEL\t\tVelocity\xC2\xB2", "\t\tMeasure:\tMAN\t\t",
                        "\tPoint:\t\tT\t\t"},
                       kFanWalk,
                       {""}})},
        TextCase{"status of a point",
                 ReportKind::Status,
                 ReportScope::Point,
                 {1, 1},
                 {},
                 Join({Head(767, {"Train:  PUMP\xC2\xB2", "Point:  A"}),
                       Filter(),
                       PumpStatusWalk(),
                       {""}})},
        // A unit that is not there: an empty name, and every unit is walked.
        TextCase{"status of a unit that does not exist",
                 ReportKind::Status,
                 ReportScope::Unit,
                 {99},
                 {},
                 Join({Head(767, {"Train:  "}),
                       Filter(),
                       PumpStatusWalk(),
                       {PointTLine()},
                       FanLines(),
                       {AccLine(), AccData(), ""}})},
        // Data sets in table order under their measure, each channel's own
        // value, an unset value as dashes, a manual measure without a units line.
        TextCase{"data summary of the database",
                 ReportKind::Data,
                 ReportScope::Database,
                 {},
                 {},
                 Join({Head(768, {}),
                       Filter(),
                       {"", PumpLine(), PointALine(), Vel(),
                        DataLine("10:02:00", "\tmm/sec\t 2.500" + kBlanks + kNoTemperature),
                        DataLine("10:01:00", "\tmm/sec\t 1.250" + kBlanks + kNoTemperature,
                                 kStatusWarning),
                        DataLine("10:30:00", "\tmm/sec\t  -----" + kBlanks + kNoTemperature),
                        "\t\tMeasure:\tSPEC\t" + S(kStatusNoData) + "\t\tm/s\xC2\xB2, PEAK",
                        DataLine("10:03:00", "\t  m/s\xC2\xB2\t0.5000" + kBlanks + kNoTemperature,
                                 kStatusNoData),
                        "\t\tMeasure:\tMAN\t" + S(kStatusOk) + "\t",
                        DataLine("10:04:00", "\t   mm\xC2\xB2\t 7.000" + kBlanks + kNoTemperature),
                        PointTLine()},
                       FanLines(),
                       {AccLine() + "\tm/s\xC2\xB2, PEAK", AccData(), ""}})},
        // The time window hides 10:01; the detection follows the database's convention.
        TextCase{
            "data summary of a measure inside a time window",
            ReportKind::Data,
            ReportScope::Measure,
            {1, 1, 1},
            [](CTandrelDoc& doc) {
                DbSettings& s = doc.settings();
                // The six numbers show as "01/03/2025 10:01:30"; the data set at 10:01:00 falls
                // before it and is left out, while those at 10:02 and 10:30 remain.
                const int32_t start[6] = {2025, 3, 1, 10, 1, 30};
                std::copy(start, start + 6, s.filterStart);
                SetFilterBits(s, kFilterStartInForce, true);
                // With velocity set to RMS the stored peak of 2.5 prints as 1.768 (2.5 × 0.7071),
                // and the measure line names RMS.
                s.unitsCalibration[kQuantityVelocity] = kAmplitudeRms;
            },
            Join({Head(768, {"Train:  PUMP\xC2\xB2", "Point:  A", "Measure:  VEL"}),
                  Filter("01/03/2025 10:01:30", LoadString(773)),
                  {"", PumpLine(), PointALine(),
                   "\t\tMeasure:\tVEL\t" + S(kStatusOk) + "\tVelocity\xC2\xB2\tmm/sec, RMS",
                   DataLine("10:02:00", "\tmm/sec\t 1.768" + kBlanks + kNoTemperature),
                   DataLine("10:30:00", "\tmm/sec\t  -----" + kBlanks + kNoTemperature), ""}})},
        TextCase{"free data",
                 ReportKind::FreeData,
                 ReportScope::Unit,
                 {kFreeDataUnit},
                 {},
                 Join({Head(771, {}),
                       Filter(),
                       {"",
                        S(kStatusOk) + "\t01/03/2025 10:06:00\tmm/sec\t 3.000" + kBlanks +
                            "\t 21.5\t\xC2\xB0"
                            "C\t 4.000" +
                            kBlanks + kNoTemperature,
                        ""}})},
        TextCase{"free data when there is none",
                 ReportKind::FreeData,
                 ReportScope::Unit,
                 {kFreeDataUnit},
                 [](CTandrelDoc& doc) {
                     // Clearing the valid flag on the free data holder's data sets leaves its
                     // report with only the head, the filter section and two empty lines.
                     CTableFile& data = doc.table(Table::Data);
                     for (uint32_t i = 1; i < data.count(); ++i)
                         if (data.GetIndexEntry(i)->ids[0] == kFreeDataUnit)
                             data.SetValidFlag(i, 0);
                 },
                 Join({Head(771, {}), Filter(), {"", ""}})}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the case name becomes an underscore.
        std::string name;
        for (char ch : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// ---- Pictures, styles, the log and progress ----------------------------------------

class ReportTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (HasFatalFailure()) return;
        BuildPlant();
    }
    // Each picture of a report as "picture/status".
    static std::vector<std::string> Pictures(const ReportDocument& report) {
        // Only pieces that carry a picture are listed, in document order, so the order of lines is
        // checked as well as which pictures appear.
        std::vector<std::string> out;
        for (const ReportLine& line : report.lines)
            for (const ReportPiece& piece : line.pieces)
                if (piece.picture >= 0)
                    out.push_back(std::to_string(piece.picture) + "/" +
                                  std::to_string(piece.status));
        return out;
    }
};

// The structure report puts status 0 on every picture, while the status and data reports carry
// each object's own status.
TEST_F(ReportTest, PicturesCarryTheStatusFrameOnlyInStatusAndDataReports) {
    const ObjectKey pump = Key({1});
    // Unit, point A (vertical), VEL, SPEC, MAN, point T (temperature).
    EXPECT_EQ(Pictures(Build(ReportKind::Structure, ReportScope::Unit, pump)),
              (std::vector<std::string>{"1/0", "7/0", "16/0", "20/0", "15/0", "14/0"}));
    // A status byte 255 (never evaluated) shows as the tree shows it.
    // Each measure is followed by its newest result, with its own picture.
    EXPECT_EQ(Pictures(Build(ReportKind::Status, ReportScope::Unit, pump)),
              (std::vector<std::string>{"1/2", "7/11", "16/2", "16/2", "20/0", "20/0", "15/2",
                                        "15/2", "14/1"}));
    // Data sets: their own pictures and statuses.
    EXPECT_EQ(Pictures(Build(ReportKind::Data, ReportScope::Measure, Key({1, 1, 1}))),
              (std::vector<std::string>{"1/2", "7/11", "16/2", "16/2", "16/7", "16/2"}));
}

TEST_F(ReportTest, StylesAreThoseOfTheReportWindow) {
    // Colours are stored as 0x00BBGGRR and the report gives RGB: 0x00336699 has blue 0x33, green
    // 0x66 and red 0x99, so channel A becomes 0x996633.
    Settings().setColor(kColorChannelALine, 0x00336699);  // 0x00BBGGRR
    Settings().setColor(kColorChannelBLine, 0x00010203);
    const ReportDocument report =
        Build(ReportKind::FreeData, ReportScope::Unit, Key({kFreeDataUnit}));
    EXPECT_EQ(report.channelARgb, 0x996633u);
    EXPECT_EQ(report.channelBRgb, 0x030201u);
    ASSERT_GE(report.lines.size(), 4u);
    std::vector<ReportStyle> head;
    for (size_t l : {0, 1, 3})
        for (const ReportPiece& p : report.lines[l].pieces) head.push_back(p.style);
    EXPECT_EQ(head, (std::vector<ReportStyle>{ReportStyle::Title, ReportStyle::Label,
                                              ReportStyle::Label, ReportStyle::Value}));
    // The free data line is second to last, because the report ends with an empty line.
    const ReportLine& free = report.lines[report.lines.size() - 2];
    std::vector<ReportStyle> styles;
    for (const ReportPiece& p : free.pieces)
        if (p.picture < 0) styles.push_back(p.style);
    // Stamp, units cell, A value, A temperature, B value, B temperature (no speed).
    EXPECT_EQ(styles,
              (std::vector<ReportStyle>{ReportStyle::Label, ReportStyle::Note,
                                        ReportStyle::ChannelAValue, ReportStyle::ChannelAExtra,
                                        ReportStyle::ChannelBValue, ReportStyle::ChannelBExtra}));
}

TEST_F(ReportTest, IsLoggedAndChangesNothingInTheDatabase) {
    doc.settings().logLevel = 2;
    // Every record of every table is copied byte for byte, as are the settings and the modified
    // flag, so any write during the builds shows up, even one that leaves the document unmarked.
    std::vector<std::vector<uint8_t>> before;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& table = doc.table(static_cast<Table>(t));
        for (uint32_t i = 0; i < table.count(); ++i) {
            const uint8_t* rec = table.GetRecord(i);
            before.emplace_back(rec, rec + table.recordSize());
        }
    }
    const bool modified = doc.IsModified();
    const auto settingsBefore = std::vector<uint8_t>(
        reinterpret_cast<const uint8_t*>(&doc.settings()),
        reinterpret_cast<const uint8_t*>(&doc.settings()) + sizeof(DbSettings));
    // Each kind is built once with the same key; distinct ids in the four slots let the expected
    // log line show that all four are written, in order.
    for (ReportKind kind : {ReportKind::Structure, ReportKind::Status, ReportKind::Data,
                            ReportKind::FreeData, ReportKind::Balancing})
        Build(kind, ReportScope::Point, Key({1, 0x0203, 0x0405, 0x0607}));

    std::vector<std::vector<uint8_t>> after;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& table = doc.table(static_cast<Table>(t));
        for (uint32_t i = 0; i < table.count(); ++i) {
            const uint8_t* rec = table.GetRecord(i);
            after.emplace_back(rec, rec + table.recordSize());
        }
    }
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(std::memcmp(settingsBefore.data(), &doc.settings(), sizeof(DbSettings)) == 0);
    EXPECT_EQ(doc.IsModified(), modified);

    // The log is read back from the file after the builds; at level 2 they wrote at least five
    // lines.
    const auto log = testing::LogMessages(dir.file("plant.track"));
    ASSERT_GE(log.size(), 5u);
    const std::string expected = FormatText(
        "Create protocol, typeProtocol=2, typeObject=1, GLID=0x%016llx, "
        "ID=0x0001/0x0203/0x0405/0x0607",
        static_cast<unsigned long long>(glid));
    EXPECT_EQ(log[log.size() - 3], expected);

    // Below level 2 nothing is logged.
    doc.settings().logLevel = 1;
    Build(ReportKind::Structure, ReportScope::Database, Key({}));
    EXPECT_EQ(testing::LogMessages(dir.file("plant.track")).size(), log.size());
}

TEST_F(ReportTest, BalancingReportHasItsHeadBeforeTheBody) {
    // Zero-initialised, so only the fields set here differ from zero; the same record is appended
    // twice with id 4, first under unit 1 and then under the free data holder.
    BalanceRecord job{};
    WriteText(job.name, "Rotor^ trim");
    job.hdr.valid = 1;
    job.hdr.glid = glid;
    job.hdr.slot[0] = 1;
    job.hdr.id = 4;
    ASSERT_NE(doc.table(Table::Balance).AppendRecord(&job), 0u);
    job.hdr.slot[0] = kFreeDataUnit;
    ASSERT_NE(doc.table(Table::Balance).AppendRecord(&job), 0u);

    const std::string title = LoadString(812), label = LoadString(785);
    const std::string ofUnit =
        ReportPlainText(Build(ReportKind::Balancing, ReportScope::Point, Key({1, 4})));
    const std::string head = Join(
        {{title, kFrom, "", kDbLine, "Train:  PUMP\xC2\xB2", label + ":  Rotor\xC2\xB2 trim"}});
    // Only the head is compared, as a prefix of the whole text, since the body follows it.
    EXPECT_EQ(ofUnit.substr(0, head.size()), head);
    // The free data holder has no unit line; a job that is not there, an empty name.
    const std::string ofFree =
        ReportPlainText(Build(ReportKind::Balancing, ReportScope::Point, Key({kFreeDataUnit, 4})));
    const std::string freeHead =
        Join({{title, kFrom, "", kDbLine, label + ":  Rotor\xC2\xB2 trim"}});
    EXPECT_EQ(ofFree.substr(0, freeHead.size()), freeHead);
    // No job has id 9, yet the head is still written, ending with the label and an empty name.
    const std::string missing =
        ReportPlainText(Build(ReportKind::Balancing, ReportScope::Point, Key({1, 9})));
    const std::string missingHead =
        Join({{title, kFrom, "", kDbLine, "Train:  PUMP\xC2\xB2", label + ":  "}});
    EXPECT_EQ(missing.substr(0, missingHead.size()), missingHead);
}

TEST_F(ReportTest, ProgressClimbsFromZeroToAHundred) {
    for (ReportScope scope : {ReportScope::Database, ReportScope::Unit, ReportScope::Measure}) {
        std::vector<int> seen;
        // The callback records every progress value; the first must be 0, then 1, the last 100,
        // and none may fall back.
        Build(ReportKind::Data, scope, Key({1, 1, 1}), [&](int p) { seen.push_back(p); });
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[0], 0);
        EXPECT_EQ(seen[1], 1);
        EXPECT_EQ(seen.back(), 100);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    }
    // The one unit named; three point records, four measure records: a
    // point's share is 99 / 3 = 33, a measure's 33 / 4 = 8.25. PUMP's
    // measures are records 1 to 3 of point A (record 1); point T (record 2)
    // has none.
    std::vector<int> seen;
    Build(ReportKind::Status, ReportScope::Unit, Key({1}), [&](int p) { seen.push_back(p); });
    // Traced: 0 at the start, then 1; each of point A's three measures adds 8.25, giving 9.25,
    // 17.5 and 25.75, shown as 9, 17 and 25; point A ends at 1 + 33 = 34, point T at 67, and the
    // unit at 100.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 9, 17, 25, 34, 67, 100}));
}

// ---- The walk through the key index ----------------------------------------------

// Units, points, measures and data sets made in an interleaved order, so that
// the children of one parent lie scattered through their tables with deleted
// records between them, and records of a foreign GLID beside them.
class ShuffledPlantTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (HasFatalFailure()) return;
        // A fixed seed makes the shuffled layout the same on every run, so a failure can be
        // reproduced.
        std::mt19937 random(20250301);
        // Setting the top bit gives a GLID that differs from the database's, for records placed
        // among the real ones.
        const Glid foreign = glid | (1ull << 63);
        for (int u = 0; u < 4; ++u) AddUnit("U" + std::to_string(u), "", uint8_t(u));
        AddUnit("X", "", 3, foreign);
        std::vector<std::pair<uint16_t, uint16_t>> points;
        for (int k = 0; k < 24; ++k) {
            const uint16_t unit = uint16_t(1 + random() % 4);
            const uint32_t i = AddPoint(unit, "P" + std::to_string(k), "", kPointVibration,
                                        uint8_t(random() % 4), uint8_t(random() % 14));
            points.emplace_back(unit, doc.table(Table::Point).Get<PointRecord>(i)->hdr.id);
            // Every seventh point a foreign-GLID point under unit 1 lands between the real points.
            if (k % 7 == 3) AddPoint(1, "F", "", kPointVibration, 0, 0, foreign);
        }
        std::vector<std::array<uint16_t, 3>> measures;
        const uint8_t types[] = {kMeasureOverall, kMeasureSpectrum, kMeasureWaveform,
                                 kMeasurePeakFactor};
        for (int k = 0; k < 60; ++k) {
            // Measures go to random points, so the measures of one point lie scattered through the
            // measure table.
            const auto [unit, point] = points[random() % points.size()];
            const uint32_t i =
                AddMeasure(unit, point, "M" + std::to_string(k), "", types[random() % 4],
                           uint8_t(random() % 3), kRangeStandard, uint8_t(random() % 14));
            measures.push_back(
                {unit, point, doc.table(Table::Measure).Get<MeasureRecord>(i)->hdr.id});
        }
        for (int k = 0; k < 400; ++k) {
            const auto [unit, point, measure] = measures[random() % measures.size()];
            AddData(unit, point, measure, int(random() % 24), int(random() % 60),
                    uint8_t(random() % 14), float(random() % 1000) / 10.0f);
        }
        // Every seventh record of each table deleted.
        for (Table t : {Table::Unit, Table::Point, Table::Measure, Table::Data}) {
            CTableFile& table = doc.table(t);
            // Starting at record 3 in steps of 7 deletes records 3, 10, 17 and so on of each
            // table, leaving gaps among the children of each parent.
            for (uint32_t i = 3; i < table.count(); i += 7) table.SetValidFlag(i, 0);
        }
    }

    std::string Walked(report_detail::ChildWalk walk, ReportKind kind, ReportScope scope,
                       const ObjectKey& key) {
        // BuildReport is called directly so the test can choose the walk; no progress callback is
        // passed.
        const ReportDocument report =
            report_detail::BuildReport(doc, Settings(), kind, scope, key, {}, walk);
        // Pictures with their statuses are appended after the text, so the comparison covers them
        // too.
        std::string text = ReportPlainText(report);
        for (const ReportLine& line : report.lines)
            for (const ReportPiece& piece : line.pieces)
                if (piece.picture >= 0) text += FormatText(" %d/%d", piece.picture, piece.status);
        return text;
    }
};

TEST_F(ShuffledPlantTest, IndexWalkGivesWhatAWholeTableScanGives) {
    // Waveform measures are filtered out, so both walks must also skip the same records.
    SetFilterBits(doc.settings(), kFilterWaveform, false);
    size_t dataLines = 0;
    // Every kind is built at every scope, including keys for unit 77 and point 99, and the index
    // walk's text must equal the table scan's.
    for (ReportKind kind : {ReportKind::Structure, ReportKind::Status, ReportKind::Data})
        for (const auto& [scope, ids] : std::vector<std::pair<ReportScope, std::vector<uint16_t>>>{
                 {ReportScope::Database, {}},
                 {ReportScope::Unit, {2}},
                 {ReportScope::Unit, {77}},
                 {ReportScope::Point, {3, 2}},
                 {ReportScope::Point, {1, 99}},
                 {ReportScope::Measure, {1, 1, 1}},
             }) {
            ObjectKey key = Key({});
            for (size_t i = 0; i < ids.size(); ++i) key.ids[i] = ids[i];
            const std::string byIndex =
                Walked(report_detail::ChildWalk::KeyIndex, kind, scope, key);
            EXPECT_EQ(byIndex, Walked(report_detail::ChildWalk::TableScan, kind, scope, key))
                << "kind " << int(kind) << " scope " << int(scope);
            for (size_t at = byIndex.find("Data:"); at != std::string::npos;
                 at = byIndex.find("Data:", at + 1))
                ++dataLines;
        }
    // The count of "Data:" lines across all index-walk builds shows the compared texts held many
    // data sets, not just empty reports.
    EXPECT_GT(dataLines, 300u);  // the comparison saw the data sets
}

}  // namespace
}  // namespace tandrel
