#pragma once
// What each table of a database becomes on the server: its columns, how a
// record is written as a row, and which of its bytes decide whether the row
// changed. A row's key is the record's own identity: the GLID of the
// database (the plant), the record's GLID and ID path, the channel for
// scalars and sample arrays, and the recording time for everything recorded.
// Levels and units go to the server as the program shows them: a level in
// the database's units calibration, a unit as the English text.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fleet/CopyText.h"
#include "storage/Database.h"

namespace tandrel::fleet {

// What a row's content needs beside its record: the database's settings,
// whose units calibration and 0 dB levels decide how levels are shown.
struct RowContext {
    const DbSettings& settings;
};

struct TableSpec {
    const char* name;  // server table
    Table local;
    bool samples;           // synced only when samples are asked for
    bool timed;             // keyed by recorded_at, and split by time
    bool channelInKey;      // the channel (record byte 2) is part of the key
    int idCount;            // ID columns in the key
    const char* idColumns;  // their names, comma separated
    // Content columns: names (comma separated) and their definitions.
    const char* contentColumns;
    const char* contentDefinitions;
    void (*writeContent)(const uint8_t* record, const RowContext& context, CopyText& row);
    // The record's bytes (offset, length) that decide whether its row changed.
    std::vector<std::pair<uint16_t, uint16_t>> hashed;
    // The version of how the row shows what the record holds (levels and
    // units in the program's terms), 0 for a row of the record's values
    // alone. A row that shows values changes when this version or the
    // database's terms (ShownTerms) change, and is sent again.
    uint32_t shownForm = 0;
    // The column a timed table is split by months on: recorded_at, or for
    // data sets the plant's local day of it (day), which the daily levels
    // are grouped and filtered by.
    const char* timeColumn = nullptr;
};

// In the order they are synced (parents before children).
const std::vector<TableSpec>& SyncedTables();

// The key of a row, compared as bytes.
struct RowKey {
    uint64_t glid = 0;
    uint64_t stamp = 0;  // normalised recording time, 0 for untimed tables
    uint16_t ids[6] = {};
    uint8_t channel = 0;
    uint8_t pad[3] = {};
    bool operator<(const RowKey& o) const;
    bool operator==(const RowKey& o) const;
};
static_assert(sizeof(RowKey) == 32);

// The hash of the database's terms that rows which show values depend on:
// the units calibration and 0 dB level of every quantity.
uint64_t ShownTerms(const DbSettings& settings);
// The hash of a record's row, over the bytes its table's entry lists and,
// for a row that shows values, the form and the terms (ShownTerms).
uint64_t RowHashOf(const TableSpec& spec, const uint8_t* record, uint64_t terms);
// One past the last byte of a record that its row hash reads.
uint32_t HashedExtent(const TableSpec& spec);

RowKey KeyOf(const TableSpec& spec, const uint8_t* record);

// The key columns of a table: "glid, unit, point, ..., channel, recorded_at"
// (the plant comes before them).
std::string KeyColumns(const TableSpec& spec);
// The columns of the table's primary key after the plant: the key columns
// and, when the table is split by a column of its content, that column.
std::string PrimaryKeyColumns(const TableSpec& spec);
// The columns of a row as it is copied to the server: plant, the key
// columns, the content columns and row_hash.
std::string RowColumns(const TableSpec& spec);
// Writes plant, GLID, IDs, channel and recording time of a record.
void WriteKey(const TableSpec& spec, uint64_t plant, const uint8_t* record, CopyText& row);

}  // namespace tandrel::fleet
