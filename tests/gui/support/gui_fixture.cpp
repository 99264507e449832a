#include "gui/support/gui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace tandrel::gui::testing {

std::unique_ptr<MainWindow> StartWindow(const QString& database) {
    MainWindow::Options options;
    options.watchInstrument = false;
    auto window = std::make_unique<MainWindow>(options);
    window->StartWith(database);
    return window;
}

void Screenshot(QWidget& widget, const char* name) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOT_DIR)));
    widget.show();
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(
        QStringLiteral(TANDREL_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name))));
}

QModelIndex ChildLabelled(const QAbstractItemModel& model, const QModelIndex& parent,
                          const QString& label) {
    for (int r = 0; r < model.rowCount(parent); ++r)
        if (model.index(r, 0, parent).data().toString() == label) return model.index(r, 0, parent);
    return {};
}

}  // namespace tandrel::gui::testing
