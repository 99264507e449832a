#include "editing/ObjectSaving.h"

#include <cstring>

#include "editing/PointPairing.h"
#include "storage/Database.h"

namespace tandrel {
namespace {

// Writes the whole edit copy over the live record at `index` unless another
// record of its group (the first `level` slots) has its identifier.
template <class Record>
SaveOutcome SaveWhole(CTandrelDoc& doc, Table t, uint32_t index, Record& edited, int level) {
    CTableFile& table = doc.table(t);
    auto* record = index ? table.Get<Record>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    if (NameTakenInGroup<Record>(table, edited, index, level)) return SaveOutcome::NameTaken;
    edited.hdr.edited = 1;
    *record = edited;
    doc.SetModified();
    return SaveOutcome::Saved;
}

}  // namespace

SaveOutcome SaveUnit(CTandrelDoc& doc, uint32_t index, UnitRecord& edited) {
    return SaveWhole(doc, Table::Unit, index, edited, 0);
}

SaveOutcome SaveRoute(CTandrelDoc& doc, uint32_t index, RouteRecord& edited) {
    return SaveWhole(doc, Table::Route, index, edited, 1);
}

SaveOutcome SaveSchemeHead(CTandrelDoc& doc, uint32_t index, SchemeHead& edited) {
    CTableFile& schemes = doc.table(Table::Schem);
    auto* record = index ? schemes.Get<SchemRecord>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    if (NameTakenInGroup<SchemRecord>(schemes, edited, index, 1)) return SaveOutcome::NameTaken;
    edited.hdr.edited = 1;
    record->hdr.edited = 1;
    std::memcpy(record->name, edited.name, sizeof record->name);
    std::memcpy(record->description, edited.description, sizeof record->description);
    doc.SetModified();
    return SaveOutcome::Saved;
}

SaveOutcome SavePlacement(CTandrelDoc& doc, uint32_t index, PointInSchemRecord& edited) {
    auto* record = index ? doc.table(Table::PointInSchem).Get<PointInSchemRecord>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    edited.hdr.edited = 1;
    *record = edited;
    doc.SetModified();
    return SaveOutcome::Saved;
}

SaveOutcome SavePoint(CTandrelDoc& doc, uint32_t index, PointRecord& edited) {
    CTableFile& points = doc.table(Table::Point);
    if (!index || !points.Get<PointRecord>(index)) return SaveOutcome::Missing;
    const bool vibration = edited.kind == kPointVibration;
    ObjectKey unit;
    unit.glid = edited.hdr.glid;
    unit.ids[0] = edited.hdr.slot[0];
    bool duplicate = false;
    points.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == index ? nullptr : points.Get<PointRecord>(i);
        if (duplicate || !other || !other->hdr.valid || other->hdr.id == edited.hdr.id ||
            ReadText(other->name) != ReadText(edited.name))
            return;
        if (vibration ? other->direction == edited.direction : other->kind == edited.kind)
            duplicate = true;
    });
    if (duplicate)
        return vibration ? SaveOutcome::NameAndDirectionTaken : SaveOutcome::NameAndTypeTaken;
    StorePoint(doc, index, edited);
    edited = *points.Get<PointRecord>(index);
    return SaveOutcome::Saved;
}

}  // namespace tandrel
