/*
 * Maps stored record fields to what the tree shows: status codes, points and measure acquisitions
 * become frame numbers of the picture lists, and fixed 8-bit text fields and recording stamps
 * become display strings.
 */
#include "storage/RecordLabels.h"

#include "storage/DataRecords.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "strings/DateText.h"
#include "strings/StringTable.h"

namespace tandrel {

// Example: 14 and every code above it draw frame 15, while 255 draws frame 1 rather than falling
// into that catch-all.
uint8_t StatusPicture(uint8_t stored) {
    if (stored == 255) return 1;
    if (stored <= 13) return stored;
    return 15;
}

// Vibration points take 7..9 by direction and 10 for any other direction; a kind outside the four
// named takes 11.
int PointPicture(uint8_t pointKind, uint8_t direction) {
    switch (pointKind) {
        case kPointVibration:
            switch (direction) {
                case kDirectionVertical:
                    return 7;
                case kDirectionHorizontal:
                    return 8;
                case kDirectionAxial:
                    return 9;
                default:
                    return 10;
            }
        case kPointElectricity:
            return 12;
        case kPointAcoustic:
            return 13;
        case kPointTemperature:
            return 14;
        default:
            return 11;
    }
}

// Returns an offset 0..15 from the series or single base, e.g. a characteristic with measure type
// 9 gives 31 + 15 = 46, the last series picture, and type 2 in single mode gives 17.
int MeasurePicture(uint8_t measureType, uint8_t rangeType, uint8_t mode) {
    const int base = (mode == kModeCharacteristic || mode == kModeStartStop)
                         ? kPictureMeasureSeriesFirst
                         : kPictureMeasureFirst;
    switch (measureType) {
        case 0:
            return base;
        case 1:
            return base + 1;
        case 2:
        case 3:
        case 4:
            return base + measureType;
        case 5:
            return rangeType == kRangeEnvelope      ? base + 6
                   : rangeType == kRangeThirdOctave ? base + 7
                                                    : base + 5;
        case 6:
            return rangeType <= 2 ? base + 8 : rangeType == kRangeEnvelope ? base + 9 : base + 12;
        case 7:
        case 8:
        case 9:
            return base + 6 + measureType;
        default:
            return base + 12;
    }
}

std::string ShownText(const char* field, size_t width) {
    return ShowSquared(ReadText(field, width));
}

std::string StampLabel(const RecordStamp& s) {
    return DateTimeText(TimeFromStamp(s));
}

}  // namespace tandrel
