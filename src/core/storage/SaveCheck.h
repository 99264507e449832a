#pragma once
// What saving a database to its own file needs, looked at before a change is
// made. A change goes into the mapped tables at once, while the settings file
// is only replaced by the save after it (a new file written beside it and
// renamed over it): a change whose save is bound to fail must be refused
// before it touches anything, or a caller that retries makes it twice.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/Database.h"

namespace tandrel {

// Records that a change appends to one table.
struct TableGrowth {
    Table table;
    uint32_t records;
};

// Why the settings file of the database at tdfPath could not be saved after a
// change that appends `growth` to its tables: its folder cannot take the new
// file, the file cannot be renamed over, or the disk (or the process's file
// size limit) has no room for the new file and the appends. The text names
// the file and says that nothing was changed. Empty when nothing stands in
// the way, and when there is no file at tdfPath (opening it says why).
std::string SaveProblem(const std::string& tdfPath, const std::vector<TableGrowth>& growth = {});

// The settings that the file at tdfPath does not hold as `settings` does,
// named for the user in the order of the block; all of them when the file
// cannot be read. What a save that failed leaves for the next one to write.
std::vector<std::string> SettingsNotInFile(const std::string& tdfPath, const DbSettings& settings);

}  // namespace tandrel
