#pragma once
// A dockable pane whose contents come with a later part of the program (the
// data filter, the cursor values): it already docks, hides, shows and keeps
// its place, and says plainly that it has nothing to show yet.
#include <QDockWidget>

namespace tandrel::gui {

class PlaceholderPane : public QDockWidget {
    Q_OBJECT
  public:
    PlaceholderPane(const QString& title, const QString& objectName, QWidget* parent = nullptr);
};

}  // namespace tandrel::gui
