#pragma once
// The trend: the recordings of a measure over time, one Y label column per
// shown series, points joined by lines, the current and marker recordings
// picked out by vertical lines, and the data hints of the current recording
// and of the point under the mouse.
#include <QLine>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <memory>
#include <vector>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// Where the trend's plot and its time window lie; the input handlers use
// the same mapping to turn a mouse X into a time.
struct TrendGeometry {
    QRect plot;
    double timeStart = 0;
    double timeSpan = 0;
    bool valid() const;  // a plot with room and a time window to map
    double x(double t) const {
        return plot.left() + (t - timeStart) / timeSpan * (plot.right() - plot.left());
    }
};

// The plot area of the trend in `area` for the state (the same numbers as
// DrawTrend lays out), without drawing.
TrendGeometry TrendLayout(const PaintContext& ctx);

void DrawTrend(PaintContext& ctx);

// What a trend keeps between repaints: the values it read of its items and
// the series reduced to the plot's pixels, used again while the items, the
// shown series, the zoom and the plot stay as they were. A painter is made
// anew whenever the view's state changes, and its cache with it.
struct TrendCache;
void DrawTrend(PaintContext& ctx, TrendCache& cache);

// The data hint box of an item: its lines (both channels when the item
// holds both and both are shown and it is the current item) placed beside
// `anchor` inside `bounds`. Returns the box drawn.
QRect DrawTrendHint(PaintContext& ctx, int item, int channel, const QPoint& anchor,
                    const QRect& bounds);

// Upright whole-pixel strokes (x1 == x2) with the painter's pen and without
// smoothing, as QPainter::drawLines draws them. The strokes of a dense trend
// are many and long: with an opaque solid pen one pixel wide on an image the
// painter maps one to one, they are written straight into its pixels.
void DrawUprightStrokes(QPainter& p, const std::vector<QLine>& strokes);

class TrendPainter : public DisplayPainter {
  public:
    TrendPainter();
    ~TrendPainter() override;
    void paint(PaintContext& ctx) override { DrawTrend(ctx, *m_cache); }

  private:
    std::unique_ptr<TrendCache> m_cache;
};

}  // namespace tandrel::gui
