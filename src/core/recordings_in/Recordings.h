#pragma once
// Recordings made elsewhere, brought into the database: waveforms from
// Universal File Format files (dataset 58, ASCII and binary), CSV, WAV and
// MATLAB files, and trends of overall levels from CSV.
//
// Each reader turns the bytes of one file into a neutral recording (one
// channel per column, array or dataset: its values in the file's unit, its
// sample rate, unit and shaft speed where the file gives them) or says where
// the file is malformed. One writer then builds every record of every data set
// in memory and only then appends them, as the upload does: room reserved
// first, sample arrays before scalars before data sets, each table in one
// write. A file of which any part is refused writes nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class CTandrelDoc;

// ---- The neutral recording ----------------------------------------------------

struct ImportedChannel {
    std::string name;            // column, variable or dataset label, UTF-8
    std::vector<double> values;  // in `unit`
    double rate = 0.0;           // samples per second; 0 when the file gives none
    std::string unit;            // as the file names it; empty when it names none
    double rpm = 0.0;            // shaft speed the file gives; 0 none
};

struct ImportedFile {
    std::vector<ImportedChannel> channels;
};

// What a reader made of a file: the channels, or where the file is
// malformed ("line 12: ...", "byte 4096: ...", "dataset 2, line 40: ...").
struct ReadResult {
    ImportedFile file;
    std::string error;  // empty when the file was read
    bool ok() const { return error.empty(); }
};

// A universal file's datasets 58 (ASCII, or binary "58b" in either byte
// order), evenly spaced real time histories; other datasets are passed over.
// The shaft speed is read from an ID line that says "rpm NUMBER".
ReadResult ReadUff58(std::span<const uint8_t> bytes);
// A header line, then rows of time in seconds and one or more values,
// separated by commas, semicolons or tabs; the times evenly spaced. A column
// name may carry its unit in brackets: "DE (g)", "x [mm/s]".
ReadResult ReadCsvWaveform(std::string_view text);
// A WAV file of any sample format libsndfile reads; values as it scales
// them (full scale 1.0), one channel per channel of the file.
ReadResult ReadWav(std::span<const uint8_t> bytes);
// The real numeric vector named `variable` of a MATLAB file (any version
// libmatio reads); without a name, the only vector of 256 values or more.
// A scalar variable whose name ends in "RPM" gives the shaft speed, one named
// "fs" the sample rate.
ReadResult ReadMat(const std::string& path, const std::string& variable);

// Rows of a trend CSV: a header line, then time and value. A time is
// "YYYY-MM-DD HH:MM:SS" (or with a "T") or seconds after `start`.
struct TrendRow {
    int64_t time = 0;  // local seconds since 1970
    double value = 0.0;
};
struct TrendReadResult {
    std::vector<TrendRow> rows;
    std::string error;
    bool ok() const { return error.empty(); }
};
TrendReadResult ReadTrendCsv(std::string_view text, int64_t start);

// ---- Units ----------------------------------------------------------------------

// A unit of imported values: the quantity it measures (acceleration,
// velocity, displacement) and the factor into the unit the database keeps
// for that quantity (m/s², mm/s, µm).
struct ValueUnit {
    uint8_t quantity = 0;
    double toStored = 1.0;
};
// "g", "m/s2" ("m/s^2", "m/s²"), "mm/s", "m/s", "in/s" ("ips"), "um" ("µm"),
// "mm", "m", "mil", "in", any case; nothing for another text.
std::optional<ValueUnit> ParseValueUnit(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" (or with a "T") as local seconds since 1970.
std::optional<int64_t> ParseLocalTime(std::string_view text);

// ---- Into the database --------------------------------------------------------

// The longest waveform a data set holds, and the shortest.
inline constexpr uint32_t kLongestWaveform = 32768;
inline constexpr uint32_t kShortestWaveform = 256;

// The lengths of the data sets a recording of `samples` values becomes, in
// order: the longest waveforms while they fit, then the longest that fit of
// the rest; fewer than kShortestWaveform values at the end are left over.
std::vector<uint32_t> WaveformPieces(size_t samples);

enum class ImportFormat { Unknown, Uff, Csv, Wav, Mat };
// By the name's extension, else by the first bytes.
ImportFormat DetectFormat(const std::string& path, std::span<const uint8_t> head);

struct ImportRequest {
    std::string path;    // the file, for its bytes and for the messages
    bool toFree = true;  // free data, or the measure below
    uint16_t unit = 0, point = 0, measure = 0;
    bool trend = false;            // a trend CSV into an overall-level measure
    std::string variable;          // MATLAB: the array
    double rate = 0.0;             // where the file gives none; 0 none
    double rpm = 0.0;              // where the file gives none; 0 none
    std::string unitText;          // the unit of the values where the file names none
    std::optional<int64_t> start;  // the first recording's time; else the file's modification time
};

struct ImportedDataSet {
    uint16_t unit = 0, point = 0, measure = 0, id = 0;
};

struct ImportResult {
    bool ok = false;
    std::vector<ImportedDataSet> made;  // in order
    std::string error;                  // names the file and the place; nothing was written
    std::vector<std::string> notes;     // what the user should know (values left over)
};

// Reads the file, builds every record in memory and appends them; nothing is
// written when any part is refused. Syncs the tables and logs the import;
// the caller saves the document.
ImportResult ImportRecordings(CTandrelDoc& doc, const ImportRequest& request);

// The same for a file already read (tests, and callers that read it
// themselves): waveforms, or trend rows when request.trend.
ImportResult ImportWaveforms(CTandrelDoc& doc, const ImportRequest& request,
                             const ImportedFile& file);
ImportResult ImportTrend(CTandrelDoc& doc, const ImportRequest& request,
                         const std::vector<TrendRow>& rows);

}  // namespace tandrel
