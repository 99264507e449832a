#pragma once
// Additions to the structure of the open database: units, points, measures
// (also from a typical measure), routes, and the assignment of a measure to a
// route. The desktop commands and the command-line tool both run these, so
// every rule about what a new object holds lives here once.
//
// Every operation checks all its inputs before it creates anything: a refused
// addition leaves the tables, the counters and the log as they were. Names
// and descriptions are UTF-8; empty ones keep the default name (or the
// typical measure's) and an empty description.
#include <cstdint>
#include <string>

#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

struct EditResult {
    bool ok = false;
    uint32_t index = 0;  // record index of the new object
    uint16_t id = 0;     // its own ID
    std::string error;   // user-facing text when refused
};

EditResult AddUnit(CTandrelDoc& doc, const std::string& name = {},
                   const std::string& description = {});

// The kind is the point type (0 manual entry .. 4 temperature) and the
// channel 0 for A, 1 for B. The direction matters for vibration, electricity
// and acoustic points only.
EditResult AddPoint(CTandrelDoc& doc, uint16_t unitId, const std::string& name = {},
                    const std::string& description = {}, uint8_t kind = kPointVibration,
                    uint8_t channel = kChannelA, uint8_t direction = kDirectionVertical);

// typicalId 0: a plain measure; otherwise the measure is made from the typical
// measure with that own ID. A plain measure cannot be added to a manual-entry
// or a temperature point, as the desktop's command does not allow it.
EditResult AddMeasure(CTandrelDoc& doc, uint16_t unitId, uint16_t pointId, uint16_t typicalId = 0,
                      const std::string& name = {}, const std::string& description = {});

EditResult AddRoute(CTandrelDoc& doc, uint16_t unitId, const std::string& name = {},
                    const std::string& description = {});

// Assigns a measure of the route's unit to the route. An assignment that was
// deleted before is revived rather than appended again.
EditResult AssignMeasureToRoute(CTandrelDoc& doc, uint16_t unitId, uint16_t routeId,
                                uint16_t pointId, uint16_t measureId);

// Stores the number of live assignments of the route in its counter; returns it.
uint16_t RecountRoute(CTandrelDoc& doc, uint32_t routeIndex);

// Index of the live typical measure with this own ID under the database's
// GLID; 0 when there is none.
uint32_t FindTypicalMeasure(CTandrelDoc& doc, uint16_t typicalId);

// Index of the live unit with this ID: the database's own unit when there is
// one, else a unit taken over from the instrument; 0 when there is none.
uint32_t FindUnit(CTandrelDoc& doc, uint16_t unitId);

}  // namespace tandrel
