// Free data, balancing jobs, refused operations and the tandrel-sim program
// as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <complex>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "hand_made_card.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"
#include "storage/FloatValue.h"
#include "support/card_reader.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::CardContent;
using testing::TempDir;

// Compares the exact bit pattern rather than the float value, so the no-value marker is found
// whatever value those bits stand for.
bool NotSetBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == kNotSetBits;
}

// Turns a record stamp into epoch seconds so the tests can compare times as plain integers.
int64_t Seconds(const RecordStamp& s) {
    return ToEpochSeconds(TimeFromStamp(s));
}

// Maps each file name to its bytes; two snapshots are equal only if no file was added, removed or
// changed.
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = testing::readFile(e.path().string());
    return files;
}

TEST(FreeData, KindsInTurnUnderTheHolderAfterTheNewestRecording) {
    TempDir dir;
    const std::string card = dir.file("card"), root = CardRoot(card);
    ASSERT_TRUE(MakeEmptyCard(card).ok);
    const SimOutcome first = RecordFreeData(card, 6);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.dataSets, 6u);

    const auto trains = testing::ReadRecords<UnitRecord>(CardPath(root, CardFile::Trains));
    ASSERT_EQ(trains.size(), 1u);
    EXPECT_EQ(trains[0].hdr.id, kFreeDataUnit);
    // The top bit of the glid marks a unit made by the instrument.
    EXPECT_EQ(trains[0].hdr.glid >> 63, 1u) << "made by the instrument";
    for (uint16_t slot : trains[0].hdr.slot) EXPECT_EQ(slot, kNoId);

    ASSERT_TRUE(RecordFreeData(card, 2).ok);
    const CardContent c = CardContent::Read(root);
    ASSERT_EQ(c.data.size(), 8u);
    // Ids run 1 to 8 over both calls and the stamps are 60 seconds apart, so the second call
    // carries on from the newest recording.
    for (size_t n = 0; n < c.data.size(); ++n) {
        const DataRecord& d = c.data[n];
        EXPECT_EQ(Glid{d.hdr.glid}, Glid{trains[0].hdr.glid});
        EXPECT_EQ(d.hdr.slot[0], kFreeDataUnit);
        EXPECT_EQ(d.hdr.slot[1], kNoId);
        EXPECT_EQ(d.hdr.slot[2], kNoId);
        EXPECT_EQ(d.hdr.id, n + 1);
        EXPECT_EQ(Seconds(d.hdr.stamp), DefaultSimStart() + int64_t(n) * 60)
            << "the second call goes on after the newest recording";
        const ScalarRecord* s = c.Scalar(d, kChannelA);
        ASSERT_NE(s, nullptr);
        // Each scalar record points back to its recording through slot 3.
        EXPECT_EQ(s->hdr.slot[3], d.hdr.id);
        EXPECT_TRUE(IsSet(s->values.value[0]));
        EXPECT_EQ(c.Samples(d, kChannelA).first.size(), SampleShapeOf(d.descriptor).count);
    }
    std::set<int> kinds;
    // The kind is coded as measureType * 10 + rangeType; the first five recordings must give at
    // least four kinds.
    for (size_t n = 0; n < 5; ++n)
        kinds.insert(c.data[n].descriptor.measureType * 10 + c.data[n].descriptor.rangeType);
    EXPECT_GE(kinds.size(), 4u) << "a few kinds of recordings";
    // The sixth recording comes back to the first kind, so the kinds take turns.
    EXPECT_EQ(c.data[5].descriptor.measureType, c.data[0].descriptor.measureType);
}

class BalancingTest : public ::testing::Test {
  protected:
    // Each test starts from a fresh hand-made card in its own temporary folder.
    void SetUp() override {
        fs::create_directories(card);
        testing::WriteHandMadeCard(card);
    }
    std::vector<BalanceRecord> Jobs() {
        return testing::ReadRecords<BalanceRecord>(CardPath(root, CardFile::Balance));
    }
    // Declared before card and root, which are built from it in declaration order.
    TempDir dir;
    std::string card = dir.file("card");
    std::string root = CardRoot(card);
};

std::complex<double> Vector(const BalanceVector& v) {
    // Converts amplitude and phase in degrees into a complex vector, so runs and weights can be
    // added and divided.
    return std::polar<double>(v.amplitude, v.phase * 3.141592653589793 / 180.0);
}

std::complex<double> Vector(const BalanceWeight& w) {
    return std::polar<double>(w.mass, w.angle * 3.141592653589793 / 180.0);
}

TEST_F(BalancingTest, TwoPlanesWithRunsWeightsAndCoefficientsThatFit) {
    const SimOutcome outcome = RecordBalancing(card, 1);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.balanceId, 1);
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const BalanceRecord& j = jobs[0];
    EXPECT_EQ(Glid{j.hdr.glid}, testing::kCardGlid);
    EXPECT_EQ(j.hdr.slot[0], 1);
    EXPECT_EQ(j.hdr.slot[1], kNoId);
    EXPECT_EQ(j.hdr.id, 1);
    EXPECT_EQ(j.planeCount, 2);
    EXPECT_EQ(j.pointCount, 2);
    EXPECT_EQ(j.attachedPoint[0], 1);
    EXPECT_EQ(j.attachedPoint[1], 2);
    EXPECT_EQ(j.attachedPoint[2], kNoId);
    EXPECT_EQ(j.lastRun, kFirstControlRun + 1) << "two control runs";
    EXPECT_EQ(j.trialRunCount, 2);

    // What was not measured holds the no-value pattern.
    for (float v :
         {j.vibration[3][0].amplitude, j.vibration[7][1].phase, j.vibration[0][2].amplitude,
          j.level[4][0].level, j.speed[8][1], j.trialWeight[0][1].mass, j.trialWeight[2][2].angle,
          j.influence[2][0].amplitude, j.correctingWeight[3][0].mass, j.presetWeight[0].mass})
        EXPECT_TRUE(NotSetBits(v));

    for (int k = 0; k < 2; ++k) {
        // Runs 0 to 2 and the two control runs from kFirstControlRun are measured on both planes.
        for (int run : {0, 1, 2, 5, 6}) EXPECT_TRUE(IsSet(j.vibration[run][k].amplitude));
        // Each influence coefficient is what its trial weight changed.
        for (int p = 0; p < 2; ++p) {
            // Trial run 1 + p is compared with run 0 and divided by the weight put on plane p; 1∠0
            // before, 3∠0 after and a 2∠0 weight give 1∠0.
            const auto expected = (Vector(j.vibration[1 + p][k]) - Vector(j.vibration[0][k])) /
                                  Vector(j.trialWeight[p][p]);
            EXPECT_NEAR(std::abs(Vector(j.influence[k][p]) - expected), 0.0,
                        1e-4 * std::abs(expected));
        }
        EXPECT_LT(j.vibration[5][k].amplitude, 0.5f * j.vibration[0][k].amplitude)
            << "the correction took most of the vibration away";
    }
    // The resulting-weight row must be the vector sum of rows 0 to 2.
    for (int p = 0; p < 2; ++p) {
        const auto sum = Vector(j.correctingWeight[0][p]) + Vector(j.correctingWeight[1][p]) +
                         Vector(j.correctingWeight[2][p]);
        EXPECT_NEAR(std::abs(Vector(j.correctingWeight[kResultingWeightRow][p]) - sum), 0.0, 1e-3);
    }

    ASSERT_TRUE(RecordBalancing(card, 1).ok);
    // A second job on the same unit gets id 2 and raises the unit's job count to 2.
    EXPECT_EQ(Jobs().at(1).hdr.id, 2);
    EXPECT_EQ(testing::ReadRecords<UnitRecord>(CardPath(root, CardFile::Trains))[0].balanceCount, 2)
        << "the unit counts its jobs, which the upload looks for";
}

// Operations that cannot be done leave every file of the card as it was,
// working copies included.
struct Refusal {
    const char* title;
    // Damages the card before the snapshot, so only the refused operation's effect is compared.
    std::function<void(const std::string& root)> spoil;
    std::function<SimOutcome(const std::string& card)> run;
};

// Lets gtest print a case by its title.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.title;
}

class RefusalTest : public BalancingTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesTheCardAsItWas) {
    // Measures once first, so the card holds recordings before it is damaged.
    ASSERT_TRUE(MeasureCard(card, {}).ok);
    GetParam().spoil(root);
    const auto before = Snapshot(card);
    const SimOutcome outcome = GetParam().run(card);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(Snapshot(card), before);
}

void Truncate(const std::string& path, size_t size) {
    // Reads the whole file and writes back only its first size bytes.
    auto bytes = testing::readFile(path);
    bytes.resize(size);
    testing::writeFile(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Card, RefusalTest,
    ::testing::Values(
        Refusal{"TornDataFile",
                [](const std::string& r) { Truncate(CardPath(r, CardFile::Data), 241); },
                [](const std::string& c) { return MeasureCard(c, {}); }},
        Refusal{"TornUnitFile",
                [](const std::string& r) { Truncate(CardPath(r, CardFile::Trains), 4869); },
                [](const std::string& c) { return MeasureCard(c, {}); }},
        Refusal{"NoRoutes",
                [](const std::string& r) { Truncate(CardPath(r, CardFile::Routes), 0); },
                [](const std::string& c) { return MeasureCard(c, {}); }},
        Refusal{"TornScalarsForFreeData",
                [](const std::string& r) { Truncate(CardPath(r, CardFile::Scalars), 95); },
                [](const std::string& c) { return RecordFreeData(c, 2); }},
        Refusal{"UnknownUnit", [](const std::string&) {},
                [](const std::string& c) { return RecordBalancing(c, 9); }},
        Refusal{"CardThereAlready", [](const std::string&) {},
                [](const std::string& c) { return MakeEmptyCard(c); }}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(SimTime, OnlyWholeValidTimesAreTaken) {
    EXPECT_EQ(*ParseSimTime("2026-01-05T08:00:00"), DefaultSimStart());
    EXPECT_EQ(*ParseSimTime("2028-02-29T23:59:59") - *ParseSimTime("2028-02-28T23:59:59"), 86400);
    // Rejected: 29 February outside a leap year, a space instead of T, a year before 2000, month
    // 13, hour 24 and digits without padding.
    for (const char* bad : {"2027-02-29T00:00:00", "2026-01-05 08:00:00", "1999-12-31T23:59:59",
                            "2026-13-01T00:00:00", "2026-01-05T24:00:00", "2026-1-5T8:00:00"})
        EXPECT_FALSE(ParseSimTime(bad).has_value()) << bad;
}

// ---- The program ------------------------------------------------------------

struct SimRun {
    int exit;
    std::string out, err;
};

std::string Quoted(const std::string& s) {
    std::string q = "'";
    // Shell quoting: each ' becomes '\'', so it's turns into 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

SimRun RunSim(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    // Clears the locale variables and sets C.UTF-8 so messages come out untranslated and the
    // search for "usage" works.
    std::string command = "env LC_ALL= LC_MESSAGES= LANG=C.UTF-8 " +
                          Quoted(std::string(TANDREL_BIN_DIR) + "/tandrel-sim");
    for (const auto& a : args) command += " " + Quoted(a);
    // Output goes to files, which are read back once the program ends.
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    const auto text = [](const std::string& path) {
        const auto bytes = testing::readFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // system() returns a wait status; a run killed by a signal is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

TEST(SimProgram, ExitCodesAndMessages) {
    if (!fs::exists(std::string(TANDREL_BIN_DIR) + "/tandrel-sim"))
        GTEST_SKIP() << "tandrel-sim is not built";
    TempDir dir;
    const std::string card = dir.file("card"), fresh = dir.file("fresh"), none = dir.file("none");
    fs::create_directories(card);
    testing::WriteHandMadeCard(card);

    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Exit 2 is a usage error, 1 an operation that failed and 0 success. The cases run in order on
    // the same folders, so the card and fresh cases depend on earlier ones.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"bogus", card}, 2},
        {{"measure"}, 2},
        {{"measure", card, "extra"}, 2},
        {{"measure", card, "--seed", "x"}, 2},
        {{"measure", card, "--fault", "wobble"}, 2},
        {{"measure", card, "--start", "2026-02-30T08:00:00"}, 2},
        {{"measure", card, "--rounds", "0"}, 2},
        {{"measure", card, "--speed", "3"}, 2},
        {{"free", card, "--count", "0"}, 2},
        {{"balance", card, "0"}, 2},
        {{"measure", none}, 1},
        {{"balance", card, "9"}, 1},
        {{"measure", card, "--seed", "5", "--rounds", "2", "--fault", "imbalance", "--start",
          "2026-02-01T06:00:00"},
         0},
        {{"free", card, "--count=3"}, 0},
        {{"balance", card, "1"}, 0},
        {{"card", card}, 1},
        {{"card", fresh}, 0},
        {{"measure", fresh}, 1},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const SimRun r = RunSim(dir, c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        if (c.exit == 0) {
            EXPECT_FALSE(r.out.empty());
        } else {
            EXPECT_FALSE(r.err.empty());
        }
        if (c.exit == 2) {
            EXPECT_NE(r.err.find("usage"), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::exists(CardPath(CardRoot(fresh), CardFile::Trains)));
    const CardContent c = CardContent::Read(CardRoot(card));
    // Two measure rounds plus three free recordings; the first recording is stamped at the given
    // --start time.
    EXPECT_EQ(c.data.size(), 2 * testing::CardMeasures().size() + 3);
    EXPECT_EQ(Seconds(c.data[0].hdr.stamp), *ParseSimTime("2026-02-01T06:00:00"));
}

// A user who walks a round today and uploads it must find it as the newest
// recording of the plant, not before the recordings already there.
TEST(SimProgram, MeasureWalksTheLastRoundNowUnlessTold) {
    if (!fs::exists(std::string(TANDREL_BIN_DIR) + "/tandrel-sim"))
        GTEST_SKIP() << "tandrel-sim is not built";
    TempDir dir;
    const std::string card = dir.file("card");
    fs::create_directories(card);
    testing::WriteHandMadeCard(card);

    // The last round must be stamped between these two readings of the clock.
    const int64_t before = ToEpochSeconds(NowLocal());
    const SimRun r = RunSim(dir, {"measure", card, "--rounds", "3"});
    const int64_t after = ToEpochSeconds(NowLocal());
    ASSERT_EQ(r.exit, 0) << r.err;

    const CardContent c = CardContent::Read(CardRoot(card));
    const size_t perRound = testing::CardMeasures().size();
    ASSERT_EQ(c.data.size(), 3 * perRound);
    const int64_t lastRound = Seconds(c.data[2 * perRound].hdr.stamp);
    EXPECT_GE(lastRound, before);
    EXPECT_LE(lastRound, after);
    // Three rounds give three blocks of perRound recordings, with the first block stamped two
    // round intervals before the last.
    EXPECT_EQ(Seconds(c.data[0].hdr.stamp), lastRound - 2 * kSimRoundSeconds)
        << "the earlier rounds a week apart before it";
}

}  // namespace
}  // namespace tandrel
