// The children of each kind of node of the database tree, made from the
// tables when they are first asked for.
#include <set>
#include <utility>

#include "analysis/Comparisons.h"
#include "editing/DataFilter.h"
#include "editing/DataStatus.h"
#include "navigation/DatabaseTree.h"
#include "navigation/DatabaseTreeDetail.h"
#include "navigation/DatabaseTreeRules.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace tree_detail;

namespace {

std::string HiddenLabel(uint32_t count) {
    return FormatText("%s %u%s", LoadString(str::kHiddenData).c_str(), count,
                      LoadString(str::kFilterOn).c_str());
}

}  // namespace

// ---- Top level ----------------------------------------------------------------------

void DatabaseTree::MakeTopLevel() {
    const DbSettings& settings = m_doc.settings();
    const Glid glid = m_doc.glid();
    bool anyComparison = false;
    for (int c = 0; c < kComparisonCount && !anyComparison; ++c)
        for (const ObjectKey& slot : settings.compareSlots[c])
            if (slot.flags & kCompareInUse) {
                anyComparison = true;
                break;
            }
    if (anyComparison) {
        NodeInfo info;
        info.kind = kNodeAnalysisRoot;
        info.key = NodeKey(glid, {});
        info.label = LoadString(str::kAnalysis);
        info.picture = kPictureAnalysis;
        Add(kTreeRoot, info, 0, true);
    }

    // Free data and the balancing jobs of the free-data holder may carry any
    // GLID, so they are looked for by one pass over the index entries.
    bool anyFree = false;
    CTableFile& data = m_doc.table(Table::Data);
    for (uint32_t i = 1; i < data.count() && !anyFree; ++i) {
        const IndexEntry* e = data.GetIndexEntry(i);
        anyFree = e && e->flags && IsFreeDataSet(*e);
    }
    CTableFile& balance = m_doc.table(Table::Balance);
    for (uint32_t i = 1; i < balance.count() && !anyFree; ++i) {
        const IndexEntry* e = balance.GetIndexEntry(i);
        anyFree = e && e->flags && e->ids[0] == kFreeDataUnit;
    }
    if (anyFree) {
        NodeInfo info;
        info.kind = kNodeFreeDataRoot;
        info.key = NodeKey(glid, {kFreeDataUnit});
        info.label = LoadString(str::kFreeData);
        info.picture = kPictureFreeData;
        Add(kTreeRoot, info, 0, true);
    }

    CTableFile& units = m_doc.table(Table::Unit);
    for (uint32_t u = 1; u < units.count(); ++u) {
        if (!LiveEntry(units, u)) continue;
        const UnitRecord* unit = units.Get<UnitRecord>(u);
        // The free-data holder is shown as the free data root.
        if (!unit || unit->hdr.id == kFreeDataUnit) continue;
        NodeInfo info;
        info.kind = kNodeUnit;
        info.key = NodeKey(unit->hdr.glid, {unit->hdr.id});
        info.label = ShownText(unit->name);
        if (unit->hdr.glid >> 63) info.label += " " + LoadString(str::kUploaded);
        info.picture = kPictureUnit;
        info.status = StatusPicture(unit->hdr.status);
        Add(kTreeRoot, info, u, true);
    }
}

// ---- Comparisons ----------------------------------------------------------------------

void DatabaseTree::MakeComparisons(NodeId parent) {
    const DbSettings& settings = m_doc.settings();
    for (int c = 0; c < kComparisonCount; ++c) {
        CheckState state = CheckState::None;
        for (const ObjectKey& slot : settings.compareSlots[c])
            if (slot.flags & kCompareInUse)
                state = Combine(state, (slot.flags & kCompareChecked) ? CheckState::Checked
                                                                      : CheckState::Unchecked);
        if (state == CheckState::None) continue;  // no entry in use
        NodeInfo info;
        info.kind = kNodeComparison;
        info.key = NodeKey(m_doc.glid(), {static_cast<uint16_t>(c)});
        info.label = ComparisonShownName(settings, c);
        info.picture = kPictureComparison;
        info.check = state;
        info.parameter = static_cast<uint32_t>(c);
        Add(parent, info, 0, true);
    }
}

void DatabaseTree::MakeComparisonEntries(NodeId parent, int c) {
    const DbSettings& settings = m_doc.settings();
    CTableFile& data = m_doc.table(Table::Data);
    int position = 0;
    for (int s = 0; s < kComparisonSlots; ++s) {
        const ObjectKey& slot = settings.compareSlots[c][s];
        if (!(slot.flags & kCompareInUse)) continue;
        ObjectKey key = slot;
        key.flags = 0;
        RecordStamp stamp{};
        StampFromOleDate(settings.compareDates[c][s], stamp);
        uint32_t index = data.FindRecord(3, 1, &stamp, key);
        // A slot whose date was never written still names its data set by key:
        // data set IDs are not given twice while their records exist.
        if (!index) index = data.FindRecord(3, 1, nullptr, key);
        const DataRecord* d = index ? data.Get<DataRecord>(index) : nullptr;

        NodeInfo info;
        info.kind = kNodeComparisonEntry;
        info.key = NodeKey(
            key.glid, {key.ids[0], key.ids[1], key.ids[2], key.ids[3], static_cast<uint16_t>(c)});
        info.parameter = static_cast<uint32_t>(c);
        info.secondary = static_cast<uint16_t>(s);
        info.dataIndex = d ? index : 0;
        info.picture = d ? MeasurePicture(d->descriptor) : kPictureMeasureFirst;
        info.status = d ? StatusPicture(d->hdr.status) : kNoStatusPicture;
        info.check = (slot.flags & kCompareChecked) ? CheckState::Checked : CheckState::Unchecked;
        info.textColor = ComparisonColour(Settings(), position, false);
        ++position;
        Add(parent, info, 0, false, true);
    }
}

// ---- Free data ---------------------------------------------------------------------------

void DatabaseTree::MakeFreeData(NodeId parent) {
    CTableFile& balance = m_doc.table(Table::Balance);
    for (uint32_t i = 1; i < balance.count(); ++i) {
        const IndexEntry* e = balance.GetIndexEntry(i);
        if (!e || !e->flags || e->ids[0] != kFreeDataUnit) continue;
        const BalanceRecord* job = balance.Get<BalanceRecord>(i);
        if (!job) continue;
        NodeInfo info;
        info.kind = kNodeFreeBalance;
        info.key = NodeKey(job->hdr.glid, {kFreeDataUnit, job->hdr.id});
        info.label = ShownText(job->name);
        info.picture = kPictureBalanceJob;
        info.status = kNoStatusPicture;
        Add(parent, info, i, false);
    }

    const DbSettings& settings = m_doc.settings();
    CTableFile& data = m_doc.table(Table::Data);
    uint32_t hidden = 0;
    uint8_t hiddenWorst = kStatusNoData;
    for (uint32_t i = 1; i < data.count(); ++i) {
        const IndexEntry* e = data.GetIndexEntry(i);
        if (!e || !e->flags || !IsFreeDataSet(*e)) continue;
        const DataRecord* d = data.Get<DataRecord>(i);
        if (!d) continue;
        if (!PassesDataFilter(settings, *d)) {
            ++hidden;
            hiddenWorst = WorseStatus(hiddenWorst, d->hdr.status);
            continue;
        }
        NodeInfo info;
        info.kind = kNodeFreeDataSet;
        info.key = NodeKey(d->hdr.glid, {kFreeDataUnit, kNoId, kNoId, d->hdr.id});
        info.picture = MeasurePicture(d->descriptor);
        info.status = StatusPicture(d->hdr.status);
        info.dataIndex = i;
        Add(parent, info, i, false, true);
    }
    if (hidden) {
        NodeInfo info;
        info.kind = kNodeHiddenData;
        info.key = NodeKey(m_doc.glid(), {kFreeDataUnit, kNoId, kNoId});
        info.label = HiddenLabel(hidden);
        info.picture = kPictureFreeData;
        info.status = StatusPicture(hiddenWorst);
        Add(parent, info, 0, false);
    }
}

// ---- A unit ------------------------------------------------------------------------------

void DatabaseTree::MakeUnitGroups(NodeId parent, uint32_t unitIndex) {
    const UnitRecord* stored = m_doc.table(Table::Unit).Get<UnitRecord>(unitIndex);
    if (!stored) return;
    const UnitRecord& unit = *stored;
    const ObjectKey key = NodeKey(unit.hdr.glid, {unit.hdr.id});

    NodeInfo schemes;
    schemes.kind = kNodeSchemeGroup;
    schemes.key = key;
    schemes.label = LoadString(str::kSchemeGroup);
    schemes.picture = kPictureSchemeGroup;
    schemes.parameter = unit.schemeCount;
    Add(parent, schemes, unitIndex, AnyLive(m_doc.table(Table::Schem), 1, key));

    NodeInfo points;
    points.kind = kNodePointGroup;
    points.key = key;
    points.label = LoadString(str::kPointGroup);
    points.picture = kPicturePointGroup;
    points.status = StatusPicture(unit.hdr.status);
    points.parameter = unit.pointCount;
    Add(parent, points, unitIndex, AnyLive(m_doc.table(Table::Point), 1, key));

    // Routes of a unit made on the instrument are the instrument's business.
    if (!(unit.hdr.glid >> 63)) {
        CTableFile& routeTable = m_doc.table(Table::Route);
        uint8_t worst = kStatusNoData;
        bool any = false;
        EachLive(routeTable, 1, key, [&](uint32_t r) {
            any = true;
            worst = WorseStatus(worst, RouteStatus(r));
        });
        NodeInfo routes;
        routes.kind = kNodeRouteGroup;
        routes.key = key;
        routes.label = LoadString(str::kRouteGroup);
        routes.picture = kPictureRouteGroup;
        routes.status = StatusPicture(worst);
        routes.parameter = unit.routeCount;
        Add(parent, routes, unitIndex, any);
    }

    if (AnyLive(m_doc.table(Table::Balance), 1, key)) {
        NodeInfo jobs;
        jobs.kind = kNodeBalanceGroup;
        jobs.key = key;
        jobs.label = LoadString(str::kBalancingGroup);
        jobs.picture = kPictureBalanceGroup;
        jobs.status = kNoStatusPicture;
        jobs.parameter = unit.balanceCount;
        Add(parent, jobs, unitIndex, true);
    }
}

void DatabaseTree::MakeSchemes(NodeId parent, uint32_t unitIndex) {
    IndexEntry unit;
    if (!EntryOf(m_doc, Table::Unit, unitIndex, unit)) return;
    CTableFile& schemes = m_doc.table(Table::Schem);
    CTableFile& placements = m_doc.table(Table::PointInSchem);
    EachLive(schemes, 1, NodeKey(unit.glid, {unit.ids[0]}), [&](uint32_t s) {
        const SchemRecord& scheme = *schemes.Get<SchemRecord>(s);
        NodeInfo info;
        info.kind = kNodeScheme;
        info.key = NodeKey(unit.glid, {unit.ids[0], scheme.hdr.id});
        info.label = ShownText(scheme.name);
        info.picture = kPictureScheme;
        bool placed = false;
        EachLive(placements, 2, info.key, [&](uint32_t i) {
            const uint16_t point = placements.GetIndexEntry(i)->ids[2];
            placed = placed || m_doc.Find(Table::Point, unit.glid, {unit.ids[0], point}) != 0;
        });
        Add(parent, info, s, placed);
    });
}

void DatabaseTree::MakePlacements(NodeId parent, uint32_t schemeIndex) {
    IndexEntry scheme;
    if (!EntryOf(m_doc, Table::Schem, schemeIndex, scheme)) return;
    const Glid glid = scheme.glid;
    const uint16_t unit = scheme.ids[0];
    CTableFile& placements = m_doc.table(Table::PointInSchem);
    CTableFile& points = m_doc.table(Table::Point);
    EachLive(placements, 2, NodeKey(glid, {unit, scheme.ids[1]}), [&](uint32_t i) {
        const uint16_t pointId = placements.GetIndexEntry(i)->ids[2];
        const uint32_t p = m_doc.Find(Table::Point, glid, {unit, pointId});
        if (!p) return;  // placements of deleted points are not shown
        const PointRecord& point = *points.Get<PointRecord>(p);
        NodeInfo info;
        info.kind = kNodeSchemePoint;
        info.key = NodeKey(glid, {unit, scheme.ids[1], pointId});
        info.label = ShownText(point.name);
        info.picture = PointPicture(point.kind, point.direction);
        info.status = StatusPicture(point.hdr.status);
        Add(parent, info, p, false);
    });
}

void DatabaseTree::MakePoints(NodeId parent, uint32_t unitIndex) {
    IndexEntry unit;
    if (!EntryOf(m_doc, Table::Unit, unitIndex, unit)) return;
    CTableFile& points = m_doc.table(Table::Point);
    CTableFile& measures = m_doc.table(Table::Measure);
    EachLive(points, 1, NodeKey(unit.glid, {unit.ids[0]}), [&](uint32_t p) {
        const PointRecord& point = *points.Get<PointRecord>(p);
        NodeInfo info;
        info.kind = kNodePoint;
        info.key = NodeKey(unit.glid, {unit.ids[0], point.hdr.id});
        info.label = ShownText(point.name);
        info.picture = PointPicture(point.kind, point.direction);
        info.status = StatusPicture(point.hdr.status);
        info.parameter = point.kind;
        bool anyMeasure = false;
        EachLive(measures, 2, info.key, [&](uint32_t m) {
            anyMeasure = true;
            info.dataIndex += measures.Get<MeasureRecord>(m)->dataSetCount;
        });
        Add(parent, info, p, anyMeasure);
    });
}

void DatabaseTree::MakeMeasures(NodeId parent, uint32_t pointIndex) {
    const PointRecord* stored = m_doc.table(Table::Point).Get<PointRecord>(pointIndex);
    if (!stored) return;
    const PointRecord& point = *stored;
    const Glid glid = point.hdr.glid;
    const uint16_t unit = point.hdr.slot[0], pointId = point.hdr.id;
    const uint8_t pointKind = point.kind;
    const DbSettings& settings = m_doc.settings();
    CTableFile& measures = m_doc.table(Table::Measure);
    CTableFile& data = m_doc.table(Table::Data);
    EachLive(measures, 2, NodeKey(glid, {unit, pointId}), [&](uint32_t m) {
        const MeasureRecord& measure = *measures.Get<MeasureRecord>(m);
        NodeInfo info;
        info.kind = kNodeMeasure;
        info.key = NodeKey(glid, {unit, pointId, measure.hdr.id});
        info.label = ShownText(measure.name);
        info.picture = MeasurePicture(measure.descriptor);
        info.status = StatusPicture(measure.hdr.status);
        info.parameter = pointKind;
        const bool checkBox =
            measure.descriptor.measureType != kMeasureManual && measure.dataSetCount >= 1;
        // The box shows the combined state of the data sets the filter shows;
        // with none of them it stays clear.
        CheckState combined = CheckState::None;
        bool anyData = false;
        EachLive(data, 3, info.key, [&](uint32_t i) {
            anyData = true;
            if (!checkBox) return;
            const DataRecord& d = *data.Get<DataRecord>(i);
            if (PassesDataFilter(settings, d))
                combined =
                    Combine(combined, d.checked() ? CheckState::Checked : CheckState::Unchecked);
        });
        if (checkBox) info.check = combined == CheckState::None ? CheckState::Unchecked : combined;
        Add(parent, info, m, anyData);
    });
}

void DatabaseTree::MakeDataSets(NodeId parent, uint32_t measureIndex) {
    const MeasureRecord* stored = m_doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!stored) return;
    const MeasureRecord& measure = *stored;
    const Glid glid = measure.hdr.glid;
    const uint16_t unit = measure.hdr.slot[0], point = measure.hdr.slot[1],
                   measureId = measure.hdr.id;
    const bool checkBoxes = measure.descriptor.measureType != kMeasureManual;
    const int measurePicture = MeasurePicture(measure.descriptor);
    const DbSettings& settings = m_doc.settings();
    CTableFile& data = m_doc.table(Table::Data);
    uint32_t hidden = 0;
    uint8_t hiddenWorst = kStatusNoData;
    EachLive(data, 3, NodeKey(glid, {unit, point, measureId}), [&](uint32_t i) {
        const DataRecord& d = *data.Get<DataRecord>(i);
        if (!PassesDataFilter(settings, d)) {
            ++hidden;
            hiddenWorst = WorseStatus(hiddenWorst, d.hdr.status);
            return;
        }
        NodeInfo info;
        info.kind = kNodeDataSet;
        info.key = NodeKey(glid, {unit, point, measureId, d.hdr.id});
        info.picture = MeasurePicture(d.descriptor);
        info.status = StatusPicture(d.hdr.status);
        info.dataIndex = i;
        if (checkBoxes) info.check = d.checked() ? CheckState::Checked : CheckState::Unchecked;
        Add(parent, info, i, false, true);
    });
    if (hidden) {
        NodeInfo info;
        info.kind = kNodeHiddenData;
        info.key = NodeKey(glid, {unit, point, measureId});
        info.label = HiddenLabel(hidden);
        info.picture = measurePicture;
        info.status = StatusPicture(hiddenWorst);
        Add(parent, info, 0, false);
    }
}

// ---- Routes --------------------------------------------------------------------------------

namespace {

// The (point, measure) pairs that a route takes and that still exist.
std::set<std::pair<uint16_t, uint16_t>> RouteAssignments(CTandrelDoc& doc, uint32_t routeIndex) {
    std::set<std::pair<uint16_t, uint16_t>> out;
    IndexEntry route;
    if (!EntryOf(doc, Table::Route, routeIndex, route)) return out;
    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    EachLive(assignments, 2, NodeKey(route.glid, {route.ids[0], route.ids[1]}), [&](uint32_t a) {
        const MeasureInRouteRecord& r = *assignments.Get<MeasureInRouteRecord>(a);
        if (doc.Find(Table::Point, route.glid, {route.ids[0], r.measurePoint}) &&
            doc.Find(Table::Measure, route.glid, {route.ids[0], r.measurePoint, r.measureId}))
            out.emplace(r.measurePoint, r.measureId);
    });
    return out;
}

}  // namespace

uint8_t DatabaseTree::RouteStatus(uint32_t routeIndex) {
    IndexEntry route;
    if (!EntryOf(m_doc, Table::Route, routeIndex, route)) return kStatusNoData;
    CTableFile& measures = m_doc.table(Table::Measure);
    uint8_t worst = kStatusNoData;
    for (const auto& [point, measure] : RouteAssignments(m_doc, routeIndex)) {
        const uint32_t m = m_doc.Find(Table::Measure, route.glid, {route.ids[0], point, measure});
        worst = WorseStatus(worst, measures.GetRecord(m)[1]);
    }
    return worst;
}

void DatabaseTree::MakeRoutes(NodeId parent, uint32_t unitIndex) {
    IndexEntry unit;
    if (!EntryOf(m_doc, Table::Unit, unitIndex, unit)) return;
    CTableFile& routes = m_doc.table(Table::Route);
    EachLive(routes, 1, NodeKey(unit.glid, {unit.ids[0]}), [&](uint32_t r) {
        const RouteRecord& route = *routes.Get<RouteRecord>(r);
        NodeInfo info;
        info.kind = kNodeRoute;
        info.key = NodeKey(unit.glid, {unit.ids[0], route.hdr.id});
        info.label = ShownText(route.name);
        info.picture = kPictureRoute;
        info.status = StatusPicture(RouteStatus(r));
        Add(parent, info, r, !RouteAssignments(m_doc, r).empty());
    });
}

void DatabaseTree::MakeRoutePoints(NodeId parent, uint32_t routeIndex) {
    IndexEntry route;
    if (!EntryOf(m_doc, Table::Route, routeIndex, route)) return;
    const auto assigned = RouteAssignments(m_doc, routeIndex);
    if (assigned.empty()) return;
    CTableFile& points = m_doc.table(Table::Point);
    // In the order of the unit's points, not of the assignments.
    EachLive(points, 1, NodeKey(route.glid, {route.ids[0]}), [&](uint32_t p) {
        const PointRecord& point = *points.Get<PointRecord>(p);
        const auto first = assigned.lower_bound({point.hdr.id, 0});
        if (first == assigned.end() || first->first != point.hdr.id) return;
        NodeInfo info;
        info.kind = kNodeRoutePoint;
        info.key = NodeKey(route.glid, {route.ids[0], point.hdr.id});
        info.label = ShownText(point.name);
        info.picture = PointPicture(point.kind, point.direction);
        info.status = StatusPicture(point.hdr.status);
        info.parameter = routeIndex;
        info.secondary = route.ids[1];
        Add(parent, info, p, true);
    });
}

void DatabaseTree::MakeRouteMeasures(NodeId parent, uint32_t routeIndex, uint32_t pointIndex) {
    IndexEntry route;
    if (!EntryOf(m_doc, Table::Route, routeIndex, route)) return;
    IndexEntry point;
    if (!EntryOf(m_doc, Table::Point, pointIndex, point)) return;
    const auto assigned = RouteAssignments(m_doc, routeIndex);
    CTableFile& measures = m_doc.table(Table::Measure);
    EachLive(measures, 2, NodeKey(point.glid, {point.ids[0], point.ids[1]}), [&](uint32_t m) {
        const MeasureRecord& measure = *measures.Get<MeasureRecord>(m);
        if (!assigned.count({point.ids[1], measure.hdr.id})) return;
        NodeInfo info;
        info.kind = kNodeRouteMeasure;
        info.key = NodeKey(point.glid, {point.ids[0], point.ids[1], measure.hdr.id});
        info.label = ShownText(measure.name);
        info.picture = MeasurePicture(measure.descriptor);
        info.status = StatusPicture(measure.hdr.status);
        info.secondary = route.ids[1];
        Add(parent, info, m, false);
    });
}

void DatabaseTree::MakeBalancingJobs(NodeId parent, uint32_t unitIndex) {
    IndexEntry unit;
    if (!EntryOf(m_doc, Table::Unit, unitIndex, unit)) return;
    CTableFile& balance = m_doc.table(Table::Balance);
    EachLive(balance, 1, NodeKey(unit.glid, {unit.ids[0]}), [&](uint32_t b) {
        const BalanceRecord& job = *balance.Get<BalanceRecord>(b);
        NodeInfo info;
        info.kind = kNodeBalance;
        info.key = NodeKey(unit.glid, {unit.ids[0], job.hdr.id});
        info.label = ShownText(job.name);
        info.picture = kPictureBalanceJob;
        info.status = kNoStatusPicture;
        Add(parent, info, b, false);
    });
}

}  // namespace tandrel
