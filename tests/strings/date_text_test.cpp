// Dates as the user reads them: one form per language, whatever writes them.
#include <gtest/gtest.h>

#include "strings/DateText.h"

namespace tandrel {
namespace {

// Sets only the six date and time fields; any other field of SystemTime keeps whatever its default
// construction gives.
SystemTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
              uint16_t second) {
    SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

TEST(DateText, OneFormPerLanguageWithTwoDigitFields) {
    struct Case {
        SystemTime time;
        const char* russian;
        const char* english;
    };
    // Single-digit fields are padded to two digits, so 5 January at 8:00 gives "05.01.2026
    // 08:00:00". A leap day and a far-off year are checked as well.
    const Case cases[] = {
        {At(2026, 12, 13, 14, 7, 9), "13.12.2026 14:07:09", "13/12/2026 14:07:09"},
        {At(2026, 1, 5, 8, 0, 0), "05.01.2026 08:00:00", "05/01/2026 08:00:00"},
        {At(2000, 2, 29, 0, 0, 0), "29.02.2000 00:00:00", "29/02/2000 00:00:00"},
        {At(2255, 9, 30, 23, 59, 59), "30.09.2255 23:59:59", "30/09/2255 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.russian);
        EXPECT_EQ(DateTimeText(c.time, Language::Russian), c.russian);
        EXPECT_EQ(DateTimeText(c.time, Language::English), c.english);
        // The date-only form is the first 10 characters of the full form, for example
        // "13.12.2026".
        EXPECT_EQ(DateOnlyText(c.time, Language::Russian), std::string(c.russian).substr(0, 10));
        EXPECT_EQ(DateOnlyText(c.time, Language::English), std::string(c.english).substr(0, 10));
    }
}

TEST(DateText, FollowsTheInterfaceLanguage) {
    // The interface language is shared state. Its value is saved here and restored at the end, and
    // because EXPECT failures do not stop the test, the restore always runs.
    const Language before = CurrentLanguage();
    const SystemTime t = At(2026, 3, 4, 5, 6, 7);
    SetLanguage(Language::Russian);
    // Without a language argument, the text follows whatever language was set last.
    EXPECT_EQ(DateTimeText(t), "04.03.2026 05:06:07");
    EXPECT_EQ(DateOnlyText(t), "04.03.2026");
    SetLanguage(Language::English);
    EXPECT_EQ(DateTimeText(t), "04/03/2026 05:06:07");
    EXPECT_EQ(DateOnlyText(t), "04/03/2026");
    SetLanguage(before);
}

}  // namespace
}  // namespace tandrel
