/*
 * Writes the property pane's edit copies back into the document's tables. Each save looks its
 * record up by index, and index 0 or an absent record gives Missing. Each save that checks
 * identity refuses with a NameTaken outcome before anything is written. Only then is the record
 * marked edited, written and the document set modified. Units and routes overwrite the whole
 * record through SaveWhole, scheme heads and balancing jobs copy only chosen fields, and points go
 * through StorePoint for pairing. Measures are made consistent, their typical-measure reference
 * rechecked and their linked twin synced or unlinked before writing; their statuses are
 * reevaluated afterwards.
 */
#include "editing/ObjectSaving.h"

#include <cstring>

#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "editing/PointPairing.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"

namespace tandrel {
namespace {

// Writes the whole edit copy over the live record at `index` unless another
// record of its group (the first `level` slots) has its identifier.
template <class Record>
SaveOutcome SaveWhole(CTandrelDoc& doc, Table t, uint32_t index, Record& edited, int level) {
    CTableFile& table = doc.table(t);
    // Index 0 is taken as no record and never looked up.
    auto* record = index ? table.Get<Record>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    if (NameTakenInGroup<Record>(table, edited, index, level)) return SaveOutcome::NameTaken;
    // Marked on the edit copy, so both the stored record and the caller's copy carry the mark.
    edited.hdr.edited = 1;
    *record = edited;
    doc.SetModified();
    return SaveOutcome::Saved;
}

}  // namespace

SaveOutcome SaveUnit(CTandrelDoc& doc, uint32_t index, UnitRecord& edited) {
    // Level 0: the group is the whole database, only the GLID.
    return SaveWhole(doc, Table::Unit, index, edited, 0);
}

SaveOutcome SaveRoute(CTandrelDoc& doc, uint32_t index, RouteRecord& edited) {
    // Level 1: GLID plus the unit slot.
    return SaveWhole(doc, Table::Route, index, edited, 1);
}

SaveOutcome SaveSchemeHead(CTandrelDoc& doc, uint32_t index, SchemeHead& edited,
                           const uint16_t* picture) {
    CTableFile& schemes = doc.table(Table::Schem);
    auto* record = index ? schemes.Get<SchemRecord>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    if (NameTakenInGroup<SchemRecord>(schemes, edited, index, 1)) return SaveOutcome::NameTaken;
    edited.hdr.edited = 1;
    // The header is not copied from the edit copy, so the stored record is marked itself;
    // placementCount also stays as stored.
    record->hdr.edited = 1;
    std::memcpy(record->name, edited.name, sizeof record->name);
    std::memcpy(record->description, edited.description, sizeof record->description);
    // A null picture keeps the stored one; otherwise sizeof record->picture bytes are read, so the
    // buffer must be that large.
    if (picture) std::memcpy(record->picture, picture, sizeof record->picture);
    doc.SetModified();
    return SaveOutcome::Saved;
}

SaveOutcome SavePlacement(CTandrelDoc& doc, uint32_t index, PointInSchemRecord& edited) {
    // Placements carry no identifier check.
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
    // Key of the point's unit: GLID and unit slot, visited at group level 1.
    unit.glid = edited.hdr.glid;
    unit.ids[0] = edited.hdr.slot[0];
    bool duplicate = false;
    points.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == index ? nullptr : points.Get<PointRecord>(i);
        // Skips the point itself, invalid records, records with the same ID and those with another
        // identifier; once a duplicate is found, the rest are ignored.
        if (duplicate || !other || !other->hdr.valid || other->hdr.id == edited.hdr.id ||
            ReadText(other->name) != ReadText(edited.name))
            return;
        // A vibration point clashes only on identifier plus direction; e.g. two points "P1" with
        // different directions may coexist. Any other kind clashes on identifier plus kind.
        if (vibration ? other->direction == edited.direction : other->kind == edited.kind)
            duplicate = true;
    });
    if (duplicate)
        return vibration ? SaveOutcome::NameAndDirectionTaken : SaveOutcome::NameAndTypeTaken;
    StorePoint(doc, index, edited);
    // Re-read, so the caller sees what StorePoint actually stored: a corrected partner and the
    // stored measure count.
    edited = *points.Get<PointRecord>(index);
    return SaveOutcome::Saved;
}

SaveOutcome SaveMeasure(CTandrelDoc& doc, uint32_t index, MeasureRecord& edited,
                        uint32_t pointIndex, const PointRecord* point) {
    CTableFile& measures = doc.table(Table::Measure);
    auto* record = index ? measures.Get<MeasureRecord>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;

    // The identifier is unique among the point's live measures.
    if (NameTakenInGroup<MeasureRecord>(measures, edited, index, 2)) return SaveOutcome::NameTaken;

    edited.hdr.edited = 1;
    // Runs before the comparisons and twin copy below, so they use the descriptor as it will be
    // stored.
    MakeMeasureConsistent(edited, point);

    // A reference to a typical measure holds only while the measure is still one.
    const uint16_t ref = edited.typicalMeasure();
    // Both 0 and kNoId mean no reference; if the Favorite table has no record at ref, the
    // reference is kept.
    if (ref != 0 && ref != kNoId) {
        if (const auto* t = doc.table(Table::Favorite).Get<MeasureRecord>(ref)) {
            const AcquisitionDescriptor &a = t->descriptor, &b = edited.descriptor;
            // Any difference in type, quantity, range type or the three parameters (floats
            // compared exactly) drops the reference; averaging is not compared.
            if (a.measureType != b.measureType || a.quantity != b.quantity ||
                a.rangeType != b.rangeType || a.param1 != b.param1 || a.param2 != b.param2 ||
                a.param3 != b.param3)
                edited.setTypicalMeasure(kNoId);
        }
    }

    // A linked twin follows the measuring settings, or loses its link.
    if (edited.linkedPoint != kNoId && edited.linkedMeasure != kNoId) {
        const uint64_t glid = edited.hdr.glid;
        const uint16_t unit = edited.hdr.slot[0];
        // The twin is found by key within the same GLID and unit; its point is needed to make the
        // twin consistent.
        const uint32_t p = doc.Find(Table::Point, glid, {unit, edited.linkedPoint});
        const uint32_t t =
            doc.Find(Table::Measure, glid, {unit, edited.linkedPoint, edited.linkedMeasure});
        auto* twin = t ? measures.Get<MeasureRecord>(t) : nullptr;
        if (p && twin) {
            // With syncing on, the twin takes the descriptor and averaging; otherwise both sides
            // lose their link.
            if (doc.settings().syncLinkedMeasures) {
                twin->descriptor = edited.descriptor;
                twin->averagingType = edited.averagingType;
                twin->averages = edited.averages;
            } else {
                twin->linkedPoint = twin->linkedMeasure = kNoId;
                edited.linkedPoint = edited.linkedMeasure = kNoId;
            }
            // The twin is written in place in either branch, so its index entry is refreshed here.
            twin->hdr.edited = 1;
            MakeMeasureConsistent(*twin, doc.table(Table::Point).Get<PointRecord>(p));
            measures.UpdateIndexEntry(t, twin);
        }
    }

    *record = edited;
    // Units reach the point only when both the point copy and its index are given.
    if (point && pointIndex)
        if (auto* stored = doc.table(Table::Point).Get<PointRecord>(pointIndex))
            std::memcpy(stored->units, point->units, sizeof stored->units);
    // After the write, so the evaluation sees the new settings.
    ReevaluateMeasureStatuses(doc, index);
    doc.SetModified();
    return SaveOutcome::Saved;
}

void SaveRecordingLabels(CTandrelDoc& doc, const ObjectKey& dataSet, const ScalarRecord& labels) {
    CTableFile& scalars = doc.table(Table::Scalar);
    // Level 4: every scalar record under the data set's key.
    scalars.ForEachInGroup(4, dataSet, [&](uint32_t i) {
        auto* sc = scalars.Get<ScalarRecord>(i);
        if (!sc || !sc->hdr.valid) return;
        const ScalarRecord before = *sc;
        std::memcpy(sc->label, labels.label, sizeof sc->label);
        std::memcpy(sc->labelDescription, labels.labelDescription, sizeof sc->labelDescription);
        std::memcpy(sc->tagName, labels.tagName, sizeof sc->tagName);
        std::memcpy(sc->tagDescription, labels.tagDescription, sizeof sc->tagDescription);
        // Set when a label is given, never cleared here.
        if (sc->label[0] != 0) sc->hasLabel = 1;
        // Marked only when a byte changed, though the document is set modified even when no record
        // changed.
        if (std::memcmp(&before, sc, sizeof before) != 0) sc->hdr.edited = 1;
    });
    doc.SetModified();
}

SaveOutcome SaveBalanceName(CTandrelDoc& doc, uint32_t index, const BalanceRecord& edited) {
    CTableFile& jobs = doc.table(Table::Balance);
    auto* record = index ? jobs.Get<BalanceRecord>(index) : nullptr;
    if (!record) return SaveOutcome::Missing;
    if (NameTakenInGroup<BalanceRecord>(jobs, edited, index, 1)) return SaveOutcome::NameTaken;
    // Only the identifier is copied, not the header or any other field.
    std::memcpy(record->name, edited.name, sizeof record->name);
    record->hdr.edited = 1;
    doc.SetModified();
    return SaveOutcome::Saved;
}

void SaveComparisonName(CTandrelDoc& doc, int comparison, const char* name) {
    // Copies exactly kComparisonNameSize bytes from `name` whatever its string length, so the
    // buffer must hold that many.
    std::memcpy(doc.settings().compareNames[comparison], name, kComparisonNameSize);
    doc.SetModified();
}

}  // namespace tandrel
