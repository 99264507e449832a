/*
 * Holds the measure-kind filter mapping and two editable choices: the measures of a unit assigned
 * to a route, and the points of a scheme. RouteMeasureChoice::Open reads the unit's live points
 * and measures into a candidate list and every record of the route's group into assignments. Fill
 * splits the candidates into a train tree of unassigned measures and a route tree of assigned
 * ones. Ticking, filtering and the move calls change only memory; Apply checks that the table is
 * unchanged since Open, then appends, keys and flags records. SetRouteMeasures drives the same
 * steps as a user would, and SchemePointChoice hands its ticked points to AssignPointsToScheme.
 */
#include "editing/RouteAssignment.h"

#include <algorithm>
#include <cstring>

#include "editing/StructureCascade.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace editing_detail;

namespace {

// The nine kind items are the data filter pane's items after its two time
// window items: same labels, pictures and bits.
constexpr size_t kFirstKindItem = 2;
// Fails the build when the item count after the time-window items differs from the choice's tick
// array size.
static_assert(kFilterItems.size() - kFirstKindItem == MeasureKindChoice{}.ticked.size());

// Relies on Fill placing each point directly above its measures, so the scan stops at the next
// point. Ticked and unticked measures together give mixed; a point with no measures keeps its own
// state.
uint8_t CombinedState(const std::vector<ChoiceNode>& tree, size_t point) {
    bool anyTicked = false, anyUnticked = false;
    for (size_t i = point + 1; i < tree.size() && tree[i].kind == kNodeMeasure; ++i) {
        if (tree[i].state == kChoiceTicked)
            anyTicked = true;
        else
            anyUnticked = true;
    }
    if (anyTicked && anyUnticked) return kChoiceMixed;
    if (anyTicked) return kChoiceTicked;
    if (anyUnticked) return kChoiceUnticked;
    return tree[point].state;
}

// The record at pointIndex is dereferenced directly, so callers pass indexes from a live walk of
// the point table.
ChoiceNode PointNode(CTandrelDoc& doc, Glid glid, uint16_t unitId, uint32_t pointIndex) {
    const auto* p = doc.table(Table::Point).Get<PointRecord>(pointIndex);
    ChoiceNode n;
    n.kind = kNodePoint;
    n.pointId = p->hdr.id;
    n.key = MakeKeyFromIds(1, glid, {unitId, p->hdr.id});
    n.recordIndex = pointIndex;
    n.label = ShownText(p->name);
    n.picture = PointPicture(p->kind, p->direction);
    return n;
}

// The live records of a group in table order.
template <typename Fn>
void ForEachLive(CTableFile& tf, int slots, const ObjectKey& key, Fn&& fn) {
    tf.ForEachInGroup(slots, key, [&](uint32_t i) {
        // A nonzero flags field marks a live record.
        if (tf.GetIndexEntry(i)->flags) fn(i);
    });
}

std::string NotOpenedText() {
    return LoadString(str::kChoiceNotOpened);
}

}  // namespace

// ---- The measure kind filter ------------------------------------------------------------

std::span<const FilterItem> MeasureKindItems() {
    // Drops the two time-window items at the front of the filter pane's list.
    return std::span<const FilterItem>(kFilterItems).subspan(kFirstKindItem);
}

uint32_t MeasureKindItemsMask() {
    uint32_t mask = 0;
    // The OR of every kind item's bit: the bits Filter is allowed to act on.
    for (const FilterItem& item : MeasureKindItems()) mask |= item.value;
    return mask;
}

// Spectra and waveforms split by range type. A waveform range that is neither up to synchronous
// nor envelope gets 0, and so no filter ever matches it.
uint32_t MeasureKindBit(uint8_t type, uint8_t range) {
    switch (type) {
        case kMeasureManual:
            return kFilterManual;
        case kMeasureOverall:
            return kFilterOverall;
        case kMeasurePeakFactor:
            return kFilterPeakFactor;
        case kMeasureExcess:
            return kFilterExcess;
        case kMeasureAmplitudePhase:
            return kFilterAmplitudePhase;
        case kMeasureSpectrum:
            return range == kRangeEnvelope      ? kFilterEnvelopeSpectra
                   : range == kRangeThirdOctave ? kFilterThirdOctave
                                                : kFilterSpectra;
        case kMeasureWaveform:
            return range <= kRangeSynchronous ? kFilterWaveform
                   : range == kRangeEnvelope  ? kFilterEnvelopeWaveform
                                              : 0;
        default:
            return 0;
    }
}

MeasureKindChoice MeasureKindChoice::FromMask(uint32_t mask) {
    MeasureKindChoice c;
    const auto items = MeasureKindItems();
    // Each item is ticked when its bit appears in the mask.
    for (size_t i = 0; i < items.size(); ++i) c.ticked[i] = (mask & items[i].value) != 0;
    return c;
}

uint32_t MeasureKindChoice::mask() const {
    uint32_t sum = 0;
    const auto items = MeasureKindItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (ticked[i]) sum += items[i].value;
    return sum;
}

uint32_t RememberedMeasureKinds() {
    // Reads back the mask that Filter stores on every non-cancelled call.
    return static_cast<uint32_t>(Settings().size(kSizeMeasureTypeFilter));
}

// ---- Route measures ---------------------------------------------------------------------

bool RouteMeasureChoice::Open(UnitRef unit, uint16_t routeId) {
    // Clears everything first, so a failed Open leaves a closed choice with only m_error set.
    m_open = false;
    m_error.clear();
    m_candidates.clear();
    m_assignments.clear();
    m_train.clear();
    m_route.clear();

    m_unitIndex = FindUnit(m_doc, unit);
    // FindUnit returns 0 when the unit is not found.
    if (!m_unitIndex) {
        m_error = NoSuchUnitText(unit.id);
        return false;
    }
    m_unitId = unit.id;
    m_routeId = routeId;
    m_glid = m_doc.table(Table::Unit).Get<UnitRecord>(m_unitIndex)->hdr.glid;
    const std::string unitName = UnitName(m_doc, m_unitIndex);
    m_routeIndex = m_doc.Find(Table::Route, m_glid, {m_unitId, routeId});
    if (!m_routeIndex) {
        m_error =
            FormatText(LoadString(str::kNoSuchRoute).c_str(), unitName.c_str(), unsigned{routeId});
        return false;
    }
    CTableFile& assignments = m_doc.table(Table::MeasureInRoute);
    // A closed assignment table cannot be read, so Open refuses before building any tree.
    if (!assignments.isOpen()) {
        const std::string reason = FormatText(LoadString(str::kTableNotOpen).c_str(),
                                              m_doc.tableFileName(Table::MeasureInRoute).c_str());
        m_error = FormatText(LoadString(str::kRouteChoiceNotOpened).c_str(), unitName.c_str(),
                             RouteName(m_doc, m_routeIndex).c_str(), reason.c_str());
        return false;
    }

    // Every live measure of every live point of the unit, in table order.
    CTableFile& points = m_doc.table(Table::Point);
    CTableFile& measures = m_doc.table(Table::Measure);
    std::vector<uint32_t> pointIndexes;
    // Points are keyed by unit at level 0, and each point's measures by unit and point at level 1.
    ForEachLive(points, 1, MakeKeyFromIds(0, m_glid, {m_unitId}),
                [&](uint32_t i) { pointIndexes.push_back(i); });
    for (uint32_t pi : pointIndexes) {
        const ChoiceNode point = PointNode(m_doc, m_glid, m_unitId, pi);
        // The point node goes in just before its measures; Fill and CombinedState depend on that
        // order.
        m_candidates.push_back(point);
        ForEachLive(measures, 2, MakeKeyFromIds(1, m_glid, {m_unitId, point.pointId}),
                    [&](uint32_t mi) {
                        const auto* m = measures.Get<MeasureRecord>(mi);
                        ChoiceNode n;
                        n.kind = kNodeMeasure;
                        n.pointId = point.pointId;
                        n.measureId = m->hdr.id;
                        n.key = MakeKeyFromIds(2, m_glid, {m_unitId, point.pointId, m->hdr.id});
                        n.recordIndex = mi;
                        n.label = ShownText(m->name);
                        n.measureType = m->descriptor.measureType;
                        n.rangeType = m->descriptor.rangeType;
                        n.picture = MeasurePicture(n.measureType, n.rangeType, m->descriptor.mode);
                        // Zero for kinds without a filter bit.
                        n.kindBit = MeasureKindBit(n.measureType, n.rangeType);
                        m_candidates.push_back(n);
                    });
    }

    // Every record of the route's group, deleted ones too: they keep their
    // IDs taken and may be revived.
    assignments.ForEachInGroup(2, MakeKeyFromIds(1, m_glid, {m_unitId, routeId}), [&](uint32_t i) {
        const auto* a = assignments.Get<MeasureInRouteRecord>(i);
        Assignment s;
        s.index = i;
        s.id = a->hdr.id;
        s.pointId = a->measurePoint;
        s.measureId = a->measureId;
        // liveBefore keeps the flag as read. Apply compares it with `live` to know which flags to
        // write, and Stale uses it to spot outside changes.
        s.live = s.liveBefore = a->hdr.valid != 0;
        m_assignments.push_back(s);
    });
    // Stale compares this count to detect records appended by anyone else.
    m_tableCount = assignments.count();
    m_open = true;
    Fill();
    return true;
}

// Deleted assignments stay in the list so their IDs can be revived, but they do not count as
// assigned.
bool RouteMeasureChoice::Assigned(uint16_t pointId, uint16_t measureId) const {
    return std::any_of(m_assignments.begin(), m_assignments.end(), [&](const Assignment& a) {
        return a.live && a.pointId == pointId && a.measureId == measureId;
    });
}

// Rebuilds both trees from the candidates, so ticks made earlier are dropped. Each point's tree
// index resets at the point, so a point appears at most once per tree. For point P with measures A
// (assigned), B and C (assigned): the route tree is P, A, C, with both measures pointing to P's
// index, and the train tree is P, B.
void RouteMeasureChoice::Fill() {
    m_train.clear();
    m_route.clear();
    int trainPoint = -1, routePoint = -1;
    const ChoiceNode* point = nullptr;
    for (const ChoiceNode& n : m_candidates) {
        if (n.kind == kNodePoint) {
            point = &n;
            trainPoint = routePoint = -1;
            continue;
        }
        const bool assigned = Assigned(n.pointId, n.measureId);
        std::vector<ChoiceNode>& tree = assigned ? m_route : m_train;
        int& parent = assigned ? routePoint : trainPoint;
        // A point shows in a tree only above its first measure there.
        if (parent < 0) {
            parent = static_cast<int>(tree.size());
            tree.push_back(*point);
        }
        tree.push_back(n);
        tree.back().parent = parent;
    }
}

void RouteMeasureChoice::RecountPoints(std::vector<ChoiceNode>& tree) {
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].kind == kNodePoint) tree[i].state = CombinedState(tree, i);
}

void RouteMeasureChoice::Click(ChoiceSide side, size_t node) {
    std::vector<ChoiceNode>& t = tree(side);
    if (node >= t.size()) return;
    // Anything not ticked, mixed included, becomes ticked.
    const uint8_t state = t[node].state == kChoiceTicked ? kChoiceUnticked : kChoiceTicked;
    t[node].state = state;
    // A point passes its new state to all its measures; a measure makes its point recompute.
    if (t[node].kind == kNodePoint) {
        for (size_t i = node + 1; i < t.size() && t[i].kind == kNodeMeasure; ++i)
            t[i].state = state;
    } else {
        const auto parent = static_cast<size_t>(t[node].parent);
        t[parent].state = CombinedState(t, parent);
    }
}

bool RouteMeasureChoice::SetTicked(ChoiceSide side, uint16_t pointId, uint16_t measureId,
                                   bool ticked) {
    std::vector<ChoiceNode>& t = tree(side);
    for (ChoiceNode& n : t) {
        // Only the first matching measure in the chosen tree changes; false means it is not shown
        // there.
        if (n.kind != kNodeMeasure || n.pointId != pointId || n.measureId != measureId) continue;
        n.state = ticked ? kChoiceTicked : kChoiceUnticked;
        const auto parent = static_cast<size_t>(n.parent);
        t[parent].state = CombinedState(t, parent);
        return true;
    }
    return false;
}

void RouteMeasureChoice::SetAll(ChoiceSide side, bool ticked) {
    // Points are set too, so the tree stays consistent without a recount.
    for (ChoiceNode& n : tree(side)) n.state = ticked ? kChoiceTicked : kChoiceUnticked;
}

void RouteMeasureChoice::Filter(ChoiceSide side, KindFilterResult result, uint32_t mask) {
    // A cancelled dialog neither stores the mask nor changes any tick.
    if (result == KindFilterResult::Cancel) return;
    Settings().setSize(kSizeMeasureTypeFilter, static_cast<int32_t>(mask));
    // The dialog can only return the bits of its items: manual entry never.
    const uint32_t kinds = mask & MeasureKindItemsMask();
    std::vector<ChoiceNode>& t = tree(side);
    // Measures of a chosen kind are ticked by Insert and unticked otherwise. Other measures keep
    // their state, so their points are recounted afterwards.
    for (ChoiceNode& n : t)
        if (n.kind == kNodeMeasure && (n.kindBit & kinds))
            n.state = result == KindFilterResult::Insert ? kChoiceTicked : kChoiceUnticked;
    RecountPoints(t);
}

bool RouteMeasureChoice::MoveToRoute() {
    bool changed = false;
    for (const ChoiceNode& n : m_train) {
        if (n.kind != kNodeMeasure || n.state != kChoiceTicked) continue;
        // An existing assignment, deleted ones included, is reused, so a measure that returns gets
        // its old record and ID back.
        auto it =
            std::find_if(m_assignments.begin(), m_assignments.end(), [&](const Assignment& a) {
                return a.pointId == n.pointId && a.measureId == n.measureId;
            });
        if (it != m_assignments.end()) {
            changed = changed || !it->live;
            it->live = true;
            continue;
        }
        // A new assignment keeps index 0 until Apply appends its record.
        Assignment fresh;
        fresh.pointId = n.pointId;
        fresh.measureId = n.measureId;
        fresh.live = true;
        m_assignments.push_back(fresh);
        changed = true;
    }
    if (changed) Fill();
    return changed;
}

// Assignments are only marked not live and stay in the list, so Apply can clear their records'
// flags.
bool RouteMeasureChoice::MoveToTrain() {
    bool changed = false;
    for (const ChoiceNode& n : m_route) {
        if (n.kind != kNodeMeasure || n.state != kChoiceTicked) continue;
        for (Assignment& a : m_assignments) {
            if (a.pointId != n.pointId || a.measureId != n.measureId) continue;
            changed = changed || a.live;
            a.live = false;
        }
    }
    if (changed) Fill();
    return changed;
}

size_t RouteMeasureChoice::pendingAppends() const {
    // Index 0 marks an assignment that has no record in the table yet.
    return static_cast<size_t>(std::count_if(m_assignments.begin(), m_assignments.end(),
                                             [](const Assignment& a) { return a.index == 0; }));
}

// Why the table no longer matches what the choice read, or "".
std::string RouteMeasureChoice::Stale() {
    CTableFile& tf = m_doc.table(Table::MeasureInRoute);
    if (!tf.isOpen())
        return FormatText(LoadString(str::kTableNotOpen).c_str(),
                          m_doc.tableFileName(Table::MeasureInRoute).c_str());
    const ObjectKey route = MakeKeyFromIds(1, m_glid, {m_unitId, m_routeId});
    const IndexEntry* r = m_doc.table(Table::Route).GetIndexEntry(m_routeIndex);
    // The route must still be live with the same key, and the table's count must be unchanged.
    bool same = r && r->flags && KeysEqualToLevel(1, *r, route) && tf.count() == m_tableCount;
    for (const Assignment& a : m_assignments) {
        // New assignments come after those read in Open, so the check ends at the first one
        // without an index.
        if (!same || !a.index) break;
        const IndexEntry* e = tf.GetIndexEntry(a.index);
        // Each record read must still carry the same liveness, route key and ID.
        same = e && (e->flags != 0) == a.liveBefore && KeysEqualToLevel(1, *e, route) &&
               e->ids[2] == a.id;
    }
    return same ? std::string() : LoadString(str::kRouteChangedMeanwhile);
}

EditResult RouteMeasureChoice::Refused(const std::string& reason) {
    return Refuse(FormatText(LoadString(str::kRouteMeasuresNotChanged).c_str(),
                             UnitName(m_doc, m_unitIndex).c_str(),
                             RouteName(m_doc, m_routeIndex).c_str(), reason.c_str()));
}

EditResult RouteMeasureChoice::Apply() {
    // Refuses until a successful Open.
    if (!m_open) return Refuse(NotOpenedText());
    if (auto why = Stale(); !why.empty()) return Refused(why);
    CTableFile& tf = m_doc.table(Table::MeasureInRoute);

    // The new records' IDs, as each would have been given when its measure
    // moved: the smallest one that no record of the group, deleted or
    // appended before it, carries.
    std::vector<bool> taken(0x10000, false);
    for (const Assignment& a : m_assignments)
        if (a.index) taken[a.id] = true;
    std::vector<Assignment*> fresh;
    std::vector<uint16_t> ids;
    for (Assignment& a : m_assignments) {
        if (a.index) continue;
        uint32_t id = 1;
        while (id < 0xFFFF && taken[id]) ++id;
        if (id == 0xFFFF) return Refused(LoadString(str::kNoFreeId));
        taken[id] = true;
        fresh.push_back(&a);
        ids.push_back(static_cast<uint16_t>(id));
    }

    // Appends first, each as a deleted record of no route, so that a table
    // that stops growing part-way leaves no record any route can see.
    std::vector<uint32_t> appended;
    for (const Assignment* a : fresh) {
        MeasureInRouteRecord image;
        // The 0xFF fill sets every field not named below. Zero route slots keep the record out of
        // every route's group.
        std::memset(&image, 0xFF, sizeof image);
        image.hdr.id = 0;
        image.hdr.glid = m_glid;
        image.hdr.slot[0] = 0;
        image.hdr.slot[1] = 0;
        image.measureGlid = m_glid;
        image.measureUnit = m_unitId;
        image.measurePoint = a->pointId;
        image.measureId = a->measureId;
        const uint32_t index = tf.AppendRecord(&image);
        // AppendRecord returns 0 on failure. Records already appended stay deleted, and updating
        // the count keeps Stale from treating them as an outside change.
        if (!index) {
            const std::string reason = CreateFailedText(tf);
            m_tableCount = tf.count();  // the records left behind are nobody's
            return Refused(reason);
        }
        // Marked deleted at once, so the record stays invisible until the flag pass below.
        tf.SetValidFlag(index, 0);
        appended.push_back(index);
    }

    // Nothing can fail from here on: keys, then flags, each record and its
    // index entry together. Removals go before additions, so no measure is
    // ever taken twice.
    for (size_t k = 0; k < fresh.size(); ++k) {
        auto* rec = tf.Get<MeasureInRouteRecord>(appended[k]);
        rec->hdr.id = ids[k];
        rec->hdr.slot[0] = m_unitId;
        rec->hdr.slot[1] = m_routeId;
        // The key fields changed in the record, so its index entry is refreshed to match.
        tf.RefreshIndexEntry(appended[k]);
        // Storing the index and ID makes these assignments read like loaded ones on a later Apply.
        fresh[k]->index = appended[k];
        fresh[k]->id = ids[k];
    }
    uint32_t removed = 0;
    for (const Assignment& a : m_assignments)
        if (a.liveBefore && !a.live) {
            tf.SetValidFlag(a.index, 0);
            ++removed;
        }
    for (Assignment& a : m_assignments) {
        // Sets the flag for revived and new assignments alike, then records the new liveness as
        // the baseline for Stale.
        if (a.live && !a.liveBefore) tf.SetValidFlag(a.index, 1);
        a.liveBefore = a.live;
    }
    m_tableCount = tf.count();

    RecountRoute(m_doc, m_routeIndex);
    m_doc.SetModified();
    m_doc.Log(LogFormat("Add measure(s) to way '%s'", RouteName(m_doc, m_routeIndex).c_str()), 2);
    // The result selects the route node and reports how many assignments were removed.
    EditResult r = Done(m_routeIndex, m_routeId);
    r.select = Selection(kNodeRoute, 1, m_glid, {m_unitId, m_routeId});
    r.removed[static_cast<int>(Table::MeasureInRoute)] = removed;
    return r;
}

EditResult SetRouteMeasures(CTandrelDoc& doc, UnitRef unit, uint16_t routeId,
                            const std::vector<RouteMeasureRef>& measures) {
    // Refuses when NotSavedYet reports a reason.
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    RouteMeasureChoice choice(doc);
    if (!choice.Open(unit, routeId)) return Refuse(choice.error());
    const uint32_t unitIndex = FindUnit(doc, unit);
    const std::string unitName = UnitName(doc, unitIndex);
    auto shown = [&](const RouteMeasureRef& m, ChoiceSide side) {
        const auto& t = choice.nodes(side);
        return std::any_of(t.begin(), t.end(), [&](const ChoiceNode& n) {
            return n.kind == kNodeMeasure && n.pointId == m.pointId && n.measureId == m.measureId;
        });
    };
    // Every requested measure must show in one of the trees, meaning it is a live measure of a
    // live point of the unit. A missing point gives one message; a missing measure of an existing
    // point gives another.
    for (const RouteMeasureRef& m : measures) {
        if (shown(m, ChoiceSide::Train) || shown(m, ChoiceSide::Route)) continue;
        const uint32_t pointIndex = doc.Find(Table::Point, choice.glid(), {unit.id, m.pointId});
        if (!pointIndex)
            return Refuse(FormatText(LoadString(str::kNoSuchPoint).c_str(), unitName.c_str(),
                                     unsigned{m.pointId}));
        return Refuse(FormatText(LoadString(str::kNoSuchMeasure).c_str(), unitName.c_str(),
                                 PointName(doc, pointIndex).c_str(), unsigned{m.measureId}));
    }
    auto wanted = [&](const ChoiceNode& n) {
        return std::any_of(measures.begin(), measures.end(), [&](const RouteMeasureRef& m) {
            return m.pointId == n.pointId && m.measureId == n.measureId;
        });
    };
    // As the user would: tick what is to go in each tree, then press its button.
    auto move = [&](ChoiceSide side, bool keepWanted) {
        std::vector<RouteMeasureRef> ticks;
        for (const ChoiceNode& n : choice.nodes(side))
            if (n.kind == kNodeMeasure && wanted(n) != keepWanted)
                ticks.push_back({n.pointId, n.measureId});
        for (const RouteMeasureRef& m : ticks) choice.SetTicked(side, m.pointId, m.measureId, true);
    };
    // Example: the route holds A and B, and B and C are wanted. A is ticked and moved to the
    // train; that refill clears the ticks, then C is ticked and moved, leaving B and C in the
    // route.
    move(ChoiceSide::Route, true);
    choice.MoveToTrain();
    move(ChoiceSide::Train, false);
    choice.MoveToRoute();
    return choice.Apply();
}

// ---- Scheme points ----------------------------------------------------------------------

bool SchemePointChoice::Open(UnitRef unit, uint16_t schemeId) {
    // Clears the points first, so a failed Open leaves an empty, closed choice.
    m_open = false;
    m_error.clear();
    m_points.clear();
    const uint32_t unitIndex = FindUnit(m_doc, unit);
    if (!unitIndex) {
        m_error = NoSuchUnitText(unit.id);
        return false;
    }
    m_unitId = unit.id;
    m_schemeId = schemeId;
    m_glid = m_doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    // The scheme must exist for the unit before any point is listed.
    if (!m_doc.Find(Table::Schem, m_glid, {m_unitId, schemeId})) {
        m_error = FormatText(LoadString(str::kNoSuchScheme).c_str(),
                             UnitName(m_doc, unitIndex).c_str(), unsigned{schemeId});
        return false;
    }
    CTableFile& points = m_doc.table(Table::Point);
    ForEachLive(points, 1, MakeKeyFromIds(0, m_glid, {m_unitId}), [&](uint32_t i) {
        ChoiceNode n = PointNode(m_doc, m_glid, m_unitId, i);
        // A point starts ticked when the scheme already holds a record for it.
        if (m_doc.Find(Table::PointInSchem, m_glid, {m_unitId, schemeId, n.pointId}))
            n.state = kChoiceTicked;
        m_points.push_back(n);
    });
    m_open = true;
    return true;
}

void SchemePointChoice::Click(size_t node) {
    // Out-of-range nodes are ignored; a ticked point becomes unticked and any other state becomes
    // ticked.
    if (node < m_points.size())
        m_points[node].state =
            m_points[node].state == kChoiceTicked ? kChoiceUnticked : kChoiceTicked;
}

bool SchemePointChoice::SetTicked(uint16_t pointId, bool ticked) {
    // Only the first point with the ID changes; false when the unit has no such live point.
    for (ChoiceNode& n : m_points)
        if (n.pointId == pointId) {
            n.state = ticked ? kChoiceTicked : kChoiceUnticked;
            return true;
        }
    return false;
}

void SchemePointChoice::SetAll(bool ticked) {
    for (ChoiceNode& n : m_points) n.state = ticked ? kChoiceTicked : kChoiceUnticked;
}

// Returns the IDs in table order.
std::vector<uint16_t> SchemePointChoice::TickedPoints() const {
    std::vector<uint16_t> ids;
    for (const ChoiceNode& n : m_points)
        if (n.state == kChoiceTicked) ids.push_back(n.pointId);
    return ids;
}

EditResult SchemePointChoice::Apply() {
    if (!m_open) return Refuse(NotOpenedText());
    // Applies through AssignPointsToScheme with the ticked points.
    return AssignPointsToScheme(m_doc, UnitRef(m_unitId, m_glid), m_schemeId, TickedPoints());
}

}  // namespace tandrel
