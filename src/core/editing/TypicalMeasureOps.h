#pragma once
// The typical measures of a database (the records of `favorite`) as the
// typical measures dialog uses them, without the dialog: their list order,
// the edit of one of them with its carry-over to the measures made from it,
// and the addition of chosen typical measures to chosen points.
//
// List order lives in byte 3 of each `favorite` record: the record's
// position in the list, 1 being the top. Only the reserved record and the
// first sixteen typical measures (records 0..16) take part in the ordering.
//
// Texts are UTF-8 and are refused, never cut, when they do not fit their
// field or have characters the code page lacks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

// Records 0..16: the reserved record and sixteen typical measures.
inline constexpr uint32_t kOrderedTypicalRecords = 17;

struct TypicalMeasureItem {
    uint32_t index = 0;    // record index in `favorite`
    uint8_t position = 0;  // list position, 1 = top
    std::string name;      // UTF-8, as stored
    std::string description;
    uint8_t measureType = 0;
    uint8_t rangeType = 0;
    uint8_t channelA = 0;  // with channelB, the picture's channel mode
    uint8_t channelB = 0;
};

// The list label: "name [description]", a "^" shown as a superscript two.
std::string TypicalMeasureLabel(const TypicalMeasureItem& item);

// Makes the positions valid (numbering the records by index when any
// position is out of range or repeated) and, given a record index below the
// ordered range, moves that record to the top, shifting the ones above it
// down by one. True when the positions were renumbered or a record was
// given in range (even one already at the top).
bool NormalizeTypicalOrder(CTandrelDoc& doc, std::optional<uint32_t> moveToTop = std::nullopt);

// The live typical measures in list order. The positions are made valid
// first, as opening the dialog does.
std::vector<TypicalMeasureItem> ReadTypicalMeasures(CTandrelDoc& doc);

// Carries the parameters of typical measure `typicalIndex` over to every
// live measure made from it: a measure without data sets takes its
// acquisition, averaging, reliability and alarm settings (and is made
// consistent with its point again); a measure with data sets keeps its own
// and forgets the typical measure. Returns how many live measures referred
// to it; 0 for index 0 or kNoId.
uint32_t PropagateTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex);

struct TypicalEditResult {
    bool ok = false;
    bool changed = false;        // the record differs from before
    std::string error;           // user-facing text when refused; nothing was changed
    bool kindChanged = false;    // type, quantity, range or a band parameter changed
    bool orderChanged = false;   // the list must be refilled (the edited one is on top)
    uint32_t measuresUsing = 0;  // live measures made from it
};

// One stored change of a typical measure's parameters, as the parameter grid
// makes it: `store` changes the record (its header is kept as it was), which
// is then made consistent as a measure on a vibration point. A change is
// carried over to the measures made from it and moves the typical measure to
// the top of the list; a store that changes nothing does neither.
TypicalEditResult EditTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex,
                                     const std::function<void(MeasureRecord&)>& store);

// The name must not be empty. Typical measures may share a name.
TypicalEditResult RenameTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex,
                                       const std::string& name);
TypicalEditResult SetTypicalMeasureDescription(CTandrelDoc& doc, uint32_t typicalIndex,
                                               const std::string& description);
// Band parameters 1 and 2 are stored in orders of the running speed for
// range type 2 and in Hz otherwise, so a change into or out of it divides or
// multiplies them by 100.
TypicalEditResult SetTypicalMeasureRangeType(CTandrelDoc& doc, uint32_t typicalIndex,
                                             uint8_t rangeType);

// Asked when a new measure's name is used by another measure of its point:
// the new name (UTF-8), or nothing to leave that measure out.
using AskNewMeasureName = std::function<std::optional<std::string>(const std::string& usedName)>;

// Texts that replace the typical measure's own in every new measure; empty
// keeps the typical measure's.
struct TypicalApplyTexts {
    std::string name;
    std::string description;
};

struct TypicalApplyResult {
    struct Added {
        uint32_t measureIndex = 0;
        uint16_t measureId = 0;
        uint32_t pointIndex = 0;
        uint32_t typicalIndex = 0;
        uint32_t twinIndex = 0;  // the linked point's twin; 0 when none was made
    };
    bool ok = false;                    // false: the inputs were refused, nothing was added
    std::string error;                  // why, when not ok
    std::vector<Added> added;           // in the order they were made
    uint32_t skipped = 0;               // name questions answered with nothing
    std::vector<std::string> refusals;  // one text per new name refused
    bool changed() const { return !added.empty(); }
};

// Adds each typical measure (record indexes in `favorite`, in list order) to
// each point (record indexes in `point`), point by point. A new measure
// takes the typical measure's parameters and name, the channel of its point
// and a reference to the typical measure; while the database keeps linked
// measures in step, a point with a linked point also gives that point a twin.
// The counters of the points are recounted. Logs nothing: the command that
// offered the choice logs once when it ends (EndTypicalMeasuresCommand).
TypicalApplyResult ApplyTypicalMeasures(CTandrelDoc& doc,
                                        const std::vector<uint32_t>& typicalIndexes,
                                        const std::vector<uint32_t>& pointIndexes,
                                        const AskNewMeasureName& askNewName,
                                        const TypicalApplyTexts& texts = {});

// The two commands that open the typical measures dialog.
enum class TypicalCommand {
    EditTypical,     // "Typical measures": every unit
    AddFromTypical,  // "Add typical measure": the selected unit
};

// Writes the command's log line when the dialog changed anything.
void EndTypicalMeasuresCommand(CTandrelDoc& doc, TypicalCommand command, bool changed);

}  // namespace tandrel
