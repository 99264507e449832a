/*
 * Converts between a record's 7-byte stamp, the clock's SystemTime and OLE dates; the stamp holds
 * the year as an offset from 2000, and writing a date into a stamp leaves byte 3 as it was.
 */
#include "storage/RecordHeader.h"

namespace tandrel {

RecordStamp StampFromTime(const SystemTime& t) {
    RecordStamp s{};
    s.day = static_cast<uint8_t>(t.day);
    s.month = static_cast<uint8_t>(t.month);
    // The year is stored relative to 2000 and cut to one byte: 2024 becomes 24.
    s.year = static_cast<uint8_t>((t.year - 2000) & 0xFF);
    s.hour = static_cast<uint8_t>(t.hour);
    s.minute = static_cast<uint8_t>(t.minute);
    s.second = static_cast<uint8_t>(t.second);
    return s;
}

SystemTime TimeFromStamp(const RecordStamp& s) {
    SystemTime t;
    t.year = static_cast<uint16_t>(2000 + s.year);
    t.month = s.month;
    t.day = s.day;
    t.hour = s.hour;
    t.minute = s.minute;
    t.second = s.second;
    return t;
}

double StampToOleDate(const RecordStamp& s) {
    // A zero stamp is no date; the calendar would otherwise put it a day before 2000.
    if (s.day == 0 || s.month == 0) return 0.0;
    return ToOleDate(TimeFromStamp(s));
}

void StampFromOleDate(double date, RecordStamp& s) {
    // StampFromTime zero-fills the whole stamp, byte 3 included, so its value is saved here and
    // put back afterwards.
    const uint8_t keep = s.unused;
    s = StampFromTime(FromOleDate(date));
    s.unused = keep;
}

bool StampsEqual(const RecordStamp& a, const RecordStamp& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

}  // namespace tandrel
