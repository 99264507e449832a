/*
 * Lays out and paints the waterfall display. LayOutWaterfall turns the skews into a depth and
 * places the back plane, and each later item's plane is shifted from it by a fixed step. paint
 * draws the box and labels, then each item from back to front: it first wipes the area under the
 * item's curves, so a nearer plane hides a farther one, and then draws its curves and tags.
 * NamedTraces picks which planes get a name beside them. The cursor layer is painted separately:
 * it joins the cursor points of all items per channel and takes each item's plane from ctx.hits
 * rather than laying out again.
 */
#include "view/WaterfallPainter.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/AnalysisLoading.h"
#include "analysis/TrendSeries.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "view/CurvePainter.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {
namespace {

// A channel is drawn only when its bit (bit 0 for channel 0, bit 1 for channel 1) is set in
// channelMask and the item carries that channel.
bool Shown(const DrawState& s, const AnalysisItem& item, int c) {
    return (s.channelMask >> c & 1) != 0 && item.hasChannel(c);
}

// The usable samples are the smaller of the stored vector's size and item.count, with a negative
// count taken as zero. For example, count 1024 with 800 stored samples gives 800, so indexing
// stays inside the vector.
int PointsOf(const AnalysisItem& item, int c) {
    return static_cast<int>(
        std::min(item.samplesOf(c).size(), static_cast<size_t>(std::max(0, item.count))));
}

// Paints the background under an item's curves down to its baseline, so that
// a later (nearer) item hides the ones behind it instead of tangling with them.
void HideBehind(PaintContext& ctx, int j, const CurveGeometry& g, const QColor& background) {
    const DrawState& s = ctx.state;
    const AnalysisItem& it = s.items[static_cast<size_t>(j)];
    const int width = g.plot.right() - g.plot.left();
    const int base = g.baseline(s.yMode);
    const double n = g.zoomLength - 1;
    std::vector<QLine> lines;
    lines.reserve(static_cast<size_t>(width));
    // A column is dense when it spans more than two samples. It then covers samples i*n/width to
    // (i+1)*n/width past zoomStart: width 100 and zoomLength 401 (n 400) give column 10 samples 40
    // to 44. Otherwise a column takes the sample under it, found through xScale, and the next one.
    const bool dense = 2 * width < g.zoomLength;
    for (int i = 0; i < width; ++i) {
        int k0 = 0, k1 = 0;
        if (dense) {
            k0 = g.zoomStart + static_cast<int>(i * n / width);
            k1 = g.zoomStart + static_cast<int>((i + 1) * n / width);
        } else {
            k0 = g.zoomStart + static_cast<int>(std::floor(i / g.xScale));
            k1 = k0 + 1;
        }
        float lo = 0, hi = 0;
        bool any = false;
        for (int c = 0; c < 2; ++c) {
            if (!Shown(s, it, c)) continue;
            const auto& v = it.samplesOf(c);
            // last is capped by the usable points, so a zoom window past the end of a short
            // recording reads nothing out of range; non-finite samples are skipped below.
            const int last = std::min(PointsOf(it, c) - 1, k1);
            for (int k = std::max(0, k0); k <= last; ++k) {
                const float x = v[static_cast<size_t>(k)];
                if (!std::isfinite(x)) continue;
                lo = any ? std::min(lo, x) : x;
                hi = any ? std::max(hi, x) : x;
                any = true;
            }
        }
        // A column without any finite sample gets no line, so whatever lies behind stays visible
        // there.
        if (!any) continue;
        // The y values are clamped to one pixel beyond the plot, so huge values still give a
        // bounded line.
        const double top = std::clamp(g.y(hi), g.plot.top() - 1.0, g.plot.bottom() + 1.0);
        const double bottom = std::clamp(g.y(lo), g.plot.top() - 1.0, g.plot.bottom() + 1.0);
        const int x = g.plot.left() + i;
        // Taking the min and max with the baseline makes each line run from the curve's extreme to
        // the baseline, on whichever side the curve lies, so the whole area between curve and
        // baseline is covered.
        lines.emplace_back(x, std::min(static_cast<int>(top), base), x,
                           std::max(static_cast<int>(bottom), base));
    }
    ctx.painter.setPen(QPen(background, 1));
    ctx.painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// Picks the item whose X window and titles label the axes: the current one if it has samples, else
// the first that has any. It returns null when none has samples, and then paint draws nothing at
// all.
const AnalysisItem* LabelItem(const DrawState& s) {
    if (s.current() && s.current()->count > 0) return s.current();
    for (const AnalysisItem& it : s.items)
        if (it.count > 0) return &it;
    return nullptr;
}

// The clip is widened left and right by the cursor marker size (at least 1) and down by one pixel,
// so marks drawn on the plot's edges are not cut off.
QRect ClipOf(const QRect& plane) {
    const int cs = std::max(1, Settings().size(kSizeCursorMarkerSize));
    return plane.adjusted(-cs, 0, cs, 1);
}

}  // namespace

// A stride of ceil(textHeight/stepY) planes keeps names a text line apart. For example, count 9,
// stepY 6 and textHeight 14 give stride 3 and the names 0, 3, 6; the front trace 8 lies only 12
// pixels below 6, so 6 is dropped and the result is 0, 3, 8. A single trace is named before stepY
// is checked, and a stepY that is not positive (or NaN) names none.
std::vector<int> NamedTraces(int count, double stepY, int textHeight) {
    std::vector<int> named;
    if (count <= 0) return named;
    if (count == 1) return {0};
    if (!(stepY > 0) || textHeight <= 0) return named;
    const int stride = std::max(1, static_cast<int>(std::ceil(textHeight / stepY)));
    for (int j = 0; j < count; j += stride) named.push_back(j);
    const int front = count - 1;
    if (named.back() != front) {
        if ((front - named.back()) * stepY < textHeight) named.pop_back();
        named.push_back(front);
    }
    return named;
}

// Each plane rounds k times the step on its own instead of adding rounded steps, so rounding
// errors do not pile up and plane n-1 lands at (-depthX, depthY), which is front().
QRect WaterfallLayout::plane(int k) const {
    return back.translated(static_cast<int>(std::lround(k * stepX)),
                           static_cast<int>(std::lround(k * stepY)));
}

// The horizontal drag is subtracted, while WaterfallSkewY adds its drag. For example, a state skew
// of 0.3 and a drag x of 0.5 give -0.2, which is clamped to 0.
double WaterfallSkewX(const DrawState& s, const ViewHover& hover) {
    return std::clamp(s.waterfallSkewX - hover.waterfallDrag.x(), 0.0, 0.4);
}

double WaterfallSkewY(const DrawState& s, const ViewHover& hover) {
    return std::clamp(s.waterfallSkewY + hover.waterfallDrag.y(), 0.0, 0.6);
}

bool LayOutWaterfall(PaintContext& ctx, const FrameMetrics& m,
                     const std::function<void(int plotHeight)>& setRange, int rightIndent,
                     int minWidth, int minHeight, WaterfallLayout& lay) {
    const DrawState& s = ctx.state;
    const QRect& area = ctx.area;
    const int h = m.textHeight, g = m.indent;
    // The skews are fractions of the area: a skew of 0.25 on an area 800 wide gives a depth of 200
    // pixels, truncated to int.
    lay.depthX = static_cast<int>(WaterfallSkewX(s, ctx.hover) * area.width());
    lay.depthY = static_cast<int>(WaterfallSkewY(s, ctx.hover) * area.height());
    const int top = area.top() + g + h;
    // Below the back plane, room is left for the depth the front plane drops, plus two text lines
    // and two indents for the X labels and title under the front plane.
    const int bottom = area.bottom() - lay.depthY - 2 * h - 2 * g;
    // The range is set before the label column is measured, because LabelColumnWidth reads s.yMin
    // and s.yMax.
    setRange(bottom - top + 1);
    const QFontMetrics fm(ctx.marksFont);
    lay.labelWidth = LabelColumnWidth(fm, s.yMin, s.yMax, m.ny, g);
    const int n = s.itemCount();
    // The depth is divided over n-1 gaps, so item 0 is the back plane and item n-1 is the front
    // one; a single item has no step.
    lay.stepX = n > 1 ? -static_cast<double>(lay.depthX) / (n - 1) : 0.0;
    lay.stepY = n > 1 ? static_cast<double>(lay.depthY) / (n - 1) : 0.0;
    // A single plane needs no name to tell it from the others. Seen flat (the
    // planes on one another, as a comparison is read), the names stand one
    // under the other beside the plane, a legend of the traces' colours.
    lay.stacked = n > 1 && lay.depthX == 0 && lay.depthY == 0;
    lay.named.clear();
    if (lay.stacked) {
        // Stacked names are listed only when all n text lines fit the plot height; otherwise none
        // are listed.
        if (n * h <= bottom - top)
            for (int j = 0; j < n; ++j) lay.named.push_back(j);
    } else if (n > 1) {
        lay.named = NamedTraces(n, lay.stepY, h);
    }
    lay.nameIndent = std::max(rightIndent, g);
    lay.nameWidth = 0;
    QFont bold = ctx.marksFont;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    lay.namesWithTime = RecordedOnOneDay(s.items);
    for (int j : lay.named)
        lay.nameWidth = std::max(lay.nameWidth, boldMetrics.horizontalAdvance(FromUtf8(TraceLabel(
                                                    s.items[size_t(j)], lay.namesWithTime))));
    // Names take room only when one of them has width: the indent from the plane, the widest name
    // and a trailing indent. The back plane's right edge then moves in by the larger of this and
    // rightIndent.
    const int nameRoom = lay.nameWidth > 0 ? lay.nameIndent + lay.nameWidth + g : 0;
    // The back plane starts past the label column, a text line for the Y title, and depthX,
    // because the front plane lies depthX further left.
    const int left = area.left() + lay.labelWidth + h + lay.depthX;
    const int right = area.right() - std::max(rightIndent, nameRoom);
    // On failure, lay.back and ctx.hits.plotRect are left untouched.
    if (right - left < minWidth || bottom - top < minHeight) return false;
    lay.back = QRect(QPoint(left, top), QPoint(right, bottom));
    ctx.hits.plotRect = lay.front();
    return true;
}

// Lines k = 0..ny-1 start at the top on the back plane's left side, and the nx vertical positions
// start at the right edge along its bottom; each is continued by (-depthX, +depthY) to the front
// plane. Three corners are joined between the planes, but the top right one is not.
void DrawWaterfallBox(QPainter& p, const WaterfallLayout& lay, int nx, int ny) {
    const QRect& b = lay.back;
    const QRect front = lay.front();
    DrawGrid(p, b, nx, ny);
    for (int k = 0; k < ny; ++k) {
        const int y = b.top() + k * (b.bottom() - b.top()) / ny;
        p.drawLine(b.left(), y, b.left() - lay.depthX, y + lay.depthY);
    }
    for (int k = 0; k < nx; ++k) {
        const int x = b.right() - k * (b.right() - b.left()) / nx;
        p.drawLine(x, b.bottom(), x - lay.depthX, b.bottom() + lay.depthY);
    }
    DrawAxes(p, b);
    DrawAxes(p, front);
    p.drawLine(b.topLeft(), front.topLeft());
    p.drawLine(b.bottomLeft(), front.bottomLeft());
    p.drawLine(b.bottomRight(), front.bottomRight());
}

void DrawTraceNames(PaintContext& ctx, const WaterfallLayout& lay) {
    const DrawState& s = ctx.state;
    if (lay.named.empty() || lay.nameWidth <= 0) return;
    QPainter& p = ctx.painter;
    const QFontMetrics fm(ctx.marksFont);
    const int h = fm.height();
    p.save();
    for (int j : lay.named) {
        if (j < 0 || j >= s.itemCount()) continue;
        const QString name =
            FromUtf8(TraceLabel(s.items[static_cast<size_t>(j)], lay.namesWithTime));
        if (name.isEmpty()) continue;
        // Below the plane's bottom corner: the planes in front stand further
        // left, the box's edge runs down to the left, so nothing crosses it.
        const QRect plane = lay.plane(j);
        // Stacked planes share one rectangle, so their names stack upward from its bottom in item
        // order: with 3 items and h 12, item 0 sits 36 pixels above the bottom and item 2 sits 12
        // pixels above it. Otherwise the name starts a quarter line above the plane's corner, so
        // most of it lies below.
        const int top =
            lay.stacked ? plane.bottom() - (s.itemCount() - j) * h : plane.bottom() - h / 4;
        const QRect box(plane.right() + lay.nameIndent, top, lay.nameWidth, h);
        QFont font = ctx.marksFont;
        font.setBold(j == s.currentItem);
        p.setFont(font);
        // The colour comes from the selected channel if the item has it, else from the other of
        // the two channels.
        const int channel = s.items[static_cast<size_t>(j)].hasChannel(s.selectedChannel)
                                ? s.selectedChannel
                                : 1 - s.selectedChannel;
        p.setPen(s.compareMode ? ChannelColour(s, j, channel) : SettingsColour(kColorMarks));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
        // The name's box is recorded as a hit area only when the item has a hit record.
        if (ItemHits* hit = ctx.hits.item(j)) hit->traceLabel = box;
    }
    p.restore();
}

void WaterfallPainter::paint(PaintContext& ctx) {
    DrawState& s = ctx.state;
    // Without an item that holds samples, nothing is painted, not even the box.
    const AnalysisItem* ref = LabelItem(s);
    if (ref == nullptr) return;
    QPainter& p = ctx.painter;
    const QRect area = ctx.area;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int gi = m.indent;

    const double xL = WindowLeftX(s, *ref), xR = WindowRightX(s, *ref);
    WaterfallLayout lay;
    const auto range = [&s](int height) { ComputeYRangeAllItems(s, height); };
    // The right indent leaves at least room for the last X label. The planes must be at least 4 by
    // 4 pixels, or nothing is drawn.
    if (!LayOutWaterfall(ctx, m, range, std::max(m.minRightIndent, RightLabelRoom(fm, xR, gi)), 4,
                         4, lay))
        return;
    const int n = s.itemCount();
    const QRect front = lay.front();

    p.save();
    DrawWaterfallBox(p, lay, m.nx, m.ny);
    p.setFont(ctx.marksFont);
    p.setPen(SettingsColour(kColorMarks));
    DrawYLabels(p, fm, front, s.yMin, s.yMax, m.ny, gi);
    DrawXLabels(p, fm, front, xL, xR, m.nx, gi);
    DrawAxisTitles(p, ctx.marksFont, area, front, WithSquares(FromUtf8(ref->xTitle)),
                   FromUtf8(AmplitudeUnitText(*ref)), gi);

    // Back to front, so nearer items stand over the ones behind.
    const QColor background = SettingsColour(kColorBack);
    // The selected channel is drawn second so it lies over the other one: with channel 1 selected
    // the order is 0 then 1, otherwise 1 then 0.
    const std::array<int, 2> order =
        s.selectedChannel == 1 ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0};
    for (int j = 0; j < n; ++j) {
        const CurveGeometry g = MakeGeometry(s, lay.plane(j), true);
        // Hits are recorded before the validity check, so every item gets a record even when its
        // geometry is unusable.
        RecordItemHits(ctx.hits, j, g);
        if (!g.valid()) continue;
        p.setClipRect(ClipOf(g.plot));
        // Wiping is needed only when another plane can lie behind this one.
        if (n > 1) HideBehind(ctx, j, g, background);
        for (int c : order)
            if (Shown(s, s.items[static_cast<size_t>(j)], c))
                DrawCurveColumns(ctx, j, c, g, 0, g.plot.width());
        // Tags are drawn after clipping is turned off, so they may reach outside the plane.
        p.setClipping(false);
        for (int c : order)
            if (Shown(s, s.items[static_cast<size_t>(j)], c)) DrawTags(ctx, j, c, g);
    }
    DrawTraceNames(ctx, lay);
    p.restore();
}

void WaterfallPainter::paintCursorLayer(PaintContext& ctx) {
    DrawState& s = ctx.state;
    const ItemHits* cur = ctx.hits.item(s.currentItem);
    // Nothing is drawn unless the current item has a hit record marked as drawn.
    if (s.current() == nullptr || cur == nullptr || !cur->drawn) return;
    QPainter& p = ctx.painter;
    p.save();
    // The cursor points of consecutive items, joined per channel.
    if (s.cursorIndex >= 0 && s.cursorInWindow()) {
        for (int c = 0; c < 2; ++c) {
            if ((s.channelMask >> c & 1) == 0) continue;
            QPolygonF line;
            auto flush = [&] {
                if (line.size() >= 2) p.drawPolyline(line);
                line.clear();
            };
            // Channel 1 takes the B cursor colour and channel 0 the A one.
            p.setPen(SettingsPen(c == 1 ? kColorCursorValueB : kColorCursorValueA,
                                 kSizeCursor3DLineWidth));
            for (int j = 0; j < s.itemCount(); ++j) {
                const ItemHits* h = ctx.hits.item(j);
                const AnalysisItem& it = s.items[static_cast<size_t>(j)];
                if (h == nullptr || !h->drawn || !it.hasChannel(c)) {
                    flush();
                    continue;
                }
                const CurveGeometry g = MakeGeometry(s, h->panelRect, true);
                const double x = CursorPixel(s, it, g);
                const float v = CursorValue(s, j, c);
                if (!std::isfinite(x) || !std::isfinite(v)) {
                    flush();
                    continue;
                }
                // The value is clamped to one pixel past the plot, as in HideBehind, so an extreme
                // value keeps the line near the plane.
                const double y = std::clamp(g.y(v), g.plot.top() - 1.0, g.plot.bottom() + 1.0);
                line << QPointF(x, y);
            }
            flush();
        }
    }
    // The current item's cursor marks are clipped to its widened plot, while the threshold and the
    // tag hint are drawn unclipped.
    const CurveGeometry g = MakeGeometry(s, cur->panelRect, true);
    p.setClipRect(ClipOf(g.plot));
    DrawCursorMarks(ctx, s.currentItem, g);
    p.setClipping(false);
    DrawThreshold(ctx, g);
    DrawTagHint(ctx);
    p.restore();
}

}  // namespace tandrel::gui
