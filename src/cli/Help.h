#pragma once
// tandrel-cli help COMMAND and --version.
#include <iosfwd>
#include <string>

#include "Commands.h"

namespace tandrel::cli {

// What a command does, in a sentence or two; "" for a command without one.
const char* CommandSummary(const std::string& name);

// The command's usage line and what it does.
void PrintCommandHelp(std::ostream& os, const Command& command);

// "tandrel-cli 1.2.3.4", from the project's version.
void PrintVersion(std::ostream& os);

}  // namespace tandrel::cli
