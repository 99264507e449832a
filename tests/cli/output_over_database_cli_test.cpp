// The files tandrel-cli writes (reports, exports) never land on a file of the
// database the command reads, however the output path reaches it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/demo_plant_cli.h"
#include "storage/Database.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

class OutputOverDatabaseCliTest : public DemoPlantCliTest {
  protected:
    // A copy of the demo plant of this test alone: a refusal that fails must
    // not spoil the plant that the other tests share.
    void SetUp() override {
        DemoPlantCliTest::SetUp();
        copy = out + "/mill.tdf";
        const std::vector<std::string> from = DatabaseFileNames(db), to = DatabaseFileNames(copy);
        for (size_t i = 0; i < from.size(); ++i)
            if (fs::exists(from[i])) fs::copy_file(from[i], to[i]);
    }
    std::string copy;
};

TEST_F(OutputOverDatabaseCliTest, EveryPathToAFileOfTheDatabaseIsRefused) {
    const std::string base = out + "/mill.";
    // Links made beside the database: to a table, to its folder, to its log.
    ASSERT_EQ(::symlink((base + "scalar").c_str(), (out + "/linked.uff").c_str()), 0);
    ASSERT_EQ(::link((base + "point_index").c_str(), (out + "/hard.csv").c_str()), 0);
    ASSERT_EQ(::symlink(out.c_str(), (out + "/folder").c_str()), 0);
    ASSERT_EQ(::symlink("mill.track", (out + "/dangling.rtf").c_str()), 0);
    // A log that is not there yet is the database's all the same.
    fs::remove(base + "track");

    const std::vector<std::string> report = {"report", copy, "status"};
    const std::vector<std::string> exportSpectrum = {"export", copy, "1", "1", "2", "8"};
    struct Case {
        const std::vector<std::string>& command;
        const char* option;
        std::string path;
    };
    const std::vector<Case> cases = {
        {report, "--rtf", copy},
        {report, "--rtf", out + "/./mill.unit"},
        {report, "--pdf", out + "/../out/mill.measure_index"},
        {report, "--rtf", out + "/folder/mill.track"},
        {report, "--rtf", out + "/dangling.rtf"},
        {exportSpectrum, "--csv", base + "data"},
        {exportSpectrum, "--csv", out + "/hard.csv"},
        {exportSpectrum, "--uff", out + "/linked.uff"},
        {exportSpectrum, "--uff", out + "//folder/mill.track"},
    };
    const testing::FolderContents before = testing::ReadFiles(out, "mill.");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.command;
        args.insert(args.end(), {c.option, c.path});
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 1) << c.path;
        EXPECT_NE(o.err.find("'" + c.path + "' belongs to the open database"), std::string::npos)
            << o.err;
        EXPECT_EQ(o.out, "") << c.path;
    }
    const testing::FolderContents after = testing::ReadFiles(out, "mill.");
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(base + "track")));
    EXPECT_EQ(fs::read_symlink(out + "/linked.uff"), base + "scalar");
}

// A file of the same name beside another database, or a copy of one of the
// database's files, is an ordinary output.
TEST_F(OutputOverDatabaseCliTest, NamesLikeTheDatabasesElsewhereAreWritten) {
    fs::create_directories(out + "/elsewhere");
    fs::copy_file(out + "/mill.data", out + "/elsewhere/mill.data");
    const std::string rtf = out + "/elsewhere/mill.unit", csv = out + "/elsewhere/mill.data";
    const Outcome report = Cli({"report", copy, "status", "--rtf", rtf});
    EXPECT_EQ(report.exit, 0) << report.err;
    EXPECT_TRUE(testing::Text(rtf).starts_with("{\\rtf1"));
    const Outcome data = Cli({"export", copy, "1", "1", "2", "8", "--csv", csv});
    EXPECT_EQ(data.exit, 0) << data.err;
    EXPECT_TRUE(testing::Text(csv).starts_with("Train,PUMP-01\r\n"));
}

}  // namespace
}  // namespace tandrel
