#pragma once
// The forms of a report that need drawing, for tandrel-cli report: the PDF
// file and the pictures of the RTF file. A build without Qt refuses the PDF
// and writes the RTF without pictures.
#include <iosfwd>
#include <string>

#include "reports/ReportDocument.h"

namespace tandrel::cli {

// Writes the report as a PDF file at path; prints what it did on out or why
// it could not on err, and returns the exit code.
int WritePdfReport(const ReportDocument& report, const std::string& path, std::ostream& out,
                   std::ostream& err);

// The report as RTF, with its pictures when this build can draw them.
std::string ReportRtfWithPictures(const ReportDocument& report);

}  // namespace tandrel::cli
