#include "analysis/Comparisons.h"

#include <cmath>
#include <cstring>

#include "platform/CodePage1251.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Half a second: stored dates went through floating point, stamps are whole seconds.
constexpr double kSameDate = 0.5 / 86400.0;

bool ValidComparison(int c) {
    return c >= 0 && c < kComparisonCount;
}

bool InUse(const ObjectKey& slot) {
    return (slot.flags & kCompareInUse) != 0;
}

const DataRecord* LiveData(CTandrelDoc& doc, uint32_t index) {
    if (!index) return nullptr;
    CTableFile& data = doc.table(Table::Data);
    const IndexEntry* e = data.GetIndexEntry(index);
    if (!e || !e->flags) return nullptr;
    const DataRecord* d = data.Get<DataRecord>(index);
    return d && d->hdr.valid ? d : nullptr;
}

ObjectKey DataKey(const DataRecord& d) {
    return MakeKeyFromIds(3, d.hdr.glid, {d.hdr.slot[0], d.hdr.slot[1], d.hdr.slot[2], d.hdr.id});
}

// Two floats of a descriptor agree when both are equal or both are not set:
// a parameter that a kind of measure leaves unset must not part two of them.
bool SameParameter(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameAcquisition(const AcquisitionDescriptor& a, const AcquisitionDescriptor& b) {
    return a.measureType == b.measureType && a.quantity == b.quantity &&
           a.rangeType == b.rangeType && SameParameter(a.param1, b.param1) &&
           SameParameter(a.param2, b.param2) && SameParameter(a.param3, b.param3);
}

std::string StampText(const RecordStamp& s) {
    return FormatText("%02u.%02u.%u %02u:%02u:%02u", unsigned{s.day}, unsigned{s.month},
                      2000u + s.year, unsigned{s.hour}, unsigned{s.minute}, unsigned{s.second});
}

std::string NameText(const DbSettings& settings, int c) {
    return ReadText(settings.compareNames[c]);
}

void SetName(DbSettings& settings, int c, const std::string& bytes) {
    std::memset(settings.compareNames[c], 0, kComparisonNameSize);
    WriteRawText(settings.compareNames[c], kComparisonNameSize, bytes);
}

}  // namespace

unsigned CompareMessageId(CompareResult result) {
    switch (result) {
        case CompareResult::Refused408:
            return str::kCharacteristicNotCompared;
        case CompareResult::Refused409:
            return str::kAlreadyInComparison;
        case CompareResult::Refused410:
            return str::kComparisonOtherParameters;
        default:
            return 0;
    }
}

int ComparisonEntryCount(const DbSettings& settings, int comparison) {
    if (!ValidComparison(comparison)) return 0;
    int n = 0;
    for (const ObjectKey& slot : settings.compareSlots[comparison]) n += InUse(slot) ? 1 : 0;
    return n;
}

int FirstEmptyComparison(const DbSettings& settings) {
    for (int c = 0; c < kComparisonCount; ++c)
        if (ComparisonEntryCount(settings, c) == 0) return c;
    return -1;
}

int ComparisonPosition(const DbSettings& settings, int comparison, int slot) {
    if (!ValidComparison(comparison) || slot < 0 || slot >= kComparisonSlots) return -1;
    const auto& slots = settings.compareSlots[comparison];
    if (!InUse(slots[slot])) return -1;
    int position = 0;
    for (int s = 0; s < slot; ++s) position += InUse(slots[s]) ? 1 : 0;
    return position;
}

uint32_t FindComparisonData(CTandrelDoc& doc, int comparison, int slot) {
    if (!ValidComparison(comparison) || slot < 0 || slot >= kComparisonSlots) return 0;
    const DbSettings& settings = doc.settings();
    if (!InUse(settings.compareSlots[comparison][slot])) return 0;
    ObjectKey key = settings.compareSlots[comparison][slot];
    key.flags = 0;
    RecordStamp stamp{};
    StampFromOleDate(settings.compareDates[comparison][slot], stamp);
    CTableFile& data = doc.table(Table::Data);
    uint32_t index = data.FindRecord(3, 1, &stamp, key);
    // A slot whose date was never written still names its recording by key.
    if (!index) index = data.FindRecord(3, 1, nullptr, key);
    return LiveData(doc, index) ? index : 0;
}

std::string DefaultComparisonName(int comparison) {
    // The first letter is a Latin C: the name as every database has stored it.
    const std::string utf8 =
        FormatText("C\u0440\u0430\u0432\u043d\u0435\u043d\u0438\u0435 %d", comparison + 1);
    return cp1251::FromUtf8Lossy(utf8);
}

std::string ComparisonShownName(const DbSettings& settings, int comparison) {
    if (comparison < 0 || comparison >= kComparisonCount) return {};
    const char* stored = settings.compareNames[comparison];
    const std::string bytes(stored, strnlen(stored, kComparisonNameSize));
    if (CurrentLanguage() != Language::Russian)
        for (int n = 0; n < kComparisonCount; ++n)
            if (bytes == DefaultComparisonName(n))
                return FormatText("%s %d", LoadString(str::kComparison).c_str(), n + 1);
    return ShownText(settings.compareNames[comparison]);
}

CompareResult AddToComparison(CTandrelDoc& doc, int comparison, uint32_t dataIndex) {
    const DataRecord* d = LiveData(doc, dataIndex);
    if (!d || !ValidComparison(comparison)) return CompareResult::NoData;
    DbSettings& settings = doc.settings();
    auto& slots = settings.compareSlots[comparison];
    auto& dates = settings.compareDates[comparison];

    int target = -1;
    for (int s = 0; s < kComparisonSlots && target < 0; ++s)
        if (!InUse(slots[s])) target = s;
    if (target < 0) return CompareResult::Full;

    if (d->descriptor.mode == kModeCharacteristic || d->descriptor.mode == kModeStartStop)
        return CompareResult::Refused408;

    const ObjectKey key = DataKey(*d);
    const double date = StampToOleDate(d->hdr.stamp);
    for (int s = 0; s < kComparisonSlots; ++s) {
        if (!InUse(slots[s])) continue;
        ObjectKey held = slots[s];
        held.flags = 0;
        if (KeysEqualToLevel(3, held, key) && std::fabs(dates[s] - date) < kSameDate)
            return CompareResult::Refused409;
    }

    // The first recording held sets what the others must have been measured with.
    for (int s = 0; s < kComparisonSlots; ++s) {
        if (!InUse(slots[s])) continue;
        const uint32_t first = FindComparisonData(doc, comparison, s);
        if (!first) continue;  // a recording deleted since: it sets nothing
        if (!SameAcquisition(doc.table(Table::Data).Get<DataRecord>(first)->descriptor,
                             d->descriptor))
            return CompareResult::Refused410;
        break;
    }

    if (ComparisonEntryCount(settings, comparison) == 0 &&
        settings.compareNames[comparison][0] == 0)
        SetName(settings, comparison, DefaultComparisonName(comparison));
    slots[target] = key;
    slots[target].flags = kCompareSlotFilled;
    dates[target] = date;
    doc.SortComparisonByDate(comparison);
    doc.Log(LogFormat("Add data to compare '%s', data='%s', GLID=0x%016llx, "
                      "ID=0x%04x/0x%04x/0x%04x/0x%04x",
                      NameText(settings, comparison).c_str(), StampText(d->hdr.stamp).c_str(),
                      static_cast<unsigned long long>(key.glid), unsigned{key.ids[0]},
                      unsigned{key.ids[1]}, unsigned{key.ids[2]}, unsigned{key.ids[3]}),
            2);
    doc.SetModified();
    return CompareResult::Added;
}

int AddToNewComparison(CTandrelDoc& doc, uint32_t dataIndex, CompareResult* result) {
    const auto done = [result](CompareResult r, int used) {
        if (result) *result = r;
        return used;
    };
    if (!LiveData(doc, dataIndex)) return done(CompareResult::NoData, -1);
    const int c = FirstEmptyComparison(doc.settings());
    if (c < 0) return done(CompareResult::Full, -1);
    DbSettings& settings = doc.settings();
    char before[kComparisonNameSize];
    std::memcpy(before, settings.compareNames[c], kComparisonNameSize);
    SetName(settings, c, DefaultComparisonName(c));
    const CompareResult r = AddToComparison(doc, c, dataIndex);
    if (r == CompareResult::Added) return done(r, c);
    // A refused recording leaves the comparison as it was, name and all.
    std::memcpy(settings.compareNames[c], before, kComparisonNameSize);
    return done(r, -1);
}

bool DeleteComparison(CTandrelDoc& doc, int comparison) {
    if (ComparisonEntryCount(doc.settings(), comparison) == 0) return false;
    DbSettings& settings = doc.settings();
    doc.Log("Delete compare '" + NameText(settings, comparison) + "'", 2);
    for (int s = 0; s < kComparisonSlots; ++s) {
        settings.compareSlots[comparison][s] = ObjectKey{};
        settings.compareDates[comparison][s] = 0;
    }
    doc.SetModified();
    return true;
}

bool DeleteFromComparison(CTandrelDoc& doc, int comparison, int slot) {
    if (ComparisonPosition(doc.settings(), comparison, slot) < 0) return false;
    DbSettings& settings = doc.settings();
    doc.Log(LogFormat("Delete data %u from compare '%s'", static_cast<unsigned>(slot),
                      NameText(settings, comparison).c_str()),
            2);
    // Date 0 too: the date order leaves a slot without one where it is.
    settings.compareSlots[comparison][slot] = ObjectKey{};
    settings.compareDates[comparison][slot] = 0;
    doc.SetModified();
    return true;
}

int ComparisonColourIndex(int position, bool linked) {
    // The tree and the view colour the entries in a cycle of 16 (of the 20
    // colours the settings hold), so the colour edited here is the one shown.
    static_assert(kComparisonColourCycle <= kCompareColorCount);
    const int first = linked ? kColorCompareLinkedFirst : kColorCompareMainFirst;
    return first + (position < 0 ? 0 : position % kComparisonColourCycle);
}

uint32_t ComparisonColour(const ProgramSettings& settings, int position, bool linked) {
    return settings.color(ComparisonColourIndex(position, linked));
}

void SetComparisonColour(CTandrelDoc& doc, ProgramSettings& settings, int position, bool linked,
                         uint32_t colour) {
    settings.setColor(ComparisonColourIndex(position, linked), colour);
    settings.markChanged();
    doc.Log(LogFormat(linked ? "Change compare link color %u, RGB(%u,%u,%u)"
                             : "Change compare color %u, RGB(%u,%u,%u)",
                      static_cast<unsigned>(position < 0 ? 0 : position), colour & 0xFFu,
                      (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu),
            3);
}

}  // namespace tandrel
