#pragma once
// What every display of the analysis view implements, and what it hands back
// to the input handlers. The view draws a display in two layers: paint()
// draws everything that depends on data, zoom, size and settings into a
// cached image; paintCursorLayer() draws what follows the cursor (cursor,
// marker, harmonic, sideband and threshold marks) over a copy of that image,
// so that moving the cursor never redraws thousands of curve points.
#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "analysis/SchemeDisplay.h"

namespace tandrel::gui {

// The boxes of the tag pictures drawn of one item, per channel and slot. Few
// items carry tags: a box for every slot of every item would make the hits
// of a long trend tens of megabytes to clear on every paint.
class TagBoxes {
  public:
    // The box of the tag in `slot` of `channel`; empty when it was not drawn.
    QRect at(int channel, int slot) const {
        for (const Box& b : m_boxes)
            if (b.channel == channel && b.slot == slot) return b.rect;
        return {};
    }
    void set(int channel, int slot, const QRect& rect) {
        for (Box& b : m_boxes)
            if (b.channel == channel && b.slot == slot) {
                b.rect = rect;
                return;
            }
        m_boxes.push_back({channel, slot, rect});
    }

  private:
    struct Box {
        int channel = 0, slot = 0;
        QRect rect;
    };
    std::vector<Box> m_boxes;
};

// Where one item was drawn, in view pixels. The mouse handlers turn a pixel
// into a point index with it: index = zoomStart + (x - originX) / xScale and a
// value with value = yMin + (baselineY - y) / yScale (baselineY is the pixel
// of yMin, the plot's bottom; for symmetric plots still the bottom).
struct ItemHits {
    QRect panelRect;                     // the item's plot area (its own plane in a waterfall)
    std::array<int, 2> originX{0, 0};    // per channel: x of point zoomStart
    std::array<int, 2> baselineY{0, 0};  // per channel: y of yMin
    double xScale = 0;                   // pixels per point
    double yScale = 0;                   // pixels per Y unit
    bool drawn = false;                  // false: the item was not drawn in this paint
    std::array<QRect, 2> trendPoint;     // per channel: the trend point's box
    std::array<QRect, 2> trendHint;      // per channel: the data hint box of the trend
    TagBoxes tags;                       // per channel and slot: the tag picture
    QRect traceLabel;  // a waterfall's name of the item's trace (its date); empty: not named
};

// What the last paint of a scheme display drew: one hit per label field (view
// pixels, for the double click), the highlighted placement as laid out on its
// panel and that panel's corner (for the drags), and the stacked block's height.
struct SchemeHits {
    std::vector<PlacementHit> placements;
    bool highlightedDrawn = false;
    PlacementGeometry highlighted;      // panel pixels
    PlacementPosition highlightedFrom;  // its drawn position before a drag moved it
    QPoint panelOrigin{0, 0};           // of the highlighted placement's panel
    int panelCount = 0;
    unsigned scrollRange = 0;  // height of the stacked panels
    int clientHeight = 0;      // the height the panels were laid out in
};

// The hit rectangles of the last paint. Empty rectangles mean "not drawn".
struct ViewHits {
    std::array<QRect, 2> channelBoxes;  // the title block's boxes of channels A and B
    QRect plotRect;                     // the plot area of the last frame
    QRect thresholdHandle;              // the threshold line's handle (or its arrow)
    std::vector<ItemHits> items;        // one per DrawState item
    SchemeHits scheme;

    void reset(int itemCount) {
        scheme = {};
        channelBoxes = {};
        plotRect = {};
        thresholdHandle = {};
        items.assign(static_cast<size_t>(std::max(0, itemCount)), ItemHits{});
    }
    ItemHits* item(int i) {
        return i >= 0 && i < static_cast<int>(items.size()) ? &items[static_cast<size_t>(i)]
                                                            : nullptr;
    }
    const ItemHits* item(int i) const {
        return i >= 0 && i < static_cast<int>(items.size()) ? &items[static_cast<size_t>(i)]
                                                            : nullptr;
    }
};

// What the mouse is over or dragging; the input handlers fill it, the
// painters only read it (hints, the tag under the mouse, the waterfall skew
// while the right button is held).
struct ViewHover {
    QPoint mouse{-1, -1};
    int tagItem = -1, tagChannel = -1, tagSlot = -1;  // the tag under the mouse
    int trendItem = -1, trendChannel = -1;            // the trend point under the mouse
    QPointF waterfallDrag{0, 0};  // skew offsets (fractions of the area) of a drag
    // The anchor or field of the edited placement being dragged, and the
    // offset (start minus current pointer, limited to the picture).
    SchemeDragTarget schemeDrag = SchemeDragTarget::None;
    DragOffset schemeDragOffset;
};

struct PaintContext {
    QPainter& painter;
    DrawState& state;
    QRect area;  // the view below the title block
    ViewHits& hits;
    const ViewHover& hover;
    QFont marksFont;       // "The marks font"
    QFont valuesFont;      // "The values font"
    QFont signaturesFont;  // "The signatures font"
};

class DisplayPainter {
  public:
    virtual ~DisplayPainter() = default;
    // Draws the display into ctx.area and fills ctx.hits.
    virtual void paint(PaintContext& ctx) = 0;
    // Draws what follows the cursor over the image paint() made. The hits of
    // that paint are still in ctx.hits; only the threshold handle may change.
    virtual void paintCursorLayer(PaintContext& ctx) { (void)ctx; }
    // False: the display draws its cursors in paint(), so a cursor move
    // repaints everything.
    virtual bool hasCursorLayer() const { return false; }
    // True: the display draws without loaded recordings (schemes, a balancing
    // job); schemes under the selection's heading instead of the title block
    // of recordings.
    virtual bool drawsWithoutItems() const { return false; }
};

// The painter of the state's display mode and switches; nullptr for the
// kinds the view does not draw with a painter of its own choice (schemes,
// which the view makes with its scheme source; none).
std::unique_ptr<DisplayPainter> PainterFor(const DrawState& state);

}  // namespace tandrel::gui
