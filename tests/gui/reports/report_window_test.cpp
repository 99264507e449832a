// The report commands and the report window: which command runs for which
// selection, what the window shows, and copying, saving and closing it.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/StartOptions.h"
#include "common/CommandRouter.h"
#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreePane.h"
#include "render/ReportPdf.h"
#include "render/ReportTextDocument.h"
#include "reports/ReportCommands.h"
#include "reports/ReportWindow.h"
#include "reports/ReportWriters.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"

namespace tandrel::gui::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts with a plant database built in the temporary folder and a main window that has
// loaded it.
class ReportWindowTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // MakePlantDatabase returns the error text on failure, so the assertion prints the reason.
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
        ASSERT_TRUE(window->document().IsLoaded());
    }
    void TearDown() override {
        // The window goes before GuiTest::TearDown removes the message and file-dialog hooks, so
        // anything it asks while closing still reaches the test's hooks.
        window.reset();
        // Some tests switch to Russian, and this puts English back for the next test.
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
    ReportWindow& reports() { return window->reportWindow(); }
    // Runs a report command on the node of `path` ("" for the database root).
    void Run(const char* path, int command) {
        // An empty path selects nothing, so the command runs on whatever is selected at that
        // moment.
        if (*path) {
            ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
        }
        // Streaming the id shows which command did not run, for example one that is disabled for
        // the selection.
        ASSERT_TRUE(window->commands().trigger(command)) << command;
    }
    // Reads back the text view's document, so it can be compared with ReportPlainText of the
    // report the window holds.
    QString Shown() { return render::ReportPlainText(*reports().textView().document()); }
    // What the folder holds, by name.
    std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<MainWindow> window;
};

// Checks each node kind case by case: the database and balancing reports run on any selection,
// each unit, point and measure report runs only on its own kind, the free-data report runs on both
// free kinds, and nothing runs without a database.
TEST(ReportCommands, EnabledStatesFollowTheSelectedNodeKind) {
    using namespace cmd;
    const int db[] = {kReportDbStructure, kReportDbStatus, kReportDbData};
    const int unit[] = {kReportUnitStructure, kReportUnitStatus, kReportUnitData};
    const int point[] = {kReportPointStructure, kReportPointStatus, kReportPointData};
    const int measure[] = {kReportMeasureStructure, kReportMeasureStatus, kReportMeasureData};
    struct Case {
        int kind;
        bool unit, point, measure, free;
    };
    const Case cases[] = {
        {kNoSelection, false, false, false, false},
        {kNodeUnit, true, false, false, false},
        {kNodePoint, false, true, false, false},
        {kNodeMeasure, false, false, true, false},
        {kNodeDataSet, false, false, false, false},
        {kNodeFreeDataRoot, false, false, false, true},
        {kNodeFreeDataSet, false, false, false, true},
        {kNodeScheme, false, false, false, false},
        {kNodeRoute, false, false, false, false},
        {kNodeBalance, false, false, false, false},
        {kNodeComparison, false, false, false, false},
    };
    for (const Case& c : cases) {
        for (int id : db) EXPECT_TRUE(ReportCommandEnabled(id, true, c.kind)) << c.kind;
        for (int id : unit) EXPECT_EQ(ReportCommandEnabled(id, true, c.kind), c.unit) << c.kind;
        for (int id : point) EXPECT_EQ(ReportCommandEnabled(id, true, c.kind), c.point) << c.kind;
        for (int id : measure)
            EXPECT_EQ(ReportCommandEnabled(id, true, c.kind), c.measure) << c.kind;
        EXPECT_EQ(ReportCommandEnabled(kReportFreeData, true, c.kind), c.free) << c.kind;
        EXPECT_TRUE(ReportCommandEnabled(kReportBalancing, true, c.kind)) << c.kind;
        // Without a database nothing runs.
        for (const ReportCommand* r = ReportCommandsBegin(); r != ReportCommandsEnd(); ++r)
            EXPECT_FALSE(ReportCommandEnabled(r->id, false, c.kind)) << c.kind;
    }
    // 3 database, 9 unit, point and measure, 1 free-data and 1 balancing command make 14, so the
    // lists above cover the whole table.
    EXPECT_EQ(ReportCommandsEnd() - ReportCommandsBegin(), 14);
}

TEST(ReportCommands, ABalancingReportNamesOnlyASelectedJob) {
    const std::optional<ReportCommand> balancing = FindReportCommand(cmd::kReportBalancing);
    ASSERT_TRUE(balancing);
    ObjectKey selected{};
    selected.glid = 0x1234;
    selected.ids[0] = 1;
    selected.ids[1] = 2;
    // On a balancing node, free or not, the selected key passes through unchanged, and the
    // database GLID 0x99 is not used.
    EXPECT_EQ(ReportScopeKey(*balancing, 0x99, kNodeBalance, selected), selected);
    EXPECT_EQ(ReportScopeKey(*balancing, 0x99, kNodeFreeBalance, selected), selected);
    // A point 2 of unit 1 is not the balancing job 2 of unit 1.
    const ObjectKey none = ReportScopeKey(*balancing, 0x99, kNodePoint, selected);
    // Both ids are kNoId, so the scope names no job at all.
    EXPECT_EQ(none.ids[0], kNoId);
    EXPECT_EQ(none.ids[1], kNoId);
    // The database's reports name the database by its GLID alone.
    const ObjectKey db =
        ReportScopeKey(*FindReportCommand(cmd::kReportDbStatus), 0x99, kNodePoint, selected);
    // The GLID comes from the 0x99 argument, not the selected 0x1234, and the ids stay zero.
    EXPECT_EQ(db.glid, 0x99u);
    EXPECT_EQ(db.ids[0], 0);
    EXPECT_EQ(db.ids[1], 0);
}

TEST_F(ReportWindowTest, EveryCommandRunsWhereItsNodeIsSelected) {
    struct Case {
        const char* select;
        int command;
        const char* line;  // a line the report holds
    };
    // The free-data case's line is empty, and contains("") always holds, so for it only the
    // visible window and the matching text are checked.
    const Case cases[] = {
        {"", cmd::kReportDbStructure, "Train:\t\t\tFAN-02"},
        {"unit:PUMP-01", cmd::kReportUnitStatus, "Train:\t\t\tPUMP-01"},
        {"unit:PUMP-01/point:MNDE-V", cmd::kReportPointData, "\tPoint:\t\tMNDE-V"},
        {"unit:PUMP-01/point:MNDE-V/measure:SLS-V", cmd::kReportMeasureStructure,
         "\t\tMeasure:\tSLS-V"},
        {"free", cmd::kReportFreeData, ""},
    };
    for (const Case& c : cases) {
        Run(c.select, c.command);
        EXPECT_TRUE(reports().isVisible()) << c.command;
        // An enabled action's tooltip lacks the "Not available" text.
        EXPECT_FALSE(window->commands().action(c.command)->toolTip().contains(
            QStringLiteral("Not available")));
        // What the window shows is the report's own text.
        EXPECT_EQ(Shown().toStdString(), ReportPlainText(reports().report())) << c.command;
        EXPECT_TRUE(Shown().contains(QString::fromUtf8(c.line))) << c.command;
    }
    // The unit's report walks that unit only.
    Run("unit:PUMP-01", cmd::kReportUnitStructure);
    // FAN-02 appears in the database's structure report, but it must not appear in PUMP-01's
    // report.
    EXPECT_FALSE(Shown().contains(QStringLiteral("FAN-02")));
    // None of the runs showed a message box.
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportWindowTest, BuildingShowsProgressAndEndsIt) {
    const int before = window->progressChanges();
    Run("", cmd::kReportDbData);
    // More than one change means that progress was started and then changed again; the Ready
    // status and the absence of an override cursor show that the build has ended.
    EXPECT_GT(window->progressChanges(), before + 1);
    EXPECT_EQ(window->statusText().text(), Tr(str::kReady));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Closing hides the window and keeps the report for copy and save.
    const std::string text = ReportPlainText(reports().report());
    // The buttons are found by their object names.
    reports().findChild<QPushButton*>(QStringLiteral("reportClose"))->click();
    EXPECT_FALSE(reports().isVisible());
    EXPECT_EQ(ReportPlainText(reports().report()), text);
}

TEST_F(ReportWindowTest, PrintPreviewDrawsTheReportOnItsA4Pages) {
    Run("", cmd::kReportDbData);
    QString title;
    int requests = 0;
    QPageLayout layout;
    // The hook gets the dialog before it runs: paintRequested records the printer's layout, and
    // the zero-delay reject closes the dialog once its event loop starts, so the click returns.
    reports().setPreviewHook([&](QPrintPreviewDialog& preview) {
        title = preview.windowTitle();
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&](QPrinter* printer) {
                             ++requests;
                             layout = printer->pageLayout();
                         });
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    reports().findChild<QPushButton*>(QStringLiteral("reportPreview"))->click();
    EXPECT_EQ(title, Tr(str::kReportPreviewCaption));
    EXPECT_GE(requests, 1);
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    const auto document = render::MakeReportTextDocument(reports().report());
    // The orientation is compared with the layout of a document freshly made from the same report,
    // not with a fixed value.
    EXPECT_EQ(layout.orientation(), render::ReportPageLayout(*document).orientation());
}

TEST_F(ReportWindowTest, CopyPutsPlainRichAndRtfTextOnTheClipboard) {
    Run("unit:PUMP-01", cmd::kReportUnitStatus);
    reports().findChild<QPushButton*>(QStringLiteral("reportCopy"))->click();
    // The assertion stops the test if nothing was placed on the clipboard.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), ReportPlainText(reports().report()));
    EXPECT_TRUE(data->html().contains(QStringLiteral("PUMP-01")));
    // The pictures travel inside the rich text, not as names of this process.
    EXPECT_TRUE(data->html().contains(QStringLiteral("data:image/png;base64,")));
    EXPECT_FALSE(data->html().contains(QStringLiteral("tandrel-picture:")));
    // The same copy also carries RTF under the text/rtf format.
    EXPECT_TRUE(data->data(QStringLiteral("text/rtf")).startsWith("{\\rtf1"));
}

TEST_F(ReportWindowTest, SavesRtfByDefaultAndPdfWhenAsked) {
    Run("unit:PUMP-01", cmd::kReportUnitStatus);
    QStringList offered;
    // The answers are taken in order: a name without an extension, a .pdf name, then an empty
    // string for a cancelled dialog.
    std::deque<QString> answers = {file("status"), file("status.pdf"), QString()};
    // Records the filters offered on each save and hands out the next answer.
    reports().setPathAsker([&](QWidget*, const QStringList& filters) {
        offered = filters;
        const QString p = answers.front();
        answers.pop_front();
        return p;
    });
    auto save = [this] {
        reports().findChild<QPushButton*>(QStringLiteral("reportSave"))->click();
    };
    save();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_TRUE(offered[0].contains(QStringLiteral("*.rtf")));
    EXPECT_TRUE(offered[1].contains(QStringLiteral("*.pdf")));
    // The answer "status" had no extension, yet status.rtf exists, so RTF is the default and its
    // extension is added.
    const std::string rtf = tandrel::testing::Text(dir.file("status.rtf"));
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    // \pngblip shows that the pictures are embedded as PNG data.
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos);
    save();
    EXPECT_EQ(tandrel::testing::Text(dir.file("status.pdf")).rfind("%PDF", 0), 0u);
    save();  // cancelled: nothing happens
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportWindowTest, AFailedSaveLeavesTheOldFileAndNoOther) {
    Run("", cmd::kReportDbStatus);
    const fs::path folder = dir.path() / "reports";
    fs::create_directories(folder);
    const std::string old = (folder / "old.rtf").string();
    tandrel::testing::writeFile(old, {'o', 'l', 'd'});
    // Once over an existing file and once as a new file in the other format.
    for (const char* name : {"old.rtf", "new.pdf"}) {
        messages.clear();
        const QString path = QString::fromStdString((folder / name).string());
        reports().setPathAsker([&](QWidget*, const QStringList&) { return path; });
        {
            // A disk that fills up after a few bytes.
            tandrel::testing::FileSizeLimit limit(16);
            // The limit holds only inside this block; checking applied() keeps the test from
            // passing with no limit in force.
            ASSERT_TRUE(limit.applied());
            reports().SaveToFile();
        }
        // Exactly one error, which starts with the save-failed text and names the path.
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(messages[0].text.startsWith(Tr(str::kReportSaveFailed))) << name;
        EXPECT_TRUE(messages[0].text.contains(path)) << messages[0].text.toStdString();
        // The old file keeps its three bytes, and no new, partial or temporary file is left in the
        // folder.
        EXPECT_EQ(tandrel::testing::Text(old), "old");
        EXPECT_EQ(Names(folder), std::vector<std::string>{"old.rtf"}) << name;
    }
    // A folder that is not there: the message, and no file anywhere.
    messages.clear();
    // Neither "no" nor "no/such" exists.
    const QString lost = file("no/such/r.rtf");
    reports().setPathAsker([&](QWidget*, const QStringList&) { return lost; });
    reports().SaveToFile();
    ASSERT_EQ(messages.size(), 1u);
    // The save does not create the missing folders.
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST_F(ReportWindowTest, NeverSavesOverAFileOfTheOpenDatabase) {
    Run("", cmd::kReportDbStatus);
    const std::string folder = dir.path().string();
    // linked.rtf is a symbolic link to a file of the open database.
    ASSERT_EQ(::symlink(dir.file("plant.unit").c_str(), dir.file("linked.rtf").c_str()), 0);
    // A snapshot of every "plant." file, compared at the end to show that nothing was written.
    const tandrel::testing::FolderContents before = tandrel::testing::ReadFiles(folder, "plant.");
    // The main file, a sibling file, a path with "./" in it and a link: each names a database
    // file.
    for (const QString& path :
         {file("plant.tdf"), file("plant.scalar_index"),
          QString::fromStdString(folder + "/./plant.data"), file("linked.rtf")}) {
        QString error;
        // SaveTo refuses each one, and the error quotes the path followed by "' belongs to the
        // open database".
        EXPECT_FALSE(reports().SaveTo(path, error)) << path.toStdString();
        EXPECT_TRUE(error.contains(path + QStringLiteral("' belongs to the open database")))
            << error.toStdString();
    }
    // The save button says so.
    reports().setPathAsker([&](QWidget*, const QStringList&) { return file("linked.rtf"); });
    reports().SaveToFile();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("belongs to the open database")));
    EXPECT_TRUE(tandrel::testing::ReadFiles(folder, "plant.") == before);
    // The link is still there and still points to plant.unit, so it was not replaced.
    EXPECT_EQ(fs::read_symlink(dir.file("linked.rtf")), dir.file("plant.unit"));
}

TEST_F(ReportWindowTest, ScreenshotsInEnglishAndRussian) {
    for (const Language language : {Language::English, Language::Russian}) {
        // The old window goes before the language changes, so the new one is built with the new
        // language's texts.
        window.reset();
        SetLanguage(language);
        window = StartWindow(file("plant.tdf"));
        Run("", cmd::kReportDbStatus);
        QString error;
        const QString name = language == Language::English ? QStringLiteral("report-en")
                                                           : QStringLiteral("report-ru");
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        ASSERT_TRUE(WriteReportScreenshot(
            reports(), QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(name), error))
            << error.toStdString();
        EXPECT_EQ(reports().findChild<QPushButton*>(QStringLiteral("reportSave"))->text(),
                  Tr(str::kReportSaveButton));
        // And its first page on paper.
        const QString pdf = QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.pdf").arg(name);
        ASSERT_TRUE(reports().SaveTo(pdf, error)) << error.toStdString();
        const QString page = QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1-page").arg(name);
        // -singlefile writes only the first page, as page.png, at 100 dpi: an A4 page is 8.27
        // inches wide, which gives 827 pixels.
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                           QStringLiteral("-singlefile"), pdf, page});
        EXPECT_EQ(QImage(page + QStringLiteral(".png")).width(), 827);
    }
}

TEST(ReportStartOptions, TheFreeDataAndTheReportKindsAreNamed) {
    QString error;
    const auto options = ParseStartOptions({"--select", "free", "--report", "free"}, error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->select, QStringLiteral("free"));
    EXPECT_EQ(options->report, QStringLiteral("free"));
    EXPECT_EQ(ReportKindNamed(QStringLiteral("status")), ReportKind::Status);
    EXPECT_EQ(ReportKindNamed(QStringLiteral("balancing")), ReportKind::Balancing);
    // Free data take no id and no child, and they do not sit under a unit.
    for (const char* bad : {"free/data:1", "free:1", "unit:A/free"})
        EXPECT_FALSE(ParseStartOptions({"--select", bad}, error)) << bad;
    EXPECT_FALSE(ParseStartOptions({"--report", "summary"}, error));
    // The error names the unknown report kind.
    EXPECT_TRUE(error.contains(QStringLiteral("summary")));
}

TEST_F(ReportWindowTest, TheProgramPhotographsTheReportOfTheSelection) {
    window.reset();  // the program opens the database itself
    QProcess p;
    // Merged channels let readAll show both output and errors when the exit code is not zero.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TANDREL_BIN_DIR "/tandrel"),
            {"--screenshot", file("free.png"), "--select", "free", "--report", "free",
             file("plant.tdf")});
    // Waits up to 60000 ms, that is one minute, for the program to exit.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    // The picture has the report screenshot's fixed size.
    EXPECT_EQ(QImage(file("free.png")).size(),
              QSize(kReportScreenshotWidth, kReportScreenshotHeight));
}

}  // namespace
}  // namespace tandrel::gui::testing
