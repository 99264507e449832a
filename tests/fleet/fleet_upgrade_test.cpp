// A schema of the first version, as that version left it, is brought up to
// date by the next sync in place: every row stays, recording times become the
// instants they named, levels and units come in the program's terms, and the
// sync after that writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fleet/PgConnection.h"
#include "fleet/SyncTables.h"
#include "fleet_fixture.h"
#include "sim/Simulator.h"

namespace tandrel {
namespace {

using testing::Outcome;

// The bookkeeping and the views of version 1, as it made them.
const char* const kVersionOneBookkeeping = R"SQL(
CREATE TABLE tandrel.schema_info (
  one boolean PRIMARY KEY DEFAULT true CHECK (one),
  version integer NOT NULL,
  partitioning text NOT NULL,
  created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE tandrel.plant (
  plant bigint PRIMARY KEY,
  glid_hex text NOT NULL,
  title text NOT NULL,
  file_name text NOT NULL,
  path text NOT NULL,
  host text NOT NULL,
  created timestamp,
  program_version text NOT NULL,
  first_synced timestamptz NOT NULL DEFAULT now(),
  last_synced timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE tandrel.sync_table (
  plant bigint NOT NULL,
  tbl text NOT NULL,
  record_count integer NOT NULL,
  PRIMARY KEY (plant, tbl)
);
CREATE TABLE tandrel.sync_block (
  plant bigint NOT NULL,
  tbl text NOT NULL,
  block integer NOT NULL,
  hash bigint NOT NULL,
  PRIMARY KEY (plant, tbl, block)
);
)SQL";

// latest_status takes each live measure's newest live data set, breaking ties by the higher data
// set number. alarm_list keeps statuses 4 through 11. daily_level groups the first values of
// measure type 1 by the local calendar day of recorded_at.
const char* const kVersionOneViews = R"SQL(
CREATE OR REPLACE FUNCTION tandrel.status_text(code smallint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE code
    WHEN 0 THEN 'No data' WHEN 1 THEN 'NOT DEFINED' WHEN 2 THEN 'DATA OK'
    WHEN 3 THEN 'ATTENTION' WHEN 4 THEN 'PROJECTED WARNING' WHEN 5 THEN 'RELATIVE WARNING'
    WHEN 6 THEN 'SPECTRAL MASK WARNING' WHEN 7 THEN 'WARNING' WHEN 8 THEN 'PROJECTED ALARM'
    WHEN 9 THEN 'RELATIVE ALARM' WHEN 10 THEN 'SPECTRAL MASK ALARM' WHEN 11 THEN 'ALARM'
    WHEN 12 THEN 'INCORRECT DATA' WHEN 13 THEN 'WRONG' WHEN 255 THEN 'NOT DEFINED'
    ELSE 'No data' END
$$;
CREATE OR REPLACE VIEW tandrel.latest_status AS
SELECT p.plant, p.glid_hex, p.title AS plant_title, p.file_name, p.host,
       m.glid, m.unit, u.name AS unit_name, m.point, pt.name AS point_name,
       m.measure, m.name AS measure_name, m.description AS measure_description,
       m.measure_type, m.quantity, m.alarming_type,
       d.dataset, d.recorded_at, d.status, tandrel.status_text(d.status) AS status_text,
       CASE WHEN d.channel_a THEN d.value_a[1] ELSE d.value_b[1] END AS level
FROM tandrel.measure m
JOIN tandrel.plant p ON p.plant = m.plant
LEFT JOIN tandrel.unit u
  ON u.plant = m.plant AND u.glid = m.glid AND u.unit = m.unit
LEFT JOIN tandrel.point pt
  ON pt.plant = m.plant AND pt.glid = m.glid AND pt.unit = m.unit AND pt.point = m.point
LEFT JOIN LATERAL (
  SELECT x.dataset, x.recorded_at, x.status, x.channel_a, x.value_a, x.value_b
  FROM tandrel.dataset x
  WHERE x.plant = m.plant AND x.glid = m.glid AND x.unit = m.unit AND x.point = m.point
    AND x.measure = m.measure AND x.deleted_at IS NULL
  ORDER BY x.recorded_at DESC, x.dataset DESC
  LIMIT 1) d ON true
WHERE m.deleted_at IS NULL;
CREATE OR REPLACE VIEW tandrel.alarm_list AS
SELECT plant, glid_hex, plant_title, file_name, host, unit, unit_name, point, point_name,
       measure, measure_name, recorded_at, status, status_text, level
FROM tandrel.latest_status
WHERE status BETWEEN 4 AND 11;
CREATE OR REPLACE VIEW tandrel.daily_level AS
SELECT d.plant, d.glid, d.unit, d.point, d.measure, d.recorded_at::date AS day,
       count(*) AS readings, min(d.level) AS min_level, avg(d.level) AS avg_level,
       max(d.level) AS max_level
FROM (SELECT x.plant, x.glid, x.unit, x.point, x.measure, x.recorded_at,
             CASE WHEN x.channel_a THEN x.value_a[1] ELSE x.value_b[1] END AS level
      FROM tandrel.dataset x
      WHERE x.deleted_at IS NULL AND x.measure_type = 1) d
GROUP BY d.plant, d.glid, d.unit, d.point, d.measure, d.recorded_at::date;
)SQL";

// The units text version 1 copied from the records; no English unit reads so.
const char* const kRecordUnits = "\u043C/\u0441^";

// Splits a comma-separated column list and strips leading spaces. It drops level and day, which
// version 1 did not have, so "unit, point, level" gives {"unit", "point"}.
std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (name != "level" && name != "day") names.push_back(name);
    }
    return names;
}

// Joins names with ", ", putting prefix before each: {"a", "b"} with "x." gives "x.a, x.b".
std::string Joined(const std::vector<std::string>& names, const std::string& prefix) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + prefix + n;
    return out;
}

// Turns the schema `tandrel` that this program made into the one version 1
// made of the same databases: recording times as the plants' local times
// without a zone, split by local months, no status table, levels, days or
// time zones, units as the records hold them, and other row hashes (and so
// other block hashes) for the tables whose rows now show values.
void MakeVersionOne(fleet::PgConnection& db) {
    // The current schema is kept under another name so its rows can be copied into the version 1
    // tables; it is dropped at the end.
    db.Exec("ALTER SCHEMA tandrel RENAME TO fresh");
    db.Exec("CREATE SCHEMA tandrel");
    db.Exec(kVersionOneBookkeeping);
    // The `one` column, a primary key checked to be true, allows a single row in schema_info.
    db.Exec("INSERT INTO tandrel.schema_info (version, partitioning) VALUES (1, 'monthly')");
    db.Exec(
        "INSERT INTO tandrel.plant SELECT plant, glid_hex, title, file_name, path, host, "
        "created, program_version, first_synced, last_synced FROM fresh.plant");
    db.Exec("INSERT INTO tandrel.sync_table SELECT * FROM fresh.sync_table");
    // In PostgreSQL, # on bigint is XOR. hash # 1 flips the lowest bit, so the stored block hashes
    // of point, measure and dataset no longer match what the program computes for the same blocks.
    db.Exec(
        "INSERT INTO tandrel.sync_block SELECT plant, tbl, block, CASE WHEN tbl IN "
        "('point', 'measure', 'dataset') THEN hash # 1 ELSE hash END FROM fresh.sync_block");
    for (const fleet::TableSpec& t : fleet::SyncedTables()) {
        // The level and day definitions are erased only if they appear spelled exactly as in
        // added; otherwise the text stays whole.
        std::string content = t.contentDefinitions;
        const std::string added = ", level real, day timestamptz NOT NULL";
        if (const size_t at = content.find(added); at != std::string::npos)
            content.erase(at, added.size());
        // The column order of the INSERT, built alongside the table definition so the two agree.
        std::vector<std::string> columns = {"plant", "glid"};
        for (const std::string& id : Names(t.idColumns)) columns.push_back(id);
        std::string ddl = "CREATE TABLE tandrel." + std::string(t.name) +
                          " (plant bigint NOT NULL, glid bigint NOT NULL, ";
        for (const std::string& id : Names(t.idColumns)) ddl += id + " integer NOT NULL, ";
        if (t.channelInKey) {
            ddl += "channel smallint NOT NULL, ";
            columns.push_back("channel");
        }
        if (t.timed) {
            ddl += "recorded_at timestamp NOT NULL, ";
            columns.push_back("recorded_at");
        }
        for (const std::string& c : Names(t.contentColumns)) columns.push_back(c);
        columns.push_back("row_hash");
        columns.push_back("deleted_at");
        // The primary key is the plant followed by the table's key columns as the program lists
        // them.
        ddl += content +
               ", row_hash bigint NOT NULL, deleted_at timestamptz, PRIMARY KEY (plant, " +
               fleet::KeyColumns(t) + "))";
        if (t.timed) ddl += " PARTITION BY RANGE (recorded_at)";
        db.Exec(ddl);
        const std::string from =
            " FROM fresh." + std::string(t.name) + " x JOIN fresh.plant p ON p.plant = x.plant";
        if (t.timed) {
            // The months come from the plants' local times, since version 1 split its tables by
            // local month.
            const fleet::PgResult months = db.Exec(
                "SELECT DISTINCT to_char(x.recorded_at AT TIME ZONE p.time_zone, 'YYYYMM')" + from);
            for (int r = 0; r < months.rows(); ++r) {
                // For example, 202612 gives y = 2026 and m = 12, so the partition covers
                // 2026-12-01 up to 2027-01-01.
                const int ym = std::stoi(months.text(r, 0));
                const int y = ym / 100, m = ym % 100;
                char part[160];
                std::snprintf(part, sizeof part,
                              "CREATE TABLE tandrel.%s_m%06d PARTITION OF tandrel.%s FOR VALUES "
                              "FROM ('%04d-%02d-01') TO ('%04d-%02d-01')",
                              t.name, ym, t.name, y, m, m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1);
                db.Exec(part);
            }
        }
        std::string values;
        for (const std::string& c : columns) {
            std::string v = "x." + c;
            // The instant is turned into the plant's wall-clock time without zone, as version 1
            // stored it.
            if (c == "recorded_at") v = "x.recorded_at AT TIME ZONE p.time_zone";
            // Units take the text version 1 copied from the records, whatever the current row
            // holds.
            if (c == "units") v = std::string("'") + kRecordUnits + "'";
            // Only the tables with shownForm get their row hashes changed.
            if (c == "row_hash" && t.shownForm) v = "x.row_hash # 1";
            values += (values.empty() ? "" : ", ") + v;
        }
        db.Exec("INSERT INTO tandrel." + std::string(t.name) + " (" + Joined(columns, "") +
                ") SELECT " + values + from);
    }
    // The index version 1 kept on the data sets.
    db.Exec("CREATE INDEX ON tandrel.dataset (plant, glid, unit, point, measure, recorded_at)");
    db.Exec(kVersionOneViews);
    // CASCADE also drops everything the renamed schema still holds.
    db.Exec("DROP SCHEMA fresh CASCADE");
}

TEST_F(FleetTest, AVersionOneSchemaIsUpgradedInPlace) {
    const std::string db = dir.file("mill.tdf");
    MakePlant(db, "PUMP", 2);
    // The upload's recordings begin at 02:00 on 2026-03-01 in simulated time.
    MeasureAndUpload(db, 1, *ParseSimTime("2026-03-01T02:00:00"));
    Ok({"delete", db, "data", "1", "1", "1", "1"});
    // The delete and the sync leave at least one deleted row, so the upgrade must carry deleted
    // rows too.
    Ok({"sync", db, "--to", conninfo, "--samples"});
    {
        fleet::PgConnection c(conninfo);
        // Only warnings and worse are reported, which keeps the notices of the drops out of the
        // output.
        c.Exec("SET client_min_messages = warning");
        // Done in one transaction, so the version 1 schema appears whole or not at all.
        c.Exec("BEGIN");
        MakeVersionOne(c);
        c.Exec("COMMIT");
    }
    // One line per data set: key, time and live flag. TIME is a placeholder for the time
    // expression.
    const std::string dataSets =
        "SELECT unit || ' ' || point || ' ' || measure || ' ' || dataset || ' ' || TIME || ' ' || "
        "(deleted_at IS NULL) FROM tandrel.dataset ORDER BY 1";
    const auto replaced = [](std::string sql, const std::string& time) {
        // Replaces the first "TIME", whose length is 4.
        return sql.replace(sql.find("TIME"), 4, time);
    };
    const std::vector<std::string> before = Rows(replaced(dataSets, "recorded_at"));
    ASSERT_GT(before.size(), 8u);
    // Every row of a recorded table by its key, the time last.
    const auto keyed = [&](const char* table, const std::string& time) {
        for (const fleet::TableSpec& t : fleet::SyncedTables()) {
            if (t.name != std::string(table)) continue;
            std::string key = fleet::KeyColumns(t);
            key.replace(key.find("recorded_at"), 11, time);
            std::string text;
            for (char c : key) text += c == ',' ? std::string(" || ' ' ||") : std::string(1, c);
            return "SELECT " + text + " || ' ' || (deleted_at IS NULL) FROM tandrel." + table +
                   " ORDER BY 1";
        }
        return std::string();
    };
    const std::vector<std::string> scalarsBefore = Rows(keyed("scalar", "recorded_at"));
    const std::vector<std::string> samplesBefore = Rows(keyed("sample", "recorded_at"));
    ASSERT_FALSE(samplesBefore.empty());

    // The computer that upgrades is in another zone than the one the rows
    // were synced in: the local times of version 1 are read in its zone.
    std::string out;
    {
        // TZ is set for this one sync only and unset right after it.
        setenv("TZ", "Asia/Kolkata", 1);
        out = Ok({"sync", db, "--to", conninfo, "--samples"});
        unsetenv("TZ");
    }
    EXPECT_NE(out.find("Upgraded the fleet schema from version 1 to 2"), std::string::npos) << out;
    EXPECT_EQ(Number("SELECT version FROM tandrel.schema_info"), 2);
    // The zone the upgrade ran in is recorded as the plant's time zone.
    EXPECT_EQ(Rows("SELECT time_zone FROM tandrel.plant"),
              std::vector<std::string>{"Asia/Kolkata"});

    // Every row, deleted ones too, at the local time it had.
    const std::string local = "(recorded_at AT TIME ZONE 'Asia/Kolkata')";
    // Read back in the zone of the upgrade, each new instant gives the local time version 1 held,
    // so every row text matches its earlier one.
    EXPECT_EQ(Rows(replaced(dataSets, local)), before);
    EXPECT_EQ(Rows(keyed("scalar", local)), scalarsBefore);
    EXPECT_EQ(Rows(keyed("sample", local)), samplesBefore);

    // Levels, days and units in the program's terms for every live row.
    EXPECT_EQ(Number("SELECT count(*) FROM tandrel.dataset WHERE deleted_at IS NULL AND "
                     "(level IS NULL OR day <> date_trunc('day', " +
                     local + ") AT TIME ZONE 'Asia/Kolkata')"),
              0);
    // No live row of these tables may still carry the units text version 1 copied from the
    // records.
    for (const char* table : {"point", "measure", "dataset"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Number(std::string("SELECT count(*) FROM tandrel.") + table +
                         " WHERE deleted_at IS NULL AND units = '" + kRecordUnits + "'"),
                  0);
    }

    // The recorded tables split by months of UTC under the names the sync
    // gives them, and nothing left of the tables they replaced.
    EXPECT_EQ(Rows("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                   "c.relnamespace WHERE n.nspname = 'tandrel' AND c.relkind IN ('r', 'p') AND "
                   "c.relname ~ '^(dataset|scalar|sample)' ORDER BY 1"),
              (std::vector<std::string>{"dataset", "dataset_m202601", "dataset_m202602", "sample",
                                        "sample_m202601", "sample_m202602", "scalar",
                                        "scalar_m202601", "scalar_m202602"}));

    // Done once: the sync after it writes nothing, and the views read.
    const std::string snapshot = Snapshot();
    // A second sync must find nothing to do and leave the server exactly as the upgrade left it.
    const std::string again = Ok({"sync", db, "--to", conninfo, "--samples"});
    EXPECT_NE(again.find("Nothing changed; nothing was written"), std::string::npos) << again;
    EXPECT_EQ(Snapshot(), snapshot);
    // latest_status reads the new level column and finds values.
    EXPECT_GT(Number("SELECT count(*) FROM tandrel.latest_status WHERE level IS NOT NULL"), 0);
    const Outcome fleet = Cli({"fleet", conninfo});
    EXPECT_EQ(fleet.exit, 0) << fleet.err;
}

}  // namespace
}  // namespace tandrel
