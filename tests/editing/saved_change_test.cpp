// A change saved at once: refused with every file as it was when its save is
// bound to fail; kept, with a warning that says what the settings file
// lacks, when the save fails only after the change was made.
#include "editing/SavedChange.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/DataDeletion.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

class SavedChangeTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "MDE").ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1).ok);
        for (int k = 0; k < 3; ++k) ASSERT_NE(doc.CreateDataSet(nullptr, doc.glid(), 1, 1, 1), 0u);
        // The first data set is in a comparison: deleting it empties the slot.
        CTableFile& data = doc.table(Table::Data);
        ObjectKey slot =
            doc.MakeKey(data.GetRecord(doc.Find(Table::Data, doc.glid(), {1, 1, 1, 1})), 3);
        slot.flags = kCompareInUse;
        doc.settings().compareSlots[0][0] = slot;
        doc.settings().compareDates[0][0] = 45000.0;
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
        // Saved once after a load, the file holds the settings as a load puts them.
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
        before = testing::ReadFiles(dir.path().string(), "plant.");
    }

    std::string path = dir.file("plant.tdf");
    testing::FolderContents before;
};

struct ChangeCase {
    const char* name;
    std::vector<TableGrowth> growth;
    std::function<EditResult(CTandrelDoc&)> change;
    std::string lacking;  // empty: the settings file lacks nothing
    std::function<bool(CTandrelDoc&)> madeOnce;
};

std::vector<ChangeCase> Changes() {
    return {
        {"a unit added",
         {{Table::Unit, 1}},
         [](CTandrelDoc& d) { return AddUnit(d, "EXTRA"); },
         "",
         [](CTandrelDoc& d) { return FindUnit(d, 2) != 0 && FindUnit(d, 3) == 0; }},
        {"a data set in a comparison deleted",
         {},
         [](CTandrelDoc& d) { return DeleteDataSet(d, 1, 1, 1, 1); },
         "the comparisons",
         [](CTandrelDoc& d) {
             return d.Find(Table::Data, d.glid(), {1, 1, 1, 1}) == 0 &&
                    d.Find(Table::Data, d.glid(), {1, 1, 1, 2}) != 0;
         }},
    };
}

TEST_F(SavedChangeTest, ASaveThatFailsAfterTheChangeKeepsItAndSaysWhatTheSettingsFileLacks) {
    for (const ChangeCase& c : Changes()) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] : before) testing::writeFile(dir.file(name), bytes);
        CTandrelDoc changed;
        // The disk fills up between the check and the save: the limit comes
        // when the save asks for the selection, just before it writes.
        std::optional<testing::FileSizeLimit> limit;
        changed.hooks().currentSelection = [&] {
            limit.emplace(sizeof(DbSettings) - 4096);
            return changed.settings().savedSelection;
        };
        const SavedChange done = MakeSavedChange(changed, path, c.growth, c.change);
        limit.reset();
        ASSERT_TRUE(done.result.ok) << done.result.error;
        EXPECT_EQ(done.warning.rfind("Warning: the change is made", 0), 0u) << done.warning;
        EXPECT_NE(done.warning.find(path), std::string::npos) << done.warning;
        if (c.lacking.empty())
            EXPECT_NE(done.warning.find("nothing is lost"), std::string::npos) << done.warning;
        else
            EXPECT_NE(done.warning.find("lacks " + c.lacking + "."), std::string::npos)
                << done.warning;
        EXPECT_TRUE(testing::readFile(path) == before.at("plant.tdf")) << "the old settings file";
        CTandrelDoc check;
        ASSERT_TRUE(check.Open(path)) << check.LastError();
        EXPECT_TRUE(c.madeOnce(check)) << "the tables hold the change";
    }
}

TEST_F(SavedChangeTest, ASaveBoundToFailRefusesTheChangeWithEveryFileAsItWas) {
    for (const ChangeCase& c : Changes()) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        CTandrelDoc changed;
        SavedChange done;
        {
            testing::FileSizeLimit limit(sizeof(DbSettings) - 4096);
            ASSERT_TRUE(limit.applied());
            done = MakeSavedChange(changed, path, c.growth, [&](CTandrelDoc& d) {
                ran = true;
                return c.change(d);
            });
        }
        EXPECT_FALSE(done.result.ok);
        EXPECT_FALSE(ran);
        EXPECT_EQ(done.result.error.rfind("Nothing was changed", 0), 0u) << done.result.error;
        EXPECT_NE(done.result.error.find(path), std::string::npos) << done.result.error;
        EXPECT_EQ(done.warning, "");
        EXPECT_TRUE(testing::ReadFiles(dir.path().string(), "plant.") == before)
            << "not even the tables' stamps or the log";
        // With room again the same change is made once.
        const SavedChange again = MakeSavedChange(changed, path, c.growth, c.change);
        ASSERT_TRUE(again.result.ok) << again.result.error;
        EXPECT_EQ(again.warning, "");
        CTandrelDoc check;
        ASSERT_TRUE(check.Open(path)) << check.LastError();
        EXPECT_TRUE(c.madeOnce(check));
        check.Close();
        for (const auto& [name, bytes] : before) testing::writeFile(dir.file(name), bytes);
    }
}

}  // namespace
}  // namespace tandrel
