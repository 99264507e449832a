#pragma once
// Changes to the structure of the open database: adding, copying and
// deleting units, points, measures, routes and schemes, the assignment of
// measures to routes and of points to schemes. The desktop commands and the
// command-line tool both run these, so every rule about what a new object
// holds and what a deletion takes along lives here once.
//
// Every operation checks all its inputs before it changes anything: a
// refused operation leaves the tables, the counters and the log as they
// were. A copy that fails half-way (a table that cannot grow) takes back
// what it had made; a deletion gathers every record it will clear and checks
// them before it clears the first one, children before parents. Names and
// descriptions are UTF-8; empty ones keep the default name (or the typical
// measure's) and an empty description.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/ObjectKey.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

inline constexpr int kEditedTables = 12;  // as many as the database has tables

struct EditResult {
    bool ok = false;
    bool cancelled = false;  // the user answered No: nothing changed, nothing logged
    uint32_t index = 0;      // record index of the new (or changed) object
    uint16_t id = 0;         // its own ID
    std::string error;       // user-facing text when refused
    // What the tree selects once it has been rebuilt; all zero for nothing.
    ObjectAddress select;
    // How many live records each table lost, indexed by the Table enumeration.
    std::array<uint32_t, kEditedTables> removed{};
};

// Names a unit by its ID and, where the ID alone is ambiguous (a unit taken
// over from the instrument may carry the ID of one of ours), by its GLID.
// GLID 0 means the database's own unit with that ID, else one taken over.
// Free data and their balancing jobs belong to the unit ID kFreeDataUnit.
struct UnitRef {
    UnitRef(uint16_t unitId, Glid unitGlid = 0) : id(unitId), glid(unitGlid) {}
    uint16_t id;
    Glid glid;
};

// Asks the user a Yes/No question; true is Yes. An empty function answers
// Yes, as the command-line tool does.
using Confirm = std::function<bool(const std::string& question)>;

// ---- Adding -------------------------------------------------------------------

EditResult AddUnit(CTandrelDoc& doc, const std::string& name = {},
                   const std::string& description = {});

// The kind is the point type (0 manual entry .. 4 temperature) and the
// channel 0 for A, 1 for B. The direction matters for vibration, electricity
// and acoustic points only.
EditResult AddPoint(CTandrelDoc& doc, UnitRef unit, const std::string& name = {},
                    const std::string& description = {}, uint8_t kind = kPointVibration,
                    uint8_t channel = kChannelA, uint8_t direction = kDirectionVertical);

// typicalId 0: a plain measure; otherwise the measure is made from the typical
// measure with that own ID. A plain measure cannot be added to a manual-entry
// or a temperature point, as the desktop's command does not allow it.
EditResult AddMeasure(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t typicalId = 0,
                      const std::string& name = {}, const std::string& description = {});

// fromNode is the kind of the tree node the command was given on: the unit,
// its route group or one of its routes. A unit taken over from the
// instrument gets no route from its own node, but does from the other two.
// ---- Adding after a template -------------------------------------------------------
// The desktop's add point and add measure take the point or measure that the
// property pane holds (its edit copy of the last one it showed; null when it
// has shown none) as the template of the new object. Settings are taken
// from it, identity never: not its header and key, the instrument words at
// 48, its name, its counter or its link to another object.

// A vibration point on channel A with a default name; with a template it
// takes the template's description and direction (vertical when the
// template's is no direction) and the bytes after them that the instrument
// keeps.
EditResult AddPointFromTemplate(CTandrelDoc& doc, UnitRef unit, const PointRecord* templ);

// A plain measure on the point, refused where AddMeasure refuses one; with a
// template it takes the template's description, acquisition parameters,
// averaging, alarm settings and references. It uses its point's channel,
// counts no data sets and names no linked measure; the consistency step then
// fits it to its point. A linked twin is made of it as AddMeasure makes one.
EditResult AddMeasureFromTemplate(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                                  const MeasureRecord* templ);

EditResult AddRoute(CTandrelDoc& doc, UnitRef unit, const std::string& name = {},
                    const std::string& description = {}, uint16_t fromNode = kNodeUnit);

// The picture of a new scheme is the background colour of the program settings.
EditResult AddScheme(CTandrelDoc& doc, UnitRef unit, const std::string& name = {},
                     const std::string& description = {});

// Assigns a measure of the route's unit to the route. An assignment that was
// deleted before is revived rather than appended again.
EditResult AssignMeasureToRoute(CTandrelDoc& doc, UnitRef unit, uint16_t routeId, uint16_t pointId,
                                uint16_t measureId);

// Makes the points placed on the scheme exactly the given points of its unit
// (the ticked items of the point dialog): a placement removed earlier is
// revived with its old positions, a new one starts at its default position,
// and placements of points not given are deleted.
EditResult AssignPointsToScheme(CTandrelDoc& doc, UnitRef unit, uint16_t schemeId,
                                const std::vector<uint16_t>& pointIds);

// Takes one point off the scheme; asks nothing.
EditResult RemovePointFromScheme(CTandrelDoc& doc, UnitRef unit, uint16_t schemeId,
                                 uint16_t pointId);

// ---- Copying ------------------------------------------------------------------
// The new identifier is what the user typed into the identifier dialog. It is
// stored exactly or refused: a text that the 8-byte name field cannot hold
// is never cut. A clash with a live sibling (the source included) gives the
// command's own failure text.

// Copies the unit with its schemes (pictures and placements), points,
// measures, routes and assignments, each keeping its ID and name; no data
// sets and no balancing jobs. A unit taken over from the instrument is
// copied into the database's own GLID.
EditResult CopyUnit(CTandrelDoc& doc, UnitRef unit, const std::string& newName);

// Copies a point with its measures under the same unit. The direction is the
// one chosen in the dialog; a vibration point may share its identifier with
// a point of another direction, any other point with a point of another type.
EditResult CopyPoint(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, const std::string& newName,
                     uint8_t direction);

EditResult CopyMeasure(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                       const std::string& newName);

// Copies a route with its assignments.
EditResult CopyRoute(CTandrelDoc& doc, UnitRef unit, uint16_t routeId, const std::string& newName);

// Copies a scheme with its picture and its placements.
EditResult CopyScheme(CTandrelDoc& doc, UnitRef unit, uint16_t schemeId,
                      const std::string& newName);

// ---- Deleting -----------------------------------------------------------------
// Each asks its confirmation first (No changes nothing), logs, clears the
// records of its cascade, keeps the counters and purges the comparisons of
// data sets that are gone. EditResult::removed tells what went.

// The unit with its schemes, placements, points, measures, data sets,
// scalars, arrays, routes and assignments. Its balancing jobs stay, so that
// a later upload of the same unit finds them again; nothing shows them while
// the unit is deleted.
EditResult DeleteUnit(CTandrelDoc& doc, UnitRef unit, const Confirm& confirm = {});

// The point with its measures and their data, the assignments of its
// measures to routes and its placements on schemes; links of other points
// and measures to it are cleared.
EditResult DeletePoint(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                       const Confirm& confirm = {});

// The measure with its data and its route assignments; its linked twin
// forgets it.
EditResult DeleteMeasure(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                         const Confirm& confirm = {});

EditResult DeleteRoute(CTandrelDoc& doc, UnitRef unit, uint16_t routeId,
                       const Confirm& confirm = {});

EditResult DeleteScheme(CTandrelDoc& doc, UnitRef unit, uint16_t schemeId,
                        const Confirm& confirm = {});

// ---- Lookups and counters --------------------------------------------------------

// Stores the number of live assignments of the route in its counter; returns it.
uint16_t RecountRoute(CTandrelDoc& doc, uint32_t routeIndex);

// Stores the number of live placements of the scheme in its counter; returns it.
uint16_t RecountScheme(CTandrelDoc& doc, uint32_t schemeIndex);

// Index of the live typical measure with this own ID under the database's
// GLID; 0 when there is none.
uint32_t FindTypicalMeasure(CTandrelDoc& doc, uint16_t typicalId);

// Index of the live unit with this ID: the database's own unit when there is
// one, else a unit taken over from the instrument; 0 when there is none.
uint32_t FindUnit(CTandrelDoc& doc, uint16_t unitId);

// The same for a UnitRef: with a GLID, only the unit of that GLID.
uint32_t FindUnit(CTandrelDoc& doc, const UnitRef& unit);

}  // namespace tandrel
