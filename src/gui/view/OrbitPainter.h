#pragma once
// The orbit: the two channels of a waveform plotted against each other (the
// selected channel up, the other across) on one scale, so that the path of
// the shaft in its bearing shows true to shape. Its waterfall stands the
// orbits of several recordings one behind the other.
#include <QRect>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// The largest distance from the centre over the item's points; 0 when the
// item lacks a channel or has no finite point.
double OrbitRadius(const AnalysisItem& item);

// Draws the orbit of item `item` in the square that fits `area` (labels
// outside it when `withLabels`). Returns the square, empty when the item
// does not hold both channels.
QRect DrawOrbitOf(PaintContext& ctx, int item, const QRect& area, bool withLabels);

void DrawOrbit(PaintContext& ctx);
void DrawOrbitWaterfall(PaintContext& ctx);

class OrbitPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawOrbit(ctx); }
};

class OrbitWaterfallPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawOrbitWaterfall(ctx); }
};

}  // namespace tandrel::gui
