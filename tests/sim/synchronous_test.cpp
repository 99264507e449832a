// The synchronous waveform of the typical measure as the stand-in records it:
// the band and period that the card holds in ten-thousandths of an order and
// of a revolution give 2 revolutions at 128 samples each, and the shaft's
// running speed stands in them at the strength the machine runs with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editing/MeasureRules.h"
#include "instrument/CardFiles.h"
#include "sim/MachineModel.h"
#include "sim/SimRecording.h"
#include "storage/StructureRecords.h"
#include "storage/TypicalMeasures.h"

namespace tandrel {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kTypicalSynchronous = 14;  // "SWH-D", the fifteenth typical measure

// The amplitude of the sine wave that makes `turns` whole turns from the first
// sample to the last, fitted by least squares.
double Amplitude(const std::vector<double>& x, double turns) {
    const double n = static_cast<double>(x.size() - 1);
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * kPi * turns * static_cast<double>(i) / n;
        const double c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[i] * c;
        xs += x[i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    return std::hypot(a, b);
}

TEST(SynchronousWaveform, TheTypicalMeasureShowsTheShaftAtItsStrength) {
    MeasureRecord typical;
    FillDefaultTypicalMeasure(kTypicalSynchronous, 1, typical);
    const PointRecord* noPoint = nullptr;
    MakeMeasureConsistent(typical, noPoint);
    // As a new database holds it, and as its page saves it (high-pass 0).
    AcquisitionDescriptor saved = typical.descriptor;
    ApplyPageBandValues(saved);
    for (const AcquisitionDescriptor& measure : {typical.descriptor, saved}) {
        SCOPED_TRACE(measure.param1);
        AcquisitionDescriptor card = measure;  // what loading the route writes
        for (float* p : {&card.param1, &card.param2, &card.param3}) *p *= kCardHarmonicScale;

        MachineSite site;
        site.identity = 0x5EED;
        site.rpm = 2980.0;
        SimRandom rng(11);
        const MachineModel machine(site, rng);
        const auto rec = RecordChannel(card, typical.averages, machine, kChannelA, rng);
        ASSERT_TRUE(rec.has_value());
        ASSERT_EQ(rec->samples.size(), 256u);
        std::vector<double> x;
        for (int16_t v : rec->samples) x.push_back(v * static_cast<double>(rec->scale));

        double running = 0;
        for (const Tone& t : machine.Tones(kQuantityDisplacement, kChannelA))
            if (std::fabs(t.frequency - machine.runningHz()) < 1e-9) running = t.amplitude;
        ASSERT_GT(running, 1.0) << "micrometres of a running shaft";
        // Two revolutions: the running speed turns twice from the first
        // sample to the last.
        EXPECT_NEAR(Amplitude(x, 2), running, 0.02 * running);
    }
}

}  // namespace
}  // namespace tandrel
