#pragma once
// The balancing display: a legend of the runs, one polar diagram of the run
// vectors per measuring point in use and one of the correcting weights per
// correction plane in use. What is drawn, and where, comes from
// analysis/BalancingLayout.h; this only paints it.
#include "view/DisplayPainter.h"

namespace tandrel::gui {

// Where the legend's two columns stand: each a text, right-aligned, and the
// run's swatch after it. The left swatch stands at a quarter of the width and
// the right one at three quarters while the texts fit before them; texts too
// wide for that (longer words in another language) move the columns apart,
// the legend centred as a whole; in a narrow area the swatches give up to
// half their width first, and only what the area cannot hold even then is
// shortened.
struct LegendPlaces {
    int leftText = 0, leftTextWidth = 0, leftSwatch = 0;
    int rightText = 0, rightTextWidth = 0, rightSwatch = 0;
    int swatchWidth = 0;
};
LegendPlaces PlaceLegend(int left, int width, int leftTextWidth, int rightTextWidth,
                         int swatchWidth, int gap);

class BalancingPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override;
    bool drawsWithoutItems() const override { return true; }
};

}  // namespace tandrel::gui
