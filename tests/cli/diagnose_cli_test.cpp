// tandrel-cli diagnose on recordings of the instrument stand-in: each fault
// the stand-in can give its first train is named on that train and nothing
// else is named anywhere; a healthy round names nothing at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo_plant_cli.h"

namespace tandrel {
namespace {

// The stand-in's bearing tone is 3.56 orders: 8 elements, d/D = 0.11.
const std::string kStandInBearing = "8,11,100,0";

struct StandInCase {
    const char* fault;     // as tandrel-sim names it; "none" for a healthy round
    const char* expected;  // as the diagnosis names it; "" for nothing
};

void PrintTo(const StandInCase& c, std::ostream* os) {
    *os << c.fault;
}

// The faults named on each line of the JSON list (one recording per line),
// with the train of the line.
std::vector<std::pair<int, std::string>> NamedFaults(const std::string& json) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream lines(json);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t unitAt = line.find("{\"unit\": ");
        if (unitAt == std::string::npos) continue;
        const int unit = std::stoi(line.substr(unitAt + 9));
        for (size_t at = line.find("\"fault\": \""); at != std::string::npos;
             at = line.find("\"fault\": \"", at + 1)) {
            const size_t from = at + 10;
            out.emplace_back(unit, line.substr(from, line.find('"', from) - from));
        }
    }
    return out;
}

class DiagnoseCliTest : public DemoPlantCliTest, public ::testing::WithParamInterface<StandInCase> {
  protected:
    // A copy of the demo plant with one round of the stand-in uploaded: the
    // newest recording of every measure is the stand-in's.
    std::string MeasuredCopy(const char* fault) {
        const std::string copy = out + "/plant.tdf", card = out + "/card";
        EXPECT_EQ(Cli({"save-as", db, copy}).exit, 0);
        const auto sim = [&](const std::vector<std::string>& args) {
            return testing::RunProgram(out, "tandrel-sim", args);
        };
        EXPECT_EQ(sim({"card", card}).exit, 0);
        EXPECT_EQ(Cli({"load-routes", copy, card}).exit, 0);
        std::vector<std::string> measure = {"measure", card, "--start", "2026-12-13T08:00:00"};
        if (std::string(fault) != "none") {
            measure.push_back("--fault");
            measure.push_back(fault);
        }
        const testing::Outcome measured = sim(measure);
        EXPECT_EQ(measured.exit, 0) << measured.err;
        const testing::Outcome uploaded = Cli({"upload", copy, card});
        EXPECT_EQ(uploaded.exit, 0) << uploaded.err;
        return copy;
    }
};

TEST_P(DiagnoseCliTest, NamesTheStandInsFaultAndNothingElse) {
    const StandInCase& c = GetParam();
    const std::string copy = MeasuredCopy(c.fault);
    const testing::Outcome r = Cli({"diagnose", copy, "--bearing", kStandInBearing, "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(r.out.front(), '[');
    EXPECT_NE(r.out.find("{\"unit\": 2, \"point\": 1"), std::string::npos) << "every train";
    const auto named = NamedFaults(r.out);
    bool found = false;
    for (const auto& [unit, fault] : named) {
        EXPECT_EQ(fault, c.expected) << "train " << unit;
        EXPECT_EQ(unit, 1) << fault << ": only the first train has the fault";
        found = found || fault == c.expected;
    }
    EXPECT_EQ(found, std::string(c.expected) != "") << r.out;
}

INSTANTIATE_TEST_SUITE_P(StandIn, DiagnoseCliTest,
                         ::testing::Values(StandInCase{"none", ""},
                                           StandInCase{"imbalance", "unbalance"},
                                           StandInCase{"misalignment", "misalignment"},
                                           StandInCase{"bearing", "bearing-outer-race"},
                                           StandInCase{"looseness", "looseness"}),
                         [](const auto& info) { return std::string(info.param.fault); });

using DiagnoseCliText = DemoPlantCliTest;

TEST_F(DiagnoseCliText, OneDataSetAsTextWithItsEvidence) {
    // The demo's pump runs out of balance by its last round.
    const testing::Outcome r = Cli({"diagnose", db, "1", "2", "3", "8"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.rfind("1/2/3 #8  PUMP-01/MDE-H/SWS-A", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  unbalance ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Hz  1.0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bearing-"), std::string::npos) << r.out;

    const testing::Outcome overall = Cli({"diagnose", db, "1", "1", "1"});
    ASSERT_EQ(overall.exit, 0) << overall.err;
    EXPECT_NE(overall.out.find("not diagnosed"), std::string::npos) << overall.out;
}

TEST_F(DiagnoseCliText, RefusesWhatItCannotUse) {
    struct Refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Refusal> refusals = {
        {{"--bearing", "8,11"}, "--bearing 8,11:"},
        {{"--bearing", "8,110,100,0"}, "--bearing 8,110,100,0:"},
        {{"--rpm", "fast"}, "--rpm fast:"},
        {{"--rpm", "-3"}, "--rpm -3:"},
    };
    for (const Refusal& f : refusals) {
        std::vector<std::string> args = {"diagnose", db, "1"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const testing::Outcome r = Cli(args);
        EXPECT_EQ(r.exit, 1) << f.says;
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nothing was diagnosed"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    const testing::Outcome missing = Cli({"diagnose", db, "9"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.err.find("9 holds no recording"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace tandrel
