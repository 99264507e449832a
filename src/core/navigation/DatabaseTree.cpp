/*
 * Builds and serves the database tree lazily. Rebuild clears down to the root, aligns measure
 * records with their points, rolls the statuses up and makes only the root's children.
 * MakeChildren picks a Make function by node kind; each appends children through Add, so a node's
 * children always hold consecutive ids from firstChild. Find walks down from the root, testing
 * children with Matches and descending only where Contains allows, making nodes as it goes.
 * SetChecked writes the check state into data records or comparison slots, then pushes it down the
 * made subtree and recomputes each ancestor.
 */
#include "navigation/DatabaseTree.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "editing/DataFilter.h"
#include "editing/DataStatus.h"
#include "navigation/DatabaseTreeDetail.h"
#include "navigation/DatabaseTreeRules.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace tree_detail;

namespace {

// Compares the GLID and ID slots 0 through level; a level of -1 compares the GLID alone.
bool SameKey(const ObjectKey& a, const ObjectKey& b, int level) {
    if (a.glid != b.glid) return false;
    for (int k = 0; k <= level; ++k)
        if (a.ids[k] != b.ids[k]) return false;
    return true;
}

// The slot that the object's own ID fills in the key of a node kind; -1 for
// kinds that only one node has.
int KeyLevel(uint16_t kind) {
    // Kinds that reach the default, such as the roots, give -1, which Matches treats as never
    // matching.
    switch (kind) {
        case kNodeUnit:
        case kNodeSchemeGroup:
        case kNodePointGroup:
        case kNodeRouteGroup:
        case kNodeBalanceGroup:
        case kNodeComparison:
            return 0;
        case kNodeScheme:
        case kNodePoint:
        case kNodeRoute:
        case kNodeRoutePoint:
        case kNodeBalance:
        case kNodeFreeBalance:
            return 1;
        case kNodeSchemePoint:
        case kNodeMeasure:
        case kNodeRouteMeasure:
        case kNodeHiddenData:
            return 2;
        case kNodeDataSet:
        case kNodeFreeDataSet:
        case kNodeComparisonEntry:
            return 3;
        default:
            return -1;
    }
}

bool OneOf(uint16_t kind, std::initializer_list<uint16_t> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// Clear leaves the root at id 0, so kTreeRoot is valid from construction on.
DatabaseTree::DatabaseTree(CTandrelDoc& doc) : m_doc(doc) {
    Clear();
}

void DatabaseTree::Clear() {
    m_nodes.clear();
    Node root;
    // Marked made so that an empty tree, with no database open, reports no children and never
    // calls MakeTopLevel.
    root.made = true;
    m_nodes.push_back(std::move(root));
}

void DatabaseTree::Progress(int percent, const std::string& text) {
    if (m_doc.hooks().progress) m_doc.hooks().progress(percent, text);
}

void DatabaseTree::Rebuild() {
    Clear();
    // Without an open unit table the tree keeps only the root.
    if (!m_doc.table(Table::Unit).isOpen()) return;
    const std::string loading = LoadString(str::kDatabaseLoading);
    Progress(0, loading);
    // Runs before any node is made, so the nodes made below read the aligned channels.
    AlignMeasuresWithPoints();
    const DbSettings& settings = m_doc.settings();
    StatusRollUp how;
    how.measureRule = MeasureStatusRule::NewestDataSet;
    // The data filter decides which data sets may supply a measure's newest status; settings are
    // read by reference during the roll-up.
    how.shown = [&settings](const DataRecord& d) { return PassesDataFilter(settings, d); };
    RollUpStatuses(m_doc, how);
    Progress(60, loading);
    // Clear marked the root made; clearing the flag lets MakeChildren build the top level now.
    node(kTreeRoot).made = false;
    MakeChildren(kTreeRoot);
    Progress(101, std::string());
}

// A measure measures on its point's channel, and a point of manual entry can
// only carry manual-entry measures, whatever an older program or the
// instrument left in the record.
void DatabaseTree::AlignMeasuresWithPoints() {
    CTableFile& units = m_doc.table(Table::Unit);
    CTableFile& points = m_doc.table(Table::Point);
    CTableFile& measures = m_doc.table(Table::Measure);
    // Record numbers start at 1; index 0 is never visited.
    for (uint32_t u = 1; u < units.count(); ++u) {
        if (!LiveEntry(units, u)) continue;
        const IndexEntry unit = *units.GetIndexEntry(u);
        EachLive(points, 1, NodeKey(unit.glid, {unit.ids[0]}), [&](uint32_t p) {
            const PointRecord& point = *points.Get<PointRecord>(p);
            const uint8_t channel = point.hdr.qualifier;
            const bool manual = point.kind == kPointManual;
            // A measure's key is its point's unit ID (slot 0) followed by the point's own ID.
            EachLive(measures, 2, NodeKey(point.hdr.glid, {point.hdr.slot[0], point.hdr.id}),
                     [&](uint32_t m) {
                         MeasureRecord& measure = *measures.Get<MeasureRecord>(m);
                         if (manual && measure.descriptor.measureType != kMeasureManual)
                             measure.descriptor.measureType = kMeasureManual;
                         // Only a changed channel is pushed into the index entry; the type change
                         // above is written in the record alone.
                         if (measure.hdr.qualifier != channel) {
                             measure.hdr.qualifier = channel;
                             measures.RefreshIndexEntry(m);
                         }
                     });
        });
    }
}

// ---- Nodes ------------------------------------------------------------------------

NodeId DatabaseTree::Add(NodeId parent, const NodeInfo& info, uint32_t record, bool hasChildren,
                         bool lazyLabel) {
    // Ids grow with m_nodes, and a parent's children are added one after another once MakeChildren
    // has set firstChild, so the row is the distance from it: firstChild 7 and id 9 give row 2.
    const auto id = static_cast<NodeId>(m_nodes.size());
    Node n;
    n.info = info;
    n.parent = parent;
    n.row = id - node(parent).firstChild;
    n.record = record;
    n.hasChildren = hasChildren;
    // A node without children counts as made, so MakeChildren returns at once for it.
    n.made = !hasChildren;
    n.labelMade = !lazyLabel;
    m_nodes.push_back(std::move(n));
    return id;
}

bool DatabaseTree::hasChildren(NodeId id) const {
    if (!IsValid(id)) return false;
    const Node& n = node(id);
    // Before the children exist the stored hint answers; afterwards the real count does, which can
    // be 0 when every child was left out.
    return n.made ? n.childCount > 0 : n.hasChildren;
}

bool DatabaseTree::childrenMade(NodeId id) const {
    return IsValid(id) && node(id).made;
}

int DatabaseTree::childCount(NodeId id) {
    if (!IsValid(id)) return 0;
    MakeChildren(id);
    return static_cast<int>(node(id).childCount);
}

NodeId DatabaseTree::child(NodeId id, int row) {
    // childCount makes the children first, so firstChild is set before it is used.
    if (row < 0 || row >= childCount(id)) return kNoNode;
    return node(id).firstChild + static_cast<NodeId>(row);
}

std::vector<NodeId> DatabaseTree::children(NodeId id) {
    std::vector<NodeId> out;
    const int n = childCount(id);
    for (int r = 0; r < n; ++r) out.push_back(node(id).firstChild + static_cast<NodeId>(r));
    return out;
}

NodeId DatabaseTree::parent(NodeId id) const {
    return IsValid(id) ? node(id).parent : kNoNode;
}

int DatabaseTree::row(NodeId id) const {
    return IsValid(id) ? static_cast<int>(node(id).row) : -1;
}

const NodeInfo& DatabaseTree::info(NodeId id) {
    // Invalid ids get a shared empty NodeInfo instead of a reference into m_nodes.
    static const NodeInfo none;
    if (!IsValid(id)) return none;
    Node& n = node(id);
    // Labels asked for lazily are built on the first read and then kept.
    if (!n.labelMade) {
        MakeLabel(n);
        n.labelMade = true;
    }
    return n.info;
}

void DatabaseTree::MakeChildren(NodeId id) {
    Node& n = node(id);
    if (n.made) return;
    // Set before building, so a repeated call during or after the build makes nothing twice.
    n.made = true;
    // Every node the Make function below appends becomes a child, in order from here.
    n.firstChild = static_cast<NodeId>(m_nodes.size());
    switch (n.info.kind) {
        case kNodeTreeRoot:
            MakeTopLevel();
            break;
        case kNodeAnalysisRoot:
            MakeComparisons(id);
            break;
        case kNodeComparison:
            MakeComparisonEntries(id, static_cast<int>(n.info.parameter));
            break;
        case kNodeFreeDataRoot:
            MakeFreeData(id);
            break;
        case kNodeUnit:
            MakeUnitGroups(id, n.record);
            break;
        case kNodeSchemeGroup:
            MakeSchemes(id, n.record);
            break;
        case kNodeScheme:
            MakePlacements(id, n.record);
            break;
        case kNodePointGroup:
            MakePoints(id, n.record);
            break;
        case kNodePoint:
            MakeMeasures(id, n.record);
            break;
        case kNodeMeasure:
            MakeDataSets(id, n.record);
            break;
        case kNodeRouteGroup:
            MakeRoutes(id, n.record);
            break;
        case kNodeRoute:
            MakeRoutePoints(id, n.record);
            break;
        case kNodeRoutePoint:
            MakeRouteMeasures(id, n.info.parameter, n.record);
            break;
        case kNodeBalanceGroup:
            MakeBalancingJobs(id, n.record);
            break;
        // Kinds without a case, data sets among them, get no children.
        default:
            break;
    }
    // n is still valid after the appends because m_nodes is a deque; the count is how many nodes
    // the Make call added.
    n.childCount = static_cast<uint32_t>(m_nodes.size()) - n.firstChild;
}

void DatabaseTree::MakeLabel(Node& n) {
    CTableFile& data = m_doc.table(Table::Data);
    NodeInfo& info = n.info;
    // A dataIndex of 0 names no data set, so d stays null.
    const DataRecord* d = info.dataIndex ? data.Get<DataRecord>(info.dataIndex) : nullptr;
    switch (info.kind) {
        case kNodeDataSet:
            if (d) info.label = DataLabel(m_doc, *d, d->descriptor.mode == kModeSingle);
            break;
        case kNodeFreeDataSet:
            if (d) info.label = DataLabel(m_doc, *d, true);
            break;
        case kNodeComparisonEntry: {
            const ObjectKey& k = info.key;
            std::string label;
            // Find yields 0 when no record matches; a missing unit is shown as free data.
            if (const uint32_t u = m_doc.Find(Table::Unit, k.glid, {k.ids[0]}))
                label = ShownText(m_doc.table(Table::Unit).Get<UnitRecord>(u)->name);
            else
                label = LoadString(str::kFreeData);
            if (const uint32_t p = m_doc.Find(Table::Point, k.glid, {k.ids[0], k.ids[1]}))
                label += "/" + ShownText(m_doc.table(Table::Point).Get<PointRecord>(p)->name);
            if (const uint32_t m =
                    m_doc.Find(Table::Measure, k.glid, {k.ids[0], k.ids[1], k.ids[2]}))
                label += "/" + ShownText(m_doc.table(Table::Measure).Get<MeasureRecord>(m)->name);
            if (d) {
                label += "/" + DataLabel(m_doc, *d, true);
            } else {
                // The data set is gone: the slot still knows when it was recorded.
                RecordStamp stamp{};
                // The label falls back to the recording date kept in the comparison settings for
                // this comparison and slot.
                StampFromOleDate(m_doc.settings().compareDates[info.parameter][info.secondary],
                                 stamp);
                label += "/" + StampLabel(stamp);
            }
            info.label = std::move(label);
            break;
        }
        default:
            break;
    }
}

// ---- Finding a node --------------------------------------------------------------------------

bool DatabaseTree::Matches(NodeId id, const ObjectAddress& a) const {
    const NodeInfo& info = node(id).info;
    if (info.kind != a.kind) return false;
    switch (a.kind) {
        case kNodeAnalysisRoot:
        case kNodeFreeDataRoot:
            return true;
        case kNodeComparison:
            // Comparisons are told apart by slot 0 of their key alone.
            return info.key.ids[0] == a.key.ids[0];
        case kNodeComparisonEntry:
            // Besides the key to level 3, an entry must carry the same comparison number in slot 4
            // and the same slot.
            return SameKey(info.key, a.key, 3) && info.key.ids[4] == a.key.ids[4] &&
                   info.secondary == a.secondary;
        case kNodeRoutePoint:
        case kNodeRouteMeasure:
            // Route points and route measures also compare the route ID held in secondary.
            return SameKey(info.key, a.key, KeyLevel(a.kind)) && info.secondary == a.secondary;
        default:
            return KeyLevel(a.kind) >= 0 && SameKey(info.key, a.key, KeyLevel(a.kind));
    }
}

// Whether the object of the address lies somewhere below the node.
bool DatabaseTree::Contains(NodeId id, const ObjectAddress& a) const {
    const NodeInfo& info = node(id).info;
    const ObjectKey& k = a.key;
    switch (info.kind) {
        case kNodeAnalysisRoot:
            return OneOf(a.kind, {kNodeComparison, kNodeComparisonEntry});
        case kNodeComparison:
            return a.kind == kNodeComparisonEntry && k.ids[4] == info.parameter;
        case kNodeFreeDataRoot:
            return OneOf(a.kind, {kNodeFreeDataSet, kNodeFreeBalance}) ||
                   (a.kind == kNodeHiddenData && k.ids[0] == kFreeDataUnit);
        case kNodeUnit:
            // A unit holds only objects whose GLID and unit ID equal its own.
            return SameKey(info.key, k, 0) &&
                   OneOf(a.kind, {kNodeSchemeGroup, kNodeScheme, kNodeSchemePoint, kNodePointGroup,
                                  kNodePoint, kNodeMeasure, kNodeDataSet, kNodeHiddenData,
                                  kNodeRouteGroup, kNodeRoute, kNodeRoutePoint, kNodeRouteMeasure,
                                  kNodeBalanceGroup, kNodeBalance});
        case kNodeSchemeGroup:
            // Group kinds check no key: they are only reached below a unit whose Contains already
            // compared it.
            return OneOf(a.kind, {kNodeScheme, kNodeSchemePoint});
        case kNodeScheme:
            return a.kind == kNodeSchemePoint && k.ids[1] == info.key.ids[1];
        case kNodePointGroup:
            return OneOf(a.kind, {kNodePoint, kNodeMeasure, kNodeDataSet, kNodeHiddenData});
        case kNodePoint:
            return OneOf(a.kind, {kNodeMeasure, kNodeDataSet, kNodeHiddenData}) &&
                   k.ids[1] == info.key.ids[1];
        case kNodeMeasure:
            return OneOf(a.kind, {kNodeDataSet, kNodeHiddenData}) && k.ids[2] == info.key.ids[2];
        case kNodeRouteGroup:
            return OneOf(a.kind, {kNodeRoute, kNodeRoutePoint, kNodeRouteMeasure});
        case kNodeRoute:
            return OneOf(a.kind, {kNodeRoutePoint, kNodeRouteMeasure}) &&
                   a.secondary == info.key.ids[1];
        case kNodeRoutePoint:
            return a.kind == kNodeRouteMeasure && k.ids[1] == info.key.ids[1];
        case kNodeBalanceGroup:
            return a.kind == kNodeBalance;
        default:
            return false;
    }
}

NodeId DatabaseTree::FindUnder(NodeId id, const ObjectAddress& a) {
    const int n = childCount(id);
    const NodeId first = node(id).firstChild;
    // Direct children are tested first, so a match one level down ends the search before any
    // deeper subtree is made.
    for (int r = 0; r < n; ++r)
        if (Matches(first + static_cast<NodeId>(r), a)) return first + static_cast<NodeId>(r);
    for (int r = 0; r < n; ++r) {
        const NodeId c = first + static_cast<NodeId>(r);
        // Contains prunes the search; only subtrees that can hold the object get their children
        // made.
        if (!Contains(c, a)) continue;
        if (const NodeId found = FindUnder(c, a); found != kNoNode) return found;
    }
    return kNoNode;
}

NodeId DatabaseTree::Find(const ObjectAddress& address) {
    if (address.empty()) return kNoNode;
    return FindUnder(kTreeRoot, address);
}

ObjectAddress DatabaseTree::AddressOf(NodeId id) const {
    ObjectAddress a;
    // The root has no address of its own; the empty address comes back.
    if (!IsValid(id) || id == kTreeRoot) return a;
    const NodeInfo& info = node(id).info;
    a.key = info.key;
    a.kind = info.kind;
    a.secondary = info.secondary;
    return a;
}

// ---- Check boxes ------------------------------------------------------------------------------

CheckState DatabaseTree::CombinedState(NodeId id) const {
    const Node& n = node(id);
    CheckState combined = CheckState::None;
    for (uint32_t r = 0; r < n.childCount; ++r)
        combined = Combine(combined, node(n.firstChild + r).info.check);
    // When no child has a check box, or there are no children, the node keeps its own state.
    return combined == CheckState::None ? n.info.check : combined;
}

void DatabaseTree::SetSubtree(NodeId id, CheckState state, std::vector<NodeId>& changed) {
    Node& n = node(id);
    // Nodes without a check box are left as they are but still passed through to their children.
    if (n.info.check != CheckState::None && n.info.check != state) {
        n.info.check = state;
        changed.push_back(id);
    }
    // Children not made yet are not visited.
    if (!n.made) return;
    for (uint32_t r = 0; r < n.childCount; ++r) SetSubtree(n.firstChild + r, state, changed);
}

std::vector<NodeId> DatabaseTree::SetChecked(NodeId id, bool checked) {
    std::vector<NodeId> changed;
    // A node without a check box writes nothing and reports no change.
    if (!IsValid(id) || node(id).info.check == CheckState::None) return changed;
    const NodeInfo& info = node(id).info;
    CTableFile& data = m_doc.table(Table::Data);
    auto writeFlag = [&](uint32_t i) {
        DataRecord* d = data.Get<DataRecord>(i);
        if (!d) return;
        const uint16_t flags = d->displayFlags();
        const uint16_t wanted = checked ? (flags | kDisplayChecked) : (flags & ~kDisplayChecked);
        // A record already in the wanted state is not written.
        if (wanted == flags) return;
        d->setDisplayFlags(wanted);
        // The flags live in ancestor slot 4, which the index entry copies.
        data.RefreshIndexEntry(i);
    };
    DbSettings& settings = m_doc.settings();
    auto writeSlot = [&](int c, int s) {
        uint8_t& flags = settings.compareSlots[c][s].flags;
        // Slots not in use are skipped.
        if (!(flags & kCompareInUse)) return;
        flags =
            static_cast<uint8_t>(checked ? (flags | kCompareChecked) : (flags & ~kCompareChecked));
    };
    switch (info.kind) {
        case kNodeDataSet:
            writeFlag(info.dataIndex);
            break;
        case kNodeMeasure: {
            const ObjectKey& k = info.key;
            EachLive(data, 3, NodeKey(k.glid, {k.ids[0], k.ids[1], k.ids[2]}), writeFlag);
            break;
        }
        case kNodeComparisonEntry:
            writeSlot(static_cast<int>(info.parameter), info.secondary);
            break;
        case kNodeComparison:
            for (int s = 0; s < kComparisonSlots; ++s)
                writeSlot(static_cast<int>(info.parameter), s);
            break;
        default:
            // Other kinds with a check box write nothing, mark nothing modified and change no
            // node.
            return changed;
    }
    m_doc.SetModified();

    // The node itself takes the new state even when it has no children to
    // combine (a measure whose data sets the filter hides).
    const CheckState state = checked ? CheckState::Checked : CheckState::Unchecked;
    SetSubtree(id, state, changed);
    // Climbs up to but not including the root; ancestors without a check box are stepped over and
    // the climb goes on past them.
    for (NodeId p = parent(id); p != kNoNode && p != kTreeRoot; p = parent(p)) {
        Node& up = node(p);
        if (up.info.check == CheckState::None) continue;
        const CheckState combined = CombinedState(p);
        // An unchanged ancestor does not stop the climb; a higher one may still differ.
        if (combined == up.info.check) continue;
        up.info.check = combined;
        changed.push_back(p);
    }
    return changed;
}

std::vector<NodeId> DatabaseTree::ToggleCheck(NodeId id) {
    if (!IsValid(id)) return {};
    // Both Unchecked and Mixed turn into a tick.
    return SetChecked(id, node(id).info.check != CheckState::Checked);
}

bool DatabaseTree::AdvanceStatus(NodeId id) {
    if (!IsValid(id)) return false;
    NodeInfo& info = node(id).info;
    if (info.kind != kNodeDataSet && info.kind != kNodeFreeDataSet) return false;
    DataRecord* d = m_doc.table(Table::Data).Get<DataRecord>(info.dataIndex);
    if (!d) return false;
    // kStatusWrong and anything above it wrap to kStatusNoData; every lower status steps up by
    // one.
    d->hdr.status = d->hdr.status >= kStatusWrong ? kStatusNoData : d->hdr.status + 1;
    // The node's picture is refreshed at once, so the view can show the new status before a
    // rebuild.
    info.status = StatusPicture(d->hdr.status);
    m_doc.SetModified();
    return true;
}

}  // namespace tandrel
