/*
 * Tests the string table: texts by id in both languages, the fallback between two tables, the
 * tab-separated table format, the choice of language from the environment, the .tsv files under
 * resources/strings against the built-in tables, and FormatText. Each fixture puts back what it
 * changes. LanguageEnvironment restores three locale variables and the current language.
 * TableFiles reads both files afresh for every test.
 */
#include "strings/StringTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/CodePage1251.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using strings_detail::ParseStringTable;
using strings_detail::PickString;
using strings_detail::StringEntries;

// ---------------------------------------------------------------------------
// The texts the rest of the program depends on most.

TEST(StringTable, KnownTextsInBothLanguages) {
    struct Case {
        unsigned id;
        const char* english;
        const char* russian;
    };
    // Ids 690 to 694 and 696 to 711 read the same in both languages.
    // StoredDefaultsFitTheirRecordFields later bounds their byte lengths.
    const std::vector<Case> cases = {
        {495, "New data base", "Новая база данных"},
        {576, "TANDREL", "TANDREL"},
        {690, "Trn", "Trn"},
        {691, "Dgr", "Dgr"},
        {692, "Pnt", "Pnt"},
        {693, "Msr", "Msr"},
        {694, "Rou", "Rou"},
        {696, "SLS-V", "SLS-V"},
        {711, "SWE-A", "SWE-A"},
        {712, "Standard overall level, MM/SEC.", "Стандартный общий уровень, ММ/С."},
        {727, "Envelope waveform, 2kHz-25kHz, M/S^.", "Сигнал огибающей, 2кГц-25кГц, М/С^."},
        {496, "DB object was not saved!\nDo you want to save it?\n('Yes'-Save, 'No'-Do not save)",
         "Объект БД не был сохранён!\nВы хотите сохранить его?\n('Да'-Сохранить, "
         "'Нет'-Не сохранять)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LoadString(c.id, Language::English), c.english);
        EXPECT_EQ(LoadString(c.id, Language::Russian), c.russian);
    }
}

TEST(StringTable, ReportAndBalancingTextsInBothLanguagesAndUnknownIdsAreEmpty) {
    // The reports' and the balancing pages' ids from 763 on.
    EXPECT_EQ(LoadString(773, Language::English), "NOT DEFINED");
    EXPECT_EQ(LoadString(773, Language::Russian), "НЕ ОПРЕДЕЛЕНО");
    EXPECT_EQ(LoadString(766, Language::English), "STRUCTURE report");
    EXPECT_EQ(LoadString(766, Language::Russian), "Протокол СТРУКТУРА");
    EXPECT_EQ(LoadString(782, Language::English), "Balancings");
    // Id 0 and an id beyond the tables give an empty string in either language rather than an
    // error.
    EXPECT_EQ(LoadString(0, Language::English), "");
    EXPECT_EQ(LoadString(99999, Language::Russian), "");
}

// PickString(first, second, id) returns the first table's text, else the second's, else "". Id 2
// exists only in russian, so the English-first call gives "два"; id 4 is in neither, so it gives
// "".
TEST(StringTable, PickStringFallsBackBothWays) {
    const StringEntries english = {{1, "one"}, {3, "three"}};
    const StringEntries russian = {{1, "один"}, {2, "два"}};
    EXPECT_EQ(PickString(english, russian, 1), "one");
    EXPECT_EQ(PickString(english, russian, 2), "два");
    EXPECT_EQ(PickString(russian, english, 3), "three");
    EXPECT_EQ(PickString(russian, english, 4), "");
    EXPECT_EQ(PickString({}, {}, 1), "");
}

// ---------------------------------------------------------------------------
// The table format.

TEST(StringTable, ParsesLinesEscapesAndSkipsMalformedOnes) {
    struct Case {
        const char* name;
        std::string text;
        StringEntries expected;
    };
    // Worked rules: an unknown escape and a trailing backslash stay as written. 4294967295 is the
    // largest id kept, while 4294967296, a leading space, a sign, a suffix or a missing id drops
    // the line. An empty text drops its line, so "8\tlater" wins; among non-empty duplicates the
    // first wins; output is sorted by id.
    const std::vector<Case> cases = {
        {"plain lines, no final newline", "1\tone\n2\ttwo", {{1, "one"}, {2, "two"}}},
        {"comments, blank and CRLF lines", "# head\n\n3\tx\r\n#4\ty\n", {{3, "x"}}},
        {"escapes", "9\ta\\nb\\tc\\\\d", {{9, "a\nb\tc\\d"}}},
        {"unknown escape and trailing backslash kept", "9\t\\q\\", {{9, "\\q\\"}}},
        {"only the first tab separates", "11\ttab\tinside", {{11, "tab\tinside"}}},
        {"line without a tab", "no tab here\n4\tok", {{4, "ok"}}},
        {"bad ids",
         " 5\tlead\n5a\tx\n-6\tx\n\tnone\n4294967296\ttoo big\n4294967295\tmax",
         {{4294967295u, "max"}}},
        {"empty text", "8\t\n8\tlater", {{8, "later"}}},
        {"sorted, first of duplicates wins",
         "10\tfirst\n2\tz\n10\tsecond",
         {{2, "z"}, {10, "first"}}},
        {"empty table", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseStringTable(c.text), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Language choice.

class LanguageEnvironment : public ::testing::Test {
  protected:
    // SetUp saves these variables in this order and TearDown restores them by the same index, so
    // the two loops must stay in step with this array.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    // An unset variable is saved as nullopt, not "", so TearDown can unset it again rather than
    // leave it set but empty; the current language is saved too.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        savedLanguage_ = CurrentLanguage();
    }

    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
        SetLanguage(savedLanguage_);
    }

    // Overwrite flag 1 replaces any existing value; a null value removes the variable, which
    // LanguageFromEnvironment treats differently from an empty one.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::optional<std::string>> saved_;
    Language savedLanguage_ = Language::English;
};

TEST_F(LanguageEnvironment, FirstSetVariableDecides) {
    struct Case {
        const char* lcAll;  // nullptr: not set
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    // The first variable that is set and non-empty decides. In these cases, deciding values
    // beginning "ru_" give Russian and all others give English; nothing set gives English. For
    // example, LC_ALL "" and LC_MESSAGES "en_US.UTF-8" with LANG "ru_RU.UTF-8" give English.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "ru_RU.UTF-8", Language::Russian},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, "C.UTF-8", Language::English},
        {"", "", "ru_RU.UTF-8", Language::Russian},
        {"C", nullptr, "ru_RU.UTF-8", Language::English},
        {nullptr, "ru_UA.UTF-8", "en_GB.UTF-8", Language::Russian},
        {"ru_RU.KOI8-R", "en_US.UTF-8", "en_US.UTF-8", Language::Russian},
        {"", "en_US.UTF-8", "ru_RU.UTF-8", Language::English},
        {nullptr, nullptr, "uk_UA.UTF-8", Language::English},
    };
    for (const Case& c : cases) {
        // An unset variable prints as "-", so unset and empty can be told apart in a failure
        // message.
        SCOPED_TRACE(::testing::Message()
                     << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-")
                     << " / " << (c.lang ? c.lang : "-"));
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(LanguageFromEnvironment(), c.expected);
    }
}

// The one-argument LoadString follows SetLanguage; TearDown puts the earlier language back for
// later tests.
TEST_F(LanguageEnvironment, SetLanguageSwitchesLoadString) {
    SetLanguage(Language::Russian);
    EXPECT_EQ(CurrentLanguage(), Language::Russian);
    EXPECT_EQ(LoadString(495), "Новая база данных");
    SetLanguage(Language::English);
    EXPECT_EQ(CurrentLanguage(), Language::English);
    EXPECT_EQ(LoadString(495), "New data base");
}

// ---------------------------------------------------------------------------
// The table files themselves: what the build embeds, and mistakes a translator
// can make.

class TableFiles : public ::testing::Test {
  protected:
    // The raw file text is kept beside the parsed entries so a test can compare the lines written
    // with what the parser kept.
    struct Table {
        std::string text;
        StringEntries entries;
    };

    // Paths point into the source tree, so the files are checked as written, not as the build
    // embedded them.
    static Table Read(const char* language) {
        std::string path =
            std::string(TANDREL_SOURCE_DIR) + "/resources/strings/" + language + ".tsv";
        std::vector<uint8_t> bytes = testing::readFile(path);
        Table table;
        table.text.assign(bytes.begin(), bytes.end());
        table.entries = ParseStringTable(table.text);
        return table;
    }

    // Ids of the lines that are not comments, in file order.
    static std::vector<unsigned long> LineIds(const std::string& text) {
        std::vector<unsigned long> ids;
        size_t start = 0;
        while (start < text.size()) {
            // Splits on '\n' only; a CRLF line keeps its '\r', which strtoul stops before.
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            // Blank and '#' lines are skipped as the parser skips them. Every other line counts,
            // even one the parser drops, so a dropped line makes the two counts differ.
            if (line.empty() || line[0] == '#') continue;
            // strtoul reads only the leading digits; a line with none still counts, as id 0.
            ids.push_back(std::strtoul(line.c_str(), nullptr, 10));
        }
        return ids;
    }

    static std::vector<std::string> Placeholders(const std::string& text) {
        // Matches one printf conversion: flags, width, precision, length modifier and conversion
        // letter. "%05d" is one placeholder, and "%%" counts too, so literal percent signs must
        // also agree between languages.
        static const std::regex pattern(
            R"(%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn%])");
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
             it != std::sregex_iterator(); ++it)
            found.push_back(it->str());
        return found;
    }

    Table english_ = Read("en");
    Table russian_ = Read("ru");
};

TEST_F(TableFiles, EveryLineIsAStringInAscendingOrder) {
    for (const Table* table : {&english_, &russian_}) {
        std::vector<unsigned long> ids = LineIds(table->text);
        // A line the parser skipped (no tab, bad id, empty text) or a repeated id shows here.
        EXPECT_EQ(ids.size(), table->entries.size());
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // The text must not contain ")tandrel_strings\"", which has the form of the closing
        // delimiter of a C++ raw string literal named tandrel_strings.
        EXPECT_EQ(table->text.find(")tandrel_strings\""), std::string::npos);
    }
}

// Compares file and built-in table entry by entry, one way only: a built-in id absent from the
// file is not checked.
TEST_F(TableFiles, BuiltInTablesAreTheFiles) {
    for (const auto& [id, text] : english_.entries)
        EXPECT_EQ(LoadString(id, Language::English), text) << id;
    for (const auto& [id, text] : russian_.entries)
        EXPECT_EQ(LoadString(id, Language::Russian), text) << id;
}

// Every Russian text is non-empty, and every English id has a Russian text with the same
// placeholders in the same order. A format call with one set of arguments therefore suits both
// languages.
TEST_F(TableFiles, RussianIsCompleteAndPlaceholdersAgree) {
    for (const auto& [id, text] : russian_.entries) EXPECT_FALSE(text.empty()) << id;
    for (const auto& [id, english] : english_.entries) {
        SCOPED_TRACE(id);
        // The structured binding is copied into a named capture, since C++17 lambdas cannot
        // capture structured bindings directly.
        auto it = std::find_if(russian_.entries.begin(), russian_.entries.end(),
                               [id = id](const auto& entry) { return entry.first == id; });
        ASSERT_NE(it, russian_.entries.end()) << "no Russian text";
        EXPECT_EQ(Placeholders(english), Placeholders(it->second));
    }
}

// A Cyrillic letter (U+0400 to U+04FF) in UTF-8: a lead byte 0xD0 to 0xD3.
bool HasCyrillic(const std::string& text) {
    // i + 1 < size keeps both bytes inside the text; a lead byte in the last position has no
    // continuation and is not counted.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        // (next & 0xC0) == 0x80 checks that the second byte is a UTF-8 continuation byte.
        if (lead >= 0xD0 && lead <= 0xD3 && (next & 0xC0) == 0x80) return true;
    }
    return false;
}

TEST_F(TableFiles, EveryRussianTextHasAnEnglishOneWithoutCyrillic) {
    // Texts that are data rather than interface, and so the same in both
    // tables, would be listed here; there are none.
    const std::vector<unsigned> sameInBoth = {};
    // Self-checks of the helper: a word with Cyrillic letters must be found, while ² and °,
    // two-byte sequences with lead byte 0xC2, must not.
    ASSERT_TRUE(HasCyrillic("Cравнение"));
    ASSERT_FALSE(HasCyrillic("m/s\u00B2 \u00B0C"));
    for (const auto& [id, russian] : russian_.entries) {
        if (std::find(sameInBoth.begin(), sameInBoth.end(), id) != sameInBoth.end()) continue;
        // Checks the English text LoadString returns for each Russian id, not en.tsv directly.
        const std::string english = LoadString(id, Language::English);
        EXPECT_FALSE(HasCyrillic(english)) << id << " shows in English as: " << english;
    }
}

TEST_F(TableFiles, StoredDefaultsFitTheirRecordFields) {
    // These texts go into 8-bit fields of records: a default name is the
    // prefix and "%05d" in 8 bytes; typical measures have 8-byte names and
    // 40-byte descriptions.
    struct Range {
        unsigned first;
        unsigned last;
        size_t maxBytes;
    };
    // Per range, the largest CP1251 byte count. 690 to 694 allow 3 bytes, because the prefix plus
    // "%05d" fills 8 bytes (3 + 5). 696 to 711 allow 8 for names, and 712 to 727 allow 40 for
    // descriptions.
    const std::vector<Range> ranges = {{690, 694, 3}, {696, 711, 8}, {712, 727, 40}};
    for (Language language : {Language::English, Language::Russian}) {
        for (const Range& range : ranges) {
            for (unsigned id = range.first; id <= range.last; ++id) {
                SCOPED_TRACE(::testing::Message()
                             << "id " << id << (language == Language::Russian ? " ru" : " en"));
                std::string text = LoadString(id, language);
                // The limit counts CP1251 bytes, one per Cyrillic letter, not UTF-8 bytes: "Новая"
                // is 10 bytes in UTF-8 and 5 stored. A text FromUtf8 gives no value for fails the
                // next assertion.
                std::optional<std::string> stored = cp1251::FromUtf8(text);
                ASSERT_TRUE(stored.has_value());
                EXPECT_FALSE(stored->empty());
                EXPECT_LE(stored->size(), range.maxBytes);
            }
        }
    }
}

// ---------------------------------------------------------------------------

TEST(FormatText, FormatsLoadedTextsAndLongResults) {
    // FormatText takes printf-style arguments, here a loaded text and an unsigned.
    EXPECT_EQ(FormatText("%s %u", LoadString(495, Language::English).c_str(), 2u),
              "New data base 2");
    EXPECT_EQ(FormatText("%s", ""), "");
    // Lengths around the size of the first attempt's buffer.
    for (size_t length : {255u, 256u, 257u, 5000u}) {
        std::string long_text(length, 'x');
        EXPECT_EQ(FormatText("%s|%d", long_text.c_str(), 7), long_text + "|7") << length;
    }
}

}  // namespace
}  // namespace tandrel
