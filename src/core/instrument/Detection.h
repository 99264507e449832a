#pragma once
// Finding the instrument: the first usable removable volume, or else the first
// card folder the user named, whose TRAINS.DAT is a whole number of unit
// records. The program re-runs this whenever the mount table changes.
#include <string>
#include <vector>

#include "platform/RemovableVolumes.h"

namespace tandrel {

// The card test on a root (ending in a separator): TRAINS.DAT exists and its
// size is an exact multiple of a unit record (an empty file counts; a file
// that cannot be read counts as empty).
bool IsInstrumentCard(const std::string& root);

// The root of the instrument's card, ending in '/', or "" when none is found.
// Removable volumes come first, in mount-point order, then the user's card
// folders in their order; a folder is examined only by the card test, a
// volume also needs free space. On success DATETIME.STG is made anew, empty,
// in the root; a failure to make it is ignored. A card whose DATETIME.STG is
// anything but a regular file (a link, a named pipe, a device, a folder) is
// not taken and the next is tried; notTaken (when given) then says why, and
// is "" when no card was passed over so.
std::string DetectInstrument(const std::vector<std::string>& userCardFolders,
                             const VolumeSources& sources = {}, std::string* notTaken = nullptr);

}  // namespace tandrel
