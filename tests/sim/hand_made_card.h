/*
 * Builds a small card on disk for the tests from two fixed tables, one of points and one of
 * measures, written out as raw record images. WriteHandMadeCard goes through units 1 and 2. For
 * each unit it writes a unit record and one route, and that route's assignment records follow the
 * measure table's order for the unit. It then writes one point record per point spec and one
 * measure record per measure spec. CardHeader fills every header with its id, the card's glid and
 * its parent ids. The counts in parent records come from the same tables, so a caller passing an
 * altered measure table gets matching measure and assignment counts.
 */
#pragma once
// A card written record by record, as the loading of routes leaves one: two
// units, their points, one measure of every kind on them, a route per unit
// with every measure assigned. Harmonic parameters stand on the card
// multiplied by 100 (a harmonic spectrum's band and a synchronous waveform's
// band and period, kept in hundredths of an order and of a revolution, so in
// ten-thousandths), ID slots above a record's own level hold 0xFFFF.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/CardFiles.h"
#include "storage/DataRecords.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "support/test_support.h"

namespace tandrel::testing {

// Written into every header and into each assignment's measureGlid, so each assignment refers to a
// measure on this same card.
inline constexpr Glid kCardGlid = 0x0123456789ABCDEFull;
inline constexpr double kUnitRpm = 1480.0;  // written into unit 1's description
// The point kinds' units texts, in the card's code page.
inline constexpr const char* kVibrationUnits = "\xEC/\xF1^";

// One point: the owning unit's number, the point id within that unit, its name, kind and
// direction, and the channel that becomes the header's qualifier.
struct PointSpec {
    uint16_t unit, id;
    const char* name;
    uint8_t kind, direction, channel;
};

// A measure addressed by unit, point and id. Type, quantity, range, resolution and window go into
// the descriptor unchanged, and p1 to p3 go into param1 to param3. channelA and channelB choose
// the recorded channels and the header qualifier.
struct MeasureSpec {
    uint16_t unit, point, id;
    const char* name;
    uint8_t type, quantity, range, resolution, window;
    float p1, p2, p3;  // as they stand on the card
    bool channelA, channelB;
};

// A function-local static, so every caller shares one vector built once. Unit 1 has six points
// (ids 1 to 6) and unit 2 has one; ids restart per unit, so a point is known by the pair (unit,
// id).
inline const std::vector<PointSpec>& CardPoints() {
    static const std::vector<PointSpec> points = {
        {1, 1, "DE-V", kPointVibration, kDirectionVertical, kChannelA},
        {1, 2, "DE-A", kPointVibration, kDirectionAxial, kChannelA},
        {1, 3, "NDE-H", kPointVibration, kDirectionHorizontal, kChannelB},
        {1, 4, "Temp", kPointTemperature, kDirectionArbitrary, kChannelA},
        {1, 5, "Gauge", kPointManual, kDirectionArbitrary, kChannelA},
        {1, 6, "Motor", kPointElectricity, kDirectionArbitrary, kChannelA},
        {2, 1, "Fan-V", kPointVibration, kDirectionVertical, kChannelA},
    };
    return points;
}

// 19 measures grouped by unit, then point: 18 on unit 1 and 1 on unit 2. Each unit's route is
// assigned its measures in this order, and unit 1's route is written first, so the tests can index
// this vector by position in the walk.
inline const std::vector<MeasureSpec>& CardMeasures() {
    static const std::vector<MeasureSpec> measures = {
        {1, 1, 1, "SLS-V", kMeasureOverall, kQuantityVelocity, kRangeStandard, 0, 1, 10, 1000, 0,
         true, false},
        {1, 1, 2, "SPT-A", kMeasurePeakFactor, kQuantityAcceleration, kRangeTimeDomain, 1, 0, 10,
         400, 300, true, false},
        {1, 1, 3, "SET-A", kMeasureExcess, kQuantityAcceleration, kRangeTimeDomain, 2, 0, 100, 8000,
         30, true, false},
        {1, 1, 4, "SA1-D", kMeasureAmplitudePhase, kQuantityDisplacement, kRangeHarmonic, 0, 0, 100,
         200, 0, true, false},
        {1, 1, 5, "SSS-A", kMeasureSpectrum, kQuantityAcceleration, kRangeStandard, 4, 1, 100,
         10000, 0, true, false},
        {1, 1, 6, "SSF-V", kMeasureSpectrum, kQuantityVelocity, kRangeFrequency, 2, 1, 2, 500, 0,
         true, false},
        {1, 1, 7, "SSH-D", kMeasureSpectrum, kQuantityDisplacement, kRangeHarmonic, 2, 0, 2000,
         100000, 0, true, false},
        {1, 1, 8, "SSE-A", kMeasureSpectrum, kQuantityAcceleration, kRangeEnvelope, 3, 1, 1000,
         25000, 0, true, false},
        {1, 1, 9, "SST-A", kMeasureSpectrum, kQuantityAcceleration, kRangeThirdOctave, 3, 1, 6.3f,
         10000, 0, true, false},
        {1, 1, 10, "SWS-A", kMeasureWaveform, kQuantityAcceleration, kRangeStandard, 3, 0, 10, 8000,
         100, true, true},
        {1, 1, 11, "SWF-V", kMeasureWaveform, kQuantityVelocity, kRangeTimeDomain, 2, 0, 2, 1000,
         400, true, false},
        {1, 1, 12, "SWH-D", kMeasureWaveform, kQuantityDisplacement, kRangeSynchronous, 1, 0, 0,
         250000, 80000, true, false},  // up to 25 orders, 8 revolutions
        {1, 1, 13, "SWE-A", kMeasureWaveform, kQuantityAcceleration, kRangeEnvelope, 1, 0, 1000,
         25000, 200, true, false},
        {1, 2, 1, "AXS-V", kMeasureSpectrum, kQuantityVelocity, kRangeFrequency, 2, 1, 2, 500, 0,
         true, false},
        {1, 3, 1, "SLS-V", kMeasureOverall, kQuantityVelocity, kRangeStandard, 0, 1, 10, 1000, 0,
         false, true},
        {1, 4, 1, "TEMP", kMeasureOverall, kQuantityTemperature, kRangeStandard, 0, 1, 10, 1000, 0,
         true, false},
        {1, 5, 1, "HOURS", kMeasureManual, kQuantityOther, kRangeStandard, 0, 0, 0, 0, 0, true,
         false},
        {1, 6, 1, "CURR", kMeasureOverall, kQuantityElectricity, kRangeStandard, 0, 1, 10, 1000, 0,
         true, false},
        {2, 1, 1, "SLS-V", kMeasureOverall, kQuantityVelocity, kRangeStandard, 0, 1, 10, 1000, 0,
         true, false},
    };
    return measures;
}

// Appends the first size bytes of the object's memory, by default all of it, so each file's layout
// is the record struct's in-memory layout, padding included.
template <typename T>
void AppendImage(std::vector<uint8_t>& file, const T& record, size_t size = sizeof(T)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    file.insert(file.end(), bytes, bytes + size);
}

// Slots below level take parents[k] and the rest take kNoId, so parents must hold at least level
// ids. For example, a measure at level 2 with parents {1, 3} gets slots {1, 3, kNoId, kNoId,
// kNoId}. Every record gets the same fixed stamp.
inline void CardHeader(RecordHeader& h, uint16_t id, int level, std::vector<uint16_t> parents) {
    h.valid = 1;
    h.id = id;
    h.glid = kCardGlid;
    for (int k = 0; k < 5; ++k) h.slot[k] = k < level ? parents[k] : kNoId;
    h.stamp = {2, 1, 26, 0, 9, 30, 0};
}

// Writes the card files of the hand-made card into the folder.
inline void WriteHandMadeCard(const std::string& folder,
                              const std::vector<MeasureSpec>& measures = CardMeasures()) {
    // One byte buffer per card file, filled in record order and written out only at the end.
    std::vector<uint8_t> trains, points, measureFile, routes, assignments;
    for (uint16_t u = 1; u <= 2; ++u) {
        UnitRecord unit{};
        CardHeader(unit.hdr, u, 0, {});
        WriteRawText(unit.name, sizeof unit.name, u == 1 ? "Pump-1" : "Fan-2");
        WriteRawText(unit.description, sizeof unit.description,
                     u == 1 ? "Feed pump, 1480 rpm" : "Exhaust fan");
        // One entry per quantity slot, copied byte for byte into the unit record. The first three
        // slots get their own amplitude kind and zero-dB reference, and the remaining ones get 1.
        const uint8_t calibration[kQuantityCount] = {
            kAmplitudePeak, kAmplitudeRms, kAmplitudePeakPeak, 1, 1, 1, 1};
        const float zeroDb[kQuantityCount] = {1e-6f, 1e-5f, 1e-6f, 1, 1, 1, 1};
        std::memcpy(unit.unitsCalibration, calibration, sizeof calibration);
        std::memcpy(unit.zeroDbLevel, zeroDb, sizeof zeroDb);
        // Matches the single route record written for each unit below.
        unit.routeCount = 1;
        // unit{} starts the count at zero; it ends at 6 for unit 1 and 1 for unit 2.
        for (const auto& p : CardPoints()) unit.pointCount += p.unit == u;
        AppendImage(trains, unit);

        RouteRecord route{};
        // Each unit's route has id 1 at level 1 under its unit, which is why assignments below
        // name {u, 1} as parents.
        CardHeader(route.hdr, 1, 1, {u});
        route.hdr.edited = 1;
        WriteRawText(route.name, sizeof route.name, u == 1 ? "Weekly" : "Fans");
        // Numbers this route's assignments 1, 2, ... and ends as the route's assignmentCount. With
        // the default table that is 18 for unit 1 and 1 for unit 2, because other units' measures
        // are skipped.
        uint16_t assignment = 0;
        for (const auto& m : measures) {
            if (m.unit != u) continue;
            MeasureInRouteRecord a{};
            CardHeader(a.hdr, ++assignment, 2, {u, 1});
            // The assignment names its measure by glid plus unit, point and id, the same values
            // the measure record carries in its slots and id.
            a.measureGlid = kCardGlid;
            a.measureUnit = m.unit;
            a.measurePoint = m.point;
            a.measureId = m.id;
            AppendImage(assignments, a);
        }
        route.assignmentCount = assignment;
        AppendImage(routes, route);
    }
    // Point records follow in CardPoints order, whatever measure table was passed.
    for (const auto& p : CardPoints()) {
        PointRecord point{};
        CardHeader(point.hdr, p.id, 1, {p.unit});
        point.hdr.qualifier = p.channel;
        WriteRawText(point.name, sizeof point.name, p.name);
        point.kind = p.kind;
        point.direction = p.direction;
        // Every point gets the same units text, whatever its kind.
        WriteRawText(point.units, sizeof point.units, kVibrationUnits);
        point.assignedPoint = kNoId;
        // Counts the passed table's measures on this unit and point, so adding or removing a
        // measure keeps the point's count consistent.
        for (const auto& m : measures) point.measureCount += m.unit == p.unit && m.point == p.id;
        AppendImage(points, point);
    }
    // Measure records are written in table order, the same order the routes' assignments use.
    for (const auto& spec : measures) {
        MeasureRecord m{};
        CardHeader(m.hdr, spec.id, 2, {spec.unit, spec.point});
        // Channel B is chosen only for a measure recorded on B alone. For example, point 3's SLS-V
        // (channelA false, channelB true) gets kChannelB, while the two-channel SWS-A gets
        // kChannelA.
        m.hdr.qualifier = spec.channelB && !spec.channelA ? kChannelB : kChannelA;
        WriteRawText(m.name, sizeof m.name, spec.name);
        WriteRawText(m.description, sizeof m.description, std::string("Measure ") + spec.name);
        m.channelA = spec.channelA;
        m.channelB = spec.channelB;
        WriteRawText(m.units, sizeof m.units, kVibrationUnits);
        m.linkedPoint = m.linkedMeasure = kNoId;
        // Every measure gets the same characteristic end and point count.
        m.descriptor.characteristicEnd = 3000.0f;
        m.descriptor.characteristicPoints = 100;
        m.descriptor.measureType = spec.type;
        m.descriptor.quantity = spec.quantity;
        m.descriptor.rangeType = spec.range;
        m.descriptor.resolution = spec.resolution;
        m.descriptor.window = spec.window;
        m.descriptor.param1 = spec.p1;
        m.descriptor.param2 = spec.p2;
        m.descriptor.param3 = spec.p3;
        m.averagingType = kAveragingLinear;
        m.averages = 8;
        // InstrumentScalesParameters reads the descriptor, so every descriptor field must be
        // filled before this line for sync to be derived from them.
        m.sync = InstrumentScalesParameters(m.descriptor) ? kSyncHarmonic : 0;
        m.instrumentParam168 = m.instrumentParam172 = 10.0f;
        // Reliability limits, the four levels, relative thresholds and reference amplitude and
        // phase are all marked unset with NotSet(), and alarming is left undefined.
        m.reliabilityLow = m.reliabilityHigh = NotSet();
        m.alarmingType = kAlarmNotDefined;
        for (int n = 1; n <= 4; ++n) m.setLevel(n, NotSet());
        m.relativeAlarm = m.relativeWarning = NotSet();
        m.referenceAmplitude = m.referencePhase = NotSet();
        AppendImage(measureFile, m);
    }
    // Every file of the card set is first created empty, so files not built here exist with zero
    // records. The five buffers are written afterwards; reversing the order would truncate them.
    const std::string root = CardRoot(folder);
    for (const auto& spec : CardFileSet()) writeFile(CardPath(root, spec.file), {});
    writeFile(CardPath(root, CardFile::Trains), trains);
    writeFile(CardPath(root, CardFile::Points), points);
    writeFile(CardPath(root, CardFile::Measures), measureFile);
    writeFile(CardPath(root, CardFile::Routes), routes);
    writeFile(CardPath(root, CardFile::RouteMeasures), assignments);
}

}  // namespace tandrel::testing
