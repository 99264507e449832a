// The report as a PDF file, read back with pdftotext and pdfinfo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <cstring>

#include "render/ReportPdf.h"
#include "render/report_fixture.h"
#include "support/test_support.h"

namespace tandrel::testing {
namespace {

// Writes each PDF into its own temporary folder and reads it back with pdfinfo and pdftotext.
class ReportPdfTest : public ::testing::Test {
  protected:
    // Writes the PDF and returns the output of `program` run on it.
    std::string Run(const QByteArray& pdf, const QString& program, QStringList args) {
        // Allows 30 seconds per run and overwrites report.pdf each time.
        return RunOnPdf(pdf, dir.file("report.pdf"), program, std::move(args), 30000);
    }
    int Pages(const QByteArray& pdf) {
        const std::string info = Run(pdf, QStringLiteral("pdfinfo"), {});
        const size_t at = info.find("Pages:");
        // std::stoi skips the blanks after "Pages:". -1 marks output without that field, for
        // example when pdfinfo fails.
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }

    TempDir dir;
};

TEST_F(ReportPdfTest, HoldsTheReportsTextWithCyrillicIntact) {
    // Both label sets are rendered. Each expected piece must appear in the -layout text, the
    // Russian ones including Cyrillic and the superscript in "мм/с²", and each report must fit one
    // page.
    for (const bool russian : {false, true}) {
        const QByteArray pdf = render::ReportPdf(StatusReport(russian));
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        const std::string text = Run(pdf, QStringLiteral("pdftotext"), {QStringLiteral("-layout")});
        for (const char* piece :
             russian ? std::vector<const char*>{"Протокол СОСТОЯНИЕ", "Агрегат:", "PUMP-01",
                                                "Насос питательный", "мм/с²", "14.03.2026 10:15:00"}
                     : std::vector<const char*>{"Protocol STATUS", "Train:", "PUMP-01", "Feed pump",
                                                "mm/s²", "14.03.2026 10:15:00"})
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        EXPECT_EQ(Pages(pdf), 1);
    }
}

TEST_F(ReportPdfTest, ALongReportRunsOverNumberedA4Pages) {
    // Sixty units, each with one unit line and three point lines, are more than one page holds.
    const ReportDocument report = LongReport(60);
    const QByteArray numbered = render::ReportPdf(report);
    const int pages = Pages(numbered);
    ASSERT_GT(pages, 1);
    const std::string info = Run(numbered, QStringLiteral("pdfinfo"), {});
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // pdfinfo prints the document title, so this checks that the report's title reaches the PDF's
    // metadata.
    EXPECT_NE(info.find("Протокол СТРУКТУРА"), std::string::npos) << info;  // the title
    // Every unit is on some page, none is lost between two of them.
    const std::string text = Run(numbered, QStringLiteral("pdftotext"), {});
    for (int u = 0; u < 60; ++u)
        EXPECT_NE(text.find("U-" + std::to_string(u) + "\n"), std::string::npos) << u << text;
    // The last page carries its own number on both sides of the slash, for example "3 / 3" for
    // three pages.
    const std::string last = QStringLiteral("%1 / %1").arg(pages).toStdString();
    EXPECT_NE(text.find(last), std::string::npos);
    // The number stands small at the foot of the page, inside it.
    const std::string boxes =
        Run(numbered, QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1")});
    // The footer's "/" is found as a word of its own on page 1. The substring from the "<word"
    // before it up to the slash holds that word's attributes.
    const size_t slash = boxes.find(">/</word>");
    ASSERT_NE(slash, std::string::npos) << boxes;
    const std::string word =
        boxes.substr(boxes.rfind("<word", slash), slash - boxes.rfind("<word", slash));
    auto at = [&word](const char* name) {
        const size_t p = word.find(std::string(name) + "=\"");
        // Reads the number after name=" and gives -1 when the attribute is absent.
        return p == std::string::npos ? -1.0 : std::stod(word.substr(p + std::strlen(name) + 2));
    };
    EXPECT_LT(at("yMax") - at("yMin"), 15.0) << word;
    // On an A4 page 842 points high, a top past 780 and a bottom within 842 put the number in the
    // last 62 points of the page.
    EXPECT_GT(at("yMin"), 780.0) << word;
    EXPECT_LT(at("yMax"), 842.0) << word;

    render::PageOptions bare;
    bare.pageNumbers = false;
    const QByteArray plain = render::ReportPdf(report, bare);
    // With page numbers turned off, no " / " appears anywhere in the text.
    EXPECT_EQ(Run(plain, QStringLiteral("pdftotext"), {}).find(" / "), std::string::npos);
}

TEST_F(ReportPdfTest, PagesForPeopleToLookAt) {
    // The first page of each, as PNG beside the PDF in the screenshot folder.
    const QString folder = QStringLiteral(TANDREL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool russian : {false, true}) {
        const QString base = folder + (russian ? QStringLiteral("/render-status-ru")
                                               : QStringLiteral("/render-status-en"));
        QFile file(base + QStringLiteral(".pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(render::ReportPdf(StatusReport(russian)));
        file.close();
        // The exit code of pdftoppm is not checked. A missing PNG shows up below as a null image
        // of width 0.
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                           QStringLiteral("-singlefile"), base + QStringLiteral(".pdf"), base});
        // A4 is 210 mm, or 8.27 inches, wide, so 100 dpi gives 827 pixels.
        EXPECT_EQ(QImage(base + QStringLiteral(".png")).width(), 827);  // A4 at 100 dpi
    }
}

}  // namespace
}  // namespace tandrel::testing
