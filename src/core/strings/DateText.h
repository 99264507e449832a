#pragma once
// Dates and times as the user reads them. Every text that shows a date (the
// tree, value texts, the cursor pane, reports, exported tables, the command
// line) writes it here, so that one language reads one form everywhere:
// "13.12.2026 14:07:09" in Russian, "13/12/2026 14:07:09" in English, day
// and month always two digits so that columns of dates line up. The stored
// files (records, the operation log, the card) keep their own layouts.
#include <string>

#include "platform/Clock.h"
#include "strings/StringTable.h"

namespace tandrel {

std::string DateTimeText(const SystemTime& t);
std::string DateTimeText(const SystemTime& t, Language language);

// The date without the time: "13.12.2026", "13/12/2026".
std::string DateOnlyText(const SystemTime& t);
std::string DateOnlyText(const SystemTime& t, Language language);

}  // namespace tandrel
