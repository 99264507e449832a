#pragma once
// The sixteen typical measures every database receives when its `favorite`
// table is new.
#include "storage/ObjectKey.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel {

inline constexpr int kDefaultTypicalMeasureCount = 16;

// Writes the whole record image of the default typical measure at list
// position `position` (0..15), whose ID is position + 1, ready to be appended.
// The append itself writes the valid flag, the stamp and the instrument words.
void FillDefaultTypicalMeasure(int position, Glid glid, MeasureRecord& m);
// The same with the name and description in the given language.
void FillDefaultTypicalMeasure(int position, Glid glid, MeasureRecord& m, Language language);

}  // namespace tandrel
