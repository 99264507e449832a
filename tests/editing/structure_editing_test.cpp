// Additions to the structure: what each new record holds, the identifier
// rules (refused, never cut, and a refusal changes nothing), the counters of
// the parents, typical measures, linked twins and route assignments.
#include "editing/StructureEditing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"
#include "support/record_values.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::At;
using testing::TempDir;

class EditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLanguage(Language::English);
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(dir.file("plant.tdf"))) << doc.LastError();
    }

    // Returns a pointer straight into the table's record storage, so the tests read fields at
    // fixed byte offsets with At<T>. Count appears to include entry 0, which is not a record: an
    // empty table reports 1 (see the measure checks below).
    const uint8_t* Record(Table t, uint32_t index) { return doc.table(t).GetRecord(index); }
    uint32_t Count(Table t) { return doc.table(t).count(); }

    TempDir dir;
    CTandrelDoc doc;
};

// No SaveAs here, unlike the fixture. Adding a unit must fail with the text of string 372 and
// leave the Unit table empty, so a refusal writes nothing.
TEST(EditingUnsaved, AddingToANeverSavedDatabaseIsRefused) {
    SetLanguage(Language::English);
    CTandrelDoc doc;
    doc.NewDatabase();
    const EditResult r = AddUnit(doc, "PUMP-01");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, LoadString(372));
    EXPECT_EQ(doc.table(Table::Unit).count(), 0u);
}

// Ids are handed out from 1 upward. A unit added without a name gets a generated one, for id 1
// "Trn00001". Given names and descriptions are stored as passed.
TEST_F(EditingTest, AddUnitTakesTheNextIdAndDefaultNameAndMarksStationarity) {
    const EditResult first = AddUnit(doc);
    const EditResult second = AddUnit(doc, "PUMP-01", "Cooling water pump");
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(second.id, 2);

    const uint8_t* u = Record(Table::Unit, first.index);
    // The record keeps its own id at offset 4 and the database's GLID at offset 8. Both are
    // checked here for the unnamed unit.
    EXPECT_EQ(At<uint16_t>(u, 4), 1);
    EXPECT_EQ(At<uint64_t>(u, 8), doc.glid());
    EXPECT_STREQ(reinterpret_cast<const char*>(u + 64), "Trn00001");
    EXPECT_EQ(u[73], 0);  // empty description
    // The new unit's stationarity mark at offset 114 is expected to read 3.
    EXPECT_EQ(At<uint16_t>(u, 114), 3);
    // These four counters start at zero. Offset 52 later counts the unit's points and offset 118
    // its routes.
    for (size_t counter : {52, 116, 118, 120}) EXPECT_EQ(At<uint16_t>(u, counter), 0) << counter;

    const uint8_t* named = Record(Table::Unit, second.index);
    EXPECT_STREQ(reinterpret_cast<const char*>(named + 64), "PUMP-01");
    EXPECT_STREQ(reinterpret_cast<const char*>(named + 73), "Cooling water pump");
    EXPECT_TRUE(doc.IsModified());
}

// One table of identifier cases, tried on every kind of addition. A sibling
// named "TAKEN" exists in each scope before the case runs.
enum class Target { Unit, Point, Measure, Route };

// Indexed by the enum's underlying value, so this order must match the order of Target.
const char* const kTargetNames[] = {"Unit", "Point", "Measure", "Route"};

// Lets gtest print a Target by name in failure messages instead of as a raw number.
void PrintTo(Target t, std::ostream* os) {
    *os << kTargetNames[static_cast<int>(t)];
}

// One name and description pair, whether the addition must accept it, and a fragment the refusal
// text must contain when it is refused.
struct IdentifierCase {
    std::string name;
    std::string description;
    bool accepted;
    std::string errorPart;  // a piece of the refusal text
};

// Limits count stored characters, not UTF-8 bytes. "Насос-1" is 7 characters in 12 UTF-8 bytes and
// is accepted; "Насос-123" is 9 characters and refused. A character the code page lacks refuses
// the whole text; it is never replaced. Every accepted case stays in the database, so the names
// must differ from each other.
const std::vector<IdentifierCase> kIdentifierCases = {
    {"ABCDEFGH", "", true, ""},
    {"ABCDEFGHI", "", false, "too long: at most 8 characters"},
    {"Насос-1", "", true, ""},
    {"Насос-123", "", false, "too long"},
    {"Pump™", "", true, ""},  // the sign exists in the code page
    {"中", "", false, "cannot be stored"},
    {"Pumpé", "", false, "cannot be stored"},
    {"TAKEN", "", false, "already used"},
    {"ELSEWHER", "", true, ""},
    {"", std::string(40, 'd'), true, ""},
    {"", std::string(41, 'd'), false, "too long: at most 40 characters"},
    {"", "Подшипник 中", false, "cannot be stored"},
};

// Runs every identifier case once per kind of addition. SetUp gives each kind a parent under unit
// MAIN and then creates the sibling "TAKEN" through the same Add the cases use, so it lands in the
// scope under test.
class IdentifierTest : public EditingTest, public ::testing::WithParamInterface<Target> {
  protected:
    void SetUp() override {
        EditingTest::SetUp();
        // Unit and point ids are kept in fields so Add can address MAIN and MAINPNT for every
        // later case.
        unit = AddUnit(doc, "MAIN").id;
        point = AddPoint(doc, unit, "MAINPNT").id;
        ASSERT_TRUE(AddMeasure(doc, unit, point, 0, "MAINMSR").ok);
        // Creating TAKEN through Add means that, for units, it is a unit, and for routes, a route
        // of MAIN.
        ASSERT_TRUE(Add("TAKEN", "").ok);
        // The same name one scope away does not count as taken (units are
        // named across the whole database, so they have no such scope).
        const uint16_t other = AddUnit(doc, "OTHER").id;
        // Unit OTHER and its point P form the neighbouring scope. They are created for every
        // parameter, so unit counts include them.
        const uint16_t otherPoint = AddPoint(doc, other, "P").id;
        // Only the kind under test gets an "ELSEWHER" under OTHER. The case then adds the same
        // name under MAIN and expects acceptance.
        if (GetParam() == Target::Point) AddPoint(doc, other, "ELSEWHER");
        if (GetParam() == Target::Measure) AddMeasure(doc, other, otherPoint, 0, "ELSEWHER");
        if (GetParam() == Target::Route) AddRoute(doc, other, "ELSEWHER");
    }

    // Every addition goes under MAIN, and measures under MAINPNT with fourth argument 0. The
    // trailing return covers a value outside the enum and yields a default EditResult.
    EditResult Add(const std::string& name, const std::string& description) {
        switch (GetParam()) {
            case Target::Unit:
                return AddUnit(doc, name, description);
            case Target::Point:
                return AddPoint(doc, unit, name, description);
            case Target::Measure:
                return AddMeasure(doc, unit, point, 0, name, description);
            case Target::Route:
                return AddRoute(doc, unit, name, description);
        }
        return {};
    }

    // Maps the parameter to the table its addition writes, so counts and records are read from the
    // right place.
    Table table() const {
        switch (GetParam()) {
            case Target::Unit:
                return Table::Unit;
            case Target::Point:
                return Table::Point;
            case Target::Measure:
                return Table::Measure;
            case Target::Route:
                return Table::Route;
        }
        return Table::Unit;
    }

    uint16_t unit = 0, point = 0;
};

// Units keep the name at 64, other records at 54. The description follows the 9-byte name field: 8
// characters plus a terminator.
TEST_P(IdentifierTest, NamesAndDescriptionsAreStoredWholeOrRefused) {
    const size_t nameOffset = table() == Table::Unit ? 64 : 54;
    for (const auto& c : kIdentifierCases) {
        SCOPED_TRACE("name '" + c.name + "', description of " +
                     std::to_string(c.description.size()) + " bytes");
        // Both counts are taken before each case, so a refusal can be checked against the state
        // just before it.
        const uint32_t before = Count(table());
        const uint32_t unitsBefore = Count(Table::Unit);
        // Cases run one after another on the same database. A refused case must leave it as it
        // was, or later cases would see a changed state.
        const EditResult r = Add(c.name, c.description);
        ASSERT_EQ(r.ok, c.accepted) << r.error;
        if (c.accepted) {
            const uint8_t* rec = Record(table(), r.index);
            // An empty name gets a generated one, so only the description is compared in that
            // case.
            if (!c.name.empty()) {
                EXPECT_EQ(ReadText(reinterpret_cast<const char*>(rec + nameOffset), 9), c.name);
            }
            // The description field is 41 bytes, 40 characters plus a terminator. ReadText reads
            // the bounded field back as text comparable with the UTF-8 case.
            EXPECT_EQ(ReadText(reinterpret_cast<const char*>(rec + nameOffset + 9), 41),
                      c.description);
        } else {
            EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
            EXPECT_EQ(Count(table()), before);
            // The Unit count is checked for every kind, so a refused point, measure or route must
            // not leave a new unit behind either.
            EXPECT_EQ(Count(Table::Unit), unitsBefore);
        }
    }
}

// Deletion here only clears the valid flag. Adding TAKEN again then shows the name check skips
// records whose flag is cleared.
TEST_P(IdentifierTest, ANameFreedByDeletionCanBeUsedAgain) {
    CTableFile& tf = doc.table(table());
    uint32_t taken = 0;
    const size_t nameOffset = table() == Table::Unit ? 64 : 54;
    // Starts at 1 because index 0 doubles as "not found", as the ASSERT_NE below relies on.
    for (uint32_t i = 1; i < tf.count(); ++i)
        if (ReadText(reinterpret_cast<const char*>(tf.GetRecord(i) + nameOffset), 9) == "TAKEN")
            taken = i;
    ASSERT_NE(taken, 0u);
    tf.SetValidFlag(taken, 0);
    EXPECT_TRUE(Add("TAKEN", "").ok);
}

// Gives each instantiation a readable suffix, for example
// AllAdditions/IdentifierTest.ANameFreedByDeletionCanBeUsedAgain/Route.
std::string AdditionName(const ::testing::TestParamInfo<Target>& info) {
    return kTargetNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllAdditions, IdentifierTest,
                         ::testing::Values(Target::Unit, Target::Point, Target::Measure,
                                           Target::Route),
                         AdditionName);

// Each point kind is added once under the same unit, with ids counting 1, 2, 3 and so on.
TEST_F(EditingTest, AddPointWritesKindChannelDirectionUnitsAndTheUnitsCounter) {
    const uint16_t unit = AddUnit(doc).id;
    struct Case {
        uint8_t kind, channel, direction;
        std::string units;  // code-page bytes
    };
    // The units text is chosen by the point's kind; manual points store none.
    const std::vector<Case> cases = {
        {kPointVibration, kChannelA, kDirectionVertical, "\xEC/\xF1^"},
        {kPointElectricity, kChannelB, kDirectionHorizontal, "\xC0\xEC\xEF\xE5\xF0"},
        {kPointAcoustic, kChannelA, kDirectionAxial, "\xEA\xCF\xE0"},
        {kPointTemperature, kChannelB, kDirectionArbitrary, "\xC3\xF0\xE0\xE4.\xD1"},
        {kPointManual, kChannelA, kDirectionVertical, ""},
    };
    uint16_t expectedId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.kind});
        const EditResult r = AddPoint(doc, unit, "", "", c.kind, c.channel, c.direction);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.id, expectedId++);
        const uint8_t* p = Record(Table::Point, r.index);
        // The channel goes into byte 2 of the record and also into the index entry's qualifier.
        // Both are checked because they must agree.
        EXPECT_EQ(p[2], c.channel);
        EXPECT_EQ(doc.table(Table::Point).GetIndexEntry(r.index)->qualifier, c.channel);
        EXPECT_EQ(At<uint16_t>(p, 24), unit);
        EXPECT_EQ(At<uint16_t>(p, 52), 0);
        EXPECT_EQ(p[104], c.kind);
        EXPECT_EQ(p[105], c.direction);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 106)), c.units);
        // A new point is assigned to no other point; offset 114 holds kNoId.
        EXPECT_EQ(At<uint16_t>(p, 114), kNoId);
    }
    // The unit's point counter at offset 52 equals the five points just added.
    EXPECT_EQ(At<uint16_t>(Record(Table::Unit, FindUnit(doc, unit)), 52), cases.size());

    // Kind 5, channel 2 and unknown unit 77 are each refused. Five points plus entry 0 make the
    // expected count 6, showing none of the refusals wrote a record.
    EXPECT_FALSE(AddPoint(doc, unit, "", "", 5).ok);
    EXPECT_FALSE(AddPoint(doc, unit, "", "", kPointVibration, 2).ok);
    EXPECT_FALSE(AddPoint(doc, 77).ok);
    EXPECT_EQ(Count(Table::Point), cases.size() + 1);
}

// The measure's channel is taken from its point. On a channel B point the qualifier is 1, byte 104
// is 0 and byte 105 is 1.
TEST_F(EditingTest, AddMeasureOnAChannelBPointUsesChannelBOnly) {
    const uint16_t unit = AddUnit(doc).id;
    const uint16_t point = AddPoint(doc, unit, "", "", kPointVibration, kChannelB).id;
    const EditResult r = AddMeasure(doc, unit, point);
    ASSERT_TRUE(r.ok) << r.error;
    const uint8_t* m = Record(Table::Measure, r.index);
    EXPECT_EQ(m[2], 1);  // qualifier
    EXPECT_EQ(m[104], 0);
    EXPECT_EQ(m[105], 1);
    // A measure records its unit at offset 24 and its point at offset 26, the same keys used to
    // find the point below.
    EXPECT_EQ(At<uint16_t>(m, 24), unit);
    EXPECT_EQ(At<uint16_t>(m, 26), point);
    EXPECT_EQ(At<uint16_t>(m, 52), 0);
    // An unnamed measure gets a generated name; the first one is "Msr00001".
    EXPECT_STREQ(reinterpret_cast<const char*>(m + 54), "Msr00001");
    // A fresh measure is linked to nothing: the partner point at 114 and partner measure at 116
    // both hold kNoId.
    EXPECT_EQ(At<uint16_t>(m, 114), kNoId);
    EXPECT_EQ(At<uint16_t>(m, 116), kNoId);
    EXPECT_EQ(m[136], kMeasureOverall);
    EXPECT_EQ(m[160], kAveragingLinear);
    EXPECT_EQ(At<uint16_t>(m, 162), 8);
    // The point's measure counter at offset 52 goes from 0 to 1.
    EXPECT_EQ(
        At<uint16_t>(Record(Table::Point, doc.Find(Table::Point, doc.glid(), {unit, point})), 52),
        1);
}

// Both point kinds refuse a plain measure with a message naming them. The refused additions leave
// only entry 0 in the Measure table.
TEST_F(EditingTest, PlainMeasuresAreRefusedOnManualAndTemperaturePoints) {
    const uint16_t unit = AddUnit(doc).id;
    for (uint8_t kind : {kPointManual, kPointTemperature}) {
        const uint16_t point = AddPoint(doc, unit, "", "", kind).id;
        const EditResult r = AddMeasure(doc, unit, point);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("manual entry or temperature"), std::string::npos) << r.error;
    }
    EXPECT_EQ(Count(Table::Measure), 1u);
}

TEST_F(EditingTest, MeasureFromATypicalMeasureTakesItsParametersAndName) {
    const uint16_t unit = AddUnit(doc).id;
    const uint16_t point = AddPoint(doc, unit, "", "", kPointVibration, kChannelB).id;
    // Typical measures live in the Favorite table. FindTypicalMeasure returns 0 when none has that
    // number, which the ASSERT_NE catches.
    const uint32_t typicalIndex = FindTypicalMeasure(doc, 11);  // envelope spectrum
    ASSERT_NE(typicalIndex, 0u);
    const uint8_t* typical = Record(Table::Favorite, typicalIndex);

    const EditResult r = AddMeasure(doc, unit, point, 11);
    ASSERT_TRUE(r.ok) << r.error;
    const uint8_t* m = Record(Table::Measure, r.index);
    // The 40-byte descriptor at 120, the name, the description and the 56 bytes from 160 are
    // copied byte for byte from the typical measure.
    EXPECT_EQ(std::memcmp(m + 120, typical + 120, 40), 0) << "descriptor";
    EXPECT_EQ(m[136], kMeasureSpectrum);
    EXPECT_EQ(m[138], kRangeEnvelope);
    EXPECT_EQ(std::memcmp(m + 54, typical + 54, 9), 0) << "name";
    EXPECT_EQ(std::memcmp(m + 63, typical + 63, 41), 0) << "description";
    EXPECT_EQ(std::memcmp(m + 160, typical + 160, 56), 0) << "averaging, sync, alarm levels";
    // Offset 32 keeps the index of the typical measure the new one came from.
    EXPECT_EQ(At<uint16_t>(m, 32), typicalIndex);
    // The typical measure's parameters do not override the channel: it still follows the channel B
    // point.
    EXPECT_EQ(m[2], 1);
    EXPECT_EQ(m[104], 0);
    EXPECT_EQ(m[105], 1);
    EXPECT_EQ(At<uint16_t>(m, 52), 0);
    EXPECT_EQ(At<uint16_t>(m, 24), unit);
    EXPECT_EQ(At<uint16_t>(m, 26), point);

    // The typical measure's name is taken: a second one needs a name of its own.
    EXPECT_FALSE(AddMeasure(doc, unit, point, 11).ok);
    const EditResult renamed = AddMeasure(doc, unit, point, 11, "ENV-2", "Second envelope");
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_STREQ(reinterpret_cast<const char*>(Record(Table::Measure, renamed.index) + 54),
                 "ENV-2");
    EXPECT_STREQ(reinterpret_cast<const char*>(Record(Table::Measure, renamed.index) + 63),
                 "Second envelope");

    // An unknown typical measure number is refused with the number in the message. The point
    // counter of 2 counts only the two measures that succeeded.
    const EditResult missing = AddMeasure(doc, unit, point, 99);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("99"), std::string::npos);
    EXPECT_EQ(
        At<uint16_t>(Record(Table::Point, doc.Find(Table::Point, doc.glid(), {unit, point})), 52),
        2);
}

// The desktop's add point and add measure follow the object the property
// pane holds: its settings, never its identity, counters or links.
TEST_F(EditingTest, APointAfterATemplateTakesItsSettingsNotItsIdentity) {
    const uint16_t unit = AddUnit(doc).id;
    const uint16_t other = AddPoint(doc, unit, "B").id;
    const EditResult source = AddPoint(doc, unit, "DE-AX", "Drive end, axial", kPointAcoustic,
                                       kChannelB, kDirectionAxial);
    ASSERT_TRUE(source.ok) << source.error;
    // The template is a copy of a real point. Fields that must not carry over are then altered:
    // assigned point, measure count 7, byte 113 and a parent slot of 99.
    PointRecord templ;
    std::memcpy(&templ, Record(Table::Point, source.index), sizeof templ);
    templ.assignedPoint = other;
    templ.measureCount = 7;
    templ.notInterpreted113 = 0x5A;
    templ.hdr.slot[0] = 99;  // a point of another unit serves as well

    struct Case {
        const char* what;
        // Direction 9 matches no direction constant and falls back to vertical. 0xFF passes no
        // template at all.
        uint8_t direction;  // in the template; 0xFF: no template
        uint8_t expectedDirection;
        std::string description;
        uint8_t byte113;
    };
    const std::vector<Case> cases = {
        {"template", kDirectionAxial, kDirectionAxial, "Drive end, axial", 0x5A},
        {"template without a direction", 9, kDirectionVertical, "Drive end, axial", 0x5A},
        {"no template", 0xFF, kDirectionVertical, "", 0xFF},
    };
    // Points B and DE-AX already hold ids 1 and 2, so the template-made points are 3, 4 and 5.
    uint16_t expectedId = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        templ.direction = c.direction;
        const EditResult r =
            AddPointFromTemplate(doc, unit, c.direction == 0xFF ? nullptr : &templ);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.id, expectedId++);
        EXPECT_EQ(r.select.kind, kNodePoint);
        const auto& p = *doc.table(Table::Point).Get<PointRecord>(r.index);
        // The template's parent slot of 99 is ignored; the point is put under the unit passed in.
        EXPECT_EQ(p.hdr.slot[0], unit);
        EXPECT_EQ(Glid{p.hdr.glid}, doc.glid());
        // The template's acoustic kind and channel B are not carried over. Every point made here
        // is a channel A vibration point, with that kind's units.
        EXPECT_EQ(p.hdr.qualifier, kChannelA);
        EXPECT_EQ(p.kind, kPointVibration);
        EXPECT_EQ(p.direction, c.expectedDirection);
        EXPECT_EQ(ReadText(p.description), c.description);
        // The name is always generated with the "Pnt" prefix. Copying "DE-AX" would collide with
        // the source point's name.
        EXPECT_EQ(ReadText(p.name).rfind("Pnt", 0), 0u) << ReadText(p.name);
        EXPECT_EQ(std::string(p.units), "\xEC/\xF1^");  // a vibration point's
        // Byte 113 follows the template when there is one and is 0xFF without one.
        EXPECT_EQ(p.notInterpreted113, c.byte113);
        EXPECT_EQ(p.measureCount, 0);
        EXPECT_EQ(p.assignedPoint, kNoId);
    }
    // The two points made beforehand plus three from the template give 5 in the unit's point
    // counter.
    EXPECT_EQ(At<uint16_t>(Record(Table::Unit, FindUnit(doc, unit)), 52), 2 + cases.size());
    // An unknown unit is refused even when a template is given.
    EXPECT_FALSE(AddPointFromTemplate(doc, 77, &templ).ok);
}

TEST_F(EditingTest, AMeasureAfterATemplateTakesItsParametersOnItsOwnPoint) {
    const uint16_t unit = AddUnit(doc).id;
    const uint16_t a = AddPoint(doc, unit, "A", "", kPointVibration, kChannelA).id;
    const uint16_t b = AddPoint(doc, unit, "B", "", kPointVibration, kChannelB).id;
    // Typical measure 13 is used so the template carries a typical link and one average, both
    // checked below.
    const EditResult source = AddMeasure(doc, unit, a, 13);  // a waveform of one average
    ASSERT_TRUE(source.ok) << source.error;
    MeasureRecord templ;
    std::memcpy(&templ, Record(Table::Measure, source.index), sizeof templ);
    WriteText(templ.description, "Template");
    templ.alarmingType = kAlarmUpper;
    templ.level1 = 4.5f;
    templ.dataSetCount = 3;
    templ.linkedPoint = b;
    templ.linkedMeasure = 1;
    ASSERT_EQ(templ.averages, 1);
    // Asserting the template has a typical link makes the later check meaningful: the copy drops
    // that link.
    ASSERT_NE(templ.typicalMeasure(), 0);

    // B is kept in step with A: the new measure gets a twin there, made after it.
    const uint32_t bIndex = doc.Find(Table::Point, doc.glid(), {unit, b});
    // Only B is assigned to A. With sync on, the measure added on B must get a twin on A.
    doc.table(Table::Point).Get<PointRecord>(bIndex)->assignedPoint = a;
    doc.settings().syncLinkedMeasures = 1;
    const EditResult r = AddMeasureFromTemplate(doc, unit, b, &templ);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.select.kind, kNodeMeasure);
    const auto& m = *doc.table(Table::Measure).Get<MeasureRecord>(r.index);
    // The template's descriptor, averaging, alarm settings and description are all taken.
    EXPECT_EQ(std::memcmp(&m.descriptor, &templ.descriptor, sizeof m.descriptor), 0);
    EXPECT_EQ(m.averages, 1);
    EXPECT_EQ(m.averagingType, templ.averagingType);
    EXPECT_EQ(m.alarmingType, kAlarmUpper);
    EXPECT_EQ(m.level1, 4.5f);
    EXPECT_EQ(ReadText(m.description), "Template");
    // The name is generated as usual; the template's name is not copied.
    EXPECT_EQ(ReadText(m.name), "Msr00001");
    EXPECT_EQ(m.hdr.slot[0], unit);
    // Parent keys, channel and data set count come from point B, not from the template or its
    // point A.
    EXPECT_EQ(m.hdr.slot[1], b);
    EXPECT_TRUE(m.typicalMeasure() == 0 || m.typicalMeasure() == kNoId) << m.typicalMeasure();
    EXPECT_EQ(m.hdr.qualifier, kChannelB);
    EXPECT_EQ(m.channelA, 0);
    EXPECT_EQ(m.channelB, 1);
    EXPECT_EQ(m.dataSetCount, 0);
    // It names its own twin, not the template's partner.
    ASSERT_EQ(m.linkedPoint, a);
    // The twin is found by key unit, A and the measure id stored in linkedMeasure. This proves the
    // new record points at a real twin.
    const uint32_t twin = doc.Find(Table::Measure, doc.glid(), {unit, a, m.linkedMeasure});
    ASSERT_NE(twin, 0u);
    const auto& t = *doc.table(Table::Measure).Get<MeasureRecord>(twin);
    EXPECT_EQ(ReadText(t.description), "Template");
    EXPECT_EQ(t.averages, 1);
    // The twin takes point A's channel, not the template's channel bytes.
    EXPECT_EQ(t.channelA, 1);
    // The consistency step has had its say on both.
    for (uint32_t index : {r.index, twin}) {
        // MakeMeasureConsistent is run again on a copy and compared byte for byte. No change means
        // the stored records already satisfy it.
        MeasureRecord again;
        std::memcpy(&again, Record(Table::Measure, index), sizeof again);
        const uint32_t point =
            doc.Find(Table::Point, doc.glid(), {again.hdr.slot[0], again.hdr.slot[1]});
        MakeMeasureConsistent(again, doc.table(Table::Point).Get<PointRecord>(point));
        EXPECT_EQ(std::memcmp(&again, Record(Table::Measure, index), sizeof again), 0) << index;
    }
    // B's counter counts only the new measure; the twin is counted on A.
    EXPECT_EQ(At<uint16_t>(Record(Table::Point, bIndex), 52), 1);

    // Without a template: the plain measure.
    doc.settings().syncLinkedMeasures = 0;
    const EditResult plain = AddMeasureFromTemplate(doc, unit, b, nullptr);
    ASSERT_TRUE(plain.ok) << plain.error;
    const uint8_t* pm = Record(Table::Measure, plain.index);
    EXPECT_EQ(pm[136], kMeasureOverall);
    // Without a template the measure matches the plain defaults checked earlier: overall, 8 at
    // 162, empty description.
    EXPECT_EQ(At<uint16_t>(pm, 162), 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(pm + 63), "");

    // A point that takes no plain measures takes none after a template either.
    const uint16_t temperature = AddPoint(doc, unit, "T", "", kPointTemperature).id;
    // The temperature-point refusal still applies when a template is given.
    EXPECT_FALSE(AddMeasureFromTemplate(doc, unit, temperature, &templ).ok);
}

TEST_F(EditingTest, LinkedPointsGetATwinOnlyWhileTheDatabaseKeepsThemInStep) {
    const uint16_t unit = AddUnit(doc).id;
    const uint16_t a = AddPoint(doc, unit, "A", "", kPointVibration, kChannelA).id;
    const uint16_t b = AddPoint(doc, unit, "B", "", kPointVibration, kChannelB).id;
    const uint32_t aIndex = doc.Find(Table::Point, doc.glid(), {unit, a});
    const uint32_t bIndex = doc.Find(Table::Point, doc.glid(), {unit, b});
    // The link is set on A only. Twins are made only when adding on A while syncLinkedMeasures is
    // on.
    doc.table(Table::Point).Get<PointRecord>(aIndex)->assignedPoint = b;

    // Sync is still off at this point, so SOLO gets no twin and B's measure counter stays 0.
    ASSERT_TRUE(AddMeasure(doc, unit, a, 0, "SOLO").ok);
    EXPECT_EQ(At<uint16_t>(Record(Table::Point, bIndex), 52), 0);

    doc.settings().syncLinkedMeasures = 1;
    const EditResult r = AddMeasure(doc, unit, a, 0, "PAIR");
    ASSERT_TRUE(r.ok) << r.error;
    // The twin is B's first measure, id 1, while PAIR on A is id 2 because SOLO took id 1.
    const uint32_t twinIndex = doc.Find(Table::Measure, doc.glid(), {unit, b, 1});
    ASSERT_NE(twinIndex, 0u);
    const uint8_t* first = Record(Table::Measure, r.index);
    const uint8_t* twin = Record(Table::Measure, twinIndex);
    // The twin takes the same name, with B's channel in bytes 104 and 105.
    EXPECT_STREQ(reinterpret_cast<const char*>(twin + 54), "PAIR");
    EXPECT_EQ(twin[104], 0);
    EXPECT_EQ(twin[105], 1);
    // The links cross: each measure stores the other's point at 114 and the other's measure id at
    // 116.
    EXPECT_EQ(At<uint16_t>(first, 114), b);
    EXPECT_EQ(At<uint16_t>(first, 116), 1);
    EXPECT_EQ(At<uint16_t>(twin, 114), a);
    EXPECT_EQ(At<uint16_t>(twin, 116), r.id);
    EXPECT_EQ(At<uint16_t>(Record(Table::Point, bIndex), 52), 1);
}

TEST_F(EditingTest, AddRouteCountsInTheUnitAndRefusesUploadedUnits) {
    const uint16_t unit = AddUnit(doc).id;
    // The route records its unit at 24 and starts with a zero counter at 52. The unit's route
    // counter at 118 becomes 1.
    const EditResult r = AddRoute(doc, unit, "DAILY", "Daily round");
    ASSERT_TRUE(r.ok) << r.error;
    const uint8_t* route = Record(Table::Route, r.index);
    EXPECT_EQ(At<uint16_t>(route, 24), unit);
    EXPECT_EQ(At<uint16_t>(route, 52), 0);
    EXPECT_EQ(At<uint16_t>(Record(Table::Unit, FindUnit(doc, unit)), 118), 1);

    // A unit taken over from the instrument carries a GLID with bit 63 set.
    UnitRecord uploaded;
    // A zeroed record is created under the GLID with bit 63 set. Its id is then set to 5 directly.
    std::memset(&uploaded, 0, sizeof uploaded);
    const uint32_t index = doc.CreateUnit(&uploaded, doc.glid() | (1ull << 63));
    const uint16_t uploadedId = 5;
    doc.table(Table::Unit).Get<UnitRecord>(index)->hdr.id = uploadedId;
    // RefreshIndexEntry makes the index agree with the id just written into the record; FindUnit
    // is checked against it.
    doc.table(Table::Unit).RefreshIndexEntry(index);
    ASSERT_EQ(FindUnit(doc, uploadedId), index);
    // Adding a route from the default node of an uploaded unit is refused, and the message
    // mentions the instrument.
    const EditResult refused = AddRoute(doc, uploadedId);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("instrument"), std::string::npos) << refused.error;
    EXPECT_TRUE(AddPoint(doc, uploadedId).ok);  // points may still be added to it

    // Only the unit's own node is refused: its route group and its routes
    // add routes to it like to any other unit.
    const uint16_t accepted[] = {kNodeRouteGroup, kNodeRoute};
    // Route ids count per unit. The uploaded unit's routes start at 1 even though the first unit
    // already has route 1.
    uint16_t expectedId = 1;
    for (uint16_t node : accepted) {
        const EditResult added = AddRoute(doc, uploadedId, "", "", node);
        ASSERT_TRUE(added.ok) << node << ": " << added.error;
        EXPECT_EQ(added.id, expectedId++);
        // The selection key carries the uploaded unit's GLID, bit 63 included. The unit's route
        // counter at 118 follows each new id.
        EXPECT_EQ(added.select.key.glid, doc.glid() | (1ull << 63));
        EXPECT_EQ(At<uint16_t>(Record(Table::Unit, index), 118), added.id);
    }
    EXPECT_FALSE(AddRoute(doc, uploadedId, "", "", kNodeUnit).ok);
    // The database's own units take routes from every one of these nodes.
    for (uint16_t node : {kNodeUnit, kNodeRouteGroup, kNodeRoute})
        EXPECT_TRUE(AddRoute(doc, unit, "", "", node).ok) << node;
}

// Sets up unit PUMP with one point, two measures made from typical measures 1 and 8, and route
// DAILY. routeIndex is kept so RouteCounter can read the route's counter at offset 52.
class AssignTest : public EditingTest {
  protected:
    void SetUp() override {
        EditingTest::SetUp();
        unit = AddUnit(doc, "PUMP").id;
        point = AddPoint(doc, unit, "MDE-H").id;
        measure = AddMeasure(doc, unit, point, 1).id;
        other = AddMeasure(doc, unit, point, 8).id;
        const EditResult r = AddRoute(doc, unit, "DAILY");
        route = r.id;
        routeIndex = r.index;
    }
    uint16_t RouteCounter() { return At<uint16_t>(Record(Table::Route, routeIndex), 52); }

    uint16_t unit = 0, point = 0, measure = 0, other = 0, route = 0;
    uint32_t routeIndex = 0;
};

TEST_F(AssignTest, TheAssignmentNamesTheMeasureAndTheRouteCountsIt) {
    // The second measure is assigned first, showing assignment does not depend on the order the
    // measures were created in.
    const EditResult r = AssignMeasureToRoute(doc, unit, route, point, other);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, 1);
    const uint8_t* a = Record(Table::MeasureInRoute, r.index);
    // The assignment's own key (GLID, unit, route) sits at 8 to 26. The full key of the measure it
    // names (GLID, unit, point, measure) sits at 52 to 64.
    EXPECT_EQ(At<uint64_t>(a, 8), doc.glid());
    EXPECT_EQ(At<uint16_t>(a, 24), unit);
    EXPECT_EQ(At<uint16_t>(a, 26), route);
    EXPECT_EQ(At<uint64_t>(a, 52), doc.glid());
    EXPECT_EQ(At<uint16_t>(a, 60), unit);
    EXPECT_EQ(At<uint16_t>(a, 62), point);
    EXPECT_EQ(At<uint16_t>(a, 64), other);
    EXPECT_EQ(RouteCounter(), 1);

    ASSERT_TRUE(AssignMeasureToRoute(doc, unit, route, point, measure).ok);
    EXPECT_EQ(RouteCounter(), 2);
}

TEST_F(AssignTest, RefusalsNameWhatIsWrongAndChangeNothing) {
    ASSERT_TRUE(AssignMeasureToRoute(doc, unit, route, point, measure).ok);
    const uint32_t before = Count(Table::MeasureInRoute);
    struct Case {
        uint16_t unit, route, point, measure;
        std::string errorPart;
    };
    // Each case breaks one key with ID 9, which exists nowhere, and expects the message to name
    // the failing level. The last case repeats an existing assignment.
    const std::vector<Case> cases = {
        {9, route, point, measure, "no train with the ID 9"},
        {unit, 9, point, measure, "no route with the ID 9"},
        {unit, route, 9, measure, "no point with the ID 9"},
        {unit, route, point, 9, "no measure with the ID 9"},
        {unit, route, point, measure, "already assigned"},
    };
    for (const auto& c : cases) {
        const EditResult r = AssignMeasureToRoute(doc, c.unit, c.route, c.point, c.measure);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
    // Neither the table nor the route's counter moved, so every refusal happened before anything
    // was written.
    EXPECT_EQ(Count(Table::MeasureInRoute), before);
    EXPECT_EQ(RouteCounter(), 1);
}

TEST_F(AssignTest, AnAssignmentRemovedBeforeIsRevivedNotAppended) {
    const EditResult first = AssignMeasureToRoute(doc, unit, route, point, measure);
    ASSERT_TRUE(first.ok);
    // The removal clears only the valid flag. RecountRoute then rebuilds the counter from the
    // valid assignments, dropping it to 0.
    doc.table(Table::MeasureInRoute).SetValidFlag(first.index, 0);
    RecountRoute(doc, routeIndex);
    EXPECT_EQ(RouteCounter(), 0);

    const uint32_t before = Count(Table::MeasureInRoute);
    const EditResult again = AssignMeasureToRoute(doc, unit, route, point, measure);
    ASSERT_TRUE(again.ok) << again.error;
    // The same key revives the cleared record at its old index rather than appending one. The
    // table count stays the same and the flag is 1 again.
    EXPECT_EQ(again.index, first.index);
    EXPECT_EQ(Count(Table::MeasureInRoute), before);
    EXPECT_EQ(doc.table(Table::MeasureInRoute).GetIndexEntry(first.index)->flags, 1);
    EXPECT_EQ(RouteCounter(), 1);
}

TEST(DataStatusText, MapsStoredCodesToTheirTexts) {
    SetLanguage(Language::English);
    struct Case {
        uint8_t code;
        unsigned stringId;
    };
    // Codes 14 and 200 fall back to the same string as 0, and 255 to the same string as 1.
    const std::vector<Case> cases = {{0, 143},  {1, 337},  {2, 338},   {11, 347},
                                     {13, 349}, {14, 143}, {200, 143}, {255, 337}};
    for (const auto& c : cases) {
        EXPECT_EQ(DataStatusStringId(c.code), c.stringId) << int{c.code};
        // The text is the loaded string of the mapped id, so the two functions must agree for
        // every code.
        EXPECT_EQ(DataStatusText(c.code), LoadString(c.stringId));
    }
    EXPECT_EQ(DataStatusText(2), "«DATA OK»");
}

}  // namespace
}  // namespace tandrel
