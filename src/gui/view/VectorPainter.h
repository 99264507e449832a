#pragma once
// The vector diagram of amplitude/phase data: per shown channel a circle with
// the phase of the first harmonic as an arrow (0 degrees up, clockwise) and
// the amplitude and phase written beside it.
#include <QPointF>
#include <QRect>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// The tip of the arrow of phase `degrees` on a circle of radius r around c.
QPointF PhaseTip(const QPointF& c, double r, double degrees);

void DrawVector(PaintContext& ctx);

class VectorPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawVector(ctx); }
};

}  // namespace tandrel::gui
