#include "storage/DbSettings.h"

#include <cstring>

namespace tandrel {

void ApplyNewDatabaseDefaults(DbSettings& s, Glid glid, double createdDate) {
    // Reserved regions have no meaning to anyone, but they are written to disk
    // and must stay zero.
    std::memset(static_cast<void*>(&s), 0, sizeof s);

    s.glid = glid;

    static constexpr double kZeroDb[kQuantityCount] = {1e-6, 1e-5, 1e-6, 1.0, 1.0, 1.0, 1.0};
    static constexpr uint8_t kCalibration[kQuantityCount] = {
        kAmplitudePeak,      // acceleration
        kAmplitudeRms,       // velocity
        kAmplitudePeakPeak,  // displacement
        kAmplitudePeak,     kAmplitudePeak, kAmplitudePeak, kAmplitudePeak,
    };
    for (int q = 0; q < kQuantityCount; ++q) {
        s.zeroDbLevel[q] = kZeroDb[q];
        s.unitsCalibration[q] = kCalibration[q];
    }

    s.createdDate = createdDate;

    // The filter starts with an open window at both ends.
    static constexpr int32_t kOpenEnd[6] = {kFilterLastYear + 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        s.filterStart[i] = kOpenEnd[i];
        s.filterEnd[i] = kOpenEnd[i];
    }
    s.filterMask = 0x1FFF;
    s.logLevel = 2;
}

}  // namespace tandrel
