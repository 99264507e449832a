/*
 * Reads the date and time with one sscanf pattern, then checks each field's range and the month's
 * length before filling a SystemTime.
 */
#include "platform/TimeText.h"

#include <cstdio>
#include <string>

namespace tandrel {

std::optional<SystemTime> ParseTimeText(std::string_view text, bool dateAlone) {
    const std::string s(text);
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char sep = ' ';
    int used = 0;
    // %n appears twice, so used holds the end of the date when only the date matched and the end
    // of the time when all of it did. n counts only the six numbers and the separator, so a date
    // alone gives 3 and a full time 7. used must equal the length, so trailing text fails.
    const int n = std::sscanf(s.c_str(), "%4u-%2u-%2u%n%c%2u:%2u:%2u%n", &y, &mo, &d, &used, &sep,
                              &h, &mi, &sec, &used);
    const bool whole = used > 0 && static_cast<size_t>(used) == s.size();
    const bool dateOnly = dateAlone && n == 3 && whole;
    const bool dateTime = n == 7 && whole && (sep == ' ' || sep == 'T');
    if (!dateOnly && !dateTime) return std::nullopt;
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
    SystemTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(sec);
    return t;
}

}  // namespace tandrel
