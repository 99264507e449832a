#pragma once
// Saving the edit copy of an object over its record, as the property pane
// does: the object's identity must stay unique in its group, the record is
// marked edited and the document modified. Nothing is written when refused.
#include <cstddef>
#include <cstdint>

#include "editing/StructureCascade.h"
#include "storage/DataRecords.h"
#include "storage/ObjectKey.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"

namespace tandrel {

enum class SaveOutcome {
    Saved,
    Missing,                // no live record at the index
    NameTaken,              // another object of the group has the identifier
    NameAndDirectionTaken,  // another vibration point of the unit, same identifier and direction
    NameAndTypeTaken,       // another point of the unit, same identifier and type
};

// Units are told apart within their database, routes and schemes within their unit.
SaveOutcome SaveUnit(CTandrelDoc& doc, uint32_t index, UnitRecord& edited);
SaveOutcome SaveRoute(CTandrelDoc& doc, uint32_t index, RouteRecord& edited);
// The head of a scheme record, which its page edits: all but the picture.
struct SchemeHead {
    RecordHeader hdr;
    uint16_t placementCount;
    char name[kNameSize];
    char description[kDescriptionSize];
};
// Only the identifier and description are written, and the picture when a new
// one is given (kPicturePixels pixels); otherwise the picture stays.
SaveOutcome SaveSchemeHead(CTandrelDoc& doc, uint32_t index, SchemeHead& edited,
                           const uint16_t* picture = nullptr);
SaveOutcome SavePlacement(CTandrelDoc& doc, uint32_t index, PointInSchemRecord& edited);
// A vibration point is told apart by identifier and direction, any other by
// identifier and type. Saved with its pairing (StorePoint); `edited` becomes
// the stored record.
SaveOutcome SavePoint(CTandrelDoc& doc, uint32_t index, PointRecord& edited);

// Unique among the point's measures; made consistent with its point
// (`pointUnits`, when given, are written to the point: the measure page edits
// them), its typical measure dropped when it no longer is one, its linked twin
// following it or unlinked as the database says, statuses evaluated again.
// `edited` becomes what was stored.
SaveOutcome SaveMeasure(CTandrelDoc& doc, uint32_t index, MeasureRecord& edited,
                        uint32_t pointIndex, const PointRecord* point);
// The labels and tags of a recording, on every live scalar record of it
// (the data set's key in `dataSet`); a record is marked edited where a byte changed.
void SaveRecordingLabels(CTandrelDoc& doc, const ObjectKey& dataSet, const ScalarRecord& labels);
// The name of comparison `comparison` (0..15), kept in the database settings.
void SaveComparisonName(CTandrelDoc& doc, int comparison, const char* name);
// Only a balancing job's identifier is the pane's to change.
SaveOutcome SaveBalanceName(CTandrelDoc& doc, uint32_t index, const BalanceRecord& edited);

// Whether another record of the edited object's group (its GLID and first
// `level` ID slots) carries its identifier; the record at `editedIndex` and
// any with the edited object's ID do not count.
// The edit copy may be only the head of a `Stored` record.
template <class Stored, class Edited>
bool NameTakenInGroup(CTableFile& table, const Edited& edited, uint32_t editedIndex, int level) {
    ObjectKey group;
    group.glid = edited.hdr.glid;
    for (int i = 0; i < level; ++i) group.ids[i] = edited.hdr.slot[i];
    return editing_detail::NameUsedInGroup(table, level, group, offsetof(Stored, name),
                                           ReadText(edited.name), sizeof edited.name, editedIndex,
                                           edited.hdr.id);
}

}  // namespace tandrel
