#include "render/ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/ReportTextDocument.h"

namespace tandrel::render {
namespace {

// The document is laid out in pixels of 96 dpi, as on the screen, and the
// painter scales it to the device: fonts, tab stops and pictures keep the
// proportions the report was made for.
constexpr qreal kLayoutDpi = 96.0;

const QMarginsF kMarginsMm(20, 15, 15, 15);

// The width the widest table of the document needs when its cells wrap
// between words but never inside one, in layout pixels. Lines of their own
// wrap on paper.
// The width the document takes when no line wraps, in layout pixels.
qreal NaturalWidth(QTextDocument& document) {
    const QTextOption saved = document.defaultTextOption();
    QTextOption option = saved;
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.documentLayout()->setPaintDevice(nullptr);
    document.setDocumentMargin(0);
    document.setPageSize(QSizeF(100000, 100000));
    const qreal width = document.idealWidth();
    document.setDefaultTextOption(saved);
    return width;
}

// How much smaller than on the screen a report may be drawn on an upright
// page before it is turned.
constexpr qreal kLeastUprightScale = 0.6;

}  // namespace

QPageLayout ReportPageLayout(QTextDocument& document) {
    QPageLayout portrait(QPageSize(QPageSize::A4), QPageLayout::Portrait, kMarginsMm,
                         QPageLayout::Millimeter);
    const qreal width = portrait.paintRect(QPageLayout::Inch).width() * kLayoutDpi;
    if (NaturalWidth(document) * kLeastUprightScale <= width) return portrait;
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, kMarginsMm,
                       QPageLayout::Millimeter);
}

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
    // On paper a line that is too long wraps (within its table cell) rather
    // than running off the page.
    // On paper no line wraps: a row of a table stays one row, its words
    // whole and in their order; a report wider than the page is drawn smaller.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setPageSize(QSizeF(paint.width(), paint.height() - footer));
    qreal fit = 1.0;
    const qreal used = document.documentLayout()->documentSize().width();
    if (used > paint.width() + 0.5) {
        fit = paint.width() / used;
        document.setPageSize(QSizeF(used, (paint.height() - footer) / fit));
    }
    const int pages = std::max(1, document.pageCount());
    const qreal pageHeight = document.pageSize().height();
    const qreal pageWidth = document.pageSize().width();
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !device.newPage()) return false;
        painter.save();
        painter.scale(scale * fit, scale * fit);
        const QRectF clip(0, page * pageHeight, pageWidth, pageHeight);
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
        writer.setPageLayout(ReportPageLayout(*document));
        writer.setTitle(options.title.isEmpty() ? QString::fromStdString(report.title)
                                                : options.title);
        writer.setCreator(options.creator);
        if (!PaintReportPages(*document, writer, options)) return {};
    }
    buffer.close();
    return bytes;
}

}  // namespace tandrel::render
