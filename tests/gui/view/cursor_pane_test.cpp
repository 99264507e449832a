// The "Cursors" pane, the clipboard and the analysis commands of the main
// window: the pane shows what the core computes for the view's state, the
// clipboard gets the data text, exports are written whole or not at all, the
// bearing geometry of a point is refused with its reason or stored, and the
// bearing fault markers come from it.
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QImage>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/BearingFaults.h"
#include "analysis/CursorPanel.h"
#include "analysis/CursorTools.h"
#include "analysis/DataExport.h"
#include "analysis/ValueFormat.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "demo/DemoRecordings.h"
#include "gui/support/gui_fixture.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "view/CursorPane.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

constexpr const char* kPoint = "unit:PUMP-01/point:MNDE-V";

class CursorPaneTest : public PlantWindowTest {
  protected:
    CursorPane& pane() { return window->cursorValues(); }
    DrawState& state() { return window->view().state(); }
    bool Trigger(int id) { return window->commands().trigger(id); }
    bool Enabled(int id) { return window->commands().action(id)->isEnabled(); }
    bool Checked(int id) { return window->commands().action(id)->isChecked(); }

    // The record index of the first recording of PUMP-01 / MNDE-V.
    uint32_t FirstDataOfPoint() {
        CTableFile& data = doc().table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* d = data.Get<DataRecord>(i);
            if (d && d->hdr.valid && d->hdr.slot[0] == 1 && d->hdr.slot[1] == 1) return i;
        }
        return 0;
    }

    // A two-channel acceleration spectrum of 801 lines up to 1000 Hz with a
    // tone on line 100, put into the view as the one current recording.
    void ShowSpectrum() {
        AnalysisItem item;
        item.channels = 3;
        item.count = 801;
        item.x0 = 0;
        item.x1 = 1000;
        item.xTitle = "Hz";
        item.yTitle = "m/s^";
        item.descriptor.measureType = kMeasureSpectrum;
        item.descriptor.rangeType = kRangeStandard;
        item.descriptor.quantity = kQuantityAcceleration;
        item.descriptor.resolution = 3;  // 800 lines
        item.descriptor.param2 = 1000;
        item.dataIndex = {FirstDataOfPoint(), 0};
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k <= item.count; ++k)
                item.samples[static_cast<size_t>(c)].push_back((k == 100 ? 2.0f : 0.01f) *
                                                               static_cast<float>(c + 1));
        DrawState& s = state();
        s = DrawState{};
        s.displayMode = kDisplayOneCurve;
        s.items.push_back(std::move(item));
        s.currentItem = 0;
        s.zoomStart = 0;
        s.zoomLength = 801;
        s.harmonicsCount = 3;
        s.cursorIndex = 100;
        s.markerIndex = 90;
        ComputeLevels(s, doc().settings());
        window->view().stateChanged();
        window->RebuildCursorPane();
        window->commands().refresh();
    }

    std::string CoreValue(int group, const std::string& label, int channel) {
        for (const PanelRow& r : CursorPanelRows(state(), channel, &doc().settings()))
            if (r.group == group && r.label == label) return r.value;
        return "<none>";
    }
};

TEST_F(CursorPaneTest, PaneShowsTheCoreValuesOfTheChosenChannel) {
    ShowSpectrum();
    EXPECT_EQ(ToUtf8(pane().value(kPanelCursor, QStringLiteral("Value"))),
              CoreValue(kPanelCursor, "Value", 0));
    EXPECT_EQ(ToUtf8(pane().value(kPanelCursor, QStringLiteral("Value"))),
              FormatValue(2.0f) + " m/s\xC2\xB2");
    const float level = state().items[0].bandLevel[0];
    ASSERT_GT(level, 0);
    EXPECT_EQ(ToUtf8(pane().value(kPanelDifference, QStringLiteral("Level"))),
              FormatValue(level) + " m/s\xC2\xB2");

    // The pane's toolbar button for channel B: the values of channel B.
    ASSERT_TRUE(Trigger(cmd::kCursorPaneChannelB));
    EXPECT_EQ(pane().channel(), 1);
    EXPECT_TRUE(Checked(cmd::kCursorPaneChannelB));
    EXPECT_FALSE(Checked(cmd::kCursorPaneChannelA));
    EXPECT_EQ(ToUtf8(pane().value(kPanelCursor, QStringLiteral("Value"))),
              FormatValue(4.0f) + " m/s\xC2\xB2");
    EXPECT_EQ(ToUtf8(pane().value(kPanelDifference, QStringLiteral("Level"))),
              CoreValue(kPanelDifference, "Level", 1));
    // A picture of the pane with every group, for people to look at.
    state().analysisFlags = kShowHarmonics | kShowSubharmonics | kShowSidebands;
    window->RefreshCursorPane();
    pane().resize(360, 760);
    pane().show();
    QApplication::processEvents();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    EXPECT_TRUE(pane().grab().save(QStringLiteral(TANDREL_SCREENSHOT_DIR "/cursor-pane.png")));
}

TEST_F(CursorPaneTest, RefreshRewritesValuesAndRebuildsOnlyWhenRowsChange) {
    ShowSpectrum();
    const int rebuilds = pane().rebuilds();
    state().cursorIndex = 120;
    window->RefreshCursorPane();
    EXPECT_EQ(pane().rebuilds(), rebuilds) << "a cursor move only rewrites values";
    EXPECT_EQ(ToUtf8(pane().value(kPanelCursor, QStringLiteral("Position"))),
              FormatValue(150.0f, 5) + " Hz");

    // Harmonic cursors switched on: their rows appear.
    state().analysisFlags = kShowHarmonics;
    window->RefreshCursorPane();
    EXPECT_GT(pane().rebuilds(), rebuilds);
    EXPECT_TRUE(pane().rows().contains(QStringLiteral("[Harmonicas]")));
    EXPECT_EQ(ToUtf8(pane().value(kPanelHarmonics, QStringLiteral("2"))),
              CoreValue(kPanelHarmonics, "2", 0));
}

TEST_F(CursorPaneTest, DataAndPictureGoToTheClipboard) {
    doc().settings().logLevel = 3;  // the data copy is logged at the full level only
    ShowSpectrum();
    QApplication::clipboard()->clear();
    ASSERT_TRUE(Trigger(cmd::kDataToClipboard));
    EXPECT_EQ(ToUtf8(QApplication::clipboard()->text()), DataText(state(), &doc()));
    EXPECT_NE(QApplication::clipboard()->text().indexOf(QStringLiteral("\r\n")), -1);

    window->resize(900, 700);
    ASSERT_TRUE(Trigger(cmd::kImageToClipboard));
    const QImage image = QApplication::clipboard()->image();
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), window->view().size() * window->view().devicePixelRatio());

    const std::string logText = log();
    EXPECT_NE(logText.find("Copy data to clipboard"), std::string::npos);
    EXPECT_NE(logText.find("Data (as picture) copy to clipboard"), std::string::npos);
}

TEST_F(CursorPaneTest, ExportsAreWrittenWholeOrAMessageSaysWhy) {
    EXPECT_FALSE(Enabled(cmd::kExportCsv)) << "nothing loaded";
    ShowSpectrum();
    ASSERT_TRUE(Enabled(cmd::kExportCsv));

    paths.push_back(file("spectrum"));  // the extension is added
    ASSERT_TRUE(Trigger(cmd::kExportCsv));
    EXPECT_EQ(tandrel::testing::Text(dir.file("spectrum.csv")), DataCsv(state(), &doc()));

    paths.push_back(file("spectrum.uff"));
    ASSERT_TRUE(Trigger(cmd::kExportUff));
    EXPECT_NE(tandrel::testing::Text(dir.file("spectrum.uff")).find("    58"), std::string::npos);

    // A folder that does not exist: an error, and no file.
    paths.push_back(file("missing/spectrum.csv"));
    messages.clear();
    ASSERT_TRUE(Trigger(cmd::kExportCsv));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("missing/spectrum.csv")));
}

TEST_F(CursorPaneTest, BearingGeometryIsRefusedWithItsReasonThenStored) {
    ASSERT_TRUE(window->SelectPath(QString::fromLatin1(kPoint)));
    ASSERT_TRUE(Enabled(cmd::kBearingGeometry));
    const auto fill = [](int n, double d, double pitch, double angle) {
        return [=](QDialog& dialog) {
            dialog.findChild<QSpinBox*>(QStringLiteral("rollingElements"))->setValue(n);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("ballDiameter"))->setValue(d);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pitchDiameter"))->setValue(pitch);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("contactAngle"))->setValue(angle);
            dialog.accept();
        };
    };
    // The pitch diameter below the ball diameter is refused; the dialog comes back.
    steps.push_back(fill(9, 7.94, 5.0, 0));
    steps.push_back(fill(9, 7.94, 39.04, 0));
    ASSERT_TRUE(Trigger(cmd::kBearingGeometry));
    EXPECT_EQ(dialogsRun, 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(ToUtf8(messages[0].text), CheckBearingGeometry({9, 7.94, 5.0, 0}));

    const auto stored = FindBearing(doc().Path(), 1, 1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rollingElements, 9);
    EXPECT_NEAR(stored->ballDiameter, 7.94, 1e-9);
    EXPECT_NEAR(stored->pitchDiameter, 39.04, 1e-9);

    // Cancelled: nothing changes.
    ASSERT_TRUE(Trigger(cmd::kBearingGeometry));
    EXPECT_EQ(FindBearing(doc().Path(), 1, 1), stored);
}

TEST_F(CursorPaneTest, BearingFrequenciesComeFromThePointGeometryAndTheUnitSpeed) {
    ShowSpectrum();
    messages.clear();
    ASSERT_TRUE(Enabled(cmd::kBearingFrequencies));
    // No geometry yet: a warning, no markers.
    ASSERT_TRUE(Trigger(cmd::kBearingFrequencies));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(state().markerFamilies.empty());

    const BearingGeometry g{9, 7.94, 39.04, 0};
    ASSERT_TRUE(SaveBearing(doc().Path(), 1, 1, g));
    ASSERT_TRUE(Trigger(cmd::kBearingFrequencies));
    EXPECT_TRUE(Checked(cmd::kBearingFrequencies));
    // The unit's description says 2980 rpm.
    const BearingFrequencies f = BearingFaultFrequencies(g, 2980.0 / 60);
    ASSERT_EQ(state().markerFamilies.size(), 4u);
    EXPECT_NEAR(state().markerFamilies[0].xs.at(0), f.bpfo, 1e-6);
    EXPECT_NEAR(state().markerFamilies[1].xs.at(0), f.bpfi, 1e-6);
    for (const MarkerFamily& family : state().markerFamilies)
        for (double x : family.xs) EXPECT_LE(x, 1000.0);

    ASSERT_TRUE(Trigger(cmd::kBearingFrequencies));
    EXPECT_TRUE(state().markerFamilies.empty());
    EXPECT_FALSE(Checked(cmd::kBearingFrequencies));
}

TEST_F(CursorPaneTest, AccelerationSpectrumShownAsVelocityAndBack) {
    ShowSpectrum();
    const std::vector<float> recorded = state().items[0].samples[0];
    ASSERT_TRUE(Enabled(cmd::kVelocityView));
    EXPECT_TRUE(Checked(cmd::kRecordedView));
    ASSERT_TRUE(Trigger(cmd::kVelocityView));
    EXPECT_TRUE(Checked(cmd::kVelocityView));
    // 2 m/s^2 at 125 Hz is 2 / (2 pi 125) m/s, written in mm/s.
    EXPECT_NEAR(state().items[0].samples[0][100], 2.0 / (2 * M_PI * 125) * 1000, 1e-3);
    EXPECT_EQ(ToUtf8(pane().value(kPanelCursor, QStringLiteral("Value"))),
              CoreValue(kPanelCursor, "Value", 0));
    ASSERT_TRUE(Trigger(cmd::kDisplacementView));
    ASSERT_TRUE(Trigger(cmd::kRecordedView));
    EXPECT_EQ(state().items[0].samples[0], recorded);
    EXPECT_TRUE(Checked(cmd::kRecordedView));
}

// A recording of the demo plant's acceleration spectrum (PUMP-01, MNDE-V,
// SSS-A) shown as velocity and as displacement: the pane's values are in the
// unit and the form that the database's units calibration sets for the
// quantity shown, and so is the CSV header.
TEST_F(CursorPaneTest, ConvertedRecordingSaysItsUnitAndForm) {
    {
        CTandrelDoc made;
        demo::DemoDatabase demo;
        ASSERT_TRUE(demo::WriteDemoDatabase(made, dir.file("demo.tdf"), demo)) << demo.error;
    }
    ASSERT_TRUE(window->OpenDatabase(file("demo.tdf")));
    const uint8_t calibration[3] = {kAmplitudePeak, kAmplitudeRms, kAmplitudePeakPeak};
    std::copy(std::begin(calibration), std::end(calibration), doc().settings().unitsCalibration);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:2/data:8")));
    ASSERT_EQ(state().itemCount(), 1);
    struct Case {
        int command;
        std::string unit;
    };
    const std::vector<Case> cases = {
        {cmd::kVelocityView, " mm/sec, RMS"},
        {cmd::kDisplacementView, " uM, PEAK-PEAK"},
        {cmd::kRecordedView, " m/s\xC2\xB2, PEAK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        ASSERT_TRUE(Trigger(c.command));
        const std::string value = ToUtf8(pane().value(kPanelCursor, QStringLiteral("Value")));
        EXPECT_TRUE(value.ends_with(c.unit)) << value;
        const std::string csv = DataCsv(state(), &doc());
        const std::string form = c.unit.substr(c.unit.find(", ") + 2);
        EXPECT_NE(csv.find("\r\nUnits calibration," + form + "\r\n"), std::string::npos) << csv;
    }

    // Pictures of the pane beside a recording shown as velocity, for people to look at.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    for (Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        openWindow();
        ASSERT_TRUE(window->OpenDatabase(file("demo.tdf")));
        ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:2/data:8")));
        ASSERT_TRUE(Trigger(cmd::kVelocityView));
        pane().resize(360, 300);
        pane().show();
        QApplication::processEvents();
        const QString name = QStringLiteral(TANDREL_SCREENSHOT_DIR "/cursor-pane-velocity-%1.png")
                                 .arg(language == Language::English ? "en" : "ru");
        EXPECT_TRUE(pane().grab().save(name));
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
