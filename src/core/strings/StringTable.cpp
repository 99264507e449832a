#include "strings/StringTable.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tandrel::strings_data {
// Generated from resources/strings by cmake/EmbedStrings.cmake: pairs of the
// language name ("en", "ru") and the whole text of its table.
extern const std::pair<std::string_view, std::string_view> kTables[];
extern const int kTableCount;
}  // namespace tandrel::strings_data

namespace tandrel {
namespace strings_detail {
namespace {

bool ParseId(std::string_view digits, unsigned& id) {
    if (digits.empty()) return false;
    unsigned long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > std::numeric_limits<unsigned>::max()) return false;
    }
    id = static_cast<unsigned>(value);
    return true;
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        // An unknown escape is kept as written rather than losing a character.
        out += c;
    }
    return out;
}

const std::string* Find(const StringEntries& entries, unsigned id) {
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const auto& entry, unsigned key) { return entry.first < key; });
    if (it == entries.end() || it->first != id) return nullptr;
    return &it->second;
}

}  // namespace

StringEntries ParseStringTable(std::string_view text) {
    StringEntries entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Tables edited on Windows keep working.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        unsigned id = 0;
        if (!ParseId(line.substr(0, tab), id)) continue;
        std::string value = Unescape(line.substr(tab + 1));
        if (value.empty()) continue;
        entries.emplace_back(id, std::move(value));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
    return entries;
}

std::string PickString(const StringEntries& wanted, const StringEntries& other, unsigned id) {
    if (const std::string* text = Find(wanted, id)) return *text;
    if (const std::string* text = Find(other, id)) return *text;
    return {};
}

}  // namespace strings_detail

namespace {

struct BuiltInTables {
    strings_detail::StringEntries english;
    strings_detail::StringEntries russian;
};

const BuiltInTables& Tables() {
    static const BuiltInTables tables = [] {
        BuiltInTables parsed;
        for (int i = 0; i < strings_data::kTableCount; ++i) {
            const auto& [name, text] = strings_data::kTables[i];
            if (name == "en") parsed.english = strings_detail::ParseStringTable(text);
            if (name == "ru") parsed.russian = strings_detail::ParseStringTable(text);
        }
        return parsed;
    }();
    return tables;
}

std::atomic<Language>& LanguageSetting() {
    static std::atomic<Language> language{LanguageFromEnvironment()};
    return language;
}

}  // namespace

Language LanguageFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("ru") ? Language::Russian : Language::English;
    }
    return Language::English;
}

void SetLanguage(Language language) {
    LanguageSetting().store(language);
}

Language CurrentLanguage() {
    return LanguageSetting().load();
}

std::string LoadString(unsigned id) {
    return LoadString(id, CurrentLanguage());
}

std::string LoadString(unsigned id, Language language) {
    const BuiltInTables& tables = Tables();
    return language == Language::Russian
               ? strings_detail::PickString(tables.russian, tables.english, id)
               : strings_detail::PickString(tables.english, tables.russian, id);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list retry;
    va_copy(retry, args);
    char buffer[256];
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string out;
    if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
        out.assign(buffer, static_cast<size_t>(length));
    } else if (length >= 0) {
        out.resize(static_cast<size_t>(length));
        std::vsnprintf(out.data(), out.size() + 1, format, retry);
    }
    va_end(retry);
    return out;
}

}  // namespace tandrel
