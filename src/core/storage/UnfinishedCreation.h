#pragma once
// What the creation of a database leaves under the database's name when it is
// cut short (a crash, a kill) before its .tdf file, which is written last, is
// in place: tables holding nothing but their reserved records and the default
// typical measures, their index files, the log with its first lines, and the
// settings' new file. Such files stand in the way of the next creation; when
// they provably hold nothing else, they may be cleared away.
#include <string>
#include <vector>

namespace tandrel {

struct CreationLeftovers {
    // Every file of a database under the name that is there, the .tdf aside
    // (which is not), and the unfinished new files of its settings.
    std::vector<std::string> files;
    // The files are exactly what a creation cut short leaves, no other
    // program holds them, and not one holds a record, a log line or a typical
    // measure that the creation did not write.
    bool unfinished = false;
};

// Looks, changes nothing. No files when the .tdf is there or nothing is.
CreationLeftovers FindCreationLeftovers(const std::string& tdfPath);

// Removes the files of an unfinished creation (only when `unfinished` is set);
// false, with the file and the reason in `error`, when one cannot be removed.
bool RemoveCreationLeftovers(const CreationLeftovers& leftovers, std::string& error);

// The names of the files, quoted and separated by commas, for a message.
std::string FileNameList(const std::vector<std::string>& files);

}  // namespace tandrel
