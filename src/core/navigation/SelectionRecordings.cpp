/*
 * Turns a tree selection into data-record indexes for the analysis loader. MeasureRecordings and
 * ComparisonRecordings build SelectedRecording lists. LinkedRecording supplies each measure
 * recording's partner. LoadOrder flattens a list into the order to load, each recording before its
 * partner.
 */
#include "navigation/SelectionRecordings.h"

#include <cmath>

#include "editing/DataFilter.h"
#include "navigation/DatabaseTreeDetail.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

const DataRecord* LiveData(CTandrelDoc& doc, uint32_t index) {
    // Index 0 stands for no record, so it is refused before the table is read.
    if (index == 0) return nullptr;
    const auto* d = doc.table(Table::Data).Get<DataRecord>(index);
    return d && d->hdr.valid ? d : nullptr;
}

}  // namespace

uint32_t LinkedRecording(CTandrelDoc& doc, uint32_t dataIndex) {
    const DataRecord* d = LiveData(doc, dataIndex);
    if (!d || !d->hasLinked()) return 0;
    const uint32_t linked =
        doc.Find(Table::Data, d->hdr.glid,
                 {d->hdr.slot[0], d->linkedPoint, d->linkedMeasure, d->linkedDataSet});
    // A link that leads back to the record itself counts as none, so LoadOrder never lists that
    // record twice.
    return linked == dataIndex ? 0 : linked;
}

std::vector<SelectedRecording> MeasureRecordings(CTandrelDoc& doc, uint32_t measureIndex) {
    std::vector<SelectedRecording> out;
    const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (measureIndex == 0 || !m || !m->hdr.valid) return out;
    const uint16_t limit = m->dataSetCount;
    const ObjectKey group =
        MakeKeyFromIds(2, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1], m->hdr.id});
    const DbSettings& settings = doc.settings();
    CTableFile& data = doc.table(Table::Data);
    data.ForEachInGroup(3, group, [&](uint32_t i) {
        // Once dataSetCount recordings are kept, the rest of the group is skipped, so a count of 0
        // yields none.
        if (out.size() >= limit) return;
        const DataRecord* d = LiveData(doc, i);
        if (!d || d->descriptor.mode != kModeSingle) return;
        if (!PassesDataFilter(settings, *d)) return;
        out.push_back({i, LinkedRecording(doc, i), -1});
    });
    return out;
}

std::vector<SelectedRecording> ComparisonRecordings(CTandrelDoc& doc, int comparison) {
    std::vector<SelectedRecording> out;
    if (comparison < 0 || comparison >= kComparisonCount) return out;
    const DbSettings& settings = doc.settings();
    int position = 0;
    for (int s = 0; s < kComparisonSlots; ++s) {
        const ObjectKey& slot = settings.compareSlots[comparison][s];
        if (!(slot.flags & kCompareInUse)) continue;
        // The colour counts every slot in use, ticked or not, so unticking one keeps the others'
        // colours. With slot 0 in use but unticked and slot 2 in use and ticked, slot 2 gets
        // colour 1.
        const int colour = position++;
        if (!(slot.flags & tree_detail::kCompareChecked)) continue;
        const uint32_t index =
            doc.Find(Table::Data, slot.glid, {slot.ids[0], slot.ids[1], slot.ids[2], slot.ids[3]});
        // An entry whose recording is gone is dropped but has still used up its colour.
        if (index) out.push_back({index, 0, colour});
    }
    return out;
}

std::vector<uint32_t> LoadOrder(const std::vector<SelectedRecording>& recordings) {
    std::vector<uint32_t> order;
    order.reserve(recordings.size() * 2);
    for (const SelectedRecording& r : recordings) {
        order.push_back(r.dataIndex);
        if (r.linkedIndex) order.push_back(r.linkedIndex);
    }
    return order;
}

}  // namespace tandrel
