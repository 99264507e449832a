#pragma once
// Records of schemes (a unit's picture, carried inside the record), of points
// placed on schemes, and of balancing jobs. The instrument's DIAGRAMM.DAT,
// FIELDS.DAT and BALANCE.DAT hold the same images.
#include <cstddef>
#include <cstdint>

#include "storage/RecordHeader.h"
#include "storage/StructureRecords.h"

namespace tandrel {

inline constexpr int kPictureWidth = 496;
inline constexpr int kPictureHeight = 377;
inline constexpr int kPicturePixels = kPictureWidth * kPictureHeight;  // 186,992

// Picture pixel: bits 10-14 red, 5-9 green, 0-4 blue, bit 15 clear. The
// instrument's copy orders the bits differently; this is the database's.
inline constexpr uint16_t PixelFromRgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// Values of a scheme's route mark.
inline constexpr uint16_t kRouteMarkNone = 0xFFFF;
inline constexpr uint16_t kRouteMarkOnRoute = 1;

#pragma pack(push, 1)
// clang-format off

// Table `schem`. Slot 0 = unit; own ID = scheme ID.
struct SchemRecord {
    RecordHeader hdr;                    //   0  slot 4 (offset 32): routeMark()
    uint16_t placementCount;             //  52  live placements on the scheme
    char name[kNameSize];                //  54
    char description[kDescriptionSize];  //  63
    uint16_t picture[kPicturePixels];    // 104  row by row from the top-left corner

    // Ancestor slot 4 marks the schemes that place a point of the route
    // selected in the tree.
    uint16_t routeMark() const { return hdr.slot[4]; }
    void setRouteMark(uint16_t mark) { hdr.slot[4] = mark; }

    uint16_t pixel(int x, int y) const { return picture[y * kPictureWidth + x]; }
};
static_assert(sizeof(SchemRecord) == 374088);
static_assert(offsetof(SchemRecord, hdr) + offsetof(RecordHeader, slot) + 4 * sizeof(uint16_t)
              == 32);
static_assert(offsetof(SchemRecord, placementCount) == 52);
static_assert(offsetof(SchemRecord, name) == 54);
static_assert(offsetof(SchemRecord, description) == 63);
static_assert(offsetof(SchemRecord, picture) == 104);

// Table `point_in_schem`. Slots 0-1 = unit and scheme; own ID = the placed
// point's ID, so a point is placed at most once on a scheme. Positions are in
// picture pixels from the left and upper borders.
struct PointInSchemRecord {
    RecordHeader hdr;  //  0
    uint16_t fieldX;   // 52  label field, 0..496
    uint16_t fieldY;   // 54  label field, 0..377
    uint16_t anchorX;  // 56  anchor, 0..496
    uint16_t anchorY;  // 58  anchor, 0..377
};
static_assert(sizeof(PointInSchemRecord) == 60);
static_assert(offsetof(PointInSchemRecord, fieldX) == 52);
static_assert(offsetof(PointInSchemRecord, fieldY) == 54);
static_assert(offsetof(PointInSchemRecord, anchorX) == 56);
static_assert(offsetof(PointInSchemRecord, anchorY) == 58);

// A balancing job has up to 4 measuring points k and 4 correction planes p,
// and nine runs r: the zero run, trial runs 1-4 (trial run m + 1 carries the
// trial weight of plane m) and control runs 1-4.
inline constexpr int kBalancePoints = 4;
inline constexpr int kBalancePlanes = 4;
inline constexpr int kBalanceRuns = 9;
inline constexpr int kBalanceTrialRuns = 4;
inline constexpr int kZeroRun = 0;
inline constexpr int kFirstTrialRun = 1;
inline constexpr int kFirstControlRun = 5;
// Rows of the correcting weights: the zero run, control runs 1-4, the result.
inline constexpr int kCorrectingRows = 6;
inline constexpr int kResultingWeightRow = 5;

enum BalanceAlgorithm : uint8_t {
    kBalanceStepByStep = 0,
    kBalanceArbitrary = 1,
};

enum CorrectionMethod : uint8_t {
    kCorrectionInstall = 0,
    kCorrectionRemove = 1,
};

enum VibrationUnits : uint8_t {
    kVibrationMetresPerSecond2 = 0,
    kVibrationMmPerSecond = 1,
    kVibrationMicrometres = 2,
};

enum WeightUnits : uint8_t {
    kWeightGram = 0,
    kWeightKilogram = 1,
};

enum BalanceDataInput : uint8_t {
    kInputMeasured = 0,
    kInputKeyboard = 1,
};

// Amplitudes and levels of a job are stored as peak values and shown in the
// job's convention (record byte 102).
inline constexpr float BalanceAmplitudeFactor(uint8_t convention) {
    switch (convention) {
        case kAmplitudeRms:
            return 0.70710677f;
        case kAmplitudePeakPeak:
            return 2.0f;
        default:
            return 1.0f;
    }
}

// An amplitude with its phase, or a weight with its angle (degrees). Floats
// that hold no value are NotSet().
struct BalanceVector {
    float amplitude;  // 0
    float phase;      // 4  degrees
};
static_assert(sizeof(BalanceVector) == 8);

struct BalanceWeight {
    float mass;   // 0  weight units of the job
    float angle;  // 4  degrees
};
static_assert(sizeof(BalanceWeight) == 8);

struct BalanceLevel {
    float level;                 // 0
    uint8_t notInterpreted4[4];  // 4
};
static_assert(sizeof(BalanceLevel) == 8);

// Table `balance`. Slot 0 = unit (kFreeDataUnit for a job of the free data);
// own ID = job ID, given by the instrument. Arrays are indexed as the
// instrument lays them out: run r, measuring point k, correction plane p,
// trial run m + 1, correcting-weight row K.
struct BalanceRecord {
    RecordHeader hdr;                                                 //    0
    char name[kDescriptionSize];                                      //   52  "Identifier"
    uint8_t planeCount;                                               //   93  correction planes
    uint8_t pointCount;                                               //   94  measuring points
    uint8_t algorithm;                                                //   95  BalanceAlgorithm
    float markerAngle;                                                //   96  degrees
    uint8_t correctionMethod;                                         //  100  CorrectionMethod
    uint8_t vibrationUnits;                                           //  101  VibrationUnits
    uint8_t amplitudeConvention;                                      //  102  AmplitudeConvention
    uint8_t weightUnits;                                              //  103  WeightUnits
    uint8_t averagingType;                                            //  104  AveragingType
    uint8_t notInterpreted105;                                        //  105
    uint16_t averages;                                                //  106
    uint8_t dataInput;                                                //  108  BalanceDataInput
    uint8_t notInterpreted109[2];                                     //  109
    uint8_t lastRun;                                                  //  111  last run recorded, r
    uint8_t notInterpreted112[2];                                     //  112
    uint8_t trialRunCount;                                            //  114  trial runs recorded
    uint8_t notInterpreted115;                                        //  115
    float rotationSpeed;                                              //  116  RPM
    float speedTolerance;                                             //  120  RPM
    uint16_t attachedPoint[kBalancePoints];                           //  124  [k] kNoId: none
    uint8_t notInterpreted132[4];                                     //  132
    char pointDescription[kBalancePoints][kDescriptionSize];          //  136  [k]
    uint8_t pointDirection[kBalancePoints];                           //  300  [k] Direction
    uint8_t pointInUse[kBalancePoints];                               //  304  [k] 0 no, 1 yes
    uint8_t notInterpreted308[4];                                     //  308
    uint8_t pointChannel[kBalancePoints];                             //  312  [k] Channel
    uint8_t secondChannel[kBalancePoints];                            //  316  [k] partner k or 0xFF
    uint8_t notInterpreted320[12];                                    //  320
    char planeDescription[kBalancePlanes][kDescriptionSize];          //  332  [p]
    uint8_t planeInUse[kBalancePlanes];                               //  496  [p] 0 no, 1 yes
    uint8_t notInterpreted500[24];                                    //  500
    BalanceVector vibration[kBalanceRuns][kBalancePoints];            //  524  [r][k]
    BalanceLevel level[kBalanceRuns][kBalancePoints];                 //  812  [r][k]
    float speed[kBalanceRuns][kBalancePoints];                        // 1100  [r][k] RPM
    BalanceWeight trialWeight[kBalanceTrialRuns][kBalancePlanes];     // 1244  [m][p]
    BalanceVector influence[kBalancePoints][kBalancePlanes];          // 1372  [k][p] plane p on k
    BalanceWeight correctingWeight[kCorrectingRows][kBalancePlanes];  // 1500  [K][p]
    uint8_t notInterpreted1692[160];                                  // 1692
    BalanceWeight presetWeight[kBalancePlanes];                       // 1852  [p]
};
static_assert(sizeof(BalanceRecord) == 1884);
static_assert(offsetof(BalanceRecord, name) == 52);
static_assert(offsetof(BalanceRecord, planeCount) == 93);
static_assert(offsetof(BalanceRecord, pointCount) == 94);
static_assert(offsetof(BalanceRecord, algorithm) == 95);
static_assert(offsetof(BalanceRecord, markerAngle) == 96);
static_assert(offsetof(BalanceRecord, correctionMethod) == 100);
static_assert(offsetof(BalanceRecord, vibrationUnits) == 101);
static_assert(offsetof(BalanceRecord, amplitudeConvention) == 102);
static_assert(offsetof(BalanceRecord, weightUnits) == 103);
static_assert(offsetof(BalanceRecord, averagingType) == 104);
static_assert(offsetof(BalanceRecord, notInterpreted105) == 105);
static_assert(offsetof(BalanceRecord, averages) == 106);
static_assert(offsetof(BalanceRecord, dataInput) == 108);
static_assert(offsetof(BalanceRecord, notInterpreted109) == 109);
static_assert(offsetof(BalanceRecord, lastRun) == 111);
static_assert(offsetof(BalanceRecord, notInterpreted112) == 112);
static_assert(offsetof(BalanceRecord, trialRunCount) == 114);
static_assert(offsetof(BalanceRecord, notInterpreted115) == 115);
static_assert(offsetof(BalanceRecord, rotationSpeed) == 116);
static_assert(offsetof(BalanceRecord, speedTolerance) == 120);
static_assert(offsetof(BalanceRecord, attachedPoint) == 124);
static_assert(offsetof(BalanceRecord, notInterpreted132) == 132);
static_assert(offsetof(BalanceRecord, pointDescription) == 136);
static_assert(offsetof(BalanceRecord, pointDirection) == 300);
static_assert(offsetof(BalanceRecord, pointInUse) == 304);
static_assert(offsetof(BalanceRecord, notInterpreted308) == 308);
static_assert(offsetof(BalanceRecord, pointChannel) == 312);
static_assert(offsetof(BalanceRecord, secondChannel) == 316);
static_assert(offsetof(BalanceRecord, notInterpreted320) == 320);
static_assert(offsetof(BalanceRecord, planeDescription) == 332);
static_assert(offsetof(BalanceRecord, planeInUse) == 496);
static_assert(offsetof(BalanceRecord, notInterpreted500) == 500);
static_assert(offsetof(BalanceRecord, vibration) == 524);
static_assert(offsetof(BalanceRecord, level) == 812);
static_assert(offsetof(BalanceRecord, speed) == 1100);
static_assert(offsetof(BalanceRecord, trialWeight) == 1244);
static_assert(offsetof(BalanceRecord, influence) == 1372);
static_assert(offsetof(BalanceRecord, correctingWeight) == 1500);
static_assert(offsetof(BalanceRecord, notInterpreted1692) == 1692);
static_assert(offsetof(BalanceRecord, presetWeight) == 1852);

// clang-format on
#pragma pack(pop)

}  // namespace tandrel
