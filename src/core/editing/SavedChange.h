#pragma once
// One change of a database on disk that is saved at once, as the
// command-line tool makes each of its changes. What the save needs is looked
// at before the database is even opened, so that a save bound to fail
// refuses the change with every file as it was. A save that still fails once
// the change is made (the disk filled up meanwhile) does not take the change
// back: the tables hold it, and the warning says what the settings file
// lacks until the next save. A change is never reported as failed once made,
// or whoever retries it makes it twice.
#include <functional>
#include <string>
#include <vector>

#include "editing/StructureEditing.h"
#include "storage/SaveCheck.h"

namespace tandrel {

struct SavedChange {
    // ok: the change is made; otherwise error says why nothing was changed.
    EditResult result;
    // Set when the change is made but the settings file could not be saved.
    std::string warning;
};

// Opens the database at path in doc (its rules installed by the caller), runs
// the change, which appends at most `growth` to the tables, saves the
// database and closes it.
SavedChange MakeSavedChange(CTandrelDoc& doc, const std::string& path,
                            const std::vector<TableGrowth>& growth,
                            const std::function<EditResult(CTandrelDoc&)>& change);

}  // namespace tandrel
