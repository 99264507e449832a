// The pictures of the user guide (docs/guide.md), made from the demo plant
// on every test run so that they show the program as it is: the day's work
// from the plant on screen to the printed report. The clock is fixed and the
// card lies at a fixed path, so an unchanged program draws the same bytes and
// only a real change of the program shows up as a changed picture.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeView>
#include <filesystem>

#include "app/AppSettings.h"
#include "app/Application.h"
#include "app/LogDialog.h"
#include "common/CommandRouter.h"
#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "gui/support/gui_fixture.h"
#include "instrument/ExchangeDialogs.h"
#include "instrument/LoadRoutesDialog.h"
#include "instrument/UploadDialog.h"
#include "navigation/TreePane.h"
#include "platform/Clock.h"
#include "reports/ReportWindow.h"
#include "sim/Simulator.h"
#include "strings/CommandIds.h"

namespace tandrel::gui::testing {
namespace {

const QString kGuide = QStringLiteral(TANDREL_SOURCE_DIR "/docs/guide.md");
const QString kPictures = QStringLiteral(TANDREL_SOURCE_DIR "/docs/guide");
// Monday 2 March 2026, 09:00: the demo plant's rounds end a week before.
constexpr int64_t kToday = 1772442000;
// Where the guide's card is "mounted"; the status bar shows the path.
constexpr const char* kCard = "/tmp/tandrel-guide/ARVEN-2";

// The pictures the guide links: ](guide/NAME.png).
QStringList LinkedPictures() {
    QFile guide(kGuide);
    if (!guide.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(guide.readAll());
    QStringList names;
    static const QRegularExpression link(QStringLiteral(R"(\]\(guide/([a-z0-9-]+\.png)\))"));
    for (auto it = link.globalMatch(text); it.hasNext();) names << it.next().captured(1);
    names.removeDuplicates();
    return names;
}

class GuidePicturesTest : public GuiTest {
  protected:
    static QString Picture(const char* name) {
        return kPictures + QStringLiteral("/%1.png").arg(QLatin1String(name));
    }
    void Written(const char* name) { written << QStringLiteral("%1.png").arg(QLatin1String(name)); }
    void Main(MainWindow& window, const char* name) {
        QString error;
        ASSERT_TRUE(WriteScreenshot(window, Picture(name), error)) << error.toStdString();
        Written(name);
    }
    void Dialog(QWidget& dialog, const char* name) {
        dialog.show();
        QApplication::processEvents();
        ASSERT_TRUE(dialog.grab().save(Picture(name), "PNG")) << name;
        Written(name);
    }
    QStringList written;
};

TEST_F(GuidePicturesTest, TheDaysWork) {
    ASSERT_TRUE(QDir().mkpath(kPictures));
    ScopedClockOverride clock(kToday);
    SetLanguage(Language::English);

    // The demo plant, as tandrel-demo writes it.
    {
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        demo::DemoDatabase made;
        ASSERT_TRUE(demo::WriteDemoDatabase(doc, dir.file("plant.tdf"), made)) << made.error;
        doc.Close();
    }
    std::filesystem::remove_all(std::filesystem::path(kCard).parent_path());
    ASSERT_TRUE(MakeEmptyCard(std::string(kCard) + "/").ok);

    Settings().setShowExchangeReport(true);
    std::function<void(QDialog&)> shot;
    SetExchangeDialogHook([&](QDialog& dialog) {
        if (auto* load = qobject_cast<LoadRoutesDialog*>(&dialog)) load->selectAll();
        if (shot) shot(dialog);
        dialog.accept();
        return dialog.result();
    });
    const auto window = StartWindow(file("plant.tdf"));
    window->treePane().view()->expandToDepth(0);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    Main(*window, "plant");

    // The card is in: routes go onto it.
    AppSettings().setValue(QStringLiteral("CardFolders"), QStringList{QLatin1String(kCard)});
    window->DetectInstrumentNow();
    shot = [&](QDialog& dialog) { Dialog(dialog, "load-routes"); };
    ASSERT_TRUE(window->commands().trigger(cmd::kLoadRoutes));

    // The round is walked (the instrument stand-in records it with a bearing fault)...
    MeasureOptions round;
    round.seed = 11;
    round.fault = FaultKind::Bearing;
    round.start = kToday;
    ASSERT_TRUE(MeasureCard(std::string(kCard) + "/", round).ok);
    // ...and uploaded.
    shot = [&](QDialog& dialog) { Dialog(dialog, "upload"); };
    ASSERT_TRUE(window->commands().trigger(cmd::kUploadData));
    shot = nullptr;
    Dialog(window->logDialog(), "upload-result");
    window->logDialog().hide();

    // Spectra and trends are read.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MDE-H/measure:SSS-A")));
    Main(*window, "spectrum");
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MDE-H/measure:SLS-V")));
    Main(*window, "trend");

    // The status report, to be printed.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    ASSERT_TRUE(window->commands().trigger(cmd::kReportUnitStatus));
    QString error;
    ASSERT_TRUE(WriteReportScreenshot(window->reportWindow(), Picture("report"), error))
        << error.toStdString();
    Written("report");

    SetExchangeDialogHook({});
    window->document().SetModified(false);
    std::filesystem::remove_all(std::filesystem::path(kCard).parent_path());

    // The guide shows every picture made here, and nothing else.
    QStringList linked = LinkedPictures();
    linked.sort();
    written.sort();
    EXPECT_EQ(linked, written);
}

// The pictures are committed with the guide: one that went missing breaks
// it, even where the run above has just drawn it again.
TEST_F(GuidePicturesTest, EveryLinkedPictureIsCommitted) {
    const QStringList linked = LinkedPictures();
    ASSERT_FALSE(linked.isEmpty()) << "no pictures linked from " << kGuide.toStdString();
    QProcess git;
    git.setWorkingDirectory(QStringLiteral(TANDREL_SOURCE_DIR));
    git.start(QStringLiteral("git"), {QStringLiteral("ls-files"), QStringLiteral("docs/guide")});
    const bool inGit = git.waitForFinished(10000) && git.exitStatus() == QProcess::NormalExit &&
                       git.exitCode() == 0;
    const QStringList committed = QString::fromUtf8(git.readAllStandardOutput()).split(u'\n');
    for (const QString& name : linked) {
        if (inGit) {
            EXPECT_TRUE(committed.contains(QStringLiteral("docs/guide/") + name))
                << name.toStdString() << " is not committed";
        }
        EXPECT_FALSE(QImage(kPictures + u'/' + name).isNull())
            << name.toStdString() << " is missing or not a picture";
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
