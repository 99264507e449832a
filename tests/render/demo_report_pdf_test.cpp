// Every kind of report of the demo plant on A4 pages: read back with
// pdftotext, every number of the report's text is on the pages, the values
// of the balancing tables stand under their heads, and a picture that
// recurs is embedded once.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "render/ReportPdf.h"
#include "render/ReportTextDocument.h"
#include "render/report_fixture.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel::testing {
namespace {

// The numbers of a text (digits with their inner points, colons and commas),
// each with how often it occurs.
std::map<std::string, int> Numbers(const std::string& text) {
    // Points, colons and commas only join runs of digits, so "14.03.2026 10:15:00" gives two
    // numbers and "4.52" gives one. A sign is not part of a number, so "-1.5" counts as "1.5", on
    // both sides of the comparison.
    static const std::regex number(R"(\d+(?:[.:,]\d+)*)");
    std::map<std::string, int> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it)
        ++out[it->str()];
    return out;
}

// One word box of pdftotext -bbox output, in points. yMax is not kept because rows are matched by
// their top edge alone.
struct Word {
    double xMin, xMax, yMin;
    std::string text;
};

// The words of a page as pdftotext -bbox gives them.
std::vector<Word> Words(const std::string& bbox) {
    // The capture groups come in the attribute order xMin, yMin, xMax, so the push_back below
    // takes groups 1, 3 and 2 to fill xMin, xMax and yMin. A word whose attributes stand in
    // another order, or whose text holds a "<", is not matched.
    static const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re");
    std::vector<Word> out;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word);
         it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[3]), std::stod((*it)[2]), (*it)[4]});
    return out;
}

// Builds the demo plant database once per suite, in a shared temporary folder, and reopens it in
// each test. Every test therefore reads the same file without rebuilding it.
class DemoReportPdfTest : public SettingsFixture {
  protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        demo::DemoDatabase made;
        // A failed build is only recorded here. Each test's SetUp then fails with the stored
        // error, so every test reports it.
        s_made = demo::WriteDemoDatabase(doc, s_dir->file("plant.tdf"), made);
        s_error = made.error;
        doc.Close();
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        SettingsFixture::SetUp();
        // Stops the test before opening when the suite's database could not be made.
        ASSERT_TRUE(s_made) << s_error;
        ApplyProgramRules(doc);
        ASSERT_TRUE(doc.Open(s_dir->file("plant.tdf"))) << doc.LastError();
    }
    void TearDown() override {
        doc.Close();
        SettingsFixture::TearDown();
    }

    // The first balancing job of the plant, as the report commands address it.
    ObjectKey FirstJob() {
        CTableFile& jobs = doc.table(Table::Balance);
        ObjectKey key;
        // Index entries are scanned from 1 upward, so entry 0 is never taken. Entries that are
        // missing or carry no flags are skipped, and the first remaining one gives the key. For
        // example, if entry 1 has flags 0 and entry 2 is flagged, entry 2's glid and ids are
        // returned.
        for (uint32_t i = 1; i < jobs.count(); ++i) {
            const IndexEntry* e = jobs.GetIndexEntry(i);
            if (!e || !e->flags) continue;
            key.glid = e->glid;
            key.ids[0] = e->ids[0];
            key.ids[1] = e->ids[1];
            return key;
        }
        // With no such entry the test is marked failed, but it goes on with a default key.
        ADD_FAILURE() << "the demo has no balancing job";
        return key;
    }

    // Chooses the scope and key each kind of report needs. Free data is reported for the unit
    // kFreeDataUnit, balancing for the first job with that job's glid, and every other kind for
    // the whole database keyed by its glid.
    ReportDocument Build(ReportKind kind) {
        ObjectKey key;
        key.glid = doc.glid();
        ReportScope scope = ReportScope::Database;
        if (kind == ReportKind::FreeData) {
            scope = ReportScope::Unit;
            key.ids[0] = kFreeDataUnit;
        } else if (kind == ReportKind::Balancing) {
            scope = ReportScope::Point;
            key = FirstJob();
        }
        return BuildReport(doc, Settings(), kind, scope, key);
    }

    // Writes the PDF and returns what `program` prints about it.
    std::string Run(const QByteArray& pdf, const QString& program, QStringList args) {
        // Each call overwrites the same report.pdf in the fixture's folder and allows the program
        // up to 60 seconds.
        return RunOnPdf(pdf, dir.file("report.pdf"), program, std::move(args), 60000);
    }

    static std::unique_ptr<TempDir> s_dir;
    static bool s_made;
    static std::string s_error;
    CTandrelDoc doc;
};

std::unique_ptr<TempDir> DemoReportPdfTest::s_dir;
bool DemoReportPdfTest::s_made = false;
std::string DemoReportPdfTest::s_error;

TEST_F(DemoReportPdfTest, EveryNumberOfTheTextIsOnThePages) {
    for (const ReportKind kind : {ReportKind::Structure, ReportKind::Status, ReportKind::Data,
                                  ReportKind::FreeData, ReportKind::Balancing}) {
        const ReportDocument report = Build(kind);
        const QByteArray pdf = render::ReportPdf(report);
        ASSERT_TRUE(pdf.startsWith("%PDF")) << int(kind);
        const std::map<std::string, int> onPages =
            Numbers(Run(pdf, QStringLiteral("pdftotext"), {}));
        const std::map<std::string, int> inText = Numbers(ReportPlainText(report));
        // Guards against a report with no numbers, for which the loop below would pass trivially.
        ASSERT_FALSE(inText.empty());
        // A number must occur on the pages at least as often as in the plain text. Extra
        // occurrences, such as page numbers, are allowed, so the check is >= rather than equality.
        for (const auto& [number, count] : inText) {
            const auto found = onPages.find(number);
            EXPECT_GE(found == onPages.end() ? 0 : found->second, count)
                << "report kind " << int(kind) << ": " << number;
        }
    }
}

TEST_F(DemoReportPdfTest, StatusesAreWrittenInWordsOnThePages) {
    const std::string text =
        Run(render::ReportPdf(Build(ReportKind::Status)), QStringLiteral("pdftotext"), {});
    for (const char* status : {"ALARM", "DATA OK", "No data"})
        EXPECT_NE(text.find(status), std::string::npos) << status;
}

TEST_F(DemoReportPdfTest, BalancingValuesStandUnderTheirHeads) {
    const ReportDocument report = Build(ReportKind::Balancing);
    const QByteArray pdf = render::ReportPdf(report);
    // -bbox gives each word with its box, page by page inside <page> elements.
    const std::string bbox = Run(pdf, QStringLiteral("pdftotext"), {QStringLiteral("-bbox")});
    // Rows by their height on each page, each read left to right.
    std::vector<std::vector<Word>> rows;
    // Each page's words are split out before sorting, so words of different pages at the same
    // height never merge into one row. substr with an npos length takes the rest of the output for
    // the last page.
    for (size_t at = bbox.find("<page "); at != std::string::npos;) {
        const size_t next = bbox.find("<page ", at + 1);
        std::vector<Word> words =
            Words(bbox.substr(at, next == std::string::npos ? next : next - at));
        // Words whose tops differ by more than 1 point are ordered top to bottom, and nearer ones
        // left to right. A line whose words sit slightly apart in height therefore still reads as
        // one.
        std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
            return std::abs(a.yMin - b.yMin) > 1.0 ? a.yMin < b.yMin : a.xMin < b.xMin;
        });
        for (const Word& w : words) {
            // A new row starts when a word's top lies more than 1 point from the top of the row's
            // first word. For example, tops 100.0, 100.6 and 100.9 stay together, while 101.2
            // begins a new row.
            if (rows.empty() || std::abs(rows.back().front().yMin - w.yMin) > 1.0)
                rows.emplace_back();
            rows.back().push_back(w);
        }
        at = next;
    }
    // A value is five dashes or an optionally negative integer or decimal, such as "-0.25" or
    // "12". "1.2.3" does not match.
    static const std::regex value(R"(-----|-?\d+(\.\d+)?)");
    static const std::set<std::string> heads = {"Mass", "Angle", "Ampl.", "Phase", "Level", "RPM"};
    // Every value row of a table: the right edge of its i-th value is that of
    // the i-th column head above it (numbers and heads are right-aligned).
    size_t checked = 0;
    // Points into rows, which is complete before this loop starts and no longer grows, so the
    // pointer stays valid while later rows are read.
    const std::vector<Word>* headRow = nullptr;
    for (const auto& row : rows) {
        bool pageNumber = false;
        // Rows holding a lone "/" word are page footers. They are left out without resetting the
        // current head row.
        for (const Word& w : row) pageNumber = pageNumber || w.text == "/";
        if (pageNumber) continue;
        std::vector<const Word*> values, rowHeads;
        for (const Word& w : row) {
            if (heads.count(w.text)) rowHeads.push_back(&w);
            if (std::regex_match(w.text, value)) values.push_back(&w);
        }
        // A row made only of known head words becomes the head row for the value rows that follow
        // it.
        if (!rowHeads.empty() && rowHeads.size() == row.size()) {
            headRow = &row;
            continue;
        }
        // A value row must follow a head row, hold at least one value, and open with one of the
        // table labels or with a value itself.
        const bool isTableRow = headRow && !values.empty() &&
                                (row.front().text == "Trial" || row.front().text == "Control" ||
                                 row.front().text == "Plane1" || row.front().text == "Plane2" ||
                                 row.front().text == "Zero" || row.front().text == "Resulting" ||
                                 std::regex_match(row.front().text, value));
        if (!isTableRow) {
            // A non-table row with no values ends the current table. A row with values but another
            // label leaves the head row in place.
            if (values.empty()) headRow = nullptr;
            continue;
        }
        // The row's label may carry a number of its own ("Trial run 1").
        std::vector<const Word*> cells;
        // Only values whose right edge lies right of the first head's left edge count as cells. In
        // "Trial run 1", for example, the "1" ends left of the first head and is dropped, while a
        // value under "Mass" is kept.
        for (const Word* w : values)
            if (w->xMax > headRow->front().xMin) cells.push_back(w);
        // This check is fatal because the loop below indexes heads by the cells' positions, which
        // needs both lists to be equally long.
        ASSERT_EQ(cells.size(), headRow->size()) << row.front().text;
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_NEAR(cells[i]->xMax, (*headRow)[i].xMax, 0.5)
                << row.front().text << " " << cells[i]->text << " under " << (*headRow)[i].text;
        ++checked;
    }
    // At least eight table rows must have been checked, so the test cannot pass by finding no
    // tables.
    EXPECT_GE(checked, 8u) << "zero run, trial weights and runs, influence, weights, control runs";
}

// The output of a shell command.
std::string Output(const std::string& command) {
    // Reads the command's standard output until fread returns 0. A failed popen gives an empty
    // string, and the exit status is not looked at.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The words of each non-empty line, one blank between them.
std::vector<std::string> Normalised(const std::string& text) {
    // For example, "  Mass\t 12.5  " becomes "Mass 12.5" and a line of only blanks is dropped, so
    // tabs and padding do not affect the comparison.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string words;
        std::istringstream split(line);
        for (std::string word; split >> word;) words += (words.empty() ? "" : " ") + word;
        if (!words.empty()) lines.push_back(words);
    }
    return lines;
}

// The balancing report's RTF read back by a word processor when the machine
// has one (every row of its tables on one line of the page), else by pandoc
// (every row one paragraph holding every word of the row).
TEST_F(DemoReportPdfTest, BalancingRtfRowsReadBackWholeEachOnOneLine) {
    const ReportDocument report = Build(ReportKind::Balancing);
    const std::string path = dir.file("balancing.rtf");
    ASSERT_EQ(SaveReportFile(path, ReportRtf(report)), "");
    const auto plain = Normalised(ReportPlainText(report));
    // More than 40 lines keeps the comparison from passing on a near-empty report.
    ASSERT_GT(plain.size(), 40u);
    // LibreOffice is preferred when its command answers. Its PDF is checked for A4, and each
    // report line must appear as a whole line of the laid-out text; extra lines are allowed.
    if (std::system("soffice --version > /dev/null 2>&1") == 0) {
        const std::string out = dir.file("office");
        ASSERT_EQ(std::system(("soffice --headless --convert-to pdf --outdir " + Quoted(out) + " " +
                               Quoted(path) + " > /dev/null 2>&1")
                                  .c_str()),
                  0);
        const std::string pdf = out + "/balancing.pdf";
        EXPECT_NE(Output("pdfinfo " + Quoted(pdf)).find("(A4)"), std::string::npos);
        const auto read = Normalised(Output("pdftotext -layout " + Quoted(pdf) + " -"));
        for (const std::string& line : plain)
            EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line;
        return;
    }
    if (std::system("pandoc --version > /dev/null 2>&1") != 0)
        GTEST_SKIP()
            << "neither LibreOffice nor pandoc is installed (scripts/deps.sh installs pandoc)";
    // With pandoc, the whole list of lines must equal the report's, in order. The C locale is set,
    // and stderr is merged into the output, so any message pandoc prints shows up as a mismatch.
    EXPECT_EQ(Normalised(Output("LANG=C LC_ALL=C pandoc -f rtf -t plain --wrap=none " +
                                Quoted(path) + " 2>&1")),
              plain);
}

TEST_F(DemoReportPdfTest, ARecurringPictureIsEmbeddedOnce) {
    const ReportDocument report = Build(ReportKind::Data);
    std::set<std::pair<int, int>> distinct;
    size_t placed = 0;
    for (const ReportLine& line : report.lines)
        for (const ReportPiece& piece : line.pieces)
            if (piece.picture >= 0) {
                // A picture is told apart by its number and its status together, since one node
                // picture with two statuses makes two images.
                distinct.insert({piece.picture, piece.status});
                ++placed;
            }
    // More than four placements per distinct picture make sure pictures really recur. For example,
    // 3 distinct pictures need at least 13 placements.
    ASSERT_GT(placed, 4 * distinct.size()) << "pictures that recur";
    const QByteArray pdf = render::ReportPdf(report);
    const std::string info = Run(pdf, QStringLiteral("pdfinfo"), {});
    // The report must span more than one page, so the once-only embedding is checked across pages
    // as well.
    EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << "several pages";
    // Counts image objects by their dictionary entry in the raw PDF bytes. At most one per
    // distinct picture is allowed.
    const int images = static_cast<int>(pdf.count("/Subtype /Image"));
    EXPECT_GT(images, 0);
    EXPECT_LE(images, static_cast<int>(distinct.size()));
    EXPECT_LT(pdf.size(), 1024 * 1024) << "pictures are small; the whole report is too";
}

TEST_F(DemoReportPdfTest, WideTablesTurnThePageAndFitOnIt) {
    // A grid of fourteen numbers a row does not fit an upright page.
    ReportDocument grid;
    ReportText out(grid);
    out.BeginTable(ReportTableKind::Grid);
    std::string row;
    // Each cell is ten characters and a tab, fourteen to a row. The two rows are joined by "\r\n".
    for (int c = 0; c < 14; ++c) row += "  1234.567\t";
    out.Append(ReportStyle::Value, row + "\r\n" + row);
    out.EndTable();
    const auto wide = render::MakeReportTextDocument(grid);
    EXPECT_EQ(render::ReportPageLayout(*wide).orientation(), QPageLayout::Landscape);
    // The structure fits upright.
    const auto narrow = render::MakeReportTextDocument(Build(ReportKind::Structure));
    EXPECT_EQ(render::ReportPageLayout(*narrow).orientation(), QPageLayout::Portrait);
    const std::string info = Run(render::ReportPdf(grid), QStringLiteral("pdfinfo"), {});
    // 842 x 595 points is A4 turned on its side.
    EXPECT_NE(info.find("842 x 595"), std::string::npos) << info;
    // No word runs past the page's right margin.
    const QByteArray pdf = render::ReportPdf(Build(ReportKind::Data));
    const std::vector<Word> words =
        Words(Run(pdf, QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("2")}));
    ASSERT_FALSE(words.empty());
    const std::string size = Run(pdf, QStringLiteral("pdfinfo"), {});
    const size_t at = size.find("Page size:");
    ASSERT_NE(at, std::string::npos);
    // The page width is the first number after "Page size:", and the right margin lies 15 mm in
    // from it. 15 / 25.4 × 72 ≈ 42.5 points, so a page 595.28 points wide has its margin at about
    // 552.8.
    const double rightMargin = std::stod(size.substr(at + 10)) - 15.0 / 25.4 * 72.0;
    // Half a point of slack allows for rounding of the word boxes.
    for (const Word& w : words) EXPECT_LE(w.xMax, rightMargin + 0.5) << w.text;
}

TEST_F(DemoReportPdfTest, TheWindowsTablesReadBackAsTheReportsText) {
    for (const ReportKind kind : {ReportKind::Status, ReportKind::Balancing}) {
        const ReportDocument report = Build(kind);
        const auto document = render::MakeReportTextDocument(report);
        // The text document built for the window must give back exactly the report's plain text,
        // and must hold at least one QTextTable frame directly under its root frame.
        EXPECT_EQ(render::ReportPlainText(*document).toStdString(), ReportPlainText(report));
        int tables = 0;
        for (auto it = document->rootFrame()->begin(); !it.atEnd(); ++it)
            tables += qobject_cast<QTextTable*>(it.currentFrame()) != nullptr;
        EXPECT_GT(tables, 0) << int(kind);
    }
}

}  // namespace
}  // namespace tandrel::testing
