#pragma once
// A time as people type it on the command line and as other programs write
// it into their files: "YYYY-MM-DD HH:MM:SS", a "T" in place of the blank
// allowed, or (where the caller takes one) the date alone for its midnight.
#include <optional>
#include <string_view>

#include "platform/Clock.h"

namespace tandrel {

// The time, or nothing for any other text and for a day its month does not
// have (31 April, 29 February of a common year).
std::optional<SystemTime> ParseTimeText(std::string_view text, bool dateAlone = false);

}  // namespace tandrel
