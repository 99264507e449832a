// Pictures of the main window for people to look at: the plant in English and
// in Russian, every display of the demo plant's recorded history in both
// languages, and the progress panel. They are written to build/screenshots.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Comparisons.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/RibbonLayout.h"
#include "demo/DemoRecordings.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

class ScreenshotTest : public PlantPicturesTest {
  protected:
    static QString Shot(const char* name) { return ScreenshotPath(QLatin1String(name)); }
    // A window of its own per picture, so the language of its texts is the one set now.
    void Take(Language language, const char* select, const char* name,
              const std::function<void(MainWindow&)>& before = {}) {
        SetLanguage(language);
        MainWindow::Options options;
        options.watchInstrument = false;
        MainWindow window(options);
        ASSERT_TRUE(window.OpenDatabase(file("plant.tdf")));
        ASSERT_TRUE(window.SelectPath(QString::fromLatin1(select)));
        window.treePane().view()->expandAll();
        if (before) before(window);
        QString error;
        ASSERT_TRUE(WriteScreenshot(window, Shot(name), error)) << error.toStdString();
        const QImage image(Shot(name));
        EXPECT_EQ(image.size(), QSize(kScreenshotWidth, kScreenshotHeight));
        window.close();
    }
};

TEST_F(ScreenshotTest, MainWindowInEnglishAndRussian) {
    // Three pictures: one measure in both languages and one unit in Russian, with no message
    // raised on the way.
    Take(Language::English, "unit:PUMP-01/point:MNDE-V/measure:SLS-V", "main-en");
    Take(Language::Russian, "unit:PUMP-01/point:MNDE-V/measure:SLS-V", "main-ru");
    Take(Language::Russian, "unit:PUMP-01", "unit-ru");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ScreenshotTest, ToolsCategory) {
    // kNone hides the context categories, so the picture shows the Tools category.
    Take(Language::English, "unit:COMP-03", "tools-en",
         [](MainWindow& w) { w.SelectContextCategory(category::kNone); });
}

TEST_F(ScreenshotTest, DarkDesktop) {
    // The pictures and texts must read on a dark desktop palette as well.
    const QPalette before = QApplication::palette();
    // The palette is put back after Take; an ASSERT failing inside Take returns only from Take, so
    // the restore still runs and later tests get the old palette.
    QApplication::setPalette(DarkPalette());
    Take(Language::English, "unit:PUMP-01/point:MDE-H", "dark-en");
    QApplication::setPalette(before);
}

TEST_F(ScreenshotTest, ProgressPanel) {
    // Progress is started at 40 and never ended, so the panel is still showing when the picture is
    // taken.
    Take(Language::English, "unit:FAN-02", "progress-en",
         [](MainWindow& w) { w.ShowProgress(40, "Database loading"); });
}

// Every display of the demo plant's history, as the program shows it.
class DemoDisplaysTest : public GuiTest {
  protected:
    // The demo database is made once for all pictures: it records weeks of rounds.
    static void SetUpTestSuite() {
        // Runs once for the whole suite; the folder and the error text are static, so every test
        // uses the same demo file.
        folder = std::make_unique<tandrel::testing::TempDir>();
        // The clock is held fixed while the demo is written; the override ends with this function.
        ScopedClockOverride clock(1765000000);
        CTandrelDoc doc;
        demo::DemoDatabase made;
        // The error starts out non-empty, so a failed WriteDemoDatabase leaves a reason that each
        // test's SetUp reports.
        made.error = "not made";
        if (demo::WriteDemoDatabase(doc, folder->file("demo.tdf"), made)) {
            // A comparison of the first and the last spectrum of the pump's motor.
            std::vector<uint32_t> spectra;
            CTableFile& data = doc.table(Table::Data);
            // The scan starts at 1 and keeps valid records whose first three slots are 1, 1 and 2,
            // in table order, so front() and back() are the first and the last match.
            for (uint32_t i = 1; i < data.count(); ++i) {
                const auto* d = data.Get<DataRecord>(i);
                if (d && d->hdr.valid && d->hdr.slot[0] == 1 && d->hdr.slot[1] == 1 &&
                    d->hdr.slot[2] == 2)
                    spectra.push_back(i);
            }
            made.error.clear();
            // At least two matches are needed. AddToNewComparison must return 0, AddToComparison
            // on comparison 0 must return Added, and the save must succeed; the || stops at the
            // first failure.
            if (spectra.size() < 2 || AddToNewComparison(doc, spectra.front()) != 0 ||
                AddToComparison(doc, 0, spectra.back()) != CompareResult::Added || !doc.Save())
                made.error = "the comparison could not be made";
        }
        error = made.error;
        // The document is closed so the windows of the tests open the file on their own.
        doc.Close();
    }
    static void TearDownTestSuite() { folder.reset(); }
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(error, "");
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    }
    // English is set back so a later test does not start in Russian.
    void TearDown() override {
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
    // Looks among the root's children for the analysis root, then under it for the first
    // comparison node. It fills the tree at that node's address and sends the selection on, and
    // returns false when there is no comparison.
    static bool SelectFirstComparison(MainWindow& window) {
        DatabaseTree& tree = window.treePane().model().tree();
        for (NodeId top : tree.children(tree.root())) {
            if (tree.info(top).kind != kNodeAnalysisRoot) continue;
            for (NodeId c : tree.children(top)) {
                if (tree.info(c).kind != kNodeComparison) continue;
                window.FillTree(tree.AddressOf(c));
                window.DispatchSelection();
                return true;
            }
        }
        return false;
    }

    static std::unique_ptr<tandrel::testing::TempDir> folder;
    static std::string error;
};
std::unique_ptr<tandrel::testing::TempDir> DemoDisplaysTest::folder;
std::string DemoDisplaysTest::error;

TEST_F(DemoDisplaysTest, EveryDisplayInEnglishAndRussian) {
    struct Shot {
        const char* select;  // "compare": the first comparison
        const char* name;
        int command;  // run after selecting; 0 none
        bool recordings;
    };
    const Shot shots[] = {
        {"unit:1/point:1/measure:2/data:8", "spectrum", 0, true},
        {"unit:1/point:2/measure:3/data:8", "waveform", 0, true},
        {"unit:4/point:2/measure:2/data:8", "octave", 0, true},
        {"unit:1/point:1/measure:1", "trend", 0, true},
        {"unit:1/point:1/measure:2", "waterfall", 0, true},
        {"unit:4/point:2/measure:2", "octave-waterfall", 0, true},
        {"unit:1/point:2/measure:3/data:8", "orbit", cmd::kOrbit, true},
        {"unit:2/point:3/measure:3/data:8", "vector", 0, true},
        {"unit:3/point:3/measure:2/data:8", "harmonic-spectrum", 0, true},
        {"unit:1/scheme:1", "scheme", 0, false},
        {"unit:2/balancing:1", "balancing", 0, false},
        {"compare", "comparison", 0, true},
        {"unit:1/point:1/measure:2/data:8", "velocity-spectrum", cmd::kVelocityView, true},
    };
    // One window per language takes all 13 pictures, which makes 26 files.
    for (Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        MainWindow::Options options;
        options.watchInstrument = false;
        MainWindow window(options);
        ASSERT_TRUE(window.OpenDatabase(QString::fromStdString(folder->file("demo.tdf"))));
        const char* suffix = language == Language::English ? "en" : "ru";
        for (const Shot& shot : shots) {
            // Each failure is labelled with the picture name and language.
            SCOPED_TRACE(std::string(shot.name) + "-" + suffix);
            if (std::string(shot.select) == "compare")
                ASSERT_TRUE(SelectFirstComparison(window));
            else
                ASSERT_TRUE(window.SelectPath(QString::fromLatin1(shot.select)));
            if (shot.command) {
                EXPECT_TRUE(window.commands().trigger(shot.command));
            }
            const QString path = QStringLiteral(TANDREL_SCREENSHOT_DIR "/display-%1-%2.png")
                                     .arg(QLatin1String(shot.name), QLatin1String(suffix));
            QString failure;
            ASSERT_TRUE(WriteScreenshot(window, path, failure)) << failure.toStdString();
            // Scheme and balancing have recordings set to false and skip the label check.
            if (!shot.recordings) continue;
            // Every picture of recordings names what it shows.
            const ViewHits& hits = window.view().hits();
            // At least one of the first two channel boxes must be non-empty, so the picture labels
            // what it shows.
            EXPECT_TRUE(!hits.channelBoxes[0].isEmpty() || !hits.channelBoxes[1].isEmpty());
        }
        window.close();
    }
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace tandrel::gui::testing

namespace tandrel::gui::testing {
namespace {

// The program itself, started as run.sh starts it on a machine without a display.
class ScreenshotCommandTest : public GuiTest {
  protected:
    // Starts the built program with its output and errors merged and waits up to 60 seconds. It
    // returns -1 on a timeout or a crash, otherwise the exit code, and reads the output only when
    // asked for it.
    int Run(const QStringList& args, QString* output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(TANDREL_BIN_DIR "/tandrel"), args);
        if (!p.waitForFinished(60000)) return -1;
        if (output) *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(ScreenshotCommandTest, WritesThePictureOrSaysWhyNot) {
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    QString output;
    // Exit 0 writes a picture of the standard size and prints its path.
    EXPECT_EQ(Run({"--screenshot", file("shot.png"), "--lang", "ru", "--select",
                   "unit:PUMP-01/point:MNDE-V", file("plant.tdf")},
                  &output),
              0)
        << output.toStdString();
    EXPECT_EQ(QImage(file("shot.png")).size(), QSize(kScreenshotWidth, kScreenshotHeight));
    EXPECT_TRUE(output.contains(file("shot.png")));

    // Exit 1 comes for an unknown selection or a missing database, the output names the bad input,
    // and none.png is never created; an unknown option gives exit 2.
    EXPECT_EQ(Run({"--screenshot", file("none.png"), "--select", "unit:NOSUCH", file("plant.tdf")},
                  &output),
              1);
    EXPECT_TRUE(output.contains(QStringLiteral("unit:NOSUCH"))) << output.toStdString();
    EXPECT_EQ(Run({"--screenshot", file("none.png"), file("missing.tdf")}, &output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("missing.tdf"))) << output.toStdString();
    EXPECT_FALSE(QFile::exists(file("none.png")));
    EXPECT_EQ(Run({"--bogus"}, &output), 2);
}

// The picture never lands on a file of the database it shows.
TEST_F(ScreenshotCommandTest, APictureOverAFileOfTheDatabaseIsRefused) {
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    // Both a picture path on plant.unit and plant.tdf spelled with "./" must be refused with exit
    // 1, and the message names the path as given.
    const QStringList cases[] = {
        {"--screenshot", file("plant.unit"), file("plant.tdf")},
        {"--screenshot", file("./plant.tdf"), "--report", "status", file("plant.tdf")},
    };
    for (const QStringList& args : cases) {
        QString output;
        EXPECT_EQ(Run(args, &output), 1) << args[1].toStdString();
        EXPECT_TRUE(output.contains(args[1] + QStringLiteral("' belongs to the open database")))
            << output.toStdString();
    }
    // Opening the database stamps its records; it is whole, and no picture is in it.
    for (const auto& [name, bytes] : tandrel::testing::ReadFiles(dir.path().string(), "plant.")) {
        const std::string start(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 8));
        EXPECT_NE(start, "\x89PNG\r\n\x1A\n") << name;
    }
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(dir.file("plant.tdf"))) << doc.LastError();
    // The database still opens and its Unit table holds more than one record.
    EXPECT_GT(doc.table(Table::Unit).count(), 1u);
}

}  // namespace
}  // namespace tandrel::gui::testing
