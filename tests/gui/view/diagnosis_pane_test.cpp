// The "Diagnosis" pane and what goes with it: the pane names the fault of the
// selected recording (a round of the instrument stand-in with a bearing
// fault, the points given the stand-in's bearing) and nothing for a
// recording that shows none; the evidence lines are marked on the spectrum;
// a waveform is shown as its spectrum and envelope spectrum and back.
#include <QApplication>
#include <filesystem>

#include "analysis/BearingFaults.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "demo/DemoRecordings.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "editing/DocumentRules.h"
#include "gui/support/gui_fixture.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "sim/Simulator.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "support/measured_round.h"
#include "view/DiagnosisPane.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

// The stand-in's bearing tone is 3.56 orders: 8 elements, d/D = 0.11.
const BearingGeometry kStandInBearing{8, 11, 100, 0};

class DiagnosisPaneTest : public GuiTest {
  protected:
    // The demo plant with one round of the stand-in with a bearing fault on
    // its pump, made once for the suite.
    static void SetUpTestSuite() {
        plantDir = new tandrel::testing::TempDir;
        const std::string path = plantDir->file("plant.tdf");
        const std::string card = plantDir->file("card") + "/";
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        demo::DemoDatabase made;
        ASSERT_TRUE(demo::WriteDemoDatabase(doc, path, made)) << made.error;
        MeasureOptions round;
        round.fault = FaultKind::Bearing;
        round.start = *ParseSimTime("2026-12-13T08:00:00");  // after the demo's history
        ASSERT_NO_FATAL_FAILURE(
            tandrel::testing::MeasureRound(doc, card, round, plantDir->path().string()));
        for (const char* measure : {"1/3", "2/3"}) {
            const uint16_t point = static_cast<uint16_t>(measure[0] - '0');
            const auto newest = NewestDataSets(doc, {1, point, 3});
            ASSERT_EQ(newest.size(), 1u) << measure;
            (point == 1 ? envelopeSet : waveformSet) = newest.front().dataSet;
        }
        doc.Close();
        // The points' bearing, written to the closed database as the dialog does.
        for (uint16_t point = 1; point <= 4; ++point) {
            std::string error;
            ASSERT_TRUE(SaveBearing(path, 1, point, kStandInBearing, &error)) << error;
        }
    }
    static void TearDownTestSuite() {
        delete plantDir;
        plantDir = nullptr;
    }

    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_NE(plantDir, nullptr);
        ASSERT_GT(envelopeSet, 0);
        std::filesystem::copy(plantDir->path(), dir.path() / "plant",
                              std::filesystem::copy_options::recursive);
        window = StartWindow(QString::fromStdString((dir.path() / "plant/plant.tdf").string()));
        window->resize(1400, 900);
        window->show();
    }
    void TearDown() override {
        window.reset();
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }

    bool Trigger(int id) { return window->commands().trigger(id); }
    bool Enabled(int id) { return window->commands().action(id)->isEnabled(); }
    bool Checked(int id) { return window->commands().action(id)->isChecked(); }
    DrawState& state() { return window->view().state(); }
    DiagnosisPane& pane() { return window->diagnosisPane(); }
    void ShowPane() {
        QApplication::processEvents();  // the docks laid out: the pane is a hidden tab
        if (!pane().isVisible()) {
            ASSERT_TRUE(Trigger(cmd::kViewDiagnosis));
        }
        QApplication::processEvents();
        ASSERT_TRUE(pane().isVisible());
    }
    bool Select(const QString& measure, int dataSet) {
        const bool ok = window->SelectPath(QStringLiteral("unit:PUMP-01/") + measure +
                                           QStringLiteral("/data:") + QString::number(dataSet));
        QApplication::processEvents();
        return ok;
    }
    // The X positions of the evidence lines marked on the view.
    std::vector<double> EvidenceMarked() {
        std::vector<double> xs;
        for (const MarkerFamily& f : state().markerFamilies)
            if (f.evidence) xs.insert(xs.end(), f.xs.begin(), f.xs.end());
        return xs;
    }

    static inline tandrel::testing::TempDir* plantDir = nullptr;
    static inline int envelopeSet = 0;  // PUMP-01/MNDE-V/SSE-A, the stand-in's round
    static inline int waveformSet = 0;  // PUMP-01/MDE-H/SWS-A, the stand-in's round
    std::unique_ptr<MainWindow> window;
};

TEST_F(DiagnosisPaneTest, NamesTheBearingFaultAndMarksItsLinesOnTheSpectrum) {
    ShowPane();
    ASSERT_TRUE(Select(QStringLiteral("point:MNDE-V/measure:SSE-A"), envelopeSet));
    const QStringList rows = pane().rows();
    ASSERT_FALSE(rows.isEmpty()) << pane().headline().toStdString();
    EXPECT_EQ(rows.front(), QStringLiteral("[bearing outer race]"));
    EXPECT_TRUE(rows.contains(QStringLiteral("Severity\tsevere")))
        << rows.join(u'\n').toStdString();
    EXPECT_TRUE(pane().headline().contains(QStringLiteral("rpm")));
    // The BPFO family's lines, where the pane names them.
    const std::vector<double> xs = EvidenceMarked();
    ASSERT_GE(xs.size(), 2u);
    EXPECT_NEAR(xs.front(), 177.5, 3.0);
    EXPECT_TRUE(rows.filter(QStringLiteral("BPFO\t")).size() >= 2);

    // Hidden, the pane marks nothing; the bearing switch is not its.
    EXPECT_FALSE(Checked(cmd::kBearingFrequencies));
    ASSERT_TRUE(Trigger(cmd::kViewDiagnosis));
    QApplication::processEvents();
    EXPECT_TRUE(EvidenceMarked().empty());
}

TEST_F(DiagnosisPaneTest, NamesNothingForAHealthyRecordingAndFollowsTheSelection) {
    ShowPane();
    EXPECT_EQ(pane().headline(), Tr(str::kDiagPaneNoRecording));
    ASSERT_TRUE(Select(QStringLiteral("point:MNDE-V/measure:SSE-A"), envelopeSet));
    ASSERT_FALSE(pane().rows().isEmpty());
    ASSERT_TRUE(Select(QStringLiteral("point:MDE-H/measure:SWS-A"), waveformSet));
    EXPECT_TRUE(pane().rows().isEmpty()) << pane().rows().join(u'\n').toStdString();
    EXPECT_TRUE(pane().headline().contains(Tr(str::kDiagNoFault)))
        << pane().headline().toStdString();
    EXPECT_TRUE(EvidenceMarked().empty());
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    QApplication::processEvents();
    EXPECT_EQ(pane().headline(), Tr(str::kDiagPaneNoRecording));
}

TEST_F(DiagnosisPaneTest, ShowsAWaveformAsItsSpectrumAndEnvelopeSpectrumAndBack) {
    EXPECT_FALSE(Enabled(cmd::kWaveformSpectrum));  // nothing shown yet
    ASSERT_TRUE(Select(QStringLiteral("point:MDE-H/measure:SWS-A"), waveformSet));
    ASSERT_EQ(state().itemCount(), 1);
    const AnalysisItem waveform = state().items.front();
    ASSERT_TRUE(waveform.isWaveform());
    ASSERT_TRUE(Enabled(cmd::kWaveformSpectrum));
    ASSERT_TRUE(Enabled(cmd::kWaveformEnvelope));

    struct Case {
        int command;
        uint8_t range;
    };
    for (const Case c : {Case{cmd::kWaveformSpectrum, kRangeFrequency},
                         Case{cmd::kWaveformEnvelope, kRangeEnvelope}}) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(Trigger(c.command));
        const AnalysisItem& shown = state().items.front();
        EXPECT_EQ(shown.descriptor.measureType, kMeasureSpectrum);
        EXPECT_EQ(shown.descriptor.rangeType, c.range);
        EXPECT_EQ(shown.dataIndex, waveform.dataIndex);
        EXPECT_GT(shown.x1, 0);
        EXPECT_EQ(state().yMode, 0);
        EXPECT_EQ(state().zoomLength, shown.count);
        EXPECT_TRUE(Checked(c.command));
    }
    // The envelope shown: its own command goes back to the waveform, whole.
    ASSERT_TRUE(Trigger(cmd::kWaveformEnvelope));
    EXPECT_FALSE(Checked(cmd::kWaveformEnvelope));
    EXPECT_FALSE(Checked(cmd::kWaveformSpectrum));
    ASSERT_EQ(state().itemCount(), 1);
    EXPECT_TRUE(state().items.front().isWaveform());
    EXPECT_EQ(state().items.front().samples, waveform.samples);
    EXPECT_EQ(state().zoomLength, waveform.count);

    // Another recording selected while a spectrum is shown comes as recorded.
    ASSERT_TRUE(Trigger(cmd::kWaveformSpectrum));
    ASSERT_TRUE(Select(QStringLiteral("point:MNDE-V/measure:SSE-A"), envelopeSet));
    EXPECT_FALSE(Checked(cmd::kWaveformSpectrum));
    EXPECT_FALSE(Enabled(cmd::kWaveformSpectrum));  // a spectrum already
}

// Pictures of the pane and of the marked spectrum, in English and Russian.
TEST_F(DiagnosisPaneTest, Pictures) {
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        window.reset();
        window = StartWindow(QString::fromStdString((dir.path() / "plant/plant.tdf").string()));
        window->resize(1400, 900);
        window->show();
        ShowPane();
        ASSERT_TRUE(Select(QStringLiteral("point:MNDE-V/measure:SSE-A"), envelopeSet));
        ASSERT_FALSE(pane().rows().isEmpty());
        const std::string suffix = language == Language::Russian ? "-ru" : "";
        pane().raise();
        QApplication::processEvents();
        Screenshot(*window, ("diagnosis-window" + suffix).c_str());
        Screenshot(pane(), ("diagnosis-pane" + suffix).c_str());
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
