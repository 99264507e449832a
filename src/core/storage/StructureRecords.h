#pragma once
// Records of the tables that describe the machinery and how it is measured:
// unit, point, measure (and typical measure), route and route assignment.
// The instrument's TRAINS.DAT, POINTS.DAT, MEASURES.DAT, ROUTES.DAT and
// ROUTEMES.DAT hold the same images, so every byte, including the ones we
// never read, is carried unchanged.
#include <cstddef>
#include <cstdint>

#include "storage/ObjectKey.h"
#include "storage/RecordHeader.h"

namespace tandrel {

// Widths of the zero-terminated text fields, terminator included.
inline constexpr size_t kNameSize = 9;          // 8 characters
inline constexpr size_t kDescriptionSize = 41;  // 40 characters
inline constexpr size_t kUnitsSize = 7;         // 6 characters

// Channel of a point, measure, data set, scalar or array (record byte 2).
enum Channel : uint8_t {
    kChannelA = 0,
    kChannelB = 1,
};

enum PointKind : uint8_t {
    kPointManual = 0,
    kPointVibration = 1,
    kPointElectricity = 2,
    kPointAcoustic = 3,
    kPointTemperature = 4,
};

// Also the direction of a balancing job's measuring points.
enum Direction : uint8_t {
    kDirectionArbitrary = 0,
    kDirectionVertical = 1,
    kDirectionHorizontal = 2,
    kDirectionAxial = 3,
};

enum MeasurementMode : uint8_t {
    kModeSingle = 0,
    kModeCharacteristic = 1,
    kModeStartStop = 2,  // start-up or shut-down
};

enum MeasureType : uint8_t {
    kMeasureManual = 0,
    kMeasureOverall = 1,
    kMeasurePeakFactor = 2,
    kMeasureExcess = 3,
    kMeasureAmplitudePhase = 4,
    kMeasureSpectrum = 5,
    kMeasureWaveform = 6,
};

enum Quantity : uint8_t {
    kQuantityAcceleration = 0,
    kQuantityVelocity = 1,
    kQuantityDisplacement = 2,
    kQuantityElectricity = 3,
    kQuantityAcoustics = 4,
    kQuantityTemperature = 5,
    kQuantityOther = 6,
};
inline constexpr int kQuantityCount = 7;

// The same byte names different ranges for spectra and for waveforms, hence
// the shared values.
enum RangeType : uint8_t {
    kRangeStandard = 0,
    kRangeFrequency = 1,    // spectra and overall levels
    kRangeTimeDomain = 1,   // waveforms, peak-factors and excess
    kRangeHarmonic = 2,     // spectra and amplitude/phase
    kRangeSynchronous = 2,  // waveforms
    kRangeEnvelope = 3,
    kRangeThirdOctave = 4,  // spectra only
};

enum AlarmingType : uint8_t {
    kAlarmUpper = 0,
    kAlarmLower = 1,
    kAlarmInRange = 2,
    kAlarmOutOfRange = 3,
    kAlarmOutOfSector = 4,
    kAlarmNotDefined = 255,
};

enum AveragingType : uint8_t {
    kAveragingNone = 0,
    kAveragingLinear = 1,
    kAveragingPeakHold = 2,
    kAveragingExponential = 3,
};

// How amplitudes are expressed, per quantity in the database settings and per
// balancing job. Stored amplitudes are always peak values.
enum AmplitudeConvention : uint8_t {
    kAmplitudeRms = 0,
    kAmplitudePeak = 1,
    kAmplitudePeakPeak = 2,
};

// Measure byte 164.
inline constexpr uint8_t kSyncHarmonic = 2;

#pragma pack(push, 1)
// clang-format off

// How a measure acquires, copied into every data set recorded with it.
struct AcquisitionDescriptor {
    uint8_t mode;                    //  0  MeasurementMode
    uint8_t notInterpreted1[3];      //  1
    float characteristicStart;       //  4  start of a characteristic's axis
    float characteristicEnd;         //  8  end of that axis
    uint32_t characteristicPoints;   // 12  points of a characteristic
    uint8_t measureType;             // 16  MeasureType
    uint8_t quantity;                // 17  Quantity
    uint8_t rangeType;               // 18  RangeType, read by measure type
    uint8_t resolution;              // 19  e: spectra 100 * 2^e lines, waveforms 256 * 2^e samples
    uint8_t window;                  // 20  1 Hanning, 0 none
    uint8_t notInterpreted21[3];     // 21
    float param1;                    // 24  lower band edge or high-pass; Hz, or orders
    float param2;                    // 28  upper band edge, low-pass or range; Hz, or orders
    float param3;                    // 32  ms, revolutions, or a filter frequency
    uint8_t notInterpreted36[4];     // 36
};
static_assert(sizeof(AcquisitionDescriptor) == 40);
static_assert(offsetof(AcquisitionDescriptor, mode) == 0);
static_assert(offsetof(AcquisitionDescriptor, notInterpreted1) == 1);
static_assert(offsetof(AcquisitionDescriptor, characteristicStart) == 4);
static_assert(offsetof(AcquisitionDescriptor, characteristicEnd) == 8);
static_assert(offsetof(AcquisitionDescriptor, characteristicPoints) == 12);
static_assert(offsetof(AcquisitionDescriptor, measureType) == 16);
static_assert(offsetof(AcquisitionDescriptor, quantity) == 17);
static_assert(offsetof(AcquisitionDescriptor, rangeType) == 18);
static_assert(offsetof(AcquisitionDescriptor, resolution) == 19);
static_assert(offsetof(AcquisitionDescriptor, window) == 20);
static_assert(offsetof(AcquisitionDescriptor, notInterpreted21) == 21);
static_assert(offsetof(AcquisitionDescriptor, param1) == 24);
static_assert(offsetof(AcquisitionDescriptor, param2) == 28);
static_assert(offsetof(AcquisitionDescriptor, param3) == 32);
static_assert(offsetof(AcquisitionDescriptor, notInterpreted36) == 36);

// Table `unit`. Own ID = unit ID; kFreeDataUnit holds the free data. The
// calibration and 0 dB copies are written when the unit is loaded into the
// instrument, which has no database settings of its own.
struct UnitRecord {
    RecordHeader hdr;                           //    0
    uint16_t pointCount;                        //   52  live points of the unit
    uint16_t notInterpreted54;                  //   54  0 in a new unit
    uint16_t notInterpreted56;                  //   56  0 in a new unit
    uint8_t notInterpreted58[6];                //   58
    char name[kNameSize];                       //   64  "Identifier"
    char description[kDescriptionSize];         //   73
    uint16_t stationarityHours;                 //  114  hours the parameters stay stationary
    uint16_t schemeCount;                       //  116  live schemes
    uint16_t routeCount;                        //  118  live routes
    uint16_t balanceCount;                      //  120  live balancing jobs
    uint16_t notInterpreted122;                 //  122  0 in a new unit
    uint8_t unitsCalibration[kQuantityCount];   //  124  copy of DbSettings::unitsCalibration
    uint8_t notInterpreted131;                  //  131
    float zeroDbLevel[kQuantityCount];          //  132  copy of DbSettings::zeroDbLevel, as singles
    uint8_t notInterpreted160[4708];            //  160
};
static_assert(sizeof(UnitRecord) == 4868);
static_assert(offsetof(UnitRecord, pointCount) == 52);
static_assert(offsetof(UnitRecord, notInterpreted54) == 54);
static_assert(offsetof(UnitRecord, notInterpreted56) == 56);
static_assert(offsetof(UnitRecord, notInterpreted58) == 58);
static_assert(offsetof(UnitRecord, name) == 64);
static_assert(offsetof(UnitRecord, description) == 73);
static_assert(offsetof(UnitRecord, stationarityHours) == 114);
static_assert(offsetof(UnitRecord, schemeCount) == 116);
static_assert(offsetof(UnitRecord, routeCount) == 118);
static_assert(offsetof(UnitRecord, balanceCount) == 120);
static_assert(offsetof(UnitRecord, notInterpreted122) == 122);
static_assert(offsetof(UnitRecord, unitsCalibration) == 124);
static_assert(offsetof(UnitRecord, notInterpreted131) == 131);
static_assert(offsetof(UnitRecord, zeroDbLevel) == 132);
static_assert(offsetof(UnitRecord, notInterpreted160) == 160);

// Table `point`. Slot 0 = unit; own ID = point ID; qualifier = Channel. The
// direction means nothing for manual and temperature points; the units are
// typed for manual points and follow the kind for the others.
struct PointRecord {
    RecordHeader hdr;                     //   0
    uint16_t measureCount;                //  52  live measures of the point
    char name[kNameSize];                 //  54
    char description[kDescriptionSize];   //  63
    uint8_t kind;                         // 104  PointKind
    uint8_t direction;                    // 105  Direction
    char units[kUnitsSize];               // 106
    uint8_t notInterpreted113;            // 113
    uint16_t assignedPoint;               // 114  point for synchronous measurements; kNoId none
};
static_assert(sizeof(PointRecord) == 116);
static_assert(offsetof(PointRecord, measureCount) == 52);
static_assert(offsetof(PointRecord, name) == 54);
static_assert(offsetof(PointRecord, description) == 63);
static_assert(offsetof(PointRecord, kind) == 104);
static_assert(offsetof(PointRecord, direction) == 105);
static_assert(offsetof(PointRecord, units) == 106);
static_assert(offsetof(PointRecord, notInterpreted113) == 113);
static_assert(offsetof(PointRecord, assignedPoint) == 114);

// Tables `measure` and `favorite`. Slots 0-1 = unit and point; own ID =
// measure ID; qualifier = the point's channel. The newest scalar's time (its
// bytes 40-47) and the reference are written when the measure is loaded into
// the instrument.
struct MeasureRecord {
    RecordHeader hdr;                     //   0  slot 4 (offset 32): typicalMeasure()
    uint16_t dataSetCount;                //  52  live data sets of the measure
    char name[kNameSize];                 //  54
    char description[kDescriptionSize];   //  63
    uint8_t channelA;                     // 104  1 when channel A is used
    uint8_t channelB;                     // 105  1 when channel B is used
    char units[kUnitsSize];               // 106  copied from the point
    uint8_t notInterpreted113;            // 113
    uint16_t linkedPoint;                 // 114  a point of the same unit; kNoId none
    uint16_t linkedMeasure;               // 116  a measure on that point; kNoId none
    uint8_t notInterpreted118[2];         // 118
    AcquisitionDescriptor descriptor;     // 120
    uint8_t averagingType;                // 160  AveragingType
    uint8_t notInterpreted161;            // 161
    uint16_t averages;                    // 162  number of averages
    uint8_t sync;                         // 164  kSyncHarmonic when synchronous, else 0
    uint8_t periodRevolutions;            // 165  period of synchronous waveforms
    uint8_t notInterpreted166[2];         // 166
    float instrumentParam168;             // 168  the instrument's
    float instrumentParam172;             // 172  the instrument's
    uint8_t notInterpreted176[4];         // 176
    float reliabilityLow;                 // 180  NaN = not set
    float reliabilityHigh;                // 184  NaN = not set
    uint8_t alarmingType;                 // 188  AlarmingType
    uint8_t notInterpreted189[3];         // 189
    float level1;                         // 192  alarm levels, read by alarming type;
    float level2;                         // 196  NaN = not set
    float level3;                         // 200
    float level4;                         // 204
    float relativeAlarm;                  // 208  ratio to the reference
    float relativeWarning;                // 212  ratio to the reference
    uint8_t newestScalarTime[8];          // 216  bytes 40-47 of the newest scalar
    float referenceAmplitude;             // 224  NaN = not set
    float referencePhase;                 // 228  degrees
    uint8_t notInterpreted232[2];         // 232
    uint16_t notInterpreted234;           // 234  0 in a new measure

    // Ancestor slot 4 names the typical measure the measure was made from: its
    // record index in `favorite`; 0 or kNoId none.
    uint16_t typicalMeasure() const { return hdr.slot[4]; }
    void setTypicalMeasure(uint16_t index) { hdr.slot[4] = index; }

    // Alarm level n = 1..4.
    float level(int n) const {
        return n == 1 ? level1 : n == 2 ? level2 : n == 3 ? level3 : level4;
    }
    void setLevel(int n, float value) {
        (n == 1 ? level1 : n == 2 ? level2 : n == 3 ? level3 : level4) = value;
    }
};
static_assert(sizeof(MeasureRecord) == 236);
static_assert(offsetof(MeasureRecord, hdr) + offsetof(RecordHeader, slot) + 4 * sizeof(uint16_t)
              == 32);
static_assert(offsetof(MeasureRecord, dataSetCount) == 52);
static_assert(offsetof(MeasureRecord, name) == 54);
static_assert(offsetof(MeasureRecord, description) == 63);
static_assert(offsetof(MeasureRecord, channelA) == 104);
static_assert(offsetof(MeasureRecord, channelB) == 105);
static_assert(offsetof(MeasureRecord, units) == 106);
static_assert(offsetof(MeasureRecord, notInterpreted113) == 113);
static_assert(offsetof(MeasureRecord, linkedPoint) == 114);
static_assert(offsetof(MeasureRecord, linkedMeasure) == 116);
static_assert(offsetof(MeasureRecord, notInterpreted118) == 118);
static_assert(offsetof(MeasureRecord, descriptor) == 120);
static_assert(offsetof(MeasureRecord, descriptor) + offsetof(AcquisitionDescriptor, measureType)
              == 136);
static_assert(offsetof(MeasureRecord, descriptor) + offsetof(AcquisitionDescriptor, param1) == 144);
static_assert(offsetof(MeasureRecord, averagingType) == 160);
static_assert(offsetof(MeasureRecord, notInterpreted161) == 161);
static_assert(offsetof(MeasureRecord, averages) == 162);
static_assert(offsetof(MeasureRecord, sync) == 164);
static_assert(offsetof(MeasureRecord, periodRevolutions) == 165);
static_assert(offsetof(MeasureRecord, notInterpreted166) == 166);
static_assert(offsetof(MeasureRecord, instrumentParam168) == 168);
static_assert(offsetof(MeasureRecord, instrumentParam172) == 172);
static_assert(offsetof(MeasureRecord, notInterpreted176) == 176);
static_assert(offsetof(MeasureRecord, reliabilityLow) == 180);
static_assert(offsetof(MeasureRecord, reliabilityHigh) == 184);
static_assert(offsetof(MeasureRecord, alarmingType) == 188);
static_assert(offsetof(MeasureRecord, notInterpreted189) == 189);
static_assert(offsetof(MeasureRecord, level1) == 192);
static_assert(offsetof(MeasureRecord, level2) == 196);
static_assert(offsetof(MeasureRecord, level3) == 200);
static_assert(offsetof(MeasureRecord, level4) == 204);
static_assert(offsetof(MeasureRecord, relativeAlarm) == 208);
static_assert(offsetof(MeasureRecord, relativeWarning) == 212);
static_assert(offsetof(MeasureRecord, newestScalarTime) == 216);
static_assert(offsetof(MeasureRecord, referenceAmplitude) == 224);
static_assert(offsetof(MeasureRecord, referencePhase) == 228);
static_assert(offsetof(MeasureRecord, notInterpreted232) == 232);
static_assert(offsetof(MeasureRecord, notInterpreted234) == 234);

// Table `route`. Slot 0 = unit; own ID = route ID.
struct RouteRecord {
    RecordHeader hdr;                     //   0
    uint16_t assignmentCount;             //  52  live assignments of the route
    char name[kNameSize];                 //  54
    char description[kDescriptionSize];   //  63
    uint8_t notInterpreted104[12];        // 104
};
static_assert(sizeof(RouteRecord) == 116);
static_assert(offsetof(RouteRecord, assignmentCount) == 52);
static_assert(offsetof(RouteRecord, name) == 54);
static_assert(offsetof(RouteRecord, description) == 63);
static_assert(offsetof(RouteRecord, notInterpreted104) == 104);

// Table `measure_in_route`: one measure taken along one route. Slots 0-1 =
// unit and route; own ID = assignment ID.
struct MeasureInRouteRecord {
    RecordHeader hdr;                     //  0
    uint64_t measureGlid;                 // 52  GLID of the assigned measure
    uint16_t measureUnit;                 // 60  its unit ID
    uint16_t measurePoint;                // 62  its point ID
    uint16_t measureId;                   // 64  its own ID
    uint8_t notInterpreted66[2];          // 66
};
static_assert(sizeof(MeasureInRouteRecord) == 68);
static_assert(offsetof(MeasureInRouteRecord, measureGlid) == 52);
static_assert(offsetof(MeasureInRouteRecord, measureUnit) == 60);
static_assert(offsetof(MeasureInRouteRecord, measurePoint) == 62);
static_assert(offsetof(MeasureInRouteRecord, measureId) == 64);
static_assert(offsetof(MeasureInRouteRecord, notInterpreted66) == 66);

// clang-format on
#pragma pack(pop)

}  // namespace tandrel
