// The read-only rows of a data set's page (what it was recorded with, by its
// type, range and mode, and the temperatures of its channels) and the
// summaries of a unit's point, scheme and route groups.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTreeView>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "analysis/ValueFormat.h"
#include "app/MainWindow.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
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

// The cases' check lambdas take the test by reference, so the accessors below are public for them
// to call.
class PropertyDataPagesTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
    }

  public:  // for the cases' checks
    PropertyPane& pane() { return window->propertyPane(); }
    PropertyGrid& grid() { return pane().grid(); }
    CTandrelDoc& doc() { return window->document(); }
    QString Rows() { return pane().rows().join(u'\n'); }
    // PropertyGrid::find gives a negative id when no row carries the label.
    bool Has(unsigned label) { return grid().find(Tr(label)) >= 0; }
    // A missing label fails the check and prints every row of the pane; the empty string returned
    // then lets the remaining checks go on.
    QString Value(const QString& label) {
        const int id = grid().find(label);
        EXPECT_GE(id, 0) << label.toStdString() << "\n" << Rows().toStdString();
        return id >= 0 ? grid().valueText(id) : QString();
    }
    QString Value(unsigned label) { return Value(Tr(label)); }
    // Expected numbers go through the same FormatValue as the pane, so the checks do not depend on
    // how a value is rounded or how many digits it keeps.
    static QString Number(float v) { return FromUtf8(FormatValue(v)); }
    std::unique_ptr<MainWindow> window;
};

TEST_F(PropertyDataPagesTest, DataSetPageShowsWhatTheRecordingWasMadeWith) {
    ASSERT_TRUE(
        window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1")));
    const ObjectAddress address = window->treePane().currentAddress();
    const ObjectKey& k = address.key;
    // The data set is found by the GLID and four IDs of the selected address, and its record is
    // changed in place in the document's data table, so each redraw of the page shows the edited
    // fields.
    auto* data = doc()
                     .table(Table::Data)
                     .Get<DataRecord>(
                         doc().Find(Table::Data, k.glid, {k.ids[0], k.ids[1], k.ids[2], k.ids[3]}));
    ASSERT_NE(data, nullptr);
    // This copy restores the record before each case and once more after the last one, so no edit
    // carries over into the next case.
    const DataRecord original = *data;

    struct Case {
        const char* what;
        std::function<void(DataRecord&)> recorded;
        std::function<void(PropertyDataPagesTest&)> shown;
    };
    // Builds an edit that sets single mode and the given type, range, quantity, resolution and
    // three parameters, leaving every other field as it was in the original record.
    auto descriptor = [](uint8_t type, uint8_t range, uint8_t quantity, uint8_t resolution,
                         float p1, float p2, float p3) {
        return [=](DataRecord& r) {
            AcquisitionDescriptor& d = r.descriptor;
            d.mode = kModeSingle;
            d.measureType = type;
            d.rangeType = range;
            d.quantity = quantity;
            d.resolution = resolution;
            d.param1 = p1;
            d.param2 = p2;
            d.param3 = p3;
        };
    };
    const std::vector<Case> cases = {
        {"frequency spectrum",
         descriptor(kMeasureSpectrum, kRangeFrequency, kQuantityVelocity, 3, 10, 1000, 0),
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(214), Tr(RangeTypeNameId(kMeasureSpectrum, kRangeFrequency)));
             EXPECT_EQ(t.Value(222), Tr(146));
             EXPECT_EQ(t.Value(306), QStringLiteral("800"));
             EXPECT_EQ(t.Value(239), Number(10));
             EXPECT_EQ(t.Value(241), Number(1000));
             EXPECT_FALSE(t.Has(223));
             EXPECT_FALSE(t.Has(434));
             EXPECT_FALSE(t.Has(454)) << "a single measurement has no characteristic";
         }},
        {"harmonic spectrum: the instrument's copy of 0.2 ... 10 orders",
         descriptor(kMeasureSpectrum, kRangeHarmonic, kQuantityDisplacement, 2, 2000, 100000, 0),
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(249), Number(0.2f));
             EXPECT_EQ(t.Value(247), Number(10));
         }},
        {"amplitude/phase: orders 1 and 2, a hundredfold on the card",
         descriptor(kMeasureAmplitudePhase, kRangeHarmonic, kQuantityDisplacement, 0, 100, 200, 0),
         [](PropertyDataPagesTest& t) {
             // Here the factor is one hundred: 100 and 200 are shown as orders 1 and 2.
             EXPECT_EQ(t.Value(243), Number(1));
             EXPECT_EQ(t.Value(245), Number(2));
         }},
        {"time-domain waveform",
         descriptor(kMeasureWaveform, kRangeTimeDomain, kQuantityAcceleration, 2, 5, 1000, 250),
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(306), QStringLiteral("1024"));
             EXPECT_EQ(t.Value(237), Number(250));
             EXPECT_EQ(t.Value(222), Tr(145) + QStringLiteral("²")) << "acceleration is squared";
         }},
        {"peak factor",
         descriptor(kMeasurePeakFactor, kRangeStandard, kQuantityAcceleration, 0, 10, 1000, 100),
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(223), QStringLiteral("256"));
             EXPECT_FALSE(t.Has(306));
         }},
        {"manual entry",
         [](DataRecord& r) {
             r.descriptor.mode = kModeSingle;
             r.descriptor.measureType = kMeasureManual;
             r.descriptor.quantity = kQuantityOther;
             WriteText(r.units, "bar");
         },
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(222), Tr(458));
             EXPECT_EQ(t.Value(434), QStringLiteral("bar"));
             EXPECT_FALSE(t.Has(214));
             EXPECT_FALSE(t.Has(306));
             EXPECT_FALSE(t.Has(232)) << "no band";
         }},
        {"characteristic",
         [](DataRecord& r) {
             r.descriptor.mode = kModeCharacteristic;
             r.descriptor.characteristicStart = 10;
             r.descriptor.characteristicEnd = 40;
             r.descriptor.characteristicPoints = 120;
         },
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(450), Tr(452));
             // The shown length is end minus start: 40 - 10 = 30.
             EXPECT_EQ(t.Value(454), Number(30));
             EXPECT_EQ(t.Value(427), QStringLiteral("120"));
         }},
        {"start-up",
         [](DataRecord& r) {
             r.descriptor.mode = kModeStartStop;
             r.descriptor.characteristicStart = 300;
             r.descriptor.characteristicEnd = 3000;
             r.descriptor.characteristicPoints = 50;
         },
         [](PropertyDataPagesTest& t) {
             EXPECT_FALSE(t.Has(454)) << "its axis is in RPM, not seconds";
             EXPECT_EQ(t.Value(427), QStringLiteral("50"));
         }},
        {"one channel with a temperature",
         [](DataRecord& r) {
             r.channelA = 1;
             r.channelB = 0;
             r.temperatureA = 36.6f;
             // With channelB 0 its temperature is ignored, and Rows().count checks that exactly
             // one temperature row is made.
             r.temperatureB = 99.0f;  // not recorded: not shown
         },
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(175), QStringLiteral("36.6°C"));
             EXPECT_EQ(t.Rows().count(Tr(175)), 1);
         }},
        {"two channels, one without a temperature",
         [](DataRecord& r) {
             r.channelA = 1;
             r.channelB = 1;
             // A NaN temperature leaves its channel without a row, while the other channel's row
             // carries a channel suffix after the label.
             r.temperatureA = std::nanf("");
             r.temperatureB = 21.0f;
         },
         [](PropertyDataPagesTest& t) {
             EXPECT_EQ(t.Value(Tr(175) + QStringLiteral(" ") + Tr(439)), QStringLiteral("21.0°C"));
             EXPECT_LT(t.grid().find(Tr(175) + QStringLiteral(" ") + Tr(438)), 0);
         }},
    };
    // For each case the page is built again from the edited record; every row except the two
    // labels skipped below must be read-only, and only then does the case run its own checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *data = original;
        c.recorded(*data);
        pane().showObject(address, QString(), QString());
        for (int id = 0; id < grid().count(); ++id) {
            if (grid().label(id) == Tr(204) || grid().label(id) == Tr(448)) continue;
            EXPECT_EQ(grid().kind(id), PropertyGrid::Kind::ReadOnly)
                << grid().label(id).toStdString();
        }
        c.shown(*this);
    }
    *data = original;

    // This recording has no scalar record: there is nowhere to keep a label,
    // so none is offered for editing, and no tag slot is made up.
    bool scalars = false;
    // Looks for scalar records under the data set's key; none exist for this recording, which the
    // label checks below rely on.
    doc().table(Table::Scalar).ForEachInGroup(4, k, [&](uint32_t) { scalars = true; });
    ASSERT_FALSE(scalars);
    pane().showObject(address, QString(), QString());
    const int label = grid().find(Tr(204));
    ASSERT_GE(label, 0);
    EXPECT_EQ(grid().kind(label), PropertyGrid::Kind::ReadOnly);
    // Exactly one label row is shown, read-only, with no extra tag slot.
    EXPECT_EQ(Rows().count(Tr(204) + u'\t'), 1) << Rows().toStdString();
}

TEST_F(PropertyDataPagesTest, GroupsOfAUnitShowTheirCount) {
    TreeModel& model = window->treePane().model();
    QTreeView* view = window->treePane().view();
    QModelIndex unit;
    // The unit is found by its display text; if several rows matched, the last one would be kept.
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, 0).data().toString() == QStringLiteral("PUMP-01"))
            unit = model.index(r, 0);
    ASSERT_TRUE(unit.isValid());
    // The expected counts come from the unit record itself rather than from the tree, so the page
    // is checked against the stored values.
    const ObjectKey& k = model.tree().info(model.nodeOf(unit)).key;
    const UnitRecord* record =
        doc().table(Table::Unit).Get<UnitRecord>(doc().Find(Table::Unit, k.glid, {k.ids[0]}));
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->pointCount, 0);

    struct Case {
        uint16_t kind;
        unsigned label;
        int count;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {kNodePointGroup, 427, record->pointCount, "Load/Reload points parameters"},
        {kNodeSchemeGroup, 425, record->schemeCount, "Load/Reload schems parameters"},
        {kNodeRouteGroup, 429, record->routeCount, "Load/Reload ways parameters"},
    };
    for (const Case& c : cases) {
        QModelIndex group;
        for (int r = 0; r < model.rowCount(unit); ++r)
            if (model.tree().info(model.nodeOf(model.index(r, 0, unit))).kind == c.kind)
                group = model.index(r, 0, unit);
        ASSERT_TRUE(group.isValid()) << c.kind;
        view->setCurrentIndex(group);
        // Each group's page is a single read-only row: its label, a tab and the count.
        EXPECT_EQ(pane().rows(), QStringList{Tr(c.label) + u'\t' + QString::number(c.count)})
            << c.kind;
        EXPECT_EQ(grid().kind(0), PropertyGrid::Kind::ReadOnly);
        EXPECT_FALSE(pane().modified());
        QFile log(file("plant.track"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The whole log is read again for each group; the check only needs the group's line to be
        // there somewhere.
        EXPECT_TRUE(log.readAll().contains(c.logLine)) << c.logLine;
    }
}

// The pane with a data set's page, for a look at both languages.
TEST_F(PropertyDataPagesTest, DataSetPageScreenshots) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    for (const auto& [language, name] : {std::pair{Language::English, "properties-data-en"},
                                         std::pair{Language::Russian, "properties-data-ru"}}) {
        SetLanguage(language);
        // A new window is made after SetLanguage in each round, so all of its texts come in that
        // language.
        window = std::make_unique<MainWindow>(MainWindow::Options{.watchInstrument = false});
        window->StartWith(file("plant.tdf"));
        // A spectrum's recording: the first data set of PUMP-01/MDE-H/SSS-A.
        ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MDE-H/measure:SSS-A")));
        QTreeView* view = window->treePane().view();
        const QModelIndex data = view->model()->index(0, 0, view->currentIndex());
        ASSERT_TRUE(data.isValid());
        view->setCurrentIndex(data);
        window->show();
        window->resize(1400, 900);
        // The property dock is set to 460 pixels wide, and processEvents lets the layout settle
        // before grab() takes the picture.
        window->resizeDocks({&pane()}, {460}, Qt::Horizontal);
        QApplication::processEvents();
        EXPECT_TRUE(pane().grab().save(QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(name)));
        window.reset();
    }
    // English is restored so the language does not carry over into later tests.
    SetLanguage(Language::English);
}

}  // namespace
}  // namespace tandrel::gui::testing
