#pragma once
// Reports made by hand, shaped as the builder makes them: a status report of
// a unit with its point and measure, and a data line, in English or Russian
// labels, and a long one that needs several pages.
#include <string>

#include "reports/ReportDocument.h"

namespace tandrel::testing {

ReportDocument StatusReport(bool russian);
ReportDocument LongReport(int units);

// The report's text as plain text: lines joined by "\n", pictures left out.
std::string PlainTextOf(const ReportDocument& report);

}  // namespace tandrel::testing
