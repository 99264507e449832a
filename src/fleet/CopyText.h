#pragma once
// Rows in the text form of COPY, written straight into a buffer that is sent
// to the server whenever it has grown large: fields separated by TAB, rows
// ended by a newline, NULL as \N, texts with backslash, TAB, newline and
// carriage return escaped. Values never pass through SQL text.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/StableHash.h"
#include "storage/RecordHeader.h"

namespace tandrel::fleet {

class CopyText {
  public:
    // sink receives the buffered rows whenever more than flushBytes are waiting.
    explicit CopyText(std::function<void(std::string_view)> sink, size_t flushBytes = 1 << 20);

    void Int(int64_t v);
    // A 64-bit GLID as the signed bigint with the same bits.
    void Glid(uint64_t v);
    // NaN (a value that is not set) is NULL.
    void Real(float v);
    void Bool(bool v);
    void Null();
    // UTF-8 text; bytes that are not well-formed UTF-8 become U+FFFD, so the
    // server never refuses a row for its encoding.
    void Text(std::string_view utf8);
    // A code-page field of a record: its text up to the first zero.
    void Field(const char* field, size_t width);
    template <size_t N>
    void Field(const char (&field)[N]) {
        Field(field, N);
    }
    // A recording or creation stamp as the local time it names,
    // "YYYY-MM-DD HH:MM:SS" (a timestamp, or a timestamptz read in the
    // session's time zone).
    void Stamp(const RecordStamp& s);
    // The day of a stamp, "YYYY-MM-DD" (as a timestamptz: its local midnight).
    void Day(const RecordStamp& s);
    // real[] of n values, NaN elements as NULL.
    void RealArray(const float* values, int n);
    // bytea in hex form.
    void Bytes(const void* data, size_t n);
    void EndRow();

    // Sends what is waiting.
    void Flush();
    uint64_t rows() const { return m_rows; }

  private:
    void StampText(const RecordStamp& s, bool withTime);
    void Separate() {
        if (m_fieldInRow) m_buffer.push_back('\t');
        m_fieldInRow = true;
    }
    std::function<void(std::string_view)> m_sink;
    size_t m_flushBytes;
    std::string m_buffer;
    bool m_fieldInRow = false;
    uint64_t m_rows = 0;
};

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD (paths and host names may hold any bytes).
std::string ValidUtf8(std::string_view text);

// A stamp as the time it names, with any field out of its range brought into
// it (the server refuses impossible dates, and the stamp is part of a key).
struct StampTime {
    int year, month, day, hour, minute, second;
};
StampTime NormalizedStamp(const RecordStamp& s);
// Months since year 0 of a stamp, for the monthly partitions.
inline int StampMonth(const RecordStamp& s) {
    const StampTime t = NormalizedStamp(s);
    return t.year * 12 + (t.month - 1);
}

// Row hashes of records, stored on the server.
using RowHash = StableHash;

}  // namespace tandrel::fleet
