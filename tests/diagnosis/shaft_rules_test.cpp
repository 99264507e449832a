// The shaft's faults on waveforms made of known lines: each pattern names
// its fault first, a healthy machine names nothing, and the speed is found
// in the spectrum when the recording does not carry it.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <random>

#include "diagnosis/Diagnosis.h"
#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

constexpr double kShaftHz = 24.75;  // a four-pole motor on 50 Hz mains
constexpr double kFs = 2560;

struct Line {
    double order;  // of the shaft speed; negative: that many Hz, not an order
    // The peak of the cosine, in mm/s.
    double amplitude;
};

// Velocity (mm/s) for 8 s: the lines with phases of their own over a little
// noise.
SignalRecording Waveform(const std::vector<Line>& lines, bool axial = false) {
    // Each call uses seed 11, so two waveforms with the same lines have identical noise.
    SignalRecording r;
    r.kind = SignalKind::Waveform;
    r.quantity = kQuantityVelocity;
    r.step = 1 / kFs;
    r.axial = axial;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.02);
    // 8 s at 2560 Hz gives 20480 samples.
    const size_t n = static_cast<size_t>(8 * kFs);
    r.values.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kFs;
        double v = noise(rng);
        for (size_t k = 0; k < lines.size(); ++k) {
            // A positive order is scaled by the shaft speed, so 2 gives 49.5 Hz. A negative order
            // gives a fixed frequency, so -100 gives 100 Hz.
            const double hz = lines[k].order > 0 ? lines[k].order * kShaftHz : -lines[k].order;
            v += lines[k].amplitude *
                 std::cos(2 * std::numbers::pi * hz * t + 0.7 * static_cast<double>(k));
        }
        r.values[i] = v;
    }
    return r;
}

// Falling shaft harmonics plus a weak 100 Hz line. The electrical case names a fault only once
// that line rises to 4.0 mm/s.
const std::vector<Line> kHealthy = {{1, 1.5}, {2, 0.5}, {3, 0.2}, {-100, 0.2}};

struct ShaftCase {
    const char* name;
    std::vector<Line> lines;
    bool axial;
    // The fault that must be named first. nullopt means nothing may be named.
    std::optional<Fault> first;
};

void PrintTo(const ShaftCase& c, std::ostream* os) {
    *os << c.name;
}

class ShaftRulesTest : public ::testing::TestWithParam<ShaftCase> {};

// Diagnoses at the known speed and checks the first finding, and that every finding's confidence
// lies in (0, 1].
TEST_P(ShaftRulesTest, NamesThePatternsFault) {
    const ShaftCase& c = GetParam();
    DiagnosisInput in;
    in.recording = Waveform(c.lines, c.axial);
    in.shaftHz = kShaftHz;
    const Diagnosis d = Diagnose(in);
    ASSERT_TRUE(d.diagnosable);
    if (!c.first) {
        // The stream after << runs only on failure, so front() is read only when a finding exists.
        EXPECT_TRUE(d.findings.empty())
            << FaultName(d.findings.front().fault) << ": " << d.findings.front().why;
        return;
    }
    ASSERT_FALSE(d.findings.empty());
    EXPECT_EQ(d.findings.front().fault, *c.first) << d.findings.front().why;
    EXPECT_FALSE(d.findings.front().why.empty());
    EXPECT_FALSE(d.findings.front().evidence.empty());
    for (const Finding& f : d.findings) {
        EXPECT_GT(f.confidence, 0.0);
        EXPECT_LE(f.confidence, 1.0);
    }
}

// The axial healthy case has 2x above 1x and must still name nothing. The misalignment case is
// axial, with 2x at twice 1x. The looseness case has harmonics up to 8x plus half orders.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ShaftRulesTest,
    ::testing::Values(
        ShaftCase{"healthy", kHealthy, false, std::nullopt},
        ShaftCase{"healthy_axial", {{1, 0.6}, {2, 0.7}, {3, 0.2}}, true, std::nullopt},
        ShaftCase{"unbalance", {{1, 9.0}, {2, 0.6}, {3, 0.2}}, false, Fault::Unbalance},
        ShaftCase{"misalignment", {{1, 2.5}, {2, 5.0}, {3, 1.0}}, true, Fault::Misalignment},
        ShaftCase{"looseness",
                  {{1, 2.0},
                   {2, 1.6},
                   {3, 1.2},
                   {4, 0.9},
                   {5, 0.8},
                   {6, 0.7},
                   {7, 0.6},
                   {8, 0.5},
                   {0.5, 0.6},
                   {1.5, 0.4},
                   {2.5, 0.3}},
                  false,
                  Fault::Looseness},
        ShaftCase{"electrical", {{1, 1.5}, {2, 0.5}, {-100, 4.0}}, false, Fault::Electrical}),
    [](const auto& info) { return std::string(info.param.name); });

// With no speed given, the diagnosis must find it within 0.25 Hz of 24.75 Hz, report it as not
// measured, and still name unbalance.
TEST(ShaftRulesTest, TheSpeedIsFoundInTheSpectrumWhenNotGiven) {
    DiagnosisInput in;
    in.recording = Waveform({{1, 9.0}, {2, 0.6}, {3, 0.3}});
    const Diagnosis d = Diagnose(in);
    EXPECT_FALSE(d.speedMeasured);
    EXPECT_NEAR(d.shaftHz, kShaftHz, 0.25);
    ASSERT_FALSE(d.findings.empty());
    EXPECT_EQ(d.findings.front().fault, Fault::Unbalance);
}

TEST(ShaftRulesTest, ABroadHumpAwayFromTheOrdersIsAResonance) {
    // Broadband forcing rung through a structure that resonates at 180 Hz
    // (Q = 8), under the healthy shaft lines; the same forcing without the
    // resonance names nothing.
    for (const bool resonant : {false, true}) {
        SignalRecording r = Waveform(kHealthy);
        std::mt19937 rng(5);
        std::normal_distribution<double> force(0, 1);
        // 180 Hz at 2560 Hz sampling gives w0 = 2π·180/2560, about 0.442 rad. alpha = sin(w0)/(2Q)
        // sets the bandwidth.
        const double w0 = 2 * std::numbers::pi * 180 / kFs, q = 8;
        const double alpha = std::sin(w0) / (2 * q), a0 = 1 + alpha;
        // The filter's last two inputs and outputs, starting from rest.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : r.values) {
            const double x = force(rng);
            // A band-pass biquad: the resonance's response to the forcing.
            const double y =
                (alpha * x - alpha * x2 - (-2 * std::cos(w0)) * y1 - (1 - alpha) * y2) / a0;
            // The history shifts only after y is computed from the old values.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // The resonant pass adds the filtered forcing at gain 25. The other adds the raw
            // forcing at 0.02, with no hump.
            v += resonant ? 25.0 * y : 0.02 * x;
        }
        DiagnosisInput in;
        in.recording = r;
        in.shaftHz = kShaftHz;
        const Diagnosis d = Diagnose(in);
        if (!resonant) {
            EXPECT_TRUE(d.findings.empty()) << d.findings.front().why;
            continue;
        }
        ASSERT_FALSE(d.findings.empty());
        EXPECT_EQ(d.findings.front().fault, Fault::Resonance) << d.findings.front().why;
        ASSERT_FALSE(d.findings.front().evidence.empty());
        // The hump's evidence must lie within 10 Hz of 180 Hz.
        EXPECT_NEAR(d.findings.front().evidence.front().hz, 180, 10);
    }
}

// 23 × 24.75 Hz gives a mesh at 569.25 Hz, with sidebands at orders 22, 24, 21 and 25, one and two
// shaft orders either side.
TEST(ShaftRulesTest, GearMeshOnlyWhereTheTeethAreKnown) {
    // 23 teeth: the mesh at 569 Hz with the shaft's sidebands, in acceleration.
    SignalRecording r =
        Waveform({{1, 0.05}, {23, 4.0}, {22, 1.0}, {24, 1.2}, {21, 0.5}, {25, 0.6}});
    r.quantity = kQuantityAcceleration;
    DiagnosisInput in;
    in.recording = r;
    in.shaftHz = kShaftHz;
    // Without gearTeeth, no finding may be a gear mesh.
    for (const Finding& f : Diagnose(in).findings) EXPECT_NE(f.fault, Fault::GearMesh);
    in.gearTeeth = 23;
    const Diagnosis d = Diagnose(in);
    bool named = false;
    // With the teeth known, a gear mesh must be among the findings, though not necessarily first.
    for (const Finding& f : d.findings) named = named || f.fault == Fault::GearMesh;
    EXPECT_TRUE(named);
}

TEST(ShaftRulesTest, WhatIsNoVibrationRecordingIsNotDiagnosed) {
    DiagnosisInput in;
    in.recording = Waveform(kHealthy);
    in.recording.quantity = kQuantityTemperature;
    in.shaftHz = kShaftHz;
    // A temperature recording is not diagnosable, even though it has vibration-shaped samples.
    EXPECT_FALSE(Diagnose(in).diagnosable);
    in.recording.quantity = kQuantityVelocity;
    in.recording.values.resize(8);
    // Eight samples of velocity are too few to diagnose.
    EXPECT_FALSE(Diagnose(in).diagnosable);
}

}  // namespace
}  // namespace tandrel
