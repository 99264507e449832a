// The plant database of the GUI tests: the demo plant, with data.
#include <cstring>

#include "demo/DemoPlant.h"
#include "editing/DataStatus.h"
#include "gui/support/gui_fixture.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

namespace tandrel::gui::testing {
namespace {

uint32_t AddData(CTandrelDoc& doc, uint16_t unit, uint16_t point, uint16_t measure, uint8_t status,
                 bool ticked) {
    const uint32_t index = doc.CreateDataSet(nullptr, doc.glid(), unit, point, measure);
    if (!index) return 0;
    auto* d = doc.table(Table::Data).Get<DataRecord>(index);
    // Recorded as the measure says, so that the data filter shows it.
    // Free data take the acquisition of the first pump's spectrum measure.
    const bool free = unit == kFreeDataUnit;
    if (const uint32_t m = doc.Find(
            Table::Measure, doc.glid(),
            {free ? uint16_t{1} : unit, free ? uint16_t{1} : point, free ? uint16_t{2} : measure}))
        d->descriptor = doc.table(Table::Measure).Get<MeasureRecord>(m)->descriptor;
    d->hdr.status = status;
    d->channelA = 1;
    d->setDisplayFlags(ticked ? kDisplayChecked : 0);
    if (unit != kFreeDataUnit)
        doc.RecountMeasure(doc.Find(Table::Measure, doc.glid(), {unit, point, measure}));
    return index;
}

void Compare(CTandrelDoc& doc, int slot, uint32_t dataIndex) {
    const auto* d = doc.table(Table::Data).Get<DataRecord>(dataIndex);
    ObjectKey key =
        MakeKeyFromIds(3, d->hdr.glid, {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2], d->hdr.id});
    key.flags = kCompareInUse | 0x20;
    doc.settings().compareSlots[0][slot] = key;
    doc.settings().compareDates[0][slot] = StampToOleDate(d->hdr.stamp);
}

}  // namespace

std::string MakePlantDatabase(const std::string& path) {
    ScopedClockOverride clock(1765000000);
    CTandrelDoc doc;
    doc.NewDatabase();
    if (!doc.SaveAs(path)) return doc.LastError();
    demo::PlantSummary summary;
    std::string error;
    if (!demo::BuildDemoPlant(doc, summary, error)) return error;
    // PUMP-01 / MNDE-V / SLS-V: three recordings, the newest in alarm.
    const uint8_t statuses[] = {kStatusOk, kStatusWarning, kStatusAlarm};
    uint32_t first = 0;
    uint32_t last = 0;
    for (uint8_t s : statuses) {
        clock.advance(3600);
        last = AddData(doc, 1, 1, 1, s, true);
        if (!first) first = last;
    }
    // PUMP-01 / MDE-H / SSS-A: one recording, not ticked for display.
    clock.advance(600);
    AddData(doc, 1, 2, 2, kStatusAttention, false);
    clock.advance(600);
    AddData(doc, kFreeDataUnit, kNoId, kNoId, kStatusOk, true);
    std::strcpy(doc.settings().compareNames[0], "CMP-1");
    Compare(doc, 0, first);
    Compare(doc, 1, last);
    RollUpStatuses(doc);
    if (!doc.Save()) return doc.LastError();
    doc.Close();
    return {};
}

}  // namespace tandrel::gui::testing
