#pragma once
// The balancing display: a legend of the runs, one polar diagram of the run
// vectors per measuring point in use and one of the correcting weights per
// correction plane in use. What is drawn, and where, comes from
// analysis/BalancingLayout.h; this only paints it.
#include "view/DisplayPainter.h"

namespace tandrel::gui {

class BalancingPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override;
    bool drawsWithoutItems() const override { return true; }
};

}  // namespace tandrel::gui
