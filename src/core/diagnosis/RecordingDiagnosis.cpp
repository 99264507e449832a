/*
 * Finds stored data sets and hands one to a Screening for its diagnosis. NewestDataSets walks the
 * data table, whole or through one lookup group, keeping the newest valid record of this
 * database's GLID for each measure. DataSetOfRecord turns a single record into a DataSetRef.
 * DiagnoseDataSet builds a one-off Screening with the given path, bearing and speed, so a lone
 * diagnosis reads and writes the same kept verdicts as a screening does.
 */
#include "diagnosis/RecordingDiagnosis.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "diagnosis/Screening.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel {

std::vector<DataSetRef> NewestDataSets(CTandrelDoc& doc, const std::vector<uint16_t>& ids) {
    // Keyed by (unit, point, measure), so the map's own order gives the result in ID order.
    std::map<std::tuple<uint16_t, uint16_t, uint16_t>, DataSetRef> newest;
    CTableFile& data = doc.table(Table::Data);
    const auto look = [&](uint32_t i) {
        const auto* d = data.Get<DataRecord>(i);
        if (!d || !d->hdr.valid || d->hdr.glid != doc.glid()) return;
        // The record's IDs in the same order as `ids`; only as many as `ids` names are compared,
        // so {3, 7} matches every record of unit 3, point 7.
        const uint16_t own[4] = {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2], d->hdr.id};
        for (size_t k = 0; k < ids.size() && k < 4; ++k)
            if (own[k] != ids[k]) return;
        const double date = StampToOleDate(d->hdr.stamp);
        auto& t = newest[{own[0], own[1], own[2]}];
        // Of a data set's records (one per channel) the first is read; both
        // channels come with it.
        if (t.index == 0 || date > t.date || (date == t.date && own[3] > t.dataSet))
            t = {own[0], own[1], own[2], own[3], i, date};
    };
    if (ids.empty()) {
        // Index 0 is skipped, and an index of 0 in a DataSetRef means that no record was kept.
        for (uint32_t i = 1; i < data.count(); ++i) look(i);
    } else {
        // The records below a unit, point or measure are found through the
        // table's lookup index, not by reading the whole table.
        ObjectKey key;
        key.glid = doc.glid();
        for (size_t k = 0; k < ids.size() && k < 4; ++k) key.ids[k] = ids[k];
        // The group is as deep as the IDs given, at most four slots.
        data.ForEachInGroup(static_cast<int>(std::min<size_t>(ids.size(), 4)), key, look);
    }
    std::vector<DataSetRef> out;
    for (const auto& [key, t] : newest) out.push_back(t);
    return out;
}

// An index of 0 names no record.
std::optional<DataSetRef> DataSetOfRecord(CTandrelDoc& doc, uint32_t dataIndex) {
    const auto* d = dataIndex ? doc.table(Table::Data).Get<DataRecord>(dataIndex) : nullptr;
    if (!d || !d->hdr.valid || d->hdr.glid != doc.glid()) return std::nullopt;
    return DataSetRef{d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2],
                      d->hdr.id,      dataIndex,      StampToOleDate(d->hdr.stamp)};
}

RecordingDiagnosis DiagnoseDataSet(CTandrelDoc& doc, const std::string& path, const DataSetRef& t,
                                   const std::optional<BearingGeometry>& bearingOption,
                                   double rpmOption) {
    ScreeningOptions options;
    options.dbPath = path;
    options.bearing = bearingOption;
    options.rpm = rpmOption;
    // Default options leave `many` off, so a verdict made here is flushed to the store within
    // Diagnose.
    Screening screening(doc, options);
    return screening.Diagnose(t);
}

}  // namespace tandrel
