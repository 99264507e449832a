/*
 * Decides whether a measure or data set is shown, from the type bits and the time window kept in
 * the database settings, and edits that state. The settings hold filterMask plus two six-field
 * arrays, filterStart and filterEnd, indexed by kFilterYear through kFilterSecond.
 * PassesDataFilter tests the type first and the window only when it gets a stamp and at least one
 * in-force bit is set. The pane's operations change the settings through SetFilterBits or
 * SetFilterBound, then log the change and mark the document modified.
 */
#include "editing/DataFilter.h"

#include <tuple>

#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/StructureRecords.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// A window end that is not set still bounds the day arithmetic: the start
// falls back to the first day of 2010, the end to the first day of 2049.
constexpr int64_t kOpenStartYear = 2010;
constexpr int64_t kOpenEndYear = 2049;

// Types handled by the first group test bit 1 << type, so a type value of 3 tests 0x8. Spectra and
// waveforms are split by range type: ranges up to the harmonic or synchronous limit, envelope and
// third octave each have their own bit. Any other range of those two types, and any unlisted type,
// never passes.
bool TypePasses(uint32_t mask, uint8_t type, uint8_t range) {
    switch (type) {
        case kMeasureManual:
        case kMeasureOverall:
        case kMeasurePeakFactor:
        case kMeasureExcess:
        case kMeasureAmplitudePhase:
            return mask & (1u << type);
        case kMeasureSpectrum:
            if (range <= kRangeHarmonic) return mask & kFilterSpectra;
            if (range == kRangeEnvelope) return mask & kFilterEnvelopeSpectra;
            if (range == kRangeThirdOctave) return mask & kFilterThirdOctave;
            return false;
        case kMeasureWaveform:
            if (range <= kRangeSynchronous) return mask & kFilterWaveform;
            if (range == kRangeEnvelope) return mask & kFilterEnvelopeWaveform;
            return false;
        case 7:
            return mask & kFilterType7;
        case 8:
            return mask & kFilterType8;
        case 9:
            return mask & kFilterType9;
        default:
            return false;
    }
}

// Months of 31 days: the numbers order days correctly, which is all the
// window test needs of them.
int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
    // Example: 31 Dec 2000 gives 2000*372 + 403, and 1 Jan 2001 gives 2000*372 + 404, so the year
    // step of 372 = 12*31 keeps years in order.
    return year * 372 + month * 31 + day;
}

int64_t SecondOfDay(int64_t hour, int64_t minute, int64_t second) {
    return (hour * 60 + minute) * 60 + second;
}

// Returns the six-field array of the chosen end; readers and writers index it with the kFilter*
// field constants.
const int32_t* BoundFields(const DbSettings& s, FilterBound bound) {
    return bound == FilterBound::Start ? s.filterStart : s.filterEnd;
}

// Compares lexicographically, year first and second last, so two bounds order as calendar times.
auto Ordered(const FilterTime& t) {
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool IsLeap(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month is checked before kDays is indexed. February gets 29 days only in leap years: 2000 is
// leap, 1900 is not.
bool IsValidTime(const FilterTime& t) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.month < 1 || t.month > 12) return false;
    const int32_t days = kDays[t.month - 1] + (t.month == 2 && IsLeap(t.year) ? 1 : 0);
    return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
           t.minute < 60 && t.second >= 0 && t.second < 60;
}

// The refusal text names the other end's current time, which the new value conflicts with.
std::string BoundConflictText(unsigned textId, const FilterTime& other) {
    return FormatText("%s - %s!", LoadString(textId).c_str(),
                      DateTimeText(FilterSystemTime(other)).c_str());
}

void LogMask(CTandrelDoc& doc) {
    doc.Log(LogFormat("Change mask filter data, new mask=0x%04x", doc.settings().filterMask), 3);
}

}  // namespace

// Copies the stored fields as they are, so an end that is not set still reads back with its year
// above kFilterLastYear.
FilterTime ReadFilterBound(const DbSettings& s, FilterBound bound) {
    const int32_t* f = BoundFields(s, bound);
    return {f[kFilterYear], f[kFilterMonth],  f[kFilterDay],
            f[kFilterHour], f[kFilterMinute], f[kFilterSecond]};
}

bool PassesDataFilter(const DbSettings& s, uint8_t measureType, uint8_t rangeType,
                      const RecordStamp* stamp) {
    const uint32_t mask = s.filterMask;
    if (!TypePasses(mask, measureType, rangeType)) return false;
    // With no stamp, or with neither end in force, only the type decides.
    if (!stamp || !(mask & (kFilterStartInForce | kFilterEndInForce))) return true;

    // Stamp years are stored as offsets from 2000.
    const int64_t d = DayNumber(2000 + int64_t{stamp->year}, stamp->month, stamp->day);
    const int64_t t = SecondOfDay(stamp->hour, stamp->minute, stamp->second);
    if (mask & kFilterStartInForce) {
        const FilterTime b = ReadFilterBound(s, FilterBound::Start);
        const int64_t start =
            b.isSet() ? DayNumber(b.year, b.month, b.day) : DayNumber(kOpenStartYear, 1, 1);
        const int64_t startSecond = b.isSet() ? SecondOfDay(b.hour, b.minute, b.second) : 0;
        // The start is inclusive. A record on the start day but at an earlier second fails; a
        // start that is not set acts as 2010-01-01 00:00:00.
        if (d < start || (d == start && t < startSecond)) return false;
    }
    if (mask & kFilterEndInForce) {
        const FilterTime b = ReadFilterBound(s, FilterBound::End);
        const int64_t end =
            b.isSet() ? DayNumber(b.year, b.month, b.day) : DayNumber(kOpenEndYear, 1, 1);
        const int64_t endSecond = b.isSet() ? SecondOfDay(b.hour, b.minute, b.second) : 0;
        // The end is inclusive too. With an end of 12:00:00, a record from that day at 12:00:01
        // fails.
        if (d > end || (d == end && t > endSecond)) return false;
    }
    return true;
}

bool PassesDataFilter(const DbSettings& s, const MeasureRecord& measure) {
    // No stamp is passed, so the time window never hides a measure.
    return PassesDataFilter(s, measure.descriptor.measureType, measure.descriptor.rangeType);
}

bool PassesDataFilter(const DbSettings& s, const DataRecord& dataSet) {
    // The stamp is copied into a local, and its address is passed as the optional stamp.
    const RecordStamp stamp = dataSet.hdr.stamp;
    return PassesDataFilter(s, dataSet.descriptor.measureType, dataSet.descriptor.rangeType,
                            &stamp);
}

bool FilterItemChecked(const DbSettings& s, const FilterItem& item) {
    // Every bit of the item's value must be set for the box to show as checked.
    return (s.filterMask & item.value) == item.value;
}

// Type items show only their label; the two window ends append their stored time, or the "not
// defined" text when they are not set.
std::string FilterItemLabel(const DbSettings& s, const FilterItem& item) {
    const std::string label = LoadString(item.labelId);
    if (item.value != kFilterStartInForce && item.value != kFilterEndInForce) return label;
    const FilterTime t = ReadFilterBound(
        s, item.value == kFilterStartInForce ? FilterBound::Start : FilterBound::End);
    if (!t.isSet())
        return FormatText("%s %s", label.c_str(), LoadString(str::kDateNotDefined).c_str());
    return FormatText("%s %s ", label.c_str(), DateTimeText(FilterSystemTime(t)).c_str());
}

bool SetFilterBits(DbSettings& s, uint32_t value, bool on) {
    const uint32_t before = s.filterMask;
    s.filterMask = on ? before | value : before & ~value;
    // Lets callers skip logging and marking the document when nothing changed.
    return s.filterMask != before;
}

void SetAllFilterTypes(DbSettings& s, bool on) {
    // Only the type bits change; the two in-force bits keep their values.
    SetFilterBits(s, kFilterAllTypes, on);
}

bool ToggleFilterItem(CTandrelDoc& doc, uint32_t itemValue, bool checked) {
    // Only the toggled item's bit changes: bits without an item (manual
    // entry, types 7..9) would otherwise be lost by any toggle.
    if (!SetFilterBits(doc.settings(), itemValue, checked)) return false;
    // Reached only when the mask really changed.
    LogMask(doc);
    doc.SetModified();
    return true;
}

void SelectAllFilterTypes(CTandrelDoc& doc, bool on) {
    SetAllFilterTypes(doc.settings(), on);
    LogMask(doc);
    // The mask is part of the database settings: unmarked, the change would
    // be lost when the database is closed without another change.
    doc.SetModified();
}

SystemTime FilterSystemTime(const FilterTime& f) {
    SystemTime t;
    t.year = static_cast<uint16_t>(f.year);
    t.month = static_cast<uint16_t>(f.month);
    t.day = static_cast<uint16_t>(f.day);
    t.hour = static_cast<uint16_t>(f.hour);
    t.minute = static_cast<uint16_t>(f.minute);
    t.second = static_cast<uint16_t>(f.second);
    return t;
}

// A stored end is returned as is; one that is not set becomes today at 23:59:59.
FilterTime FilterBoundForEditing(const DbSettings& s, FilterBound bound) {
    FilterTime t = ReadFilterBound(s, bound);
    if (t.isSet()) return t;
    const SystemTime now = NowLocal();
    return {now.year, now.month, now.day, 23, 59, 59};
}

FilterBoundResult SetFilterBound(CTandrelDoc& doc, FilterBound bound, const FilterTime& value) {
    FilterBoundResult result;
    // A malformed time is refused before the other end is compared, and the message shows all six
    // fields as entered.
    if (!IsValidTime(value)) {
        result.error = FormatText(LoadString(str::kBadFilterTime).c_str(), value.day, value.month,
                                  value.year, value.hour, value.minute, value.second);
        return result;
    }
    DbSettings& s = doc.settings();
    // An end that is not set does not bound the other: with no start, any
    // end must be possible, not only the ones after today.
    const FilterBound otherBound =
        bound == FilterBound::Start ? FilterBound::End : FilterBound::Start;
    const FilterTime other = ReadFilterBound(s, otherBound);
    // The comparisons are strict, so a start equal to the end is accepted.
    if (other.isSet()) {
        if (bound == FilterBound::Start && Ordered(value) > Ordered(other)) {
            result.error = BoundConflictText(str::kStartAfterEnd, other);
            return result;
        }
        if (bound == FilterBound::End && Ordered(value) < Ordered(other)) {
            result.error = BoundConflictText(str::kEndBeforeStart, other);
            return result;
        }
    }

    FilterTime stored = value;
    // A year above the last one would read back as "not set".
    if (stored.year > kFilterLastYear) stored.year = kFilterLastYear;
    // All six fields are overwritten, but the in-force bits of filterMask stay as they were.
    int32_t* f = bound == FilterBound::Start ? s.filterStart : s.filterEnd;
    f[kFilterYear] = stored.year;
    f[kFilterMonth] = stored.month;
    f[kFilterDay] = stored.day;
    f[kFilterHour] = stored.hour;
    f[kFilterMinute] = stored.minute;
    f[kFilterSecond] = stored.second;

    const SystemTime t = FilterSystemTime(stored);
    // The time is logged as an OLE date number, using the clamped year.
    doc.Log(LogFormat(bound == FilterBound::Start ? "Set new start filter time as %f"
                                                  : "Set new end filter time as %f",
                      ToOleDate(t)),
            3);
    doc.SetModified();
    result.ok = true;
    return result;
}

}  // namespace tandrel
