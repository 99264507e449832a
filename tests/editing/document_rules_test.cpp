// What a document opened for the user carries beyond the storage layer: the
// measure rules on every measure created or loaded, and the program's
// counter in a new database's title.
#include "editing/DocumentRules.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

using namespace tandrel;

namespace {

class DocumentRulesTest : public tandrel::testing::SettingsFixture {
  protected:
    DocumentRulesTest() : SettingsFixture(Texts::Unchanged) {}
};

TEST_F(DocumentRulesTest, NewDatabaseTitleTakesTheCounter) {
    struct Case {
        int32_t counter;
        std::string title;
        int32_t after;
    } cases[] = {{2, "New data base 2", 3}, {0xFFFFFF, "New data base 16777215", 0}};
    for (const auto& c : cases) {
        Settings().setSize(kSizeNewDatabaseCounter, c.counter);
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        doc.NewDatabase();
        EXPECT_EQ(doc.Title(), c.title);
        EXPECT_EQ(Settings().size(kSizeNewDatabaseCounter), c.after);
        EXPECT_TRUE(Settings().changed());
    }
}

// A measure stored with a type the instrument does not know is loaded as it
// is by the bare storage layer and made consistent under the program's rules.
TEST_F(DocumentRulesTest, MeasuresLoadThroughTheMeasureRules) {
    const std::string path = dir.file("plant.tdf");
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.NewDatabase());
        ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
        const uint16_t unit =
            doc.table(Table::Unit).Get<UnitRecord>(doc.CreateUnit(nullptr, doc.glid()))->hdr.id;
        const uint16_t point = doc.table(Table::Point)
                                   .Get<PointRecord>(doc.CreatePoint(nullptr, doc.glid(), unit))
                                   ->hdr.id;
        const uint32_t index = doc.CreateMeasure(nullptr, doc.glid(), unit, point);
        ASSERT_NE(index, 0u);
        doc.table(Table::Measure).Get<MeasureRecord>(index)->descriptor.measureType = 99;
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
    }
    const struct {
        bool rules;
        uint8_t type;
    } cases[] = {{false, 99}, {true, kMeasureOverall}};
    for (const auto& c : cases) {
        CTandrelDoc doc;
        if (c.rules) ApplyProgramRules(doc);
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        EXPECT_EQ(doc.table(Table::Measure).Get<MeasureRecord>(1)->descriptor.measureType, c.type)
            << (c.rules ? "with" : "without") << " the rules";
        doc.Close();
    }
}

}  // namespace
