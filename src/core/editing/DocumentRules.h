#pragma once
// What ties a document to the rest of the program. The storage layer knows
// neither the measure rules nor the program settings; whoever opens a
// database for the user (the desktop program, the command-line tool, the demo)
// installs them here.
namespace tandrel {

class CTandrelDoc;

// Every measure created or loaded goes through the measure rules, and a new
// database's title takes the next number of the program settings' counter.
void ApplyProgramRules(CTandrelDoc& doc);

}  // namespace tandrel
