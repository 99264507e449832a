#pragma once
// Fixed text fields of records: code page 1251, zero-terminated, at most
// width - 1 characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel {

enum class TextFit {
    Ok,
    TooLong,        // more characters than the field holds
    NotInCodePage,  // a character the code page lacks
};

// The field's text up to its first zero (or its whole width), as UTF-8.
std::string ReadText(const char* field, size_t width);
template <size_t N>
std::string ReadText(const char (&field)[N]) {
    return ReadText(field, N);
}

// Checks that the UTF-8 text fits a field of that width.
TextFit CheckText(std::string_view utf8, size_t width);

// Writes the text with its terminating zero; the rest of the field is left as
// it was. Writes nothing unless the text fits.
TextFit WriteText(char* field, size_t width, std::string_view utf8);
template <size_t N>
TextFit WriteText(char (&field)[N], std::string_view utf8) {
    return WriteText(field, N, utf8);
}

// Writes raw code-page bytes, cut to width - 1, with the terminating zero.
// For texts that are already in the code page (default names, typical measures).
void WriteRawText(char* field, size_t width, std::string_view bytes);

// Units and names are stored with "^" for a superscript two; shown texts
// (UTF-8) carry the superscript itself.
std::string ShowSquared(std::string text);

// The running speed written into a text as "<number> rpm" (any case, blanks
// allowed between); 0 when there is none or it is outside 60..60000.
double RunningSpeedFromText(std::string_view text);

}  // namespace tandrel
