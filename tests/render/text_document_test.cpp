// The report as a rich text document: its text, its styles, its columns and
// its pictures.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>

#include "render/Pictures.h"
#include "render/ReportTextDocument.h"
#include "render/report_fixture.h"
#include "storage/RecordLabels.h"

namespace tandrel::testing {
namespace {

using render::MakeReportTextDocument;

// The fragment of the document that holds `text`; invalid when none does.
QTextFragment FragmentWith(const QTextDocument& doc, const QString& text) {
    // Returns the first fragment in document order whose text contains `text`, so a piece that
    // occurs twice is judged by its first occurrence.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text)) return it.fragment();
    return {};
}

// Where the text `what` of block `line` starts, in layout pixels.
qreal XOf(QTextDocument& doc, int line, const QString& what) {
    doc.documentLayout();  // lays the document out
    const QTextBlock block = doc.findBlockByNumber(line);
    const int at = static_cast<int>(block.text().indexOf(what));
    EXPECT_GE(at, 0) << what.toStdString();
    const QTextLine l = block.layout()->lineForTextPosition(at);
    // cursorToX gives the x of the character's leading edge within its line. It is the same
    // measure for every block, so columns can be compared across lines.
    return l.cursorToX(at);
}

TEST(ReportTextDocument, PlainTextIsTheReportsText) {
    for (const bool russian : {false, true}) {
        const ReportDocument report = StatusReport(russian);
        const auto doc = MakeReportTextDocument(report);
        // The document's plain text must equal the report's lines joined by "\n", with one block
        // per report line.
        EXPECT_EQ(render::ReportPlainText(*doc).toStdString(), PlainTextOf(report));
        EXPECT_EQ(doc->blockCount(), static_cast<int>(report.lines.size()));
    }
    // The superscript two of "^" and the Cyrillic letters come through.
    const auto doc = MakeReportTextDocument(StatusReport(true));
    EXPECT_TRUE(render::ReportPlainText(*doc).contains(QStringLiteral("Общий уровень, мм/с²")));
}

TEST(ReportTextDocument, EveryPieceKeepsItsStyle) {
    ReportDocument report = StatusReport(false);
    // Distinct channel colours show that the channel A and B pieces take their colour from the
    // report.
    report.channelARgb = 0x0000C0;
    report.channelBRgb = 0xC00000;
    const auto doc = MakeReportTextDocument(report);
    struct Case {
        const char* text;
        int pointSize;
        bool bold;
        bool italic;
        QRgb colour;
    };
    const Case cases[] = {
        {"Protocol STATUS", 12, true, false, 0x000000},  // title
        {"Train:", 10, false, false, 0x000000},          // label
        {"PUMP-01", 10, true, false, 0x000000},          // value
        {"Feed pump", 8, false, true, 0x000000},         // note
        {"1.25", 10, true, false, 0x0000C0},             // channel A value
        {"41.0", 10, false, true, 0xC00000},             // channel B extra
    };
    for (const Case& c : cases) {
        const QTextFragment f = FragmentWith(*doc, QString::fromUtf8(c.text));
        ASSERT_TRUE(f.isValid()) << c.text;
        const QTextCharFormat format = f.charFormat();
        EXPECT_EQ(format.font().pointSize(), c.pointSize) << c.text;
        EXPECT_EQ(format.font().bold(), c.bold) << c.text;
        EXPECT_EQ(format.font().italic(), c.italic) << c.text;
        // The alpha byte is masked off, so only the red, green and blue parts are compared.
        EXPECT_EQ(format.foreground().color().rgb() & 0xFFFFFF, c.colour) << c.text;
        EXPECT_EQ(format.font().family(), render::ReportFontFamily()) << c.text;
        // QFontInfo describes the font actually resolved, so this checks that the matched font is
        // fixed-pitch, not just the requested family.
        EXPECT_TRUE(QFontInfo(format.font()).fixedPitch()) << c.text;
    }
}

TEST(ReportTextDocument, NamesAndDescriptionsStandInColumns) {
    // Lines 5..8: unit, point, measure and data; the labels are of different
    // lengths (one fills a tab stop exactly), the names and pictures must not be.
    for (const bool russian : {false, true}) {
        const auto doc = MakeReportTextDocument(StatusReport(russian));
        const qreal unitName = XOf(*doc, 5, QStringLiteral("PUMP-01"));
        EXPECT_NEAR(XOf(*doc, 6, QStringLiteral("MNDE-V")), unitName, 0.5) << russian;
        EXPECT_NEAR(XOf(*doc, 7, QStringLiteral("SLS-V")), unitName, 0.5) << russian;
        const QString unitNote = QString::fromUtf8(russian ? "Насос" : "Feed");
        const QString pointNote = QString::fromUtf8(russian ? "Двигатель" : "Motor");
        const QString measureNote = QString::fromUtf8(russian ? "Общий" : "Overall");
        const qreal note = XOf(*doc, 5, unitNote);
        // The description column must lie right of the name column.
        EXPECT_GT(note, unitName);
        EXPECT_NEAR(XOf(*doc, 6, pointNote), note, 0.5) << russian;
        EXPECT_NEAR(XOf(*doc, 7, measureNote), note, 0.5) << russian;
    }
}

TEST(ReportTextDocument, PicturesAreInlineSquaresOfTheTreesSize) {
    const ReportDocument report = StatusReport(false);
    const auto doc = MakeReportTextDocument(report);
    int pictures = 0;
    for (const ReportLine& line : report.lines)
        for (const ReportPiece& piece : line.pieces) pictures += piece.picture >= 0;
    int images = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isImageFormat()) continue;
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            EXPECT_EQ(image.width(), render::kReportPictureSide);
            EXPECT_EQ(image.height(), render::kReportPictureSide);
            // Each image's name must resolve to a resource registered in the document.
            EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(image.name())).isValid());
            // Neighbouring images with the same format can share one fragment, so the fragment's
            // length counts its images.
            images += static_cast<int>(it.fragment().length());
        }
    }
    EXPECT_EQ(images, pictures);
    // Four is one picture each on the unit, point, measure and data lines.
    EXPECT_EQ(pictures, 4);
}

TEST(ReportPictures, TheStatusShowsUnderTheNodePicture) {
    // A status disc adds its colour to the node picture; no status leaves the
    // background where the picture has nothing.
    const QImage none = render::ReportPictureImage(kPictureUnit, -1);
    const QImage alarm = render::ReportPictureImage(kPictureUnit, 5);
    const QImage other = render::ReportPictureImage(kPictureUnit, 8);
    ASSERT_EQ(none.size(), QSize(25, 25));
    EXPECT_NE(none, alarm);
    // Status 5 and status 8 must give different images, and both must differ from no status.
    EXPECT_NE(alarm, other);
    EXPECT_EQ(none.pixelColor(0, 0), QColor(Qt::white));
    // Beyond 0..15 there is no status disc.
    EXPECT_EQ(render::ReportPictureImage(kPictureUnit, 16), none);
    // Every node picture has a drawing: none of them is left blank.
    for (const int picture :
         {int{kPictureFreeData}, int{kPictureUnit}, int{kPicturePointFirst},
          int{kPictureMeasureFirst}, kPictureMeasureSeriesFirst + 5, int{kPictureBalanceJob}}) {
        const QImage image = render::ReportPictureImage(picture, -1);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != 0xFFFFFFFF;
        EXPECT_GT(drawn, 40) << picture;
    }
}

TEST(ReportPictures, PngBytesDecodeToThePicture) {
    const std::string png = render::ReportPicturePng(kPictureMeasureFirst + 1, 3);
    ASSERT_GT(png.size(), 8u);
    // Bytes 1 to 3 of a PNG file are the letters of its signature, after a first non-ASCII byte.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                     static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(25, 25));
    // Both images are converted to RGB32, so a difference in pixel format alone cannot fail the
    // comparison.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32),
              render::ReportPictureImage(kPictureMeasureFirst + 1, 3)
                  .convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace tandrel::testing
