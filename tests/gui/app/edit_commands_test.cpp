// Adding and deleting through the ribbon's commands: the core's questions and
// refusals reach the user, and the tree follows every change.
#include <QTreeView>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "editing/StructureEditing.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "storage/RecordText.h"

namespace tandrel::gui::testing {
namespace {

class EditCommandsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
    }
    QString Selected() const { return window->treePane().view()->currentIndex().data().toString(); }
    bool Enabled(int id) const { return window->commands().action(id)->isEnabled(); }
    std::unique_ptr<MainWindow> window;
};

TEST_F(EditCommandsTest, CommandsAreEnabledForTheNodesTheyActOn) {
    struct Case {
        const char* select;
        std::vector<int> enabled;
        std::vector<int> disabled;
    };
    const std::vector<Case> cases = {
        {"unit:PUMP-01",
         {cmd::kAddUnit, cmd::kAddPoint, cmd::kAddRoute, cmd::kAddScheme, cmd::kDeleteUnit,
          cmd::kDeleteAllUnitData, cmd::kDeleteAllData},
         {cmd::kDeletePoint, cmd::kDeleteMeasure, cmd::kDeleteData}},
        {"unit:PUMP-01/point:MNDE-V",
         {cmd::kAddPoint, cmd::kDeletePoint, cmd::kDeleteAllPointData,
          cmd::kDeleteAllPointMeasures},
         {cmd::kDeleteUnit, cmd::kAddRoute, cmd::kAddScheme}},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V",
         {cmd::kDeleteMeasure, cmd::kDeleteAllMeasureData},
         {cmd::kAddPoint, cmd::kDeletePoint}},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1",
         {cmd::kDeleteData},
         {cmd::kDeleteMeasure}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(c.select))) << c.select;
        for (int id : c.enabled) EXPECT_TRUE(Enabled(id)) << c.select << " " << id;
        for (int id : c.disabled) EXPECT_FALSE(Enabled(id)) << c.select << " " << id;
    }
}

TEST_F(EditCommandsTest, AddingSelectsTheNewObject) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    ASSERT_TRUE(window->commands().trigger(cmd::kAddPoint));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->treePane().currentAddress().kind, kNodePoint);
    EXPECT_EQ(window->currentContextCategory(), 3);
    EXPECT_TRUE(window->document().IsModified());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[*]")) ||
                window->isWindowModified());
}

// New points and measures are made after the point and the measure that the
// property pane holds, also once it shows another object.
TEST_F(EditCommandsTest, AddingFollowsThePropertyPanesObject) {
    CTandrelDoc& doc = window->document();
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:PNDE-A")));
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    ASSERT_TRUE(window->commands().trigger(cmd::kAddPoint));
    EXPECT_TRUE(messages.empty());
    const ObjectAddress added = window->treePane().currentAddress();
    ASSERT_EQ(added.kind, kNodePoint);
    const auto* p = doc.table(Table::Point)
                        .Get<PointRecord>(doc.Find(Table::Point, added.key.glid,
                                                   {added.key.ids[0], added.key.ids[1]}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->direction, kDirectionAxial);
    EXPECT_EQ(ReadText(p->description), "Pump thrust bearing, axial");

    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MDE-H/measure:SSS-A")));
    const MeasureRecord shown = window->propertyPane().measureBuffer();
    ASSERT_EQ(shown.descriptor.measureType, kMeasureSpectrum);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
    ASSERT_TRUE(window->commands().trigger(cmd::kAddMeasure));
    EXPECT_TRUE(messages.empty());
    const ObjectAddress measure = window->treePane().currentAddress();
    ASSERT_EQ(measure.kind, kNodeMeasure);
    const auto* m = doc.table(Table::Measure)
                        .Get<MeasureRecord>(
                            doc.Find(Table::Measure, measure.key.glid,
                                     {measure.key.ids[0], measure.key.ids[1], measure.key.ids[2]}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(measure.key.ids[1], 1);
    EXPECT_EQ(m->descriptor.measureType, kMeasureSpectrum);
    EXPECT_EQ(m->descriptor.rangeType, shown.descriptor.rangeType);
    EXPECT_EQ(ReadText(m->description), ReadText(shown.description));
}

TEST_F(EditCommandsTest, DeletingAsksAndNoLeavesEverythingAsItWas) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:GEAR-04")));
    answers = {MessageAnswer::No};
    ASSERT_TRUE(window->commands().trigger(cmd::kDeleteUnit));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(Selected(), QStringLiteral("GEAR-04"));
    EXPECT_NE(FindUnit(window->document(), 4), 0u);

    answers = {MessageAnswer::Yes};
    ASSERT_TRUE(window->commands().trigger(cmd::kDeleteUnit));
    EXPECT_EQ(FindUnit(window->document(), 4), 0u);
    EXPECT_FALSE(window->SelectPath(QStringLiteral("unit:GEAR-04")));
}

TEST_F(EditCommandsTest, ARefusalOfTheCoreIsShown) {
    ASSERT_TRUE(window->commands().trigger(cmd::kFileNew));
    ASSERT_TRUE(window->commands().trigger(cmd::kAddUnit));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("should be saved")));
}

}  // namespace
}  // namespace tandrel::gui::testing
