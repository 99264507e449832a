#pragma once
// The PDF form of a report for tandrel-cli report --pdf.
#include <iosfwd>
#include <string>

#include "reports/ReportDocument.h"

namespace tandrel::cli {

// Writes the report as a PDF file at path; prints what it did on out or why
// it could not on err, and returns the exit code.
int WritePdfReport(const ReportDocument& report, const std::string& path, std::ostream& out,
                   std::ostream& err);

}  // namespace tandrel::cli
