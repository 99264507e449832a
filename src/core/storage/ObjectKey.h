#pragma once
// The 32-byte key that every lookup uses: the same bytes as an index entry of
// a table file. And the 168-byte address through which the tree, the view and
// the property pane pass the current object.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tandrel {

using Glid = uint64_t;

inline constexpr uint16_t kNoId = 0xFFFF;          // no object at this level of an ID path
inline constexpr uint16_t kFreeDataUnit = 0xFFFE;  // the unit that holds free data
inline constexpr uint32_t kNotFound = 0xFFFFFFFF;  // FindRecord from index 0, nothing found

#pragma pack(push, 1)
struct ObjectKey {
    uint8_t flags = 0;          //  0  valid flag in an index entry; list flags in a stored key
    uint8_t reserved1[7] = {};  //  1
    uint64_t glid = 0;          //  8  low half at 8, high half at 12
    uint16_t ids[6] = {};       // 16  ID path, slots 0..5
    uint8_t qualifier = 0;      // 28  channel of scalars and arrays
    uint8_t reserved2[3] = {};  // 29

    bool operator==(const ObjectKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
#pragma pack(pop)
static_assert(sizeof(ObjectKey) == 32);
static_assert(offsetof(ObjectKey, glid) == 8);
static_assert(offsetof(ObjectKey, ids) == 16);
static_assert(offsetof(ObjectKey, qualifier) == 28);

using IndexEntry = ObjectKey;

// Tree node kinds carried in an ObjectAddress.
enum NodeKind : uint16_t {
    kNodeHiddenData = 0,
    kNodeAnalysisRoot = 10,
    kNodeComparison = 11,
    kNodeComparisonEntry = 12,
    kNodeFreeDataRoot = 20,
    kNodeFreeDataSet = 21,
    kNodeFreeBalance = 22,
    kNodeUnit = 30,
    kNodeSchemeGroup = 31,
    kNodeScheme = 32,
    kNodeSchemePoint = 33,
    kNodePointGroup = 40,
    kNodePoint = 41,
    kNodeMeasure = 42,
    kNodeDataSet = 43,
    kNodeRouteGroup = 50,
    kNodeRoute = 51,
    kNodeRoutePoint = 52,
    kNodeRouteMeasure = 53,
    kNodeBalanceGroup = 60,
    kNodeBalance = 61,
};

#pragma pack(push, 1)
struct ObjectAddress {
    ObjectKey key;               //  0
    uint16_t kind = 0;           // 32  NodeKind
    uint16_t secondary = 0;      // 34  comparison slot (kind 12) or route ID (kinds 52, 53)
    uint8_t reserved[132] = {};  // 36

    bool empty() const {
        static const ObjectAddress zero{};
        return std::memcmp(this, &zero, sizeof *this) == 0;
    }
};
#pragma pack(pop)
static_assert(sizeof(ObjectAddress) == 168);
static_assert(offsetof(ObjectAddress, kind) == 32);
static_assert(offsetof(ObjectAddress, secondary) == 34);

}  // namespace tandrel
