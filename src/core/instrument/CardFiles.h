#pragma once
// The files of the instrument's memory card. Every .DAT file is a plain table
// (fixed-size records from offset 0, no header, no index file, no reserved
// record) in the layout of the database record of the same kind; the data
// files hold only the instrument's front part of the database records.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "editing/MeasureRules.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTableFile;

enum class CardFile : uint8_t {
    Trains,         // UnitRecord
    Routes,         // RouteRecord
    RouteMeasures,  // MeasureInRouteRecord
    Measures,       // MeasureRecord
    Points,         // PointRecord
    Diagrams,       // SchemRecord, picture pixels in the instrument's bit order
    Fields,         // PointInSchemRecord
    Balance,        // BalanceRecord
    Data,           // the first 240 bytes of a DataRecord
    Scalars,        // the first 96 bytes of a ScalarRecord
    Arrays,         // ArrayRecord
};
inline constexpr int kCardFileCount = 11;

struct CardFileSpec {
    CardFile file;
    const char* name;     // in the card's root, exactly so spelt
    uint32_t recordSize;  // bytes per record
    uint8_t keyLevel;     // slot that receives the record's own ID
    const char* layout;   // the record layout, for messages and listings
};

// The eleven table files in the order of CardFile.
const std::array<CardFileSpec, kCardFileCount>& CardFileSet();
const CardFileSpec& CardSpec(CardFile file);

// The other files in the root.
inline constexpr const char* kCardGlobalsFile = "GLOBALS.DAT";  // instrument settings, not read
inline constexpr uint32_t kCardGlobalsSize = 84;
inline constexpr const char* kCardDateTimeFile = "DATETIME.STG";  // made empty by detection
inline constexpr const char* kCardReportFile = "Report.txt";      // the instrument's 8-bit texts
inline constexpr const char* kCardDbReportFile = "DBReport.txt";

// A card root always ends in a separator, so that file names are appended
// to it directly.
std::string CardRoot(std::string_view folder);
std::string CardPath(std::string_view root, CardFile file);
std::string CardPath(std::string_view root, std::string_view fileName);

// Opens (creating when missing) the card file at `path` as a plain table with
// the file's record size and key level.
bool OpenCardTable(CTableFile& table, const std::string& path, CardFile file);
inline bool OpenCardTable(CTableFile& table, std::string_view root, CardFile file) {
    return OpenCardTable(table, CardPath(root, file), file);
}

// Size of a file as the card rules take it: the file opened for reading; a
// file that cannot be opened (or that is no regular file) counts as 0 bytes.
uint64_t CardFileSize(const std::string& path);

// Whether the file is missing or holds a whole number of records of its kind.
bool CardFileIsWhole(const std::string& path, CardFile file);

// Measures whose band parameters count harmonics (InstrumentScalesParameters)
// carry them on the card multiplied by this factor, at measure offsets 144,
// 148 and 152.
inline constexpr float kCardHarmonicScale = kInstrumentOrderFactor;

}  // namespace tandrel
