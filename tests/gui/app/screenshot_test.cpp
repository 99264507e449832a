// Pictures of the main window for people to look at: the plant in English and
// in Russian, and the progress panel. They are written to build/screenshots.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTreeView>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "common/RibbonLayout.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreePane.h"

namespace tandrel::gui::testing {
namespace {

class ScreenshotTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    }
    void TearDown() override {
        SetLanguage(Language::English);
        GuiTest::TearDown();
    }
    static QString Shot(const char* name) {
        return QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name));
    }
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
    Take(Language::English, "unit:PUMP-01/point:MNDE-V/measure:SLS-V", "main-en");
    Take(Language::Russian, "unit:PUMP-01/point:MNDE-V/measure:SLS-V", "main-ru");
    Take(Language::Russian, "unit:PUMP-01", "unit-ru");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ScreenshotTest, ToolsCategory) {
    Take(Language::English, "unit:COMP-03", "tools-en",
         [](MainWindow& w) { w.SelectContextCategory(category::kNone); });
}

TEST_F(ScreenshotTest, DarkDesktop) {
    // The pictures and texts must read on a dark desktop palette as well.
    const QPalette before = QApplication::palette();
    // Light, mid and dark shades follow from the button and window colours.
    QPalette dark(QColor(0x38, 0x38, 0x38), QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
    dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x6f, 0xb8));
    QApplication::setPalette(dark);
    Take(Language::English, "unit:PUMP-01/point:MDE-H", "dark-en");
    QApplication::setPalette(before);
}

TEST_F(ScreenshotTest, ProgressPanel) {
    Take(Language::English, "unit:FAN-02", "progress-en",
         [](MainWindow& w) { w.ShowProgress(40, "Database loading"); });
}

}  // namespace
}  // namespace tandrel::gui::testing

namespace tandrel::gui::testing {
namespace {

// The program itself, started as run.sh starts it on a machine without a display.
class ScreenshotCommandTest : public GuiTest {
  protected:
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
    EXPECT_EQ(Run({"--screenshot", file("shot.png"), "--lang", "ru", "--select",
                   "unit:PUMP-01/point:MNDE-V", file("plant.tdf")},
                  &output),
              0)
        << output.toStdString();
    EXPECT_EQ(QImage(file("shot.png")).size(), QSize(kScreenshotWidth, kScreenshotHeight));
    EXPECT_TRUE(output.contains(file("shot.png")));

    EXPECT_EQ(Run({"--screenshot", file("none.png"), "--select", "unit:NOSUCH", file("plant.tdf")},
                  &output),
              1);
    EXPECT_TRUE(output.contains(QStringLiteral("unit:NOSUCH"))) << output.toStdString();
    EXPECT_EQ(Run({"--screenshot", file("none.png"), file("missing.tdf")}, &output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("missing.tdf"))) << output.toStdString();
    EXPECT_FALSE(QFile::exists(file("none.png")));
    EXPECT_EQ(Run({"--bogus"}, &output), 2);
}

}  // namespace
}  // namespace tandrel::gui::testing
