#pragma once
// The two halves of UTF-8 that the code page and font-name conversions share.
#include <string>
#include <string_view>

namespace tandrel::utf8 {

void Append(std::string& out, char32_t c);
// Decodes one character at s[i] and moves i past it; malformed bytes give U+FFFD.
char32_t Next(std::string_view s, size_t& i);

}  // namespace tandrel::utf8
