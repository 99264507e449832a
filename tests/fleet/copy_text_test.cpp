// The text form of COPY as the sync writes it: what the server reads back
// must be exactly the value, whatever bytes the value holds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fleet/CopyText.h"

namespace tandrel::fleet {
namespace {

std::string Row(const std::function<void(CopyText&)>& write) {
    std::string out;
    CopyText text([&out](std::string_view rows) { out.append(rows); });
    write(text);
    text.EndRow();
    text.Flush();
    return out;
}

struct TextCase {
    const char* name;
    std::string value;
    std::string copied;
};

TEST(CopyText, TextsAreEscapedAndAlwaysWellFormed) {
    const TextCase cases[] = {
        {"plain", "PUMP", "PUMP\n"},
        {"quotes pass", "a'b\"c", "a'b\"c\n"},
        {"backslash", "a\\N", "a\\\\N\n"},
        {"tab newline return", "a\tb\nc\rd", "a\\tb\\nc\\rd\n"},
        {"Cyrillic", "Насос", "Насос\n"},
        {"NUL dropped", std::string("a\0b", 3), "ab\n"},
        {"stray byte", "a\xC0z", "a\xEF\xBF\xBDz\n"},
        {"cut sequence", "a\xD0", "a\xEF\xBF\xBD\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Row([&](CopyText& t) { t.Text(c.value); }), c.copied);
    }
}

TEST(CopyText, NumbersNullsAndArrays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Row([&](CopyText& t) {
                  t.Real(1.5f);
                  t.Real(nan);
                  t.Real(-inf);
                  t.Glid(0x8000000000000001ull);
                  t.Bool(true);
              }),
              "1.5\t\\N\t-Infinity\t-9223372036854775807\tt\n");
    const float values[] = {0.1f, nan, inf};
    EXPECT_EQ(Row([&](CopyText& t) { t.RealArray(values, 3); }), "{0.1,NULL,Infinity}\n");
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(Row([&](CopyText& t) { t.Bytes(bytes, 3); }), "\\\\x00ab7f\n");
}

TEST(CopyText, StampsOutsideTheCalendarBecomeTimesTheServerTakes) {
    struct Case {
        RecordStamp stamp;
        const char* text;
    } cases[] = {
        {{12, 1, 26, 0, 8, 3, 0}, "2026-01-12 08:03:00"},
        {{29, 2, 24, 0, 23, 59, 59}, "2024-02-29 23:59:59"},  // a leap day
        {{30, 2, 25, 0, 0, 0, 0}, "2025-02-28 00:00:00"},
        {{0, 13, 25, 0, 24, 60, 99}, "2025-12-01 23:59:59"},
        {{31, 0, 0, 0, 0, 0, 0}, "2000-01-31 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Row([&](CopyText& t) { t.Stamp(c.stamp); }), std::string(c.text) + "\n");
}

TEST(CopyText, ValidUtf8KeepsGoodTextAndReplacesBadBytes) {
    EXPECT_EQ(ValidUtf8("/home/инж/plant.tdf"), "/home/инж/plant.tdf");
    EXPECT_EQ(ValidUtf8("/data/\xFF\xFEx.tdf"), "/data/\xEF\xBF\xBD\xEF\xBF\xBDx.tdf");
    EXPECT_EQ(ValidUtf8("tab\there"), "tab\there");
}

}  // namespace
}  // namespace tandrel::fleet
