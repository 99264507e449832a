// Which recordings a selection hands to the analysis loader.
#include "navigation/SelectionRecordings.h"

#include "analysis/AnalysisLoading.h"

#include "editing/DataFilter.h"
#include "navigation/DatabaseTreeDetail.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

class SelectionRecordingsTest : public plant::PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        // The fixture's recordings are plain spectra, which the default filter shows.
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            AcquisitionDescriptor& d = data.Get<DataRecord>(i)->descriptor;
            d.mode = kModeSingle;
            d.measureType = kMeasureSpectrum;
            d.rangeType = kRangeStandard;
        }
    }
    uint32_t MeasureIndex(uint16_t unit, uint16_t point, uint16_t measure) {
        return doc.Find(Table::Measure, glid, {unit, point, measure});
    }
    uint32_t DataIndex(uint16_t unit, uint16_t point, uint16_t measure, uint16_t id) {
        return doc.Find(Table::Data, glid, {unit, point, measure, id});
    }
    std::vector<uint32_t> Indexes(const std::vector<SelectedRecording>& r) {
        std::vector<uint32_t> out;
        for (const auto& x : r) out.push_back(x.dataIndex);
        return out;
    }
};

TEST_F(SelectionRecordingsTest, MeasureGivesItsSingleMeasurementsThatPassTheFilter) {
    const uint32_t m = MeasureIndex(1, 1, 1);
    EXPECT_EQ(Indexes(MeasureRecordings(doc, m)),
              (std::vector<uint32_t>{DataIndex(1, 1, 1, 1), DataIndex(1, 1, 1, 2)}));

    // A characteristic is never part of a measure's selection.
    doc.table(Table::Data).Get<DataRecord>(DataIndex(1, 1, 1, 1))->descriptor.mode =
        kModeCharacteristic;
    EXPECT_EQ(Indexes(MeasureRecordings(doc, m)), (std::vector<uint32_t>{DataIndex(1, 1, 1, 2)}));

    // Nothing passes a filter that shows no type.
    doc.settings().filterMask = 0;
    EXPECT_TRUE(MeasureRecordings(doc, m).empty());
    EXPECT_TRUE(MeasureRecordings(doc, 0).empty());
    EXPECT_TRUE(MeasureRecordings(doc, 9999).empty());
}

TEST_F(SelectionRecordingsTest, LinkedRecordingIsFoundAndFollowsItsPartner) {
    const uint32_t a = DataIndex(1, 1, 1, 2);
    const uint32_t b = DataIndex(1, 2, 1, 1);
    auto* d = doc.table(Table::Data).Get<DataRecord>(a);
    d->linkedPoint = 2;
    d->linkedMeasure = 1;
    d->linkedDataSet = 1;
    EXPECT_EQ(LinkedRecording(doc, a), b);
    const auto picked = MeasureRecordings(doc, MeasureIndex(1, 1, 1));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1].linkedIndex, b);
    EXPECT_EQ(LoadOrder(picked), (std::vector<uint32_t>{DataIndex(1, 1, 1, 1), a, b}));

    // A link to a recording that no longer exists is no link.
    d->linkedDataSet = 77;
    EXPECT_EQ(LinkedRecording(doc, a), 0u);
}

TEST_F(SelectionRecordingsTest, ComparisonGivesTickedEntriesWithTheirColourPositions) {
    auto& slots = doc.settings().compareSlots[0];
    // The fixture put six data sets into comparison 0; tick all but the second.
    for (int s = 0; s < 6; ++s)
        if (s != 1) slots[s].flags |= tree_detail::kCompareChecked;
    const auto picked = ComparisonRecordings(doc, 0);
    ASSERT_EQ(picked.size(), 5u);
    EXPECT_EQ(picked[0].colourPosition, 0);
    EXPECT_EQ(picked[1].colourPosition, 2);  // the unticked entry still counts
    EXPECT_EQ(picked[0].dataIndex, DataIndex(1, 1, 1, 1));
    EXPECT_TRUE(ComparisonRecordings(doc, 1).empty());
    EXPECT_TRUE(ComparisonRecordings(doc, 16).empty());
    EXPECT_TRUE(ComparisonRecordings(doc, -1).empty());
}

}  // namespace
}  // namespace tandrel
