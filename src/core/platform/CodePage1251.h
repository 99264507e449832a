#pragma once
// Stored texts are 8-bit Windows-1251 whatever the machine's locale; the rest
// of the program speaks UTF-8. These are the only conversions between the two.
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::cp1251 {

// Bytes of the code page to UTF-8. The one unassigned byte (0x98) becomes U+FFFD.
std::string ToUtf8(std::string_view bytes);

// UTF-8 to the code page; nothing when a character has no place in it or the
// UTF-8 is malformed.
std::optional<std::string> FromUtf8(std::string_view utf8);

// UTF-8 to the code page, with '?' (the code page's default character) for
// every character it cannot hold. For log lines, where losing a letter is
// better than losing the line.
std::string FromUtf8Lossy(std::string_view utf8);

// Number of code-page characters the UTF-8 text becomes (malformed bytes count one each).
size_t Length(std::string_view utf8);

}  // namespace tandrel::cp1251
