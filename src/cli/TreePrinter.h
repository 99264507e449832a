#pragma once
// The database tree as indented text: what the desktop program's tree pane
// shows, one object a line, two blanks per level.
#include <iosfwd>

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::cli {

// With measureSetups, each measure is followed by a line of its set-up: type,
// range, units, lines or samples, window, averaging and band.
void PrintTree(CTandrelDoc& doc, std::ostream& out, bool measureSetups = false);

}  // namespace tandrel::cli
