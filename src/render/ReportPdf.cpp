#include "render/ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <cmath>

#include "render/ReportTextDocument.h"

namespace tandrel::render {
namespace {

// The document is laid out in pixels of 96 dpi, as on the screen, and the
// painter scales it to the device: fonts, tab stops and pictures keep the
// proportions the report was made for.
constexpr qreal kLayoutDpi = 96.0;

}  // namespace

bool PaintReportPages(QTextDocument& document, QPagedPaintDevice& device,
                      const PageOptions& options) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    const qreal scale = device.logicalDpiX() / kLayoutDpi;
    const QRectF paint(0, 0, device.width() / scale, device.height() / scale);
    // In layout pixels, as the painter is scaled: a point size would be
    // taken at the device's resolution and scaled a second time.
    QFont numberFont = ReportFont(8);
    numberFont.setPixelSize(qRound(8 * kLayoutDpi / 72.0));
    const qreal footer = options.pageNumbers ? numberFont.pixelSize() * 3.0 : 0;

    document.documentLayout()->setPaintDevice(nullptr);
    document.setDocumentMargin(0);
    document.setPageSize(QSizeF(paint.width(), paint.height() - footer));
    const int pages = std::max(1, document.pageCount());
    const qreal pageHeight = document.pageSize().height();
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage()) return false;
        painter.save();
        painter.scale(scale, scale);
        const QRectF clip(0, page * pageHeight, paint.width(), pageHeight);
        painter.translate(0, -page * pageHeight);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
        if (options.pageNumbers) {
            painter.save();
            painter.scale(scale, scale);
            painter.setFont(numberFont);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, paint.height() - footer / 2, paint.width(), footer / 2),
                             Qt::AlignHCenter | Qt::AlignBottom,
                             QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
            painter.restore();
        }
    }
    return painter.end();
}

QByteArray ReportPdf(const ReportDocument& report, const PageOptions& options) {
    TextDocumentOptions textOptions;
    textOptions.pictureRatio = 8.0;  // 200 dpi for the pictures on paper
    textOptions.pictureBackground = Qt::white;
    const std::unique_ptr<QTextDocument> document = MakeReportTextDocument(report, textOptions);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 15, 15, 15), QPageLayout::Millimeter));
        writer.setTitle(options.title.isEmpty() ? QString::fromStdString(report.title)
                                                : options.title);
        writer.setCreator(options.creator);
        if (!PaintReportPages(*document, writer, options)) return {};
    }
    buffer.close();
    return bytes;
}

}  // namespace tandrel::render
