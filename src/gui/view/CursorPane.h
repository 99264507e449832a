#pragma once
// The "Cursors" pane: the numbers behind the cursor tools (positions and
// values of cursor and marker, their difference, the band level, harmonic,
// subharmonic and sideband cursors, and in trend mode the values of the
// current and the marked data set) for the channel chosen on its toolbar.
// The rows come from the core (CursorPanelRows); the pane only shows them.
#include <QDockWidget>
#include <QStringList>
#include <functional>
#include <vector>

#include "analysis/CursorPanel.h"

class QAction;
class QToolBar;
class QTreeWidgetItem;

namespace tandrel {
struct DbSettings;
}

namespace tandrel::gui {

class PropertyGrid;

class CursorPane : public QDockWidget {
    Q_OBJECT
  public:
    // Where the rows come from: the view's state, and the database settings
    // (the 0 dB levels of trend differences); either may give nullptr.
    using StateSource = std::function<const DrawState*()>;
    using SettingsSource = std::function<const DbSettings*()>;

    explicit CursorPane(QWidget* parent = nullptr);

    void setSources(StateSource state, SettingsSource settings);
    // The channel buttons "Channel A" and "Channel B" of the pane's toolbar
    // (commands of the main window, which also checks them).
    void setChannelActions(QAction* channelA, QAction* channelB);

    int channel() const { return m_channel; }
    // Chooses the channel shown; rebuilds the rows.
    void setChannel(int channel);

    // "label\tvalue" per row as shown, group titles as "[title]" lines (for
    // tests and the clipboard).
    QStringList rows() const;
    // The shown value of the first row of `group` with `label`; null when none.
    QString value(int group, const QString& label) const;
    PropertyGrid& grid() { return *m_grid; }
    // How many times the rows were built anew (a refresh only rewrites values).
    int rebuilds() const { return m_rebuilds; }

  public Q_SLOTS:
    // Recreates the rows for the current data and shown tools.
    void rebuild();
    // Rewrites the values after a cursor, marker, peak or channel operation;
    // rows that came or went (a tool switched, a marker set) rebuild the grid.
    void refresh();

  private:
    std::vector<PanelRow> currentRows() const;
    static bool sameShape(const std::vector<PanelRow>& a, const std::vector<PanelRow>& b);

    PropertyGrid* m_grid;
    QToolBar* m_toolBar;
    StateSource m_state;
    SettingsSource m_settings;
    int m_channel = 0;
    std::vector<PanelRow> m_shown;
    std::vector<QTreeWidgetItem*> m_items;  // the value row of each shown row
    int m_rebuilds = 0;
};

}  // namespace tandrel::gui
