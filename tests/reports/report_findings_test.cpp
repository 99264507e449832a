// The columns the status and data reports add from the analysis: the fault
// the diagnosis names in a recording of the instrument stand-in (in the
// program's language, nothing on a healthy machine), and in the status
// report the date a growing level is expected to reach its alarm.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/DemoRecordings.h"
#include "editing/DataStatus.h"
#include "editing/DocumentRules.h"
#include "editing/ProjectedStatus.h"
#include "editing/StructureEditing.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "platform/Clock.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/StructureRecords.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/measured_round.h"

namespace tandrel {
namespace {

// A train PUMP with points A and B, an acceleration spectrum and an overall
// velocity on each, measured `rounds` weeks by the stand-in with `fault`
// growing on it.
class StandInReportTest : public testing::DatabaseFixture {
  protected:
    void MakePlant(FaultKind fault, unsigned rounds) {
        path = dir.file("plant.tdf");
        const std::string card = dir.file("card");
        ApplyProgramRules(doc);
        {
            const ScopedClockOverride clock(DefaultSimStart() - 30 * 24 * 3600);
            ASSERT_TRUE(SaveNewDatabase());
        }
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "A").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "B", {}, kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "R1").ok);
        for (uint16_t point : {1, 2}) {
            ASSERT_TRUE(AddMeasure(doc, 1, point, 8).ok);
            ASSERT_TRUE(AddMeasure(doc, 1, point, 1).ok);
            ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, 1).ok);
            ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, 2).ok);
        }
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        MeasureOptions options;
        options.rounds = rounds;
        options.fault = fault;
        ASSERT_NO_FATAL_FAILURE(
            tandrel::testing::MeasureRound(doc, card, options, dir.path().string()));
    }

    // The demo plant measured once more by the stand-in, with `fault` on its
    // first train: the newest recording of every measure is the stand-in's.
    void MakeDemo(FaultKind fault) {
        path = dir.file("plant.tdf");
        const std::string card = dir.file("card");
        ApplyProgramRules(doc);
        {
            const ScopedClockOverride clock(DefaultSimStart() - 30 * 24 * 3600);
            demo::DemoDatabase made;
            ASSERT_TRUE(demo::WriteDemoDatabase(doc, path, made)) << made.error;
        }
        MeasureOptions options;
        options.fault = fault;
        options.start = *ParseSimTime("2026-12-13T08:00:00");
        ASSERT_NO_FATAL_FAILURE(
            tandrel::testing::MeasureRound(doc, card, options, dir.path().string()));
    }

    std::string Report(ReportKind kind) {
        ObjectKey key;
        key.glid = doc.glid();
        return ReportPlainText(BuildReport(doc, Settings(), kind, ReportScope::Database, key));
    }

    // The report's lines of data sets that name a fault.
    static int LinesWith(const std::string& text, const std::string& words) {
        int n = 0;
        for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1))
            ++n;
        return n;
    }

    std::string path;
};

struct FindingCase {
    const char* name;
    FaultKind fault;
    Language language;
    const char* words;  // what the finding column says; "" for nothing
};

void PrintTo(const FindingCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportFindingTest : public StandInReportTest,
                          public ::testing::WithParamInterface<FindingCase> {};

// The spectra of the faulty train name the fault, each in a column of its
// own line, in both reports and in the program's language; after a healthy
// round the status report names nothing.
TEST_P(ReportFindingTest, SpectraNameTheFaultTheyShow) {
    const FindingCase& c = GetParam();
    MakeDemo(c.fault);
    if (HasFatalFailure()) return;
    SetLanguage(c.language);
    const std::string status = Report(ReportKind::Status), data = Report(ReportKind::Data);
    std::vector<std::string> faults;
    for (unsigned id = str::kDiagUnbalance; id <= str::kDiagResonance; ++id)
        faults.push_back("\t" + LoadString(id) + ", ");
    SetLanguage(Language::English);
    if (!*c.words) {
        for (const std::string& fault : faults) EXPECT_EQ(LinesWith(status, fault), 0) << fault;
        return;
    }
    const std::string named = std::string("\t") + c.words;
    const int inStatus = LinesWith(status, named);
    EXPECT_GT(inStatus, 0) << status;
    // The data report lists the newest recordings among the others.
    EXPECT_GE(LinesWith(data, named), inStatus);
    for (const std::string& fault : faults) {
        if (fault == named) continue;
        EXPECT_EQ(LinesWith(status, fault), 0) << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, ReportFindingTest,
    ::testing::Values(FindingCase{"healthy", FaultKind::None, Language::English, ""},
                      FindingCase{"unbalance", FaultKind::Imbalance, Language::English,
                                  "unbalance, "},
                      FindingCase{"unbalance_in_russian", FaultKind::Imbalance, Language::Russian,
                                  "\xD0\xB4\xD0\xB8\xD1\x81\xD0\xB1\xD0\xB0\xD0\xBB\xD0\xB0\xD0\xBD"
                                  "\xD1\x81, "}),
    [](const auto& info) { return std::string(info.param.name); });

// The RTF of a report carries the finding as the text does.
TEST_F(StandInReportTest, TheRtfCarriesTheFinding) {
    MakeDemo(FaultKind::Imbalance);
    if (HasFatalFailure()) return;
    ObjectKey key;
    key.glid = doc.glid();
    const std::string rtf =
        ReportRtf(BuildReport(doc, Settings(), ReportKind::Status, ReportScope::Database, key));
    EXPECT_NE(rtf.find("unbalance, "), std::string::npos);
}

// Ten weeks of a growing unbalance with the alarm set just above the newest
// level: the status report gives the date the alarm is expected, the date
// the forecast gives; nothing once the alarm is out of reach, nor once the
// level is past it.
TEST_F(StandInReportTest, AGrowingLevelShowsWhenItsAlarmIsExpected) {
    MakePlant(FaultKind::Imbalance, 10);
    if (HasFatalFailure()) return;
    CTableFile& measures = doc.table(Table::Measure);
    uint32_t overall = 0;
    for (uint32_t m = 1; m < measures.count() && !overall; ++m) {
        const auto* rec = measures.Get<MeasureRecord>(m);
        if (rec && rec->hdr.valid && rec->hdr.slot[1] == 1 &&
            rec->descriptor.measureType == kMeasureOverall)
            overall = m;
    }
    ASSERT_NE(overall, 0u);
    // The level the fit reaches at the newest recording, in the terms the
    // alarm levels are compared in.
    auto* rec = measures.Get<MeasureRecord>(overall);
    rec->alarmingType = kAlarmUpper;
    rec->level1 = rec->level2 = std::bit_cast<float>(0xFFFFFFFFu);
    const MeasureProjection unbounded = ProjectMeasure(doc, overall, ForecastHorizonDays());
    ASSERT_NE(unbounded.Worst(), nullptr);
    const TrendForecast& fit = unbounded.Worst()->forecast;
    ASSERT_NE(fit.model, GrowthModel::None) << "the stand-in's unbalance grows";
    const double newest = fit.Level(fit.last);
    ASSERT_GT(newest, 0.0);

    const auto setLevels = [&](double factor) {
        rec->level2 = static_cast<float>(newest * factor);
        rec->level1 = static_cast<float>(newest * factor * 1.02);
    };
    setLevels(1.03);
    const MeasureProjection projection = ProjectMeasure(doc, overall, ForecastHorizonDays());
    ASSERT_NE(projection.Worst(), nullptr);
    ASSERT_EQ(projection.Worst()->projected, kStatusProjectedAlarm)
        << "the stand-in's growth reaches an alarm 5% above its newest level within the horizon";
    const std::string expected =
        "\tAlarm expected " +
        DateOnlyText(FromOleDate(projection.Worst()->forecast.alarm.expected));
    EXPECT_EQ(LinesWith(Report(ReportKind::Status), expected), 1) << Report(ReportKind::Status);
    EXPECT_EQ(LinesWith(Report(ReportKind::Data), "expected"), 0);

    setLevels(1000.0);
    EXPECT_EQ(LinesWith(Report(ReportKind::Status), "expected"), 0);
    // Nor for a level already past its alarm: there is nothing left to expect.
    setLevels(0.5);
    EXPECT_EQ(LinesWith(Report(ReportKind::Status), "expected"), 0);
}

}  // namespace
}  // namespace tandrel
