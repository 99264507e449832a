#pragma once
// The value text of a data set: one line for the label of its tree node, or
// tab-separated cells for the columns of the data reports. Read from the data
// record's copies of its results, with the database's units calibration and
// 0 dB levels; nothing in the database is changed.
#include <cstdint>
#include <string>

#include "storage/DataRecords.h"

namespace tandrel {

class CTandrelDoc;

// Bits of the mask that choose the cells of the column form. A mask of 0
// asks for the one-line form instead.
enum DataValueMask : uint8_t {
    kValueChannelA = 1,
    kValueChannelB = 2,
    kValueTemperatureA = 4,
    kValueTemperatureB = 8,
    kValueSpeed = 16,
    kValueUnitsCell = 32,
};

// UTF-8 text; the units' "^" is shown as a superscript two. In the one-line
// form an amplitude of a vibration quantity names the form the units
// calibration puts it in ("0.7071 mm/sec, RMS").
std::string DataValueText(CTandrelDoc& doc, const DataRecord& data, uint8_t mask);

}  // namespace tandrel
