/*
 * Converts between code page 1251 field bytes and UTF-8 text, checks and writes zero-terminated
 * fields within their width, and pulls display text or a running speed out of stored texts.
 */
#include "storage/RecordText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/CodePage1251.h"

namespace tandrel {

std::string ReadText(const char* field, size_t width) {
    // Searching only within width keeps a field that fills its width without a zero from being
    // read past its end.
    const void* end = std::memchr(field, 0, width);
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width;
    return cp1251::ToUtf8(std::string_view(field, n));
}

TextFit CheckText(std::string_view utf8, size_t width) {
    const auto bytes = cp1251::FromUtf8(utf8);
    if (!bytes || bytes->find('\0') != std::string::npos) return TextFit::NotInCodePage;
    // One byte stays for the terminator: a width of 10 takes at most 9 code-page bytes, and width
    // 0 refuses every text.
    if (bytes->size() + 1 > width) return TextFit::TooLong;
    return TextFit::Ok;
}

TextFit WriteText(char* field, size_t width, std::string_view utf8) {
    const TextFit fit = CheckText(utf8, width);
    if (fit != TextFit::Ok) return fit;
    const auto bytes = cp1251::FromUtf8(utf8);
    std::memcpy(field, bytes->data(), bytes->size());
    field[bytes->size()] = '\0';
    return TextFit::Ok;
}

void WriteRawText(char* field, size_t width, std::string_view bytes) {
    if (width == 0) return;
    const size_t n = std::min(bytes.size(), width - 1);
    std::memcpy(field, bytes.data(), n);
    field[n] = '\0';
}

std::string ShowSquared(std::string text) {
    // The search resumes at p + 2 because the replacement is two bytes, so the inserted bytes are
    // never searched again.
    for (size_t p = text.find('^'); p != std::string::npos; p = text.find('^', p + 2))
        text.replace(p, 1, "\xC2\xB2");
    return text;
}

double RunningSpeedFromText(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (size_t at = lower.find("rpm"); at != std::string::npos; at = lower.find("rpm", at + 1)) {
        size_t end = at;
        while (end > 0 && lower[end - 1] == ' ') --end;
        size_t begin = end;
        while (begin > 0 && (std::isdigit(static_cast<unsigned char>(lower[begin - 1])) ||
                             lower[begin - 1] == '.'))
            --begin;
        if (begin == end) continue;
        double rpm = 0.0;
        const auto [p, ec] = std::from_chars(lower.data() + begin, lower.data() + end, rpm);
        // The parse must consume the whole span, so "1.2.3 rpm" is skipped and the next occurrence
        // is tried.
        if (ec == std::errc() && p == lower.data() + end && rpm >= 60.0 && rpm <= 60000.0)
            return rpm;
    }
    return 0.0;
}

}  // namespace tandrel
