#include "storage/DbSettings.h"

#include <cstring>

#include "storage/LogFile.h"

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

bool CanBeDatabaseSettings(const DbSettings& s, uint64_t fileSize) {
    // The day after the last one an OLE date can name (1 January 10000); the
    // first full day (31 December 1899) is long before any clock we run on.
    constexpr double kFirstDate = 1.0;
    constexpr double kEndOfDates = 2958466.0;
    if (fileSize < kDbSettingsHeadSize) return false;
    // Neither a new GLID nor a changed one ever has bit 63 set.
    if (s.glid >> 63) return false;
    // Written once from the clock when the database was made, never edited.
    if (!(s.createdDate >= kFirstDate && s.createdDate < kEndOfDates)) return false;
    for (int32_t v : s.dbVersion)
        if (v < 0) return false;
    return true;
}

std::vector<std::string> RepairLoadedSettings(DbSettings& s) {
    std::vector<std::string> repaired;
    auto repair = [&](uint8_t& field, uint8_t value, const std::string& name) {
        repaired.push_back(LogFormat("Repair DB parameter: %s=%u (stored %u)", name.c_str(),
                                     unsigned{value}, unsigned{field}));
        field = value;
    };
    if (s.logLevel == 0) s.logLevel = 2;
    if (s.logLevel > 3) repair(s.logLevel, 2, "logLevel");
    for (const int q :
         {kQuantityAcceleration, kQuantityVelocity, kQuantityDisplacement, kQuantityTemperature})
        if (s.unitsCalibration[q] > kAmplitudePeakPeak)
            repair(s.unitsCalibration[q], kAmplitudeRms,
                   "unitsCalibration[" + std::to_string(q) + "]");
    if (s.syncLinkedMeasures > 1) repair(s.syncLinkedMeasures, 0, "syncLinkedMeasures");
    return repaired;
}

}  // namespace tandrel
