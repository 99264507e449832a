#pragma once
// 1/3-octave band levels as bars, one band beside the next with the band's
// centre frequency below it, and their waterfall, in which every recording's
// bars stand in their own plane.
#include <QRect>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// The pixel span [left, right] of the bar of `band` on `channel` in a plot
// `plotLeft`..+`plotWidth` wide, for one channel shown (centred) or both
// (A at the band's left edge, B ending at its right edge).
struct BarSpan {
    int left = 0;
    int right = 0;
};
BarSpan OctaveBarSpan(int plotLeft, int plotWidth, int band, int channel, bool bothShown);

void DrawOctaveBars(PaintContext& ctx);
void DrawOctaveWaterfall(PaintContext& ctx);

class OctaveBarsPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawOctaveBars(ctx); }
};

class OctaveWaterfallPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawOctaveWaterfall(ctx); }
};

}  // namespace tandrel::gui
