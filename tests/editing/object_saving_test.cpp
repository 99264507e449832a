// Saving an edited object over its record: one identifier rule for every
// kind, the point's own rule of identifier with direction or type, and
// nothing written when the save is refused.
#include "editing/ObjectSaving.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

using namespace tandrel;

namespace {

// SetUp builds units PUMP and FAN, routes R1 and R2 and schemes S1 and S2 with the arguments of
// unit 1, then one more R2 and S2 with the arguments of unit 2. The cases below count on records
// being indexed 1, 2, 3 in the order they are created.
class ObjectSavingTest : public tandrel::testing::DatabaseFixture {
  protected:
    ObjectSavingTest() : DatabaseFixture(Texts::Unchanged) {}
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        glid = doc.glid();
        for (const char* name : {"PUMP", "FAN"})
            unitIndex.push_back(Named(Table::Unit, doc.CreateUnit(nullptr, glid), name));
        for (const char* name : {"R1", "R2"})
            Named(Table::Route, doc.CreateRoute(nullptr, glid, 1), name);
        for (const char* name : {"S1", "S2"})
            Named(Table::Schem, doc.CreateScheme(nullptr, glid, 1), name);
        // The other unit has a route and a scheme named as the first unit's.
        Named(Table::Route, doc.CreateRoute(nullptr, glid, 2), "R2");
        Named(Table::Schem, doc.CreateScheme(nullptr, glid, 2), "S2");
    }
    // Names the record at `index` of table t (its name field is `name` in every kind here).
    uint32_t Named(Table t, uint32_t index, const char* name) {
        EXPECT_NE(index, 0u);
        // Every record starts with a RecordHeader, so the name field is found by adding the kind's
        // name offset to the record's start.
        auto* hdr = reinterpret_cast<RecordHeader*>(doc.table(t).GetRecord(index));
        char* field = reinterpret_cast<char*>(hdr) + NameOffset(t);
        WriteText(field, kNameSize, name);
        return index;
    }
    // Any table other than Unit, Route or Point falls through to the scheme layout.
    static size_t NameOffset(Table t) {
        switch (t) {
            case Table::Unit:
                return offsetof(UnitRecord, name);
            case Table::Route:
                return offsetof(RouteRecord, name);
            case Table::Point:
                return offsetof(PointRecord, name);
            default:
                return offsetof(SchemRecord, name);
        }
    }
    // Copy returns a value, so changes made to it reach the table only through a save.
    template <class Record>
    Record Copy(Table t, uint32_t index) {
        return *doc.table(t).Get<Record>(index);
    }

    Glid glid = 0;
    std::vector<uint32_t> unitIndex;
};

// The cases share state and their order matters. The second case renames unit 1 to "PUMP-1", which
// makes that name taken for unit 2 in the third case. Route 3 was created with unit 2's arguments,
// so "R1" is free for it.
TEST_F(ObjectSavingTest, AnIdentifierMustStayUniqueInItsGroup) {
    const struct {
        const char* what;
        Table table;
        uint32_t index;
        const char* name;
        SaveOutcome outcome;
    } cases[] = {
        {"a unit keeps its own name", Table::Unit, 1, "PUMP", SaveOutcome::Saved},
        {"a unit takes a free name", Table::Unit, 1, "PUMP-1", SaveOutcome::Saved},
        {"a unit takes another's name", Table::Unit, 2, "PUMP-1", SaveOutcome::NameTaken},
        {"names are case-sensitive", Table::Unit, 2, "pump-1", SaveOutcome::Saved},
        {"a route takes a sibling's name", Table::Route, 1, "R2", SaveOutcome::NameTaken},
        {"a route of another unit may share it", Table::Route, 3, "R1", SaveOutcome::Saved},
        {"a scheme takes a sibling's name", Table::Schem, 2, "S1", SaveOutcome::NameTaken},
        {"a scheme takes a free name", Table::Schem, 2, "S3", SaveOutcome::Saved},
        {"a record that is not there", Table::Unit, 99, "X", SaveOutcome::Missing},
    };
    for (const auto& c : cases) {
        // The modified flag is cleared first so that the check after the save sees only this
        // case's write.
        doc.SetModified(false);
        SaveOutcome out = SaveOutcome::Missing;
        std::string stored;
        // The name is read back from the table after the save, so stored holds what was actually
        // written. For index 99 there is no record and stored stays empty.
        auto save = [&](auto edited, auto saver, auto* record) {
            WriteText(edited.name, c.name);
            out = saver(doc, c.index, edited);
            if (record) stored = ReadText(record->name);
        };
        switch (c.table) {
            case Table::Unit: {
                auto* r = doc.table(Table::Unit).Get<UnitRecord>(c.index);
                // With no record at this index, a default record is passed and the saver reports
                // Missing.
                save(r ? *r : UnitRecord{}, SaveUnit, r);
                break;
            }
            case Table::Route: {
                auto* r = doc.table(Table::Route).Get<RouteRecord>(c.index);
                save(r ? *r : RouteRecord{}, SaveRoute, r);
                break;
            }
            default: {
                auto* r = doc.table(Table::Schem).Get<SchemRecord>(c.index);
                // SchemeHead holds the leading bytes of a SchemRecord, and the scheme save works
                // on that head alone.
                SchemeHead head{};
                std::memcpy(&head, r, sizeof head);
                save(
                    head,
                    [](CTandrelDoc& d, uint32_t i, SchemeHead& h) {
                        return SaveSchemeHead(d, i, h);
                    },
                    r);
                break;
            }
        }
        EXPECT_EQ(out, c.outcome) << c.what;
        // The document counts as modified only after a Saved outcome; a refused or missing save
        // writes nothing.
        EXPECT_EQ(doc.IsModified(), c.outcome == SaveOutcome::Saved) << c.what;
        if (c.outcome == SaveOutcome::Saved) {
            EXPECT_EQ(stored, c.name) << c.what;
        } else if (c.outcome == SaveOutcome::NameTaken) {
            // After NameTaken the table still holds the old name, so nothing was written.
            EXPECT_NE(stored, c.name) << c.what;
        }
    }
}

// Point a is fixed as "BRG", vibration and vertical. Point b is renamed "BRG" with the kind and
// direction of each case.
TEST_F(ObjectSavingTest, APointIsToldApartByDirectionOrByType) {
    const uint32_t a = Named(Table::Point, doc.CreatePoint(nullptr, glid, 1), "BRG");
    const uint32_t b = Named(Table::Point, doc.CreatePoint(nullptr, glid, 1), "OTHER");
    doc.table(Table::Point).Get<PointRecord>(a)->kind = kPointVibration;
    doc.table(Table::Point).Get<PointRecord>(a)->direction = kDirectionVertical;
    const struct {
        const char* what;
        uint8_t kind, direction;
        SaveOutcome outcome;
    } cases[] = {
        {"same name, same direction", kPointVibration, kDirectionVertical,
         SaveOutcome::NameAndDirectionTaken},
        {"same name, another direction", kPointVibration, kDirectionHorizontal, SaveOutcome::Saved},
        {"same name, another type", kPointTemperature, kDirectionVertical, SaveOutcome::Saved},
    };
    for (const auto& c : cases) {
        // Each case copies b as it stands, so a Saved case leaves b named "BRG" for the cases
        // after it.
        PointRecord edited = Copy<PointRecord>(Table::Point, b);
        WriteText(edited.name, "BRG");
        edited.kind = c.kind;
        edited.direction = c.direction;
        EXPECT_EQ(SavePoint(doc, b, edited), c.outcome) << c.what;
    }
    // Two points of one type need different names.
    doc.table(Table::Point).Get<PointRecord>(a)->kind = kPointTemperature;
    // After the last case's save, b is already stored as "BRG", temperature and vertical, so a now
    // matches it in kind, direction and name.
    PointRecord edited = Copy<PointRecord>(Table::Point, b);
    edited.kind = kPointTemperature;
    WriteText(edited.name, "BRG");
    EXPECT_EQ(SavePoint(doc, b, edited), SaveOutcome::NameAndTypeTaken);
}

}  // namespace
