/*
 * Maps single bytes of code page 1251 to Unicode code points and back, and converts whole strings
 * through the utf8 helpers. Bytes below 0x80 stay as they are, and the top quarter is plain
 * arithmetic. Only 0x80..0xBF need the table, which Encode searches linearly.
 */
#include "platform/CodePage1251.h"

#include "platform/Utf8.h"

#include <array>
#include <cstdint>

namespace tandrel::cp1251 {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t Decode(uint8_t b) {
    if (b < 0x80) return b;
    // For example, 0xC5 becomes U+0410 + 5 = U+0415.
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    return kHigh[b - 0x80];
}

std::optional<uint8_t> Encode(char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<uint8_t>(0xC0 + (c - 0x0410));
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c && c != 0xFFFD) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

}  // namespace

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    // Two bytes per input byte is a hint only, since code points from U+0800 take three bytes in
    // UTF-8.
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) utf8::Append(out, Decode(static_cast<uint8_t>(ch)));
    return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        // utf8::Next moves i past what it reads, so the loop needs no step of its own.
        const auto e = Encode(utf8::Next(utf8, i));
        if (!e) return std::nullopt;
        out += static_cast<char>(*e);
    }
    return out;
}

std::string FromUtf8Lossy(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto e = Encode(utf8::Next(utf8, i));
        out += e ? static_cast<char>(*e) : '?';
    }
    return out;
}

size_t Length(std::string_view utf8) {
    size_t n = 0;
    // n grows once per call to utf8::Next, which also advances i.
    for (size_t i = 0; i < utf8.size(); ++n) utf8::Next(utf8, i);
    return n;
}

}  // namespace tandrel::cp1251
