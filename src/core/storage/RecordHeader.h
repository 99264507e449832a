#pragma once
// Bytes 0..51 that every record of every table starts with, and the 7-byte
// creation or recording stamp inside it.
#include <cstddef>
#include <cstdint>

#include "platform/Clock.h"

namespace tandrel {

#pragma pack(push, 1)
struct RecordStamp {
    uint8_t day;     // 0  1..31
    uint8_t month;   // 1  1..12
    uint8_t year;    // 2  year - 2000
    uint8_t unused;  // 3  not part of the stamp: never written by it, never compared
    uint8_t hour;    // 4
    uint8_t minute;  // 5
    uint8_t second;  // 6
};
static_assert(sizeof(RecordStamp) == 7);

struct RecordHeader {
    uint8_t valid;      //  0  1 live, 0 deleted
    uint8_t status;     //  1  DataStatus (worst of the children for units, points, measures)
    uint8_t qualifier;  //  2  channel, by table
    uint8_t edited;     //  3  edited mark
    uint16_t id;        //  4  own ID
    uint8_t notInterpreted6[2];   //  6
    uint64_t glid;                //  8  low half at 8, high half at 12
    uint8_t notInterpreted16[8];  // 16
    uint16_t slot[5];             // 24  ancestor IDs for slots 0..4 (offsets 24, 26, 28, 30, 32)
    uint8_t notInterpreted34[2];  // 34
    uint32_t instrumentWord;      // 36  kept from the instrument's copy when routes are loaded
    RecordStamp stamp;            // 40  creation time, or recording time of data
    uint8_t notInterpreted47;     // 47
    uint16_t instrumentWords[2];  // 48  zeroed by every append
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == 52);
static_assert(offsetof(RecordHeader, id) == 4);
static_assert(offsetof(RecordHeader, glid) == 8);
static_assert(offsetof(RecordHeader, slot) == 24);
static_assert(offsetof(RecordHeader, instrumentWord) == 36);
static_assert(offsetof(RecordHeader, stamp) == 40);
static_assert(offsetof(RecordHeader, instrumentWords) == 48);

// Stamp conversions; year is 2000 + byte 2, byte 3 is left alone.
RecordStamp StampFromTime(const SystemTime& t);
SystemTime TimeFromStamp(const RecordStamp& s);
double StampToOleDate(const RecordStamp& s);
// Writes the date into the stamp, leaving byte 3 as it was.
void StampFromOleDate(double date, RecordStamp& s);
// Equal in the six stamp bytes (byte 3 is not compared).
bool StampsEqual(const RecordStamp& a, const RecordStamp& b);

}  // namespace tandrel
