/*
 * Helpers that the GUI tests share: a main window started on a database without watching for the
 * instrument, screenshots written into the screenshot folder, a dark palette, and a lookup of a
 * model's child by the text it shows.
 */
#include "gui/support/gui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace tandrel::gui::testing {

std::unique_ptr<MainWindow> StartWindow(const QString& database) {
    MainWindow::Options options;
    // The options go to the constructor, so watching is off before the window exists.
    options.watchInstrument = false;
    auto window = std::make_unique<MainWindow>(options);
    window->StartWith(database);
    return window;
}

// Shows the widget and runs pending events first, so that the grab holds its laid-out contents; a
// failed save is reported with EXPECT and the test goes on.
void Screenshot(QWidget& widget, const char* name) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    widget.show();
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(ScreenshotPath(QLatin1String(name))));
}

QString ScreenshotPath(const QString& name) {
    return QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(name);
}

QPalette DarkPalette() {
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
    return dark;
}

QModelIndex ChildLabelled(const QAbstractItemModel& model, const QModelIndex& parent,
                          const QString& label) {
    // Checks column 0 row by row and returns the first row whose text equals the label exactly.
    for (int r = 0; r < model.rowCount(parent); ++r)
        if (model.index(r, 0, parent).data().toString() == label) return model.index(r, 0, parent);
    return {};
}

}  // namespace tandrel::gui::testing
