#pragma once
// The one-byte alarm status that results carry, and the worst status that
// units, points and measures keep of their children (record byte 1).
#include <cstdint>
#include <string>

namespace tandrel {

enum DataStatus : uint8_t {
    kStatusNoData = 0,
    kStatusNotDefined = 1,
    kStatusOk = 2,
    kStatusAttention = 3,
    kStatusProjectedWarning = 4,
    kStatusRelativeWarning = 5,
    kStatusSpectralMaskWarning = 6,
    kStatusWarning = 7,
    kStatusProjectedAlarm = 8,
    kStatusRelativeAlarm = 9,
    kStatusSpectralMaskAlarm = 10,
    kStatusAlarm = 11,
    kStatusIncorrectData = 12,
    kStatusWrong = 13,
    kStatusUndefinedStored = 255,  // stored by older data; shown as kStatusNotDefined
};

// String id of the status text. 255 reads as "not defined" and any other
// code beyond the known ones as "no data", so stored garbage never shows
// as an alarm.
unsigned DataStatusStringId(uint8_t code);

// The status text in the current language.
std::string DataStatusText(uint8_t code);

}  // namespace tandrel
