#pragma once
// The waterfall of several spectra or waveforms: every item in its own plane,
// the first at the back, each later one shifted down and to the left, over a
// back plane grid whose lines run on diagonally to the front.
#include <QRect>

#include <functional>
#include <vector>

#include "view/DisplayPainter.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {

// The planes of a waterfall in an area.
struct WaterfallLayout {
    QRect back;          // the back plane (item 0)
    double stepX = 0;    // shift of each later item (negative: to the left)
    double stepY = 0;    // (positive: down)
    int depthX = 0;      // G: the whole horizontal depth
    int depthY = 0;      // H: the whole vertical depth
    int labelWidth = 0;  // the Y label column
    // The traces named right of their planes (item indexes, back to front),
    // how far right of a plane's corner a name starts, and its width.
    std::vector<int> named;
    bool namesWithTime = false;  // the dates alone would not tell two traces apart
    bool stacked = false;        // seen flat: the names one under the other
    int nameIndent = 0;
    int nameWidth = 0;

    // The plane of item k.
    QRect plane(int k) const;
    // The plane nearest the viewer (where the labels go).
    QRect front() const { return back.translated(-depthX, depthY); }
};

// The skews in effect: the state's, moved by the drag offsets and kept in
// 0..0.4 (X) and 0..0.6 (Y).
double WaterfallSkewX(const DrawState& s, const ViewHover& hover);
double WaterfallSkewY(const DrawState& s, const ViewHover& hover);

// The traces a waterfall names, back to front, when each later plane stands
// `stepY` pixels below the one before: every k-th, k keeping the names a text
// line apart, and always the front one, which takes the place of the last
// named before it when the two would touch. None when the planes stand on
// one another (2D display; the layout then lists the names one under the
// other instead); a single trace is named.
std::vector<int> NamedTraces(int count, double stepY, int textHeight);

// Lays out the planes of a waterfall in ctx.area: the depth from the skews,
// the Y range that `setRange(plotHeight)` puts into the state, the label
// column, and the back plane up to `rightIndent` pixels from the right edge,
// and further in by the width of the traces' names (the dates), which stand
// right of each named plane's bottom corner.
// The front plane becomes the plot the input handlers know. False when the
// planes would be narrower than minWidth or lower than minHeight.
bool LayOutWaterfall(PaintContext& ctx, const FrameMetrics& m,
                     const std::function<void(int plotHeight)>& setRange, int rightIndent,
                     int minWidth, int minHeight, WaterfallLayout& lay);
// The back plane's grid (no vertical lines for nx 0), each line continued
// diagonally to the front plane, and the box edges of both planes.
void DrawWaterfallBox(QPainter& p, const WaterfallLayout& lay, int nx, int ny);
// The names of the named traces beside their planes; the current item's in
// bold, a comparison's in each recording's own colour.
void DrawTraceNames(PaintContext& ctx, const WaterfallLayout& lay);

class WaterfallPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override;
    void paintCursorLayer(PaintContext& ctx) override;
    bool hasCursorLayer() const override { return true; }
};

}  // namespace tandrel::gui
