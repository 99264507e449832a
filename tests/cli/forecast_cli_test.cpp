// tandrel-cli set-alarms and forecast as a script runs them: the levels a
// measure gets, the forecast of a growing trend with and without --at, the
// projected status stored for other programs, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/DocumentRules.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::Outcome;

// A database of one overall-level measure (unit 1, point 1, measure 1) with
// one recording a day from 2026-01-01: steady at 1 for 30 days, then rising
// by 0.1 a day up to 1.9 on day 39. With warning 2 and alarm 4 the warning is
// expected on day 40 (2026-02-10), the alarm on day 60 (2026-03-02).
class ForecastCliTest : public ::testing::Test {
  protected:
    // Each test builds its own database of 40 days. Day d is recorded at 08:00 as a data record
    // plus one scalar record, and both carry the same stamp. The loop runs in day order, so the
    // newest indexes are left as day 39's records.
    void SetUp() override {
        setenv("TANDREL_CONFIG_DIR", dir.file("cfg").c_str(), 1);
        SetLanguage(Language::English);
        db = dir.file("plant.tdf");
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(db)) << doc.LastError();
        const Glid glid = doc.glid();
        doc.CreateUnit(nullptr, glid);
        doc.CreatePoint(nullptr, glid, 1);
        const uint32_t mi = doc.CreateMeasure(nullptr, glid, 1, 1);
        auto* m = doc.table(Table::Measure).Get<MeasureRecord>(mi);
        m->descriptor.measureType = kMeasureOverall;
        m->descriptor.quantity = kQuantityAcceleration;  // read as stored (PEAK)
        SystemTime first{};
        // With the hour set to 8, day 39 lands at 2026-02-09 08:00:00, which is the newest instant
        // the --at cases use.
        first.year = 2026, first.month = 1, first.day = 1, first.hour = 8;
        for (int d = 0; d < 40; ++d) {
            const SystemTime t = FromOleDate(ToOleDate(first) + d);
            RecordStamp stamp{};
            stamp.day = static_cast<uint8_t>(t.day);
            stamp.month = static_cast<uint8_t>(t.month);
            // The stamp keeps the year as a byte offset from 2000, so 2026 is stored as 26.
            stamp.year = static_cast<uint8_t>(t.year - 2000);
            stamp.hour = static_cast<uint8_t>(t.hour);
            const uint32_t di = doc.CreateDataSet(nullptr, glid, 1, 1, 1);
            auto* data = doc.table(Table::Data).Get<DataRecord>(di);
            // The data set takes the measure's descriptor, so each recording is an overall
            // acceleration level like its measure.
            data->descriptor = m->descriptor;
            data->hdr.stamp = stamp;
            // The stamp was changed after CreateDataSet, so the table's index entry is rewritten
            // to match it.
            doc.table(Table::Data).UpdateIndexEntry(di, data);
            ScalarRecord s{};
            s.hdr.glid = glid;
            // The slot path 1/1/1/id ties the scalar to the data set just created.
            s.hdr.slot[0] = s.hdr.slot[1] = s.hdr.slot[2] = 1;
            s.hdr.slot[3] = data->hdr.id;
            s.hdr.id = 1;
            // Days 0 to 29 give 1.0; then day 30 gives 1.0 and day 39 gives 1.0 + 0.1 × 9 = 1.9.
            s.values.value[0] = d < 30 ? 1.0f : 1.0f + 0.1f * static_cast<float>(d - 30);
            const uint32_t si = doc.table(Table::Scalar).AppendRecord(&s);
            // The stamp is set on the appended copy and not on the local record, so the index
            // entry is refreshed from that copy.
            doc.table(Table::Scalar).Get<ScalarRecord>(si)->hdr.stamp = stamp;
            doc.table(Table::Scalar).UpdateIndexEntry(si, doc.table(Table::Scalar).GetRecord(si));
            newestData = di;
            newestScalar = si;
        }
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }

    Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
    }
    std::vector<std::string> Forecast(std::vector<std::string> more = {}) {
        std::vector<std::string> a = {"forecast", db, "1", "1", "1"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // Status bytes of the newest recording as the files hold them.
    std::pair<int, int> NewestStatus() {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        // Byte 1 of each raw record is read as its status.
        const int data = doc.table(Table::Data).GetRecord(newestData)[1];
        const int scalar = doc.table(Table::Scalar).GetRecord(newestScalar)[1];
        doc.Close();
        return {data, scalar};
    }

    testing::TempDir dir;
    std::string db;
    uint32_t newestData = 0, newestScalar = 0;
};

// The first run of set-alarms (warning 2, alarm 4) must already write the projected alarm code
// into the newest data and scalar records, before any forecast runs.
TEST_F(ForecastCliTest, AlarmLevelsGiveTheNewestRecordingItsProjectedStatus) {
    const Outcome set = Cli({"set-alarms", db, "1", "1", "1", "--type", "upper", "--alarm", "4",
                             "--warning", "2", "--attention", "1.5"});
    ASSERT_EQ(set.exit, 0) << set.err;
    EXPECT_NE(set.out.find("upper"), std::string::npos) << set.out;
    EXPECT_EQ(NewestStatus(),
              std::make_pair(int{kStatusProjectedAlarm}, int{kStatusProjectedAlarm}))
        << "the stored bytes carry the projected code, for every program that reads them";

    const Outcome f = Cli(Forecast());
    ASSERT_EQ(f.exit, 0) << f.err;
    // The prefixes leave the last digit open: the expected dates are 2026-02-10 and 2026-03-02.
    EXPECT_NE(f.out.find("Warning level expected at 2026-02-1"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Alarm level expected at 2026-03-0"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(DataStatusText(kStatusProjectedAlarm)), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("linear growth since 2026-0"), std::string::npos) << f.out;

    const Outcome json = Cli(Forecast({"--json"}));
    ASSERT_EQ(json.exit, 0) << json.err;
    // The JSON object must start with the status, and 8 is expected here, the same code that
    // set-alarms stored.
    EXPECT_EQ(json.out.rfind("{\"status\": 8, \"status_text\": ", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"warning_at\": \"2026-02-1"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"alarm_range\": [\"2026-0"), std::string::npos) << json.out;

    // Beyond the horizon, the projection is taken back from the stored bytes.
    ASSERT_EQ(Cli({"set-alarms", db, "1", "1", "1", "--type", "upper", "--alarm", "400"}).exit, 0);
    // The second set-alarms gives only an alarm of 400 and no warning, so the stored bytes fall
    // back to kStatusOk.
    EXPECT_EQ(NewestStatus(), std::make_pair(int{kStatusOk}, int{kStatusOk}));
    const Outcome far = Cli(Forecast({"--json"}));
    EXPECT_EQ(far.out.rfind("{\"status\": 2, ", 0), 0u) << far.out;
    // From 1.9, growing 0.1 a day, 398.1 more takes about 3981 days, which is close to 11 years
    // past 2026. That is why the year starts with "203".
    EXPECT_NE(far.out.find("\"warning_at\": null, \"alarm_at\": \"203"), std::string::npos)
        << "no warning level; the alarm years away" << far.out;
}

TEST_F(ForecastCliTest, AtUsesOnlyWhatWasKnownThen) {
    ASSERT_EQ(
        Cli({"set-alarms", db, "1", "1", "1", "--type", "upper", "--alarm", "4", "--warning", "2"})
            .exit,
        0);
    struct Case {
        const char* at;
        const char* expected;
    };
    // Recordings are taken at 08:00 each day. Midnight of 2026-01-05 therefore sees only the first
    // four days, which is too few. At 2026-02-09 08:00 the newest recording itself is counted.
    const Case cases[] = {
        {"2026-01-20 12:00:00", "\"status\": 2, "},         // steady so far
        {"2026-01-20", "\"status\": 2, "},                  // a date alone: its midnight
        {"2026-01-05T00:00:00", "too few recordings (4;"},  // four recordings by then
        {"2026-02-09 08:00:00", "\"status\": 8, "},         // the newest one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const Outcome o = Cli(Forecast({"--at", c.at, "--json"}));
        EXPECT_EQ(o.exit, 0) << o.err;
        EXPECT_NE(o.out.find(c.expected), std::string::npos) << o.out;
    }
    // The forecasts with --at leave the newest recording's stored status at the projected alarm
    // written by set-alarms.
    EXPECT_EQ(NewestStatus().first, kStatusProjectedAlarm) << "the stored status follows all of it";
}

// In each case, exit 2 marks bad usage and exit 1 a unit, point or measure that does not exist.
// Every case must print an error.
TEST_F(ForecastCliTest, BadUsageAndMissingObjectsChangeNothing) {
    // The records, past the time stamp that heads the table file.
    const auto records = [&] {
        // The first 16 bytes hold the file's time stamp and are dropped, so the check looks only
        // at the scalar records.
        std::vector<uint8_t> bytes = testing::readFile(dir.file("plant.scalar"));
        bytes.erase(bytes.begin(), bytes.begin() + 16);
        return bytes;
    };
    const std::vector<uint8_t> before = records();
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Measure 9 and point 7 are not in the database. "2026-02-30" is not a valid date, and
    // "yesterday" is not a date at all.
    const Case cases[] = {
        {{"set-alarms", db, "1", "1", "1", "--type", "sideways"}, 2},
        {{"set-alarms", db, "1", "1", "1", "--type", "upper", "--alarm", "high"}, 2},
        {{"set-alarms", db, "1", "1", "1", "--type", "in-range", "--alarm", "3"}, 2},
        {{"set-alarms", db, "1", "1", "1", "--type", "upper", "--phase-min", "3"}, 2},
        {{"set-alarms", db, "1", "1", "9", "--type", "upper", "--alarm", "3"}, 1},
        {{"forecast", db, "1", "1", "1", "--at", "2026-02-30 00:00:00"}, 2},
        {{"forecast", db, "1", "1", "1", "--at", "yesterday"}, 2},
        {{"forecast", db, "1", "7", "1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exit, c.exit) << o.out << o.err;
        EXPECT_FALSE(o.err.empty());
    }
    // Whatever each refusal exits with, the scalar records must be byte for byte as they were
    // before.
    EXPECT_EQ(records(), before);
}

}  // namespace
}  // namespace tandrel
