/*
 * Deletes recorded data at several depths: one data set, all data of a measure, point or unit,
 * free data, the whole database, and balancing jobs. Most functions resolve their target from IDs
 * and refuse with a message naming what is missing. Only then do they ask for confirmation, so a
 * refusal never asks. They plan a Cascade of deletions and field patches and apply it with a log
 * line. The counts and statuses of the touched measures, points and units are then recomputed. The
 * EditResult carries the index, the ID and the tree selection to show.
 */
#include "editing/DataDeletion.h"

#include <vector>

#include "editing/StructureCascade.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace editing_detail;

namespace {

// The objects a data deletion names, resolved from their IDs; indexes 0 for
// what the IDs do not reach.
struct Target {
    // Table indexes, not IDs; each stays 0 below the depth asked for or where the lookup stopped.
    uint32_t unit = 0, point = 0, measure = 0, dataSet = 0;
    Glid glid = 0;
    std::string unitName, pointName, measureName;
    std::string error;
};

// Walks down to `depth` (0 unit, 1 point, 2 measure) and stops at the first object not found. The
// error text names the parents that were found.
Target FindTarget(CTandrelDoc& doc, const UnitRef& ref, int depth, uint16_t pointId = kNoId,
                  uint16_t measureId = kNoId) {
    Target t;
    // The free-data holder is never resolved here, so its ID always ends in the no-such-unit text.
    t.unit = ref.id == kFreeDataUnit ? 0 : FindUnit(doc, ref);
    if (!t.unit) {
        t.error = NoSuchUnitText(ref.id);
        return t;
    }
    // Points and measures are looked up under the unit record's GLID, not necessarily the
    // database's own.
    t.glid = doc.table(Table::Unit).Get<UnitRecord>(t.unit)->hdr.glid;
    t.unitName = UnitName(doc, t.unit);
    if (depth < 1) return t;
    t.point = doc.Find(Table::Point, t.glid, {ref.id, pointId});
    if (!t.point) {
        t.error = FormatText(LoadString(str::kNoSuchPoint).c_str(), t.unitName.c_str(),
                             unsigned{pointId});
        return t;
    }
    t.pointName = PointName(doc, t.point);
    if (depth < 2) return t;
    t.measure = doc.Find(Table::Measure, t.glid, {ref.id, pointId, measureId});
    if (!t.measure) {
        t.error = FormatText(LoadString(str::kNoSuchMeasure).c_str(), t.unitName.c_str(),
                             t.pointName.c_str(), unsigned{measureId});
        return t;
    }
    t.measureName = MeasureName(doc, t.measure);
    return t;
}

// A live record of a table with these IDs under any GLID: the database's own
// first, then one taken over from the instrument. Free data and the jobs of
// the free-data holder carry the GLID of whoever recorded them.
uint32_t FindAnyGlid(CTandrelDoc& doc, Table t, const UnitRef& ref,
                     std::initializer_list<uint16_t> ids) {
    // A GLID given by the caller is the only one searched.
    if (ref.glid != 0) return doc.Find(t, ref.glid, ids);
    if (uint32_t own = doc.Find(t, doc.glid(), ids)) return own;
    CTableFile& tf = doc.table(t);
    const int level = tf.keyLevel();
    const std::vector<uint16_t> want(ids);
    // Linear scan in index order, skipping deleted entries (flags 0). It compares IDs 0 through
    // keyLevel, but no more than were given. The first match wins.
    for (uint32_t i = 1; i < tf.count(); ++i) {
        const IndexEntry* e = tf.GetIndexEntry(i);
        if (!e->flags) continue;
        bool same = true;
        for (int k = 0; k <= level && k < static_cast<int>(want.size()); ++k)
            same = same && e->ids[k] == want[static_cast<size_t>(k)];
        if (same) return i;
    }
    return 0;
}

// Fills the leading ID slots in order; the rest keep ObjectKey's defaults. The number of IDs
// passed matches the slot count the callers hand to the group walks.
ObjectKey KeyOf(Glid glid, std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

// The stamp holds the year as an offset from 2000; the text is day.month.year hour:minute:second.
std::string StampText(const RecordStamp& s) {
    return FormatText("%02u.%02u.%u %02u:%02u:%02u", unsigned{s.day}, unsigned{s.month},
                      2000u + s.year, unsigned{s.hour}, unsigned{s.minute}, unsigned{s.second});
}

// The measure rules of the desktop program (when it set them) and the recount
// of the measure's data sets.
void RecomputeMeasure(CTandrelDoc& doc, uint32_t measureIndex) {
    // A missing or invalid measure is left alone.
    const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!m || !m->hdr.valid) return;
    // The hook is optional. Its point is found from the first two slots of the measure's header,
    // and the recount runs whether or not the hook was called.
    if (doc.hooks().normalizeMeasure) {
        const uint32_t pointIndex =
            doc.Find(Table::Point, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1]});
        doc.hooks().normalizeMeasure(doc, measureIndex, pointIndex);
    }
    doc.RecountMeasure(measureIndex);
}

// Indexes are gathered first, so the caller's recomputations run after the group walk has
// finished.
std::vector<uint32_t> LiveIndexes(CTandrelDoc& doc, Table t, int slots, const ObjectKey& key) {
    std::vector<uint32_t> out;
    CTableFile& tf = doc.table(t);
    tf.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (tf.GetIndexEntry(i)->flags) out.push_back(i);
    });
    return out;
}

// No callback means no progress is reported. The one returned calls `progress` only when the whole
// percent changes: 1 of 3 gives 33, 2 of 3 gives 66. A total of 0 reports 100.
std::function<void(size_t, size_t)> Percent(const Progress& progress, const std::string& text) {
    if (!progress) return {};
    return [progress, text, last = -1](size_t done, size_t total) mutable {
        const int percent = total ? static_cast<int>(100 * done / total) : 100;
        if (percent != last) progress(percent, text);
        last = percent;
    };
}

}  // namespace

void PurgeComparisons(CTandrelDoc& doc) {
    doc.SweepComparisons();
}

EditResult DeleteDataSet(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                         uint16_t dataSetId, const Confirm& confirm, const Progress& progress) {
    // Free data carries the GLID of whoever recorded it, so it is searched under any GLID, and
    // unit, point and measure stay 0.
    const bool free = unit.id == kFreeDataUnit;
    Target t;
    if (free) {
        t.dataSet =
            FindAnyGlid(doc, Table::Data, unit, {kFreeDataUnit, pointId, measureId, dataSetId});
        if (!t.dataSet)
            return Refuse(
                FormatText(LoadString(str::kNoSuchFreeDataSet).c_str(), unsigned{dataSetId}));
        // The GLID of the record actually found is used for the deletion key.
        t.glid = doc.table(Table::Data).GetIndexEntry(t.dataSet)->glid;
    } else {
        t = FindTarget(doc, unit, 2, pointId, measureId);
        if (!t.error.empty()) return Refuse(t.error);
        t.dataSet = doc.Find(Table::Data, t.glid, {unit.id, pointId, measureId, dataSetId});
        if (!t.dataSet)
            return Refuse(FormatText(LoadString(str::kNoSuchDataSet).c_str(), t.unitName.c_str(),
                                     t.pointName.c_str(), t.measureName.c_str(),
                                     unsigned{dataSetId}));
    }
    if (!Confirmed(confirm, str::kConfirmDataSet)) return Cancelled();
    const std::string text = LoadString(str::kProgressMeasureData);
    if (progress) progress(0, text);
    // The stamp is read before the cascade runs, because the log line names the data set by its
    // time.
    const std::string when =
        StampText(doc.table(Table::Data).Get<DataRecord>(t.dataSet)->hdr.stamp);

    Cascade c(doc);
    // A four-slot key reaches only this one data set and what hangs below it.
    PlanDataDeletion(c, 4, KeyOf(t.glid, {unit.id, pointId, measureId, dataSetId}));
    EditResult r = ApplyCascade(doc, c,
                                LogFormat("Delete data '%s/%s/%s/%s'", t.unitName.c_str(),
                                          t.pointName.c_str(), t.measureName.c_str(), when.c_str()),
                                true, Percent(progress, text));
    if (!r.ok) return r;
    // Both are 0 for free data, so nothing is recomputed there.
    if (t.measure) RecomputeMeasure(doc, t.measure);
    if (t.unit) RecomputeUnitStatuses(doc, t.unit);
    if (progress) progress(100, text);
    // The index is that of the record just deleted.
    r.index = t.dataSet;
    r.id = dataSetId;
    if (free)
        r.select.kind = kNodeFreeDataRoot;
    else
        r.select = Selection(kNodeMeasure, 2, t.glid, {unit.id, pointId, measureId});
    return r;
}

EditResult DeleteMeasureData(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                             const Confirm& confirm) {
    const Target t = FindTarget(doc, unit, 2, pointId, measureId);
    if (!t.error.empty()) return Refuse(t.error);
    if (!Confirmed(confirm, str::kConfirmMeasureData)) return Cancelled();

    Cascade c(doc);
    // Three slots: every data set of this measure.
    PlanDataDeletion(c, 3, KeyOf(t.glid, {unit.id, pointId, measureId}));
    // Synchronous recordings need data on both points: the point, the point
    // assigned to it and all their measures lose their links.
    std::vector<uint32_t> unlinked = {t.point};
    // The assigned point's ID is read from this point before anything is patched.
    const uint16_t assigned = doc.table(Table::Point).Get<PointRecord>(t.point)->assignedPoint;
    if (assigned != kNoId) {
        // The check against t.point keeps a point assigned to itself from being patched twice.
        if (uint32_t other = doc.Find(Table::Point, t.glid, {unit.id, assigned});
            other && other != t.point)
            unlinked.push_back(other);
    }
    for (uint32_t p : unlinked) {
        c.Patch(Table::Point, p, offsetof(PointRecord, assignedPoint), kNoId);
        // Slot 1 of the index entry is the point's ID, needed to reach its measures through the
        // two-slot group.
        const uint16_t id = doc.table(Table::Point).GetIndexEntry(p)->ids[1];
        for (uint32_t m : LiveIndexes(doc, Table::Measure, 2, KeyOf(t.glid, {unit.id, id}))) {
            c.Patch(Table::Measure, m, offsetof(MeasureRecord, linkedPoint), kNoId);
            c.Patch(Table::Measure, m, offsetof(MeasureRecord, linkedMeasure), kNoId);
        }
    }
    EditResult r =
        ApplyCascade(doc, c,
                     LogFormat("Delete all data from measure '%s/%s/%s'", t.unitName.c_str(),
                               t.pointName.c_str(), t.measureName.c_str()),
                     true);
    if (!r.ok) return r;
    // The measure stays, so its rules and count are recomputed from the data it no longer has.
    RecomputeMeasure(doc, t.measure);
    RecomputeUnitStatuses(doc, t.unit);
    r.index = t.measure;
    r.id = measureId;
    r.select = Selection(kNodeMeasure, 2, t.glid, {unit.id, pointId, measureId});
    return r;
}

EditResult DeletePointData(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                           const Confirm& confirm) {
    const Target t = FindTarget(doc, unit, 1, pointId);
    if (!t.error.empty()) return Refuse(t.error);
    if (!Confirmed(confirm, str::kConfirmPointData)) return Cancelled();

    Cascade c(doc);
    // Two slots: every data set of every measure of this point.
    PlanDataDeletion(c, 2, KeyOf(t.glid, {unit.id, pointId}));
    EditResult r = ApplyCascade(
        doc, c,
        LogFormat("Delete all data from point '%s/%s'", t.unitName.c_str(), t.pointName.c_str()),
        true);
    if (!r.ok) return r;
    // Every live measure of the point is recomputed, then the point and its unit.
    for (uint32_t m : LiveIndexes(doc, Table::Measure, 2, KeyOf(t.glid, {unit.id, pointId})))
        RecomputeMeasure(doc, m);
    doc.RecountPoint(t.point);
    RecomputeUnitStatuses(doc, t.unit);
    r.index = t.point;
    r.id = pointId;
    r.select = Selection(kNodePoint, 1, t.glid, {unit.id, pointId});
    return r;
}

EditResult DeleteUnitData(CTandrelDoc& doc, UnitRef unit, const Confirm& confirm,
                          const Progress& progress) {
    const Target t = FindTarget(doc, unit, 0);
    if (!t.error.empty()) return Refuse(t.error);
    if (!Confirmed(confirm, str::kConfirmUnitData)) return Cancelled();

    // One walk of each table's group of the unit, however many data sets it holds.
    const ObjectKey unitKey = KeyOf(t.glid, {unit.id});
    Cascade c(doc);
    // One slot: every data set below the unit.
    PlanDataDeletion(c, 1, unitKey);
    EditResult r =
        ApplyCascade(doc, c, LogFormat("Delete all data from agregat '%s'", t.unitName.c_str()),
                     true, Percent(progress, LoadString(str::kProgressMeasureData)));
    if (!r.ok) return r;
    // Measures are recomputed before points are recounted, in the same order as for a single
    // point.
    for (uint32_t m : LiveIndexes(doc, Table::Measure, 1, unitKey)) RecomputeMeasure(doc, m);
    for (uint32_t p : LiveIndexes(doc, Table::Point, 1, unitKey)) doc.RecountPoint(p);
    RecomputeUnitStatuses(doc, t.unit);
    r.index = t.unit;
    r.id = unit.id;
    r.select = Selection(kNodeUnit, 0, t.glid, {unit.id});
    return r;
}

EditResult DeleteAllMeasuresOfPoint(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                                    const Confirm& confirm) {
    const Target t = FindTarget(doc, unit, 1, pointId);
    if (!t.error.empty()) return Refuse(t.error);
    if (!Confirmed(confirm, str::kConfirmAllMeasures)) return Cancelled();

    Cascade c(doc);
    // The point itself is recounted afterwards, so the selection still names it.
    PlanPointDeletion(c, t.point, false);
    EditResult r = ApplyCascade(
        doc, c,
        LogFormat("Delete all measure from point '%s/%s'", t.unitName.c_str(), t.pointName.c_str()),
        true);
    if (!r.ok) return r;
    doc.RecountPoint(t.point);
    RecomputeUnitStatuses(doc, t.unit);
    r.index = t.point;
    r.id = pointId;
    r.select = Selection(kNodePoint, 1, t.glid, {unit.id, pointId});
    return r;
}

EditResult DeleteFreeData(CTandrelDoc& doc, const Confirm& confirm, const Progress& progress) {
    // Free data needs no lookup, so the confirmation comes first.
    if (!Confirmed(confirm, str::kConfirmFreeData)) return Cancelled();
    const std::string text = LoadString(str::kProgressFreeData);
    // Free data may carry any GLID, so the tables are walked whole. The walk
    // is what takes the time; the progress follows the records examined.
    CTableFile& data = doc.table(Table::Data);
    CTableFile& scalars = doc.table(Table::Scalar);
    CTableFile& arrays = doc.table(Table::Array);
    // The total counts every table's slot 0 as well, while the walk starts at 1. With 10 records
    // per table the walk ends at 27 of 30, 90%, which is why 100 is sent once the walk is done.
    const uint64_t total = uint64_t{data.count()} + scalars.count() + arrays.count();
    uint64_t examined = 0;
    int shown = -1;
    auto step = [&] {
        ++examined;
        const int percent = static_cast<int>(100 * examined / (total ? total : 1));
        if (progress && percent != shown) progress(percent, text);
        shown = percent;
    };
    if (progress) progress(0, text);
    Cascade c(doc);
    RequireTables(c, {Table::Data, Table::Scalar, Table::Array});
    // Arrays and scalars are planned before the data records they belong under.
    for (Table table : {Table::Array, Table::Scalar, Table::Data}) {
        CTableFile& tf = doc.table(table);
        for (uint32_t i = 1; i < tf.count(); ++i) {
            const IndexEntry* e = tf.GetIndexEntry(i);
            // Free data is a record under the free-data holder with no point and no measure.
            if (e->flags && e->ids[0] == kFreeDataUnit && e->ids[1] == kNoId && e->ids[2] == kNoId)
                c.Delete(table, i);
            step();
        }
    }
    EditResult r = ApplyCascade(doc, c, "Delete all data from analizator", true);
    if (progress) progress(100, text);
    return r;  // nothing is selected afterwards
}

EditResult DeleteAllData(CTandrelDoc& doc, const ObjectAddress& current, const Confirm& confirm) {
    if (!Confirmed(confirm, str::kConfirmAllData)) return Cancelled();
    Cascade c(doc);
    RequireTables(c, {Table::Data, Table::Scalar, Table::Array});
    // Every slot from 1 on, in every data table, is planned for deletion.
    for (Table table : {Table::Array, Table::Scalar, Table::Data}) {
        CTableFile& tf = doc.table(table);
        for (uint32_t i = 1; i < tf.count(); ++i) c.Delete(table, i);
    }
    // The line is logged once everything is cleared.
    EditResult r = ApplyCascade(doc, c, {}, true);
    if (!r.ok) return r;
    // With no data left, every live measure is recounted and every live unit's statuses
    // recomputed.
    CTableFile& measures = doc.table(Table::Measure);
    for (uint32_t i = 1; i < measures.count(); ++i)
        if (measures.GetIndexEntry(i)->flags) doc.RecountMeasure(i);
    CTableFile& units = doc.table(Table::Unit);
    for (uint32_t i = 1; i < units.count(); ++i)
        if (units.GetIndexEntry(i)->flags) RecomputeUnitStatuses(doc, i);
    // Logged only after the recounts, so the line follows the completed clearing.
    doc.Log("Delete all data from DB", 2);
    // The caller's selection is kept, since the structure itself is untouched.
    r.select = current;
    return r;
}

EditResult DeleteBalance(CTandrelDoc& doc, UnitRef unit, uint16_t jobId, const Confirm& confirm) {
    const bool free = unit.id == kFreeDataUnit;
    uint32_t unitIndex = 0, job = 0;
    if (free) {
        // A free-data job may carry any GLID; unitIndex stays 0 for it.
        job = FindAnyGlid(doc, Table::Balance, unit, {kFreeDataUnit, jobId});
    } else if ((unitIndex = FindUnit(doc, unit))) {
        job = doc.Find(Table::Balance, doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid,
                       {unit.id, jobId});
    }
    // Reached too when the unit itself was not found, since job stays 0.
    if (!job)
        return Refuse(FormatText(LoadString(str::kNoSuchBalance).c_str(), unsigned{unit.id},
                                 unsigned{jobId}));
    if (!Confirmed(confirm, str::kConfirmBalance)) return Cancelled();
    const auto* b = doc.table(Table::Balance).Get<BalanceRecord>(job);
    // Read before the deletion, because both the selection and the log line need them.
    const Glid glid = b->hdr.glid;
    const std::string jobName = ReadText(b->name);

    Cascade c(doc);
    // Only a job under a real unit has a unit counter to adjust.
    c.Delete(Table::Balance, job, unitIndex ? UnitBalancesCounter(unitIndex) : Cascade::Counter{});
    const std::string line = free ? LogFormat("Delete balance '/%s'", jobName.c_str())
                                  : LogFormat("Delete balance '%s/%s'",
                                              UnitName(doc, unitIndex).c_str(), jobName.c_str());
    EditResult r = ApplyCascade(doc, c, line, false);
    if (!r.ok) return r;
    r.index = job;
    r.id = jobId;
    // The selection goes back to the group the job was listed under.
    r.select = Selection(free ? kNodeFreeDataRoot : kNodeBalanceGroup, 0, glid, {unit.id});
    return r;
}

}  // namespace tandrel
