#include "storage/RecordText.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage1251.h"

namespace tandrel {

std::string ReadText(const char* field, size_t width) {
    const void* end = std::memchr(field, 0, width);
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width;
    return cp1251::ToUtf8(std::string_view(field, n));
}

TextFit CheckText(std::string_view utf8, size_t width) {
    const auto bytes = cp1251::FromUtf8(utf8);
    if (!bytes || bytes->find('\0') != std::string::npos) return TextFit::NotInCodePage;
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
    for (size_t p = text.find('^'); p != std::string::npos; p = text.find('^', p + 2))
        text.replace(p, 1, "\xC2\xB2");
    return text;
}

}  // namespace tandrel
