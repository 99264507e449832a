#include "fleet/CopyText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Utf8.h"
#include "storage/RecordText.h"

namespace tandrel::fleet {

CopyText::CopyText(std::function<void(std::string_view)> sink, size_t flushBytes)
    : m_sink(std::move(sink)), m_flushBytes(flushBytes) {
    m_buffer.reserve(flushBytes + 4096);
}

void CopyText::Int(int64_t v) {
    Separate();
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    m_buffer.append(text, r.ptr);
}

void CopyText::Glid(uint64_t v) {
    Int(static_cast<int64_t>(v));
}

void CopyText::Real(float v) {
    if (std::isnan(v)) return Null();
    Separate();
    if (std::isinf(v)) {
        m_buffer += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    m_buffer.append(text, r.ptr);
}

void CopyText::Bool(bool v) {
    Separate();
    m_buffer.push_back(v ? 't' : 'f');
}

void CopyText::Null() {
    Separate();
    m_buffer += "\\N";
}

namespace {

// Appends s with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD and, for COPY, its special characters escaped. NUL is dropped: the
// server keeps none in a text.
void AppendUtf8(std::string& out, std::string_view s, bool forCopy) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            if (c == 0) continue;
            if (forCopy && (c == '\\' || c == '\t' || c == '\n' || c == '\r')) {
                out.push_back('\\');
                out.push_back(c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\');
                continue;
            }
            out.push_back(static_cast<char>(c));
            continue;
        }
        const size_t start = i;
        const char32_t cp = utf8::Next(s, i);
        std::string encoded;
        utf8::Append(encoded, cp);
        const bool wellFormed = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) &&
                                s.compare(start, i - start, encoded) == 0;
        if (wellFormed) {
            out += encoded;
        } else {
            out += "\xEF\xBF\xBD";
            i = start + 1;
        }
    }
}

}  // namespace

void CopyText::Text(std::string_view s) {
    Separate();
    AppendUtf8(m_buffer, s, true);
}

void CopyText::Field(const char* field, size_t width) {
    const void* end = std::memchr(field, 0, width);
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width;
    // Code page 1251 to UTF-8 without going through a string of its own for
    // the plain ASCII names most records carry.
    bool ascii = true;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(field[i]) >= 0x80) ascii = false;
    if (ascii) return Text(std::string_view(field, n));
    Text(ReadText(field, n));
}

void CopyText::Stamp(const RecordStamp& s) {
    StampText(s, true);
}

void CopyText::Day(const RecordStamp& s) {
    StampText(s, false);
}

void CopyText::StampText(const RecordStamp& s, bool withTime) {
    const StampTime t = NormalizedStamp(s);
    Separate();
    char text[32];
    char* p = text;
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    const auto r = std::to_chars(p, text + 8, t.year);
    p = r.ptr;
    *p++ = '-';
    two(t.month);
    *p++ = '-';
    two(t.day);
    if (!withTime) {
        m_buffer.append(text, p);
        return;
    }
    *p++ = ' ';
    two(t.hour);
    *p++ = ':';
    two(t.minute);
    *p++ = ':';
    two(t.second);
    m_buffer.append(text, p);
}

void CopyText::RealArray(const float* values, int n) {
    Separate();
    m_buffer.push_back('{');
    for (int i = 0; i < n; ++i) {
        if (i) m_buffer.push_back(',');
        const float v = values[i];
        if (std::isnan(v)) {
            m_buffer += "NULL";
        } else if (std::isinf(v)) {
            m_buffer += v > 0 ? "Infinity" : "-Infinity";
        } else {
            char text[32];
            const auto r = std::to_chars(text, text + sizeof text, v);
            m_buffer.append(text, r.ptr);
        }
    }
    m_buffer.push_back('}');
}

void CopyText::Bytes(const void* data, size_t n) {
    Separate();
    static const char kHex[] = "0123456789abcdef";
    // The text form of COPY takes "\x..." with its backslash escaped.
    m_buffer += "\\\\x";
    const auto* b = static_cast<const unsigned char*>(data);
    const size_t at = m_buffer.size();
    m_buffer.resize(at + 2 * n);
    for (size_t i = 0; i < n; ++i) {
        m_buffer[at + 2 * i] = kHex[b[i] >> 4];
        m_buffer[at + 2 * i + 1] = kHex[b[i] & 15];
    }
}

void CopyText::EndRow() {
    m_buffer.push_back('\n');
    m_fieldInRow = false;
    ++m_rows;
    if (m_buffer.size() >= m_flushBytes) Flush();
}

void CopyText::Flush() {
    if (m_buffer.empty()) return;
    m_sink(m_buffer);
    m_buffer.clear();
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    AppendUtf8(out, text, false);
    return out;
}

StampTime NormalizedStamp(const RecordStamp& s) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    StampTime t{2000 + s.year, s.month, s.day, s.hour, s.minute, s.second};
    if (t.month < 1) t.month = 1;
    if (t.month > 12) t.month = 12;
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    if (t.day < 1) t.day = 1;
    if (t.day > days) t.day = days;
    if (t.hour > 23) t.hour = 23;
    if (t.minute > 59) t.minute = 59;
    if (t.second > 59) t.second = 59;
    return t;
}

}  // namespace tandrel::fleet
