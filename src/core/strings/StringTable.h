#pragma once
// Every text the user sees is looked up here by number, so that the Russian and
// the English interface differ only in their tables (resources/strings/en.tsv,
// compiled into the library).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

enum class Language { English, Russian };

// LC_ALL, then LC_MESSAGES, then LANG (the first one that is set and not empty):
// a value starting with "ru" gives Russian, anything else English.
Language LanguageFromEnvironment();

// Until called, the language is LanguageFromEnvironment(), taken once, lazily.
void SetLanguage(Language language);
Language CurrentLanguage();

// The text of a string id in UTF-8, in the current (or given) language; when
// that table has no text for the id, the other table's text; "" when neither
// has it. The Russian table is the complete one, so English falls back to it.
std::string LoadString(unsigned id);
std::string LoadString(unsigned id, Language language);

// printf-style formatting into a string of any length, mostly of loaded texts.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The table format and the lookup rule, reachable on their own so that they can
// be tried on tables other than the built-in ones.
namespace strings_detail {

// Sorted by id; an id appears once.
using StringEntries = std::vector<std::pair<unsigned, std::string>>;

// One "id<TAB>text" line per string; "\n", "\t" and "\\" in the text stand for a
// newline, a tab and a backslash. Empty lines and lines starting with '#' are
// comments. A line without a tab, with an id that is not a plain decimal number,
// or with an empty text is skipped; of two lines with the same id the first wins.
StringEntries ParseStringTable(std::string_view text);

// The text of id in wanted, else in other, else "".
std::string PickString(const StringEntries& wanted, const StringEntries& other, unsigned id);

}  // namespace strings_detail
}  // namespace tandrel
