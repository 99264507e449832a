// The property pages of points (and the other objects with a page of their
// own): what they show, what Save writes back, what it refuses, and the
// pairing of two points for synchronous measurements.
#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "editing/DataStatus.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"

namespace tandrel::gui::testing {
namespace {

// Fixture that builds the demo plant database, opens it in a main window and reads the live
// records straight from the document's tables, so each test can check what Save wrote rather than
// what the grid shows.
class PropertyPagesTest : public GuiTest {
  protected:
    // An empty error text from MakePlantDatabase means the file was built; any other text fails
    // the setup and is printed by the assertion.
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        MainWindow::Options options;
        options.watchInstrument = false;
        window = std::make_unique<MainWindow>(options);
        ASSERT_TRUE(window->OpenDatabase(file("plant.tdf")));
    }
    PropertyPane& pane() { return window->propertyPane(); }
    PropertyGrid& grid() { return pane().grid(); }
    CTandrelDoc& doc() { return window->document(); }
    // A path that cannot be selected stops the test and names the path, since every later check
    // would read the wrong page.
    void Select(const char* path) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
    }
    // A label that is not on the page fails the check and dumps every row as "label<TAB>value";
    // the negative id is still returned, and callers that go on with it are expected to fail on
    // their own checks.
    int Id(unsigned labelId) {
        const int id = grid().find(Tr(labelId));
        EXPECT_GE(id, 0) << Tr(labelId).toStdString() << "\n"
                         << pane().rows().join(u'\n').toStdString();
        return id;
    }
    // Returns whether the grid took the value; a refused value leaves the row as it was and
    // reports through the fixture's messages.
    bool Set(unsigned labelId, const QVariant& value) {
        return grid().setValueFromUser(Id(labelId), value);
    }
    // Goes through the command router, as the menu does, so the command's enabled state and the
    // pane's own checks both apply.
    bool Save() { return window->commands().trigger(cmd::kSaveProperties); }
    // Scans records from index 1 and matches only valid units by name; kNoId comes back when no
    // unit carries that name.
    uint16_t UnitId(const char* name) {
        CTableFile& units = doc().table(Table::Unit);
        for (uint32_t i = 1; i < units.count(); ++i)
            if (const auto* u = units.Get<UnitRecord>(i);
                u && u->hdr.valid && ReadText(u->name) == name)
                return u->hdr.id;
        return kNoId;
    }
    // The live point of PUMP-01 with this identifier.
    PointRecord* Point(const char* name) {
        // A point belongs to PUMP-01 when its slot[0] holds the unit's id; invalid records are
        // skipped, so a deleted point of the same name is never returned.
        CTableFile& points = doc().table(Table::Point);
        const uint16_t unit = UnitId("PUMP-01");
        for (uint32_t i = 1; i < points.count(); ++i)
            if (auto* p = points.Get<PointRecord>(i);
                p && p->hdr.valid && p->hdr.slot[0] == unit && ReadText(p->name) == name)
                return p;
        return nullptr;
    }
    // The live measures of a point of PUMP-01 by identifier.
    std::map<std::string, MeasureRecord*> Measures(const char* point) {
        // A measure belongs to the point when glid matches, slot[0] is the point's unit and
        // slot[1] the point's id. Results are keyed by name, so a later duplicate name replaces an
        // earlier one; an unknown point gives an empty map because p stops the loop.
        std::map<std::string, MeasureRecord*> out;
        const PointRecord* p = Point(point);
        CTableFile& measures = doc().table(Table::Measure);
        for (uint32_t i = 1; p && i < measures.count(); ++i)
            if (auto* m = measures.Get<MeasureRecord>(i);
                m && m->hdr.valid && m->hdr.glid == p->hdr.glid &&
                m->hdr.slot[0] == p->hdr.slot[0] && m->hdr.slot[1] == p->hdr.id)
                out[ReadText(m->name)] = m;
        return out;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PropertyPagesTest, PointPageStoresItsFieldsAndRefusesATakenIdentifier) {
    Select("unit:PUMP-01/point:MNDE-V");
    ASSERT_GE(Id(433), 0);
    EXPECT_EQ(grid().valueText(Id(433)), Tr(311));  // vertical
    EXPECT_EQ(grid().valueText(Id(436)), Tr(438));  // channel A
    EXPECT_EQ(grid().valueText(Id(440)), Tr(142));  // not paired
    EXPECT_EQ(grid().valueText(Id(442)), QStringLiteral("3"));
    // The direction and channel rows are read through the fixture's Id, which fails on its own if
    // the label is missing.
    EXPECT_LT(grid().find(Tr(434)), 0);  // units are typed on manual points only
    // The assigned point offers the unit's other vibration points only.
    const QStringList partners = grid().options(Id(440));
    EXPECT_EQ(partners, (QStringList{Tr(142), QStringLiteral("MDE-H"), QStringLiteral("PDE-H"),
                                     QStringLiteral("PNDE-A")}));

    // A vibration point is told apart by identifier and direction.
    struct Case {
        unsigned direction;
        bool refused;
    };
    // MDE-H already exists on PUMP-01. Giving MNDE-V that identifier with direction 312 clashes
    // with it and is refused; the second case, with direction 311, is taken, which shows that the
    // check compares identifier and direction together.
    for (const Case& c : {Case{312, true}, Case{311, false}}) {
        SCOPED_TRACE(c.direction);
        // Cleared on each pass so that the size check counts only this Save's messages.
        messages.clear();
        ASSERT_TRUE(Set(204, QStringLiteral("MDE-H")));
        Set(433, Tr(c.direction));
        // Save reports true even when the pane refuses the edit; the refusal shows as a single
        // message, and the edits stay pending.
        EXPECT_TRUE(Save());
        if (c.refused) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, Tr(487));
            EXPECT_TRUE(pane().modified());
            // After the refusal nothing was written, so the point still carries its old name.
            ASSERT_NE(Point("MNDE-V"), nullptr);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(pane().modified());
        }
    }
    // Both names exist now, told apart by direction; the renamed one is vertical.
    PointRecord* renamed = nullptr;
    // Scans every unit's points; direction 1 tells the renamed point apart from the existing
    // MDE-H, which was shown to clash on the other direction.
    for (uint32_t i = 1; i < doc().table(Table::Point).count(); ++i)
        if (auto* p = doc().table(Table::Point).Get<PointRecord>(i);
            p && p->hdr.valid && ReadText(p->name) == "MDE-H" && p->direction == 1)
            renamed = p;
    ASSERT_NE(renamed, nullptr);
    // Save marks the record as edited.
    EXPECT_EQ(renamed->hdr.edited, 1);
    ASSERT_TRUE(Set(206, QStringLiteral("Renamed")));
    ASSERT_TRUE(Set(436, Tr(439)));
    ASSERT_TRUE(Save());
    EXPECT_EQ(ReadText(renamed->description), "Renamed");
    // Choosing Tr(439) on the channel row stores kChannelB in the header qualifier.
    EXPECT_EQ(renamed->hdr.qualifier, kChannelB);
    // Its measures follow the channel.
    CTableFile& measures = doc().table(Table::Measure);
    // The point's measures are found by unit (slot[0]) and point id (slot[1]); every one of them
    // must switch its qualifier and its two channel flags with the point.
    for (uint32_t i = 1; i < measures.count(); ++i)
        if (const auto* m = measures.Get<MeasureRecord>(i);
            m && m->hdr.valid && m->hdr.slot[0] == renamed->hdr.slot[0] &&
            m->hdr.slot[1] == renamed->hdr.id) {
            EXPECT_EQ(m->hdr.qualifier, kChannelB);
            EXPECT_EQ(m->channelB, 1);
            EXPECT_EQ(m->channelA, 0);
        }
}

TEST_F(PropertyPagesTest, PairingTwinsTheMeasuresAndMarksOnlyThoseItChanged) {
    // Every measure starts unmarked, except one that is already waiting to
    // be sent to the instrument.
    CTableFile& measures = doc().table(Table::Measure);
    // All marks are cleared first, so any mark seen afterwards was set by the pairing.
    for (uint32_t i = 1; i < measures.count(); ++i)
        if (auto* m = measures.Get<MeasureRecord>(i)) m->hdr.edited = 0;
    // One measure on an uninvolved point is marked, to prove that the pairing leaves marks it did
    // not set.
    Measures("PDE-H").at("SSS-A")->hdr.edited = 1;

    Select("unit:PUMP-01/point:MNDE-V");
    // Row 440 holds the assigned point; choosing MDE-H pairs the two points on Save.
    ASSERT_TRUE(Set(440, QStringLiteral("MDE-H")));
    ASSERT_TRUE(Save());
    EXPECT_TRUE(messages.empty());
    PointRecord* a = Point("MNDE-V");
    PointRecord* b = Point("MDE-H");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->assignedPoint, b->hdr.id);
    EXPECT_EQ(b->assignedPoint, a->hdr.id);
    // The partner is moved to channel B, and the selected point keeps channel A.
    EXPECT_EQ(b->hdr.qualifier, kChannelB);  // both were on A
    EXPECT_EQ(a->hdr.qualifier, kChannelA);

    // Matched by type, quantity and range; missing twins created on either side.
    auto onA = Measures("MNDE-V");
    auto onB = Measures("MDE-H");
    // Each of the four names must exist on both sides and link to the twin both ways (point id and
    // measure id). The B twin carries channel B, and both sides are marked as edited.
    for (const char* name : {"SLS-V", "SSS-A", "SSE-A", "SWS-A"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(onA.count(name) && onB.count(name));
        MeasureRecord* x = onA.at(name);
        MeasureRecord* y = onB.at(name);
        EXPECT_EQ(x->linkedPoint, b->hdr.id);
        EXPECT_EQ(x->linkedMeasure, y->hdr.id);
        EXPECT_EQ(y->linkedPoint, a->hdr.id);
        EXPECT_EQ(y->linkedMeasure, x->hdr.id);
        EXPECT_EQ(y->hdr.qualifier, kChannelB);
        EXPECT_EQ(y->channelB, 1);
        EXPECT_EQ(x->hdr.edited, 1);
        EXPECT_EQ(y->hdr.edited, 1);
    }
    // Exactly four measures on each side: missing twins were added, nothing was duplicated, and
    // each point's measureCount agrees with its table rows.
    EXPECT_EQ(onA.size(), 4u);
    EXPECT_EQ(onB.size(), 4u);
    EXPECT_EQ(a->measureCount, 4);
    EXPECT_EQ(b->measureCount, 4);
    // Measures the pairing never touched keep their mark, whatever it was.
    for (const auto& [name, m] : Measures("PDE-H"))
        EXPECT_EQ(m->hdr.edited, name == "SSS-A" ? 1 : 0) << name;
    for (const auto& [name, m] : Measures("PNDE-A")) EXPECT_EQ(m->hdr.edited, 0) << name;

    // "NOT SELECTED" unpairs both and clears the links, keeping the twins.
    for (uint32_t i = 1; i < measures.count(); ++i)
        if (auto* m = measures.Get<MeasureRecord>(i)) m->hdr.edited = 0;
    Select("unit:PUMP-01/point:MNDE-V");
    // Choosing the "not paired" entry undoes the pairing on Save.
    ASSERT_TRUE(Set(440, Tr(142)));
    ASSERT_TRUE(Save());
    a = Point("MNDE-V");
    b = Point("MDE-H");
    EXPECT_EQ(a->assignedPoint, kNoId);
    EXPECT_EQ(b->assignedPoint, kNoId);
    // Unpairing keeps all four measures on each point but resets both link fields to kNoId.
    for (const char* point : {"MNDE-V", "MDE-H"}) {
        const auto list = Measures(point);
        EXPECT_EQ(list.size(), 4u) << point;
        for (const auto& [name, m] : list) {
            EXPECT_EQ(m->linkedPoint, kNoId) << point << '/' << name;
            EXPECT_EQ(m->linkedMeasure, kNoId) << point << '/' << name;
        }
    }
    // The unpairing must not mark measures of an uninvolved point.
    for (const auto& [name, m] : Measures("PDE-H")) EXPECT_EQ(m->hdr.edited, 0) << name;
}

// The labels are the scalars' own: every scalar of the data set takes them on Save.
TEST_F(PropertyPagesTest, DataSetPageEditsTheLabelsOfEveryScalar) {
    // The data set is addressed by glid and four ids (unit, point, measure, data set), as the
    // lookup below shows.
    Select("unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1");
    const ObjectAddress a = window->treePane().currentAddress();
    const DataRecord dh =
        *doc()
             .table(Table::Data)
             .Get<DataRecord>(doc().Find(Table::Data, a.key.glid,
                                         {a.key.ids[0], a.key.ids[1], a.key.ids[2], a.key.ids[3]}));
    CTableFile& scalars = doc().table(Table::Scalar);
    std::vector<uint32_t> mine;
    // Two scalars, one per channel, are appended under the data set: slot[0..2] copy the data
    // set's slots and slot[3] holds its id. Their ids are 1 and 2, so they do not collide. Only
    // tag 2 gets a position (5.0) and a name; every other tag is left free.
    for (uint8_t channel : {kChannelA, kChannelB}) {
        ScalarRecord s{};
        s.hdr.valid = 1;
        s.hdr.glid = dh.hdr.glid;
        for (int k = 0; k < 3; ++k) s.hdr.slot[k] = dh.hdr.slot[k];
        s.hdr.slot[3] = dh.hdr.id;
        s.hdr.id = static_cast<uint16_t>(channel + 1);
        s.hdr.qualifier = channel;
        for (float& x : s.tagPosition) x = kFreeTagPosition;
        s.tagPosition[2] = 5.0f;
        std::strcpy(s.tagName[2], "T3");
        mine.push_back(scalars.AppendRecord(&s));
        ASSERT_NE(mine.back(), 0u);
        // Appending may mark the record, so the mark is cleared here; the final check then proves
        // that Save set it.
        scalars.Get<ScalarRecord>(mine.back())->hdr.edited = 0;
    }
    // The selection moves away and back, so the data set page is shown again after the appends.
    Select("unit:PUMP-01/point:MNDE-V/measure:SLS-V");
    Select("unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1");

    // What it was recorded with is shown, not edited.
    const int type = Id(213);
    EXPECT_EQ(grid().kind(type), PropertyGrid::Kind::ReadOnly);
    // The status row shows the text that DataStatusText gives for the data set's stored status.
    EXPECT_EQ(grid().valueText(Id(200)), QString::fromStdString(DataStatusText(dh.hdr.status)));
    // One group per label that is set: the third one only.
    const QStringList rows = pane().rows();
    // Rows come as "label<TAB>value"; one group appears for tag 2 only, because the others were
    // left free.
    EXPECT_TRUE(rows.contains(QStringLiteral("Identifier\tT3"))) << rows.join(u'\n').toStdString();

    const int label = grid().find(Tr(204));  // the data label's identifier comes first
    ASSERT_GE(label, 0);
    messages.clear();
    // Nine characters against a limit of eight: the grid refuses the value, and the message
    // carries the limit.
    EXPECT_FALSE(grid().setValueFromUser(label, QStringLiteral("ABCDEFGHI")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, TrF(3500, 8));
    ASSERT_TRUE(grid().setValueFromUser(label, QStringLiteral("PEAK")));
    // The row's position in rows() is used as its grid id.
    const int tag = rows.indexOf(QStringLiteral("Identifier\tT3"));
    ASSERT_TRUE(grid().setValueFromUser(tag, QStringLiteral("T3-NEW")));
    // Accepted edits stay in the pane until Save, so the first scalar's label is still empty here.
    EXPECT_TRUE(ReadText(scalars.Get<ScalarRecord>(mine[0])->label).empty());
    ASSERT_TRUE(Save());
    // Save writes the label, the hasLabel flag, the renamed tag and the edited mark into each
    // scalar of the data set, on both channels.
    for (uint32_t i : mine) {
        const ScalarRecord* s = scalars.Get<ScalarRecord>(i);
        EXPECT_EQ(ReadText(s->label), "PEAK");
        EXPECT_EQ(s->hasLabel, 1);
        EXPECT_EQ(ReadText(s->tagName[2]), "T3-NEW");
        EXPECT_EQ(s->hdr.edited, 1);
    }
    EXPECT_EQ(grid().valueText(grid().find(Tr(204))), QStringLiteral("PEAK"));
}

// A scheme is renamed like the other named objects; a point on it keeps its
// positions inside the picture.
TEST_F(PropertyPagesTest, SchemeAndPlacementPagesStoreTheirFields) {
    TreeModel& model = window->treePane().model();
    QTreeView* view = window->treePane().view();
    // Child nodes are looked up by their displayed label, so the test goes through the same model
    // the user sees.
    auto child = [&](const QModelIndex& parent, const QString& label) {
        return ChildLabelled(model, parent, label);
    };
    auto select = [&](const QModelIndex& index) {
        view->setCurrentIndex(index);
        QApplication::processEvents();
    };
    const QModelIndex schemes = child(child({}, QStringLiteral("PUMP-01")), Tr(163));
    ASSERT_TRUE(schemes.isValid());
    view->expand(schemes);
    ASSERT_GE(model.rowCount(schemes), 1);
    // A persistent index stays valid if the model is rebuilt when the selection changes.
    const QPersistentModelIndex first = model.index(0, 0, schemes);
    select(first);
    const ObjectAddress a = window->treePane().currentAddress();
    ASSERT_EQ(a.kind, kNodeScheme);
    auto scheme = [&] {
        return doc()
            .table(Table::Schem)
            .Get<SchemRecord>(doc().Find(Table::Schem, a.key.glid, {a.key.ids[0], a.key.ids[1]}));
    };
    EXPECT_EQ(grid().valueText(Id(477)), Tr(475));  // a saved database: the picture may change
    // A second scheme of the unit holds the name we try first.
    const uint32_t other = doc().CreateScheme(nullptr, a.key.glid, a.key.ids[0]);
    ASSERT_NE(other, 0u);
    const std::string taken = ReadText(doc().table(Table::Schem).Get<SchemRecord>(other)->name);
    ASSERT_TRUE(Set(204, QString::fromStdString(taken)));
    // The clash is refused with one message, and the scheme keeps its name.
    EXPECT_TRUE(Save());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, Tr(490));
    EXPECT_NE(ReadText(scheme()->name), taken);
    ASSERT_TRUE(Set(204, QStringLiteral("SCH-9")));
    ASSERT_TRUE(Set(206, QStringLiteral("Base frame")));
    ASSERT_TRUE(Save());
    EXPECT_FALSE(pane().modified());
    EXPECT_EQ(ReadText(scheme()->name), "SCH-9");
    EXPECT_EQ(ReadText(scheme()->description), "Base frame");
    EXPECT_EQ(scheme()->hdr.edited, 1);

    // The point on the scheme: anchor first, then the field; out of range is clamped.
    const QModelIndex schemeNode = view->currentIndex();
    view->expand(schemeNode);
    ASSERT_GE(model.rowCount(schemeNode), 1);
    select(model.index(0, 0, schemeNode));
    const ObjectAddress p = window->treePane().currentAddress();
    ASSERT_EQ(p.kind, kNodeSchemePoint);
    QStringList rows = pane().rows();
    // Five rows; the cases address rows 1 to 4, which the record check at the end maps to anchorX,
    // anchorY, fieldX and fieldY.
    ASSERT_EQ(rows.size(), 5) << rows.join(u'\n').toStdString();
    struct Case {
        int row;
        QString typed;
        int stored;
    };
    // Typed values outside a field's range are clamped before Save: 600 becomes 496 and 1000
    // becomes 377 at the upper bounds, -5 becomes 0 at the lower bound, and 12 is in range and
    // stays as typed.
    const Case cases[] = {{1, QStringLiteral("600"), 496},
                          {2, QStringLiteral("-5"), 0},
                          {3, QStringLiteral("12"), 12},
                          {4, QStringLiteral("1000"), 377}};
    for (const Case& c : cases) {
        // The clamped value is shown in the grid at once, before anything is saved.
        grid().setValueFromUser(c.row, c.typed);
        EXPECT_EQ(grid().valueText(c.row), QString::number(c.stored)) << c.row;
    }
    ASSERT_TRUE(Save());
    // The placement record is found by glid and three ids (unit, scheme, point).
    const auto* placement =
        doc()
            .table(Table::PointInSchem)
            .Get<PointInSchemRecord>(doc().Find(Table::PointInSchem, p.key.glid,
                                                {p.key.ids[0], p.key.ids[1], p.key.ids[2]}));
    ASSERT_NE(placement, nullptr);
    EXPECT_EQ(placement->anchorX, 496);
    EXPECT_EQ(placement->anchorY, 0);
    EXPECT_EQ(placement->fieldX, 12);
    EXPECT_EQ(placement->fieldY, 377);
    EXPECT_EQ(placement->hdr.edited, 1);
}

TEST_F(PropertyPagesTest, ComparisonPageRenamesTheComparison) {
    // The address is built by hand: index 0 is the plant database's first comparison, which the
    // page shows as CMP-1.
    ObjectAddress a;
    a.kind = kNodeComparison;
    a.key.glid = doc().glid();
    a.key.ids[0] = 0;
    pane().showObject(a, QString(), QString());
    EXPECT_EQ(grid().valueText(Id(204)), QStringLiteral("CMP-1"));
    EXPECT_EQ(grid().valueText(Id(413)), QStringLiteral("2"));
    messages.clear();
    // Forty-one characters against a limit of forty are refused, with the limit in the message.
    EXPECT_FALSE(grid().setValueFromUser(Id(204), QString(41, u'X')));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, TrF(3500, 40));
    ASSERT_TRUE(Set(204, QStringLiteral("Before and after the repair")));
    // An accepted edit leaves the stored settings alone until apply.
    EXPECT_STREQ(doc().settings().compareNames[0], "CMP-1");
    ASSERT_TRUE(pane().apply());
    EXPECT_STREQ(doc().settings().compareNames[0], "Before and after the repair");
    // Renaming a comparison marks the whole document as modified.
    EXPECT_TRUE(doc().IsModified());
}

// A balancing job shows its settings as recorded; only its identifier is stored.
TEST_F(PropertyPagesTest, BalancePageShowsTheJobAndRenamesIt) {
    // Two jobs with the same settings, named BAL-1 and BAL-2, are appended to PUMP-01; only the
    // first one's index is kept, and the page shows that job (id 1).
    const uint16_t unit = UnitId("PUMP-01");
    CTableFile& jobs = doc().table(Table::Balance);
    uint32_t first = 0;
    for (uint16_t id : {1, 2}) {
        BalanceRecord b{};
        b.hdr.valid = 1;
        b.hdr.glid = doc().glid();
        b.hdr.slot[0] = unit;
        b.hdr.id = id;
        std::snprintf(b.name, sizeof b.name, "BAL-%u", id);
        b.pointCount = 2;
        b.planeCount = 1;
        b.markerAngle = 45.5f;
        b.correctionMethod = 1;
        b.vibrationUnits = 1;
        b.amplitudeConvention = 0;
        b.averagingType = 2;
        b.averages = 4;
        // An unset speed is shown as "-".
        b.rotationSpeed = NotSet();
        // 49.6 is shown rounded as "50", and the marker angle 45.5 is shown with its decimal.
        b.speedTolerance = 49.6f;
        const uint32_t i = jobs.AppendRecord(&b);
        ASSERT_NE(i, 0u);
        if (!first) first = i;
    }
    ObjectAddress a;
    a.kind = kNodeBalance;
    a.key.glid = doc().glid();
    a.key.ids[0] = unit;
    a.key.ids[1] = 1;
    pane().showObject(a, QString(), QString());
    // The two speed rows carry this suffix after their labels.
    const QString rpm = QStringLiteral(" (") + Tr(393) + QStringLiteral(")");
    struct Row {
        QString label;
        QString value;
    };
    const Row rows[] = {
        {Tr(813), QStringLiteral("2")},
        {Tr(815), QStringLiteral("1")},
        {Tr(817), QStringLiteral("45.5")},
        {Tr(819), Tr(822)},
        {Tr(823), Tr(146)},
        {Tr(770) + rpm, QStringLiteral("-")},
        {Tr(830) + rpm, QStringLiteral("50")},
        {Tr(225), Tr(228)},
        {Tr(230), QStringLiteral("4")},
    };
    // Every recorded setting is shown read-only; only the identifier row can be edited.
    for (const Row& r : rows) {
        const int id = grid().find(r.label);
        ASSERT_GE(id, 0) << r.label.toStdString();
        EXPECT_EQ(grid().valueText(id), r.value) << r.label.toStdString();
        EXPECT_EQ(grid().kind(id), PropertyGrid::Kind::ReadOnly);
    }
    // The whole record is copied, so the refused apply can be checked byte for byte.
    const BalanceRecord before = *jobs.Get<BalanceRecord>(first);
    // BAL-2 belongs to the other job of the unit, so apply fails with one message and the record
    // does not change.
    ASSERT_TRUE(Set(204, QStringLiteral("BAL-2")));
    EXPECT_FALSE(pane().apply());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, Tr(784));
    EXPECT_EQ(std::memcmp(&before, jobs.Get<BalanceRecord>(first), sizeof before), 0);
    ASSERT_TRUE(Set(204, QStringLiteral("Rotor after repair")));
    ASSERT_TRUE(pane().apply());
    BalanceRecord after = *jobs.Get<BalanceRecord>(first);
    EXPECT_EQ(ReadText(after.name, sizeof after.name), "Rotor after repair");
    EXPECT_EQ(after.hdr.edited, 1);
    // The name and the mark are put back from the copy: if the records then match byte for byte,
    // apply changed nothing else.
    std::memcpy(after.name, before.name, sizeof after.name);
    after.hdr.edited = before.hdr.edited;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
}  // namespace tandrel::gui::testing
