// The body of a balancing report, built on its own over a fresh document:
// set-up lines, planes and points, the seven tables, values in the job's
// amplitude form, dashes for values that are not set, and bytes outside
// their lists of texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editing/StructureEditing.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

// The document as plain text: one line per report line, pictures as "[pic N/S]".
std::vector<std::string> Lines(const ReportDocument& doc) {
    // Each piece's text is appended with nothing between, so a line is exactly its pieces joined;
    // a piece with a non-negative picture index becomes "[pic N/S]" with its status, which lets
    // the tests check pictures inside plain strings.
    std::vector<std::string> out;
    for (const ReportLine& line : doc.lines) {
        std::string text;
        for (const ReportPiece& piece : line.pieces)
            text += piece.picture >= 0 ? "[pic " + std::to_string(piece.picture) + "/" +
                                             std::to_string(piece.status) + "]"
                                       : piece.text;
        out.push_back(text);
    }
    return out;
}

// The lines of a table: from the line after its heading (and the empty line
// that follows it) to the next empty line.
std::vector<std::string> SectionRows(const std::vector<std::string>& lines,
                                     const std::string& heading) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < lines.size() && lines[i] != heading) ++i;
    // Adding two skips the heading and the empty line under it, and rows run to the next empty
    // line or the end; when the heading is absent, i already equals the size, so the result is
    // empty rather than an error.
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
    return out;
}

// The cells of a line, split at the tabs.
std::vector<std::string> Cells(const std::string& line) {
    // getline drops a trailing empty field, so a row ending in a tab, such as "a\tb\t", gives two
    // cells, not three; the 14-cell rows below rely on that.
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) out.push_back(cell);
    return out;
}

// True when any line holds the text anywhere, so an expectation can match a fragment of a longer
// line.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class BalancingReportTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        // One unit and one point named BRG-1 with id 1, which attachedPoint[0] refers to below.
        ASSERT_TRUE(AddUnit(doc, "FAN").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "BRG-1").ok);
        // The expected number texts below, such as "0.707" and "2.83", assume this setting of 3.
        Settings().setSize(kSizeMeaningDigits, 3);

        // Two used planes (1 and 3) and three used points (1, 2 and 4).
        job = std::make_unique<BalanceRecord>();
        // Every byte of the record starts as 0xFF, so any field the set-up leaves alone keeps that
        // all-ones state, which the expectations show as "-----"; the header is then zeroed so
        // only the fields set next identify the record.
        std::memset(static_cast<void*>(job.get()), 0xFF, sizeof *job);
        std::memset(static_cast<void*>(&job->hdr), 0, sizeof job->hdr);
        job->hdr.valid = 1;
        job->hdr.glid = doc.settings().glid;
        job->hdr.slot[0] = 1;
        // Slot 0 holds unit id 1 and the other slots kNoId, and hdr.id is 3, so the key built in
        // Body() from unit 1 and id 3 finds this record.
        for (int s = 1; s < 5; ++s) job->hdr.slot[s] = kNoId;
        job->hdr.id = 3;
        WriteText(job->name, "ROTOR");
        job->planeCount = 2;
        job->pointCount = 3;
        job->algorithm = kBalanceArbitrary;
        job->markerAngle = 12.5f;
        job->correctionMethod = kCorrectionRemove;
        job->vibrationUnits = kVibrationMmPerSecond;
        job->amplitudeConvention = kAmplitudeRms;
        job->weightUnits = kWeightKilogram;
        job->averagingType = kAveragingExponential;
        job->averages = 8;
        job->dataInput = kInputKeyboard;
        job->rotationSpeed = 2985.0f;
        job->speedTolerance = 30.0f;
        // Point flags {1,1,0,1} make points 1, 2 and 4 used and plane flags {1,0,1,0} make planes
        // 1 and 3 used, matching the counts 3 and 2 set above; the tables give columns only to
        // these.
        const uint8_t points[4] = {1, 1, 0, 1}, planes[4] = {1, 0, 1, 0};
        std::memcpy(job->pointInUse, points, 4);
        std::memcpy(job->planeInUse, planes, 4);
        job->attachedPoint[0] = 1;      // BRG-1
        job->attachedPoint[1] = kNoId;  // none
        // Id 77 matches no point of the database, so its line prints dashes, unlike kNoId at index
        // 1, which prints " NO".
        job->attachedPoint[3] = 77;     // no such point
        for (int k = 0; k < 4; ++k) {
            WriteText(job->pointDescription[k], "Bearing " + std::to_string(k + 1));
            WriteText(job->planeDescription[k], "Disc " + std::to_string(k + 1));
            job->pointDirection[k] = kDirectionHorizontal;
            // k % 2 gives points 1 and 3 channel 0 and points 2 and 4 channel 1.
            job->pointChannel[k] = k % 2;
        }
        job->secondChannel[0] = 1;
        job->secondChannel[1] = 0;
        job->secondChannel[3] = 0xFF;
        // Zero run at point 1: a peak amplitude of 1, phase 45, level 2, speed 2990.
        job->vibration[0][0] = {1.0f, 45.0f};
        job->level[0][0].level = 2.0f;
        job->speed[0][0] = 2990.0f;
        // Trial weights on planes 1 and 3 (trial runs 1 and 3).
        job->trialWeight[0][0] = {10.0f, 0.0f};
        // Rows are trial runs and columns planes, so run 1 carries a weight only in plane 1 and
        // run 3 only in plane 3; every other cell keeps its 0xFF bytes and prints as dashes.
        job->trialWeight[2][2] = {20.0f, 90.0f};
        // Rows 1 and 3 hold trial runs 1 and 3 at point 1; peaks of 4 and 6 become 2.83 and 4.24
        // in RMS.
        job->vibration[1][0] = {4.0f, 10.0f};
        job->vibration[3][0] = {6.0f, 30.0f};
        job->vibration[2][0] = {99.0f, 99.0f};  // plane 2 is not used: its run is not listed
        // The second index is the plane; the magnitudes 0.5 and 0.25 are scaled like amplitudes to
        // 0.354 and 0.177, while the angles 120 and 240 stay as stored.
        job->influence[0][0] = {0.5f, 120.0f};
        job->influence[0][2] = {0.25f, 240.0f};
        // Only plane 3 of the resulting row gets a weight, so the resulting line shows dashes
        // under plane 1 and 7.50 and 315.0 under plane 3.
        job->correctingWeight[kResultingWeightRow][2] = {7.5f, 315.0f};
        // Row 5 shows up as "Control run 1" and index 3 is point 4, whose amplitude is cell 10 of
        // the control rows; a peak of 2 prints as 1.41.
        job->vibration[5][3] = {2.0f, 180.0f};
    }

    ReportDocument Body() {
        // The record is stored first because AppendBalancingBody finds the job through the key,
        // not through this pointer, so field changes a test makes must come before this call; the
        // test treats a zero return as a failed append.
        EXPECT_NE(doc.table(Table::Balance).AppendRecord(job.get()), 0u);
        ReportDocument report;
        ReportText out(report);
        // Unit 1 and job id 3, the values written to hdr.slot[0] and hdr.id in SetUp.
        AppendBalancingBody(doc, MakeKeyFromIds(1, doc.settings().glid, {1, 3}), out);
        return report;
    }
    std::vector<std::string> Report() { return Lines(Body()); }

    // On the heap so SetUp can fill the whole record with memset, and tests can change fields
    // before Body() stores it.
    std::unique_ptr<BalanceRecord> job;
};

TEST_F(BalancingReportTest, TrialRowsAreNumberedInTurnInfluenceRowsByTheirPlanes) {
    const auto lines = Report();
    // Two head rows, then one row per used plane.
    const auto weights = SectionRows(lines, "Trial weights installation data");
    ASSERT_EQ(weights.size(), 4u);
    EXPECT_EQ(weights[0], "       \t       \tPlane1\t       \tPlane3\t       \t");
    EXPECT_EQ(weights[1], "       \t       \t   Mass\t  Angle\t   Mass\t  Angle\t");
    // Rows are numbered in turn, so the second is "Trial run 2" though its weight comes from run
    // 3; the empty cell after the label stands under the second blank head cell.
    EXPECT_EQ(weights[2], "Trial run 1\t\t   10.0\t    0.0\t  -----\t  -----\t");
    EXPECT_EQ(weights[3], "Trial run 2\t\t  -----\t  -----\t   20.0\t   90.0\t");

    const auto runs = SectionRows(lines, "Trial runs data");
    ASSERT_EQ(runs.size(), 4u) << "two head rows and a row per used plane";
    // After the two label cells each used point has four columns, amplitude, phase, level and
    // speed, so three points give 2 + 3 × 4 = 14 cells, the point name sitting in the first of
    // each group.
    EXPECT_EQ(Cells(runs[0]),
              (std::vector<std::string>{"       ", "       ", "Point 1", "       ", "       ",
                                        "       ", "Point 2", "       ", "       ", "       ",
                                        "Point 4", "       ", "       ", "       "}));
    EXPECT_EQ(Cells(runs[2]).at(0), "Trial run 1");
    EXPECT_EQ(Cells(runs[2]).at(2), "   2.83") << "run 1 at point 1, RMS of a peak 4";
    EXPECT_EQ(Cells(runs[3]).at(0), "Trial run 2");
    EXPECT_EQ(Cells(runs[3]).at(2), "   4.24") << "run 3 (plane 3), RMS of a peak 6";

    const auto influence = SectionRows(lines, "Influence coefficients data");
    ASSERT_EQ(influence.size(), 4u);
    // Influence rows are labelled by their plane, Plane1 and Plane3, not numbered in turn like the
    // trial rows.
    EXPECT_EQ(Cells(influence[2]).at(0), "Plane1");
    EXPECT_EQ(Cells(influence[3]).at(0), "Plane3");
    EXPECT_EQ(Cells(influence[2]).at(2), "  0.354");
    EXPECT_EQ(Cells(influence[2]).at(3), "  120.0");
    EXPECT_EQ(Cells(influence[3]).at(2), "  0.177");
    EXPECT_EQ(Cells(influence[3]).at(3), "  240.0");
}

TEST_F(BalancingReportTest, AmplitudesAndLevelsInTheJobsFormOtherValuesAsStored) {
    const auto zero = SectionRows(Report(), "Zero run data");
    ASSERT_EQ(zero.size(), 3u);
    EXPECT_EQ(Cells(zero[1]),
              (std::vector<std::string>{"       ", "       ", "  Ampl.", "  Phase", "  Level",
                                        "    RPM", "  Ampl.", "  Phase", "  Level", "    RPM",
                                        "  Ampl.", "  Phase", "  Level", "    RPM"}))
        << "Cyrillic heads padded to seven characters like Latin ones";
    const auto cells = Cells(zero[2]);
    ASSERT_EQ(cells.size(), 14u);
    // Cells 2 to 5 are point 1; cells 6 to 13 are points 2 and 4, which have no zero-run values.
    EXPECT_EQ(cells[2], "  0.707") << "a peak amplitude of 1 shown as RMS";
    EXPECT_EQ(cells[3], "   45.0") << "phases are not scaled";
    EXPECT_EQ(cells[4], "   1.41") << "levels are scaled like amplitudes";
    EXPECT_EQ(cells[5], "   2990") << "speeds are not scaled";
    for (size_t i = 6; i < cells.size(); ++i) EXPECT_EQ(cells[i], "  -----") << "cell " << i;
}

TEST_F(BalancingReportTest, WeightTablesAndControlRuns) {
    const auto lines = Report();
    const auto preset = SectionRows(lines, "Preinstalled weights data");
    ASSERT_EQ(preset.size(), 3u);
    // No preinstalled weight was set, so the single data row holds only blank labels and dashes.
    EXPECT_EQ(preset[2], "       \t       \t  -----\t  -----\t  -----\t  -----\t");

    const auto correcting = SectionRows(lines, "Correction weights data");
    // Two head rows, the zero run, four control runs and the resulting row make eight.
    ASSERT_EQ(correcting.size(), 8u);
    EXPECT_EQ(correcting[0], "                  \t\tPlane1\t       \tPlane3\t       \t");
    EXPECT_EQ(correcting[2], "          Zero run\t\t  -----\t  -----\t  -----\t  -----\t");
    EXPECT_EQ(Cells(correcting[3]).at(0), "Control run 1");
    EXPECT_EQ(Cells(correcting[6]).at(0), "Control run 4");
    // In this table the label column is eighteen characters wide and right-aligned.
    EXPECT_EQ(correcting[7], "         Resulting\t\t  -----\t  -----\t   7.50\t  315.0\t");

    const auto control = SectionRows(lines, "Control runs data");
    ASSERT_EQ(control.size(), 6u);
    EXPECT_EQ(Cells(control[2]).at(0), "Control run 1");
    // Cells 10 to 13 are the third used point, point 4; 1.41 is the peak of 2 from vibration[5][3]
    // times 0.7071.
    EXPECT_EQ(Cells(control[2]).at(10), "   1.41") << "run 5 at point 4";
    EXPECT_EQ(Cells(control[2]).at(11), "  180.0");
    EXPECT_EQ(Cells(control[5]).at(0), "Control run 4");
}

TEST_F(BalancingReportTest, ParametersPlanesAndPoints) {
    const auto lines = Report();
    ASSERT_GE(lines.size(), 3u);
    // The body opens with two empty lines before the counts of planes and points.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    // The counts are planeCount and pointCount as stored, each written as a label, three tabs and
    // the value.
    EXPECT_EQ(lines[2], "Correction planes:\t\t\t2\tMeasuring points:\t\t\t3\t");
    EXPECT_TRUE(Contains(lines, "Marker angle:\t\t\t12.5\tCorrection method:\t\t\tREMOVING\t"));
    EXPECT_TRUE(Contains(lines, "Units:\t\t\tmm/sec\tWeight units:\t\t\tKilogram\t"));
    EXPECT_TRUE(Contains(lines, "Rotation speed(RPM):\t\t\t2985\tTolerance(RPM):\t\t\t30.0\t"));
    EXPECT_TRUE(Contains(lines, "Averages:\t\t\tExponential\tNumber of averages:\t\t\t8\t"));
    EXPECT_TRUE(Contains(lines, "Data input:\t\t\tFROM KEYBOARD\tAlgorithm:\t\t\tARBITRARY\t"));

    EXPECT_TRUE(Contains(lines, "Plane1:\t\tDisc 1\t\t\tIn use:\t\t YES\t"));
    EXPECT_TRUE(Contains(lines, "Plane2:\t\tDisc 2\t\t\tIn use:\t\t NO\t"));

    EXPECT_TRUE(Contains(lines, "Point 1:\t[pic 8/0]\tBearing 1\t"));
    // A found attached point shows its name, kNoId shows " NO", and an id the database lacks shows
    // dashes.
    EXPECT_TRUE(Contains(lines, "Assigned train point:\t\t\tBRG-1\tIn use:\t\t YES"));
    EXPECT_TRUE(Contains(lines, "Assigned train point:\t\t\t NO\tIn use:\t\t YES"));
    EXPECT_TRUE(Contains(lines, "Assigned train point:\t\t\t-----\tIn use:\t\t YES"))
        << "a point that the database lacks";
    EXPECT_TRUE(Contains(lines, "Measurement channel:\t\tB\tSecond channel:\t\tPoint 1\t"));
    EXPECT_TRUE(Contains(lines, "Measurement channel:\t\tB\tSecond channel:\t\t-----\t"));
}

TEST_F(BalancingReportTest, UnsetFloatsPrintADash) {
    // Only these two fields change; an unset float prints as seven-wide dashes, the same as an
    // unset table cell.
    job->markerAngle = NotSet();
    job->rotationSpeed = NotSet();
    const auto lines = Report();
    EXPECT_TRUE(Contains(lines, "Marker angle:\t\t\t  -----\t"));
    EXPECT_TRUE(Contains(lines, "Rotation speed(RPM):\t\t\t  -----\t"));
    const auto zero = SectionRows(lines, "Zero run data");
    EXPECT_EQ(Cells(zero.at(2)).at(6), "  -----");
}

TEST_F(BalancingReportTest, BytesOutsideTheirListsAreWrittenAsUnknownValues) {
    // Each byte lies outside its field's list of texts, so it is written as "? (n)" with its
    // number in place of a name.
    job->correctionMethod = 7;
    job->vibrationUnits = 3;
    job->weightUnits = 2;
    job->averagingType = 4;
    job->dataInput = 9;
    job->algorithm = 255;
    job->pointChannel[0] = 5;
    const auto lines = Report();
    EXPECT_TRUE(Contains(lines, "Correction method:\t\t\t? (7)\t"));
    EXPECT_TRUE(Contains(lines, "Units:\t\t\t? (3)\tWeight units:\t\t\t? (2)\t"));
    EXPECT_TRUE(Contains(lines, "Averages:\t\t\t? (4)\t"));
    EXPECT_TRUE(Contains(lines, "Data input:\t\t\t? (9)\tAlgorithm:\t\t\t? (255)\t"));
    EXPECT_TRUE(Contains(lines, "Measurement channel:\t\t? (5)\t"));
    // Six rows in the last table show that unknown bytes stop neither the parameter lines nor the
    // tables after them.
    EXPECT_EQ(SectionRows(lines, "Control runs data").size(), 6u)
        << "the report goes on to its end";
}

// Where each cell of a plain-text line starts once its tabs are expanded to
// stops `tab` characters apart.
std::vector<size_t> CellStarts(const std::string& line, size_t tab) {
    // The first cell always starts at column 0; each tab records where the next cell starts.
    std::vector<size_t> starts = {0};
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '\t') {
            // A tab moves to the next multiple of tab, even from a stop: with tab 8, column 5 goes
            // to 8 and column 8 to 16.
            column = (column / tab + 1) * tab;
            starts.push_back(column);
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return starts;
}

TEST_F(BalancingReportTest, PlainTextColumnsLineUpUnderTheirHeadsAtAnyTabWidth) {
    // Row labels longer than a tab stop ("Trial run 1", "Control run 1") and
    // the wide label area of the last two tables.
    std::vector<std::string> lines;
    // Unlike Lines(), this goes through ReportPlainText, whose cells are padded; every row of each
    // table must start its cells at the same columns as the second head row.
    std::stringstream in(ReportPlainText(Body()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const char* heading :
         {"Zero run data", "Trial weights installation data", "Trial runs data",
          "Influence coefficients data", "Preinstalled weights data", "Correction weights data",
          "Control runs data"}) {
        const auto rows = SectionRows(lines, heading);
        ASSERT_GE(rows.size(), 3u) << heading;
        // The checks repeat at three widths, including 4, narrower than most cells, so the padding
        // cannot rely on one particular tab width.
        for (const size_t tab : {size_t{8}, size_t{4}, size_t{10}}) {
            const std::vector<size_t> heads = CellStarts(rows[1], tab);
            for (size_t r = 2; r < rows.size(); ++r)
                EXPECT_EQ(CellStarts(rows[r], tab), heads)
                    << heading << ", tab " << tab << ", row " << rows[r];
            // The first head row, carrying the plane or point names, must line up as well.
            EXPECT_EQ(CellStarts(rows[0], tab), heads) << heading << ", tab " << tab;
        }
    }
    // The values are those of the document, only padded.
    const auto weights = SectionRows(lines, "Trial weights installation data");
    EXPECT_EQ(Cells(weights[2]).at(0), "Trial run 1");
    EXPECT_EQ(Cells(weights[2]).at(2), "   10.0");
    // In plain text the blank head cell grows to eleven characters, the length of "Trial run 1".
    EXPECT_EQ(Cells(weights[1]).at(0), "           ") << "padded to the widest row label";
}

TEST_F(BalancingReportTest, StatesTheAmplitudeFormItsNumbersAreIn) {
    // The job's own byte, the one its amplitudes are scaled by; a byte outside
    // the list leaves the peaks as stored.
    const struct {
        uint8_t form;
        const char* text;
        const char* amplitude;  // a stored peak amplitude of 1 at the zero run
    } cases[] = {{kAmplitudeRms, "RMS", "  0.707"},
                 {kAmplitudePeak, "PEAK", "   1.00"},
                 {kAmplitudePeakPeak, "PEAK-PEAK", "   2.00"},
                 {9, "PEAK", "   1.00"}};
    for (const auto& c : cases) {
        job->amplitudeConvention = c.form;
        // Every case appends another record, so each gets its own id, 10 plus the form (byte 9
        // gives 19), letting the key find this case's record and not an earlier one.
        job->hdr.id = static_cast<uint16_t>(10 + c.form);
        EXPECT_NE(doc.table(Table::Balance).AppendRecord(job.get()), 0u);
        ReportDocument report;
        ReportText out(report);
        AppendBalancingBody(doc, MakeKeyFromIds(1, doc.settings().glid, {1, job->hdr.id}), out);
        const auto lines = Lines(report);
        EXPECT_TRUE(Contains(lines, std::string("Amplitudes:\t\t\t") + c.text + "\t"))
            << int(c.form);
        EXPECT_EQ(Cells(SectionRows(lines, "Zero run data").at(2)).at(2), c.amplitude)
            << int(c.form);
    }
}

TEST_F(BalancingReportTest, AKeyThatNamesNoJobAddsNothing) {
    ASSERT_NE(doc.table(Table::Balance).AppendRecord(job.get()), 0u);
    ReportDocument report;
    ReportText out(report);
    // The stored job has id 3, so a key naming id 4 finds nothing and the body adds no lines at
    // all, not even empty ones.
    AppendBalancingBody(doc, MakeKeyFromIds(1, doc.settings().glid, {1, 4}), out);
    EXPECT_TRUE(report.lines.empty());
}

}  // namespace
}  // namespace tandrel
