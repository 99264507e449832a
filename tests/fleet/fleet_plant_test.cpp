// What the server holds reads as the program shows it: one plant per
// database, levels and units as the program shows them, recording times as
// instants of the plant's zone, statuses in their order of severity, daily
// levels that read only the months asked for, and a schema of the first
// version brought up to date in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/ValueFormat.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "fleet/PgConnection.h"
#include "fleet/SyncTables.h"
#include "fleet_fixture.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"

namespace tandrel {
namespace {

using testing::Outcome;

std::string Live(const std::string& table) {
    return "SELECT count(*) FROM tandrel." + table + " WHERE deleted_at IS NULL";
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// TZ for the programs the test starts, for as long as it lives.
class ZoneOfPrograms {
  public:
    explicit ZoneOfPrograms(const char* zone) { setenv("TZ", zone, 1); }
    ~ZoneOfPrograms() { unsetenv("TZ"); }
};

// Two databases made one right after the other (a script that makes them,
// or the demo made twice) have identities of their own: two plants, and
// the sync of one never touches the rows of the other.
TEST_F(FleetTest, TwoDatabasesMadeInOneSecondAreTwoPlants) {
    const std::string mill = dir.file("mill.tdf"), mine = dir.file("mine.tdf");
    for (const auto& [path, name] : {std::pair{mill, "PUMP"}, std::pair{mine, "FAN"}}) {
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        ASSERT_TRUE(doc.NewDatabase());
        ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
        ASSERT_TRUE(AddUnit(doc, name).ok);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
    }
    Ok({"sync", mill, "--to", conninfo});
    Ok({"sync", mine, "--to", conninfo});
    EXPECT_EQ(Rows("SELECT p.file_name, u.name FROM tandrel.unit u JOIN tandrel.plant p "
                   "USING (plant) ORDER BY 1"),
              (std::vector<std::string>{"mill.tdf|PUMP", "mine.tdf|FAN"}));

    {
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        ASSERT_TRUE(doc.Open(mill));
        ASSERT_TRUE(AddUnit(doc, "MOTOR").ok);
        ASSERT_TRUE(doc.Save());
    }
    const std::string added = Ok({"sync", mill, "--to", conninfo});
    EXPECT_NE(added.find("1 added"), std::string::npos) << added;
    const std::string other = Ok({"sync", mine, "--to", conninfo});
    EXPECT_NE(other.find("Nothing changed; nothing was written"), std::string::npos) << other;
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.plant"), 2);
    EXPECT_EQ(Number(Live("unit")), 3);
}

// The level of a measure's newest recording, and its unit, as tandrel-cli
// export (and, for a spectrum, the data report) shows them, in each of the
// demo's units calibrations; alarm levels in the same terms, so that SQL
// comparing a level with them finds the status the program found.
TEST_F(FleetTest, LevelsAndUnitsAreThoseTheProgramShows) {
    const std::string db = dir.file("mill.tdf");
    MakeDemo(db);
    Ok({"sync", db, "--to", conninfo});
    struct Case {
        const char* what;
        const char *unit, *point, *measure;
        const char* units;
        bool overall;  // the export shows its level; else the data report does
        const char* form;
    };
    const std::vector<Case> cases = {
        {"velocity, RMS", "PUMP-01", "MNDE-V", "SLS-V", "mm/sec", true, "RMS"},
        {"displacement, peak-peak", "COMP-03", "CDE-H", "SLF-D", "uM", true, "PEAK-PEAK"},
        {"acceleration, peak", "PUMP-01", "MNDE-V", "SSS-A", "m/s\u00B2", false, "PEAK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> newest = Rows(
            std::string("SELECT unit, point, measure, dataset, level, units, "
                        "to_char(local_time, 'DD/MM/YYYY HH24:MI:SS') "
                        "FROM tandrel.latest_status WHERE unit_name = '") +
            c.unit + "' AND point_name = '" + c.point + "' AND measure_name = '" + c.measure + "'");
        ASSERT_EQ(newest.size(), 1u);
        const std::vector<std::string> f = Split(newest[0], '|');
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[5], c.units);
        const std::string level = FormatValue(std::stof(f[4]));

        const std::string exported = Ok({"export", db, f[0], f[1], f[2], f[3]});
        EXPECT_NE(exported.find(std::string("\nUnits: ") + c.units + "\r\n"), std::string::npos)
            << exported;
        std::string shown;
        if (c.overall) {
            const size_t title =
                exported.find(std::string("Overall level(") + c.units + ", " + c.form + ")\t\r\n");
            ASSERT_NE(title, std::string::npos) << exported;
            const std::vector<std::string> line =
                Split(exported.substr(exported.find('\n', title) + 1), '\t');
            ASSERT_GE(line.size(), 2u);
            shown = line[1];
        } else {
            for (const std::string& line :
                 Split(Ok({"report", db, "data", f[0], f[1], f[2]}), '\n')) {
                const std::vector<std::string> cells = Split(line, '\t');
                for (size_t k = 0; k + 2 < cells.size(); ++k)
                    if (cells[k] == f[6]) shown = cells[k + 2];
            }
            // The report lines its cells up with blanks.
            shown.erase(0, shown.find_first_not_of(' '));
        }
        EXPECT_EQ(level, shown);
    }

    // Every overall level judged against upper levels: the view's level and
    // alarm levels give the status the program gave, or a projected status
    // (4, 8) that ranks above it, the codes being numbered in rank order.
    const std::string byLevel =
        "CASE WHEN level > level1 THEN 11 WHEN level > level2 THEN 7 WHEN level > level3 THEN 3 "
        "ELSE 2 END";
    const std::vector<std::string> judged = Rows(
        "SELECT measure_name, level, level1, level2, level3, status FROM tandrel.latest_status "
        "WHERE measure_type = 1 AND alarming_type = 0 AND level IS NOT NULL AND status <> " +
        byLevel + " AND NOT (status IN (4, 8) AND status > " + byLevel + ")");
    EXPECT_TRUE(judged.empty()) << (judged.empty() ? "" : judged[0]);
    EXPECT_GE(Number("SELECT count(DISTINCT status) FROM tandrel.latest_status WHERE "
                     "measure_type = 1 AND alarming_type = 0"),
              3)
        << "the demo's overall levels stand at several statuses";

    // Points say what they measure in, in the same words.
    EXPECT_EQ(Rows("SELECT DISTINCT kind || ' ' || units FROM tandrel.point ORDER BY 1"),
              (std::vector<std::string>{"1 m/s\u00B2", "4 Degr C"}));
}

// The statuses in the order of what they say about a machine; incorrect and
// wrong data stand apart, and the alarm list is what reaches a warning.
TEST_F(FleetTest, StatusesHaveTheirSeverity) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 1);
    Ok({"sync", db, "--to", conninfo});
    EXPECT_EQ(
        Rows("SELECT string_agg(text, ' < ' ORDER BY severity) FROM tandrel.status "
             "WHERE code <= 13 AND severity IS NOT NULL"),
        std::vector<std::string>{
            "No data < NOT DEFINED < DATA OK < ATTENTION < PROJECTED WARNING < RELATIVE WARNING "
            "< SPECTRAL MASK WARNING < WARNING < PROJECTED ALARM < RELATIVE ALARM < SPECTRAL MASK "
            "ALARM < ALARM"});
    EXPECT_EQ(Rows("SELECT code, text, category FROM tandrel.status WHERE severity IS NULL "
                   "ORDER BY code"),
              (std::vector<std::string>{"12|INCORRECT DATA|bad data", "13|WRONG|bad data"}));
    EXPECT_EQ(Rows("SELECT code || ' ' || severity FROM tandrel.status WHERE code IN (14, 255) "
                   "ORDER BY code"),
              (std::vector<std::string>{"14 0", "255 1"}));
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.status"), 256);
}

// Recording times are instants: the plant's local times read in its zone,
// which the first sync takes from the computer and every later sync keeps.
// A recording early on the first of a month lies in the month before in UTC,
// and its partition is that month's.
TEST_F(FleetTest, RecordingTimesAreInstantsOfThePlantsZone) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 1);
    MeasureAndUpload(db, 1, *ParseSimTime("2026-03-01T02:00:00"));
    {
        const ZoneOfPrograms zone("Asia/Kolkata");
        Ok({"sync", db, "--to", conninfo});
    }
    EXPECT_EQ(Rows("SELECT time_zone FROM tandrel.plant"),
              std::vector<std::string>{"Asia/Kolkata"});

    std::vector<std::string> local;
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db));
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* d = data.Get<DataRecord>(i);
            char line[64];
            std::snprintf(line, sizeof line, "%u %u %u %04d-%02d-%02d %02d:%02d:%02d",
                          unsigned{d->hdr.slot[1]}, unsigned{d->hdr.slot[2]}, unsigned{d->hdr.id},
                          2000 + d->hdr.stamp.year, d->hdr.stamp.month, d->hdr.stamp.day,
                          d->hdr.stamp.hour, d->hdr.stamp.minute, d->hdr.stamp.second);
            local.push_back(line);
        }
    }
    std::sort(local.begin(), local.end());
    const std::string asLocal =
        "SELECT point || ' ' || measure || ' ' || dataset || ' ' || "
        "to_char(recorded_at AT TIME ZONE 'Asia/Kolkata', 'YYYY-MM-DD HH24:MI:SS') "
        "FROM tandrel.dataset ORDER BY 1";
    EXPECT_EQ(Rows(asLocal), local);
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.dataset WHERE day <> "
                     "date_trunc('day', recorded_at AT TIME ZONE 'Asia/Kolkata') "
                     "AT TIME ZONE 'Asia/Kolkata'"),
              0);
    for (const char* table : {"dataset", "scalar"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Rows(std::string("SELECT DISTINCT tableoid::regclass::text FROM tandrel.") +
                       table + " WHERE recorded_at AT TIME ZONE 'Asia/Kolkata' >= '2026-03-01'"),
                  std::vector<std::string>{std::string("tandrel.") + table + "_m202602"});
    }

    // From a computer in another zone the plant keeps its zone: nothing
    // changes, and new recordings are read in the plant's zone too.
    const ZoneOfPrograms zone("America/New_York");
    const std::string again = Ok({"sync", db, "--to", conninfo});
    EXPECT_NE(again.find("Nothing changed; nothing was written"), std::string::npos) << again;
    MeasureAndUpload(db, 1, *ParseSimTime("2026-04-01T02:00:00"), true);
    Ok({"sync", db, "--to", conninfo});
    EXPECT_EQ(Rows("SELECT time_zone FROM tandrel.plant"),
              std::vector<std::string>{"Asia/Kolkata"});
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.dataset WHERE recorded_at AT TIME ZONE "
                     "'Asia/Kolkata' >= '2026-04-01 02:00' AND recorded_at AT TIME ZONE "
                     "'Asia/Kolkata' < '2026-04-01 03:00'"),
              LiveRecords(db, Table::Data) - static_cast<uint32_t>(local.size()));
}

// A filter on the time of the daily levels reads only the months it names,
// whether its bounds are constants or follow the clock.
TEST_F(FleetTest, DailyLevelsReadOnlyTheMonthsAFilterNames) {
    const auto Plan = [this](const std::string& explain) {
        std::string all;
        for (const std::string& line : Rows(explain)) all += line + "\n";
        return all;
    };
    const std::string db = dir.file("mill.tdf");
    MakeDemo(db);
    Ok({"sync", db, "--to", conninfo});
    // The months the demo's rounds lie in, and a filter on the last of them.
    const std::vector<std::string> months = Rows(
        "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
        "WHERE i.inhparent = 'tandrel.dataset'::regclass ORDER BY 1");
    ASSERT_GE(months.size(), 2u);
    const std::string last = months.back();
    const std::string from =
        last.substr(last.size() - 6, 4) + "-" + last.substr(last.size() - 2) + "-01 00:00+00";
    const std::string plan = Plan(
        "EXPLAIN (COSTS OFF) SELECT time, plant_title, unit_name, point_name, measure_name, "
        "units, avg_level FROM tandrel.daily_level WHERE time >= '" +
        from + "' AND time < timestamptz '" + from + "' + interval '1 month'");
    for (const std::string& month : months)
        EXPECT_EQ(plan.find(month) != std::string::npos, month == last) << month << "\n" << plan;

    // Bounds that follow the clock leave out, when the query runs, the
    // months before them.
    const std::string run = Plan(
        "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT time, avg_level FROM "
        "tandrel.daily_level WHERE time >= timestamptz '" +
        from + "' - interval '0 days'");
    EXPECT_NE(run.find("Subplans Removed: " + std::to_string(months.size() - 1)), std::string::npos)
        << run;
    EXPECT_GT(Number("SELECT count(*) FROM tandrel.daily_level WHERE time >= '" + from + "'"), 0);
}

}  // namespace
}  // namespace tandrel
