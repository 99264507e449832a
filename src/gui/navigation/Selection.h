#pragma once
// What the main window makes of a selected tree node, apart from drawing:
// the ribbon's context category, the name of the node's kind, and the line
// that the operation log gets for the selection.
#include <cstdint>
#include <string>

#include "storage/ObjectKey.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

// The context category for a node of this kind and key. Nodes without a
// category of their own show "Database" while a database is loaded, else
// keep `current`.
int ContextCategoryFor(uint16_t kind, const ObjectKey& key, bool databaseLoaded, int current);

// String id of the kind's name.
unsigned KindNameId(uint16_t kind);

// The log line of selecting the node (level 2); "" for kinds that log
// nothing here (data sets log when they are loaded for analysis). Objects
// that are gone give empty names.
std::string SelectionLogLine(CTandrelDoc& doc, const ObjectAddress& address);

}  // namespace tandrel::gui
