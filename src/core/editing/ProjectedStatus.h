#pragma once
// The forecast of a measure in a database: its levels per channel gathered
// from the stored results, the limits its alarming type sets, and the
// projected status that its newest recording takes when a limit is expected
// within the forecast horizon. Older recordings keep what their own level
// says: a projection speaks of the time from the newest recording on.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "editing/TrendForecast.h"
#include "storage/DataRecords.h"
#include "storage/DbSettings.h"
#include "storage/RecordHeader.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

// The limits a forecast aims at, per alarming type: the upper levels of
// "upper" and "out of sector", the lower ones of "lower", both sides of
// "out of range" (two entries). None for "in range" and for measures
// without alarming: their alarms are not reached by growth.
std::vector<ForecastLimits> ForecastLimitsOf(const MeasureRecord& measure);

struct ChannelForecast {
    uint8_t channel = 0;
    TrendForecast forecast;
    uint8_t projected = 0;         // kStatusProjected... or 0
    std::vector<uint32_t> newest;  // scalar records of the newest recording
    uint8_t newestEvaluated = 0;   // the status the newest level gives by itself
};

struct MeasureProjection {
    std::vector<ChannelForecast> channels;  // in order of channel
    // The channel whose forecast says most: the highest projected code,
    // then the earliest alarm, then the earliest warning. Null without any.
    const ChannelForecast* Worst() const;
};

// The forecast of every channel of the measure at `measureIndex`, from its
// live results recorded no later than `until` (days), judged with `horizonDays`.
MeasureProjection ProjectMeasure(CTandrelDoc& doc, uint32_t measureIndex, double horizonDays,
                                 double until = std::numeric_limits<double>::infinity(),
                                 const ForecastOptions& options = {});

// The levels of one channel of a measure as its forecast takes them: (time,
// judged level) in the order the results are stored, and the results of its
// newest recording.
struct ChannelLevels {
    ChannelLevels() = default;
    explicit ChannelLevels(uint8_t c) : channel(c) {}

    uint8_t channel = 0;
    std::vector<TrendPoint> points;
    std::vector<uint32_t> newest;  // scalar records
    double newestTime = -std::numeric_limits<double>::infinity();
    float newestAmplitude = 0, newestPhase = 0;  // of the last of them, as stored

    // A live result of the channel, in ascending order of its index. True
    // when it belongs to the newest recording so far.
    bool Add(uint32_t index, double t, float level, float amplitude, float phase) {
        points.push_back({t, level});
        if (t > newestTime) {
            newestTime = t;
            newest.clear();
        }
        if (t != newestTime) return false;
        newest.push_back(index);
        newestAmplitude = amplitude;
        newestPhase = phase;
        return true;
    }
};

// The times of the results of a walk over a measure's results, for its
// ChannelLevels. A stamp's time costs a calendar reckoning, and a forecast
// reads only the newest levels; so while every stamp of the walk is a
// regular calendar time, the order of the stamp stands in for its time (it
// orders and equals as the times do), and Finish() reckons the times of the
// levels that the forecast will read. The first other stamp turns whatever
// stood in so far into times and the rest of the walk takes times.
class ResultTimes {
  public:
    // exact: times from the start (a walk that compares them with a time).
    explicit ResultTimes(bool exact = false) : m_exact(exact) {}

    // What stands for the stamp's time in `channels` from now on.
    double Of(const RecordStamp& stamp, std::vector<ChannelLevels>& channels) {
        if (!m_exact) {
            if (Regular(stamp)) return Order(stamp);
            MakeExact(channels);
        }
        return Exact(stamp);
    }
    // Leaves in each channel the levels a forecast with `options` reads, in
    // order of time, with their times.
    void Finish(std::vector<ChannelLevels>& channels, const ForecastOptions& options);

  private:
    // A stamp that names a real calendar time: its order is then that of its
    // time. Days past the 28th ask the calendar.
    static bool Regular(const RecordStamp& s) {
        if (s.month - 1u > 11u || s.hour > 23 || s.minute > 59 || s.second > 59) return false;
        return s.day - 1u < 28u || (s.day > 28 && LateDayExists(s));
    }
    static bool LateDayExists(const RecordStamp& s);
    // The stamp's fields from the year down, as one number below 2^48, which
    // a double holds exactly.
    static double Order(const RecordStamp& s) {
        return static_cast<double>(
            static_cast<uint64_t>(s.year) << 40 | static_cast<uint64_t>(s.month) << 32 |
            static_cast<uint64_t>(s.day) << 24 | static_cast<uint64_t>(s.hour) << 16 |
            static_cast<uint64_t>(s.minute) << 8 | s.second);
    }
    static double TimeOfOrder(double order);
    double Exact(const RecordStamp& stamp);
    void MakeExact(std::vector<ChannelLevels>& channels);

    bool m_exact;
    bool m_any = false;  // a stamp came before in exact mode
    RecordStamp m_last{};
    double m_lastValue = 0;
};

// The forecast of every channel from the levels a caller gathered in its own
// pass over the results (a re-evaluation judging each of them, so that they
// are read once); the channels may come in any order.
MeasureProjection ProjectLevels(const MeasureRecord& measure, const DbSettings& settings,
                                std::vector<ChannelLevels>& channels, double horizonDays,
                                const ForecastOptions& options = {});

// The forecast horizon of the program settings, in days.
double ForecastHorizonDays();

// Gives the newest recording of the measure its projected status and takes
// a projection off any older recording that still carries one, keeping every
// other stored status as it is (the statuses an upload brings). The spectral
// mask's statuses are judged again the same way (SpectralMaskStatus.h). Rolls
// up to the measure, its point and unit. Returns how many stored statuses changed.
size_t ApplyProjectedStatuses(CTandrelDoc& doc, uint32_t measureIndex);

}  // namespace tandrel
