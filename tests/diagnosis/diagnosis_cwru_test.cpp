// The diagnosis on real recordings that nobody here made: excerpts of the
// CWRU bearing data (data/README.md names the source), each named as the
// data centre says it is; the normal record names nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "diagnosis/Diagnosis.h"
#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

constexpr double kG = 9.80665;

// Reads the excerpt as raw 32-bit floats in the machine's byte order, in g, and returns them in
// m/s^2. A missing or short file just gives fewer samples (none if it cannot be opened), which the
// size check in the test turns into a failure.
std::vector<double> ReadExcerpt(const std::string& name) {
    const std::string path = std::string(TANDREL_SOURCE_DIR) + "/tests/diagnosis/data/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<double> out;
    // Each float read is scaled by kG. A trailing partial float ends the loop and is dropped.
    float g = 0;
    while (in.read(reinterpret_cast<char*>(&g), sizeof g)) out.push_back(g * kG);
    return out;
}

// SKF 6205-2RS JEM, inches.
const BearingGeometry kDriveEnd{9, 0.3126, 1.537, 0};

struct CwruCase {
    const char* file;
    double sampleRate;
    double rpm;
    std::optional<Fault> truth;
};

void PrintTo(const CwruCase& c, std::ostream* os) {
    *os << c.file;
}

// Builds the input from the case alone. No gear teeth or language are set, so those keep their
// defaults.
DiagnosisInput InputOf(const CwruCase& c) {
    DiagnosisInput in;
    in.recording.kind = SignalKind::Waveform;
    in.recording.quantity = kQuantityAcceleration;
    // The step is the sample period: 12000 Hz gives 1/12000 s, about 83.3 microseconds.
    in.recording.step = 1.0 / c.sampleRate;
    in.recording.values = ReadExcerpt(c.file);
    // The speed is turned from rpm into Hz, so 1797 rpm gives 29.95 Hz.
    in.shaftHz = c.rpm / 60.0;
    in.bearing = kDriveEnd;
    return in;
}

class CwruTest : public ::testing::TestWithParam<CwruCase> {};

TEST_P(CwruTest, NamesTheFaultTheRecordHolds) {
    const CwruCase& c = GetParam();
    const DiagnosisInput in = InputOf(c);
    // More than 10000 samples proves the excerpt was found and read before anything is judged.
    ASSERT_GT(in.recording.values.size(), 10000u);
    const Diagnosis d = Diagnose(in);
    EXPECT_TRUE(d.diagnosable);
    if (!c.truth) {
        // The message after << is built only when the expectation fails, so front() is read only
        // when findings is not empty.
        EXPECT_TRUE(d.findings.empty())
            << FaultName(d.findings.front().fault) << ": " << d.findings.front().why;
        return;
    }
    ASSERT_FALSE(d.findings.empty());
    const Finding& f = d.findings.front();
    EXPECT_EQ(f.fault, *c.truth) << f.why;
    EXPECT_GT(f.confidence, 0.3);
    ASSERT_FALSE(f.evidence.empty());
    // The first line of the evidence is the family's own, at its order.
    const auto freq = BearingFaultFrequencies(kDriveEnd, d.shaftHz);
    // The line each family is judged by: BPFI for the inner race, BPFO for the outer race, and
    // twice the ball spin frequency for a ball.
    const double expected = *c.truth == Fault::BearingInnerRace   ? freq.bpfi
                            : *c.truth == Fault::BearingOuterRace ? freq.bpfo
                                                                  : 2 * freq.bsf;
    // The line must lie within 1.5% of the expected frequency. The frequencies are worked out at
    // d.shaftHz, the speed the diagnosis itself used.
    EXPECT_NEAR(f.evidence.front().hz, expected, 0.015 * expected);
    // The order is that line divided by the shaft speed, and gets the same 1.5% tolerance.
    EXPECT_NEAR(f.evidence.front().order, expected / d.shaftHz, 0.015 * expected / d.shaftHz);
}

INSTANTIATE_TEST_SUITE_P(
    Records, CwruTest,
    ::testing::Values(CwruCase{"cwru_105.f32", 12000, 1797, Fault::BearingInnerRace},
                      CwruCase{"cwru_130.f32", 12000, 1796, Fault::BearingOuterRace},
                      CwruCase{"cwru_3005.f32", 12000, 1797, Fault::BearingBall},
                      CwruCase{"cwru_97.f32", 48000, 1796, std::nullopt}),
    [](const auto& info) {
        // The test name is the file name up to its first dot, so "cwru_105.f32" becomes cwru_105.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Diagnoses the inner-race record twice, changing only the language. It checks that each sentence
// names the line, its unit and the envelope spectrum in that language's own words.
TEST(CwruTest, TheSentenceSaysWhyInTheLanguageAsked) {
    DiagnosisInput in = InputOf({"cwru_105.f32", 12000, 1797, Fault::BearingInnerRace});
    const Diagnosis english = Diagnose(in);
    in.language = Language::Russian;
    const Diagnosis russian = Diagnose(in);
    ASSERT_FALSE(english.findings.empty());
    ASSERT_FALSE(russian.findings.empty());
    const std::string& en = english.findings.front().why;
    const std::string& ru = russian.findings.front().why;
    EXPECT_NE(en.find("BPFI 1"), std::string::npos) << en;
    EXPECT_NE(en.find(" Hz"), std::string::npos) << en;
    EXPECT_NE(en.find("envelope spectrum"), std::string::npos) << en;
    EXPECT_NE(ru.find(" Гц"), std::string::npos) << ru;
    EXPECT_NE(ru.find("огибающей"), std::string::npos) << ru;
}

}  // namespace
}  // namespace tandrel
