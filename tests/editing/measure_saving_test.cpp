// Saving a measure from its page: its identifier unique among the point's
// measures, its linked twin following its settings or losing the link as the
// database says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editing/ObjectSaving.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::TempDir;

namespace {

class MeasureSavingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration directory is set before Settings().Reset() so the reset settings
        // belong to this test's temporary directory.
        setenv("TANDREL_CONFIG_DIR", dir.path().c_str(), 1);
        Settings().Reset();
        ASSERT_TRUE(doc.NewDatabase());
        // The database is saved under a file name before any object is created, and a failed save
        // stops SetUp with the document's last error.
        ASSERT_TRUE(doc.SaveAs(dir.file("plant.tdf"))) << doc.LastError();
        const Glid glid = doc.glid();
        doc.CreateUnit(nullptr, glid);
        pointIndex = doc.CreatePoint(nullptr, glid, 1);
        doc.CreatePoint(nullptr, glid, 1);
        for (const char* name : {"M1", "M2"}) {
            // Both named measures are created with the same arguments, 1 and 1, so they are
            // siblings, and the first point created, kept in pointIndex, is the one each save
            // checks against.
            const uint32_t m = doc.CreateMeasure(nullptr, glid, 1, 1);
            WriteText(Measure(m).name, name);
            measures.push_back(m);
        }
        // The measure created with arguments 1 and 2 stays unnamed and is linked only inside the
        // second test.
        twin = doc.CreateMeasure(nullptr, glid, 1, 2);
    }
    // This returns a reference into the table, so assigning through it changes the stored record
    // directly, with no save involved.
    MeasureRecord& Measure(uint32_t index) {
        return *doc.table(Table::Measure).Get<MeasureRecord>(index);
    }
    const PointRecord* Point() { return doc.table(Table::Point).Get<PointRecord>(pointIndex); }

    TempDir dir;
    CTandrelDoc doc;
    uint32_t pointIndex = 0, twin = 0;
    std::vector<uint32_t> measures;
};

// The cases share one record and run in order: the refused "M1" leaves it as "M2", saving "M2"
// over itself is allowed, and "M3" is what remains stored at the end.
TEST_F(MeasureSavingTest, TheIdentifierStaysUniqueAmongThePointsMeasures) {
    const struct {
        const char* name;
        SaveOutcome outcome;
    } cases[] = {
        {"M1", SaveOutcome::NameTaken}, {"M2", SaveOutcome::Saved}, {"M3", SaveOutcome::Saved}};
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of what is stored, so a refused save can be told
        // apart from a partial write.
        MeasureRecord edited = Measure(measures[1]);
        WriteText(edited.name, c.name);
        EXPECT_EQ(SaveMeasure(doc, measures[1], edited, pointIndex, Point()), c.outcome) << c.name;
    }
    EXPECT_EQ(ReadText(Measure(measures[1]).name), "M3");
    EXPECT_EQ(Measure(measures[1]).hdr.edited, 1);
    // Index 0 reports Missing rather than a name clash, even though the record passed in is a real
    // one.
    EXPECT_EQ(SaveMeasure(doc, 0, Measure(measures[0]), pointIndex, Point()), SaveOutcome::Missing);
}

// The true pass runs first; the 16 averages it gives the twin must still be there after the false
// pass saves 32.
TEST_F(MeasureSavingTest, ALinkedTwinFollowsOrLosesItsLink) {
    for (bool follow : {true, false}) {
        doc.settings().syncLinkedMeasures = follow ? 1 : 0;
        MeasureRecord edited = Measure(measures[0]);
        edited.linkedPoint = 2;
        edited.linkedMeasure = Measure(twin).hdr.id;
        // Both directions of the link are written again on every pass, because the false pass ends
        // with both links cleared.
        Measure(twin).linkedPoint = 1;
        Measure(twin).linkedMeasure = edited.hdr.id;
        // The two passes use different averages, so the false pass shows whether the twin was left
        // alone.
        edited.averages = follow ? 16 : 32;
        ASSERT_EQ(SaveMeasure(doc, measures[0], edited, pointIndex, Point()), SaveOutcome::Saved);
        if (follow) {
            EXPECT_EQ(Measure(twin).averages, 16);
            EXPECT_EQ(Measure(measures[0]).linkedMeasure, Measure(twin).hdr.id);
        } else {
            EXPECT_EQ(Measure(twin).averages, 16) << "an unlinked twin keeps its settings";
            EXPECT_EQ(Measure(twin).linkedMeasure, kNoId);
            EXPECT_EQ(Measure(measures[0]).linkedMeasure, kNoId);
        }
    }
}

}  // namespace
