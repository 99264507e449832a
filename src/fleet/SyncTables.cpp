#include "fleet/SyncTables.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "analysis/AnalysisLoading.h"
#include "analysis/PlotLabels.h"
#include "storage/DataRecords.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel::fleet {
namespace {

template <typename T>
const T& As(const uint8_t* r) {
    return *reinterpret_cast<const T*>(r);
}

// Units go to the server in English whatever the language of the program
// that syncs: every plant's rows read alike, and a sync from a program in
// another language changes nothing.
constexpr Language kServerLanguage = Language::English;

// The quantity whose unit a point's own text names, by the point's kind.
uint8_t PointQuantity(uint8_t kind) {
    switch (kind) {
        case kPointVibration:
            return kQuantityAcceleration;
        case kPointElectricity:
            return kQuantityElectricity;
        case kPointAcoustic:
            return kQuantityAcoustics;
        case kPointTemperature:
            return kQuantityTemperature;
        default:  // a manual point: the units its user typed
            return kQuantityOther;
    }
}

// ---- unit -----------------------------------------------------------------------

void WriteUnit(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& u = As<UnitRecord>(r);
    row.Field(u.name);
    row.Field(u.description);
    row.Int(u.stationarityHours);
    row.Stamp(u.hdr.stamp);
}

// ---- point ----------------------------------------------------------------------

void WritePoint(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& p = As<PointRecord>(r);
    row.Field(p.name);
    row.Field(p.description);
    row.Int(p.hdr.qualifier);
    row.Int(p.kind);
    row.Int(p.direction);
    row.Text(QuantityUnitText(PointQuantity(p.kind), ReadText(p.units), kServerLanguage));
    row.Stamp(p.hdr.stamp);
}

// ---- measure --------------------------------------------------------------------

// The alarm settings that are amplitudes go to the server in the terms the
// measure's levels are shown in, so that SQL compares them as the program
// judges; the phase limits of an out-of-sector measure stay in degrees.
void WriteMeasure(const uint8_t* r, const RowContext& context, CopyText& row) {
    const auto& m = As<MeasureRecord>(r);
    const AcquisitionDescriptor& d = m.descriptor;
    const auto shown = [&](float level) { return ShownLevel(level, d, context.settings); };
    const bool sector = m.alarmingType == kAlarmOutOfSector;
    row.Field(m.name);
    row.Field(m.description);
    row.Int(m.hdr.qualifier);
    row.Text(LevelUnitText(d, ReadText(m.units), kServerLanguage));
    row.Int(d.measureType);
    row.Int(d.quantity);
    row.Int(d.rangeType);
    row.Int(d.resolution);
    row.Int(d.mode);
    row.Int(d.window);
    row.Real(d.param1);
    row.Real(d.param2);
    row.Real(d.param3);
    row.Int(m.averagingType);
    row.Int(m.averages);
    row.Int(m.alarmingType);
    row.Real(shown(m.reliabilityLow));
    row.Real(shown(m.reliabilityHigh));
    row.Real(shown(m.level1));
    row.Real(shown(m.level2));
    row.Real(sector ? m.level3 : shown(m.level3));
    row.Real(sector ? m.level4 : shown(m.level4));
    row.Real(m.relativeAlarm);
    row.Real(m.relativeWarning);
    row.Real(shown(m.referenceAmplitude));
    row.Real(m.referencePhase);
    row.Stamp(m.hdr.stamp);
}

// ---- route and route assignment -------------------------------------------------

void WriteRoute(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& route = As<RouteRecord>(r);
    row.Field(route.name);
    row.Field(route.description);
    row.Stamp(route.hdr.stamp);
}

void WriteAssignment(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& a = As<MeasureInRouteRecord>(r);
    row.Glid(a.measureGlid);
    row.Int(a.measureUnit);
    row.Int(a.measurePoint);
    row.Int(a.measureId);
    row.Stamp(a.hdr.stamp);
}

// ---- data set, scalar, samples ---------------------------------------------------

// Beside the stored peak values, the level of the data set as the program
// shows it (the channel the views read: A when it was recorded, else B) and
// the plant's local day of its recording.
void WriteDataSet(const uint8_t* r, const RowContext& context, CopyText& row) {
    const auto& d = As<DataRecord>(r);
    row.Int(d.hdr.status);
    row.Int(d.hdr.qualifier);
    row.Bool(d.channelA != 0);
    row.Bool(d.channelB != 0);
    row.Field(d.designation);
    row.Field(d.description);
    row.Text(LevelUnitText(d.descriptor, ReadText(d.units), kServerLanguage));
    row.Int(d.descriptor.measureType);
    row.Int(d.descriptor.quantity);
    row.Int(d.descriptor.rangeType);
    row.Int(d.descriptor.resolution);
    row.Int(d.descriptor.mode);
    row.Real(d.temperatureA);
    row.Real(d.temperatureB);
    if (d.channelA)
        row.RealArray(d.result[0].value, 6);
    else
        row.Null();
    if (d.channelB)
        row.RealArray(d.result[1].value, 6);
    else
        row.Null();
    if (d.channelA || d.channelB) {
        const int c = d.channelA ? 0 : 1;
        row.Real(ChannelValues(d.result[c], c == 0 ? d.temperatureA : d.temperatureB, d.descriptor,
                               context.settings)[0]);
    } else {
        row.Null();
    }
    row.Day(d.hdr.stamp);
}

void WriteScalar(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& s = As<ScalarRecord>(r);
    row.Int(s.hdr.status);
    row.Real(s.characteristicPosition);
    row.Real(s.rotationSpeed);
    row.RealArray(s.values.value, 6);
    row.Real(s.scale);
    row.Real(s.scale2);
    if (s.hasLabel == 1) {
        row.Field(s.label);
        row.Field(s.labelDescription);
    } else {
        row.Null();
        row.Null();
    }
}

void WriteSamples(const uint8_t* r, const RowContext&, CopyText& row) {
    const auto& a = As<ArrayRecord>(r);
    row.Int(a.blockNumber());
    // Raw little-endian 16-bit samples: value = sample * the scalar's scale.
    row.Bytes(a.samples, sizeof a.samples);
}

}  // namespace

const std::vector<TableSpec>& SyncedTables() {
    static const std::vector<TableSpec> specs = {
        {"unit",
         Table::Unit,
         false,
         false,
         false,
         1,
         "unit",
         "name, description, stationarity_hours, created",
         "name text, description text, stationarity_hours integer, created timestamp",
         WriteUnit,
         {{0, 1}, {4, 2}, {8, 8}, {40, 7}, {64, 52}}},
        {"point",
         Table::Point,
         false,
         false,
         false,
         2,
         "unit, point",
         "name, description, channel, kind, direction, units, created",
         "name text, description text, channel smallint, kind smallint, direction smallint, "
         "units text, created timestamp",
         WritePoint,
         {{0, 1}, {2, 1}, {4, 2}, {8, 8}, {24, 2}, {40, 7}, {54, 59}},
         1},
        {"measure",
         Table::Measure,
         false,
         false,
         false,
         3,
         "unit, point, measure",
         "name, description, channel, units, measure_type, quantity, range_type, resolution, "
         "mode, hanning, band_low, band_high, band_third, averaging, averages, alarming_type, "
         "reliability_low, reliability_high, level1, level2, level3, level4, relative_alarm, "
         "relative_warning, reference_amplitude, reference_phase, created",
         "name text, description text, channel smallint, units text, measure_type smallint, "
         "quantity smallint, range_type smallint, resolution smallint, mode smallint, "
         "hanning smallint, band_low real, band_high real, band_third real, averaging smallint, "
         "averages integer, alarming_type smallint, reliability_low real, reliability_high real, "
         "level1 real, level2 real, level3 real, level4 real, relative_alarm real, "
         "relative_warning real, reference_amplitude real, reference_phase real, "
         "created timestamp",
         WriteMeasure,
         {{0, 1},
          {2, 1},
          {4, 2},
          {8, 8},
          {24, 4},
          {40, 7},
          {54, 59},
          {120, 44},
          {180, 36},
          {224, 8}},
         1},
        {"route",
         Table::Route,
         false,
         false,
         false,
         2,
         "unit, route",
         "name, description, created",
         "name text, description text, created timestamp",
         WriteRoute,
         {{0, 1}, {4, 2}, {8, 8}, {24, 2}, {40, 7}, {54, 50}}},
        {"route_measure",
         Table::MeasureInRoute,
         false,
         false,
         false,
         3,
         "unit, route, assignment",
         "measure_glid, measure_unit, measure_point, measure, created",
         "measure_glid bigint, measure_unit integer, measure_point integer, measure integer, "
         "created timestamp",
         WriteAssignment,
         {{0, 1}, {4, 2}, {8, 8}, {24, 4}, {40, 7}, {52, 14}}},
        {"dataset",
         Table::Data,
         false,
         true,
         false,
         4,
         "unit, point, measure, dataset",
         "status, channel, channel_a, channel_b, designation, description, units, measure_type, "
         "quantity, range_type, resolution, mode, temperature_a, temperature_b, value_a, value_b, "
         "level, day",
         "status smallint, channel smallint, channel_a boolean, channel_b boolean, "
         "designation text, description text, units text, measure_type smallint, "
         "quantity smallint, range_type smallint, resolution smallint, mode smallint, "
         "temperature_a real, temperature_b real, value_a real[], value_b real[], level real, "
         "day timestamptz NOT NULL",
         WriteDataSet,
         {{0, 6}, {8, 8}, {24, 6}, {40, 7}, {54, 65}, {120, 48}, {240, 48}},
         1,
         "day"},
        {"scalar",
         Table::Scalar,
         false,
         true,
         true,
         5,
         "unit, point, measure, dataset, scalar",
         "status, position, speed, value, scale, scale2, label, label_description",
         "status smallint, position real, speed real, value real[], scale real, scale2 real, "
         "label text, label_description text",
         WriteScalar,
         {{0, 6}, {8, 8}, {24, 8}, {40, 7}, {56, 91}},
         0,
         "recorded_at"},
        {"sample",
         Table::Array,
         true,
         true,
         true,
         6,
         "unit, point, measure, dataset, part, array_id",
         "block, samples",
         "block integer, samples bytea",
         WriteSamples,
         {{0, 6}, {8, 8}, {24, 10}, {36, 11}, {52, 512}},
         0,
         "recorded_at"},
    };
    return specs;
}

uint64_t ShownTerms(const DbSettings& settings) {
    RowHash h;
    for (int q = 0; q <= kQuantityOther; ++q) {
        h.AddValue(settings.unitsCalibration[q]);
        h.AddValue(settings.zeroDbLevel[q]);
    }
    return h.value();
}

uint64_t RowHashOf(const TableSpec& spec, const uint8_t* record, uint64_t terms) {
    RowHash h;
    if (spec.shownForm) {
        h.AddValue(spec.shownForm);
        h.AddValue(terms);
    }
    for (const auto& [at, n] : spec.hashed) h.Add(record + at, n);
    return h.value();
}

uint32_t HashedExtent(const TableSpec& spec) {
    uint32_t end = 0;
    for (const auto& [at, n] : spec.hashed) end = std::max<uint32_t>(end, at + n);
    return end;
}

bool RowKey::operator<(const RowKey& o) const {
    return std::memcmp(this, &o, sizeof *this) < 0;
}
bool RowKey::operator==(const RowKey& o) const {
    return std::memcmp(this, &o, sizeof *this) == 0;
}

RowKey KeyOf(const TableSpec& spec, const uint8_t* record) {
    const auto& h = As<RecordHeader>(record);
    RowKey k;
    k.glid = h.glid;
    const int level = spec.idCount - 1;
    for (int i = 0; i < spec.idCount; ++i) k.ids[i] = i == level ? h.id : h.slot[i];
    if (spec.channelInKey) k.channel = h.qualifier;
    if (spec.timed) {
        const StampTime t = NormalizedStamp(h.stamp);
        k.stamp = ((((uint64_t(t.year) * 16 + uint64_t(t.month)) * 32 + uint64_t(t.day)) * 32 +
                    uint64_t(t.hour)) *
                       64 +
                   uint64_t(t.minute)) *
                      64 +
                  uint64_t(t.second);
    }
    return k;
}

std::string KeyColumns(const TableSpec& spec) {
    std::string s = "glid, ";
    s += spec.idColumns;
    if (spec.channelInKey) s += ", channel";
    if (spec.timed) s += ", recorded_at";
    return s;
}

std::string PrimaryKeyColumns(const TableSpec& spec) {
    std::string s = KeyColumns(spec);
    if (spec.timeColumn && std::string_view(spec.timeColumn) != "recorded_at")
        s += std::string(", ") + spec.timeColumn;
    return s;
}

std::string RowColumns(const TableSpec& spec) {
    return "plant, " + KeyColumns(spec) + ", " + spec.contentColumns + ", row_hash";
}

void WriteKey(const TableSpec& spec, uint64_t plant, const uint8_t* record, CopyText& row) {
    const auto& h = As<RecordHeader>(record);
    row.Glid(plant);
    row.Glid(h.glid);
    const int level = spec.idCount - 1;
    for (int i = 0; i < spec.idCount; ++i) row.Int(i == level ? h.id : h.slot[i]);
    if (spec.channelInKey) row.Int(h.qualifier);
    if (spec.timed) row.Stamp(h.stamp);
}

}  // namespace tandrel::fleet
