// Code page 1251, calendar and OLE dates, typed times, record stamps, machine identity.
#include <gtest/gtest.h>

#include <iconv.h>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"
#include "platform/CodePage1251.h"
#include "platform/MachineIdentity.h"
#include "platform/TimeText.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"

using namespace tandrel;

namespace {

// The system's own converter is the reference for every byte of the code page.
TEST(CodePage1251, EveryByteAgreesWithTheSystemConverter) {
    // Converts single code-page bytes to UTF-8 with the system's iconv. A (iconv_t)-1 result means
    // the system offers no such converter, and the assertion then stops the test.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Byte zero is not tried. Every other byte except 0x98 must convert by itself, and FromUtf8
    // must turn the result back into that same one byte.
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* pin = in;
        char* pout = out;
        // iconv advances pout and lowers outLeft by what it writes, so sizeof out - outLeft is the
        // UTF-8 length: a byte below 0x80 gives one byte (outLeft goes from 8 to 7), and a
        // Cyrillic letter gives two.
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &pin, &inLeft, &pout, &outLeft), static_cast<size_t>(-1)) << b;
        const std::string expected(out, sizeof out - outLeft);
        EXPECT_EQ(cp1251::ToUtf8(std::string(1, static_cast<char>(b))), expected) << std::hex << b;
        const auto back = cp1251::FromUtf8(expected);
        ASSERT_TRUE(back.has_value()) << std::hex << b;
        EXPECT_EQ(*back, std::string(1, static_cast<char>(b))) << std::hex << b;
    }
    iconv_close(cd);
}

TEST(CodePage1251, CharactersOutsideTheCodePage) {
    struct Case {
        const char* utf8;
        bool fits;
        const char* lossy;
    } cases[] = {
        {"Насос-1", true, "\xCD\xE0\xF1\xEE\xF1-1"},
        {"€5", true,
         "\x88"
         "5"},
        {"ø", false, "?"},
        {"中文", false, "??"},
        {"a\xFF"
         "b",
         false, "a?b"},  // malformed UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(cp1251::FromUtf8(c.utf8).has_value(), c.fits);
        EXPECT_EQ(cp1251::FromUtf8Lossy(c.utf8), c.lossy);
    }
}

// The nine-byte field takes at most eight bytes, counted in the code page after conversion rather
// than in UTF-8. "PUMP-01" (7) and "Pump°" (5) fit, "PUMP-0001" (9) does not, and "Pump中" fails on
// its last character.
TEST(RecordText, TextIsRefusedRatherThanCut) {
    struct Case {
        const char* text;
        TextFit fit;
    } cases[] = {
        {"PUMP-01", TextFit::Ok},
        {"Насос-01", TextFit::Ok},  // eight Cyrillic letters
                                    // are eight bytes
        {"PUMP-0001", TextFit::TooLong},
        {"Насос-001", TextFit::TooLong},
        {"Pump°", TextFit::Ok},
        {"Pump中", TextFit::NotInCodePage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char field[9];
        // Filling the field with 'x' first lets the test see whether a refused text touched it at
        // all.
        std::memset(field, 'x', sizeof field);
        EXPECT_EQ(WriteText(field, c.text), c.fit);
        if (c.fit == TextFit::Ok)
            EXPECT_EQ(ReadText(field), c.text);
        else
            EXPECT_EQ(field[0], 'x') << "a refused text writes nothing";
    }
}

// OLE dates count days from 1899-12-30, with the time of day as the fraction. 1900-01-01 is day 2,
// noon of 2000-01-01 is 36526.5, and -1.25 is 29 December 1899 at 06:00, because the fraction of a
// negative date still counts forward from that day's midnight.
TEST(Clock, OleDates) {
    struct Case {
        SystemTime t;
        double date;
    } cases[] = {
        {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 0, 1, 0, 0, 0, 0}, 2.0},
        {{2000, 1, 0, 1, 12, 0, 0, 0}, 36526.5},
        {{2018, 3, 0, 5, 14, 7, 9, 0}, 43164.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0},
        {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_NEAR(ToOleDate(c.t), c.date, 1e-9);
        SystemTime back = FromOleDate(c.date);
        EXPECT_EQ(back.year, c.t.year);
        EXPECT_EQ(back.month, c.t.month);
        EXPECT_EQ(back.day, c.t.day);
        EXPECT_EQ(back.hour, c.t.hour);
        EXPECT_EQ(back.minute, c.t.minute);
        EXPECT_EQ(back.second, c.t.second);
    }
    // Days of the week are numbered with Monday as 1; the override test below expects Friday as 5.
    EXPECT_EQ(DayOfWeek(2018, 3, 5), 1);  // a Monday
}

// The stamp keeps a two-digit year (26 for 2026). StampFromOleDate writes only the date and time
// fields, so the 0x77 put into unused must survive.
TEST(Clock, StampsRoundTripAndKeepByteThree) {
    RecordStamp s{};
    s.unused = 0x77;
    StampFromOleDate(ToOleDate({2026, 12, 0, 13, 23, 59, 58, 0}), s);
    EXPECT_EQ(s.day, 13);
    EXPECT_EQ(s.month, 12);
    EXPECT_EQ(s.year, 26);
    EXPECT_EQ(s.unused, 0x77);
    EXPECT_EQ(s.hour, 23);
    EXPECT_EQ(s.minute, 59);
    EXPECT_EQ(s.second, 58);
    EXPECT_NEAR(StampToOleDate(s), ToOleDate({2026, 12, 0, 13, 23, 59, 58, 0}), 1e-9);
    // A zeroed stamp converts to the OLE date 0.0.
    EXPECT_EQ(StampToOleDate(RecordStamp{}), 0.0);
}

// The override pins NowUtc and NowLocal to epoch second 0. Advancing 86400 + 61 seconds gives 2
// January 1970, 00:01:01, a Friday, and the local clock must show it too.
TEST(Clock, OverrideFixesBothClocks) {
    ScopedClockOverride fixed(0);
    EXPECT_EQ(NowUtc().year, 1970);
    fixed.advance(86400 + 61);
    const SystemTime t = NowLocal();
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.minute, 1);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.dayOfWeek, 5);  // a Friday
}

TEST(MachineIdentity, IsStable) {
    EXPECT_EQ(VolumeSerial(), VolumeSerial());
    EXPECT_EQ(EthernetAddresses(), EthernetAddresses());
}

// Times typed on the command line and read from other programs' files.
TEST(TimeText, TakesTheTimesPeopleAndFilesWriteAndNoOther) {
    // A bare date is taken only when dateAlone is set, and then as midnight. Date and time may be
    // split by a space or 'T' and nothing else. The calendar refuses 29 February 2025, 31 April
    // and hour 24. A trailing character, a day-first form and an empty text are refused, the last
    // even with dateAlone.
    struct Case {
        const char* text;
        bool dateAlone;
        bool taken;
        SystemTime time;
    };
    const Case cases[] = {
        {"2026-12-13 14:07:09", false, true, {2026, 12, 0, 13, 14, 7, 9, 0}},
        {"2026-12-13T14:07:09", false, true, {2026, 12, 0, 13, 14, 7, 9, 0}},
        {"2024-02-29 00:00:00", false, true, {2024, 2, 0, 29, 0, 0, 0, 0}},
        {"2026-12-13", true, true, {2026, 12, 0, 13, 0, 0, 0, 0}},
        {"2026-12-13", false, false, {}},
        {"2025-02-29 00:00:00", false, false, {}},
        {"2026-04-31 10:00:00", false, false, {}},
        {"2026-12-13 24:00:00", false, false, {}},
        {"2026-12-13 14:07:09x", false, false, {}},
        {"2026-12-13_14:07:09", false, false, {}},
        {"13/12/2026 14:07:09", false, false, {}},
        {"", true, false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<SystemTime> t = ParseTimeText(c.text, c.dateAlone);
        ASSERT_EQ(t.has_value(), c.taken) << c.text;
        if (t) {
            EXPECT_EQ(*t, c.time) << c.text;
        }
    }
}

}  // namespace
