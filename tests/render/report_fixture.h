#pragma once
// Reports made by hand, shaped as the builder makes them: a status report of
// a unit with its point and measure, and a data line, in English or Russian
// labels, and a long one that needs several pages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>

#include "reports/ReportDocument.h"

namespace tandrel::testing {

ReportDocument StatusReport(bool russian);
ReportDocument LongReport(int units);

// The report's text as plain text: lines joined by "\n", pictures left out.
std::string PlainTextOf(const ReportDocument& report);

// Writes the PDF to `path` and returns what `program` (pdftotext, pdfinfo)
// prints about it, failing the test when it does not run to a good end
// within `timeoutMs`.
std::string RunOnPdf(const QByteArray& pdf, const std::string& path, const QString& program,
                     QStringList args, int timeoutMs);

}  // namespace tandrel::testing
