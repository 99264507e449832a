#pragma once
// The database tree as data: every unit with its schemes, points, measures,
// routes and balancing jobs, the recorded data sets, the free data and the
// comparisons, as nodes that a tree view shows one to one.
//
// Nodes are made lazily: a rebuild makes only the top level (and writes the
// statuses of every measure, point and unit into their records); the
// children of a node are made, all at once, the first time they are asked for
// (childCount or child). A measure with 100,000 data sets therefore costs
// nothing until it is opened, and labels of data sets, whose value text takes
// the longest, are made only when a node's info is first read.
//
// Node ids are small numbers, stable until the next Rebuild (or Clear); the
// invisible root is kTreeRoot. A const NodeInfo& stays valid as long as its
// node does.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "storage/ObjectKey.h"

namespace tandrel {

class CTandrelDoc;

using NodeId = uint32_t;
inline constexpr NodeId kTreeRoot = 0;
inline constexpr NodeId kNoNode = 0xFFFFFFFF;

// The kind of the invisible root; no ObjectAddress names it.
inline constexpr uint16_t kNodeTreeRoot = 0xFFFF;

// Check box of a node; the values are the state image numbers.
enum class CheckState : uint8_t {
    None = 0,  // no check box
    Unchecked = 1,
    Mixed = 2,
    Checked = 3,
};

struct NodeInfo {
    uint16_t kind = kNodeTreeRoot;  // NodeKind
    // GLID and ID slots 0..4 (slots above the kind's level are 0, except that
    // a comparison entry carries its comparison number in slot 4); flags and
    // qualifier 0.
    ObjectKey key;
    // Kind-dependent: a group's counter from the unit record, the point kind
    // (points, measures), the comparison number (comparisons and their
    // entries), the route's record index (points of a route).
    uint32_t parameter = 0;
    // Comparison slot (kind 12) or route ID (kinds 52, 53); otherwise 0.
    uint16_t secondary = 0;
    uint8_t status = 255;  // status picture 0..15, or kNoStatusPicture
    // Record index of the data set (kinds 12, 21, 43), number of data sets of
    // a point (41); otherwise 0.
    uint32_t dataIndex = 0;
    int picture = 0;  // TreePicture
    CheckState check = CheckState::None;
    std::optional<uint32_t> textColor;  // 0x00BBGGRR; none: the default colour
    std::string label;                  // UTF-8
};

class DatabaseTree {
  public:
    explicit DatabaseTree(CTandrelDoc& doc);

    // Makes the tree afresh from the open database: forgets every node, rolls
    // the statuses up into the measure, point and unit records (a measure
    // takes the status of its newest data set that the data filter shows),
    // brings each measure's channel and type in line with its point, and makes
    // the top-level nodes. An empty tree when no database is loaded.
    void Rebuild();
    // Forgets every node but the root.
    void Clear();

    NodeId root() const { return kTreeRoot; }
    // Nodes made since the last Rebuild, the root included.
    size_t NodesMade() const { return m_nodes.size(); }
    bool IsValid(NodeId id) const { return id < m_nodes.size(); }

    // Whether the node has children, without making them.
    bool hasChildren(NodeId id) const;
    // Whether the node's children have been made.
    bool childrenMade(NodeId id) const;
    // These three make the node's children when they are not made yet.
    int childCount(NodeId id);
    NodeId child(NodeId id, int row);  // kNoNode outside 0..childCount-1
    std::vector<NodeId> children(NodeId id);

    NodeId parent(NodeId id) const;  // kNoNode for the root
    int row(NodeId id) const;        // position under its parent
    // The node's columns; the label is made on the first call.
    const NodeInfo& info(NodeId id);

    // The node that shows the object of the address: the same kind, the same
    // key at the kind's level and, for kinds 12, 52 and 53, the same secondary
    // index (and comparison number). Nodes are made along the way. kNoNode when
    // the tree has no such node (an all-zero address names none).
    NodeId Find(const ObjectAddress& address);
    // The address of the node's object: key, kind and secondary index.
    ObjectAddress AddressOf(NodeId id) const;

    // Ticks or clears a check box and writes what it stands for: bit 0 of the
    // display flags of a data set (43) or of every data set of a measure (42),
    // flag 0x20 of a comparison entry (12) or of every entry of a comparison
    // (11). Descendants with a check box take the same state and ancestors
    // take the combined state of their children. Returns every node whose
    // state changed (empty for a node without a check box).
    std::vector<NodeId> SetChecked(NodeId id, bool checked);
    // A click on the check box: a checked node is cleared, any other ticked.
    std::vector<NodeId> ToggleCheck(NodeId id);

    // Alt+S on a data set (21, 43): its stored status advances by one, 13 and
    // above wrapping to 0, and the record is written. The caller rebuilds.
    // False for any other node.
    bool AdvanceStatus(NodeId id);

  private:
    struct Node {
        NodeInfo info;
        NodeId parent = kNoNode;
        uint32_t row = 0;
        NodeId firstChild = kNoNode;  // children are made together: ids first..first+count-1
        uint32_t childCount = 0;
        uint32_t record = 0;  // record index of the node's object in its table
        bool made = false;    // children made
        bool hasChildren = false;
        bool labelMade = true;
    };

    Node& node(NodeId id) { return m_nodes[id]; }
    const Node& node(NodeId id) const { return m_nodes[id]; }
    NodeId Add(NodeId parent, const NodeInfo& info, uint32_t record, bool hasChildren,
               bool lazyLabel = false);
    void MakeChildren(NodeId id);
    void MakeLabel(Node& n);

    void MakeTopLevel();
    void MakeComparisons(NodeId parent);
    void MakeComparisonEntries(NodeId parent, int comparison);
    void MakeFreeData(NodeId parent);
    void MakeUnitGroups(NodeId parent, uint32_t unitIndex);
    void MakeSchemes(NodeId parent, uint32_t unitIndex);
    void MakePlacements(NodeId parent, uint32_t schemeIndex);
    void MakePoints(NodeId parent, uint32_t unitIndex);
    void MakeMeasures(NodeId parent, uint32_t pointIndex);
    void MakeDataSets(NodeId parent, uint32_t measureIndex);
    void MakeRoutes(NodeId parent, uint32_t unitIndex);
    void MakeRoutePoints(NodeId parent, uint32_t routeIndex);
    void MakeRouteMeasures(NodeId parent, uint32_t routeIndex, uint32_t pointIndex);
    void MakeBalancingJobs(NodeId parent, uint32_t unitIndex);

    void AlignMeasuresWithPoints();
    uint8_t RouteStatus(uint32_t routeIndex);
    CheckState CombinedState(NodeId id) const;
    bool Matches(NodeId id, const ObjectAddress& a) const;
    bool Contains(NodeId id, const ObjectAddress& a) const;
    NodeId FindUnder(NodeId id, const ObjectAddress& a);
    void SetSubtree(NodeId id, CheckState state, std::vector<NodeId>& changed);
    void Progress(int percent, const std::string& text);

    CTandrelDoc& m_doc;
    std::deque<Node> m_nodes;  // a deque keeps references valid while nodes are added
};

}  // namespace tandrel
