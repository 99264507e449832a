#include "editing/DataStatus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "editing/LiveRecords.h"
#include "editing/ProjectedStatus.h"
#include "editing/SpectralMaskStatus.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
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

// ---- Amplitude scale ----------------------------------------------------------

AmplitudeConvention UnitsCalibrationFor(uint8_t quantity, const DbSettings& settings) {
    if (quantity > kQuantityDisplacement) return kAmplitudePeak;
    const uint8_t stored = settings.unitsCalibration[quantity];
    return stored <= kAmplitudePeakPeak ? static_cast<AmplitudeConvention>(stored) : kAmplitudePeak;
}

float AmplitudeScale(uint8_t calibration) {
    switch (calibration) {
        case kAmplitudeRms:
            return static_cast<float>(std::sqrt(2.0) * 0.5);
        case kAmplitudePeakPeak:
            return 2.0f;
        default:
            return 1.0f;
    }
}

float DecibelOffset(uint8_t calibration) {
    switch (calibration) {
        case kAmplitudeRms:
            return -3.0103f;
        case kAmplitudePeakPeak:
            return 6.0206f;
        default:
            return 0.0f;
    }
}

float ToDecibel(float amplitude, uint8_t quantity, const DbSettings& settings) {
    const double zero = settings.zeroDbLevel[quantity < kQuantityCount ? quantity : 0];
    if (!(amplitude > 0.0f) || !(zero > 0.0) || !std::isfinite(zero)) return NotSet();
    const double db = 20.0 * std::log10(static_cast<double>(amplitude) / zero);
    return std::isfinite(db) ? static_cast<float>(db) : NotSet();
}

// ---- Judging one result -------------------------------------------------------

namespace {

// Overall levels, vectors, waveforms and the linear spectra carry amplitudes
// that the user reads in the chosen convention; factors, envelope and
// third-octave values are ratios or band levels and are judged as stored.
bool ScalesAmplitude(uint8_t measureType, uint8_t rangeType) {
    switch (measureType) {
        case kMeasureOverall:
        case kMeasureAmplitudePhase:
        case kMeasureWaveform:
            return true;
        case kMeasureSpectrum:
            return rangeType < kRangeEnvelope;
        default:
            return false;
    }
}

// A level that is not set takes part in no comparison: every comparison with
// a NaN is false, so only "both set" rules need an explicit test.
bool Above(float v, float level) {
    return IsSet(level) && v > level;
}
bool Below(float v, float level) {
    return IsSet(level) && v < level;
}

constexpr float kDegree = 0.017453292f;

// The distance of the value vector from the reference vector, relative to the
// reference amplitude; 0 without a usable reference.
float SectorDeviation(float v, float phase, float reference, float referencePhase) {
    if (!IsSet(reference) || reference == 0.0f || !IsSet(referencePhase)) return 0.0f;
    const double pr = referencePhase * kDegree;
    const double pv = phase * kDegree;
    const double dx = v * std::cos(pv) - reference * std::cos(pr);
    const double dy = v * std::sin(pv) - reference * std::sin(pr);
    return static_cast<float>(std::hypot(dx, dy) / reference);
}

// Whether the phase lies outside the sector that runs from the minimum up to
// the maximum, through 360 when the maximum is below the minimum.
bool OutsideSector(float phase, float minimum, float maximum) {
    if (!IsSet(minimum) || !IsSet(maximum)) return false;
    float d1 = phase - minimum;
    float d2 = maximum - minimum;
    if (d1 < 0) d1 += 360.0f;
    if (d2 < 0) d2 += 360.0f;
    return d1 > d2;
}

}  // namespace

float JudgedLevel(float amplitude, const MeasureRecord& measure, const DbSettings& settings) {
    const AcquisitionDescriptor& d = measure.descriptor;
    if (!ScalesAmplitude(d.measureType, d.rangeType)) return amplitude;
    return amplitude * AmplitudeScale(UnitsCalibrationFor(d.quantity, settings));
}

DataStatus EvaluateDataStatus(float amplitude, float phase, const MeasureRecord& measure,
                              const DbSettings& settings) {
    return EvaluateJudgedLevel(JudgedLevel(amplitude, measure, settings), phase, measure);
}

DataStatus EvaluateJudgedLevel(float v, float phase, const MeasureRecord& measure) {
    // A value the sensor cannot be trusted with says nothing about alarms, so
    // this holds for measures without alarming as well.
    if (Below(v, measure.reliabilityLow) || Above(v, measure.reliabilityHigh))
        return kStatusIncorrectData;

    const uint8_t type = measure.alarmingType;
    if (type == kAlarmNotDefined) return kStatusNotDefined;
    if (type > kAlarmOutOfSector) return kStatusOk;

    const float l1 = measure.level1, l2 = measure.level2;
    const float l3 = measure.level3, l4 = measure.level4;
    const float relAlarm = measure.relativeAlarm;
    const float relWarning = measure.relativeWarning;
    const float reference = measure.referenceAmplitude;

    // A reference of zero would make every ratio infinite and every reading a
    // relative alarm; such a reference is as good as none.
    const bool hasReference = IsSet(reference) && reference != 0.0f;
    const float up = hasReference ? v / reference : NotSet();
    const float down = hasReference ? reference / v : NotSet();
    const auto exceeds = [](float ratio, float level) { return IsSet(level) && ratio > level; };
    const auto eitherExceeds = [&](float level) {
        return exceeds(up, level) || exceeds(down, level);
    };

    switch (type) {
        case kAlarmUpper:
            if (Above(v, l1)) return kStatusAlarm;
            if (exceeds(up, relAlarm)) return kStatusRelativeAlarm;
            if (Above(v, l2)) return kStatusWarning;
            if (exceeds(up, relWarning)) return kStatusRelativeWarning;
            if (Above(v, l3)) return kStatusAttention;
            return kStatusOk;
        case kAlarmLower:
            if (Below(v, l3)) return kStatusAlarm;
            if (exceeds(down, relAlarm)) return kStatusRelativeAlarm;
            if (Below(v, l2)) return kStatusWarning;
            if (exceeds(down, relWarning)) return kStatusRelativeWarning;
            if (Below(v, l1)) return kStatusAttention;
            return kStatusOk;
        case kAlarmInRange:
            if (IsSet(l2) && IsSet(l3) && l3 < v && v < l2) return kStatusAlarm;
            if (eitherExceeds(relAlarm)) return kStatusRelativeAlarm;
            if (IsSet(l1) && IsSet(l4) && l4 < v && v < l1) return kStatusWarning;
            if (eitherExceeds(relWarning)) return kStatusRelativeWarning;
            return kStatusOk;
        case kAlarmOutOfRange:
            if (IsSet(l1) && IsSet(l4) && (v > l1 || v < l4)) return kStatusAlarm;
            if (eitherExceeds(relAlarm)) return kStatusRelativeAlarm;
            if (IsSet(l2) && IsSet(l3) && (v > l2 || v < l3)) return kStatusWarning;
            if (eitherExceeds(relWarning)) return kStatusRelativeWarning;
            return kStatusOk;
        default: {  // out of sector
            const float r = SectorDeviation(v, phase, reference, measure.referencePhase);
            if (Above(v, l1)) return kStatusAlarm;
            if (exceeds(r, relAlarm)) return kStatusRelativeAlarm;
            if (Above(v, l2)) return kStatusWarning;
            if (OutsideSector(phase, l3, l4)) return kStatusWarning;
            if (exceeds(r, relWarning)) return kStatusRelativeWarning;
            return kStatusOk;
        }
    }
}

// ---- Worst status ---------------------------------------------------------------

uint8_t StatusRank(uint8_t code) {
    if (code == kStatusUndefinedStored) return kStatusNotDefined;
    if (code > kStatusWrong) return kStatusNoData;
    return code;
}

namespace {

bool Live(CTableFile& table, uint32_t index) {
    const IndexEntry* e = table.GetIndexEntry(index);
    return e && e->flags != 0;
}

// Writes only what changes, so that a roll-up over an unchanged database
// leaves its pages clean.
bool SetStatus(uint8_t* record, uint8_t status) {
    if (!record || record[1] == status) return false;
    record[1] = status;
    return true;
}

uint64_t StampOrder(const RecordStamp& s) {
    return static_cast<uint64_t>(s.year) << 40 | static_cast<uint64_t>(s.month) << 32 |
           static_cast<uint64_t>(s.day) << 24 | static_cast<uint32_t>(s.hour) << 16 |
           static_cast<uint32_t>(s.minute) << 8 | s.second;
}

// The status of a measure from its live data sets, per the rule.
uint8_t MeasureStatusFromData(CTandrelDoc& doc, const MeasureRecord& m, const StatusRollUp& how) {
    CTableFile& data = doc.table(Table::Data);
    const ObjectKey key = MakeKeyFromIds(2, m.hdr.glid, {m.hdr.slot[0], m.hdr.slot[1], m.hdr.id});
    uint8_t worst = kStatusNoData;
    uint8_t newest = kStatusNoData;
    uint64_t newestTime = 0;
    bool anyNewest = false;
    data.ForEachInGroup(3, key, [&](uint32_t i) {
        if (!Live(data, i)) return;
        const DataRecord* d = data.Get<DataRecord>(i);
        if (how.shown && !how.shown(*d)) return;
        const uint8_t code = d->hdr.status;
        if (how.measureRule == MeasureStatusRule::Worst) {
            worst = WorseStatus(worst, code);
            return;
        }
        // Codes that mean nothing are not taken, so they cannot hide an
        // older data set's status.
        if (code > kStatusWrong && code != kStatusUndefinedStored) return;
        const uint64_t t = StampOrder(d->hdr.stamp);
        if (!anyNewest || t >= newestTime) {
            anyNewest = true;
            newestTime = t;
            newest = StatusRank(code);
        }
    });
    return how.measureRule == MeasureStatusRule::Worst ? worst : newest;
}

// The worst stored status of the live records of a group.
uint8_t WorstOfGroup(CTableFile& table, int slots, const ObjectKey& key) {
    uint8_t worst = kStatusNoData;
    table.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (Live(table, i)) worst = WorseStatus(worst, table.GetRecord(i)[1]);
    });
    return worst;
}

}  // namespace

uint8_t DataSetStatus(CTandrelDoc& doc, uint32_t dataIndex) {
    CTableFile& data = doc.table(Table::Data);
    CTableFile& scalars = doc.table(Table::Scalar);
    if (dataIndex == 0) return kStatusNoData;
    const DataRecord* d = data.Get<DataRecord>(dataIndex);
    if (!d) return kStatusNoData;
    const ObjectKey key =
        MakeKeyFromIds(3, d->hdr.glid, {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2], d->hdr.id});
    const RecordStamp stamp = d->hdr.stamp;
    uint8_t worst = kStatusNoData;
    bool any = false;
    scalars.ForEachInGroup(4, key, [&](uint32_t i) {
        if (!Live(scalars, i)) return;
        const ScalarRecord* s = scalars.Get<ScalarRecord>(i);
        if (!StampsEqual(s->hdr.stamp, stamp)) return;
        worst = WorseStatus(worst, s->hdr.status);
        any = true;
    });
    return any ? worst : StatusRank(d->hdr.status);
}

namespace {

// A data set as a result names it: its own ID and its recording stamp.
uint64_t DataSetKey(uint16_t id, const RecordStamp& s) {
    return static_cast<uint64_t>(id) << 48 | static_cast<uint64_t>(s.year) << 40 |
           static_cast<uint64_t>(s.month) << 32 | static_cast<uint64_t>(s.day) << 24 |
           static_cast<uint32_t>(s.hour) << 16 | static_cast<uint32_t>(s.minute) << 8 | s.second;
}

void RollUpAbove(CTandrelDoc& doc, Glid glid, uint16_t unit, uint16_t point);

}  // namespace

size_t ReevaluateMeasureStatuses(CTandrelDoc& doc, uint32_t measureIndex) {
    CTableFile& measures = doc.table(Table::Measure);
    if (measureIndex < 1 || measureIndex >= measures.count()) return 0;
    const MeasureRecord* stored = measures.Get<MeasureRecord>(measureIndex);
    if (!stored) return 0;
    const MeasureRecord m = *stored;
    const DbSettings& settings = doc.settings();
    CTableFile& scalars = doc.table(Table::Scalar);
    CTableFile& data = doc.table(Table::Data);

    const uint16_t unit = m.hdr.slot[0], point = m.hdr.slot[1], id = m.hdr.id;
    const ObjectKey key = MakeKeyFromIds(2, m.hdr.glid, {unit, point, id});
    size_t changed = 0;

    // One pass over the results judges each of them, writes it, and gathers
    // the levels for the projection. Only the newest recording of each
    // channel waits for the projection; a result that stops being the newest
    // is written as soon as a newer one comes.
    struct Result {
        uint8_t* record;
        uint8_t status;
        size_t named;  // into named
    };
    struct Waiting {
        uint8_t channel;
        std::vector<Result> results;
    };
    std::vector<ChannelLevels> levels;
    std::vector<Waiting> waiting;  // beside levels
    // (the data set a result names, the status of that result)
    std::vector<std::pair<uint64_t, uint8_t>> named;
    const auto write = [&](const Result& r) {
        if (SetStatus(r.record, r.status)) ++changed;
    };
    // A new line over the spectral mask speaks too; the higher ranked code wins.
    const MaskCodes masks = SpectralMaskCodes(doc, measureIndex);
    const bool anyMask = masks.unknown || !masks.codes.empty();
    size_t at = 0;  // the channel of the result before: channels come in runs
    thread_local std::vector<LiveRecord> liveList;
    LiveRecordList kept(liveList);
    std::vector<LiveRecord>& live = *kept;
    GatherLiveRecords(scalars, 3, key, live);
    named.reserve(live.size());
    ResultTimes times;
    constexpr RecordBytes kResultBytes{offsetof(ScalarRecord, hdr.status),
                                       offsetof(ScalarRecord, values.value[1]) + sizeof(float) - 1};
    WalkAhead(live, kResultBytes, true, [&](const LiveRecord& lr) {
        const uint32_t i = lr.index;
        const ScalarRecord* s = reinterpret_cast<const ScalarRecord*>(lr.record);
        const double t = times.Of(s->hdr.stamp, levels);
        const float amplitude = s->values.value[0], phase = s->values.value[1];
        const float level = JudgedLevel(amplitude, m, settings);
        const uint8_t own = EvaluateJudgedLevel(level, phase, m);
        const Result r{lr.record,
                       anyMask ? WithSpectralMask(own, masks.CodeOf(i, s->hdr.status)) : own,
                       named.size()};
        named.emplace_back(DataSetKey(s->hdr.slot[3], s->hdr.stamp), r.status);
        const uint8_t channel = lr.qualifier;
        if (at >= levels.size() || levels[at].channel != channel) {
            at = 0;
            while (at < levels.size() && levels[at].channel != channel) ++at;
            if (at == levels.size()) {
                levels.push_back(ChannelLevels{channel});
                levels.back().points.reserve(live.size());
                waiting.push_back(Waiting{channel, {}});
            }
        }
        ChannelLevels& c = levels[at];
        std::vector<Result>& pending = waiting[at].results;
        const double newestBefore = c.newestTime;
        if (!c.Add(i, t, level, amplitude, phase)) {
            write(r);
            return;
        }
        if (c.newestTime != newestBefore) {
            for (const Result& older : pending) write(older);
            pending.clear();
        }
        pending.push_back(r);
    });
    const ForecastOptions options;
    times.Finish(levels, options);
    const MeasureProjection projection =
        ProjectLevels(m, settings, levels, ForecastHorizonDays(), options);
    for (Waiting& w : waiting) {
        // The results waiting are those of the channel's newest recording.
        const auto c =
            std::find_if(projection.channels.begin(), projection.channels.end(),
                         [&](const ChannelForecast& f) { return f.channel == w.channel; });
        for (Result& r : w.results) {
            if (c != projection.channels.end()) r.status = WithProjection(r.status, c->projected);
            named[r.named].second = r.status;
            write(r);
        }
    }

    // A data set shows the worst of its results: the first live data set of
    // the measure with the ID and the stamp they name. Each data set is read
    // and written in one touch, and the measure takes the worst of them all.
    // Results lie in the order of their data sets as a rule; sorting is then only a look.
    if (!std::is_sorted(named.begin(), named.end())) std::sort(named.begin(), named.end());
    std::vector<std::pair<uint64_t, uint8_t>> worst;  // per named data set
    worst.reserve(named.size());
    for (const auto& [dataSet, status] : named) {
        if (worst.empty() || worst.back().first != dataSet)
            worst.emplace_back(dataSet, StatusRank(status));
        else
            worst.back().second = WorseStatus(worst.back().second, status);
    }
    std::vector<bool> taken(worst.size(), false);
    uint8_t measureWorst = kStatusNoData;
    size_t next = 0;  // data sets lie in the same order as a rule: look there first
    GatherLiveRecords(data, 3, key, live);
    constexpr RecordBytes kDataSetBytes{offsetof(DataRecord, hdr.status),
                                        offsetof(DataRecord, hdr.stamp) + sizeof(RecordStamp) - 1};
    WalkAhead(live, kDataSetBytes, true, [&](const LiveRecord& lr) {
        uint8_t* record = lr.record;
        const DataRecord* d = reinterpret_cast<const DataRecord*>(record);
        const uint64_t k = DataSetKey(d->hdr.id, d->hdr.stamp);
        size_t n = next;
        if (n >= worst.size() || worst[n].first != k)
            n = static_cast<size_t>(std::lower_bound(worst.begin(), worst.end(), k,
                                                     [](const std::pair<uint64_t, uint8_t>& w,
                                                        uint64_t x) { return w.first < x; }) -
                                    worst.begin());
        if (n < worst.size() && worst[n].first == k) {
            next = n + 1;
            if (!taken[n]) {
                taken[n] = true;
                if (SetStatus(record, worst[n].second)) ++changed;
            }
        }
        measureWorst = WorseStatus(measureWorst, record[1]);
    });

    if (Live(measures, measureIndex)) SetStatus(measures.GetRecord(measureIndex), measureWorst);
    RollUpAbove(doc, m.hdr.glid, unit, point);
    if (changed) doc.SetModified();
    return changed;
}

void RollUpStatuses(CTandrelDoc& doc, const StatusRollUp& how) {
    CTableFile& units = doc.table(Table::Unit);
    CTableFile& points = doc.table(Table::Point);
    CTableFile& measures = doc.table(Table::Measure);
    for (uint32_t u = 1; u < units.count(); ++u) {
        if (!Live(units, u)) continue;
        const RecordHeader unit = *units.Get<RecordHeader>(u);
        uint8_t unitWorst = kStatusNoData;
        points.ForEachInGroup(1, MakeKeyFromIds(0, unit.glid, {unit.id}), [&](uint32_t p) {
            if (!Live(points, p)) return;
            const RecordHeader point = *points.Get<RecordHeader>(p);
            uint8_t pointWorst = kStatusNoData;
            const ObjectKey measureGroup = MakeKeyFromIds(1, point.glid, {point.slot[0], point.id});
            measures.ForEachInGroup(2, measureGroup, [&](uint32_t m) {
                if (!Live(measures, m)) return;
                const uint8_t s = MeasureStatusFromData(doc, *measures.Get<MeasureRecord>(m), how);
                SetStatus(measures.GetRecord(m), s);
                pointWorst = WorseStatus(pointWorst, s);
            });
            SetStatus(points.GetRecord(p), pointWorst);
            unitWorst = WorseStatus(unitWorst, pointWorst);
        });
        SetStatus(units.GetRecord(u), unitWorst);
    }
}

void RollUpMeasure(CTandrelDoc& doc, uint32_t measureIndex, const StatusRollUp& how) {
    CTableFile& measures = doc.table(Table::Measure);
    if (measureIndex < 1 || measureIndex >= measures.count()) return;
    const MeasureRecord* m = measures.Get<MeasureRecord>(measureIndex);
    if (!m) return;
    const Glid glid = m->hdr.glid;
    const uint16_t unit = m->hdr.slot[0], point = m->hdr.slot[1];
    if (Live(measures, measureIndex))
        SetStatus(measures.GetRecord(measureIndex), MeasureStatusFromData(doc, *m, how));
    RollUpAbove(doc, glid, unit, point);
}

namespace {

// The point and the unit of a measure whose status has just been written.
void RollUpAbove(CTandrelDoc& doc, Glid glid, uint16_t unit, uint16_t point) {
    CTableFile& measures = doc.table(Table::Measure);
    CTableFile& points = doc.table(Table::Point);
    if (const uint32_t p = doc.Find(Table::Point, glid, {unit, point}))
        SetStatus(points.GetRecord(p),
                  WorstOfGroup(measures, 2, MakeKeyFromIds(1, glid, {unit, point})));
    CTableFile& units = doc.table(Table::Unit);
    if (const uint32_t u = doc.Find(Table::Unit, glid, {unit}))
        SetStatus(units.GetRecord(u), WorstOfGroup(points, 1, MakeKeyFromIds(0, glid, {unit})));
}

}  // namespace

}  // namespace tandrel
