// tandrel-cli import as a user runs it: the lines it prints, the exit codes,
// a refused file that leaves the database as it was, and a recording that
// goes out through export --uff and comes back in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::Outcome;
using testing::Text;

std::string Fixture(const std::string& name) {
    return std::string(TANDREL_SOURCE_DIR) + "/tests/recordings_in/data/" + name;
}

class ImportCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = dir.file("plant.tdf");
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"new", db},
                 {"add-unit", db},
                 {"add-point", db, "1"},
                 {"add-measure", db, "1", "1", "--typical", "13"}}) {
            const Outcome o = Cli(args);
            ASSERT_EQ(o.exit, 0) << o.err;
        }
    }
    Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
    }
    std::string Tree() { return Cli({"tree", db}).out; }

    testing::TempDir dir;
    std::string db;
};

TEST_F(ImportCliTest, PrintsEachDataSetMade) {
    const Outcome o = Cli({"import", db, Fixture("cwru105-1s-binary.uff"), "--free", "--time",
                           "2025-04-01 10:00:00"});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(o.out,
              "DATASET 65534 65535 65535 1\nDATASET 65534 65535 65535 2\n"
              "DATASET 65534 65535 65535 3\nDATASET 65534 65535 65535 4\n");
    EXPECT_NE(o.err.find("224 values at the end"), std::string::npos) << o.err;
    EXPECT_NE(Tree().find("01/04/2025 10:00:03"), std::string::npos) << Tree();

    const Outcome wav =
        Cli({"import", db, Fixture("tone-8k-mono16.wav"), "--to", "1/1/1", "--unit", "g"});
    ASSERT_EQ(wav.exit, 0) << wav.err;
    EXPECT_EQ(wav.out, "DATASET 1 1 1 1\n");  // 2048 samples: one data set
}

TEST_F(ImportCliTest, RefusalsChangeNothing) {
    const std::string before = Tree();
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        // Its second column is a velocity; the measure takes acceleration.
        {{"import", db, Fixture("waveform-5k.csv"), "--to", "1/1/1"}, 1, "'FE [mm/s]'"},
        {{"import", db, Fixture("tone-8k-mono16.wav"), "--free"}, 1, "--unit"},
        {{"import", db, dir.file("missing.uff"), "--free"}, 1, "missing.uff"},
        {{"import", db, Fixture("trend.csv"), "--to", "1/1"}, 2, "UNIT/POINT/MEASURE"},
        {{"import", db, Fixture("trend.csv")}, 2, "--free or --to"},
        {{"import", db, Fixture("tone-8k-mono16.wav"), "--free", "--unit", "furlong"}, 2, "--unit"},
        {{"import", db, Fixture("tone-8k-mono16.wav"), "--free", "--time", "yesterday"},
         2,
         "--time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exit, c.exit) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    EXPECT_EQ(Tree(), before);
}

// What export --uff writes, import reads back: the same samples.
TEST_F(ImportCliTest, ExportedUffComesBack) {
    const Outcome in = Cli({"import", db, Fixture("tone-8k-mono16.wav"), "--to", "1/1/1", "--unit",
                            "m/s2", "--time", "2025-04-01 10:00:00"});
    ASSERT_EQ(in.exit, 0) << in.err;
    const std::string uff = dir.file("out.uff");
    const Outcome out = Cli({"export", db, "1", "1", "1", "1", "--uff", uff});
    ASSERT_EQ(out.exit, 0) << out.err;
    const Outcome back = Cli({"import", db, uff, "--free"});
    ASSERT_EQ(back.exit, 0) << back.err;
    EXPECT_EQ(back.out, "DATASET 65534 65535 65535 1\n");
    const Outcome first = Cli({"export", db, "1", "1", "1", "1"});
    const Outcome again = Cli({"export", db, "65534", "65535", "65535", "1"});
    ASSERT_EQ(first.exit, 0) << first.err;
    ASSERT_EQ(again.exit, 0) << again.err;
    // The sample lines after the headings agree to the 16-bit step.
    const auto lines = [](const std::string& text) {
        std::vector<double> v;
        size_t at = text.find("\n0.000000\t");
        while (at != std::string::npos && at + 1 < text.size()) {
            const size_t tab = text.find('\t', at + 1);
            if (tab == std::string::npos) break;
            v.push_back(std::stod(text.substr(tab + 1)));
            at = text.find('\n', tab);
        }
        return v;
    };
    const std::vector<double> a = lines(first.out), b = lines(again.out);
    ASSERT_EQ(a.size(), 2048u) << first.out.substr(0, 400);
    ASSERT_EQ(b.size(), a.size()) << again.out.substr(0, 400);
    for (size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 2e-4) << k;
}

}  // namespace
}  // namespace tandrel
