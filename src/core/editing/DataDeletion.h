#pragma once
// Deleting recorded data: one data set, all data of a measure, a point or a
// unit, all measures of a point, all free data, all data of the database, and
// balancing jobs. Records keep their place with a cleared valid flag; the
// counters and the statuses of the measures, points and units that lost data
// follow, and comparisons forget the data sets that are gone.
//
// Each operation asks its confirmation (an empty callback answers Yes),
// gathers every record it will clear and checks them before it clears the
// first one, children (arrays, scalars) before their data records.
#include <cstdint>
#include <functional>
#include <string>

#include "editing/StructureEditing.h"

namespace tandrel {

class CTandrelDoc;

// Reports the progress of a long deletion: percent 0..100 and the text to show.
using Progress = std::function<void(int percent, const std::string& text)>;

// One data set with its scalars and arrays. A free data set is named by the
// unit kFreeDataUnit and kNoId for point and measure (any GLID, unless the
// UnitRef gives one).
EditResult DeleteDataSet(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                         uint16_t dataSetId, const Confirm& confirm = {},
                         const Progress& progress = {});

// All data of a measure. The measure's point and the point assigned to it
// lose their synchronisation links, and so do all their measures.
EditResult DeleteMeasureData(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint16_t measureId,
                             const Confirm& confirm = {});

EditResult DeletePointData(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                           const Confirm& confirm = {});

EditResult DeleteUnitData(CTandrelDoc& doc, UnitRef unit, const Confirm& confirm = {},
                          const Progress& progress = {});

// Every measure of the point with its data (the point stays), and the
// measures' assignments to routes.
EditResult DeleteAllMeasuresOfPoint(CTandrelDoc& doc, UnitRef unit, uint16_t pointId,
                                    const Confirm& confirm = {});

// The free data of every GLID (units taken over from the instrument included).
EditResult DeleteFreeData(CTandrelDoc& doc, const Confirm& confirm = {},
                          const Progress& progress = {});

// Every data set, scalar and array of the database; the comparisons are
// emptied with them. The tree keeps `current` selected.
EditResult DeleteAllData(CTandrelDoc& doc, const ObjectAddress& current = {},
                         const Confirm& confirm = {});

// A balancing job of a unit, or of the free-data holder (unit kFreeDataUnit).
EditResult DeleteBalance(CTandrelDoc& doc, UnitRef unit, uint16_t jobId,
                         const Confirm& confirm = {});

// Empties every comparison slot whose data set no longer exists.
void PurgeComparisons(CTandrelDoc& doc);

}  // namespace tandrel
