#pragma once
// The main view. It draws what the tree has selected inside the plot frame
// of the program settings (background, title block, axes and grid), and,
// while long work runs, nothing but the progress panel. The displays of
// recorded data, schemes and balancing jobs paint into the same frame.
//
// The analysis state (items, mode, switches, zoom, cursor) lives here; who
// changes it says what changed: stateChanged() after data, mode, zoom,
// channel or settings changes (everything is drawn again), cursorChanged()
// after cursor, marker, threshold, band or hover changes (only the cursor
// layer is drawn again, over the cached picture of the curves).
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "view/DisplayPainter.h"
#include "view/SchemePainter.h"

class QScrollBar;

namespace tandrel::gui {

class MainView : public QWidget {
    Q_OBJECT
  public:
    // A view of its own state (pictures, tests), or of state kept elsewhere
    // (the workbench's loaded recordings), which must outlive the view.
    explicit MainView(QWidget* parent = nullptr);
    explicit MainView(DrawState& shared, QWidget* parent = nullptr);

    // The progress panel: a percent of 0 or more shows a bar, below 0 the
    // text alone. While it is shown the view draws nothing else.
    void setProgress(int percent, const QString& text);
    void endProgress();
    bool progressActive() const { return m_progressActive; }
    int progressPercent() const { return m_progressPercent; }
    QString progressText() const { return m_progressText; }

    // What is selected: the kind's name, the names along its path, and
    // whether the kind is shown as a plot.
    void showSelection(const QString& kindName, const QString& path, bool plot);
    void clearSelection();
    QString heading() const;
    bool showsPlotFrame() const { return m_plot; }

    // Draws the whole view into any painter (the screen, a printer).
    void paintTo(QPainter& painter, const QRect& area) const;

    // The analysis state. With no items, or a mode without a display, the
    // view draws the selection heading and an empty frame.
    DrawState& state() { return *m_state; }
    const DrawState& state() const { return *m_state; }
    void stateChanged();
    void cursorChanged();

  Q_SIGNALS:
    // After stateChanged() and cursorChanged(): whoever shows states that
    // follow the view (the ribbon's buttons) asks them again.
    void changed();

  public:
    // Where the last paint put things, for the mouse handlers.
    const ViewHits& hits() const { return m_hits; }
    // What the mouse is over or dragging; set it, then call cursorChanged()
    // (or stateChanged() for a waterfall skew drag, which moves every curve).
    ViewHover& hover() { return m_hover; }

    // The cached picture of everything but the cursor layer, and how many
    // times it was drawn (a cursor move must not draw it again).
    const QImage& curveImage() const { return m_cache; }
    int curveImageRenders() const { return m_cacheRenders; }

    // Where the scheme displays read the database and the property pane's edits.
    void setSchemeSource(SchemeSource source);
    // The picture of the last paint that "Image to the clipboard" hands over:
    // the scheme panels alone in modes 1 and 2, else the whole view.
    QImage keptPicture();
    // The stacked schemes' scroll bar (shown while they do not fit).
    QScrollBar& schemeScrollBar() { return *m_schemeScroll; }
    // The schemes' horizontal scroll bar (shown while the view is narrower than a panel).
    QScrollBar& schemeHorizontalScrollBar() { return *m_schemeAcross; }
    // The height the stacked schemes are laid out in: the view below the
    // heading, above the horizontal scroll bar when it is shown.
    int schemeClientHeight() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The display of the state's mode: a recordings display, a scheme display, or none.
    std::unique_ptr<DisplayPainter> makePainter() const;
    void updateSchemeScroll();
    void paintProgress(QPainter& painter, const QRect& area) const;
    int paintTitle(QPainter& painter, const QRect& area) const;
    void paintFrame(QPainter& painter, const QRect& area) const;
    // Background, title block and the display's base layer; true when a
    // display painter drew it (and then owns the cursor layer).
    bool paintBase(QPainter& painter, const QRect& area, DisplayPainter* display, ViewHits& hits,
                   int& bodyTop) const;
    void paintCursor(QPainter& painter, const QRect& area, DisplayPainter* display, ViewHits& hits,
                     int bodyTop) const;
    QFont settingsFont(int index) const;

    bool m_progressActive = false;
    int m_progressPercent = 0;
    QString m_progressText;
    QString m_kindName;
    QString m_path;
    bool m_plot = false;

    // Painting records the Y range it chose in the state, even a const
    // paint (printing); the screen's hit rectangles come from screen paints.
    DrawState m_ownState;
    DrawState* m_state;
    mutable ViewHits m_hits;
    ViewHover m_hover;
    std::unique_ptr<DisplayPainter> m_display;
    QImage m_cache;
    bool m_cacheValid = false;
    int m_cacheRenders = 0;
    mutable std::vector<std::pair<int, QFont>> m_fonts;  // settings fonts by index
    mutable int m_bodyTop = 0;  // the title block's height in the last screen paint
    SchemeSource m_schemeSource;
    QScrollBar* m_schemeScroll = nullptr;
    QScrollBar* m_schemeAcross = nullptr;
    // The strips the shown scroll bars take at the right and bottom edges;
    // the displays are drawn in the rest.
    int m_barRight = 0;
    int m_barBottom = 0;
};

}  // namespace tandrel::gui
