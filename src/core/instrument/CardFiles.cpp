/*
 * Describes the fixed-size record files of an instrument card and answers questions about them on
 * disk: their paths, their sizes and whether they hold whole records. CardFileSet is the single
 * table that CardSpec, CardPath and OpenCardTable read. CardRoot ends the folder with a slash so
 * that CardPath can simply append a file name.
 */
#include "instrument/CardFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/DataRecords.h"
#include "storage/SchemeRecords.h"
#include "storage/TableFile.h"

namespace tandrel {

// Each entry gives the file, its name on the card, its record size, its key level and the record
// type it holds; Data and Scalars hold only the leading bytes of their records. The static_assert
// pins every size, so any change to a record's size fails the build.
const std::array<CardFileSpec, kCardFileCount>& CardFileSet() {
    static const std::array<CardFileSpec, kCardFileCount> files = {{
        {CardFile::Trains, "TRAINS.DAT", sizeof(UnitRecord), 0, "UnitRecord"},
        {CardFile::Routes, "ROUTES.DAT", sizeof(RouteRecord), 1, "RouteRecord"},
        {CardFile::RouteMeasures, "ROUTEMES.DAT", sizeof(MeasureInRouteRecord), 2,
         "MeasureInRouteRecord"},
        {CardFile::Measures, "MEASURES.DAT", sizeof(MeasureRecord), 2, "MeasureRecord"},
        {CardFile::Points, "POINTS.DAT", sizeof(PointRecord), 1, "PointRecord"},
        {CardFile::Diagrams, "DIAGRAMM.DAT", sizeof(SchemRecord), 1, "SchemRecord"},
        {CardFile::Fields, "FIELDS.DAT", sizeof(PointInSchemRecord), 2, "PointInSchemRecord"},
        {CardFile::Balance, "BALANCE.DAT", sizeof(BalanceRecord), 1, "BalanceRecord"},
        {CardFile::Data, "DATA.DAT", kInstrumentDataBytes, 3, "DataRecord, bytes 0-239"},
        {CardFile::Scalars, "SCALARS.DAT", kInstrumentScalarBytes, 4, "ScalarRecord, bytes 0-95"},
        {CardFile::Arrays, "ARRAYS.DAT", sizeof(ArrayRecord), 5, "ArrayRecord"},
    }};
    static_assert(sizeof(UnitRecord) == 4868 && sizeof(RouteRecord) == 116 &&
                  sizeof(MeasureInRouteRecord) == 68 && sizeof(MeasureRecord) == 236 &&
                  sizeof(PointRecord) == 116 && sizeof(SchemRecord) == 374088 &&
                  sizeof(PointInSchemRecord) == 60 && sizeof(BalanceRecord) == 1884 &&
                  kInstrumentDataBytes == 240 && kInstrumentScalarBytes == 96 &&
                  sizeof(ArrayRecord) == 564);
    return files;
}

// Indexes by the enumeration value, so the entries must stay in the enumeration's order.
const CardFileSpec& CardSpec(CardFile file) {
    return CardFileSet()[static_cast<size_t>(file)];
}

// An empty folder becomes "/".
std::string CardRoot(std::string_view folder) {
    std::string root(folder);
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// No separator is added, so root is expected to come from CardRoot.
std::string CardPath(std::string_view root, std::string_view fileName) {
    std::string path(root);
    path += fileName;
    return path;
}

std::string CardPath(std::string_view root, CardFile file) {
    return CardPath(root, CardSpec(file).name);
}

bool OpenCardTable(CTableFile& table, const std::string& path, CardFile file) {
    const CardFileSpec& spec = CardSpec(file);
    return table.Open(path, spec.recordSize, spec.keyLevel, false, false, false);
}

// Returns 0 for a missing, unopenable or non-regular file, just as for an empty one.
uint64_t CardFileSize(const std::string& path) {
    // Without blocking: a named pipe would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok ? static_cast<uint64_t>(st.st_size) : 0;
}

// A missing file counts as whole and a non-regular one does not. With 236-byte measure records,
// 472 bytes is whole and 500 is not.
bool CardFileIsWhole(const std::string& path, CardFile file) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) return false;
    return static_cast<uint64_t>(st.st_size) % CardSpec(file).recordSize == 0;
}

}  // namespace tandrel
