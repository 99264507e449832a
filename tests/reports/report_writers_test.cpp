// The plain-text and RTF forms of a report, read back the way another
// program reads them, and the save that never leaves half a file.
#include "reports/ReportWriters.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/report_fixture.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

ReportDocument TwoLineDocument() {
    ReportDocument doc;
    ReportText out(doc);
    out.Append(ReportStyle::Title, "Title\r\n");
    out.Append(ReportStyle::Label, "a\tb");
    out.Picture(3, 2);
    out.Append(ReportStyle::Note, "\tc");
    return doc;
}

TEST(ReportPlainTextTest, JoinsLinesLeavesPicturesOutAndKeepsTabs) {
    EXPECT_EQ(ReportPlainText(TwoLineDocument()), "Title\na\tb\tc");
    EXPECT_EQ(ReportPlainText(ReportDocument{}), "");
    // Empty lines stay: they are the report's spacing.
    ReportDocument spaced;
    ReportText(spaced).Append("x\r\n\r\ny\r\n");
    EXPECT_EQ(ReportPlainText(spaced), "x\n\ny\n");
}

// ---- RTF, piece by piece --------------------------------------------------------

std::string RtfOf(ReportStyle style, const std::string& text) {
    ReportDocument doc;
    ReportText(doc).Append(style, text);
    return ReportRtf(doc);
}

TEST(ReportRtfTest, WritesEveryCharacterInSevenBitsWithItsEscape) {
    struct Case {
        std::string text;
        std::string rtf;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\b{c}", "a\\\\b\\{c\\}"},
        {"x\ty", "x\\tab y"},
        // Cyrillic and the superscript two: their code points, a '?' for old readers.
        {"\xD0\x9F\xD1\x8F", "\\u1055\\'3f\\u1103\\'3f"},
        {"m/s^", "m/s\\u178\\'3f"},
        // Above 0x7FFF the number is negative; beyond 16 bits, a surrogate pair.
        {"\xEF\xBF\xBD", "\\u-3\\'3f"},
        {"\xF0\x9F\x98\x80", "\\u-10179\\'3f\\u-8704\\'3f"},
    };
    for (const Case& c : cases) {
        const std::string rtf = RtfOf(ReportStyle::Label, c.text);
        EXPECT_NE(rtf.find("\\cf1 " + c.rtf + "}"), std::string::npos) << c.text << "\n" << rtf;
        for (unsigned char ch : rtf) ASSERT_LT(ch, 0x80) << c.text;
    }
}

TEST(ReportRtfTest, GivesEachStyleItsSizeEffectsAndColour) {
    ReportDocument doc;
    doc.channelARgb = 0x123456;
    doc.channelBRgb = 0xFF0000;
    ReportText out(doc);
    out.Append(ReportStyle::Title, "t");
    out.Append(ReportStyle::Note, "n");
    out.Append(ReportStyle::ChannelAValue, "a");
    out.Append(ReportStyle::ChannelBExtra, "b");
    const std::string rtf = ReportRtf(doc);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fmodern\\fcharset204 Courier New;}}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\colortbl;\\red0\\green0\\blue0;\\red18\\green52\\blue86;"
                       "\\red255\\green0\\blue0;}"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fs24\\b\\i0\\cf1 t}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fs16\\b0\\i\\cf1 n}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fs20\\b\\i0\\cf2 a}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fs20\\b0\\i\\cf3 b}"), std::string::npos) << rtf;
}

TEST(ReportRtfTest, EmbedsThePicturesItIsGivenAndSkipsTheOthers) {
    std::vector<std::pair<int, int>> asked;
    const std::string rtf = ReportRtf(TwoLineDocument(), [&](int picture, int status) {
        asked.emplace_back(picture, status);
        return std::string("\x89PNG\x00\xFF", 6);
    });
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_NE(rtf.find("{\\pict\\pngblip\\picw25\\pich25\\picwgoal375\\pichgoal375\n"
                       "89504e4700ff}"),
              std::string::npos)
        << rtf;
    const std::string without = ReportRtf(TwoLineDocument(), [](int, int) { return ""; });
    EXPECT_EQ(without.find("\\pict"), std::string::npos);
    EXPECT_EQ(without, ReportRtf(TwoLineDocument()));
}

// A table's rows keep their cells in columns: each paragraph of a row has a
// tab stop past the widest cell of each column, on an A4 page.
TEST(ReportRtfTest, TableRowsHaveTabStopsPastTheirWidestCellsOnAnA4Page) {
    ReportDocument doc;
    ReportText out(doc);
    out.Append(ReportStyle::Title, "Title\r\n");
    out.BeginTable(ReportTableKind::Layout);
    out.Append(ReportStyle::Label, "Measuring points:\t2\tx\r\n");  // 17 characters
    out.Append(ReportStyle::Label, "Planes:\t1\ty\r\n");
    out.EndTable();
    out.Append(ReportStyle::Label, "after");
    const std::string rtf = ReportRtf(doc);
    EXPECT_NE(rtf.find("\\paperw11906\\paperh16838"), std::string::npos) << rtf;
    // Ten-point characters are 120 twips wide; a blank's gap between columns.
    const size_t row = rtf.find("\\pard\\plain\\tx");
    ASSERT_NE(row, std::string::npos) << rtf;
    EXPECT_EQ(std::stoi(rtf.substr(row + 14)), 18 * 120) << rtf;
    EXPECT_EQ(rtf.find("\\pard\\plain\\tx", row + 1), std::string::npos)
        << "one paragraph format for the table's rows";
    // The line after the table has no stops of it.
    const size_t after = rtf.find("after");
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(rtf.rfind("\\pard\\plain\n", after), after);
    EXPECT_GT(rtf.rfind("\\pard\\plain\n", after), row);
}

TEST(ReportRtfTest, ATableWiderThanAnUprightPageTurnsIt) {
    ReportDocument doc;
    ReportText out(doc);
    out.BeginTable(ReportTableKind::Grid);
    std::string row;
    for (int c = 0; c < 14; ++c) row += "  1234.5\t";  // 14 columns of 8 characters
    out.Append(ReportStyle::Value, row + "\r\n");
    out.EndTable();
    const std::string rtf = ReportRtf(doc);
    EXPECT_NE(rtf.find("\\paperw16838\\paperh11906\\landscape"), std::string::npos) << rtf;
}

// ---- RTF as another program reads it ---------------------------------------------

// What pandoc reads from an RTF file, in the C locale.
std::string PandocRead(const std::string& rtfPath, const std::string& to) {
    const std::string command = "LANG=C LC_ALL=C pandoc -f rtf -t " + to + " --wrap=none " +
                                testing::Quoted(rtfPath) + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The words of each non-empty line, one blank between them. Pandoc's text
// has no tab stops and no empty paragraphs, joins runs of blanks into one,
// and sets a paragraph all in the monospaced face as an indented code block:
// what is compared is the text and its line breaks, not the spacing.
std::vector<std::string> Normalised(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string words;
        std::istringstream split(line);
        std::string word;
        while (split >> word) words += (words.empty() ? "" : " ") + word;
        if (!words.empty()) lines.push_back(words);
    }
    return lines;
}

class ReportRtfReadBackTest : public testing::ReportFixture {
  protected:
    void SetUp() override {
        if (std::system("pandoc --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "pandoc is not installed (scripts/deps.sh installs it)";
        ReportFixture::SetUp();
        if (HasFatalFailure()) return;
        BuildPlant();
    }
};

TEST_F(ReportRtfReadBackTest, ReadsBackAsThePlainTextInAnyLocale) {
    for (Language language : {Language::Russian, Language::English})
        for (ReportKind kind :
             {ReportKind::Structure, ReportKind::Status, ReportKind::Data, ReportKind::FreeData}) {
            SetLanguage(language);
            const ReportDocument report = Build(kind, ReportScope::Database, Key({}));
            const std::string path = dir.file("report.rtf");
            ASSERT_EQ(SaveReportFile(path, ReportRtf(report)), "");
            const auto read = Normalised(PandocRead(path, "plain"));
            const auto plain = Normalised(ReportPlainText(report));
            EXPECT_EQ(read, plain) << "kind " << int(kind);
            // The Cyrillic title came through as itself, not as '?'.
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(read[0], Normalised(report.title).at(0));
            EXPECT_EQ(read[0].find('?'), std::string::npos) << read[0];
        }
}

TEST_F(ReportRtfReadBackTest, PicturesAreImagesToTheReader) {
    const ReportDocument report = Build(ReportKind::Status, ReportScope::Database, Key({}));
    size_t pictures = 0;
    for (const ReportLine& line : report.lines)
        for (const ReportPiece& piece : line.pieces) pictures += piece.picture >= 0;
    ASSERT_GT(pictures, 0u);
    // The smallest PNG: one transparent pixel.
    static const char kPng[] =
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
        "IDATx\x9c"
        "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae"
        "B`\x82";
    const std::string png(kPng, sizeof kPng - 1);
    const std::string path = dir.file("pictures.rtf");
    ASSERT_EQ(SaveReportFile(path, ReportRtf(report, [&](int, int) { return png; })), "");
    const std::string native = PandocRead(path, "native");
    size_t images = 0;
    for (size_t at = native.find("Image"); at != std::string::npos;
         at = native.find("Image", at + 1))
        ++images;
    EXPECT_EQ(images, pictures) << native.substr(0, 2000);
}

// ---- Saving -------------------------------------------------------------------------

class SaveReportTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLanguage(Language::English); }

    // The names in the folder, so that a left-over temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir;
};

TEST_F(SaveReportTest, ReplacesAnOldReportWhole) {
    const std::string path = dir.file("report.rtf");
    testing::writeFile(path, std::vector<uint8_t>(100000, 'x'));
    EXPECT_EQ(SaveReportFile(path, "new"), "");
    EXPECT_EQ(testing::Text(path), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"report.rtf"});
}

TEST_F(SaveReportTest, FullDiskLeavesTheOldFileAndNothingElse) {
    const std::string path = dir.file("report.rtf");
    testing::writeFile(path, {'o', 'l', 'd'});
    std::string error;
    {
        testing::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.applied());
        error = SaveReportFile(path, std::string(5000, 'n'));
    }
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(testing::Text(path), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"report.rtf"});
}

TEST_F(SaveReportTest, ReadOnlyFolderIsRefusedAndNamed) {
    // Permission bits bind only a process that is not root: the save runs in
    // a child that gives up root first.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const std::string existing = dir.file("old.rtf"), fresh = dir.file("new.rtf");
    testing::writeFile(existing, {'o', 'l', 'd'});
    chmod(existing.c_str(), 0666);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const std::string a = SaveReportFile(existing, "new");
        const std::string b = SaveReportFile(fresh, "new");
        const bool named = a.find(existing) != std::string::npos &&
                           b.find(fresh) != std::string::npos &&
                           a.find("Permission denied") != std::string::npos;
        _exit(a.empty() || b.empty() ? 1 : named ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: refused without naming file and reason";
    EXPECT_EQ(testing::Text(existing), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.rtf"});
}

}  // namespace
}  // namespace tandrel
