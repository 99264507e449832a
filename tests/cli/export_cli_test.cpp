// tandrel-cli export on the demo plant as a user runs it: the data text on
// standard output, the CSV and universal files it writes, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/AnalysisLoading.h"
#include "analysis/DataExport.h"
#include "cli/demo_plant_cli.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Text;

class ExportCliTest : public DemoPlantCliTest {
  protected:
    // The text the desktop program would put on the clipboard for the data set.
    std::string ClipboardText(uint16_t unit, uint16_t point, uint16_t measure, uint16_t dataSet) {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        const uint32_t index = doc.Find(Table::Data, doc.glid(), {unit, point, measure, dataSet});
        EXPECT_NE(index, 0u);
        DrawState s;
        const uint32_t indexes[] = {index};
        LoadRecordings(doc, indexes, s);
        std::string text = DataText(s, &doc);
        doc.Close();
        return text;
    }
};

// PUMP-01, point MNDE-V: measure 1 is an overall velocity level, measure 2 a
// 1600-line acceleration spectrum; eight weekly rounds.
constexpr const char* kSpectrum[] = {"1", "1", "2", "8"};
constexpr const char* kOverall[] = {"1", "1", "1", "8"};

std::vector<std::string> ExportArgs(const std::string& db, const char* const (&ids)[4],
                                    std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"export", db, ids[0], ids[1], ids[2], ids[3]};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The demo's last round is a week before the day it is made, at 8:00 for the
// first train (its spectra a minute later).
SystemTime LastDemoRound() {
    return FromEpochSeconds(ToEpochSeconds(NowLocal()) / 86400 * 86400 - 7 * 86400);
}

TEST_F(ExportCliTest, TextIsTheClipboardText) {
    const Outcome o = Cli(ExportArgs(db, kSpectrum));
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out.starts_with("Train: PUMP-01\r\nPoint: MNDE-V\r\n")) << o.out.substr(0, 200);
    EXPECT_NE(o.out.find("\r\nMeasure: SSS-A\r\n"), std::string::npos);
    const size_t table = o.out.find("\r\nHz\tChannel A, m/s\xC2\xB2, PEAK\r\n0.000000\t");
    ASSERT_NE(table, std::string::npos);
    // 1600 lines and the line at 0 Hz.
    EXPECT_EQ(std::count(o.out.begin() + static_cast<long>(table) + 2, o.out.end(), '\n'),
              1 + 1601);
    EXPECT_EQ(o.out, ClipboardText(1, 1, 2, 8));

    const Outcome trend = Cli(ExportArgs(db, kOverall));
    ASSERT_EQ(trend.exit, 0) << trend.err;
    const SystemTime last = LastDemoRound();
    EXPECT_NE(trend.out.find("\r\n\tChannel A\r\nTime(sec)\tOverall level(mm/sec, RMS)\t\r\n" +
                             FormatText("%02u/%02u/%u", unsigned{last.day}, unsigned{last.month},
                                        unsigned{last.year}) +
                             " 08:00:00\t"),
              std::string::npos)
        << trend.out;
}

TEST_F(ExportCliTest, CsvAndUffAreWrittenToTheirFiles) {
    const std::string csv = out + "/spectrum.csv", uff = out + "/spectrum.uff";
    const Outcome o = Cli(ExportArgs(db, kSpectrum, {"--csv", csv, "--uff", uff}));
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out,
              "The data were written to '" + csv + "'.\nThe data were written to '" + uff + "'.\n");

    const std::string c = Text(csv);
    EXPECT_TRUE(c.starts_with("Train,PUMP-01\r\nPoint,MNDE-V\r\n")) << c.substr(0, 200);
    EXPECT_NE(c.find("\r\n\r\nHz,\"Channel A, m/s\xC2\xB2, PEAK\"\r\n0.000000,"),
              std::string::npos);

    const std::string u = Text(uff);
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const SystemTime last = LastDemoRound();
    char day[16];
    std::snprintf(day, sizeof day, "%02u-%s-%02u", unsigned{last.day}, kMonths[last.month - 1],
                  unsigned{last.year} % 100u);
    EXPECT_TRUE(u.starts_with("    -1\n    58\nSpectrum Channel A SSS-A\nPUMP-01\n" +
                              std::string(day) + " 08:01:00\nMNDE-V\nSSS-A\n"))
        << u.substr(0, 300);
    EXPECT_NE(u.find("\n         2      1601         1  0.00000E+00  6.25000E+00  0.00000E+00\n"),
              std::string::npos);
    EXPECT_TRUE(u.ends_with("\n    -1\n"));
    // 1601 values, six to a line.
    const size_t data = u.find("NONE                \n", u.find("NONE                \n") + 1);
    EXPECT_EQ(std::count(u.begin() + static_cast<long>(data), u.end(), '\n'), 1 + 267 + 1);
}

TEST_F(ExportCliTest, RefusalsChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;  // a part of the message
    };
    const std::string csv = out + "/x.csv";
    const std::vector<Case> cases = {
        {ExportArgs(db, {"1", "1", "2", "99"}), 1,
         "There is no data set 1/1/2/99 in the database."},
        {ExportArgs(db, {"9", "1", "1", "1"}), 1, "There is no data set 9/1/1/1"},
        {ExportArgs(db, kOverall, {"--csv", csv, "--uff", out + "/x.uff"}), 1,
         "There are no spectra or waveforms"},
        {ExportArgs(db, kSpectrum, {"--csv", out + "/no/such/folder/x.csv"}), 1,
         "cannot be written"},
        {ExportArgs(dir->file("missing.tdf"), kSpectrum), 1, "missing.tdf"},
        {{"export", db, "1", "1", "2"}, 2, "wrong number of arguments"},
        {ExportArgs(db, {"1", "1", "2", "x"}), 2, "DATASET"},
        {ExportArgs(db, kSpectrum, {"--csv"}), 2, "--csv"},
        {ExportArgs(db, kSpectrum, {"--pdf", csv}), 2, "--pdf"},
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exit, c.exit) << c.err;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "") << c.err;
    }
    // Nothing was left behind, not even the CSV of the export that the UFF refused.
    EXPECT_TRUE(fs::is_empty(out));
}

// Both channels of a recording reach the export: from one data set with a
// scalar and samples per channel, or from two data sets recorded together on
// linked points.
class ExportChannelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TANDREL_CONFIG_DIR", dir.file("cfg").c_str(), 1);
        SetLanguage(Language::English);
        CTandrelDoc doc;
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(db)) << doc.LastError();
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "A", "", kPointVibration, kChannelA).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "B", "", kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "SA").ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 2, 0, "SB").ok);
        // Data set 1/1/1/1: both channels in one recording.
        const uint16_t both = Recording(doc, 1, {0, 1});
        // Data set 1/1/1/2 on channel A, recorded together with 1/2/1/1 on B.
        const uint16_t a = Recording(doc, 1, {0});
        const uint16_t b = Recording(doc, 2, {1});
        auto* d =
            doc.table(Table::Data).Get<DataRecord>(doc.Find(Table::Data, doc.glid(), {1, 1, 1, a}));
        d->linkedPoint = 2;
        d->linkedMeasure = 1;
        d->linkedDataSet = b;
        EXPECT_EQ(both, 1);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 1);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    // A 100-line acceleration spectrum on measure 1 of the point; line k holds
    // k on channel A and 2k on channel B (times the scale).
    uint16_t Recording(CTandrelDoc& doc, uint16_t point, std::vector<uint8_t> channels) {
        const uint32_t index = doc.CreateDataSet(nullptr, doc.glid(), 1, point, 1);
        EXPECT_NE(index, 0u);
        auto* d = doc.table(Table::Data).Get<DataRecord>(index);
        d->descriptor = AcquisitionDescriptor{};
        d->descriptor.measureType = kMeasureSpectrum;
        d->descriptor.quantity = kQuantityAcceleration;
        d->descriptor.rangeType = kRangeStandard;
        d->channelA = 0;
        d->channelB = 0;
        const uint16_t path[4] = {1, point, 1, d->hdr.id};
        for (uint8_t c : channels) {
            (c == 0 ? d->channelA : d->channelB) = 1;
            ScalarRecord s{};
            s.hdr.glid = doc.glid();
            s.hdr.id = 1;
            s.hdr.qualifier = c;
            s.scale = 0.001f;
            std::memcpy(s.hdr.slot, path, sizeof path);
            EXPECT_NE(doc.table(Table::Scalar).AppendRecord(&s), 0u);
            ArrayRecord a{};
            a.hdr.glid = doc.glid();
            a.hdr.id = 1;
            a.hdr.qualifier = c;
            std::memcpy(a.hdr.slot, path, sizeof path);
            a.setBlockNumber(0);
            for (int k = 0; k < kSamplesPerArray; ++k)
                a.samples[k] = static_cast<int16_t>(k * (c + 1));
            EXPECT_NE(doc.table(Table::Array).AppendRecord(&a), 0u);
        }
        doc.RecountMeasure(doc.Find(Table::Measure, doc.glid(), {1, point, 1}));
        return path[3];
    }

    testing::TempDir dir;
    std::string db = dir.file("two.tdf");
};

TEST_F(ExportChannelsTest, BothChannelsOfTheRecordingAreWritten) {
    for (const char* dataSet : {"1", "2"}) {
        SCOPED_TRACE(dataSet);
        const Outcome o = testing::RunProgram(dir.path().string(), "tandrel-cli",
                                              {"export", db, "1", "1", "1", dataSet});
        ASSERT_EQ(o.exit, 0) << o.err;
        const size_t table =
            o.out.find("\r\nHz\tChannel A, m/s\xC2\xB2, PEAK\tChannel B, m/s\xC2\xB2, PEAK\r\n");
        ASSERT_NE(table, std::string::npos) << o.out;
        // Line 10 of 10000 Hz in 100 lines: channel B is twice channel A.
        const size_t line = o.out.find("\r\n1000.000000\t", table);
        ASSERT_NE(line, std::string::npos);
        const char* cells = o.out.c_str() + line + 14;
        char* end = nullptr;
        const double a = std::strtod(cells, &end);
        const double b = std::strtod(end + 1, nullptr);
        EXPECT_GT(a, 0);
        EXPECT_NEAR(b, 2 * a, 1e-5);
    }
}

}  // namespace
}  // namespace tandrel
