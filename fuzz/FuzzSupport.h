#pragma once
// What the fuzz targets and their seed program share: the layout of an input
// that carries several files, a scratch folder of the process's own, the
// small database that uploads go into, and the check that ends the process
// when a rule is broken (so that the fuzzer reports the input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "storage/ObjectKey.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::fuzz {

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

using Bytes = std::vector<uint8_t>;
using FileSet = std::vector<std::optional<Bytes>>;

// An input of several files is a run of chunks: one byte naming the file
// (its low seven bits, taken modulo the number of files), a length as 32
// bits little-endian, then that many bytes (fewer where the input ends), or,
// when the byte's top bit is set, nothing: the file grows by that many zero
// bytes. Chunks of the same file add up, to at most kMaxFileSize bytes; a
// file no chunk names is absent. JoinFiles writes long runs of zeros as such
// chunks, so that the mostly empty blocks of a database stay small inputs.
inline constexpr size_t kMaxFileSize = 4u << 20;
FileSet SplitFiles(const uint8_t* data, size_t size, size_t fileCount);
Bytes JoinFiles(const FileSet& files);

Bytes ReadBytes(const std::string& path);
// Absent files are removed, present ones written whole.
void WriteBytes(const std::string& path, const std::optional<Bytes>& bytes);

// A folder of this process's own, removed when the process ends normally;
// the program's settings are kept in it too.
const std::string& ProcessFolder();
// An empty folder `name` in the process folder (emptied when it exists).
std::string FreshFolder(const std::string& name);

// The database the uploads go into: the demo plant under a fixed GLID (so
// that cards made for it in another process belong to it), with one round
// of recordings already uploaded. Written as `path` (a .tdf path).
inline constexpr Glid kBaseGlid = 0x00000F0221A4D0B5ull;
bool WriteBaseDatabase(CTandrelDoc& doc, const std::string& path, std::string& error);

// The file names of a database beside its .tdf path: the .tdf, the track,
// then each table followed by its index, in table order.
std::vector<std::string> DatabaseFiles(const std::string& tdfPath);

// The live records of every table of an open database (valid byte not 0).
std::vector<uint32_t> LiveCounts(CTandrelDoc& doc);
// The keys of the live data sets (GLID, unit, point, measure, data set).
std::vector<ObjectKey> LiveDataSets(CTandrelDoc& doc);

}  // namespace tandrel::fuzz
