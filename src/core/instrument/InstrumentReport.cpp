/*
 * Reads the instrument's Report.txt or DBReport.txt from the card root, converts it from code page
 * 1251 to UTF-8, and returns it under its title; when it cannot be opened, the text names the path
 * instead.
 */
#include "instrument/InstrumentReport.h"

#include <fstream>
#include <iterator>

#include "instrument/CardFiles.h"
#include "platform/CodePage1251.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
InstrumentReport ReadInstrumentReport(const std::string& instrumentRoot, bool dbReport) {
    InstrumentReport report;
    report.title = LoadString(dbReport ? str::kUploadedDbReport : str::kUploadedReport);
    const std::string path =
        CardPath(instrumentRoot, dbReport ? kCardDbReportFile : kCardReportFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        report.text = LoadString(str::kFileNotFound) + " '" + path + "'!";
        return report;
    }
    // Binary mode with stream iterators keeps every byte, line ends included, for the conversion.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    report.text = cp1251::ToUtf8(bytes);
    report.found = true;
    return report;
}

}  // namespace tandrel
