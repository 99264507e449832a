#pragma once
// A small saved database for the report tests, made record by record so that
// every name, picture, status, value and recording time is known.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "platform/Clock.h"
#include "reports/ReportBuilder.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "support/database_fixture.h"

namespace tandrel::testing {

// 1 March 2025, 10:00 (local seconds since the epoch): reports are dated then.
inline constexpr int64_t kReportTime = 1740823200;

inline const float kUnset = std::bit_cast<float>(0xFFFFFFFFu);

class ReportFixture : public DatabaseFixture {
  protected:
    void SetUp() override;

    uint32_t AddUnit(const std::string& name, const std::string& description, uint8_t status,
                     Glid under = 0);
    uint32_t AddPoint(uint16_t unit, const std::string& name, const std::string& description,
                      uint8_t kind, uint8_t direction, uint8_t status, Glid under = 0);
    uint32_t AddMeasure(uint16_t unit, uint16_t point, const std::string& name,
                        const std::string& description, uint8_t type, uint8_t quantity,
                        uint8_t range, uint8_t status, Glid under = 0);
    // A recording at 1 March 2025 hh:mm with these values in the first
    // result word of each channel; channel B is recorded when b is set.
    uint32_t AddData(uint16_t unit, uint16_t point, uint16_t measure, int hour, int minute,
                     uint8_t status, float a, float b = kUnset, float temperatureA = kUnset,
                     bool channelA = true, Glid under = 0);

    ReportDocument Build(ReportKind kind, ReportScope scope, const ObjectKey& key,
                         const ReportProgress& progress = {}) {
        return BuildReport(doc, Settings(), kind, scope, key, progress);
    }
    ObjectKey Key(std::initializer_list<uint16_t> ids, Glid under = 0) const;

    // The plant most tests report on (IDs in brackets):
    //   PUMP^ [1] "Main pump", status 2
    //     A [1] vibration, vertical, "Bearing 1", status 11
    //       VEL [1] overall velocity, "Velocity^", status 2: data 10:02 (A 2.5),
    //           10:01 (B only, 1.25), 10:30 (A unset), in this table order
    //       SPEC [2] spectrum, status 0: data 10:03 (A 0.5)
    //       MAN [3] manual entry, quantity 6, units "mm^": data 10:04 (A 7)
    //     T [2] temperature point, no measures
    //   FAN [2]
    //     P [1] vibration, horizontal
    //       ACC [1] overall acceleration: data 10:05 (A 1, 25 C)
    //   Free data: 10:06 (A 3 at 21.5 C, B 4)
    void BuildPlant();

    ScopedClockOverride clock{kReportTime};
    Glid glid = 0;
};

}  // namespace tandrel::testing
