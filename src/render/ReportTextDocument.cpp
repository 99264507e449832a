#include "render/ReportTextDocument.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextOption>
#include <QUrl>

#include "render/Pictures.h"

namespace tandrel::render {
namespace {

QTextCharFormat CharFormat(const ReportDocument& report, ReportStyle style) {
    const ReportStyleFormat f = report.Format(style);
    QTextCharFormat format;
    format.setFont(ReportFont(f.pointSize, f.bold, f.italic));
    format.setForeground(QColor::fromRgb(f.rgb));
    return format;
}

QUrl PictureUrl(int picture, int status) {
    return QUrl(QStringLiteral("tandrel-picture:%1/%2").arg(picture).arg(status));
}

}  // namespace

QString ReportFontFamily() {
    static const QString family = [] {
        const QStringList present = QFontDatabase::families();
        for (const QString& f :
             {QString::fromLatin1(kReportFace), QStringLiteral("DejaVu Sans Mono"),
              QStringLiteral("Liberation Mono"), QStringLiteral("FreeMono")})
            if (present.contains(f, Qt::CaseInsensitive)) return f;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont ReportFont(int pointSize, bool bold, bool italic) {
    QFont font(ReportFontFamily());
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

qreal ReportTabStopDistance() {
    // Measured with the metrics the layout itself uses (a document without a
    // paint device lays out at the screen's resolution), so that ten
    // characters really are one stop.
    const QString ten(kTabStopCharacters, QLatin1Char('0'));
    return QFontMetricsF(ReportFont(10)).horizontalAdvance(ten) - 0.25;
}

std::unique_ptr<QTextDocument> MakeReportTextDocument(const ReportDocument& report,
                                                      const TextDocumentOptions& options) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(ReportFont(10));
    doc->setDocumentMargin(8);
    QTextOption text = doc->defaultTextOption();
    text.setTabStopDistance(ReportTabStopDistance());
    text.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(text);
    doc->setMetaInformation(QTextDocument::DocumentTitle, QString::fromStdString(report.title));

    const QTextCharFormat label = CharFormat(report, ReportStyle::Label);
    QTextCursor cursor(doc.get());
    cursor.setBlockCharFormat(label);
    bool first = true;
    for (const ReportLine& line : report.lines) {
        if (!first) cursor.insertBlock(QTextBlockFormat(), label);
        first = false;
        for (const ReportPiece& piece : line.pieces) {
            if (piece.picture < 0) {
                cursor.insertText(QString::fromStdString(piece.text),
                                  CharFormat(report, piece.style));
                continue;
            }
            const QUrl url = PictureUrl(piece.picture, piece.status);
            if (!doc->resource(QTextDocument::ImageResource, url).isValid())
                doc->addResource(
                    QTextDocument::ImageResource, url,
                    ReportPictureImage(piece.picture, piece.status, options.pictureRatio,
                                       options.pictureBackground));
            QTextImageFormat image;
            image.setName(url.toString());
            image.setWidth(kReportPictureSide);
            image.setHeight(kReportPictureSide);
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(image);
        }
    }
    return doc;
}

QString ReportPlainText(const QTextDocument& document) {
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

}  // namespace tandrel::render
