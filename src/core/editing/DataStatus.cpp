#include "editing/DataStatus.h"

#include "strings/StringTable.h"

namespace tandrel {

unsigned DataStatusStringId(uint8_t code) {
    if (code == kStatusUndefinedStored) code = kStatusNotDefined;
    if (code > kStatusWrong) code = kStatusNoData;
    // "No data" stands apart; the other texts are consecutive from 337.
    return code == kStatusNoData ? 143u : 336u + code;
}

std::string DataStatusText(uint8_t code) {
    return LoadString(DataStatusStringId(code));
}

}  // namespace tandrel
