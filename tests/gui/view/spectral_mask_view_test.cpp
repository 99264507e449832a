// The spectral mask on the desktop: made from the recordings on show with
// the margins its dialog gives, drawn over a spectrum with the lines over it
// (a round of the instrument stand-in with a bearing fault), nothing over a
// healthy round's, and gone again when the mask is removed.
#include <QApplication>
#include <QDoubleSpinBox>
#include <filesystem>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "editing/SpectralMaskStatus.h"
#include "gui/support/gui_fixture.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "sim/Simulator.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "support/measured_round.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

class SpectralMaskViewTest : public GuiTest {
  protected:
    // The demo plant with three healthy rounds of the stand-in and one with
    // a bearing fault on its pump, made once for the suite.
    static void SetUpTestSuite() {
        plantDir = new tandrel::testing::TempDir;
        const std::string path = plantDir->file("plant.tdf");
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        demo::DemoDatabase made;
        ASSERT_TRUE(demo::WriteDemoDatabase(doc, path, made)) << made.error;
        const auto measure = [&](const char* start, int rounds, FaultKind fault) {
            const std::string card = plantDir->file(start) + "/";
            MeasureOptions round;
            round.fault = fault;
            round.rounds = rounds;
            round.start = *ParseSimTime(start);
            tandrel::testing::MeasureRound(doc, card, round, plantDir->path().string());
        };
        ASSERT_NO_FATAL_FAILURE(measure("2027-01-04T08:00:00", 3, FaultKind::None));
        ASSERT_NO_FATAL_FAILURE(measure("2027-01-25T08:00:00", 1, FaultKind::Bearing));
        doc.Close();
    }
    static void TearDownTestSuite() {
        delete plantDir;
        plantDir = nullptr;
    }

    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_NE(plantDir, nullptr);
        std::filesystem::copy(plantDir->path(), dir.path() / "plant",
                              std::filesystem::copy_options::recursive);
        window = StartWindow(QString::fromStdString((dir.path() / "plant/plant.tdf").string()));
        window->resize(1400, 900);
        window->show();
    }
    void TearDown() override {
        SetDialogHook({});
        window.reset();
        GuiTest::TearDown();
    }

    bool Trigger(int id) { return window->commands().trigger(id); }
    bool Enabled(int id) { return window->commands().action(id)->isEnabled(); }
    DrawState& state() { return window->view().state(); }
    bool Select(const QString& path) {
        const bool ok = window->SelectPath(path);
        QApplication::processEvents();
        return ok;
    }
    static inline tandrel::testing::TempDir* plantDir = nullptr;
    std::unique_ptr<MainWindow> window;
};

// The demo's eight recordings come first: data sets 9-11 are the healthy
// rounds, 12 the faulty one.
const QString kMaskedSpectrum = QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SSS-A");

TEST_F(SpectralMaskViewTest, MakesTheMaskFromTheShownRecordingsAndDrawsTheLinesOverIt) {
    ASSERT_TRUE(Select(kMaskedSpectrum + QStringLiteral("/data:12")));
    EXPECT_EQ(state().masks[0].dataIndex, 0u);
    EXPECT_FALSE(Enabled(cmd::kRemoveSpectralMask));
    ASSERT_TRUE(Enabled(cmd::kMakeSpectralMask));
    // A single recording on show is a baseline of its own; the healthy round
    // makes the mask with the margins the dialog is given.
    ASSERT_TRUE(Select(kMaskedSpectrum + QStringLiteral("/data:11")));
    int asked = 0;
    SetDialogHook([&](QDialog& dialog) {
        ++asked;
        const auto boxes = dialog.findChildren<QDoubleSpinBox*>();
        ASSERT_EQ(boxes.size(), 2);
        boxes[0]->setValue(8);
        boxes[1]->setValue(16);
        dialog.setResult(QDialog::Accepted);
    });
    ASSERT_TRUE(Trigger(cmd::kMakeSpectralMask));
    EXPECT_EQ(asked, 1);
    const StoredMask stored = LoadSpectralMask(window->document(), [&] {
        const DataRecord* d =
            window->document().table(Table::Data).Get<DataRecord>(state().items[0].dataIndex[0]);
        return window->document().Find(Table::Measure, d->hdr.glid,
                                       {d->hdr.slot[0], d->hdr.slot[1], d->hdr.slot[2]});
    }());
    ASSERT_TRUE(stored.mask);
    EXPECT_EQ(stored.mask->baseline, std::vector<uint16_t>{11});
    EXPECT_FLOAT_EQ(stored.mask->warningDb, 8);
    EXPECT_FLOAT_EQ(stored.mask->alarmDb, 16);

    // On its own recording the mask is drawn with nothing over it.
    const MaskOverlay& own = state().masks[0];
    EXPECT_NE(own.dataIndex, 0u);
    EXPECT_EQ(own.warning.size(), state().items[0].samplesOf(0).size() - 1);
    EXPECT_TRUE(own.over.empty());
    EXPECT_TRUE(Enabled(cmd::kRemoveSpectralMask));

    // On the faulty round the bearing's lines stand over it.
    ASSERT_TRUE(Select(kMaskedSpectrum + QStringLiteral("/data:12")));
    const MaskOverlay& faulty = state().masks[0];
    EXPECT_EQ(faulty.dataIndex, state().items[0].dataIndex[0]);
    EXPECT_FALSE(faulty.over.empty());
    for (size_t k = 0; k < faulty.warning.size(); ++k)
        EXPECT_NEAR(faulty.alarm[k] / faulty.warning[k], 2.51f, 0.01f) << k;  // 8 dB apart

    ASSERT_TRUE(Trigger(cmd::kRemoveSpectralMask));
    EXPECT_EQ(state().masks[0].dataIndex, 0u);
    EXPECT_FALSE(Enabled(cmd::kRemoveSpectralMask));
}

}  // namespace
}  // namespace tandrel::gui::testing
