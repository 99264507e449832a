// tandrel-cli sync and fleet against a real server: what a first sync
// writes, that a second one writes nothing, what an upload and deletions
// bring, plants side by side, syncs killed half-way, a newer schema, hostile
// texts and a database that another program holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fleet/PgConnection.h"
#include "fleet/Schema.h"
#include "fleet_fixture.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"

namespace tandrel {
namespace {

using testing::Outcome;

// Builds a count of the rows a table holds that are not marked deleted (deleted_at IS NULL). The
// table name is pasted into the SQL as it stands, so only the fixed table names of these tests go
// through here.
std::string LiveRows(const std::string& table) {
    return "SELECT count(*) FROM tandrel." + table + " WHERE deleted_at IS NULL";
}

// Two syncs of an unchanged plant. The first makes the schema and copies every table; the second
// must leave the server exactly as Snapshot saw it before.
TEST_F(FleetTest, FirstSyncCopiesThePlantAndASecondWritesNothing) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db);
    const std::string first = Ok({"sync", db, "--to", conninfo});
    EXPECT_NE(first.find("Created the fleet schema"), std::string::npos) << first;
    EXPECT_NE(first.find("Synced in"), std::string::npos) << first;

    // The database is opened only to read its GLID. The plant row is keyed by that GLID, printed
    // as a signed 64-bit integer, and keeps the file name without its directory.
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    const Glid glid = doc.glid();
    doc.Close();
    EXPECT_EQ(Rows("SELECT plant, file_name FROM tandrel.plant"),
              std::vector<std::string>{std::to_string(static_cast<int64_t>(glid)) + "|mill.tdf"});
    // Pairs each server table with the local table it mirrors (route_measure with MeasureInRoute,
    // dataset with Data). The sample table is left out because samples go only with --samples.
    const std::vector<std::pair<const char*, Table>> tables = {
        {"unit", Table::Unit},
        {"point", Table::Point},
        {"measure", Table::Measure},
        {"route", Table::Route},
        {"route_measure", Table::MeasureInRoute},
        {"dataset", Table::Data},
        {"scalar", Table::Scalar}};
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name);
        const uint32_t live = LiveRecords(db, table);
        // Each table must hold records, so two zero counts cannot pass the equality below by
        // accident.
        EXPECT_GT(live, 0u);
        EXPECT_EQ(Number(LiveRows(name)), live);
    }
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.sample"), 0) << "samples only when asked";

    // Values arrive as the database holds them: a data set's stamp, status and result.
    ASSERT_TRUE(doc.Open(db));
    CTableFile& data = doc.table(Table::Data);
    // The last data record is the one traced to its server row, through key, stamp, status and
    // first value.
    const auto* d = data.Get<DataRecord>(data.count() - 1);
    char stamp[32];
    // The year is kept as an offset from 2000, so a stored 26 prints as 2026. The layout matches
    // the server's text for a timestamp without zone.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + d->hdr.stamp.year,
                  d->hdr.stamp.month, d->hdr.stamp.day, d->hdr.stamp.hour, d->hdr.stamp.minute,
                  d->hdr.stamp.second);
    // channelA picks the result channel the same way the SQL CASE picks value_a or value_b. The
    // SQL index [1] is the first element, value[0] here.
    const int channel = d->channelA ? 0 : 1;
    char value[32];
    *std::to_chars(value, value + sizeof value - 1, d->result[channel].value[0]).ptr = 0;
    const std::string expected =
        std::string(stamp) + "|" + std::to_string(d->hdr.status) + "|" + value;
    // slot[0], slot[1] and slot[2] are the unit, point and measure of the record; hdr.id is its
    // data set number.
    const std::string where = " WHERE unit = " + std::to_string(d->hdr.slot[0]) +
                              " AND point = " + std::to_string(d->hdr.slot[1]) +
                              " AND measure = " + std::to_string(d->hdr.slot[2]) +
                              " AND dataset = " + std::to_string(d->hdr.id);
    doc.Close();
    // The recording time is the instant the plant's local time names in its zone.
    EXPECT_EQ(Rows("SELECT recorded_at AT TIME ZONE (SELECT time_zone FROM tandrel.plant), status, "
                   "(CASE WHEN channel_a THEN value_a ELSE value_b END)[1]::float4::text "
                   "FROM tandrel.dataset" +
                   where),
              std::vector<std::string>{expected});
    // Partitioned by month.
    EXPECT_GE(
        Number("SELECT count(*) FROM pg_inherits WHERE inhparent = 'tandrel.dataset'::regclass"),
        1);

    // The snapshot is taken after the first sync, so the second sync must change nothing in it.
    const std::string before = Snapshot();
    const std::string second = Ok({"sync", db, "--to", conninfo});
    EXPECT_NE(second.find("Nothing changed; nothing was written"), std::string::npos) << second;
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FleetTest, SyncAfterAnUploadBringsWhatTheUploadAdded) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db);
    Ok({"sync", db, "--to", conninfo});
    // Right after a sync, the live server counts equal the local live counts. The differences
    // computed after the upload are therefore exactly what the upload brought.
    const int64_t dataSets = Number(LiveRows("dataset"));
    const int64_t scalars = Number(LiveRows("scalar"));
    // xmin is the id of the transaction that last wrote a row. Joining them in key order gives a
    // fingerprint that changes if any existing row is rewritten.
    const std::string untouched = Rows(
        "SELECT string_agg(xmin::text, ',' ORDER BY unit, point, measure, dataset) "
        "FROM tandrel.dataset")[0];

    // New recordings start thirty days (2,592,000 seconds) after the simulation start.
    MeasureAndUpload(db, 1, DefaultSimStart() + 30 * 24 * 3600, true);
    // For example, 120 local data sets after the upload against 100 server rows before gives 20
    // new ones.
    const uint32_t newDataSets = LiveRecords(db, Table::Data) - static_cast<uint32_t>(dataSets);
    const uint32_t newScalars = LiveRecords(db, Table::Scalar) - static_cast<uint32_t>(scalars);
    ASSERT_GT(newDataSets, 0u);
    const std::string out = Ok({"sync", db, "--to", conninfo});
    EXPECT_EQ(Number(LiveRows("dataset")), dataSets + newDataSets);
    EXPECT_EQ(Number(LiveRows("scalar")), scalars + newScalars);
    // The rows that were there are not rewritten.
    EXPECT_EQ(Rows("SELECT string_agg(xmin::text, ',' ORDER BY unit, point, measure, dataset) "
                   "FROM tandrel.dataset WHERE recorded_at < '2026-02-01'")[0],
              untouched);
    // The summary line as the sync prints it: table name left-aligned in 14 columns, counts
    // right-aligned in 8. An upload adds data sets but neither changes nor deletes any.
    char line[160];
    std::snprintf(line, sizeof line, "  %-14s %8u added %8u changed %8u deleted", "dataset",
                  newDataSets, 0u, 0u);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST_F(FleetTest, DeletionsAreMarkedDeletedNeverLeftLookingLive) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db);
    Ok({"sync", db, "--to", conninfo});
    const int64_t dataSets = Number(LiveRows("dataset"));
    const int64_t measures = Number(LiveRows("measure"));
    // One data set of measure 1/1/1, then all of measure 1/2/2 with its data.
    Ok({"delete", db, "data", "1", "1", "1", "1"});
    // Counted on the server before the measure is deleted, when every data set of measure 1/2/2 is
    // still live.
    const int64_t ofMeasure =
        Number("SELECT count(*) FROM tandrel.dataset WHERE unit = 1 AND point = 2 AND measure = 2");
    Ok({"delete", db, "measure", "1", "2", "2"});
    const std::string out = Ok({"sync", db, "--to", conninfo});

    EXPECT_EQ(Number(LiveRows("measure")), measures - 1);
    // For example, 40 live rows with 5 under the deleted measure leave 40 - 1 - 5 = 34.
    EXPECT_EQ(Number(LiveRows("dataset")), dataSets - 1 - ofMeasure);
    // The deleted data set stays on the server as a row with deleted_at set; it is not removed.
    EXPECT_EQ(Rows("SELECT deleted_at IS NOT NULL FROM tandrel.dataset WHERE unit = 1 AND "
                   "point = 1 AND measure = 1 AND dataset = 1"),
              std::vector<std::string>{"t"});
    // latest_status lists only measures not marked deleted, one row each, so the deleted measure
    // drops out and leaves measures - 1 rows.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.latest_status WHERE point = 2 AND measure = 2"),
              0);
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.latest_status"), measures - 1);
    EXPECT_EQ(Number(LiveRows("dataset")), LiveRecords(db, Table::Data));
    EXPECT_EQ(Number(LiveRows("scalar")), LiveRecords(db, Table::Scalar));
    // Deletions show up in the sync's summary, with this data set's table reporting one.
    EXPECT_NE(out.find("1 deleted"), std::string::npos) << out;
}

// Puts a status on the newest data set of a measure, as the program's
// evaluation would after the alarm levels were changed.
void SetLatestStatus(const std::string& db, uint16_t point, uint16_t measure, uint8_t status) {
    // Scans the data records for the valid one of this point and measure with the latest stamp,
    // compared as OLE dates. Index 0 stands for "none found", so the scan starts at 1. Because of
    // >=, the later record wins a tie.
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    CTableFile& data = doc.table(Table::Data);
    uint32_t newest = 0;
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (d->hdr.valid && d->hdr.slot[1] == point && d->hdr.slot[2] == measure &&
            (!newest || StampToOleDate(d->hdr.stamp) >=
                            StampToOleDate(data.Get<DataRecord>(newest)->hdr.stamp)))
            newest = i;
    }
    // Fails the test if the measure has no valid data set.
    ASSERT_NE(newest, 0u);
    data.Get<DataRecord>(newest)->hdr.status = status;
    // Saved so that the next sync reads the changed status from the file.
    ASSERT_TRUE(doc.Save());
}

// A sync after an upload copies the new records straight in; a record that
// was already there and changed since (here in the block the upload went on
// filling) arrives all the same.
TEST_F(FleetTest, AChangedRecordAndAnUploadArriveInOneSync) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db);
    Ok({"sync", db, "--to", conninfo});
    MeasureAndUpload(db, 1, DefaultSimStart() + 30 * 24 * 3600, true);
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db));
        CTableFile& data = doc.table(Table::Data);
        // The first byte of the raw record is 1 for a live record, which is how the loop below
        // counts live records. Record 1 must be live before it is edited.
        ASSERT_EQ(data.GetRecord(1)[0], 1);
        // Status 11 is the code the views' status_text names ALARM.
        data.Get<DataRecord>(1)->hdr.status = 11;
        ASSERT_TRUE(doc.Save());
    }
    Ok({"sync", db, "--to", conninfo});

    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db));
    CTableFile& data = doc.table(Table::Data);
    int64_t alarms = 0, live = 0;
    // The server must agree with the file on both the live count and how many live records carry
    // status 11.
    for (uint32_t i = 1; i < data.count(); ++i) {
        live += data.GetRecord(i)[0] == 1;
        alarms += data.GetRecord(i)[0] == 1 && data.Get<DataRecord>(i)->hdr.status == 11;
    }
    ASSERT_GE(alarms, 1);
    EXPECT_EQ(Number(LiveRows("dataset") + " AND status = 11"), alarms);
    EXPECT_EQ(Number(LiveRows("dataset")), live);
}

// A recording deleted and later brought back as a new record (the same card
// uploaded again) carries the key of a row the server holds as deleted: that
// row comes back to life, once, beside the records that are new.
TEST_F(FleetTest, ARecordingBroughtBackRevivesItsRow) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 1);
    Ok({"sync", db, "--to", conninfo});
    const int64_t live = Number(LiveRows("dataset"));
    Ok({"delete", db, "data", "1", "1", "1", "1"});
    Ok({"sync", db, "--to", conninfo});
    ASSERT_EQ(Number(LiveRows("dataset")), live - 1);
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db));
        CTableFile& data = doc.table(Table::Data);
        // Zero-filled, then overwritten with the last record keyed 1/1/1/1, which is the data set
        // deleted above.
        DataRecord back{};
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* d = data.Get<DataRecord>(i);
            if (d->hdr.slot[0] == 1 && d->hdr.slot[1] == 1 && d->hdr.slot[2] == 1 && d->hdr.id == 1)
                back = *d;
        }
        // The record found must be the deleted one, with its valid flag cleared.
        ASSERT_EQ(back.hdr.valid, 0);
        back.hdr.valid = 1;
        // The copy gets data set number 900, a key the server has never held, so it counts as
        // added. back reuses a deleted row's key, so it counts as changed.
        DataRecord other = back;
        other.hdr.id = 900;
        ASSERT_NE(data.AppendRecords(&back, 1, true), 0u);
        ASSERT_NE(data.AppendRecords(&other, 1, true), 0u);
        ASSERT_TRUE(doc.Save());
    }
    const std::string out = Ok({"sync", db, "--to", conninfo});
    // One row revived plus one new row: (live - 1) + 2 = live + 1.
    EXPECT_EQ(Number(LiveRows("dataset")), live + 1);
    EXPECT_EQ(Rows("SELECT deleted_at IS NULL FROM tandrel.dataset WHERE unit = 1 AND point = 1 "
                   "AND measure = 1 AND dataset = 1"),
              std::vector<std::string>{"t"});
    char line[160];
    // The revived row is reported once as changed and the new one as added; nothing is deleted.
    std::snprintf(line, sizeof line, "  %-14s %8u added %8u changed %8u deleted", "dataset", 1u, 1u,
                  0u);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST_F(FleetTest, PlantsSideBySideAndACopyUnderANewNameIsANewPlant) {
    const std::string mill = dir.file("mill.tdf"), mine = dir.file("mine.tdf");
    MakePlant(mill, "PUMP");
    MakePlant(mine, "FAN");
    // alarm_list keeps statuses 4 through 11, so status 3 (attention) is left out while 7 and 11
    // appear.
    SetLatestStatus(mill, 1, 2, 11);  // alarm
    SetLatestStatus(mine, 2, 2, 7);   // warning
    SetLatestStatus(mine, 1, 2, 3);   // attention: not on the list
    Ok({"sync", mill, "--to", conninfo});
    Ok({"sync", mine, "--to", conninfo});
    EXPECT_EQ(Rows("SELECT file_name FROM tandrel.plant ORDER BY 1"),
              (std::vector<std::string>{"mill.tdf", "mine.tdf"}));
    EXPECT_EQ(Rows("SELECT p.file_name, u.name FROM tandrel.unit u JOIN tandrel.plant p "
                   "USING (plant) ORDER BY 1"),
              (std::vector<std::string>{"mill.tdf|PUMP", "mine.tdf|FAN"}));
    // Each row gives file name, unit name, point name and status text, joined by '|'.
    EXPECT_EQ(Rows("SELECT file_name, unit_name, point_name, status_text FROM tandrel.alarm_list "
                   "ORDER BY 1"),
              (std::vector<std::string>{"mill.tdf|PUMP|A|ALARM", "mine.tdf|FAN|B|WARNING"}));
    EXPECT_GT(Number("SELECT count(*) FROM tandrel.daily_level"), 0);

    // The fleet command reads the server alone and summarizes every plant on it.
    const Outcome fleet = Cli({"fleet", conninfo});
    ASSERT_EQ(fleet.exit, 0) << fleet.err;
    EXPECT_NE(fleet.out.find("mill.tdf"), std::string::npos) << fleet.out;
    EXPECT_NE(fleet.out.find("mine.tdf"), std::string::npos) << fleet.out;
    EXPECT_NE(fleet.out.find("2 measures at warning or alarm level"), std::string::npos)
        << fleet.out;

    // Saved under a new name, the database gets a new GLID: a third plant,
    // and the first keeps its rows.
    const int64_t rows = Number("SELECT count(*) FROM tandrel.dataset");
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(mill));
        const ScopedClockOverride clock(IdentityTime());
        ASSERT_TRUE(doc.SaveAs(dir.file("mill2.tdf"))) << doc.LastError();
    }
    Ok({"sync", dir.file("mill2.tdf"), "--to", conninfo});
    // Three plants: mill.tdf, mine.tdf and the copy saved as mill2.tdf with its new GLID.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.plant"), 3);
    // No rows were deleted in this test, so the earlier count(*) equals the earlier live count,
    // and only mill2's records add to it.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.dataset WHERE deleted_at IS NULL"),
              rows + LiveRecords(dir.file("mill2.tdf"), Table::Data));
    // The original's next sync does not speak of a move, so the copy saved under a new name did
    // not take over its plant row.
    EXPECT_EQ(Ok({"sync", mill, "--to", conninfo}).find("last synced from"), std::string::npos);

    // A copy of the files keeps the GLID: its sync is refused, with nothing
    // written and both files named, while the original still syncs there.
    std::filesystem::create_directory(dir.file("backup"));
    // rfind with position 0 tests for a prefix. mill.tdf and its companion files are copied, while
    // mill2.tdf (prefix "mill2") is not.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("mill.", 0) == 0)
            std::filesystem::copy_file(entry.path(),
                                       dir.file("backup/" + entry.path().filename().string()));
    const std::string copy = dir.file("backup/mill.tdf");
    const std::string before = Snapshot();
    // The copy carries the GLID of the plant already synced from mill's path, so the sync is
    // refused.
    const Outcome refused = Cli({"sync", copy, "--to", conninfo});
    EXPECT_EQ(refused.exit, 1) << refused.out;
    // The error must name both paths and each way out: saving under a new name, changing the
    // database ID, or --moved.
    for (const std::string& words :
         {mill, copy, std::string("Nothing was written"), std::string("Save database as"),
          std::string("Change ID database"), std::string("--moved")})
        EXPECT_NE(refused.err.find(words), std::string::npos) << words << "\n" << refused.err;
    EXPECT_EQ(Snapshot(), before);
    // The refusal left the original's plant untouched, so its sync still finds nothing to do.
    EXPECT_NE(Ok({"sync", mill, "--to", conninfo}).find("Nothing changed"), std::string::npos);

    // Told that the database moved, the sync takes it as the same plant, says
    // where it was synced from before, and from then on the old place is the
    // one refused.
    const std::string out = Ok({"sync", copy, "--to", conninfo, "--moved"});
    // The move updates the existing plant row rather than adding a fourth.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.plant"), 3);
    EXPECT_NE(out.find("moved from "), std::string::npos) << out;
    // The old path is printed right after a colon and ends the line.
    EXPECT_NE(out.find(":" + mill + "\n"), std::string::npos) << out;
    EXPECT_EQ(Rows("SELECT path FROM tandrel.plant WHERE file_name = 'mill.tdf'"),
              std::vector<std::string>{copy});
    EXPECT_NE(Ok({"sync", copy, "--to", conninfo}).find("Nothing changed"), std::string::npos)
        << "the moved database syncs on without --moved";
    // After the move the old path is the copy of a plant synced elsewhere, so it is refused.
    EXPECT_EQ(Cli({"sync", mill, "--to", conninfo}).exit, 1);
}

TEST_F(FleetTest, ASyncKilledHalfWayLeavesTheServerAsItWas) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db);
    // The first sync takes samples too. The upload and deletion that follow leave work pending for
    // the data sets, scalars and samples alike.
    Ok({"sync", db, "--to", conninfo, "--samples"});
    MeasureAndUpload(db, 1, DefaultSimStart() + 30 * 24 * 3600);
    Ok({"delete", db, "data", "1", "1", "1", "1"});
    const std::string before = Snapshot();

    // The test holds a lock the sync needs, waits until the sync is stuck on
    // it with part of its work done, and kills it there.
    struct Point {
        const char* name;
        std::string lock;
    };
    // The table locks block writes to each recorded table in turn. The last stage holds the plant
    // rows FOR UPDATE, which the sync waits on just before it commits.
    const std::vector<Point> points = {
        {"before the data sets", "LOCK TABLE tandrel.dataset IN ACCESS EXCLUSIVE MODE"},
        {"before the scalars", "LOCK TABLE tandrel.scalar IN ACCESS EXCLUSIVE MODE"},
        {"before the samples", "LOCK TABLE tandrel.sample IN ACCESS EXCLUSIVE MODE"},
        {"before the commit", "SELECT 1 FROM tandrel.plant FOR UPDATE"},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        // The sync killed before has gone: its server process holds nothing.
        for (int i = 0; i < 400 && Number("SELECT count(*) FROM pg_locks WHERE locktype = "
                                          "'advisory'") > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The lock is taken inside an open transaction and held until the ROLLBACK below.
        fleet::PgConnection holder(conninfo);
        holder.Exec("BEGIN");
        holder.Exec(point.lock);
        const pid_t child = StartCli({"sync", db, "--to", conninfo, "--samples"});
        bool stuck = false;
        // The sync counts as stuck once some lock other than an advisory one is waiting to be
        // granted; this is polled for up to 10 s.
        for (int i = 0; i < 400 && !stuck; ++i) {
            stuck = Number(
                        "SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                        "locktype <> 'advisory'") > 0;
            if (!stuck) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(stuck);
        // SIGKILL ends the sync at once, with no chance to commit. waitpid reaps it, and
        // WIFSIGNALED confirms it died by a signal rather than exiting.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        holder.Exec("ROLLBACK");
        // After the lock is released, the server must match the snapshot, so whatever the killed
        // sync had written was never committed.
        EXPECT_EQ(Snapshot(), before);
    }
    // A whole sync afterwards brings everything, as if nothing had happened.
    Ok({"sync", db, "--to", conninfo, "--samples"});
    // The killed runs leave no trace, so one full sync brings every table to the local counts.
    EXPECT_EQ(Number(LiveRows("dataset")), LiveRecords(db, Table::Data));
    EXPECT_EQ(Number(LiveRows("scalar")), LiveRecords(db, Table::Scalar));
    EXPECT_EQ(Number(LiveRows("sample")), LiveRecords(db, Table::Array));
}

TEST_F(FleetTest, ASchemaNewerThanTheProgramIsRefusedAndNothingWritten) {
    const std::string mill = dir.file("mill.tdf"), mine = dir.file("mine.tdf");
    MakePlant(mill);
    MakePlant(mine, "FAN");
    Ok({"sync", mill, "--to", conninfo});
    {
        fleet::PgConnection db(conninfo);
        // 99 is above any kSchemaVersion the program knows, so the schema looks newer than the
        // program.
        db.Exec("UPDATE tandrel.schema_info SET version = 99");
    }
    const std::string before = Snapshot();
    // Both the plant already synced and a plant the server has never seen are refused.
    for (const std::string& db : {mill, mine}) {
        const Outcome o = Cli({"sync", db, "--to", conninfo});
        EXPECT_EQ(o.exit, 1);
        EXPECT_NE(o.err.find("version 99, newer than this program's version " +
                             std::to_string(fleet::kSchemaVersion)),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("Nothing was written"), std::string::npos) << o.err;
    }
    // Neither refused sync changed anything on the server.
    EXPECT_EQ(Snapshot(), before);
    const Outcome fleet = Cli({"fleet", conninfo});
    // The fleet command reads the same schema and is refused too.
    EXPECT_EQ(fleet.exit, 1);
    EXPECT_NE(fleet.err.find("newer"), std::string::npos) << fleet.err;
}

TEST_F(FleetTest, HostileTextsArriveUnchanged) {
    const std::string db = dir.file("mill.tdf");
    // Each text mixes quotes, backslashes, semicolons, an SQL comment, Cyrillic, a tab, dollar
    // quoting, a placeholder and a printf format. Each must come back byte for byte.
    const std::vector<std::pair<std::string, std::string>> units = {
        {"a'b\"c\\d", "it's \"quoted\"; DROP TABLE x; --"},
        {"Насос", "Привод \\N \\\\ 'Ёж'"},
        {"t\tab", "line\\nbreak \\x41 $$ $1 %s"},
    };
    Ok({"new", db});
    for (const auto& [name, desc] : units) Ok({"add-unit", db, "--name", name, "--desc", desc});
    Ok({"sync", db, "--to", conninfo});
    std::vector<std::string> expected;
    for (const auto& [name, desc] : units) expected.push_back(name + "|" + desc);
    // Rows joins columns with '|'. None of these texts contains '|', so the expected strings
    // cannot match by accident.
    EXPECT_EQ(Rows("SELECT name, description FROM tandrel.unit ORDER BY unit"), expected);

    // A schema name is an identifier we check, not text we paste.
    for (const char* schema : {"x; DROP SCHEMA tandrel CASCADE", "Upper", "a\"b", ""}) {
        const Outcome o = Cli({"sync", db, "--to", conninfo, "--schema", schema});
        EXPECT_EQ(o.exit, 2) << schema;
    }
    // The three units are still there, so no schema name reached the server as SQL.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.unit"), 3);
}

// The server's own schemas are no place for a plant: a superuser could make
// the fleet tables in information_schema.
TEST_F(FleetTest, TheServersOwnSchemasAreRefused) {
    const std::string db = dir.file("mill.tdf");
    Ok({"new", db});
    Ok({"add-unit", db, "--name", "PUMP"});
    // The relation count must not change, so no refused sync created any table, view or index.
    const int64_t relations = Number("SELECT count(*) FROM pg_class");
    // pg_fleet does not exist on the server; it is refused for its pg_ prefix alone.
    for (const std::string schema : {"information_schema", "pg_catalog", "pg_toast", "pg_fleet"}) {
        const Outcome o = Cli({"sync", db, "--to", conninfo, "--schema", schema});
        EXPECT_EQ(o.exit, 1) << schema;
        EXPECT_NE(o.err.find("'" + schema + "' belongs to the PostgreSQL server itself"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("nothing was written"), std::string::npos) << o.err;
        // The refusal writes nothing to standard output.
        EXPECT_EQ(o.out, "") << schema;
    }
    EXPECT_EQ(Number("SELECT count(*) FROM pg_class"), relations);
    // The refused sync did not create the pg_fleet schema either.
    EXPECT_EQ(Number("SELECT count(*) FROM pg_namespace WHERE nspname = 'pg_fleet'"), 0);
}

TEST_F(FleetTest, ADatabaseHeldByAnotherProgramIsRefused) {
    const std::string db = dir.file("mill.tdf");
    Ok({"new", db});
    Ok({"add-unit", db, "--name", "PUMP"});
    // holder keeps the database open for the whole sync.
    CTandrelDoc holder;
    ASSERT_TRUE(holder.Open(db)) << holder.LastError();
    const Outcome o = Cli({"sync", db, "--to", conninfo});
    EXPECT_EQ(o.exit, 1);
    EXPECT_FALSE(o.err.empty());
    // The refused sync never created the tandrel schema.
    EXPECT_EQ(Number("SELECT count(*) FROM pg_namespace WHERE nspname = 'tandrel'"), 0);
}

TEST_F(FleetTest, SamplesAreSentWhenAskedWithTheirBytes) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 1);
    Ok({"sync", db, "--to", conninfo, "--samples"});
    EXPECT_EQ(Number(LiveRows("sample")), LiveRecords(db, Table::Array));
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db));
    CTableFile& arrays = doc.table(Table::Array);
    // The last sample record is the one traced. Its key adds the data set number (slot[3]), the
    // array id and the channel (qualifier).
    const auto* a = arrays.Get<ArrayRecord>(arrays.count() - 1);
    const std::string where = " WHERE unit = " + std::to_string(a->hdr.slot[0]) +
                              " AND point = " + std::to_string(a->hdr.slot[1]) +
                              " AND measure = " + std::to_string(a->hdr.slot[2]) +
                              " AND dataset = " + std::to_string(a->hdr.slot[3]) +
                              " AND array_id = " + std::to_string(a->hdr.id) +
                              " AND channel = " + std::to_string(a->hdr.qualifier);
    // Builds the text the server prints for bytea in hex form: \x followed by two lowercase digits
    // per byte, so byte 0xA3 gives "a3".
    static const char kHex[] = "0123456789abcdef";
    std::string hex = "\\x";
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->samples);
    // The whole samples field is encoded, every byte of its declared size.
    for (size_t i = 0; i < sizeof a->samples; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
    }
    // The block number is compared alongside the bytes.
    const std::string block = std::to_string(a->blockNumber());
    doc.Close();
    EXPECT_EQ(Rows("SELECT block, samples FROM tandrel.sample" + where),
              std::vector<std::string>{block + "|" + hex});
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// An upload that takes a recording again rewrites its scalar record in place,
// recording time included: the server keeps one live row for it, not two.
TEST_F(FleetTest, AScalarRecordedAgainLeavesOneLiveRow) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 1);
    Ok({"sync", db, "--to", conninfo});
    const int64_t scalars = Number(LiveRows("scalar"));
    std::string where;
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db));
        auto* s = doc.table(Table::Scalar).Get<ScalarRecord>(1);
        // The stamp moves by one minute, wrapping 59 to 0, and the first value rises by 1, so the
        // record reads as taken again.
        s->hdr.stamp.minute = static_cast<uint8_t>((s->hdr.stamp.minute + 1) % 60);
        s->values.value[0] += 1.0f;
        // Record 1's index entry is refreshed after its stamp changes.
        doc.table(Table::Scalar).RefreshIndexEntry(1);
        where = " WHERE unit = " + std::to_string(s->hdr.slot[0]) +
                " AND point = " + std::to_string(s->hdr.slot[1]) +
                " AND measure = " + std::to_string(s->hdr.slot[2]) +
                " AND dataset = " + std::to_string(s->hdr.slot[3]) +
                " AND scalar = " + std::to_string(s->hdr.id) +
                " AND channel = " + std::to_string(s->hdr.qualifier);
        ASSERT_TRUE(doc.Save());
    }
    Ok({"sync", db, "--to", conninfo});
    // The live scalar count stays the same: the rewrite replaces a row rather than adding one.
    EXPECT_EQ(Number(LiveRows("scalar")), scalars);
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.scalar" + where + " AND deleted_at IS NULL"), 1);
    // The key filter leaves out the time, so it matches both rows: the old one, marked deleted,
    // and the new live one.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.scalar" + where), 2);
}

}  // namespace
}  // namespace tandrel
