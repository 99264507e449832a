#include "diagnosis/RecordingDiagnosis.h"

#include <cmath>
#include <map>
#include <tuple>

#include "analysis/AnalysisLoading.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel {

std::vector<DataSetRef> NewestDataSets(CTandrelDoc& doc, const std::vector<uint16_t>& ids) {
    std::map<std::tuple<uint16_t, uint16_t, uint16_t>, DataSetRef> newest;
    CTableFile& data = doc.table(Table::Data);
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (!d || !d->hdr.valid || d->hdr.glid != doc.glid()) continue;
        const uint16_t own[4] = {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2], d->hdr.id};
        bool named = true;
        for (size_t k = 0; k < ids.size() && k < 4; ++k) named = named && own[k] == ids[k];
        if (!named) continue;
        const double date = StampToOleDate(d->hdr.stamp);
        auto& t = newest[{own[0], own[1], own[2]}];
        // Of a data set's records (one per channel) the first is read; both
        // channels come with it.
        if (t.index == 0 || date > t.date || (date == t.date && own[3] > t.dataSet))
            t = {own[0], own[1], own[2], own[3], i, date};
    }
    std::vector<DataSetRef> out;
    for (const auto& [key, t] : newest) out.push_back(t);
    return out;
}

std::optional<DataSetRef> DataSetOfRecord(CTandrelDoc& doc, uint32_t dataIndex) {
    const auto* d = dataIndex ? doc.table(Table::Data).Get<DataRecord>(dataIndex) : nullptr;
    if (!d || !d->hdr.valid || d->hdr.glid != doc.glid()) return std::nullopt;
    return DataSetRef{d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2],
                      d->hdr.id,      dataIndex,      StampToOleDate(d->hdr.stamp)};
}

RecordingDiagnosis DiagnoseDataSet(CTandrelDoc& doc, const std::string& path, const DataSetRef& t,
                                   const std::optional<BearingGeometry>& bearingOption,
                                   double rpmOption) {
    RecordingDiagnosis o;
    DrawState s;
    BeginLoading(s);
    if (LoadForAnalysis(doc, t.index, s) < 0 || s.items.empty()) return o;
    o.loaded = true;
    const AnalysisItem& item = s.items.front();
    const int channel = item.mainChannel >= 0 ? item.mainChannel : (item.hasChannel(0) ? 0 : 1);
    o.name = item.sourceText[static_cast<size_t>(channel)];

    DiagnosisInput in;
    in.language = CurrentLanguage();
    const auto signal = SignalOf(item, channel);
    if (!signal) return o;
    in.recording = *signal;

    std::string description;
    if (const uint32_t p = doc.Find(Table::Point, doc.glid(), {t.unit, t.point})) {
        const auto* point = doc.table(Table::Point).Get<PointRecord>(p);
        in.recording.axial = point->direction == kDirectionAxial;
        description = ReadText(point->description);
    }
    if (const uint32_t u = FindUnit(doc, t.unit))
        description += " " + ReadText(doc.table(Table::Unit).Get<UnitRecord>(u)->description);
    // The recording's own speed, else the one given, else the one the
    // point or its train names in its description; else the spectrum's.
    if (item.speed > 0 && std::isfinite(item.speed))
        in.shaftHz = item.speed / 60.0;
    else if (rpmOption > 0)
        in.shaftHz = rpmOption / 60.0;
    else
        in.shaftHz = RunningSpeedHz(item, description);
    if (!path.empty()) in.bearing = FindBearing(path, t.unit, t.point);
    if (!in.bearing) in.bearing = bearingOption;
    // The newest recordings of the point's other measures: an envelope among
    // them shows the bearing's tones that a plain spectrum hides.
    for (const DataSetRef& other : NewestDataSets(doc, {t.unit, t.point})) {
        if (other.measure == t.measure) continue;
        DrawState related;
        BeginLoading(related);
        if (LoadForAnalysis(doc, other.index, related) < 0 || related.items.empty()) continue;
        const AnalysisItem& r = related.items.front();
        if (auto rs = SignalOf(r, r.mainChannel >= 0 ? r.mainChannel : 0)) {
            rs->axial = in.recording.axial;
            in.related.push_back(std::move(*rs));
        }
    }
    o.diagnosis = Diagnose(in);
    return o;
}

}  // namespace tandrel
