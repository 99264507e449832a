#pragma once
// Values the tests write into records and read back out of them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/RecordHeader.h"

namespace tandrel::testing {

// The value of type T stored at byte `offset` of a record.
template <typename T>
T At(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// The stamp of a record made at the given time (years 2000 to 2255).
RecordStamp Stamp(int year, int month, int day, int hour, int minute, int second);

// The OLE date of the given time.
double Ole(int year, int month, int day, int hour = 0, int minute = 0);

}  // namespace tandrel::testing
