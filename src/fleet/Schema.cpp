#include "fleet/Schema.h"

#include <string>
#include <vector>

#include "fleet/SyncTables.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::fleet {
namespace {

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Status texts of the data status codes, for the views.
const char* const kStatusText = R"SQL(
CREATE OR REPLACE FUNCTION @S.status_text(code smallint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE code
    WHEN 0 THEN 'No data' WHEN 1 THEN 'NOT DEFINED' WHEN 2 THEN 'DATA OK'
    WHEN 3 THEN 'ATTENTION' WHEN 4 THEN 'PROJECTED WARNING' WHEN 5 THEN 'RELATIVE WARNING'
    WHEN 6 THEN 'SPECTRAL MASK WARNING' WHEN 7 THEN 'WARNING' WHEN 8 THEN 'PROJECTED ALARM'
    WHEN 9 THEN 'RELATIVE ALARM' WHEN 10 THEN 'SPECTRAL MASK ALARM' WHEN 11 THEN 'ALARM'
    WHEN 12 THEN 'INCORRECT DATA' WHEN 13 THEN 'WRONG' WHEN 255 THEN 'NOT DEFINED'
    ELSE 'No data' END
$$;
)SQL";

const char* const kBookkeeping = R"SQL(
CREATE TABLE @S.schema_info (
  one boolean PRIMARY KEY DEFAULT true CHECK (one),
  version integer NOT NULL,
  partitioning text NOT NULL,
  created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE @S.plant (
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
CREATE TABLE @S.sync_table (
  plant bigint NOT NULL,
  tbl text NOT NULL,
  record_count integer NOT NULL,
  PRIMARY KEY (plant, tbl)
);
CREATE TABLE @S.sync_block (
  plant bigint NOT NULL,
  tbl text NOT NULL,
  block integer NOT NULL,
  hash bigint NOT NULL,
  PRIMARY KEY (plant, tbl, block)
);
)SQL";

// Views over the latest state; any SQL tool can read them.
const char* const kViews = R"SQL(
CREATE OR REPLACE VIEW @S.latest_status AS
SELECT p.plant, p.glid_hex, p.title AS plant_title, p.file_name, p.host,
       m.glid, m.unit, u.name AS unit_name, m.point, pt.name AS point_name,
       m.measure, m.name AS measure_name, m.description AS measure_description,
       m.measure_type, m.quantity, m.alarming_type,
       d.dataset, d.recorded_at, d.status, @S.status_text(d.status) AS status_text,
       CASE WHEN d.channel_a THEN d.value_a[1] ELSE d.value_b[1] END AS level
FROM @S.measure m
JOIN @S.plant p ON p.plant = m.plant
LEFT JOIN @S.unit u
  ON u.plant = m.plant AND u.glid = m.glid AND u.unit = m.unit
LEFT JOIN @S.point pt
  ON pt.plant = m.plant AND pt.glid = m.glid AND pt.unit = m.unit AND pt.point = m.point
LEFT JOIN LATERAL (
  SELECT x.dataset, x.recorded_at, x.status, x.channel_a, x.value_a, x.value_b
  FROM @S.dataset x
  WHERE x.plant = m.plant AND x.glid = m.glid AND x.unit = m.unit AND x.point = m.point
    AND x.measure = m.measure AND x.deleted_at IS NULL
  ORDER BY x.recorded_at DESC, x.dataset DESC
  LIMIT 1) d ON true
WHERE m.deleted_at IS NULL;

CREATE OR REPLACE VIEW @S.alarm_list AS
SELECT plant, glid_hex, plant_title, file_name, host, unit, unit_name, point, point_name,
       measure, measure_name, recorded_at, status, status_text, level
FROM @S.latest_status
WHERE status BETWEEN 4 AND 11;

CREATE OR REPLACE VIEW @S.daily_level AS
SELECT d.plant, d.glid, d.unit, d.point, d.measure, d.recorded_at::date AS day,
       count(*) AS readings, min(d.level) AS min_level, avg(d.level) AS avg_level,
       max(d.level) AS max_level
FROM (SELECT x.plant, x.glid, x.unit, x.point, x.measure, x.recorded_at,
             CASE WHEN x.channel_a THEN x.value_a[1] ELSE x.value_b[1] END AS level
      FROM @S.dataset x
      WHERE x.deleted_at IS NULL AND x.measure_type = 1) d
GROUP BY d.plant, d.glid, d.unit, d.point, d.measure, d.recorded_at::date;
)SQL";

bool TimescaleAvailable(PgConnection& db) {
    return db.Exec("SELECT 1 FROM pg_available_extensions WHERE name = 'timescaledb'").rows() > 0;
}

// Tries the extension inside a savepoint: being available is not yet being
// loadable (it needs the server's preload setting) or allowed for this user.
bool EnableTimescale(PgConnection& db) {
    if (!TimescaleAvailable(db)) return false;
    db.Exec("SAVEPOINT timescale");
    try {
        db.Exec("CREATE EXTENSION IF NOT EXISTS timescaledb");
        db.Exec("RELEASE SAVEPOINT timescale");
        return true;
    } catch (const PgError&) {
        db.Exec("ROLLBACK TO SAVEPOINT timescale");
        return false;
    }
}

void CreateVersion1(PgConnection& db, const std::string& s, Partitioning& partitioning) {
    partitioning = EnableTimescale(db) ? Partitioning::Hypertable : Partitioning::Monthly;
    db.Exec(Replace(kBookkeeping, "@S", s));
    for (const TableSpec& t : SyncedTables()) {
        std::string ddl = "CREATE TABLE " + s + "." + t.name + " (plant bigint NOT NULL, " +
                          "glid bigint NOT NULL, ";
        std::string ids = t.idColumns;
        for (size_t at = 0; at <= ids.size();) {
            size_t comma = ids.find(',', at);
            if (comma == std::string::npos) comma = ids.size();
            std::string name = ids.substr(at, comma - at);
            while (!name.empty() && name.front() == ' ') name.erase(0, 1);
            ddl += name + " integer NOT NULL, ";
            at = comma + 1;
        }
        if (t.channelInKey) ddl += "channel smallint NOT NULL, ";
        if (t.timed) ddl += "recorded_at timestamp NOT NULL, ";
        ddl += t.contentDefinitions;
        ddl += ", row_hash bigint NOT NULL, deleted_at timestamptz, PRIMARY KEY (plant, " +
               KeyColumns(t) + "))";
        if (t.timed && partitioning == Partitioning::Monthly)
            ddl += " PARTITION BY RANGE (recorded_at)";
        db.Exec(ddl);
        if (t.timed && partitioning == Partitioning::Hypertable)
            db.Exec(
                "SELECT create_hypertable($1::regclass, 'recorded_at', "
                "chunk_time_interval => interval '1 month')",
                {s + "." + t.name});
    }
    // The latest data set of a measure, and the level trends, without a scan.
    db.Exec("CREATE INDEX ON " + s + ".dataset (plant, glid, unit, point, measure, recorded_at)");
    db.Exec(Replace(kStatusText, "@S", s));
    db.Exec(Replace(kViews, "@S", s));
    db.Exec("INSERT INTO " + s + ".schema_info (version, partitioning) VALUES ($1, $2)",
            {std::to_string(kSchemaVersion),
             std::string(partitioning == Partitioning::Hypertable ? "timescaledb" : "monthly")});
}

}  // namespace

bool IsServerSchema(const std::string& schema) {
    return schema == "information_schema" || schema.starts_with("pg_");
}

std::string ServerSchemaRefusal(const std::string& schema) {
    return FormatText(LoadString(str::kServerOwnSchema).c_str(), schema.c_str());
}

std::string QuotedSchema(const std::string& schema) {
    if (!IsPlainIdentifier(schema))
        throw PgError("the schema name '" + schema +
                      "' is not a plain identifier (lower-case letters, digits and _, "
                      "starting with a letter or _, at most 63)");
    if (IsServerSchema(schema)) throw PgError(ServerSchemaRefusal(schema));
    return "\"" + schema + "\"";
}

int SchemaVersion(PgConnection& db, const std::string& schema) {
    const PgResult found = db.Exec(
        "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = $1 AND c.relname = 'schema_info'",
        {schema});
    if (found.rows() == 0) return 0;
    const PgResult v = db.Exec("SELECT version FROM " + QuotedSchema(schema) + ".schema_info");
    return v.rows() == 0 ? 0 : static_cast<int>(v.integer(0, 0));
}

SchemaState EnsureSchema(PgConnection& db, const std::string& schema) {
    const std::string s = QuotedSchema(schema);
    SchemaState state;
    state.foundVersion = SchemaVersion(db, schema);
    if (state.foundVersion > kSchemaVersion)
        throw SchemaTooNew("the fleet schema \"" + schema + "\" on the server is version " +
                           std::to_string(state.foundVersion) +
                           ", newer than this program's version " + std::to_string(kSchemaVersion) +
                           "; update the program. Nothing was written.");
    if (state.foundVersion == 0) {
        db.Exec("CREATE SCHEMA IF NOT EXISTS " + s);
        CreateVersion1(db, s, state.partitioning);
        state.created = true;
        return state;
    }
    // Later versions add their steps here, each from the one before:
    // if (state.foundVersion < 2) { ...; state.upgraded = true; }
    const PgResult p = db.Exec("SELECT partitioning FROM " + s + ".schema_info");
    state.partitioning = p.rows() > 0 && p.text(0, 0) == "timescaledb" ? Partitioning::Hypertable
                                                                       : Partitioning::Monthly;
    if (state.upgraded) {
        db.Exec(Replace(kStatusText, "@S", s));
        db.Exec(Replace(kViews, "@S", s));
        db.Exec("UPDATE " + s + ".schema_info SET version = $1", {std::to_string(kSchemaVersion)});
    }
    return state;
}

}  // namespace tandrel::fleet
