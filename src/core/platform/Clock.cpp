/*
 * Converts between calendar fields, Unix epoch seconds and OLE dates by whole-day arithmetic on
 * the proleptic Gregorian calendar, and reads the system clock. A process-wide override function,
 * set by SetClockOverride or a ScopedClockOverride, replaces the system clock in NowUtc and
 * NowLocal. The conversions never consult it.
 */
#include "platform/Clock.h"

#include <sys/time.h>
#include <cmath>
#include <ctime>

namespace tandrel {
namespace {

std::function<int64_t()>& Override() {
    // An empty function means the system clock is read.
    static std::function<int64_t()> fn;
    return fn;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kOleEpochDays = -25569;

// std::tm counts years from 1900 and months from 0, and its tm_wday already uses 0 = Sunday.
SystemTime FromTm(const std::tm& tm, int ms) {
    SystemTime t;
    t.year = static_cast<uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<uint16_t>(tm.tm_mon + 1);
    t.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.day = static_cast<uint16_t>(tm.tm_mday);
    t.hour = static_cast<uint16_t>(tm.tm_hour);
    t.minute = static_cast<uint16_t>(tm.tm_min);
    t.second = static_cast<uint16_t>(tm.tm_sec);
    t.milliseconds = static_cast<uint16_t>(ms);
    return t;
}

}  // namespace

uint16_t DayOfWeek(int year, int month, int day) {
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // days % 7 lies in -6..6, so adding 11 keeps it positive. Day 0 gives 4, and day -1 gives 10 %
    // 7 = 3, a Wednesday.
    return static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int64_t ToEpochSeconds(const SystemTime& t) {
    // Milliseconds and day of week play no part.
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

SystemTime FromEpochSeconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so a negative remainder borrows a day: -1 second gives day
    // -1, 1969-12-31, at 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    SystemTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    t.dayOfWeek = DayOfWeek(y, static_cast<int>(m), static_cast<int>(d));
    t.hour = static_cast<uint16_t>(rest / 3600);
    t.minute = static_cast<uint16_t>(rest / 60 % 60);
    t.second = static_cast<uint16_t>(rest % 60);
    return t;
}

SystemTime NowUtc() {
    // The overridden seconds serve as both UTC and local time, with milliseconds 0.
    if (Override()) return FromEpochSeconds(Override()());
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    gmtime_r(&tv.tv_sec, &tm);
    return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

SystemTime NowLocal() {
    if (Override()) return FromEpochSeconds(Override()());
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

double ToOleDate(const SystemTime& t) {
    // Subtracting the negative offset adds 25569, so 1970-01-01 becomes OLE day 25569.
    const int64_t days = DaysFromCivil(t.year, t.month, t.day) - kOleEpochDays;
    // The time of day as a fraction of a day. For noon on 1899-12-29 the day is -1 and the
    // fraction 0.5, so the result is -1.5.
    const double frac =
        (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.milliseconds / 1000.0) / 86400.0;
    // Before the epoch the fraction counts away from zero, as OLE dates do.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

SystemTime FromOleDate(double date) {
    double dayPart = std::trunc(date);
    double frac = std::fabs(date - dayPart);
    int64_t ms = std::llround(frac * 86400000.0);
    // Rounding can reach a whole day, which carries into the day away from zero: 1.9999999999
    // becomes day 2 at 00:00:00.000.
    if (ms >= 86400000) {
        ms -= 86400000;
        dayPart += date >= 0 ? 1 : -1;
    }
    const int64_t days = static_cast<int64_t>(dayPart) + kOleEpochDays;
    // FromEpochSeconds leaves milliseconds at 0, so they are filled in from the remainder
    // afterwards.
    SystemTime t = FromEpochSeconds(days * 86400 + ms / 1000);
    t.milliseconds = static_cast<uint16_t>(ms % 1000);
    return t;
}

void SetClockOverride(std::function<int64_t()> fn) {
    Override() = std::move(fn);
}

bool ClockIsOverridden() {
    return static_cast<bool>(Override());
}

ScopedClockOverride::ScopedClockOverride(int64_t fixedLocalSeconds)
    : m_now(std::make_shared<int64_t>(fixedLocalSeconds)) {
    // The installed function shares this counter, so set and advance change what later clock reads
    // return.
    auto now = m_now;
    SetClockOverride([now] { return *now; });
}

ScopedClockOverride::~ScopedClockOverride() {
    // An empty function returns NowUtc and NowLocal to the system clock.
    SetClockOverride({});
}

}  // namespace tandrel
