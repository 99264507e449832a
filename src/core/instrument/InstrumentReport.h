#pragma once
// The instrument's own text reports on its card, which F2 and F3 in the tree
// show in the log window.
#include <string>

namespace tandrel {

// One of the instrument's text files, for the log window.
struct InstrumentReport {
    std::string title;  // "Uploaded 'Report.txt'" or "Uploaded 'DBReport.txt'"
    std::string text;   // UTF-8; the file's 8-bit text, or why it could not be read
    bool found = false;
};
// F2 (dbReport false) or F3 (true): the file in the instrument root ("" when
// no instrument is connected).
InstrumentReport ReadInstrumentReport(const std::string& instrumentRoot, bool dbReport);

}  // namespace tandrel
