/*
 * Builds the values tests write into records: a record stamp from calendar fields, and an OLE date
 * from a calendar time through the platform clock's conversion.
 */
#include "support/record_values.h"

#include "platform/Clock.h"

namespace tandrel::testing {

RecordStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
    RecordStamp s{};
    s.day = static_cast<uint8_t>(day);
    s.month = static_cast<uint8_t>(month);
    // The year is stored as an offset from 2000 in one byte, so 2025 becomes 25; the cast wraps
    // years past 2255 (2256 becomes 0).
    s.year = static_cast<uint8_t>(year - 2000);
    s.hour = static_cast<uint8_t>(hour);
    s.minute = static_cast<uint8_t>(minute);
    s.second = static_cast<uint8_t>(second);
    return s;
}

double Ole(int year, int month, int day, int hour, int minute) {
    SystemTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    return ToOleDate(t);
}

}  // namespace tandrel::testing
