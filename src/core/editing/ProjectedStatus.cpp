/*
 * Works out per-channel trend forecasts for a measure and writes the resulting projected statuses
 * back into its stored results. ProjectMeasure walks the measure's live scalar results and groups
 * each level by channel into ChannelLevels. While it walks, ResultTimes stands in packed stamp
 * orders for times until a stamp that is not a regular calendar time forces real dates. Finish
 * must then run before ProjectLevels reads any time. ProjectLevels forecasts each channel against
 * every limit from ForecastLimitsOf and keeps the one SaysMore ranks highest.
 * ApplyProjectedStatuses re-evaluates each live result, adds the projection to the newest
 * recording only, then refreshes the owning data records and rolls the measure up.
 */
#include "editing/ProjectedStatus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "editing/DataStatus.h"
#include "editing/LiveRecords.h"
#include "editing/SpectralMaskStatus.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"

namespace tandrel {

// Unset levels become NaN, and an entry is kept only when its warning or its alarm is finite. For
// example, "upper" with level2 set and level1 unset gives one Up entry with an alarm of NaN; "out
// of range" with no level set gives an empty vector.
std::vector<ForecastLimits> ForecastLimitsOf(const MeasureRecord& m) {
    const auto level = [](float v) {
        return IsSet(v) ? static_cast<double>(v) : std::numeric_limits<double>::quiet_NaN();
    };
    const auto any = [](const ForecastLimits& l) {
        return std::isfinite(l.warning) || std::isfinite(l.alarm);
    };
    std::vector<ForecastLimits> limits;
    const auto add = [&](ForecastDirection d, float warning, float alarm) {
        const ForecastLimits l{d, level(warning), level(alarm)};
        if (any(l)) limits.push_back(l);
    };
    // Level2 is the warning on both sides. The upper alarm is level1; the lower alarm is level3,
    // or level4 for "out of range", whose lower warning is level3.
    switch (m.alarmingType) {
        case kAlarmUpper:
        case kAlarmOutOfSector:
            add(ForecastDirection::Up, m.level2, m.level1);
            break;
        case kAlarmLower:
            add(ForecastDirection::Down, m.level2, m.level3);
            break;
        case kAlarmOutOfRange:
            add(ForecastDirection::Up, m.level2, m.level1);
            add(ForecastDirection::Down, m.level3, m.level4);
            break;
        default:
            break;
    }
    return limits;
}

namespace {

// A missing index entry or zero flags counts as a deleted record.
bool Live(CTableFile& table, uint32_t index) {
    const IndexEntry* e = table.GetIndexEntry(index);
    return e && e->flags != 0;
}

// Says more: a higher projected code, then an earlier alarm, then an earlier warning.
bool SaysMore(const ChannelForecast& a, const ChannelForecast& b) {
    if (a.projected != b.projected) return a.projected > b.projected;
    // A reached crossing beats an unreached one, and of two reached ones the smaller expected time
    // wins. Two unreached crossings give false both ways, so neither side says more.
    const auto earlier = [](const Crossing& x, const Crossing& y) {
        if (x.reached() != y.reached()) return x.reached();
        return x.reached() && x.expected < y.expected;
    };
    // Once either side reaches its alarm, alarms alone decide. An alarm reached at day 10 outranks
    // no alarm at all, even when the other side's warning comes sooner.
    if (a.forecast.alarm.reached() || b.forecast.alarm.reached())
        return earlier(a.forecast.alarm, b.forecast.alarm);
    return earlier(a.forecast.warning, b.forecast.warning);
}

}  // namespace

// The comparison is strict, so on a tie the earlier channel stays; channels are in channel order,
// so the lowest channel number wins. With no channels the result is null.
const ChannelForecast* MeasureProjection::Worst() const {
    const ChannelForecast* worst = nullptr;
    for (const auto& c : channels)
        if (!worst || SaysMore(c, *worst)) worst = &c;
    return worst;
}

// The stored year counts from 2000, so a year of 24 is 2024 and leap, and Feb 29 exists. Regular
// calls this only for day > 28 with the month already checked to be 1..12, so the table index
// stays in range.
bool ResultTimes::LateDayExists(const RecordStamp& s) {
    static constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned year = 2000u + s.year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return s.day <= kMonthDays[s.month - 1] + (s.month == 2 && leap ? 1 : 0);
}

// Reverses Order: each field is 8 bits of the packed number, and the narrowing casts drop the bits
// above it.
double ResultTimes::TimeOfOrder(double order) {
    const auto k = static_cast<uint64_t>(order);
    RecordStamp s{};
    s.year = static_cast<uint8_t>(k >> 40);
    s.month = static_cast<uint8_t>(k >> 32);
    s.day = static_cast<uint8_t>(k >> 24);
    s.hour = static_cast<uint8_t>(k >> 16);
    s.minute = static_cast<uint8_t>(k >> 8);
    s.second = static_cast<uint8_t>(k);
    return StampToOleDate(s);
}

// The m_any flag keeps the first call from matching the default m_last. After that, repeated
// stamps reuse the cached date instead of reckoning it again.
double ResultTimes::Exact(const RecordStamp& stamp) {
    // The channels of one recording follow each other with one stamp.
    if (m_any && StampsEqual(stamp, m_last)) return m_lastValue;
    m_any = true;
    m_last = stamp;
    m_lastValue = StampToOleDate(stamp);
    return m_lastValue;
}

// Converts the orders already stored for earlier results. newestTime stays at -infinity until a
// result is added, which the isfinite check skips. Afterwards Of goes straight to Exact.
void ResultTimes::MakeExact(std::vector<ChannelLevels>& channels) {
    for (ChannelLevels& g : channels) {
        for (TrendPoint& p : g.points) p.t = TimeOfOrder(p.t);
        if (std::isfinite(g.newestTime)) g.newestTime = TimeOfOrder(g.newestTime);
    }
    m_exact = true;
}

// In exact mode no trimming happens, and every point is kept. Otherwise the points are sorted by
// order, which sorts them as their times would. Example with a window of 3 and levels [1, NaN, 2,
// 3, 4]: the backward scan counts 4, 3 and 2, stops at from = 2 and keeps [2, 3, 4]. With fewer
// usable levels than the window, from reaches 0 and nothing is erased; NaN levels inside the
// window stay.
void ResultTimes::Finish(std::vector<ChannelLevels>& channels, const ForecastOptions& options) {
    if (m_exact) return;
    const auto earlier = [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; };
    for (ChannelLevels& g : channels) {
        std::vector<TrendPoint>& points = g.points;
        if (!std::is_sorted(points.begin(), points.end(), earlier))
            std::stable_sort(points.begin(), points.end(), earlier);
        // The forecast takes the newest `window` usable levels and looks at
        // nothing before them.
        size_t from = points.size(), usable = 0;
        while (from > 0 && usable < options.window)
            if (std::isfinite(points[--from].v)) ++usable;
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(from));
        for (TrendPoint& p : points) p.t = TimeOfOrder(p.t);
        if (std::isfinite(g.newestTime)) g.newestTime = TimeOfOrder(g.newestTime);
    }
    m_exact = true;
}

// Sorting the channels by number makes out.channels come out in channel order, as
// MeasureProjection promises.
MeasureProjection ProjectLevels(const MeasureRecord& m, const DbSettings& settings,
                                std::vector<ChannelLevels>& channels, double horizonDays,
                                const ForecastOptions& options) {
    MeasureProjection out;
    const std::vector<ForecastLimits> limits = ForecastLimitsOf(m);
    std::sort(channels.begin(), channels.end(),
              [](const ChannelLevels& a, const ChannelLevels& b) { return a.channel < b.channel; });
    for (ChannelLevels& g : channels) {
        // Uploads keep a measure's recordings in order of time; sorting is
        // then only a look.
        const auto earlier = [](const TrendPoint& a, const TrendPoint& b) { return a.t < b.t; };
        if (!std::is_sorted(g.points.begin(), g.points.end(), earlier))
            std::stable_sort(g.points.begin(), g.points.end(), earlier);
        ChannelForecast c;
        c.channel = g.channel;
        // The newest record list is moved out, so g.newest is empty afterwards.
        c.newest = std::move(g.newest);
        c.newestEvaluated = EvaluateDataStatus(g.newestAmplitude, g.newestPhase, m, settings);
        // Without limits the growth is still found; it reaches nothing.
        const double none = std::numeric_limits<double>::quiet_NaN();
        c.forecast = ForecastTrend(
            g.points,
            limits.empty() ? ForecastLimits{ForecastDirection::Up, none, none} : limits[0],
            options);
        c.projected = ProjectedStatusCode(c.forecast, horizonDays);
        // Only "out of range" yields a second limit. Its Down forecast replaces the Up one when
        // SaysMore ranks it higher; the copy keeps the channel, newest and newestEvaluated.
        for (size_t k = 1; k < limits.size(); ++k) {
            ChannelForecast side = c;
            side.forecast = ForecastTrend(g.points, limits[k], options);
            side.projected = ProjectedStatusCode(side.forecast, horizonDays);
            if (SaysMore(side, c)) c = std::move(side);
        }
        out.channels.push_back(std::move(c));
    }
    return out;
}

MeasureProjection ProjectMeasure(CTandrelDoc& doc, uint32_t measureIndex, double horizonDays,
                                 double until, const ForecastOptions& options) {
    CTableFile& measures = doc.table(Table::Measure);
    // Index 0 and indexes past the table's count give an empty projection.
    if (measureIndex < 1 || measureIndex >= measures.count()) return {};
    const MeasureRecord* stored = measures.Get<MeasureRecord>(measureIndex);
    if (!stored) return {};
    const MeasureRecord m = *stored;
    const DbSettings& settings = doc.settings();

    CTableFile& scalars = doc.table(Table::Scalar);
    // The results of one measure are grouped under the unit, point and measure IDs at level 2.
    const ObjectKey key = MakeKeyFromIds(2, m.hdr.glid, {m.hdr.slot[0], m.hdr.slot[1], m.hdr.id});
    std::vector<ChannelLevels> channels;
    thread_local std::vector<LiveRecord> liveList;
    LiveRecordList kept(liveList);
    std::vector<LiveRecord>& live = *kept;
    GatherLiveRecords(scalars, 3, key, live);
    // The entry carries the channel: of the record only its stamp and level are read.
    constexpr RecordBytes kRead{offsetof(ScalarRecord, hdr.stamp),
                                offsetof(ScalarRecord, values.value[1]) + sizeof(float) - 1};
    // Without a time to stop at, no time is compared: only those of the
    // levels the forecast reads are reckoned.
    const bool stopsAt = until != std::numeric_limits<double>::infinity();
    // Comparing with `until` needs real times, so a walk that stops at a time reckons exact times
    // from its first result.
    ResultTimes times(stopsAt);
    WalkAhead(live, kRead, false, [&](const LiveRecord& r) {
        const ScalarRecord* s = reinterpret_cast<const ScalarRecord*>(r.record);
        // Of may turn the orders already stored in `channels` into times, so it must run before
        // this result is added.
        const double t = times.Of(s->hdr.stamp, channels);
        // The negated comparison also drops a NaN time.
        if (stopsAt && !(t <= until)) return;
        const uint8_t channel = r.qualifier;
        auto it = std::find_if(channels.begin(), channels.end(),
                               [&](const ChannelLevels& g) { return g.channel == channel; });
        // Channels are created in the order they first appear; ProjectLevels sorts them later.
        // Reserving `live.size()` bounds every later push_back for the channel.
        if (it == channels.end()) {
            it = channels.insert(channels.end(), ChannelLevels{channel});
            it->points.reserve(live.size());
        }
        // The forecast gets the level as JudgedLevel rates it; the raw amplitude and phase are
        // kept for judging the newest recording.
        it->Add(r.index, t, JudgedLevel(s->values.value[0], m, settings), s->values.value[0],
                s->values.value[1]);
    });
    // Must precede ProjectLevels: it trims each channel to the forecast window and turns the
    // orders into times.
    times.Finish(channels, options);
    return ProjectLevels(m, settings, channels, horizonDays, options);
}

double ForecastHorizonDays() {
    return Settings().forecastHorizonDays();
}

size_t ApplyProjectedStatuses(CTandrelDoc& doc, uint32_t measureIndex) {
    CTableFile& measures = doc.table(Table::Measure);
    if (measureIndex < 1 || measureIndex >= measures.count()) return 0;
    const MeasureRecord* stored = measures.Get<MeasureRecord>(measureIndex);
    if (!stored) return 0;
    const MeasureRecord m = *stored;
    // A measure without limits has no level to be expected: its projection
    // would say nothing, and the forecast is the dear part of it.
    const MeasureProjection projection =
        ForecastLimitsOf(m).empty() ? MeasureProjection{}
                                    : ProjectMeasure(doc, measureIndex, ForecastHorizonDays());

    CTableFile& scalars = doc.table(Table::Scalar);
    CTableFile& data = doc.table(Table::Data);
    const DbSettings& settings = doc.settings();
    const uint16_t unit = m.hdr.slot[0], point = m.hdr.slot[1], id = m.hdr.id;
    const ObjectKey key = MakeKeyFromIds(2, m.hdr.glid, {unit, point, id});
    const MaskCodes masks = SpectralMaskCodes(doc, measureIndex);
    size_t changed = 0;
    std::vector<uint32_t> owners;
    // ForEachInGroup also visits deleted records, which Live skips.
    scalars.ForEachInGroup(3, key, [&](uint32_t i) {
        if (!Live(scalars, i)) return;
        ScalarRecord* s = scalars.Get<ScalarRecord>(i);
        uint8_t status = s->hdr.status;
        // The mask code is taken from the status as stored, before the re-evaluation below may
        // change it.
        const uint8_t mask = masks.CodeOf(i, status);
        // A projection an older forecast left, or a mask status an older mask
        // left, gives way to what the level says.
        const bool maskStatus =
            status == kStatusSpectralMaskWarning || status == kStatusSpectralMaskAlarm;
        // Mask statuses are re-judged only when the mask result is known. An unknown mask leaves
        // them as stored.
        if (status == kStatusProjectedWarning || status == kStatusProjectedAlarm ||
            (maskStatus && !masks.unknown))
            status = EvaluateDataStatus(s->values, m, settings);
        // Only the records of each channel's newest recording carry a projection; older ones keep
        // the level's own status.
        for (const ChannelForecast& c : projection.channels)
            if (std::find(c.newest.begin(), c.newest.end(), i) != c.newest.end())
                status = WithProjection(status, c.projected);
        status = WithSpectralMask(status, mask);
        // An unchanged status writes nothing and marks no owning data record.
        if (status == s->hdr.status) return;
        // The new status is written through the raw record at byte 1.
        scalars.GetRecord(i)[1] = status;
        ++changed;
        // The owning data record is looked up by the scalar's fourth slot and its stamp;
        // FindRecord returns 0 when there is none.
        const ObjectKey dataKey = MakeKeyFromIds(3, m.hdr.glid, {unit, point, id, s->hdr.slot[3]});
        const RecordStamp stamp = s->hdr.stamp;
        if (const uint32_t owner = data.FindRecord(3, 1, &stamp, dataKey)) owners.push_back(owner);
    });
    // Several scalar records can share one data record, so the owners are deduplicated before
    // their statuses are recomputed.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    for (uint32_t owner : owners) {
        uint8_t* record = data.GetRecord(owner);
        const uint8_t status = DataSetStatus(doc, owner);
        if (record && record[1] != status) {
            record[1] = status;
            ++changed;
        }
    }
    // The roll-up runs even when nothing changed. The return value counts changed scalar and data
    // records together.
    RollUpMeasure(doc, measureIndex);
    if (changed) doc.SetModified();
    return changed;
}

}  // namespace tandrel
