// The property pane on a measure: edits go into a copy, reach the table on
// Save with the measure rules applied and its results judged again, vanish
// on Cancel, are asked about before the selection moves, and text that the
// table cannot hold is refused with the user's text kept.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <functional>
#include <memory>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"

namespace tandrel::gui::testing {
namespace {

// Used by Open and again by the templates test to reselect the measure after the database changes.
constexpr const char* kMeasurePath = "unit:PUMP-01/point:MNDE-V/measure:SLS-V";

// Fixture whose window always starts on the measure SLS-V of MNDE-V; the measure record is re-read
// from the table on each call, so a check sees exactly what Save wrote.
class PropertyPaneTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        Open();
    }
    // A new window is built each time, so after SetLanguage the screenshot test gets every text in
    // the new language.
    void Open() {
        MainWindow::Options options;
        options.watchInstrument = false;
        window = std::make_unique<MainWindow>(options);
        ASSERT_TRUE(window->OpenDatabase(file("plant.tdf")));
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(kMeasurePath)));
        ASSERT_TRUE(pane().showsMeasure()) << pane().rows().join(u'\n').toStdString();
    }
    PropertyPane& pane() { return window->propertyPane(); }
    PropertyGrid& grid() { return pane().grid(); }
    CTandrelDoc& doc() { return window->document(); }
    int Id(unsigned labelId) {
        const int id = grid().find(Tr(labelId));
        EXPECT_GE(id, 0) << Tr(labelId).toStdString();
        return id;
    }
    bool Set(unsigned labelId, const QVariant& value) {
        return grid().setValueFromUser(Id(labelId), value);
    }
    // The shown measure is found by glid and three ids; the returned reference points into the
    // table, so it can go stale after the table changes.
    const MeasureRecord& Record() {
        const ObjectAddress a = window->treePane().currentAddress();
        const uint32_t i =
            doc().Find(Table::Measure, a.key.glid, {a.key.ids[0], a.key.ids[1], a.key.ids[2]});
        return *doc().table(Table::Measure).Get<MeasureRecord>(i);
    }
    // Statuses of the live data sets of the shown measure.
    std::vector<uint8_t> DataStatuses() {
        const MeasureRecord& m = Record();
        std::vector<uint8_t> out;
        CTableFile& data = doc().table(Table::Data);
        ObjectKey key;
        key.glid = m.hdr.glid;
        key.ids[0] = m.hdr.slot[0];
        key.ids[1] = m.hdr.slot[1];
        key.ids[2] = m.hdr.id;
        data.ForEachInGroup(3, key, [&](uint32_t i) {
            const auto* d = data.Get<DataRecord>(i);
            if (d && d->hdr.valid) out.push_back(d->hdr.status);
        });
        return out;
    }
    // A channel-A result of `amplitude` for every data set of the shown measure.
    void AddResults(float amplitude) {
        const MeasureRecord& m = Record();
        CTableFile& data = doc().table(Table::Data);
        ObjectKey key;
        key.glid = m.hdr.glid;
        key.ids[0] = m.hdr.slot[0];
        key.ids[1] = m.hdr.slot[1];
        key.ids[2] = m.hdr.id;
        std::vector<uint32_t> sets;
        data.ForEachInGroup(3, key, [&](uint32_t i) { sets.push_back(i); });
        for (uint32_t di : sets) {
            const RecordHeader dh = data.Get<DataRecord>(di)->hdr;
            ScalarRecord s{};
            s.hdr.valid = 1;
            s.hdr.glid = dh.glid;
            for (int k = 0; k < 3; ++k) s.hdr.slot[k] = dh.slot[k];
            s.hdr.slot[3] = dh.id;
            s.hdr.id = 1;
            s.hdr.qualifier = kChannelA;
            s.values.value[0] = amplitude;
            CTableFile& scalars = doc().table(Table::Scalar);
            const uint32_t si = scalars.AppendRecord(&s);
            ASSERT_NE(si, 0u);
            // Appending stamps the record now; a result carries its data set's time.
            scalars.Get<ScalarRecord>(si)->hdr.stamp = dh.stamp;
        }
    }
    // The track log lies beside the database; an empty string comes back when the file cannot be
    // opened.
    QString LogText() {
        QFile f(file("plant.track"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    bool Trigger(int id) { return window->commands().trigger(id); }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PropertyPaneTest, TypeAndRangeReachTheTableOnlyOnSave) {
    const MeasureRecord before = Record();
    // Save stays disabled until an edit is made.
    EXPECT_FALSE(window->commands().action(cmd::kSaveProperties)->isEnabled());
    ASSERT_TRUE(Set(213, Tr(210)));  // "Spectra"
    EXPECT_TRUE(pane().modified());
    EXPECT_TRUE(pane().windowTitle().endsWith(u'*'));
    EXPECT_TRUE(window->commands().action(cmd::kSaveProperties)->isEnabled());
    // The range list is now the spectrum's: pick its harmonic range.
    const int range = Id(214);
    // The range rows must match RangeTypeOptions for type 5, which is the measure type stored
    // after Save.
    const std::vector<ChoiceOption> ranges = RangeTypeOptions(5);
    ASSERT_EQ(grid().options(range).size(), static_cast<int>(ranges.size()));
    ASSERT_TRUE(Set(214, Tr(RangeTypeNameId(5, 2))));
    // Before Save the table still holds the old type.
    EXPECT_EQ(Record().descriptor.measureType, before.descriptor.measureType);

    ASSERT_TRUE(Trigger(cmd::kSaveProperties));
    EXPECT_FALSE(pane().modified());
    EXPECT_EQ(Record().descriptor.measureType, 5);
    EXPECT_EQ(Record().descriptor.rangeType, 2);
    EXPECT_EQ(Record().hdr.edited, 1);
    // What was stored is what the rules allow: saving it again changes nothing.
    MeasureRecord again = Record();
    const PointRecord* point =
        doc()
            .table(Table::Point)
            .Get<PointRecord>(
                doc().Find(Table::Point, again.hdr.glid, {again.hdr.slot[0], again.hdr.slot[1]}));
    // The rules are applied again to a copy, together with its point; a byte-equal result shows
    // that Save already stored a consistent record.
    MakeMeasureConsistent(again, point);
    EXPECT_EQ(std::memcmp(&again, &Record(), sizeof again), 0);
    EXPECT_TRUE(doc().IsModified());
    EXPECT_TRUE(messages.empty());
    // Loading, each changed parameter and the save itself each leave a line in the track log.
    const QString log = LogText();
    for (const char* line : {"Load/Reload measure parameters",
                             "Change parameter: Measure type=Spectra", "Save modify parameter(s)"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

TEST_F(PropertyPaneTest, NewAlarmLevelsJudgeTheResultsAgain) {
    // Three data sets get a result of 1.0 each, and at least one of them is not judged OK under
    // the current levels.
    AddResults(1.0f);
    const std::vector<uint8_t> before = DataStatuses();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_NE(before, std::vector<uint8_t>(3, kStatusOk));
    ASSERT_TRUE(Set(266, Tr(268)));  // alarming type "Upper"
    const AlarmRule rule = AlarmSettings(kAlarmUpper);
    // Levels above any result: every result is fine now.
    for (const LevelRule& level : rule.levels) {
        if (!level.shown) continue;
        const int id = Id(level.labelId);
        if (!std::isfinite(grid().value(id).toDouble())) grid().toggleOptional(id);
        ASSERT_TRUE(grid().setValueFromUser(id, QStringLiteral("39000")));
    }
    ASSERT_TRUE(Trigger(cmd::kSaveProperties));
    EXPECT_EQ(Record().alarmingType, kAlarmUpper);
    EXPECT_FLOAT_EQ(Record().level1, 39000.0f);
    EXPECT_EQ(DataStatuses(), std::vector<uint8_t>(3, kStatusOk));
    // The tree was built again and shows the measure's new status.
    TreeModel& model = window->treePane().model();
    // The tree node's status must follow the measure's new status, which shows that the tree was
    // rebuilt after Save.
    EXPECT_EQ(model.tree().info(window->treePane().currentNode()).status, Record().hdr.status);
    EXPECT_NE(Record().hdr.status, 11);

    // Out of limits is clamped, and an unticked level stores "not defined".
    const int alarm = Id(rule.levels[0].labelId);
    // 99999 is over the upper limit and is stored as 40000; unticking the level shows the "not
    // defined" text and puts NaN into level1 of the pane's copy.
    ASSERT_TRUE(grid().setValueFromUser(alarm, QStringLiteral("99999")));
    EXPECT_EQ(grid().valueText(alarm), QStringLiteral("40000"));
    grid().toggleOptional(alarm);
    EXPECT_EQ(grid().valueText(alarm), Tr(267));
    EXPECT_TRUE(std::isnan(pane().measureBuffer().level1));
}

TEST_F(PropertyPaneTest, CancelLeavesTheRecordAsItWas) {
    const MeasureRecord before = Record();
    // Two edits are pending (the name and the alarming type), and Cancel must discard both of
    // them.
    ASSERT_TRUE(Set(204, QStringLiteral("NEW-1")));
    ASSERT_TRUE(Set(266, Tr(267)));
    ASSERT_TRUE(Trigger(cmd::kCancelProperties));
    EXPECT_FALSE(pane().modified());
    EXPECT_EQ(std::memcmp(&before, &Record(), sizeof before), 0);
    // The grid shows the stored name again, and Cancel turns itself off once nothing is pending.
    EXPECT_EQ(grid().valueText(Id(204)), QStringLiteral("SLS-V"));
    EXPECT_FALSE(window->commands().action(cmd::kCancelProperties)->isEnabled());
}

TEST_F(PropertyPaneTest, LeavingWithUnsavedEditsAsksFirst) {
    struct Case {
        MessageAnswer answer;
        const char* name;  // in the table afterwards
    };
    const ObjectAddress measure = window->treePane().currentAddress();
    // The measure is selected by numeric id, so the path still works after the Yes case renames it
    // to SLS-X.
    const QString byId =
        QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:%1").arg(measure.key.ids[2]);
    for (const Case& c : {Case{MessageAnswer::No, "SLS-V"}, Case{MessageAnswer::Yes, "SLS-X"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->SelectPath(byId));
        ASSERT_TRUE(Set(204, QStringLiteral("SLS-X")));
        messages.clear();
        // No drops the edit and keeps SLS-V; Yes saves it as SLS-X. In both cases the question is
        // asked once, and the point page follows.
        answers = {c.answer};
        QTreeView* view = window->treePane().view();
        // Selecting the parent point is what prompts the Yes/No question about the unsaved edit.
        view->setCurrentIndex(view->currentIndex().parent());
        // A kept edit lets the new selection follow on the tree's next tick.
        window->treePane().findChild<QTimer*>()->start(0);
        QApplication::processEvents();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
        EXPECT_FALSE(pane().modified());
        const uint32_t i = doc().Find(Table::Measure, measure.key.glid,
                                      {measure.key.ids[0], measure.key.ids[1], measure.key.ids[2]});
        EXPECT_EQ(ReadText(doc().table(Table::Measure).Get<MeasureRecord>(i)->name), c.name);
        EXPECT_FALSE(pane().showsMeasure());
        // Row 1 of the new page is the point's identifier, which shows the selection really moved.
        EXPECT_EQ(pane().rows().value(1), QStringLiteral("Identifier\tMNDE-V"));
    }
}

TEST_F(PropertyPaneTest, ADuplicateIdentifierIsRefusedOnSaveAndTheEditsStay) {
    const MeasureRecord before = Record();
    // SSS-A is a sibling measure of the same point, so Save is refused with an error message; the
    // record stays byte-equal, and the grid keeps the typed text.
    ASSERT_TRUE(Set(204, QStringLiteral("SSS-A")));  // a sibling's identifier
    EXPECT_TRUE(Trigger(cmd::kSaveProperties));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, Tr(489));
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(pane().modified());
    EXPECT_EQ(std::memcmp(&before, &Record(), sizeof before), 0);
    EXPECT_EQ(grid().valueText(Id(204)), QStringLiteral("SSS-A"));

    // Saving the database asks too; a refused save of the edits stops it.
    messages.clear();
    answers = {MessageAnswer::Yes};
    // With Yes, saving the database first tries to save the pane's edits: it asks, shows the same
    // refusal, then a third message, and stops with false.
    EXPECT_FALSE(doc().Save());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, Tr(496));
    EXPECT_EQ(messages[1].text, Tr(489));
    EXPECT_EQ(messages[2].text, Tr(497));
    EXPECT_TRUE(pane().modified());
    // Dropping the edits lets it go on, with the record unchanged.
    messages.clear();
    // With No the edits are dropped, the database saves, and the measure keeps its stored name.
    answers = {MessageAnswer::No};
    EXPECT_TRUE(doc().Save());
    EXPECT_FALSE(pane().modified());
    EXPECT_EQ(ReadText(Record().name), "SLS-V");
}

TEST_F(PropertyPaneTest, TextTheTableCannotHoldIsRefusedAndKept) {
    struct Case {
        QString typed;
        QString message;
    };
    // Three refusals: nine characters against a limit of eight, characters the code page cannot
    // hold, and an empty identifier. Each one gives a single error message, keeps the typed text
    // as refusedText and leaves the stored value and the modified flag alone.
    const Case cases[] = {
        {QStringLiteral("ABCDEFGHI"), TrF(3500, 8)},
        {QString::fromUtf8("\xe5\x90\x8d\xe5\x89\x8d"), Tr(3501)},
        {QString(), Tr(302)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        messages.clear();
        const int id = Id(204);
        EXPECT_FALSE(grid().setValueFromUser(id, c.typed));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(grid().refusedText(id), c.typed);
        EXPECT_EQ(grid().valueText(id), QStringLiteral("SLS-V"));
        EXPECT_FALSE(pane().modified());
    }
    // A Cyrillic name fits the code page and is taken.
    EXPECT_TRUE(Set(204, QString::fromUtf8("\xd0\x92\xd0\x98\xd0\x91")));
    // Accepting a value clears the text kept from the last refusal.
    EXPECT_TRUE(grid().refusedText(Id(204)).isEmpty());
}

// Units and routes: the identifier is unique among the siblings, checked on
// Save. The route comes first: renaming the unit would hide its path.
TEST_F(PropertyPaneTest, UnitAndRoutePagesRenameTheirRecord) {
    struct Case {
        const char* what;
        std::function<void()> select;
        Table table;
        // An empty sibling skips the duplicate check for that case.
        QString sibling;  // an identifier already taken
        unsigned refusal;
    };
    TreeModel& model = window->treePane().model();
    QTreeView* view = window->treePane().view();
    auto child = [&](const QModelIndex& parent, const QString& label) {
        return ChildLabelled(model, parent, label);
    };
    const Case cases[] = {
        {"route",
         [&] {
             const QModelIndex routes = child(child({}, QStringLiteral("PUMP-01")), Tr(167));
             ASSERT_TRUE(routes.isValid());
             view->expand(routes);
             ASSERT_GE(model.rowCount(routes), 1);
             view->setCurrentIndex(model.index(0, 0, routes));
             QApplication::processEvents();
         },
         Table::Route, QString(), 491},
        {"unit", [&] { ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01"))); },
         Table::Unit, QStringLiteral("FAN-02"), 486},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        const ObjectAddress a = window->treePane().currentAddress();
        const int name = Id(204);
        ASSERT_GE(name, 0) << pane().rows().join(u'\n').toStdString();
        // The record is looked up by one id for a unit and two for a route, then read as its own
        // record type to get its name.
        auto stored = [&] {
            const uint32_t i =
                c.table == Table::Unit
                    ? doc().Find(Table::Unit, a.key.glid, {a.key.ids[0]})
                    : doc().Find(Table::Route, a.key.glid, {a.key.ids[0], a.key.ids[1]});
            const uint8_t* r = doc().table(c.table).GetRecord(i);
            return c.table == Table::Unit ? ReadText(reinterpret_cast<const UnitRecord*>(r)->name)
                                          : ReadText(reinterpret_cast<const RouteRecord*>(r)->name);
        };
        const std::string old = stored();
        // The refusal must leave the stored name unchanged before the valid rename is tried.
        if (!c.sibling.isEmpty()) {
            messages.clear();
            ASSERT_TRUE(grid().setValueFromUser(name, c.sibling));
            EXPECT_TRUE(Trigger(cmd::kSaveProperties));
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, Tr(c.refusal));
            EXPECT_EQ(stored(), old);
        }
        ASSERT_TRUE(grid().setValueFromUser(name, QStringLiteral("NEW-9")));
        EXPECT_TRUE(Trigger(cmd::kSaveProperties));
        EXPECT_FALSE(pane().modified());
        EXPECT_EQ(stored(), "NEW-9");
        EXPECT_EQ(grid().valueText(Id(204)), QStringLiteral("NEW-9"));
    }
}

TEST_F(PropertyPaneTest, AnotherDatabaseTakesNoTemplatesOfTheOneBefore) {
    // The shown measure is the template of the next new measure (and its
    // point of the next new point), in this database only: a database with
    // no points and measures has no templates.
    ASSERT_NE(pane().pointTemplate(), nullptr);
    ASSERT_NE(pane().measureTemplate(), nullptr);
    {
        // A separate document creates an empty database on disk for the window to open.
        CTandrelDoc empty;
        ASSERT_TRUE(empty.NewDatabase());
        ASSERT_TRUE(empty.SaveAs(dir.file("empty.tdf"))) << empty.LastError();
        empty.Close();
    }
    ASSERT_TRUE(window->OpenDatabase(file("empty.tdf")));
    // Opening another database drops the templates taken from the one before.
    EXPECT_EQ(pane().pointTemplate(), nullptr);
    EXPECT_EQ(pane().measureTemplate(), nullptr);

    ASSERT_TRUE(window->OpenDatabase(file("plant.tdf")));
    ASSERT_TRUE(window->SelectPath(QString::fromLatin1(kMeasurePath)));
    ASSERT_NE(pane().measureTemplate(), nullptr);
    // A new database drops them as well.
    ASSERT_TRUE(window->NewDatabase());
    EXPECT_EQ(pane().pointTemplate(), nullptr);
    EXPECT_EQ(pane().measureTemplate(), nullptr);
}

TEST_F(PropertyPaneTest, ScreenshotsInBothLanguages) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    for (const auto& [language, name] : {std::pair{Language::English, "properties-measure-en"},
                                         std::pair{Language::Russian, "properties-measure-ru"}}) {
        // The language is set before Open, so the new window is built with that language's texts.
        SetLanguage(language);
        Open();
        // The edit makes the page show its pending state in the picture.
        ASSERT_TRUE(Set(266, Tr(268)));
        pane().raise();
        const QString path = QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(name);
        QString error;
        ASSERT_TRUE(WriteScreenshot(*window, path, error)) << error.toStdString();
        EXPECT_FALSE(QImage(path).isNull());
        // The pending mark is cleared before the window closes.
        window->propertyPane().setModified(false);
        window->close();
    }
    // English is restored, so the tests that follow see their expected texts.
    SetLanguage(Language::English);
}

}  // namespace
}  // namespace tandrel::gui::testing
