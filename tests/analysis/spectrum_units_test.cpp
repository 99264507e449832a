// An acceleration spectrum shown as velocity or displacement, and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/SpectrumUnits.h"
#include "settings/ProgramSettings.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// Lines 0 .. lines of an acceleration spectrum up to `top` Hz, with a tone of
// amplitude a at line k and a small floor elsewhere.
AnalysisItem ToneItem(int lines, double top, int k, float a) {
    AnalysisItem item;
    item.descriptor.measureType = kMeasureSpectrum;
    item.descriptor.quantity = kQuantityAcceleration;
    item.descriptor.rangeType = kRangeStandard;
    item.count = lines + 1;
    item.x1 = top;
    item.xTitle = "Hz";
    item.yTitle = "m/s^";
    item.channels = 3;
    for (auto& s : item.samples) s.assign(static_cast<size_t>(item.count + 1), 0.01f);
    item.samples[0][static_cast<size_t>(k)] = a;
    item.samples[1][static_cast<size_t>(k)] = a / 2;
    return item;
}

class SpectrumUnitsTest : public testing::SettingsFixture {};

TEST_F(SpectrumUnitsTest, ToneIsIntegratedOnceOrTwice) {
    AnalysisItem item = ToneItem(400, 1000, 40, 2.0f);  // 2.5 Hz lines: the tone at 100 Hz
    const AnalysisItem recorded = item;
    const double w = 2 * std::numbers::pi * 100;

    ConvertSpectrum(item, SpectrumView::AsRecorded, SpectrumView::Velocity);
    EXPECT_NEAR(item.samples[0][40], 2.0 / w * 1000, 1e-4);  // 3.1831 mm/s
    EXPECT_NEAR(item.samples[1][40], 1.0 / w * 1000, 1e-4);
    EXPECT_EQ(item.yTitle, "mm/sec");

    ConvertSpectrum(item, SpectrumView::Velocity, SpectrumView::Displacement);
    EXPECT_NEAR(item.samples[0][40], 2.0 / (w * w) * 1e6, 1e-4);  // 5.066 um
    EXPECT_EQ(item.yTitle, "uM");

    ConvertSpectrum(item, SpectrumView::Displacement, SpectrumView::AsRecorded);
    EXPECT_EQ(item.samples, recorded.samples);  // bit for bit
    EXPECT_EQ(item.yTitle, recorded.yTitle);
    EXPECT_TRUE(item.recordedSamples[0].empty() && item.recordedSamples[1].empty());
}

TEST_F(SpectrumUnitsTest, LinesBelowTheLowCutAreLeftOut) {
    struct Case {
        int lines;
        double top;
        int cut;  // first line kept
    };
    const std::vector<Case> cases = {
        {400, 1000, 2},  // 2.5 Hz lines: the first two
        {400, 100, 4},   // 0.25 Hz lines: everything below 1 Hz
        {100, 100, 2},   // 1 Hz lines: line 1 is 1 Hz, but the first two go anyway
    };
    for (const Case& c : cases) {
        AnalysisItem item = ToneItem(c.lines, c.top, 0, 5.0f);
        EXPECT_EQ(LowCutLine(item), c.cut);
        ConvertSpectrum(item, SpectrumView::AsRecorded, SpectrumView::Velocity);
        for (int k = 0; k < c.cut; ++k) EXPECT_EQ(item.samples[0][static_cast<size_t>(k)], 0) << k;
        EXPECT_GT(item.samples[0][static_cast<size_t>(c.cut)], 0);
    }
}

TEST_F(SpectrumUnitsTest, OnlyAccelerationSpectraInHzAreConverted) {
    auto with = [](auto change) {
        AnalysisItem item = ToneItem(100, 1000, 10, 1.0f);
        change(item.descriptor);
        return item;
    };
    const std::vector<AnalysisItem> refused = {
        with([](AcquisitionDescriptor& d) { d.quantity = kQuantityVelocity; }),
        with([](AcquisitionDescriptor& d) { d.rangeType = kRangeHarmonic; }),
        with([](AcquisitionDescriptor& d) { d.rangeType = kRangeEnvelope; }),
        with([](AcquisitionDescriptor& d) { d.rangeType = kRangeThirdOctave; }),
        with([](AcquisitionDescriptor& d) { d.measureType = kMeasureWaveform; }),
    };
    for (AnalysisItem item : refused) {
        EXPECT_FALSE(CanConvert(item));
        const AnalysisItem before = item;
        ConvertSpectrum(item, SpectrumView::AsRecorded, SpectrumView::Velocity);
        EXPECT_EQ(item.samples, before.samples);
        EXPECT_EQ(item.yTitle, before.yTitle);
    }
    EXPECT_TRUE(CanConvert(with([](AcquisitionDescriptor& d) { d.rangeType = kRangeFrequency; })));
}

TEST_F(SpectrumUnitsTest, AStateThatDoesNotMatchIsLeftAlone) {
    AnalysisItem item = ToneItem(100, 1000, 10, 1.0f);
    const AnalysisItem before = item;
    // Not converted, so there is nothing to restore or integrate again.
    ConvertSpectrum(item, SpectrumView::Velocity, SpectrumView::AsRecorded);
    ConvertSpectrum(item, SpectrumView::Velocity, SpectrumView::Displacement);
    EXPECT_EQ(item.samples, before.samples);
    // Converted once, a second "from as recorded" would integrate twice.
    ConvertSpectrum(item, SpectrumView::AsRecorded, SpectrumView::Velocity);
    const auto velocity = item.samples;
    ConvertSpectrum(item, SpectrumView::AsRecorded, SpectrumView::Velocity);
    EXPECT_EQ(item.samples, velocity);
}

}  // namespace
}  // namespace tandrel
