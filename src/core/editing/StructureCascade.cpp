#include "editing/StructureCascade.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "editing/DataStatus.h"
#include "storage/DataRecords.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

// ---- The cascade -----------------------------------------------------------------

void Cascade::Require(Table t) {
    if (std::find(m_required.begin(), m_required.end(), t) == m_required.end())
        m_required.push_back(t);
}

bool Cascade::Mark(Table t, uint32_t index) {
    auto& marks = m_marks[static_cast<int>(t)];
    const uint32_t count = m_doc.table(t).count();
    if (marks.size() < count) marks.resize(count, false);
    if (index >= marks.size() || marks[index]) return false;
    marks[index] = true;
    return true;
}

bool Cascade::Marked(Table t, uint32_t index) const {
    const auto& marks = m_marks[static_cast<int>(t)];
    return index < marks.size() && marks[index];
}

void Cascade::Write(Table t, uint32_t index, uint16_t offset, uint16_t value) {
    uint8_t* rec = m_doc.table(t).GetRecord(index);
    if (Marked(t, index)) {
        auto& saved = m_saved[{t, index}];
        const bool known = std::any_of(saved.begin(), saved.end(),
                                       [offset](const auto& s) { return s.first == offset; });
        if (!known) {
            uint16_t original;
            std::memcpy(&original, rec + offset, sizeof original);
            saved.emplace_back(offset, original);
        }
    }
    std::memcpy(rec + offset, &value, sizeof value);
}

void Cascade::Delete(Table t, uint32_t index, Counter counter) {
    Require(t);
    CTableFile& tf = m_doc.table(t);
    const IndexEntry* e = index ? tf.GetIndexEntry(index) : nullptr;
    if (!e || !e->flags || !Mark(t, index)) return;
    m_deletes.push_back({t, index, counter});
    ++m_gathered[static_cast<int>(t)];
}

void Cascade::DeleteGroup(Table t, int slots, const ObjectKey& key, const CounterOf& counterOf,
                          const std::function<bool(uint32_t)>& keep) {
    Require(t);
    CTableFile& tf = m_doc.table(t);
    tf.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (!tf.GetIndexEntry(i)->flags || (keep && !keep(i))) return;
        Delete(t, i, counterOf ? counterOf(i) : Counter{});
    });
}

void Cascade::Patch(Table t, uint32_t index, uint16_t offset, uint16_t value) {
    Require(t);
    m_patches.push_back({t, index, offset, value});
}

std::string Cascade::Check() {
    auto fail = [](const std::string& reason) {
        return FormatText(LoadString(str::kNothingDeleted).c_str(), reason.c_str());
    };
    auto notOpen = [&](Table t) {
        return fail(
            FormatText(LoadString(str::kTableNotOpen).c_str(), m_doc.tableFileName(t).c_str()));
    };
    auto unreadable = [&](Table t, uint32_t index) {
        return fail(FormatText(LoadString(str::kRecordUnreadable).c_str(), index,
                               m_doc.tableFileName(t).c_str()));
    };
    for (Table t : m_required)
        if (!m_doc.table(t).isOpen()) return notOpen(t);
    auto readable = [&](Table t, uint32_t index, size_t bytes) {
        CTableFile& tf = m_doc.table(t);
        return tf.GetRecord(index) && tf.GetIndexEntry(index) && tf.recordSize() >= bytes;
    };
    for (const PatchStep& p : m_patches)
        if (!readable(p.table, p.index, p.offset + 2u)) return unreadable(p.table, p.index);
    for (const Step& s : m_deletes) {
        if (!readable(s.table, s.index, 1)) return unreadable(s.table, s.index);
        if (s.counter.index && !readable(s.counter.table, s.counter.index, s.counter.offset + 2u))
            return unreadable(s.counter.table, s.counter.index);
    }
    return {};
}

size_t Cascade::Apply(size_t maxSteps) {
    size_t applied = 0;
    while (applied < maxSteps && m_next < steps()) {
        if (m_next < m_patches.size()) {
            const PatchStep& p = m_patches[m_next];
            Write(p.table, p.index, p.offset, p.value);
        } else {
            const Step& s = m_deletes[m_next - m_patches.size()];
            CTableFile& tf = m_doc.table(s.table);
            if (auto it = m_saved.find({s.table, s.index}); it != m_saved.end()) {
                uint8_t* rec = tf.GetRecord(s.index);
                for (const auto& [offset, original] : it->second)
                    std::memcpy(rec + offset, &original, sizeof original);
                m_saved.erase(it);
            }
            tf.SetValidFlag(s.index, 0);
            ++m_removed[static_cast<int>(s.table)];
            if (s.counter.index) {
                const uint8_t* parent = m_doc.table(s.counter.table).GetRecord(s.counter.index);
                uint16_t n;
                std::memcpy(&n, parent + s.counter.offset, sizeof n);
                if (n > 0) --n;
                Write(s.counter.table, s.counter.index, s.counter.offset, n);
            }
        }
        ++m_next;
        ++applied;
    }
    if (applied) m_doc.SetModified();
    return applied;
}

void Cascade::RecountParents() {
    std::set<std::pair<int, uint32_t>> parents;
    for (size_t k = m_patches.size(); k < m_next; ++k) {
        const Step& s = m_deletes[k - m_patches.size()];
        if (s.counter.index) parents.emplace(static_cast<int>(s.counter.table), s.counter.index);
    }
    for (const auto& [t, index] : parents) {
        switch (static_cast<Table>(t)) {
            case Table::Unit:
                m_doc.RecountUnit(index);
                break;
            case Table::Point:
                m_doc.RecountPoint(index);
                break;
            case Table::Measure:
                m_doc.RecountMeasure(index);
                break;
            case Table::Route:
                RecountRoute(m_doc, index);
                break;
            case Table::Schem:
                RecountScheme(m_doc, index);
                break;
            default:
                break;
        }
    }
}

std::vector<uint32_t> Cascade::GatheredIndexes(Table t) const {
    std::vector<uint32_t> out;
    for (const Step& s : m_deletes)
        if (s.table == t) out.push_back(s.index);
    return out;
}

// ---- Counters ----------------------------------------------------------------------

Cascade::Counter UnitPointsCounter(uint32_t unitIndex) {
    return {Table::Unit, unitIndex, offsetof(UnitRecord, pointCount)};
}
Cascade::Counter UnitSchemesCounter(uint32_t unitIndex) {
    return {Table::Unit, unitIndex, offsetof(UnitRecord, schemeCount)};
}
Cascade::Counter UnitRoutesCounter(uint32_t unitIndex) {
    return {Table::Unit, unitIndex, offsetof(UnitRecord, routeCount)};
}
Cascade::Counter PointMeasuresCounter(uint32_t pointIndex) {
    return {Table::Point, pointIndex, offsetof(PointRecord, measureCount)};
}
Cascade::Counter MeasureDataCounter(uint32_t measureIndex) {
    return {Table::Measure, measureIndex, offsetof(MeasureRecord, dataSetCount)};
}
Cascade::Counter RouteAssignmentsCounter(uint32_t routeIndex) {
    return {Table::Route, routeIndex, offsetof(RouteRecord, assignmentCount)};
}
Cascade::Counter SchemePlacementsCounter(uint32_t schemeIndex) {
    return {Table::Schem, schemeIndex, offsetof(SchemRecord, placementCount)};
}
Cascade::Counter UnitBalancesCounter(uint32_t unitIndex) {
    return {Table::Unit, unitIndex, offsetof(UnitRecord, balanceCount)};
}

namespace editing_detail {

EditResult Cancelled() {
    EditResult r;
    r.cancelled = true;
    return r;
}

EditResult ApplyCascade(CTandrelDoc& doc, Cascade& c, const std::string& logLine, bool purge,
                        const std::function<void(size_t done, size_t total)>& progress) {
    if (auto e = c.Check(); !e.empty()) return Refuse(e);
    if (!logLine.empty()) doc.Log(logLine, 2);
    if (progress) {
        // In slices, so that a large cascade shows advancing progress.
        const size_t total = c.steps();
        size_t done = 0;
        progress(0, total);
        while (!c.done()) {
            done += c.Apply(4096);
            progress(done, total);
        }
    } else {
        c.Apply();
    }
    c.RecountParents();
    if (purge) doc.SweepComparisons();
    doc.SetModified();
    EditResult r;
    r.ok = true;
    r.removed = c.removed();
    return r;
}

}  // namespace editing_detail

// ---- Plans -------------------------------------------------------------------------

namespace {

// The parent of a child record at a level, looked up once per parent: groups
// hold many children of few parents.
class ParentCache {
  public:
    ParentCache(CTandrelDoc& doc, Table parent, int level)
        : m_doc(doc), m_table(parent), m_level(level) {}

    uint32_t Of(Table child, uint32_t index) {
        const IndexEntry* e = m_doc.table(child).GetIndexEntry(index);
        if (!e) return 0;
        ObjectKey key;
        key.glid = e->glid;
        for (int k = 0; k <= m_level; ++k) key.ids[k] = e->ids[k];
        const auto ids = std::make_tuple(key.glid, key.ids[0], key.ids[1], key.ids[2]);
        if (auto it = m_cache.find(ids); it != m_cache.end()) return it->second;
        CTableFile& tf = m_doc.table(m_table);
        const uint32_t found = tf.FindRecord(static_cast<uint8_t>(m_level), 1, nullptr, key);
        m_cache.emplace(ids, found);
        return found;
    }

  private:
    CTandrelDoc& m_doc;
    Table m_table;
    int m_level;
    std::map<std::tuple<Glid, uint16_t, uint16_t, uint16_t>, uint32_t> m_cache;
};

ObjectKey GroupKey(Glid glid, std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

// Links of other records that name a measure (or, with measureId kNoId, any
// measure of the point) are cleared: the linked twin forgets its partner.
void ForgetLinksTo(Cascade& c, Glid glid, uint16_t unitId, uint16_t pointId, uint16_t measureId) {
    CTandrelDoc& doc = c.doc();
    CTableFile& measures = doc.table(Table::Measure);
    measures.ForEachInGroup(1, GroupKey(glid, {unitId}), [&](uint32_t i) {
        if (!measures.GetIndexEntry(i)->flags) return;
        const auto* m = measures.Get<MeasureRecord>(i);
        if (m->linkedPoint != pointId) return;
        if (measureId != kNoId && m->linkedMeasure != measureId) return;
        c.Patch(Table::Measure, i, offsetof(MeasureRecord, linkedPoint), kNoId);
        c.Patch(Table::Measure, i, offsetof(MeasureRecord, linkedMeasure), kNoId);
    });
}

// Assignments of the unit's routes that name the measure (or any measure of
// the point when measureId is kNoId).
void DeleteAssignmentsOf(Cascade& c, Glid glid, uint16_t unitId, uint16_t pointId,
                         uint16_t measureId) {
    CTandrelDoc& doc = c.doc();
    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    ParentCache routes(doc, Table::Route, 1);
    c.DeleteGroup(
        Table::MeasureInRoute, 1, GroupKey(glid, {unitId}),
        [&](uint32_t i) { return RouteAssignmentsCounter(routes.Of(Table::MeasureInRoute, i)); },
        [&](uint32_t i) {
            const auto* a = assignments.Get<MeasureInRouteRecord>(i);
            return a->measureGlid == glid && a->measureUnit == unitId &&
                   a->measurePoint == pointId && (measureId == kNoId || a->measureId == measureId);
        });
}

}  // namespace

void PlanDataDeletion(Cascade& c, int slots, const ObjectKey& key) {
    CTandrelDoc& doc = c.doc();
    c.DeleteGroup(Table::Array, slots, key);
    c.DeleteGroup(Table::Scalar, slots, key);
    ParentCache measures(doc, Table::Measure, 2);
    c.DeleteGroup(Table::Data, slots, key,
                  [&](uint32_t i) { return MeasureDataCounter(measures.Of(Table::Data, i)); });
}

void PlanMeasureDeletion(Cascade& c, uint32_t measureIndex) {
    CTandrelDoc& doc = c.doc();
    const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!m) return;
    const Glid glid = m->hdr.glid;
    const uint16_t unitId = m->hdr.slot[0], pointId = m->hdr.slot[1], measureId = m->hdr.id;
    editing_detail::RequireTables(c, {Table::Measure, Table::Data, Table::Scalar, Table::Array,
                                      Table::MeasureInRoute, Table::Route});
    ForgetLinksTo(c, glid, unitId, pointId, measureId);
    PlanDataDeletion(c, 3, GroupKey(glid, {unitId, pointId, measureId}));
    DeleteAssignmentsOf(c, glid, unitId, pointId, measureId);
    const uint32_t pointIndex = doc.Find(Table::Point, glid, {unitId, pointId});
    c.Delete(Table::Measure, measureIndex,
             pointIndex ? PointMeasuresCounter(pointIndex) : Cascade::Counter{});
}

void PlanPointDeletion(Cascade& c, uint32_t pointIndex, bool withPoint) {
    CTandrelDoc& doc = c.doc();
    const auto* p = doc.table(Table::Point).Get<PointRecord>(pointIndex);
    if (!p) return;
    const Glid glid = p->hdr.glid;
    const uint16_t unitId = p->hdr.slot[0], pointId = p->hdr.id;
    editing_detail::RequireTables(
        c, {Table::Point, Table::Measure, Table::Data, Table::Scalar, Table::Array,
            Table::MeasureInRoute, Table::Route, Table::PointInSchem, Table::Schem});
    // Links into the point from outside it.
    ForgetLinksTo(c, glid, unitId, pointId, kNoId);
    if (withPoint) {
        CTableFile& points = doc.table(Table::Point);
        points.ForEachInGroup(1, GroupKey(glid, {unitId}), [&](uint32_t i) {
            if (i != pointIndex && points.GetIndexEntry(i)->flags &&
                points.Get<PointRecord>(i)->assignedPoint == pointId)
                c.Patch(Table::Point, i, offsetof(PointRecord, assignedPoint), kNoId);
        });
    }
    PlanDataDeletion(c, 2, GroupKey(glid, {unitId, pointId}));
    DeleteAssignmentsOf(c, glid, unitId, pointId, kNoId);
    c.DeleteGroup(Table::Measure, 2, GroupKey(glid, {unitId, pointId}),
                  [&](uint32_t) { return PointMeasuresCounter(pointIndex); });
    if (!withPoint) return;
    // Its placements on the unit's schemes: a placement's own ID is the point's.
    ParentCache schemes(doc, Table::Schem, 1);
    CTableFile& placements = doc.table(Table::PointInSchem);
    c.DeleteGroup(
        Table::PointInSchem, 1, GroupKey(glid, {unitId}),
        [&](uint32_t i) { return SchemePlacementsCounter(schemes.Of(Table::PointInSchem, i)); },
        [&](uint32_t i) { return placements.GetIndexEntry(i)->ids[2] == pointId; });
    const uint32_t unitIndex = doc.Find(Table::Unit, glid, {unitId});
    c.Delete(Table::Point, pointIndex,
             unitIndex ? UnitPointsCounter(unitIndex) : Cascade::Counter{});
}

void PlanRouteDeletion(Cascade& c, uint32_t routeIndex) {
    CTandrelDoc& doc = c.doc();
    const auto* r = doc.table(Table::Route).Get<RouteRecord>(routeIndex);
    if (!r) return;
    const Glid glid = r->hdr.glid;
    const uint16_t unitId = r->hdr.slot[0], routeId = r->hdr.id;
    editing_detail::RequireTables(c, {Table::Route, Table::MeasureInRoute});
    c.DeleteGroup(Table::MeasureInRoute, 2, GroupKey(glid, {unitId, routeId}),
                  [&](uint32_t) { return RouteAssignmentsCounter(routeIndex); });
    const uint32_t unitIndex = doc.Find(Table::Unit, glid, {unitId});
    c.Delete(Table::Route, routeIndex,
             unitIndex ? UnitRoutesCounter(unitIndex) : Cascade::Counter{});
}

void PlanSchemeDeletion(Cascade& c, uint32_t schemeIndex) {
    CTandrelDoc& doc = c.doc();
    const auto* s = doc.table(Table::Schem).Get<SchemRecord>(schemeIndex);
    if (!s) return;
    const Glid glid = s->hdr.glid;
    const uint16_t unitId = s->hdr.slot[0], schemeId = s->hdr.id;
    editing_detail::RequireTables(c, {Table::Schem, Table::PointInSchem});
    c.DeleteGroup(Table::PointInSchem, 2, GroupKey(glid, {unitId, schemeId}),
                  [&](uint32_t) { return SchemePlacementsCounter(schemeIndex); });
    const uint32_t unitIndex = doc.Find(Table::Unit, glid, {unitId});
    c.Delete(Table::Schem, schemeIndex,
             unitIndex ? UnitSchemesCounter(unitIndex) : Cascade::Counter{});
}

void PlanUnitDeletion(Cascade& c, uint32_t unitIndex) {
    CTandrelDoc& doc = c.doc();
    const auto* u = doc.table(Table::Unit).Get<UnitRecord>(unitIndex);
    if (!u) return;
    const Glid glid = u->hdr.glid;
    const uint16_t unitId = u->hdr.id;
    const ObjectKey unitKey = GroupKey(glid, {unitId});
    editing_detail::RequireTables(
        c, {Table::Unit, Table::Schem, Table::PointInSchem, Table::Point, Table::Measure,
            Table::Data, Table::Scalar, Table::Array, Table::Route, Table::MeasureInRoute});
    // Every group below shares the unit's GLID and ID, so one walk of each
    // table's group finds it; each child is counted in its parent so that
    // the counters agree with the tables after every step.
    // Points and measures of the unit may name each other; the links go
    // first, so that no step leaves a live record naming a deleted one.
    CTableFile& pointTable = doc.table(Table::Point);
    pointTable.ForEachInGroup(1, unitKey, [&](uint32_t i) {
        if (pointTable.GetIndexEntry(i)->flags &&
            pointTable.Get<PointRecord>(i)->assignedPoint != kNoId)
            c.Patch(Table::Point, i, offsetof(PointRecord, assignedPoint), kNoId);
    });
    CTableFile& measureTable = doc.table(Table::Measure);
    measureTable.ForEachInGroup(1, unitKey, [&](uint32_t i) {
        if (!measureTable.GetIndexEntry(i)->flags) return;
        const auto* m = measureTable.Get<MeasureRecord>(i);
        if (m->linkedPoint == kNoId && m->linkedMeasure == kNoId) return;
        c.Patch(Table::Measure, i, offsetof(MeasureRecord, linkedPoint), kNoId);
        c.Patch(Table::Measure, i, offsetof(MeasureRecord, linkedMeasure), kNoId);
    });
    ParentCache schemes(doc, Table::Schem, 1), points(doc, Table::Point, 1),
        routes(doc, Table::Route, 1);
    c.DeleteGroup(Table::PointInSchem, 1, unitKey, [&](uint32_t i) {
        return SchemePlacementsCounter(schemes.Of(Table::PointInSchem, i));
    });
    c.DeleteGroup(Table::Schem, 1, unitKey,
                  [&](uint32_t) { return UnitSchemesCounter(unitIndex); });
    c.DeleteGroup(Table::MeasureInRoute, 1, unitKey, [&](uint32_t i) {
        return RouteAssignmentsCounter(routes.Of(Table::MeasureInRoute, i));
    });
    c.DeleteGroup(Table::Route, 1, unitKey, [&](uint32_t) { return UnitRoutesCounter(unitIndex); });
    PlanDataDeletion(c, 1, unitKey);
    c.DeleteGroup(Table::Measure, 1, unitKey,
                  [&](uint32_t i) { return PointMeasuresCounter(points.Of(Table::Measure, i)); });
    c.DeleteGroup(Table::Point, 1, unitKey, [&](uint32_t) { return UnitPointsCounter(unitIndex); });
    c.Delete(Table::Unit, unitIndex);
}

// ---- Statuses ----------------------------------------------------------------------

void RecomputeUnitStatuses(CTandrelDoc& doc, uint32_t unitIndex) {
    CTableFile& units = doc.table(Table::Unit);
    const auto* u = units.Get<UnitRecord>(unitIndex);
    if (!u || !u->hdr.valid) return;
    const Glid glid = u->hdr.glid;
    const uint16_t unitId = u->hdr.id;
    CTableFile& points = doc.table(Table::Point);
    CTableFile& measures = doc.table(Table::Measure);
    // Each measure rolls its status up to its point; a point left without
    // measures has no status, and the unit takes the worst of its points.
    uint8_t unitStatus = kStatusNoData;
    points.ForEachInGroup(1, GroupKey(glid, {unitId}), [&](uint32_t p) {
        if (!points.GetIndexEntry(p)->flags) return;
        bool measured = false;
        measures.ForEachInGroup(2, GroupKey(glid, {unitId, points.GetIndexEntry(p)->ids[1]}),
                                [&](uint32_t m) {
                                    if (!measures.GetIndexEntry(m)->flags) return;
                                    RollUpMeasure(doc, m);
                                    measured = true;
                                });
        auto* point = points.Get<PointRecord>(p);
        if (!measured) point->hdr.status = kStatusNoData;
        unitStatus = WorseStatus(unitStatus, point->hdr.status);
    });
    units.Get<UnitRecord>(unitIndex)->hdr.status = unitStatus;
}

}  // namespace tandrel
