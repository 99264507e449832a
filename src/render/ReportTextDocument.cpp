#include "render/ReportTextDocument.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPixmap>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>
#include <map>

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

// Where a block or a table keeps the report line it shows, so that the plain
// text can be read back in the report's own line order.
constexpr int kFirstLineProperty = QTextFormat::UserProperty + 1;
constexpr int kRowCellsProperty = QTextFormat::UserProperty + 2;
// The blanks of a cell that holds nothing else: kept aside rather than shown,
// so that they do not widen a column (the value texts fill fields with them).
constexpr int kBlankCellProperty = QTextFormat::UserProperty + 3;

// A blank between two digits (a date and its time) does not break: a cell
// that wraps keeps a recording's time whole on one line.
QString Unbroken(QString text) {
    for (qsizetype i = 1; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char(' ') && text[i - 1].isDigit() && text[i + 1].isDigit())
            text[i] = QChar::Nbsp;
    return text;
}

bool IsBlank(const ReportCell& cell) {
    for (const ReportPiece& piece : cell) {
        if (piece.picture >= 0) return false;
        for (char c : piece.text)
            if (c != ' ') return false;
    }
    return true;
}

class DocumentWriter {
  public:
    DocumentWriter(QTextDocument& doc, const ReportDocument& report,
                   const TextDocumentOptions& options)
        : m_doc(doc), m_report(report), m_options(options), m_cursor(&doc) {
        m_label = CharFormat(report, ReportStyle::Label);
        m_cursor.setBlockCharFormat(m_label);
    }

    void Write() {
        const std::vector<ReportLine>& lines = m_report.lines;
        for (size_t l = 0; l < lines.size();) {
            const int table = lines[l].table;
            if (table < 0 || static_cast<size_t>(table) >= m_report.tables.size()) {
                Line(l);
                ++l;
                continue;
            }
            size_t end = l;
            while (end < lines.size() && lines[end].table == table) ++end;
            Table(table, l, end);
            l = end;
        }
    }

  private:
    // Puts the cursor at the start of a block of its own for what comes next.
    void NextBlock() {
        if (m_fresh) {
            m_fresh = false;
            return;
        }
        m_cursor.insertBlock(QTextBlockFormat(), m_label);
    }

    void Line(size_t l) {
        NextBlock();
        QTextBlockFormat block = m_cursor.blockFormat();
        block.setProperty(kFirstLineProperty, static_cast<int>(l));
        m_cursor.setBlockFormat(block);
        Pieces(m_report.lines[l].pieces);
    }

    void Pieces(const std::vector<ReportPiece>& pieces) {
        for (const ReportPiece& piece : pieces) {
            if (piece.picture < 0) {
                m_cursor.insertText(Unbroken(QString::fromStdString(piece.text)),
                                    CharFormat(m_report, piece.style));
                continue;
            }
            const QUrl url = PictureUrl(piece.picture, piece.status);
            // Kept as a pixmap: the text layout draws the pixmap it is given
            // as it is, so each picture keeps one identity and a PDF embeds
            // it once however often it stands in the report (an image would
            // be turned into a new pixmap at every place it is drawn).
            if (!m_doc.resource(QTextDocument::ImageResource, url).isValid())
                m_doc.addResource(QTextDocument::ImageResource, url,
                                  QPixmap::fromImage(ReportPictureImage(
                                      piece.picture, piece.status, m_options.pictureRatio,
                                      m_options.pictureBackground)));
            QTextImageFormat image;
            image.setName(url.toString());
            image.setWidth(kReportPictureSide);
            image.setHeight(kReportPictureSide);
            image.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            m_cursor.insertImage(image);
        }
    }

    // The lines [first, end) as the rows of a table, a cell for each of
    // their tab-separated parts.
    void Table(int table, size_t first, size_t end) {
        const std::vector<size_t> grid = ReportGridWidths(m_report, table);
        std::vector<std::vector<ReportCell>> rows;
        int columns = 1;
        QVariantList counts;
        for (size_t l = first; l < end; ++l) {
            rows.push_back(ReportRowCells(m_report.lines[l], grid));
            columns = std::max(columns, static_cast<int>(rows.back().size()));
            counts.push_back(static_cast<int>(rows.back().size()));
        }
        const bool isGrid = m_report.tables[table] == ReportTableKind::Grid;
        QTextTableFormat format;
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorder(isGrid ? 0.5 : 0);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        format.setCellPadding(3);
        format.setMargin(0);
        format.setProperty(kFirstLineProperty, static_cast<int>(first));
        format.setProperty(kRowCellsProperty, counts);
        // The table opens where the cursor stands: after the previous line's
        // block, or in the empty block a table before left.
        m_fresh = false;
        QTextTable* t = m_cursor.insertTable(static_cast<int>(rows.size()), columns, format);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            // A row with a picture is as tall as the picture in every cell:
            // at a page's foot the layout moves each cell's line on its own,
            // and a taller picture cell would leave its row's text behind.
            bool pictured = false;
            for (const std::vector<ReportPiece>& cell : rows[r])
                for (const ReportPiece& piece : cell) pictured = pictured || piece.picture >= 0;
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
                QTextTableCell cell = t->cellAt(r, c);
                m_cursor = cell.firstCursorPosition();
                m_cursor.setBlockCharFormat(m_label);
                if (pictured) {
                    QTextBlockFormat block = m_cursor.blockFormat();
                    block.setLineHeight(kReportPictureSide, QTextBlockFormat::MinimumHeight);
                    m_cursor.setBlockFormat(block);
                }
                if (IsBlank(rows[r][c]) && !isGrid) {
                    std::string blanks;
                    for (const ReportPiece& piece : rows[r][c]) blanks += piece.text;
                    QTextBlockFormat block = m_cursor.blockFormat();
                    block.setProperty(kBlankCellProperty, QString::fromStdString(blanks));
                    m_cursor.setBlockFormat(block);
                    continue;
                }
                Pieces(rows[r][c]);
            }
        }
        m_cursor = t->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_fresh = true;
    }

    QTextDocument& m_doc;
    const ReportDocument& m_report;
    const TextDocumentOptions& m_options;
    QTextCursor m_cursor;
    QTextCharFormat m_label;
    bool m_fresh = true;  // the cursor stands in an empty block nothing uses yet
};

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

    DocumentWriter(*doc, report, options).Write();
    return doc;
}

QString ReportPlainText(const QTextDocument& document) {
    // The report's lines by number: a block is one line, a table one line a
    // row with its cells joined by tabs.
    std::map<int, QString> lines;
    auto blockText = [](const QTextBlock& b) {
        QString t = b.text();
        t.remove(QChar::ObjectReplacementCharacter);
        t.replace(QChar::Nbsp, QLatin1Char(' '));
        return t;
    };
    QTextFrame* root = document.rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table) continue;
            const QTextTableFormat format = table->format();
            const int first = format.property(kFirstLineProperty).toInt();
            const QVariantList counts = format.property(kRowCellsProperty).toList();
            for (int r = 0; r < table->rows(); ++r) {
                const int cells = r < counts.size() ? counts[r].toInt() : table->columns();
                QStringList parts;
                for (int c = 0; c < cells && c < table->columns(); ++c) {
                    QString cellText;
                    const QTextTableCell cell = table->cellAt(r, c);
                    for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                        const QTextBlock b = ci.currentBlock();
                        if (!b.isValid()) continue;
                        const QVariant blanks = b.blockFormat().property(kBlankCellProperty);
                        cellText += blanks.isValid() ? blanks.toString() : blockText(b);
                    }
                    parts << cellText;
                }
                lines[first + r] = parts.join(QLatin1Char('\t'));
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        const QVariant line = block.blockFormat().property(kFirstLineProperty);
        if (line.isValid()) lines[line.toInt()] = blockText(block);
    }
    QStringList out;
    for (const auto& [number, text] : lines) {
        while (out.size() < number) out << QString();
        out << text;
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace tandrel::render
