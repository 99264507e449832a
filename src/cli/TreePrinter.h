#pragma once
// The database tree as indented text: what the desktop program's tree pane
// shows, one object a line, two blanks per level.
#include <iosfwd>

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::cli {

void PrintTree(CTandrelDoc& doc, std::ostream& out);

}  // namespace tandrel::cli
