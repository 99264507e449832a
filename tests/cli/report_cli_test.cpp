// tandrel-cli report on the demo plant: the text of every form on standard
// output, the RTF file, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/demo_plant_cli.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/SchemeRecords.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

// The report text without its second line, the time it was made.
std::string Undated(const std::string& text) {
    const size_t first = text.find('\n');
    if (first == std::string::npos) return text;
    const size_t second = text.find('\n', first + 1);
    return text.substr(0, first + 1) + (second == std::string::npos ? "" : text.substr(second));
}

class ReportCliTest : public DemoPlantCliTest {
  protected:
    // The text of the same report built here.
    std::string Expected(ReportKind kind, ReportScope scope, std::vector<uint16_t> ids) {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        ObjectKey key;
        key.glid = doc.glid();
        for (size_t i = 0; i < ids.size(); ++i) key.ids[i] = ids[i];
        if (kind == ReportKind::Balancing) key.glid = BalanceGlid(doc, ids[0], ids[1]);
        Settings().Load();
        const std::string text = ReportPlainText(BuildReport(doc, Settings(), kind, scope, key));
        doc.Close();
        return Undated(text) + "\n";
    }

    // The first balancing job of the plant: its unit and ID.
    std::pair<uint16_t, uint16_t> FirstJob() {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        std::pair<uint16_t, uint16_t> job{0, 0};
        CTableFile& jobs = doc.table(Table::Balance);
        for (uint32_t i = 1; i < jobs.count() && !job.first; ++i)
            if (const IndexEntry* e = jobs.GetIndexEntry(i); e && e->flags)
                job = {e->ids[0], e->ids[1]};
        doc.Close();
        return job;
    }
    static Glid BalanceGlid(CTandrelDoc& doc, uint16_t unit, uint16_t id) {
        CTableFile& jobs = doc.table(Table::Balance);
        for (uint32_t i = 1; i < jobs.count(); ++i)
            if (const IndexEntry* e = jobs.GetIndexEntry(i);
                e && e->flags && e->ids[0] == unit && e->ids[1] == id)
                return e->glid;
        return 0;
    }
};

TEST_F(ReportCliTest, PrintsEachFormAsTheReportWindowHoldsIt) {
    const auto [jobUnit, job] = FirstJob();
    ASSERT_NE(jobUnit, 0u) << "the demo plant has a balancing job";
    struct Case {
        std::vector<std::string> args;
        ReportKind kind;
        ReportScope scope;
        std::vector<uint16_t> ids;
    };
    const Case cases[] = {
        {{"structure"}, ReportKind::Structure, ReportScope::Database, {}},
        {{"status", "1"}, ReportKind::Status, ReportScope::Unit, {1}},
        {{"data", "1", "1"}, ReportKind::Data, ReportScope::Point, {1, 1}},
        {{"data", "1", "1", "2"}, ReportKind::Data, ReportScope::Measure, {1, 1, 2}},
        {{"free"}, ReportKind::FreeData, ReportScope::Unit, {kFreeDataUnit}},
        {{"balancing", std::to_string(jobUnit), std::to_string(job)},
         ReportKind::Balancing,
         ReportScope::Point,
         {jobUnit, job}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"report", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = Cli(args);
        ASSERT_EQ(run.exit, 0) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Undated(run.out), Expected(c.kind, c.scope, c.ids)) << c.args[0];
    }
    // Something of each was there: the data report of a measure lists its data sets.
    const Outcome data = Cli({"report", db, "data", "1", "1", "2"});
    EXPECT_NE(data.out.find("Data:\t"), std::string::npos) << data.out;
}

TEST_F(ReportCliTest, WritesRtfAndSaysWhere) {
    const std::string rtf = out + "/status.rtf";
    const Outcome run = Cli({"report", db, "status", "--rtf", rtf});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "The report was written to '" + rtf + "'.\n");
    const std::string text = testing::Text(rtf);
    EXPECT_EQ(text.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u);
    EXPECT_NE(text.find("Courier New"), std::string::npos);

    // A folder that is not there: refused, named, nothing written.
    const std::string lost = out + "/no/such/folder/r.rtf";
    const Outcome refused = Cli({"report", db, "status", "--rtf", lost});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find(lost), std::string::npos) << refused.err;
}

#ifdef TANDREL_CLI_PDF
// The words of a text, in order; paper keeps a date and its time together
// with a no-break space, which parts words as a blank does.
std::vector<std::string> Words(std::string text) {
    for (size_t at = 0; (at = text.find("\xC2\xA0", at)) != std::string::npos;)
        text.replace(at, 2, " ");
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

TEST_F(ReportCliTest, PdfHoldsTheReportsTextAndRtfItsPictures) {
    const std::string pdf = out + "/r.pdf", rtf = out + "/r.rtf";
    const Outcome run = Cli({"report", db, "status", "--pdf", pdf, "--rtf", rtf});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "The report was written to '" + pdf + "'.\n" +
                           "The report was written to '" + rtf + "'.\n");
    EXPECT_EQ(testing::Text(pdf).rfind("%PDF", 0), 0u);
    // pdftotext reads the same words in the same order as the plain text,
    // the Cyrillic title among them; a page number may follow.
    const std::string toText =
        "pdftotext -layout " + testing::Quoted(pdf) + " " + testing::Quoted(out + "/r.txt");
    ASSERT_EQ(std::system(toText.c_str()), 0);
    const std::vector<std::string> fromPdf = Words(testing::Text(out + "/r.txt"));
    const std::vector<std::string> fromText = Words(Undated(Cli({"report", db, "status"}).out));
    ASSERT_FALSE(fromText.empty());
    size_t at = 0;
    for (const std::string& w : fromPdf)
        if (at < fromText.size() && w == fromText[at]) ++at;
    EXPECT_EQ(at, fromText.size())
        << "first missing: " << fromText[std::min(at, fromText.size() - 1)];
    EXPECT_NE(testing::Text(out + "/r.txt").find("STATUS report"), std::string::npos);
    // The RTF carries the tree's pictures.
    EXPECT_NE(testing::Text(rtf).find("\\pngblip"), std::string::npos);
}

TEST_F(ReportCliTest, APdfThatCannotBeSavedIsRefusedAndNamed) {
    const std::string lost = out + "/no/such/folder/r.pdf";
    const Outcome refused = Cli({"report", db, "structure", "--pdf", lost});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find(lost), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(fs::is_empty(out));
}
#else
TEST_F(ReportCliTest, PdfIsRefusedBeforeAnyFileIsWritten) {
    const Outcome run =
        Cli({"report", db, "structure", "--pdf", out + "/r.pdf", "--rtf", out + "/r.rtf"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "PDF output is not available in this build.\n");
    EXPECT_TRUE(fs::is_empty(out));
}
#endif

TEST_F(ReportCliTest, AnIdThatNamesNothingIsRefusedAndNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"structure", "99"}, "There is no train with the ID 99.\n"},
        {{"status", "1", "99"}, "has no point with the ID 99.\n"},
        {{"data", "1", "1", "99"}, "has no measure with the ID 99.\n"},
        {{"balancing", "1", "99"},
         "The train with the ID 1 has no balancing job with the ID 99.\n"},
        {{"balancing", "65534", "99"},
         "The train with the ID 65534 has no balancing job with the ID 99.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"report", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = Cli(args);
        EXPECT_EQ(run.exit, 1) << c.args[0];
        EXPECT_EQ(run.out, "");
        ASSERT_GE(run.err.size(), c.message.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.message.size()), c.message) << run.err;
    }
}

TEST_F(ReportCliTest, BadUsageIsExitTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"report", db},
             {"report", db, "summary"},
             {"report", db, "free", "1"},
             {"report", db, "balancing", "1"},
             {"report", db, "data", "1", "1", "1", "1"},
             {"report", db, "data", "x"},
             {"report", db, "status", "--rtf"},
         }) {
        const Outcome run = Cli(args);
        EXPECT_EQ(run.exit, 2) << args.back() << ": " << run.err;
    }
}

}  // namespace
}  // namespace tandrel
