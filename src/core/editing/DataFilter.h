#pragma once
// The data filter: which recorded data sets the program shows, by the kind of
// measurement and by a window of recording times. Its state lives in the
// database settings (filterMask, filterStart, filterEnd); the database tree,
// the selection dispatch, the reports and the upload all ask the one test
// PassesDataFilter. The filter pane shows the state through the items below
// and changes it only through the operations here.
#include <array>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "storage/DbSettings.h"
#include "storage/RecordHeader.h"

namespace tandrel {

class CTandrelDoc;
struct DataRecord;
struct MeasureRecord;

// filterMask bits. A measure type passes when its bit is set.
inline constexpr uint32_t kFilterManual = 0x1;              // type 0, manual entry
inline constexpr uint32_t kFilterOverall = 0x2;             // type 1
inline constexpr uint32_t kFilterPeakFactor = 0x4;          // type 2
inline constexpr uint32_t kFilterExcess = 0x8;              // type 3
inline constexpr uint32_t kFilterAmplitudePhase = 0x10;     // type 4
inline constexpr uint32_t kFilterSpectra = 0x20;            // type 5, ranges 0..2
inline constexpr uint32_t kFilterEnvelopeSpectra = 0x40;    // type 5, range 3
inline constexpr uint32_t kFilterThirdOctave = 0x80;        // type 5, range 4
inline constexpr uint32_t kFilterWaveform = 0x100;          // type 6, ranges 0..2
inline constexpr uint32_t kFilterEnvelopeWaveform = 0x200;  // type 6, range 3
inline constexpr uint32_t kFilterType7 = 0x400;
inline constexpr uint32_t kFilterType8 = 0x800;
inline constexpr uint32_t kFilterType9 = 0x1000;
inline constexpr uint32_t kFilterAllTypes = 0x1FFF;  // every type bit; a new database's mask
inline constexpr uint32_t kFilterStartInForce = 0x10000000;  // the window has a start
inline constexpr uint32_t kFilterEndInForce = 0x20000000;    // the window has an end

// One end of the time window, as stored: a year above kFilterLastYear means
// that this end is not set.
struct FilterTime {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;

    bool isSet() const { return year <= kFilterLastYear; }
    bool operator==(const FilterTime&) const = default;
};

enum class FilterBound { Start, End };

FilterTime ReadFilterBound(const DbSettings& s, FilterBound bound);
// A bound's fields as a calendar time (day of week and milliseconds 0).
SystemTime FilterSystemTime(const FilterTime& t);

// Whether a measure of this type and range, or a data set recorded with them
// at `stamp`, is shown. Without a stamp only the type is tested: the time
// window never hides a measure.
bool PassesDataFilter(const DbSettings& s, uint8_t measureType, uint8_t rangeType,
                      const RecordStamp* stamp = nullptr);
bool PassesDataFilter(const DbSettings& s, const MeasureRecord& measure);
bool PassesDataFilter(const DbSettings& s, const DataRecord& dataSet);

// The items of the filter pane, top to bottom: the two ends of the window,
// then the nine kinds of measurement. Manual entry and types 7..9 have no
// item.
struct FilterItem {
    unsigned labelId;  // string id of the label (the ends: "from", "till")
    int picture;       // picture number in the pane's picture list
    uint32_t value;    // the item's bit of filterMask
};
inline constexpr std::array<FilterItem, 11> kFilterItems = {{
    {681, 47, kFilterStartInForce},
    {682, 48, kFilterEndInForce},
    {179, 16, kFilterOverall},
    {181, 17, kFilterPeakFactor},
    {184, 18, kFilterExcess},
    {209, 19, kFilterAmplitudePhase},
    {210, 20, kFilterSpectra},
    {307, 21, kFilterEnvelopeSpectra},
    {308, 22, kFilterThirdOctave},
    {211, 23, kFilterWaveform},
    {309, 24, kFilterEnvelopeWaveform},
}};

bool FilterItemChecked(const DbSettings& s, const FilterItem& item);
// The item's label; for an end of the window, its time or "not defined".
std::string FilterItemLabel(const DbSettings& s, const FilterItem& item);

// ---- Changes of the state alone ----------------------------------------------
// Sets or clears the bits of `value` and nothing else; true when the mask changed.
bool SetFilterBits(DbSettings& s, uint32_t value, bool on);
// Every type on, or every type off. The time window is left as it is.
void SetAllFilterTypes(DbSettings& s, bool on);

// ---- The pane's operations on the open database ------------------------------
// Each logs its change and marks the database modified; the caller rebuilds
// the filter pane and the database tree.

// A check box of the pane was toggled. False when the mask was already so.
bool ToggleFilterItem(CTandrelDoc& doc, uint32_t itemValue, bool checked);
// "To choose all types" (on) and "To remove all types" (off).
void SelectAllFilterTypes(CTandrelDoc& doc, bool on);

// The end as the date dialog starts from: an end that is not set is shown
// as today at 23:59:59.
FilterTime FilterBoundForEditing(const DbSettings& s, FilterBound bound);

struct FilterBoundResult {
    bool ok = false;
    std::string error;  // why the value was refused; the dialog stays open
};
// Stores a new start or end of the window. A start later than the end (or an
// end earlier than the start), each taken as FilterBoundForEditing gives it,
// is refused. Whether an end is in force is left as it is.
FilterBoundResult SetFilterBound(CTandrelDoc& doc, FilterBound bound, const FilterTime& value);

}  // namespace tandrel
