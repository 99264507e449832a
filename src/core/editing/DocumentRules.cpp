#include "editing/DocumentRules.h"

#include "editing/MeasureRules.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"

namespace tandrel {

void ApplyProgramRules(CTandrelDoc& doc) {
    doc.hooks().normalizeMeasure = NormalizeMeasure;
    doc.hooks().newDatabaseNumber = [] { return Settings().TakeNewDatabaseNumber(); };
}

}  // namespace tandrel
