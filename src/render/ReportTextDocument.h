#pragma once
// A report as a Qt rich text document: the report window shows it, the PDF
// writer and the printer lay it out on pages. Every piece keeps its style
// (size, bold, italic, colour) in one monospaced face, and the pictures sit
// inline as the tree draws them.
#include <QColor>
#include <QFont>
#include <QString>
#include <memory>

#include "reports/ReportDocument.h"

class QTextDocument;

namespace tandrel::render {

// The face the report asks for when the machine has it, else a monospaced
// face that it has (the column layout relies on equal widths).
QString ReportFontFamily();

// The report font at `pointSize`, bold or italic.
QFont ReportFont(int pointSize, bool bold = false, bool italic = false);

struct TextDocumentOptions {
    // Pixels of the pictures per pixel of the page: 2 for screens with a
    // high density, more for paper.
    qreal pictureRatio = 2.0;
    // What shows behind the pictures (transparent: the window's own colour).
    QColor pictureBackground = Qt::transparent;
};

std::unique_ptr<QTextDocument> MakeReportTextDocument(const ReportDocument& report,
                                                      const TextDocumentOptions& options = {});

// The distance of the tab stops in layout pixels: ten characters of the
// 10 point report font, a hair less so that a label that fills a stop exactly
// goes on to the next one as in a rich-text control. With ten, the labels of
// units, points, measures and data sets (at most eight characters) each stay
// within their stop, so names of up to eight characters, the pictures and the
// descriptions stand in columns; half an inch, the usual default, is six
// characters and puts a picture after a short name one stop left of the
// others.
inline constexpr int kTabStopCharacters = 10;
qreal ReportTabStopDistance();

// The document's text as plain text: lines end with "\n", pictures leave no
// trace.
QString ReportPlainText(const QTextDocument& document);

}  // namespace tandrel::render
