#pragma once
// Calendar time and OLE Automation dates (days since 30 December 1899, the
// fraction being the time of day), which the stored records and the
// database settings use.
#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel {

// The layout of the 16-byte time stamp that heads every table and index
// file: eight u16 fields.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    bool operator==(const SystemTime&) const = default;
};
static_assert(sizeof(SystemTime) == 16);

SystemTime NowUtc();
SystemTime NowLocal();

// Calendar fields to an OLE date; day of week is ignored.
double ToOleDate(const SystemTime& t);
// OLE date to calendar fields, rounded to the nearest millisecond.
SystemTime FromOleDate(double date);
// Day of week (0 = Sunday) of a calendar date.
uint16_t DayOfWeek(int year, int month, int day);

// Tests and the instrument stand-in need a clock they can set. The function
// returns seconds since the Unix epoch as if on the local clock (UTC is taken
// to be the same); pass an empty function to return to the system clock.
void SetClockOverride(std::function<int64_t()> localSecondsSinceEpoch);
// Whether a clock set by hand stands in for the system clock.
bool ClockIsOverridden();

class ScopedClockOverride {
  public:
    explicit ScopedClockOverride(int64_t fixedLocalSeconds);
    ~ScopedClockOverride();
    void set(int64_t seconds) { *m_now = seconds; }
    void advance(int64_t seconds) { *m_now += seconds; }

  private:
    std::shared_ptr<int64_t> m_now;
};

// Seconds since the epoch of a calendar time taken as UTC (no time zone).
int64_t ToEpochSeconds(const SystemTime& t);
SystemTime FromEpochSeconds(int64_t seconds);

}  // namespace tandrel
