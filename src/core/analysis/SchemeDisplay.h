#pragma once
// The scheme display without a window: which schemes a selection shows, where
// their panels go and how they scroll, where each placed point's label field,
// anchor and connecting line lie on a panel, which field a double click hits,
// and the rules of dragging the anchor or the field of the placement being
// edited. The desktop view measures texts and icons and draws what these give.
//
// Nothing here writes the database: positions outside the picture are drawn
// corrected, and a correction is stored only when the user saves the
// placement's page.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/ObjectKey.h"
#include "storage/SchemeRecords.h"

namespace tandrel {

class CTandrelDoc;
class ProgramSettings;

// Where positions may lie on a 496 x 377 picture.
inline constexpr int kAnchorMin = 4;
inline constexpr int kAnchorMaxX = kPictureWidth - 4;   // 492
inline constexpr int kAnchorMaxY = kPictureHeight - 4;  // 373
inline constexpr int kFieldMin = 14;
inline constexpr int kFieldMaxX = kPictureWidth - 14;   // 482
inline constexpr int kFieldMaxY = kPictureHeight - 14;  // 363

// A rectangle in pixels: the left and top pixel, width and height.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(int px, int py) const {
        return !empty() && px >= x && px < x + w && py >= y && py < y + h;
    }
    PixelRect translated(int dx, int dy) const { return {x + dx, y + dy, w, h}; }
    bool operator==(const PixelRect&) const = default;
};

// What the selection says about the schemes to show (record indexes; 0 none).
struct SchemeSelection {
    uint32_t unitIndex = 0;         // the unit whose schemes are shown
    uint32_t schemeIndex = 0;       // the scheme of the single-scheme display
    uint32_t highlightedPoint = 0;  // point record whose placement is highlighted
    uint32_t placementIndex = 0;    // the placement being edited
    bool placementEditOn = false;   // its anchor and field may be dragged
    uint16_t routeId = kNoId;       // stacked schemes of a route: the route's ID
    uint16_t routePointId = kNoId;  // ... only the schemes placing this point of it
    unsigned scrollPos = 0;         // vertical scroll of the stacked panels
    unsigned scrollRange = 0;       // their total height, from the last paint
    unsigned scrollX = 0;           // horizontal scroll of panels wider than the view
};

// The schemes a display mode shows, in record order: the selected scheme
// (mode 1), the live schemes of the unit (mode 2), or the live schemes of the
// unit that place a point the route takes (mode 3; with a route point, that
// point alone). The route's schemes are found from the assignments each
// time; no mark is written into the scheme records.
std::vector<uint32_t> SchemesShown(CTandrelDoc& doc, int displayMode, const SchemeSelection& sel);

// ---- Panels ------------------------------------------------------------------------

struct PanelLayout {
    int left = 0;
    std::vector<int> tops;  // one per panel, in the order of the schemes
    int total = 0;          // 377 n + gap (n - 1)
    bool scrolled = false;  // the block is higher than the client and scrolls
};

// The left edge of the panels: centred in a client at least a panel wide; a
// narrower client shows them from `scrollX` pixels in (0: their left edge),
// so that every field can be scrolled to instead of being cut at both sides.
int PanelLeft(int clientWidth, unsigned scrollX);
// The largest useful horizontal scroll: how much wider a panel is than the client.
unsigned MaxScrollX(int clientWidth);

// The single scheme, centred in the client area (horizontally as PanelLeft).
PanelLayout LayoutSinglePanel(int clientWidth, int clientHeight, unsigned scrollX = 0);
// n stacked panels with `gap` between them: centred as a block when they fit,
// else from -scrollPos; horizontally as PanelLeft.
PanelLayout LayoutStackedPanels(int count, int gap, int clientWidth, int clientHeight,
                                unsigned scrollPos, unsigned scrollX = 0);

// The wheel over stacked panels: a twentieth of the client height per turn,
// down (negative delta) at most to range - client height, up to 0.
unsigned WheelScroll(unsigned scrollPos, int delta, unsigned scrollRange, int clientHeight);
// The largest useful scroll position.
unsigned MaxScroll(unsigned scrollRange, int clientHeight);

// ---- One placed point --------------------------------------------------------------

struct PlacementPosition {
    int fieldX = 0, fieldY = 0;    // centre of the label field
    int anchorX = 0, anchorY = 0;  // centre of the anchor mark
    bool operator==(const PlacementPosition&) const = default;
};
PlacementPosition PositionOf(const PointInSchemRecord& r);
// Field x to 14..482, y to 14..363, anchor x to 4..492, y to 4..373.
PlacementPosition Corrected(PlacementPosition p);

// The narrowest highlight drawn round the highlighted placement, whatever
// "Highlighted width" says (its default of 1 is too faint to find the point).
inline constexpr int kMinHighlightedWidth = 3;

// The sizes of the drawing settings that shape a placement.
struct SchemeStyle {
    int fieldIndent = 2;       // "Field indent"
    int textIndent = 3;        // "Text indent"
    int iconGap = 3;           // "Indent between the icons"
    int anchorRadius = 8;      // "Anchor radius"
    int highlightedWidth = 1;  // "Highlighted width"
    static SchemeStyle From(const ProgramSettings& settings);
};

// What the view measured: the name's text and one icon.
struct FieldMetrics {
    int textWidth = 0, textHeight = 0;
    int iconWidth = 16, iconHeight = 16;
};

// A placement on its panel (panel pixels).
struct PlacementGeometry {
    PlacementPosition position;      // corrected, drag applied
    bool twoIcons = false;           // a vibration point: status with kind, status with direction
    PixelRect field;                 // the label field
    PixelRect highlightField;        // the field widened by the highlighted width
    PixelRect anchor;                // the anchor circle's box
    PixelRect highlightAnchor;       // the highlight disc under it
    int lineEndX = 0, lineEndY = 0;  // the field corner the line from the anchor ends at
    int firstIconX = 0, secondIconX = 0, iconY = 0;
    PixelRect text;  // the part of the field right of the icons; the name is centred in it
};

PlacementGeometry LayoutPlacement(PlacementPosition position, uint8_t pointKind,
                                  const FieldMetrics& metrics, const SchemeStyle& style);

// A placement of a scheme as the display needs it, copied out of the tables.
struct SchemePlacement {
    uint32_t placementIndex = 0;
    uint32_t pointIndex = 0;
    uint16_t pointId = 0;
    uint8_t kind = 0;
    uint8_t direction = 0;
    uint8_t statusPicture = 0;  // frame of the status strip
    std::string label;          // UTF-8, "^" shown as a superscript two
    PointInSchemRecord record{};
};
// The live placements of the scheme whose point is live, in record order.
std::vector<SchemePlacement> PlacementsOf(CTandrelDoc& doc, uint32_t schemeIndex);

// ---- Double click ------------------------------------------------------------------

// One drawn label field (view pixels) and the point it shows.
struct PlacementHit {
    PixelRect rect;
    uint16_t pointId = 0;
};
// The first hit holding the pixel; -1 when none does.
int FindPlacementHit(const std::vector<PlacementHit>& hits, int x, int y);

// The address of the point node (kind 41) of a point of the unit, and the log
// line of selecting it from a scheme; an empty address when the point is gone.
ObjectAddress SchemePointAddress(CTandrelDoc& doc, uint32_t unitIndex, uint16_t pointId,
                                 std::string* logLine = nullptr);

// ---- Dragging the edited placement ----------------------------------------------------

enum class SchemeDragTarget { None, Anchor, Field };

// Which mark of the highlighted placement a press at (x, y) panel pixels
// takes: the anchor first, then the field.
SchemeDragTarget DragTargetAt(const PlacementGeometry& highlighted, int x, int y);

// The drag offset (start minus current pointer) limited so that the dragged
// position minus the offset stays within its bounds.
struct DragOffset {
    int x = 0, y = 0;
    bool operator==(const DragOffset&) const = default;
};
DragOffset LimitDragOffset(SchemeDragTarget target, const PlacementPosition& from, DragOffset raw);
// The position while dragging: the target moved by minus the offset.
PlacementPosition Dragged(PlacementPosition from, SchemeDragTarget target, DragOffset offset);

// Release: the dragged position goes into the edit buffer of the placement
// (not the table), from the drawn (corrected) position, kept within bounds.
// The log line names the point, the new position, the scheme and the unit.
void CommitDrag(CTandrelDoc& doc, PointInSchemRecord& buffer, SchemeDragTarget target,
                DragOffset offset, std::string* logLine = nullptr);

}  // namespace tandrel
