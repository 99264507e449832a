// The command-line tool has no page layout of its own: the PDF writer lives
// with the desktop program's drawing, and a build without it says so.
#include "ReportPdf.h"

#include <ostream>

#include "args/Arguments.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {

int WritePdfReport(const ReportDocument&, const std::string&, std::ostream&, std::ostream& err) {
    err << LoadString(str::kReportPdfUnavailable) << "\n";
    return kExitFailed;
}

}  // namespace tandrel::cli
