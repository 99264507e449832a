#pragma once
// The mouse, wheel and keys of the analysis view: picking a recording in a
// trend or waterfall, placing the cursor and the marker, dragging the
// peak-cursor threshold, skewing a waterfall with the right button, zooming
// with the wheel, the tag menu, and the keys that step the cursor or the
// recording. It watches the view as an event filter and works on the view's
// state through the core's cursor, zoom and trend operations.
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <string>

#include "storage/ObjectKey.h"
#include "storage/SchemeRecords.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

class MainView;

class ViewInput : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<CTandrelDoc*()> document;               // the open database, or null
        std::function<void(const std::string&)> log;          // an operation log line
        std::function<void()> cursorsChanged;                 // the cursor pane follows
        std::function<void(int item, int channel)> showData;  // property pane on a recording
        std::function<void()> reselect;                       // select the current recording again
        std::function<void(const QPoint& global)> tagMenu;    // the "Tag" context menu
        // The property pane's edit copy of the placement being edited (null
        // when the pane shows none), and the news that a drag changed it.
        std::function<PointInSchemRecord*()> placementBuffer;
        std::function<void()> placementEdited;
        // Selects the node of the address in the tree (a point double-clicked on a scheme).
        std::function<void(const ObjectAddress&)> selectNode;
    };

    ViewInput(MainView& view, Hooks hooks, QObject* parent = nullptr);

    // The operations behind commands and keys; each repaints and tells the
    // cursor pane when something moved.
    void stepLeft();
    void stepRight();
    void nextData();
    void previousData();
    void toggleMarker();
    void showCurrent();
    // Acts on key bits (KeyFlags) in their order: up, down, left, right,
    // enter, page up, page down.
    void keys(uint32_t flags);
    // The hovered tag is deleted (the "Tag" menu's entry).
    bool deleteHoveredTag();
    bool hasHoveredTag() const;

    // Event entry points (also used by tests, in view coordinates).
    void leftPress(const QPoint& pos, bool shift);
    void leftRelease();
    void mouseMove(const QPoint& pos);
    void rightPress(const QPoint& pos);
    void rightRelease(const QPoint& pos, const QPoint& global);
    void wheel(int delta, bool shift);
    void doubleClick(const QPoint& pos);
    void leave();
    void focusLost();

    bool thresholdDragging() const { return m_thresholdDrag; }
    bool schemeDragging() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void afterCursorMove(bool showProperties);
    void commitSkew();
    void updateThresholdOffset();
    bool pickTrend(const QPoint& pos, bool shift);
    bool pickWaterfall(const QPoint& pos);
    bool placeCursor(const QPoint& pos, bool shift);
    bool pickTag(const QPoint& pos, bool shift);
    void log(const std::string& line);
    // The scheme displays: pressing on the edited placement's anchor or field,
    // dragging it, and storing the new position in the pane's edit copy.
    void schemePress(const QPoint& pos);
    void schemeDragTo(const QPoint& pos);
    void schemeRelease();
    void cancelSchemeDrag();

    MainView& m_view;
    Hooks m_hooks;
    QTimer m_keyTimer;
    QPoint m_mouse{0, 0};
    // Threshold drag: where it began and the pointer offset (start - current).
    bool m_thresholdDrag = false;
    QPoint m_dragStart{0, 0};
    int m_pointerY = 0;
    // Right-button waterfall skew.
    bool m_skewDrag = false;
    QPoint m_skewStart{0, 0};
    // Where the drag of a placement's anchor or field began.
    QPoint m_schemeDragStart{0, 0};
};

}  // namespace tandrel::gui
