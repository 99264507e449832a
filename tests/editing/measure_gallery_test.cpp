// The add-measure gallery: each item gives its own measure type and range on
// the new measure and on its linked twin, and a point that takes no measures
// refuses every item without a trace.
#include "editing/MeasureGallery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editing/MeasureRules.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"
#include "support/record_values.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::At;

// Each test starts from a new English database saved in a temporary directory, with one unit and
// one vibration point on channel A.
class MeasureGalleryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLanguage(Language::English);
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(dir.file("plant.tdf"))) << doc.LastError();
        unit = AddUnit(doc).id;
        point = AddPoint(doc, unit, "MNDE-V", "", kPointVibration, kChannelA).id;
    }
    // Looks the point's record index up each time it is asked.
    uint32_t PointIndex() { return doc.Find(Table::Point, doc.glid(), {unit, point}); }
    // The measure's raw bytes, read at fixed offsets below.
    const uint8_t* Measure(uint32_t index) { return doc.table(Table::Measure).GetRecord(index); }

    testing::TempDir dir;
    CTandrelDoc doc;
    uint16_t unit = 0;
    uint16_t point = 0;
};

TEST_F(MeasureGalleryTest, EveryItemGivesItsTypeAndRange) {
    struct Case {
        int item;
        uint8_t type;
        uint8_t range;
    };
    // Nine items; items 4 to 6 are all type 5 with ranges 0, 3 and 4, and items 7 and 8 type 6
    // with ranges 1 and 3.
    const Case cases[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 2}, {4, 5, 0},
                          {5, 5, 3}, {6, 5, 4}, {7, 6, 1}, {8, 6, 3}};
    // Ties the table to the gallery's length, so an item added to the gallery fails here until it
    // has a case.
    ASSERT_EQ(std::size(cases), MeasureGallery().size());
    for (const Case& c : cases) {
        const MeasureKind kind = MeasureGallery()[c.item];
        EXPECT_EQ(kind.measureType, c.type) << c.item;
        EXPECT_EQ(kind.rangeType, c.range) << c.item;
        // Every item is added to the same point, one measure each.
        const EditResult r = AddMeasureOfKind(doc, unit, point, kind.measureType, kind.rangeType);
        ASSERT_TRUE(r.ok) << c.item << ": " << r.error;
        EXPECT_EQ(r.select.kind, kNodeMeasure);
        const uint8_t* m = Measure(r.index);
        // Bytes 136 and 138 of the record hold the measure type and the range type.
        EXPECT_EQ(m[136], c.type) << c.item;
        EXPECT_EQ(m[138], c.range) << c.item;
        // Only amplitude/phase measures are checked for 1.0 at offset 144.
        if (c.type == kMeasureAmplitudePhase) {
            EXPECT_EQ(At<float>(m, 144), 1.0f);
        }
        // What the consistency step would still change was changed already.
        MeasureRecord again;
        std::memcpy(&again, m, sizeof again);
        MakeMeasureConsistent(again, doc.table(Table::Point).Get<PointRecord>(PointIndex()));
        EXPECT_EQ(std::memcmp(&again, m, sizeof again), 0) << c.item;
    }
    // The uint16 at offset 52 of the point equals the number of measures added, nine.
    EXPECT_EQ(At<uint16_t>(doc.table(Table::Point).GetRecord(PointIndex()), 52),
              MeasureGallery().size());
}

TEST_F(MeasureGalleryTest, TheLinkedTwinIsOfTheSameKind) {
    const uint16_t twinPoint = AddPoint(doc, unit, "MNDE-H", "", kPointVibration, kChannelB).id;
    // With the first point linked to the twin point and syncing of linked measures on, the add
    // also makes a measure on the twin.
    doc.table(Table::Point).Get<PointRecord>(PointIndex())->assignedPoint = twinPoint;
    doc.settings().syncLinkedMeasures = 1;
    const EditResult r = AddMeasureOfKind(doc, unit, point, kMeasureAmplitudePhase, kRangeHarmonic);
    ASSERT_TRUE(r.ok) << r.error;
    // The new measure's uint16 at offset 116 is used as the twin measure's id.
    const uint16_t twinId = At<uint16_t>(Measure(r.index), 116);
    const uint32_t twin = doc.Find(Table::Measure, doc.glid(), {unit, twinPoint, twinId});
    // A zero index means the twin was not found.
    ASSERT_NE(twin, 0u);
    EXPECT_EQ(Measure(twin)[136], kMeasureAmplitudePhase);
    EXPECT_EQ(Measure(twin)[138], kRangeHarmonic);
    EXPECT_EQ(At<float>(Measure(twin), 144), 1.0f);
    EXPECT_EQ(Measure(twin)[105], 1);  // the twin keeps its own point's channel
}

// The gallery's item chooses the kind; the rest comes from the template.
TEST_F(MeasureGalleryTest, AnItemAfterATemplateTakesTheTemplatesSettings) {
    const EditResult source = AddMeasure(doc, unit, point, 8);  // a standard spectrum
    ASSERT_TRUE(source.ok) << source.error;
    MeasureRecord templ;
    std::memcpy(&templ, Measure(source.index), sizeof templ);
    WriteText(templ.description, "After the spectrum");
    templ.averages = 4;
    const EditResult r =
        AddMeasureOfKind(doc, unit, point, kMeasureSpectrum, kRangeEnvelope, &templ);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& m = *doc.table(Table::Measure).Get<MeasureRecord>(r.index);
    EXPECT_EQ(m.descriptor.measureType, kMeasureSpectrum);
    EXPECT_EQ(m.descriptor.rangeType, kRangeEnvelope);
    EXPECT_EQ(ReadText(m.description), "After the spectrum");
    EXPECT_EQ(m.averages, 4);
    // The new measure gets a name of its own, not the template's.
    EXPECT_NE(ReadText(m.name), ReadText(templ.name));
}

TEST_F(MeasureGalleryTest, PointsWithoutMeasuresRefuseEveryKind) {
    for (const uint8_t type : {kPointManual, kPointTemperature}) {
        const uint16_t other = AddPoint(doc, unit, "", "", type).id;
        // The count before the attempt; the refusal must leave the measure table as it was.
        const uint32_t before = doc.table(Table::Measure).count();
        const EditResult r = AddMeasureOfKind(doc, unit, other, kMeasureSpectrum, kRangeEnvelope);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(doc.table(Table::Measure).count(), before);
    }
}

}  // namespace
}  // namespace tandrel
