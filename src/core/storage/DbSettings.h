#pragma once
// The database settings block: the whole .tdf file, written and read as raw
// bytes with no framing. At 657,920 bytes it is far too big for a stack, so
// owners keep it on the heap (std::unique_ptr<DbSettings>).
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "storage/ObjectKey.h"
#include "storage/StructureRecords.h"

namespace tandrel {

inline constexpr size_t kDbSettingsSize = 657920;

inline constexpr int kComparisonCount = 16;
inline constexpr int kComparisonSlots = 1024;
inline constexpr size_t kComparisonNameSize = 41;

// Byte 0 (flags) of a comparison slot's key: the slot holds a data set.
inline constexpr uint8_t kCompareInUse = 0x10;

// A data filter window whose year is above this has no such end.
inline constexpr int32_t kFilterLastYear = 2048;

// Indexes into filterStart and filterEnd.
enum FilterField : int {
    kFilterYear = 0,
    kFilterMonth = 1,
    kFilterDay = 2,
    kFilterHour = 3,
    kFilterMinute = 4,
    kFilterSecond = 5,
};

// Indexes into dbVersion.
enum VersionPart : int {
    kVersionMajor = 0,
    kVersionMinor = 1,
    kVersionThird = 2,
    kVersionFourth = 3,
};

#pragma pack(push, 1)
// clang-format off
// Comparison c (0..15) has a name and 1024 slots s, each a data set's key
// with its date. A filter window end whose year is above kFilterLastYear is
// open. The comparison names are 8-bit text. The units calibration gives each
// quantity's AmplitudeConvention.
struct DbSettings {
    uint8_t reserved0[48];                                        //      0
    uint64_t glid;                                                //     48  the database's GLID
    double zeroDbLevel[kQuantityCount];                           //     56  [Quantity] 0 dB level
    double createdDate;                                           //    112  OLE date, local time
    uint8_t reserved120[960];                                     //    120
    uint8_t unitsCalibration[kQuantityCount];                     //   1080  [Quantity] convention
    uint8_t syncLinkedMeasures;                                   //   1087  0 no, 1 yes
    uint8_t logLevel;                                             //   1088  1..3; 0 is read as 2
    uint8_t reserved1089[119];                                    //   1089
    uint32_t filterMask;                                          //   1208  data filter state
    int32_t filterStart[6];                                       //   1212  [FilterField]
    int32_t filterEnd[6];                                         //   1236  [FilterField]
    int32_t harmonicsCount;                                       //   1260  1..20 after a load
    uint8_t reserved1264[456];                                    //   1264
    char compareNames[kComparisonCount][kComparisonNameSize];     //   1720  [c]
    ObjectKey compareSlots[kComparisonCount][kComparisonSlots];   //   2376  [c][s]
    double compareDates[kComparisonCount][kComparisonSlots];      // 526664  [c][s] OLE dates
    int32_t dbVersion[4];                                         // 657736  [VersionPart]
    ObjectAddress savedSelection;                                 // 657752  tree selection at save
};
// clang-format on
#pragma pack(pop)
static_assert(sizeof(DbSettings) == kDbSettingsSize);
static_assert(std::is_trivially_copyable_v<DbSettings>);
static_assert(offsetof(DbSettings, glid) == 48);
static_assert(offsetof(DbSettings, zeroDbLevel) == 56);
static_assert(offsetof(DbSettings, createdDate) == 112);
static_assert(offsetof(DbSettings, reserved120) == 120);
static_assert(offsetof(DbSettings, unitsCalibration) == 1080);
static_assert(offsetof(DbSettings, syncLinkedMeasures) == 1087);
static_assert(offsetof(DbSettings, logLevel) == 1088);
static_assert(offsetof(DbSettings, reserved1089) == 1089);
static_assert(offsetof(DbSettings, filterMask) == 1208);
static_assert(offsetof(DbSettings, filterStart) == 1212);
static_assert(offsetof(DbSettings, filterEnd) == 1236);
static_assert(offsetof(DbSettings, harmonicsCount) == 1260);
static_assert(offsetof(DbSettings, reserved1264) == 1264);
static_assert(offsetof(DbSettings, compareNames) == 1720);
static_assert(offsetof(DbSettings, compareSlots) == 2376);
static_assert(offsetof(DbSettings, compareDates) == 526664);
static_assert(offsetof(DbSettings, dbVersion) == 657736);
static_assert(offsetof(DbSettings, savedSelection) == 657752);

// Zero-fills the block and gives it what a new database starts with.
void ApplyNewDatabaseDefaults(DbSettings& s, Glid glid, double createdDate);

// The part of the block that every database has held since it was made: its
// identity, its 0 dB levels and its creation date. A file shorter than this
// was never a database.
inline constexpr size_t kDbSettingsHeadSize = offsetof(DbSettings, createdDate) + sizeof(double);

// Whether a block read from a file of fileSize bytes can be a database of
// ours. The block has no signature, so this looks only at what every version
// writes and no editing can change: the head is there, the GLID lacks the
// instrument's bit, the creation date is one a clock gives, and the version
// stamp is not negative. Out-of-range settings, reserved bytes and a longer
// file are no reason to refuse: RepairLoadedSettings puts them right.
bool CanBeDatabaseSettings(const DbSettings& s, uint64_t fileSize);

// Puts right, in the block, the settings a loaded file holds out of range,
// as the settings dialog would: a log level of 0 becomes 2 (silently, as
// every load does), one above 3 becomes 2 as well; an amplitude convention
// above PEAK-PEAK of a quantity that has the setting (acceleration, velocity,
// displacement, temperature) becomes RMS; a synchronisation switch above 1
// becomes NO. Reserved bytes are left as they are. Returns one log message
// for each value put right.
std::vector<std::string> RepairLoadedSettings(DbSettings& s);

}  // namespace tandrel
