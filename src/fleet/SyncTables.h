#pragma once
// What each table of a database becomes on the server: its columns, how a
// record is written as a row, and which of its bytes decide whether the row
// changed. A row's key is the record's own identity: the GLID of the
// database (the plant), the record's GLID and ID path, the channel for
// scalars and sample arrays, and the recording time for everything recorded.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fleet/CopyText.h"
#include "storage/Database.h"

namespace tandrel::fleet {

struct TableSpec {
    const char* name;  // server table
    Table local;
    bool samples;           // synced only when samples are asked for
    bool timed;             // keyed and partitioned by recorded_at
    bool channelInKey;      // the channel (record byte 2) is part of the key
    int idCount;            // ID columns in the key
    const char* idColumns;  // their names, comma separated
    // Content columns: names (comma separated) and their definitions.
    const char* contentColumns;
    const char* contentDefinitions;
    void (*writeContent)(const uint8_t* record, CopyText& row);
    // The record's bytes (offset, length) that decide whether its row changed.
    std::vector<std::pair<uint16_t, uint16_t>> hashed;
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

// The hash of a record's row, over the bytes its table's entry lists.
uint64_t RowHashOf(const TableSpec& spec, const uint8_t* record);
// One past the last byte of a record that its row hash reads.
uint32_t HashedExtent(const TableSpec& spec);

RowKey KeyOf(const TableSpec& spec, const uint8_t* record);

// The key columns of a table: "glid, unit, point, ..., channel, recorded_at"
// (the plant comes before them).
std::string KeyColumns(const TableSpec& spec);
// The columns of a row as it is copied to the server: plant, the key
// columns, the content columns and row_hash.
std::string RowColumns(const TableSpec& spec);
// Writes plant, GLID, IDs, channel and recording time of a record.
void WriteKey(const TableSpec& spec, uint64_t plant, const uint8_t* record, CopyText& row);

}  // namespace tandrel::fleet
