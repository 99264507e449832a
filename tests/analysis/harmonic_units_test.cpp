// Parameters in orders and revolutions on their way from a measure to what
// the user reads: the measure's page, the instrument's copy that a data set
// carries, the data set's page, the X axis of the display and the exported X
// values all name the same band.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/AnalysisLoading.h"
#include "analysis/DataExport.h"
#include "demo/DemoRecordings.h"
#include "editing/MeasureRules.h"
#include "instrument/CardFiles.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

// What route loading writes for a measure onto the card, and so what the
// instrument's data sets carry.
AcquisitionDescriptor CardCopy(AcquisitionDescriptor d) {
    if (InstrumentScalesParameters(d))
        for (float* p : {&d.param1, &d.param2, &d.param3}) *p *= kCardHarmonicScale;
    return d;
}

// The X value of the last line of the exported data table.
std::string LastExportedX(const AcquisitionDescriptor& recorded) {
    AnalysisItem item;
    item.descriptor = recorded;
    item.count = static_cast<int>(recorded.measureType == kMeasureSpectrum
                                      ? SpectrumLines(recorded.resolution) + 1
                                      : WaveformSamples(recorded.resolution));
    const XAxis axis = XAxisOf(recorded, static_cast<uint32_t>(item.count));
    item.x0 = 0;
    item.x1 = axis.x1;
    item.xTitle = LoadString(axis.titleId);
    item.channels = 1;
    item.samples[0].assign(static_cast<size_t>(item.count), 0.0f);
    DrawState s;
    s.items.push_back(item);
    const std::string text = DataText(s, nullptr);
    const size_t end = text.rfind("\r\n", text.size() - 3);
    const std::string last = text.substr(end + 2);
    return last.substr(0, last.find('\t'));
}

TEST(HarmonicUnits, EveryViewOfAMeasureNamesTheSameBand) {
    SetLanguage(Language::English);
    struct Case {
        const char* what;
        uint8_t type, range, resolution;
        float stored[3];     // as the measure (or typical measure) keeps them
        float shown[3];      // on the measure's and the data set's page; NaN: not shown
        double axis;         // the X axis' end
        unsigned axisTitle;  // and its unit
        const char* lastX;   // the last exported X value
    };
    const float no = std::nanf("");
    const std::vector<Case> cases = {
        {"harmonic spectrum, the typical \"10 orders\"",
         kMeasureSpectrum,
         kRangeHarmonic,
         2,
         {20, 1000, 0},
         {0.2f, 10, no},
         10,
         str::kOrders,
         "10.000000"},
        {"frequency spectrum, 500 Hz",
         kMeasureSpectrum,
         kRangeFrequency,
         1,
         {2, 500, 0},
         {2, 500, no},
         500,
         str::kHz,
         "500.000000"},
        {"synchronous waveform, the typical 2 revolutions up to 50 orders",
         kMeasureWaveform,
         kRangeSynchronous,
         0,
         {20, 5000, 200},
         {0.2f, 50, 2},
         2,
         str::kPeriods,
         "2.000000"},
        {"amplitude/phase, orders 1 and 2",
         kMeasureAmplitudePhase,
         kRangeHarmonic,
         0,
         {1, 2, 0},
         {1, 2, no},
         0,
         0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AcquisitionDescriptor measure{};
        measure.measureType = c.type;
        measure.rangeType = c.range;
        measure.resolution = c.resolution;
        measure.param1 = c.stored[0];
        measure.param2 = c.stored[1];
        measure.param3 = c.stored[2];
        const AcquisitionDescriptor recorded = CardCopy(measure);
        const BandParameterInfo band = BandParameters(measure);
        const float stored[3] = {measure.param1, measure.param2, measure.param3};
        const float copy[3] = {recorded.param1, recorded.param2, recorded.param3};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            const bool shown = band.params[static_cast<size_t>(i)].entry != BandEntry::Hidden;
            EXPECT_EQ(shown, !std::isnan(c.shown[i]));
            if (!shown) continue;
            EXPECT_FLOAT_EQ(stored[i] / MeasureUnitsPerShown(measure, i), c.shown[i]);
            EXPECT_FLOAT_EQ(copy[i] / RecordedUnitsPerShown(recorded, i), c.shown[i]);
        }
        if (!c.lastX) continue;
        const uint32_t count = 257;
        const XAxis axis = XAxisOf(recorded, count);
        EXPECT_DOUBLE_EQ(axis.x1, c.axis);
        EXPECT_EQ(axis.titleId, c.axisTitle);
        EXPECT_EQ(LastExportedX(recorded), c.lastX);
    }
}

// The demo plant's harmonic spectrum of the compressor bearing: its level is
// that of the lines it shows, and of the same order as the overall
// displacement measured at the same point.
class DemoHarmonicTest : public testing::DatabaseFixture {};

TEST_F(DemoHarmonicTest, SpectrumLevelAgreesWithItsLinesAndItsPoint) {
    demo::DemoDatabase made;
    ASSERT_TRUE(demo::WriteDemoDatabase(doc, dir.file("demo.tdf"), made)) << made.error;
    CTableFile& data = doc.table(Table::Data);
    std::vector<uint32_t> spectra;
    double spectrumLevels = 0, overallLevels = 0;
    int overalls = 0;
    uint16_t unit = kNoId, point = kNoId;
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (!d->hdr.valid || ReadText(d->designation) != "SSH-D") continue;
        spectra.push_back(i);
        spectrumLevels += d->result[0].value[0];
        unit = d->hdr.slot[0];
        point = d->hdr.slot[1];
    }
    ASSERT_FALSE(spectra.empty());
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (!d->hdr.valid || d->hdr.slot[0] != unit || d->hdr.slot[1] != point ||
            ReadText(d->designation) != "SLF-D")
            continue;
        overallLevels += d->result[0].value[0];
        ++overalls;
    }
    ASSERT_GT(overalls, 0);
    const double spectrum = spectrumLevels / static_cast<double>(spectra.size());
    const double overall = overallLevels / overalls;
    EXPECT_GT(spectrum, 0.5 * overall) << spectrum << " against " << overall;
    EXPECT_LT(spectrum, 3.0 * overall) << spectrum << " against " << overall;

    DrawState s;
    const uint32_t first[] = {spectra.front()};
    LoadRecordings(doc, first, s);
    ASSERT_EQ(s.itemCount(), 1);
    const AnalysisItem& item = s.items[0];
    float largest = 0;
    for (float v : item.samplesOf(0)) largest = std::max(largest, v);
    EXPECT_GE(item.values[0][0], largest);
    EXPECT_LT(item.values[0][0], 2.0f * largest);
    EXPECT_DOUBLE_EQ(item.x1, 10.0);
}

}  // namespace
}  // namespace tandrel
