// Pictures of the ribbon for people to look at: the data category, the
// widest, at the common screen widths in both languages, and the whole
// window at the narrowest. They are written to build/screenshots.
#include <QApplication>
#include <QDir>
#include <QImage>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/RibbonLayout.h"
#include "gui/support/gui_fixture.h"

namespace tandrel::gui::testing {
namespace {

// Shot only maps a picture name to ScreenshotPath, so every file lands in the same folder.
class RibbonPicturesTest : public PlantPicturesTest {
  protected:
    static QString Shot(const QString& name) { return ScreenshotPath(name); }
};

TEST_F(RibbonPicturesTest, DataCategoryAtThreeWidthsInBothLanguages) {
    // Two languages times three widths give six ribbon pictures, plus one whole-window picture at
    // 1280 in each language: eight files in all.
    for (const Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        const QString lang =
            language == Language::English ? QStringLiteral("en") : QStringLiteral("ru");
        for (const int width : {1280, 1600, 1920}) {
            // A new window is made for each width and closed at the end of its pass.
            auto window = StartWindow(file("plant.tdf"));
            ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:1/data:1")));
            window->resize(width, 1000);
            window->show();
            QApplication::processEvents();
            QApplication::processEvents();
            const QImage ribbon = window->ribbon().grab().toImage();
            // The grabbed ribbon spans the whole window width.
            EXPECT_EQ(ribbon.width(), width);
            EXPECT_TRUE(
                ribbon.save(Shot(QStringLiteral("ribbon-data-%1-%2").arg(lang).arg(width))));
            if (width == 1280) {
                EXPECT_TRUE(window->grab().save(Shot(QStringLiteral("window-1280-%1").arg(lang))));
            }
            window->close();
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(RibbonPicturesTest, FoldedGroups) {
    // Narrower than a window gets, so that groups fold into drop-downs.
    SetLanguage(Language::Russian);
    auto window = StartWindow(file("plant.tdf"));
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:1/point:1/measure:1/data:1")));
    // A standalone ribbon is built from the window's commands, so it can be made narrower than the
    // window allows while showing the same data category.
    Ribbon strip(window->commands(), RibbonCategories());
    strip.setCategoryVisible(category::kData, true);
    strip.activateCategory(category::kData);
    strip.show();
    bool folded = false;
    // The width shrinks by 10 from 640 and stops as soon as any data group reports Collapsed, or
    // after the last width above 100; that is at most 54 widths, from 640 down to 110.
    for (int width = 640; width > 100 && !folded; width -= 10) {
        strip.resize(width, strip.sizeHint().height());
        QApplication::processEvents();
        QApplication::processEvents();
        for (int g = 0; g < strip.groupCount(category::kData); ++g)
            folded = folded || strip.groupForm(category::kData, g) == GroupForm::Collapsed;
    }
    ASSERT_TRUE(folded);
    EXPECT_TRUE(strip.grab().save(Shot(QStringLiteral("ribbon-data-ru-folded"))));
}

TEST_F(RibbonPicturesTest, APictureTakesTheSizeItIsGiven) {
    auto window = StartWindow(file("plant.tdf"));
    QString error;
    const QString path = Shot(QStringLiteral("window-1280x800-en"));
    // Given an explicit size, WriteScreenshot writes an image of exactly that size; error holds
    // the reason when it fails.
    ASSERT_TRUE(WriteScreenshot(*window, path, error, QSize(1280, 800))) << error.toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(1280, 800));
}

}  // namespace
}  // namespace tandrel::gui::testing
