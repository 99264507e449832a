// The readers of recordings made elsewhere: bytes in, channels out, or the
// place where the file is malformed.
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/Clock.h"
#include "platform/TimeText.h"
#include "recordings_in/Recordings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Looks a message up by its string id.
std::string S(unsigned id) {
    return LoadString(id);
}

// Location prefixes for error messages, built from localised format strings.
std::string AtLine(size_t line) {
    return FormatText(S(str::kImportAtLine).c_str(), static_cast<unsigned>(line));
}

std::string AtByte(uint64_t offset) {
    return FormatText(S(str::kImportAtByte).c_str(), static_cast<unsigned long long>(offset));
}

std::string AtDataset(size_t dataset) {
    return FormatText(S(str::kImportAtDataset).c_str(), static_cast<unsigned>(dataset));
}

// Joins a location and a message with ": ", or gives the message alone when there is no location.
std::string Problem(const std::string& where, const std::string& what) {
    return where.empty() ? what : where + ": " + what;
}

// Shows at most the first 40 characters, so a long bad field cannot flood the message.
std::string BadNumber(std::string_view text) {
    std::string shown(text.substr(0, 40));
    return FormatText(S(str::kImportBadNumber).c_str(), shown.c_str());
}

// Casts through unsigned char so that bytes above 127 are safe to pass to isspace.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A finite decimal number making up the whole text; Fortran's "D" exponent too.
std::optional<double> Number(std::string_view text) {
    text = Trim(text);
    // Texts over 64 characters are refused, so the copy fits the 65-byte buffer together with its
    // terminator.
    if (text.empty() || text.size() > 64) return std::nullopt;
    char buffer[65];
    size_t n = 0;
    // Every D or d becomes E, so "1.5D-03" reads as 1.5E-03.
    for (char c : text) buffer[n++] = (c == 'D' || c == 'd') ? 'E' : c;
    buffer[n] = 0;
    const char* begin = buffer;
    // std::from_chars does not take a leading '+', so one is skipped here.
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(begin, buffer + n, value);
    // The whole text must be used: "1.5x" fails, out-of-range values fail through ec, and "inf" or
    // "nan", which from_chars accepts, fail the isfinite test.
    if (ec != std::errc() || end != buffer + n || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Decimal only, with no '+' skip, so "+5" fails. Empty text, text with anything after the digits,
// and overflow all give nothing.
std::optional<long long> Integer(std::string_view text) {
    text = Trim(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits on runs of whitespace; a blank line gives no words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t from = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > from) out.push_back(line.substr(from, i - from));
    }
    return out;
}

// The sample rate of an increment written with few digits (1/12000 as
// 8.33333e-05): a whole number of samples per second when it is that close.
double RateOf(double increment) {
    // For an increment of 8.33333e-05 the rate is about 12000.0048, within 1.2 of 12000, so the
    // result is 12000. For 0.3 the rate 3.333 is kept as it is.
    const double rate = 1.0 / increment;
    const double whole = std::round(rate);
    return std::fabs(rate - whole) <= 1e-4 * rate ? whole : rate;
}

// Lines of a text with their starting offsets; CR LF and LF alike.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : m_text(text) {}
    // The returned line excludes the '\n' and any trailing '\r'. A last line without a newline is
    // still returned, and a text ending in '\n' gives no extra empty line.
    bool Next(std::string_view& line) {
        if (m_pos >= m_text.size()) return false;
        m_start = m_pos;
        size_t end = m_text.find('\n', m_pos);
        if (end == std::string_view::npos) end = m_text.size();
        line = m_text.substr(m_pos, end - m_pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        m_pos = end + 1;
        ++m_number;
        return true;
    }
    size_t number() const { return m_number; }  // of the last line read, from 1
    size_t start() const { return m_start; }    // its offset
    size_t position() const { return m_pos; }   // where the next line starts
    // Moves where the next line starts without changing the line count, so line numbers after a
    // Seek ignore any lines in the skipped bytes.
    void Seek(size_t pos) { m_pos = pos; }
    void SetNumber(size_t n) { m_number = n; }

  private:
    std::string_view m_text;
    size_t m_pos = 0, m_start = 0, m_number = 0;
};

// "rpm 1797" (or "RPM: 1797.5", "1797 rpm") in an ID line: the shaft speed.
double RpmIn(std::string_view line) {
    const auto words = Words(line);
    for (size_t k = 0; k < words.size(); ++k) {
        // Lowercases the word and strips trailing ':' and '=', so "RPM:" and "rpm=" both match.
        // "rpm=1797" written as one word does not.
        std::string w(words[k]);
        std::transform(w.begin(), w.end(), w.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        while (!w.empty() && (w.back() == ':' || w.back() == '=')) w.pop_back();
        if (w != "rpm") continue;
        // The word after is tried before the word before. Only positive numbers count; otherwise
        // the search goes on to later words.
        if (k + 1 < words.size())
            if (auto v = Number(words[k + 1]); v && *v > 0) return *v;
        if (k > 0)
            if (auto v = Number(words[k - 1]); v && *v > 0) return *v;
    }
    return 0.0;
}

// A fixed-width field of a UFF line: columns [from, from + width), or what is there.
std::string_view Field(std::string_view line, size_t from, size_t width) {
    // Short lines give an empty or shortened field instead of reading out of range.
    if (from >= line.size()) return {};
    return line.substr(from, std::min(width, line.size() - from));
}

// The eleven text records of a dataset 58 after its header line.
struct Uff58Head {
    double rpm = 0.0;
    std::string name;
    int ordinateType = 0;  // 2 real single, 4 real double, 5 and 6 complex
    // The count that record 7 states; the values that follow must match it exactly.
    long long points = 0;
    bool even = false;
    double increment = 0.0;
    std::string unit;
};

// Reads records 1-11; false with error set.
bool ReadUff58Head(LineReader& lines, Uff58Head& head, std::string& error,
                   const std::string& where) {
    std::string_view line;
    // Reads the next line, or sets a truncation error at the dataset.
    auto need = [&]() {
        if (lines.Next(line)) return true;
        error = Problem(where, S(str::kImportTruncated));
        return false;
    };
    // Records 1–5 are ID lines. The name comes from record 1, and the rpm from the first of them
    // that holds one.
    for (int id = 1; id <= 5; ++id) {
        if (!need()) return false;
        if (id == 1) head.name = std::string(Trim(line));
        if (const double rpm = RpmIn(line); rpm > 0 && head.rpm == 0) head.rpm = rpm;
    }
    if (!need()) return false;  // record 6: the function type (1 time response) first
    const auto dof = Words(line);
    // Stays -1 when record 6 is empty or its first word is not an integer.
    long long function = -1;
    if (!dof.empty())
        if (const auto f = Integer(dof[0])) function = *f;
    // Kept so that a wrong function type is reported at record 6 rather than at record 8.
    const size_t functionLine = lines.number();
    if (!need()) return false;  // record 7: the data's form
    const auto form = Words(line);
    const std::string here = where + ", " + AtLine(lines.number());
    if (form.size() < 5) {
        error = Problem(here, S(str::kImportTruncated));
        return false;
    }
    // The fourth word is not used here.
    const auto type = Integer(form[0]), points = Integer(form[1]), spacing = Integer(form[2]);
    const auto increment = Number(form[4]);
    if (!type || !points || !spacing) {
        error = Problem(here, BadNumber(!type ? form[0] : !points ? form[1] : form[2]));
        return false;
    }
    if (!increment) {
        error = Problem(here, BadNumber(form[4]));
        return false;
    }
    head.ordinateType = static_cast<int>(*type);
    head.points = *points;
    head.even = *spacing == 1;
    head.increment = *increment;
    // Only evenly spaced real single or double data with a positive increment and 0 to 2^31 points
    // passes.
    if ((head.ordinateType != 2 && head.ordinateType != 4) || !head.even || head.increment <= 0.0 ||
        head.points < 0 || head.points > (1LL << 31)) {
        error = Problem(here, S(str::kImportNotTimeHistory));
        return false;
    }
    if (!need()) return false;  // record 8: the abscissa, whose data type 17 is time
    const auto abscissa = Words(line);
    // Accepted when either record 6 says time response or record 8 gives data type 17.
    const bool timeAxis = !abscissa.empty() && Integer(abscissa[0]) == 17;
    if (function != 1 && !timeAxis) {
        // A spectrum or a transfer function is no waveform.
        error = Problem(where + ", " + AtLine(functionLine), S(str::kImportNotTimeHistory));
        return false;
    }
    if (!need()) return false;  // record 9: the ordinate, whose unit the values are in
    // Spec data type, three exponents (I10, 3 I5), axis label and unit label (1X, A20 each).
    head.unit = std::string(Trim(Field(line, 47, 20)));
    if (head.unit == "NONE") head.unit.clear();
    if (!need()) return false;  // record 10
    if (!need()) return false;  // record 11
    return true;
}

// Whitespace around the "-1" is allowed, as in the usual right-aligned form.
bool IsDelimiter(std::string_view line) {
    return Trim(line) == "-1";
}

// Past the UTF-8 byte order mark that spreadsheet programs write first.
std::string_view WithoutBom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The first line that holds anything; false when the text has none.
bool FirstFilledLine(LineReader& lines, std::string_view& line) {
    while (lines.Next(line))
        if (!Trim(line).empty()) return true;
    return false;
}

}  // namespace

// ---- Universal File Format ----------------------------------------------------------

ReadResult ReadUff58(std::span<const uint8_t> bytes) {
    ReadResult out;
    // One view serves both the text records and the binary data of 58b datasets.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    LineReader lines(text);
    std::string_view line;
    size_t dataset = 0;  // datasets 58 seen, from 1
    bool anyLine = false;
    // Blank lines between datasets are skipped; any other line outside a dataset must be a
    // delimiter.
    while (lines.Next(line)) {
        if (Trim(line).empty()) continue;
        anyLine = true;
        if (!IsDelimiter(line)) {
            out.error = Problem(AtLine(lines.number()), S(str::kImportUnknownFormat));
            return out;
        }
        // A delimiter on the last line ends the reading normally.
        if (!lines.Next(line)) break;  // a closing delimiter at the end
        const auto words = Words(line);
        const std::string_view kind = words.empty() ? std::string_view{} : words[0];
        if (kind != "58" && kind != "58b") {
            // Another dataset: passed over up to its closing delimiter. Only
            // text datasets are known here; a binary one of another number
            // cannot be walked, so it ends the reading as malformed.
            if (!kind.empty() && kind.back() == 'b') {
                out.error = Problem(AtLine(lines.number()), S(str::kImportNotTimeHistory));
                return out;
            }
            bool closed = false;
            while (lines.Next(line))
                if (IsDelimiter(line)) {
                    closed = true;
                    break;
                }
            if (!closed) {
                out.error = Problem(AtLine(lines.number()), S(str::kImportTruncated));
                return out;
            }
            continue;
        }
        // Counts only datasets 58 and 58b, so dataset 2 in messages means the second time history.
        ++dataset;
        const std::string where = AtDataset(dataset);
        Uff58Head head;
        bool littleEndian = true;
        uint64_t binaryBytes = 0;
        // Only words 1, 2 and 4 are used; the count of text lines is taken from the fixed eleven
        // records instead.
        if (kind == "58b") {
            // 6A1 "    58b", byte order (1 little, 2 big), float format (2 IEEE),
            // text lines that follow, bytes of data that follow.
            if (words.size() < 5) {
                out.error =
                    Problem(where + ", " + AtLine(lines.number()), S(str::kImportTruncated));
                return out;
            }
            const auto order = Integer(words[1]), format = Integer(words[2]),
                       count = Integer(words[4]);
            if (!order || !format || !count || (*order != 1 && *order != 2) || *format != 2 ||
                *count < 0) {
                out.error =
                    Problem(where + ", " + AtLine(lines.number()), S(str::kImportNotTimeHistory));
                return out;
            }
            littleEndian = *order == 1;
            binaryBytes = static_cast<uint64_t>(*count);
        }
        if (!ReadUff58Head(lines, head, out.error, where)) return out;
        // Ordinate type 2 holds 4-byte floats and type 4 holds 8-byte doubles.
        const size_t width = head.ordinateType == 2 ? 4 : 8;
        ImportedChannel channel;
        channel.name = head.name;
        channel.rate = RateOf(head.increment);
        channel.unit = head.unit;
        channel.rpm = head.rpm;
        channel.values.reserve(static_cast<size_t>(head.points));
        if (kind == "58b") {
            // The binary data starts right after the line of record 11.
            const uint64_t from = lines.position();
            // The stated byte count must be exactly points × width: 1024 doubles need 8192 bytes.
            if (binaryBytes != static_cast<uint64_t>(head.points) * width) {
                out.error = Problem(where + ", " + AtByte(from), S(str::kImportNotTimeHistory));
                return out;
            }
            if (from + binaryBytes > text.size()) {
                out.error = Problem(where + ", " + AtByte(text.size()), S(str::kImportTruncated));
                return out;
            }
            // Bytes are reversed only when the file's order differs from the machine's.
            const bool swap = littleEndian != (std::endian::native == std::endian::little);
            for (long long k = 0; k < head.points; ++k) {
                uint8_t b[8];
                // Copies into a local buffer first, so unaligned data and byte reversal are both
                // handled before the bit copy.
                std::memcpy(b, bytes.data() + from + k * width, width);
                if (swap) std::reverse(b, b + width);
                double v;
                if (width == 4) {
                    float f;
                    std::memcpy(&f, b, 4);
                    v = f;
                } else {
                    std::memcpy(&v, b, 8);
                }
                if (!std::isfinite(v)) {
                    out.error =
                        Problem(where + ", " + AtByte(from + k * width), S(str::kImportNotFinite));
                    return out;
                }
                channel.values.push_back(v);
            }
            // After the Seek, the next line read starts with whatever follows the data on its
            // line, which is why the delimiter may sit on that same line.
            lines.Seek(from + binaryBytes);
            // The closing delimiter follows the data, on the same line or the next.
            std::string_view rest;
            bool closed = false;
            // The first non-blank line after the data must be the delimiter.
            while (lines.Next(rest)) {
                if (Trim(rest).empty()) continue;
                closed = IsDelimiter(rest);
                break;
            }
            if (!closed) {
                out.error =
                    Problem(where + ", " + AtByte(from + binaryBytes), S(str::kImportTruncated));
                return out;
            }
        } else {
            // Text values may be spread over lines with any number per line, up to the delimiter.
            bool closed = false;
            while (lines.Next(line)) {
                if (IsDelimiter(line)) {
                    closed = true;
                    break;
                }
                for (std::string_view w : Words(line)) {
                    const auto v = Number(w);
                    if (!v) {
                        out.error = Problem(where + ", " + AtLine(lines.number()), BadNumber(w));
                        return out;
                    }
                    channel.values.push_back(*v);
                }
            }
            if (!closed) {
                out.error =
                    Problem(where + ", " + AtLine(lines.number()), S(str::kImportTruncated));
                return out;
            }
            // A count that does not match is refused: 1000 values read for 1024 stated reports
            // 1000 and 1024.
            if (channel.values.size() != static_cast<size_t>(head.points)) {
                out.error = Problem(where + ", " + AtLine(lines.number()),
                                    FormatText(S(str::kImportTooFewValues).c_str(),
                                               static_cast<unsigned>(channel.values.size()),
                                               static_cast<unsigned>(head.points)));
                return out;
            }
        }
        out.file.channels.push_back(std::move(channel));
    }
    // A file whose lines were all blank reports an unknown format; datasets with no 58 among them
    // report that none was found.
    if (out.file.channels.empty())
        out.error = anyLine ? S(str::kImportNoDataset58) : S(str::kImportUnknownFormat);
    return out;
}

// ---- CSV ----------------------------------------------------------------------------

namespace {

// Tab is checked before semicolon and semicolon before comma, so a header "t;x,y" splits on ';'. A
// header with none of them splits on ','.
char DelimiterOf(std::string_view header) {
    for (char c : {'\t', ';', ','})
        if (header.find(c) != std::string_view::npos) return c;
    return ',';
}

// Splits on every delimiter, even inside quotes, then trims each field and strips one pair of
// enclosing quotes. A trailing delimiter gives a last empty field, and an empty line gives one
// empty field.
std::vector<std::string_view> Fields(std::string_view line, char delimiter) {
    std::vector<std::string_view> out;
    size_t from = 0;
    while (true) {
        const size_t at = line.find(delimiter, from);
        std::string_view f = Trim(line.substr(from, at == std::string_view::npos ? at : at - from));
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        out.push_back(f);
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return out;
}

// "DE (g)" or "x [mm/s]": the unit in the brackets at the end of a name.
std::string UnitInName(std::string_view name) {
    name = Trim(name);
    if (name.empty()) return {};
    const char close = name.back();
    // Only names ending in ')' or ']' can hold a unit.
    const char open = close == ')' ? '(' : close == ']' ? '[' : 0;
    if (!open) return {};
    // Uses the last opener, so "DE (g)" gives "g" and "x [mm/s]" gives "mm/s".
    const size_t at = name.rfind(open);
    if (at == std::string_view::npos) return {};
    return std::string(Trim(name.substr(at + 1, name.size() - at - 2)));
}

}  // namespace

ReadResult ReadCsvWaveform(std::string_view text) {
    ReadResult out;
    // The first filled line is the header. Column 0 holds the times and each further column
    // becomes a channel named by its header.
    LineReader lines(WithoutBom(text));
    std::string_view line;
    if (!FirstFilledLine(lines, line)) {
        out.error = S(str::kImportUnknownFormat);
        return out;
    }
    const char delimiter = DelimiterOf(line);
    const auto header = Fields(line, delimiter);
    // A time column plus at least one channel are needed.
    if (header.size() < 2) {
        out.error =
            Problem(AtLine(lines.number()), FormatText(S(str::kImportFieldCount).c_str(),
                                                       static_cast<unsigned>(header.size()), 2u));
        return out;
    }
    const size_t columns = header.size();
    std::vector<ImportedChannel> channels(columns - 1);
    for (size_t c = 1; c < columns; ++c) {
        channels[c - 1].name = std::string(header[c]);
        channels[c - 1].unit = UnitInName(header[c]);
    }
    std::vector<double> times;
    std::vector<size_t> lineOf;
    // Every non-blank row must have as many fields as the header, and every field, time included,
    // must be a number.
    while (lines.Next(line)) {
        if (Trim(line).empty()) continue;
        const auto fields = Fields(line, delimiter);
        if (fields.size() != columns) {
            out.error =
                Problem(AtLine(lines.number()), FormatText(S(str::kImportFieldCount).c_str(),
                                                           static_cast<unsigned>(fields.size()),
                                                           static_cast<unsigned>(columns)));
            return out;
        }
        for (size_t c = 0; c < columns; ++c) {
            const auto v = Number(fields[c]);
            if (!v) {
                out.error = Problem(AtLine(lines.number()), BadNumber(fields[c]));
                return out;
            }
            if (c == 0)
                times.push_back(*v);
            else
                channels[c - 1].values.push_back(*v);
        }
        // Keeps the line number of each row, so a bad step can be reported at the row that ends
        // it.
        lineOf.push_back(lines.number());
    }
    // Two rows are the least that give a step.
    if (times.size() < 2) {
        out.error = Problem(AtLine(lines.number()),
                            FormatText(S(str::kImportTooFewValues).c_str(),
                                       static_cast<unsigned>(times.size()), kShortestWaveform));
        return out;
    }
    // Even spacing, within what the printed digits of the times allow: each
    // step near the usual one (a missing row stands out), the rate from the
    // whole span (rounded steps do not add up to a drift).
    std::vector<double> steps(times.size() - 1);
    for (size_t k = 1; k < times.size(); ++k) steps[k - 1] = times[k] - times[k - 1];
    std::vector<double> sorted = steps;
    // nth_element works on a copy, so steps keeps its order for the error line.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double usual = sorted[sorted.size() / 2];
    // The span divided by the step count: times 0 and 0.999 over 1000 rows give 0.001.
    const double step = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    for (size_t k = 0; k < steps.size(); ++k)
        if (!(usual > 0.0) || std::fabs(steps[k] - usual) > 0.25 * usual) {
            out.error = Problem(AtLine(lineOf[k + 1]), S(str::kImportUnevenTime));
            return out;
        }
    // Every channel gets the one rate taken from the time column.
    const double rate = RateOf(step);
    for (auto& c : channels) c.rate = rate;
    out.file.channels = std::move(channels);
    return out;
}

// ---- Trend CSV ----------------------------------------------------------------------

std::optional<int64_t> ParseLocalTime(std::string_view text) {
    // Nothing when the text is not a time that ParseTimeText reads; otherwise epoch seconds.
    const std::optional<SystemTime> t = ParseTimeText(Trim(text));
    if (!t) return std::nullopt;
    return ToEpochSeconds(*t);
}

// Each row holds a time and a value. The time is either time text or seconds after start, rounded
// down: with start 1000, "12.7" gives 1012 and "-0.5" gives 999.
TrendReadResult ReadTrendCsv(std::string_view text, int64_t start) {
    TrendReadResult out;
    LineReader lines(WithoutBom(text));
    std::string_view line;
    if (!FirstFilledLine(lines, line)) {
        out.error = S(str::kImportUnknownFormat);
        return out;
    }
    const char delimiter = DelimiterOf(line);
    // The header is used only for its delimiter and field count; its names are not kept.
    const size_t columns = Fields(line, delimiter).size();
    if (columns != 2) {
        out.error = Problem(AtLine(lines.number()), FormatText(S(str::kImportFieldCount).c_str(),
                                                               static_cast<unsigned>(columns), 2u));
        return out;
    }
    while (lines.Next(line)) {
        if (Trim(line).empty()) continue;
        const auto fields = Fields(line, delimiter);
        if (fields.size() != 2) {
            out.error = Problem(AtLine(lines.number()),
                                FormatText(S(str::kImportFieldCount).c_str(),
                                           static_cast<unsigned>(fields.size()), 2u));
            return out;
        }
        TrendRow row;
        // Time text is tried before a plain number of seconds.
        if (const auto when = ParseLocalTime(fields[0])) {
            row.time = *when;
        } else if (const auto seconds = Number(fields[0])) {
            row.time = start + static_cast<int64_t>(std::floor(*seconds));
        } else {
            const std::string shown(fields[0].substr(0, 40));
            out.error = Problem(AtLine(lines.number()),
                                FormatText(S(str::kImportBadTime).c_str(), shown.c_str()));
            return out;
        }
        const auto value = Number(fields[1]);
        if (!value) {
            out.error = Problem(AtLine(lines.number()), BadNumber(fields[1]));
            return out;
        }
        row.value = *value;
        out.rows.push_back(row);
    }
    // A file with a header and no rows reports 0 of 1 values.
    if (out.rows.empty())
        out.error = Problem(AtLine(lines.number()),
                            FormatText(S(str::kImportTooFewValues).c_str(), 0u, 1u));
    return out;
}

// ---- WAV ----------------------------------------------------------------------------

namespace {

// A read position over the caller's bytes for libsndfile's virtual I/O. The bytes must outlive the
// SNDFILE, which ReadWav closes before returning.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
// SEEK_SET counts from 0, SEEK_CUR from the current position, and anything else from the end. The
// result is clamped to [0, size].
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? m->pos + offset
                                         : size + offset;
    m->pos = std::clamp<sf_count_t>(to, 0, size);
    return m->pos;
}
// Copies at most what remains, giving 0 at the end or when the position is past it.
sf_count_t MemRead(void* buffer, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
    if (n > 0) std::memcpy(buffer, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
// Writing is refused, since the file is opened only for reading.
sf_count_t MemWrite(const void*, sf_count_t, void*) {
    return 0;  // read only
}
sf_count_t MemTell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

// RIFF stores its sizes little endian.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Where the data chunk of a RIFF WAVE file says it ends; nothing for other files.
std::optional<uint64_t> WavDataEnd(std::span<const uint8_t> b) {
    // Walks the chunks after the 12-byte RIFF header and returns the end of the first "data"
    // chunk, even past the file's end. A data chunk at 36 with size 1000 ends at 1044.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    uint64_t at = 12;
    while (at + 8 <= b.size()) {
        const uint64_t size = Le32(b.data() + at + 4);
        if (std::memcmp(b.data() + at, "data", 4) == 0) return at + 8 + size;
        // A chunk of size 9 is followed by one pad byte, so the next chunk starts 18 bytes on.
        at += 8 + size + (size & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

}  // namespace

ReadResult ReadWav(std::span<const uint8_t> bytes) {
    ReadResult out;
    // libsndfile reads a data chunk cut short as a shorter recording; a file
    // that lost its end is refused here instead.
    if (const auto end = WavDataEnd(bytes); end && *end > bytes.size()) {
        out.error = Problem(AtByte(bytes.size()), S(str::kImportTruncated));
        return out;
    }
    // Lives on the stack until sf_close, which happens on every path below.
    MemoryFile memory{bytes, 0};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) {
        // Passing nullptr asks libsndfile for the error of the last failed open.
        out.error = FormatText(S(str::kImportCannotRead).c_str(), sf_strerror(nullptr));
        return out;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(file);
        out.error = S(str::kImportNotTimeHistory);
        return out;
    }
    const size_t frames = static_cast<size_t>(info.frames);
    const size_t channels = static_cast<size_t>(info.channels);
    // libsndfile gives the samples interleaved, one frame holding all channels.
    std::vector<double> interleaved(frames * channels);
    const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    // Fewer frames than the header states means the data ends early.
    if (got != info.frames) {
        // The header promises more frames than the file holds.
        out.error = Problem(AtByte(bytes.size()), S(str::kImportTruncated));
        return out;
    }
    out.file.channels.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
        auto& ch = out.file.channels[c];
        ch.name = "channel " + std::to_string(c + 1);
        ch.rate = info.samplerate;
        ch.values.resize(frames);
        // Sample k of channel c sits at k × channels + c: with two channels, channel 2 takes
        // indices 1, 3, 5 and so on.
        for (size_t k = 0; k < frames; ++k) ch.values[k] = interleaved[k * channels + c];
    }
    // A non-finite sample in any channel refuses the file.
    for (const auto& ch : out.file.channels)
        for (double v : ch.values)
            if (!std::isfinite(v)) {
                out.error = S(str::kImportNotFinite);
                return out;
            }
    return out;
}

// ---- Units --------------------------------------------------------------------------

std::optional<ValueUnit> ParseValueUnit(std::string_view text) {
    // Lowercases and drops every space, so "MM / S" becomes "mm/s".
    std::string t;
    for (unsigned char c : Trim(text))
        if (!std::isspace(c)) t += static_cast<char>(std::tolower(c));
    // "µ" (U+00B5) and "μ" (U+03BC) as "u", "²" as "2".
    auto replace = [&t](std::string_view from, std::string_view to) {
        // Replaces every occurrence, not just the first.
        for (size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, from.size(), to);
    };
    replace("\xC2\xB5", "u");
    replace("\xCE\xBC", "u");
    replace("\xC2\xB2", "2");
    replace("^2", "2");
    // After these replacements "m/sec^2" reads as "m/s2".
    replace("/sec", "/s");
    constexpr double kG = 9.80665;
    // Quantity 0 holds the accelerations, with factors to m/s². Quantity 1 holds the velocities,
    // with factors to mm/s, and quantity 2 the displacements, with factors to µm: "in/s" gives
    // 25.4 and "mil" gives 25.4.
    static const struct {
        const char* name;
        uint8_t quantity;
        double factor;
    } kUnits[] = {
        {"g", 0, kG},      {"m/s2", 0, 1.0},  {"mm/s2", 0, 1e-3}, {"mm/s", 1, 1.0}, {"m/s", 1, 1e3},
        {"in/s", 1, 25.4}, {"ips", 1, 25.4},  {"um", 2, 1.0},     {"mm", 2, 1e3},   {"m", 2, 1e6},
        {"mil", 2, 25.4},  {"mils", 2, 25.4}, {"in", 2, 25400.0},
    };
    // Only an exact match counts, so unknown spellings give nothing.
    for (const auto& u : kUnits)
        if (t == u.name) return ValueUnit{u.quantity, u.factor};
    return std::nullopt;
}

}  // namespace tandrel
