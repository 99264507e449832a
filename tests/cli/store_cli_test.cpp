// The store beside the database on the command line: set-zone keeps a
// unit's severity zone class there (and sets levels from it), save-as
// carries it along, delete takes it away, and a store that cannot be opened
// stops the commands that need it while the others work on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "analysis/SeverityZones.h"
#include "cli/demo_plant_cli.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

class StoreCliTest : public DemoPlantCliTest {
  protected:
    void SetUp() override {
        DemoPlantCliTest::SetUp();
        // The shared plant stays as it is; each test works on its own copy.
        copy = out + "/plant.tdf";
        Ok({"save-as", db, copy});
    }

    std::string Ok(const std::vector<std::string>& args) {
        const testing::Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        return o.out;
    }

    std::string copy;
};

TEST_F(StoreCliTest, AZoneClassTravelsWithSaveAsAndGoesWithItsUnit) {
    const std::string set = Ok({"set-zone", copy, "1", "--group", "2", "--support", "rigid"});
    EXPECT_NE(set.find("group 2, rigid support"), std::string::npos) << set;
    EXPECT_EQ(LoadZoneClass(copy, 1), (ZoneClass{2, false}));

    const std::string other = out + "/other.tdf";
    Ok({"save-as", copy, other, "--new-id"});
    EXPECT_EQ(LoadZoneClass(other, 1), (ZoneClass{2, false}));

    Ok({"delete", copy, "unit", "1"});
    EXPECT_FALSE(LoadZoneClass(copy, 1));
    EXPECT_EQ(LoadZoneClass(other, 1), (ZoneClass{2, false})) << "the copy keeps its own";

    const std::string cleared = Ok({"set-zone", other, "1", "--support", "none"});
    EXPECT_NE(cleared.find("no severity zones"), std::string::npos) << cleared;
    EXPECT_FALSE(LoadZoneClass(other, 1));
}

TEST_F(StoreCliTest, ApplyLevelsSetsEveryVelocityOverallMeasureAsSetAlarmsDoes) {
    const std::string before = Ok({"tree", copy, "--long"});
    const std::string set =
        Ok({"set-zone", copy, "1", "--group", "2", "--support", "rigid", "--apply-levels"});
    // One line per measure: its warning at B/C and alarm at C/D, in RMS as
    // the demo shows velocity.
    const std::regex line(R"(Measure 1/\d+/\d+: warning 2\.80*, alarm 4\.50* mm/sec, RMS)");
    EXPECT_TRUE(std::regex_search(set, line)) << set;
    // The demo's levels were multiples of each machine's own healthy level;
    // the zones judge its recordings otherwise, and the statuses follow.
    const std::string after = Ok({"tree", copy, "--long"});
    EXPECT_NE(after, before);
}

TEST_F(StoreCliTest, BadUsageIsRefusedBeforeTheDatabaseIsTouched) {
    const std::string tdf = testing::readText(copy);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"set-zone", copy, "1", "--group", "3", "--support", "rigid"},
             {"set-zone", copy, "1", "--support", "soft", "--group", "1"},
             {"set-zone", copy, "1", "--group", "1"},
             {"set-zone", copy, "1", "--support", "none", "--apply-levels"}}) {
        const testing::Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 2) << args[3] << " " << o.err;
    }
    EXPECT_FALSE(fs::exists(out + "/plant.store.sqlite"));
    const testing::Outcome missing =
        Cli({"set-zone", copy, "77", "--group", "1", "--support", "rigid"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(testing::readText(copy), tdf);
}

TEST_F(StoreCliTest, ADamagedStoreStopsWhatNeedsItAndNothingElse) {
    const std::string store = out + "/plant.store.sqlite";
    { std::ofstream(store, std::ios::binary) << "no store at all"; }
    const testing::Outcome zone =
        Cli({"set-zone", copy, "1", "--group", "1", "--support", "rigid"});
    EXPECT_EQ(zone.exit, 1);
    EXPECT_NE(zone.err.find(store), std::string::npos) << zone.err;
    const testing::Outcome diagnose = Cli({"diagnose", copy, "1"});
    EXPECT_EQ(diagnose.exit, 1);
    EXPECT_NE(diagnose.err.find(store), std::string::npos) << diagnose.err;
    // The database itself works on.
    Ok({"info", copy});
    Ok({"tree", copy, "--long"});
    Ok({"diagnose", copy, "1", "--bearing", "9,7.94,39.04,0"});
    Ok({"add-unit", copy, "--name", "NEW"});
    Ok({"delete", copy, "unit", "1"});
    EXPECT_EQ(testing::readText(store), "no store at all");
}

}  // namespace
}  // namespace tandrel
