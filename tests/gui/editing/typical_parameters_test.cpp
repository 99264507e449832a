// The parameter grid of the typical measures dialog: each row stores into
// the typical measure's record under the measure rules (limits, orders),
// and a measure added from it carries what was stored.
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>
#include <functional>

#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "editing/MeasureRules.h"
#include "editing/TypicalMeasuresDialog.h"
#include "gui/support/gui_fixture.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel::gui::testing {
namespace {

// Fixture for the parameter grid. Its helpers read the typical measure's Favorite record and set
// grid rows by their translated label.
class TypicalParametersTest : public PlantWindowTest {
  protected:
    void RunDialog(int command, std::function<void(CFavoriteDlg&)> body) {
        // Queued before the trigger so the body runs while the dialog is open. A dialog of another
        // class makes the reference cast throw.
        steps.push_back([body](QDialog& d) { body(dynamic_cast<CFavoriteDlg&>(d)); });
        ASSERT_TRUE(window->commands().trigger(command)) << command;
    }
    // Returns a reference into the table record that is read anew on each call, so it reflects the
    // latest store.
    const MeasureRecord& Typical(uint32_t index) {
        return *doc().table(Table::Favorite).Get<MeasureRecord>(index);
    }
    // The first typical measure of the list with this measure type.
    static uint32_t FirstOfType(CFavoriteDlg& dialog, CTandrelDoc& doc, uint8_t type) {
        // Walks the rows in display order and returns the first index whose record has the type.
        // It returns 0 when none matches, which callers assert against.
        for (int i = 0; i < dialog.typicalList()->topLevelItemCount(); ++i) {
            const uint32_t index =
                dialog.typicalList()->topLevelItem(i)->data(0, Qt::UserRole).toUInt();
            if (doc.table(Table::Favorite).Get<MeasureRecord>(index)->descriptor.measureType ==
                type)
                return index;
        }
        return 0;
    }
    static bool Set(CFavoriteDlg& dialog, unsigned labelId, const QVariant& value) {
        PropertyGrid& grid = *dialog.parameterGrid();
        // Rows are found by their translated label text, which works because the fixture runs in
        // English.
        const int id = grid.find(Tr(labelId));
        EXPECT_GE(id, 0) << Tr(labelId).toStdString();
        // The && keeps setValueFromUser from being called with -1. The result is false when the
        // label is missing or the grid refuses the value.
        return id >= 0 && grid.setValueFromUser(id, value);
    }
};

TEST_F(TypicalParametersTest, GridRowsStoreIntoTheTypicalMeasureAndReachAnAddedMeasure) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    const std::string logBefore = log();
    // Declared outside the body so the checks after the dialog closes can use what the body found.
    uint32_t typical = 0, point = 0;
    RunDialog(cmd::kAddTypicalMeasure, [&](CFavoriteDlg& dialog) {
        EXPECT_EQ(dialog.parameterGrid()->count(), 0) << "nothing chosen, no rows";
        typical = FirstOfType(dialog, doc(), kMeasureSpectrum);
        ASSERT_NE(typical, 0u);
        dialog.typicalList()->setCurrentItem(dialog.typicalItem(typical));
        // TYP-P gives the later table walk a name by which to find the added measure.
        dialog.nameEdit()->setText(QStringLiteral("TYP-P"));
        Q_EMIT dialog.nameEdit()->editingFinished();

        // Each row as the measure page has it, stored at once and limited by the rules.
        struct Case {
            const char* what;
            unsigned label;
            QVariant value;
            std::function<bool(const MeasureRecord&)> stored;
        };
        // The order of the cases matters. The range is first set to frequency with edges of 10 and
        // 1000 Hz; switching to harmonic afterwards is expected to convert those stored edges into
        // 0.1 and 10 orders. A request of 99999 averages is expected to come back as kMaxAverages.
        const std::vector<Case> cases = {
            {"averaging", 225, Tr(228),
             [](const MeasureRecord& m) { return m.averagingType == 2; }},
            {"averages clamped", 230, 99999,
             [](const MeasureRecord& m) { return m.averages == kMaxAverages; }},
            {"alarming type", 266, Tr(268),
             [](const MeasureRecord& m) { return m.alarmingType == 0; }},
            {"alarm level", 278, 7.5, [](const MeasureRecord& m) { return m.level1 == 7.5f; }},
            {"frequency range", 214, Tr(RangeTypeNameId(kMeasureSpectrum, kRangeFrequency)),
             [](const MeasureRecord& m) { return m.descriptor.rangeType == kRangeFrequency; }},
            {"upper edge", 241, 1000.0,
             [](const MeasureRecord& m) { return m.descriptor.param2 == 1000.0f; }},
            {"lower edge", 239, 10.0,
             [](const MeasureRecord& m) { return m.descriptor.param1 == 10.0f; }},
            // Into orders: 10 ... 1000 Hz read 0.1 ... 10 orders, kept in hundredths.
            {"harmonic range", 214, Tr(RangeTypeNameId(kMeasureSpectrum, kRangeHarmonic)),
             [](const MeasureRecord& m) {
                 const AcquisitionDescriptor& d = m.descriptor;
                 return d.rangeType == kRangeHarmonic &&
                        std::fabs(d.param1 / MeasureUnitsPerShown(d, 0) - 0.1f) < 1e-6f &&
                        std::fabs(d.param2 / MeasureUnitsPerShown(d, 1) - 10.0f) < 1e-5f;
             }},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(Set(dialog, c.label, c.value)) << c.what;
            EXPECT_TRUE(c.stored(Typical(typical))) << c.what;
            // Every store must leave the same typical measure chosen.
            EXPECT_EQ(dialog.current(), typical) << c.what;
        }
        EXPECT_TRUE(messages.empty());
        // The grid shows what was stored, the band now in orders.
        PropertyGrid& grid = *dialog.parameterGrid();
        // The upper band edge, given as 1000 Hz, now reads 10 orders.
        EXPECT_EQ(grid.valueText(grid.find(Tr(247))).toDouble(), 10.0);
        EXPECT_EQ(grid.valueText(grid.find(Tr(230))).toInt(), kMaxAverages);

        // Added to a point, the new measure carries every stored parameter.
        QTreeWidgetItem* unit = dialog.pointsTree()->topLevelItem(0);
        ASSERT_TRUE(unit && unit->childCount() > 0);
        // The first point of PUMP-01, which is the only unit in the tree because of the selection.
        point = unit->child(0)->data(0, Qt::UserRole).toUInt();
        dialog.typicalItem(typical)->setCheckState(0, Qt::Checked);
        dialog.pointItem(point)->setCheckState(0, Qt::Checked);
        // A single Yes for the confirmation before adding.
        answers = {MessageAnswer::Yes};
        dialog.addButton()->click();
        EXPECT_TRUE(dialog.changed());
    });
    const MeasureRecord* added = nullptr;
    const auto* p = doc().table(Table::Point).Get<PointRecord>(point);
    CTableFile& measures = doc().table(Table::Measure);
    // Uses the same ownership test as MeasuresOf, without the glid comparison and with the name
    // added. The last match wins if there are several.
    for (uint32_t i = 1; i < measures.count(); ++i) {
        const auto* m = measures.Get<MeasureRecord>(i);
        if (m->hdr.valid == 1 && m->hdr.slot[0] == p->hdr.slot[0] && m->hdr.slot[1] == p->hdr.id &&
            ReadText(m->name) == "TYP-P")
            added = m;
    }
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->typicalMeasure(), typical);
    EXPECT_EQ(added->averagingType, 2);
    EXPECT_EQ(added->averages, kMaxAverages);
    EXPECT_EQ(added->alarmingType, 0);
    EXPECT_EQ(added->level1, 7.5f);
    EXPECT_EQ(added->descriptor.rangeType, kRangeHarmonic);
    // Compared with the typical measure's own param2 rather than a literal, so the check holds for
    // whatever value the harmonic conversion stored.
    EXPECT_EQ(added->descriptor.param2, Typical(typical).descriptor.param2);
    const std::string logAdded = log().substr(logBefore.size());
    EXPECT_NE(logAdded.find("Add measure(s) from favorite"), std::string::npos) << logAdded;
}

// A typical measure offers all seven types, and a type change rebuilds the
// rows for the new type.
TEST_F(TypicalParametersTest, OffersEveryTypeAndRebuildsTheRowsForANewType) {
    RunDialog(cmd::kTypicalMeasures, [&](CFavoriteDlg& dialog) {
        const uint32_t typical = FirstOfType(dialog, doc(), kMeasureSpectrum);
        ASSERT_NE(typical, 0u);
        dialog.typicalList()->setCurrentItem(dialog.typicalItem(typical));
        PropertyGrid& grid = *dialog.parameterGrid();
        // The measure type row is located first; its option list is the set of types on offer.
        const int type = grid.find(Tr(213));
        ASSERT_GE(type, 0);
        EXPECT_EQ(grid.options(type).size(), 7);
        EXPECT_GE(grid.find(Tr(306)), 0) << "a spectrum has a resolution";

        // Choosing a type by its translated name stores it at once and rebuilds the rows for that
        // type. That is why the row lookups after it differ from those before.
        ASSERT_TRUE(Set(dialog, 213, Tr(MeasureTypeNameId(kMeasureAmplitudePhase))));
        EXPECT_EQ(Typical(typical).descriptor.measureType, kMeasureAmplitudePhase);
        EXPECT_LT(grid.find(Tr(306)), 0) << "amplitude/phase has none";
        EXPECT_GE(grid.find(Tr(243)), 0) << "but its harmonics";
        EXPECT_GE(grid.find(Tr(222)), 0) << "units are always offered";
    });
}

}  // namespace
}  // namespace tandrel::gui::testing
