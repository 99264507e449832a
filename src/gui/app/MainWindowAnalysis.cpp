// The cursor values pane beside the view.
#include "app/MainWindow.h"
#include "view/CursorPane.h"

namespace tandrel::gui {

CursorPane& MainWindow::cursorValues() {
    return *static_cast<CursorPane*>(m_cursorPane);
}

void MainWindow::RefreshCursorPane() {
    cursorValues().refresh();
}

void MainWindow::RebuildCursorPane() {
    cursorValues().rebuild();
}

}  // namespace tandrel::gui
