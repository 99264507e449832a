// The program on a screen of high density (QT_SCALE_FACTOR=2) in a light and
// in a dark desktop palette: pictures for people to look at, and the checks
// that icons and plots are drawn at the screen's pixels, not enlarged.
// The ctest entry gui.hidpi runs these with the scale factor set; in the
// ordinary run they are skipped.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QToolButton>

#include "app/Application.h"
#include "common/Icons.h"
#include "gui/support/gui_fixture.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

class HiDpiTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (qApp->devicePixelRatio() < 2)
            GTEST_SKIP() << "needs QT_SCALE_FACTOR=2 (ctest gui.hidpi)";
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    }
    void TearDown() override {
        QApplication::setPalette(before);
        GuiTest::TearDown();
    }
    void Take(const char* select, const char* name) {
        const auto window = StartWindow(file("plant.tdf"));
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(select)));
        const QString path = ScreenshotPath(QLatin1String(name));
        QString error;
        ASSERT_TRUE(WriteScreenshot(*window, path, error)) << error.toStdString();
        // Every pixel of the screen is drawn: the picture is twice the window's size.
        EXPECT_EQ(QImage(path).size(), QSize(2 * kScreenshotWidth, 2 * kScreenshotHeight));
        // The plot is drawn at the screen's density.
        EXPECT_EQ(window->view().curveImage().devicePixelRatio(), 2.0);
        // The ribbon's icons come from pictures drawn at the screen's density.
        int buttons = 0;
        for (const QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->icon().isNull() || !button->isVisible()) continue;
            const QPixmap pixmap = button->icon().pixmap(button->iconSize(), 2.0);
            // A wide picture keeps its proportions: it fills the doubled width or height.
            const QSize twice = button->iconSize() * 2;
            EXPECT_TRUE(pixmap.width() == twice.width() || pixmap.height() == twice.height())
                << button->text().toStdString();
            ++buttons;
        }
        EXPECT_GT(buttons, 10);
    }
    QPalette before = QApplication::palette();
};

TEST_F(HiDpiTest, LightAndDarkAtScaleTwo) {
    Take("unit:PUMP-01/point:MNDE-V/measure:SLS-V", "hidpi-light-en");
    QApplication::setPalette(DarkPalette());
    Take("unit:PUMP-01/point:MNDE-V/measure:SLS-V", "hidpi-dark-en");
    Take("unit:PUMP-01", "hidpi-dark-scheme-en");
}

}  // namespace
}  // namespace tandrel::gui::testing
