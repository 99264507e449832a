#pragma once
// A report as a PDF file: A4 pages with margins, the text laid out as on the
// screen, optionally a page number under each page.
#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include "reports/ReportDocument.h"

class QPagedPaintDevice;
class QTextDocument;

namespace tandrel::render {

struct PageOptions {
    bool pageNumbers = true;
    QString title;    // the PDF's title; the report's title when empty
    QString creator;  // the PDF's creator
};

// The A4 page of a report: margins of 20 mm at the left and 15 mm elsewhere,
// upright, or across when the report's lines are so long that an upright
// page would have to draw them much smaller. Nothing wraps and nothing is
// cut: what is wider than the page is drawn smaller.
QPageLayout ReportPageLayout(QTextDocument& document);

// Lays `document` out on the pages of `device` (a PDF writer or a printer
// whose page layout is already set) and paints them. The document is laid
// out anew for the page width; false when the device cannot be painted on.
bool PaintReportPages(QTextDocument& document, QPagedPaintDevice& device,
                      const PageOptions& options);

// The whole PDF file of a report; empty when it cannot be made.
QByteArray ReportPdf(const ReportDocument& report, const PageOptions& options = {});

}  // namespace tandrel::render
