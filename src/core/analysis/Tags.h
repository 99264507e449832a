#pragma once
// Tags pinned on a loaded spectrum or waveform (or on a recording of a
// trend): up to 20 per channel, kept in the item the view draws and in the
// recording's scalar record of that channel, so that they come back with it.
#include <cstdint>
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

class CTandrelDoc;

enum class TagResult {
    Set,
    Exists405,  // a tag of that channel already stands at the position
    Full406,    // all 20 slots of the channel hold tags
    NoCursor,   // no current item, no cursor, or no sample under it
    NoRecord,   // the channel has no scalar record to keep the tag in
};

// The string id of the warning that tells the user of a refusal; 0 for the
// results that are not shown.
unsigned TagMessageId(TagResult result);

// Where a tag set or deleted now would stand: the item, channel, X position
// and value. Outside trend mode the cursor of the current item on the
// selected channel (the refined peak when there is one; the band centre on a
// 1/3-octave spectrum); in trend mode the current recording, at the cursor
// when one is set, else at its start with its first value.
struct TagPlace {
    int item = -1;
    int channel = 0;
    float position = 0;
    float value = 0;
};
bool TagPlaceAt(const DrawState& s, TagPlace* place);

// Sets a tag at the place above in the first free slot: position, value,
// the name "<Label> n" (n = slot + 1) and an empty description, in the item
// and the scalar record. The database counts as changed; the line logged is
// also given back in `logLine`.
TagResult SetTag(CTandrelDoc& doc, DrawState& s, std::string* logLine = nullptr);

// Deletes the tag of the selected channel that stands at the place above.
// False when there is none.
bool DeleteTagAtCursor(CTandrelDoc& doc, DrawState& s);

// Deletes tag `slot` (0..19) of channel `channel` of item `item`: the one
// picked with the mouse. False (nothing changed) for a place that does not exist.
bool DeleteTag(CTandrelDoc& doc, DrawState& s, int item, int slot, int channel);

// The texts a free tag slot holds.
inline constexpr const char* kFreeTagName = "--------";

}  // namespace tandrel
