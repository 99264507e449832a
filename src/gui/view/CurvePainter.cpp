/*
 * Paints the curves of the draw state into a plot frame, together with their overlays: tags,
 * marker families, spectral masks, the band and lines of cursor and marker, harmonic squares and
 * the peak threshold. MakeGeometry turns the state's zoom window and Y range into a CurveGeometry,
 * which every drawing function uses to map point indices and values to pixels. Each curve is drawn
 * either as one vertical min-to-max line per pixel column, when there are more than two points per
 * pixel, or as a polyline otherwise. paint draws the curves and records the hit rectangles, and
 * paintCursorLayer later reads those hits to draw the cursor layer on top.
 */
#include "view/CurvePainter.h"

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/CursorTools.h"
#include "analysis/PlotLabels.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const AnalysisItem& ItemAt(const DrawState& s, int j) {
    return s.items[static_cast<size_t>(j)];
}

bool Shown(const DrawState& s, const AnalysisItem& item, int c) {
    // A channel is drawn only when its bit is set in channelMask (bit 0 for A, bit 1 for B) and
    // the item holds that channel.
    return (s.channelMask >> c & 1) != 0 && item.hasChannel(c);
}

// The channels in drawing order: the one not selected first, the selected on top.
std::array<int, 2> ChannelOrder(const DrawState& s) {
    return s.selectedChannel == 1 ? std::array<int, 2>{0, 1} : std::array<int, 2>{1, 0};
}

// The number of points of a channel that hold data.
int PointsOf(const AnalysisItem& item, int c) {
    // Takes the shorter of the sample vector and the item's count; a negative count gives 0
    // points.
    return static_cast<int>(
        std::min(item.samplesOf(c).size(), static_cast<size_t>(std::max(0, item.count))));
}

// Pixels far outside the plot are pulled in so that the integer coordinates
// never overflow; the clip rectangle cuts them at the plot anyway.
int ClampY(double y, const QRect& plot) {
    // For a plot 200 pixels high the margin is 864, so y is kept within 864 pixels above the top
    // and 864 below the bottom.
    const double margin = 4.0 * plot.height() + 64;
    return static_cast<int>(
        std::lround(std::clamp(y, plot.top() - margin, plot.bottom() + margin)));
}

QRect CurveClip(const CurveGeometry& g) {
    // The clip reaches out by the cursor square size to the left and right and by one row
    // downwards, so squares standing on the plot's side edges stay whole.
    const int cs = std::max(1, Settings().size(kSizeCursorMarkerSize));
    return g.plot.adjusted(-cs, 0, cs, 1);
}

// The points of pixel column i of a dense curve: from its first point up to
// the first point of the next column, so that no point falls between columns.
void ColumnPoints(const CurveGeometry& g, int width, int i, int& k0, int& k1) {
    // n is 64-bit so that i * n cannot overflow. With zoomLength 1001 and width 100, n is 1000 and
    // column 3 covers points 30 to 40; point 40 is also the first point of column 4.
    const int64_t n = g.zoomLength - 1;
    k0 = g.zoomStart + static_cast<int>(i * n / width);
    k1 = g.zoomStart + static_cast<int>((i + 1) * n / width);
}

bool ColumnRange(const std::vector<float>& v, int points, int k0, int k1, float& lo, float& hi) {
    // The span is cut to the points that hold data and non-finite values are skipped. A column
    // with no finite value returns false and leaves lo and hi unchanged.
    k0 = std::max(0, k0);
    k1 = std::min(points - 1, k1);
    bool any = false;
    for (int k = k0; k <= k1; ++k) {
        const float x = v[static_cast<size_t>(k)];
        if (!std::isfinite(x)) continue;
        if (!any) {
            lo = hi = x;
            any = true;
        } else {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return any;
}

bool Dense(const CurveGeometry& g) {
    // Dense means more than two points per pixel: with a width of 500, 1001 points are dense and
    // 1000 are not.
    return 2 * (g.plot.right() - g.plot.left()) < g.zoomLength;
}

float SampleAt(const AnalysisItem& item, int c, int k) {
    // Outside the channel's data the value is NaN, and the callers skip non-finite values.
    if (k < 0 || k >= PointsOf(item, c)) return std::numeric_limits<float>::quiet_NaN();
    return item.samplesOf(c)[static_cast<size_t>(k)];
}

void Square(QPainter& p, double x, double y, int half, const QColor& fill) {
    // The square is 2*half+1 pixels wide, centred on (x, y), filled and outlined in black.
    const QRectF r(x - half, y - half, 2 * half + 1, 2 * half + 1);
    p.fillRect(r, fill);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(r);
}

// Two one-pixel outlines instead of a two-pixel pen: thin pens take the
// painter's fast path, and a spectrum may carry dozens of these squares.
void OpenSquare(QPainter& p, double x, double y, int half, const QColor& colour) {
    // The rectangle is centred on the rounded point and 2*half pixels wide; the second, inset
    // rectangle makes the outline two pixels thick.
    const QRect r(static_cast<int>(std::lround(x)) - half, static_cast<int>(std::lround(y)) - half,
                  2 * half, 2 * half);
    p.setPen(QPen(colour, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

// The tag picture: a small label with a point at its foot standing on (x, y).
QPainterPath TagPicture(double x, double y, int size) {
    // The outline is a pentagon whose tip is (x, y), with h being 1.3 times size. The circle is
    // added to the same path, so under the path's default odd-even fill it stays open when the
    // path is filled.
    const double w = size, h = size * 1.3;
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x - w / 2, y - h * 0.45);
    path.lineTo(x - w / 2, y - h);
    path.lineTo(x + w / 2, y - h);
    path.lineTo(x + w / 2, y - h * 0.45);
    path.closeSubpath();
    path.addEllipse(QPointF(x, y - h * 0.7), w / 6, w / 6);
    return path;
}

void FillBand(PaintContext& ctx, int j, int c, const CurveGeometry& g, int lo, int hi) {
    const DrawState& s = ctx.state;
    const AnalysisItem& it = ItemAt(s, j);
    const auto& v = it.samplesOf(c);
    const int points = PointsOf(it, c);
    // Outside compare mode the band takes the channel's highlighting colour; in compare mode it
    // takes the curve's own colour, made partly transparent.
    QColor fill = SettingsColour(c == 1 ? kColorHighlightB : kColorHighlightA);
    if (s.compareMode) {
        fill = ChannelColour(s, j, c);
        fill.setAlpha(110);
    }
    QPainter& p = ctx.painter;
    const int base = g.baseline(s.yMode);
    const int width = g.plot.right() - g.plot.left();
    if (Dense(g)) {
        // The band runs from the first column to the right of point lo's pixel up to the column
        // holding point hi's pixel.
        int first = static_cast<int>(std::floor(g.x(lo) - g.plot.left())) + 1;
        int last = static_cast<int>(std::floor(g.x(hi) - g.plot.left()));
        // A refined position is drawn by its own line, not by the boundary column.
        if (s.cursorExact > 0 || s.markerExact > 0) ++first;
        first = std::max(0, first);
        last = std::min(width - 1, last);
        std::vector<QLine> lines;
        lines.reserve(static_cast<size_t>(std::max(0, last - first + 1)));
        for (int i = first; i <= last; ++i) {
            int k0 = 0, k1 = 0;
            ColumnPoints(g, width, i, k0, k1);
            float a = 0, b = 0;
            if (!ColumnRange(v, points, k0, k1, a, b)) continue;
            const int x = g.plot.left() + i;
            // Each column's line spans both the column's value range and the baseline, so the band
            // reaches the baseline even where the values cross it.
            lines.emplace_back(x, std::min(ClampY(g.y(b), g.plot), base), x,
                               std::max(ClampY(g.y(a), g.plot), base));
        }
        p.setPen(QPen(fill, 1));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // In the sparse case there is one quadrilateral per segment from lo to hi, reaching down to
    // the baseline; a segment with a non-finite end is left out.
    for (int k = std::max(lo, 0); k < std::min(hi, points - 1); ++k) {
        const float a = v[static_cast<size_t>(k)], b = v[static_cast<size_t>(k + 1)];
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        const QPointF quad[4] = {{g.x(k), static_cast<double>(ClampY(g.y(a), g.plot))},
                                 {g.x(k + 1), static_cast<double>(ClampY(g.y(b), g.plot))},
                                 {g.x(k + 1), static_cast<double>(base)},
                                 {g.x(k), static_cast<double>(base)}};
        p.drawPolygon(quad, 4);
    }
    p.setBrush(Qt::NoBrush);
}

// Marks stand on whole pixels, the same rounding the curve's vertices get.
double MarkPixel(const AnalysisItem& it, const CurveGeometry& g, double x) {
    // The x value becomes a fractional point index, (x - x0) / step, and then a pixel: with x0 0
    // and step 2.5, x 100 is index 40. A non-positive step, or a pixel a million or more away,
    // gives NaN, which the callers skip.
    const double df = it.step();
    if (!(df > 0)) return kNaN;
    const double px = g.x((x - it.x0) / df);
    return std::isfinite(px) && std::fabs(px) < 1e6 ? static_cast<double>(std::lround(px)) : kNaN;
}

bool MarkerInWindow(const DrawState& s) {
    // The marker counts only inside the zoom window; with start 100 and length 50 that means
    // indices 100 to 149.
    return s.markerIndex >= 0 && s.markerIndex >= s.zoomStart &&
           s.markerIndex < s.zoomStart + s.zoomLength;
}

double MarkerPixel(const DrawState& s, const AnalysisItem& it, const CurveGeometry& g) {
    if (!MarkerInWindow(s)) return kNaN;
    // A refined marker is placed by its x value, and otherwise by its point index.
    if (s.markerExact > 0 && it.step() > 0) return MarkPixel(it, g, s.markerExact);
    return static_cast<double>(std::lround(g.x(s.markerIndex)));
}

float MarkerValue(const DrawState& s, int j, int c) {
    const AnalysisItem& it = ItemAt(s, j);
    if (s.markerExact > 0) {
        // For the current item the refined amplitude is used when it is non-negative. Other items,
        // or a negative amplitude, take ValueAtX at the refined x.
        const float a = s.markerExactAmplitude[static_cast<size_t>(c)];
        if (j == s.currentItem && a >= 0) return a;
        return ValueAtX(it, c, s.markerExact);
    }
    return SampleAt(it, c, s.markerIndex);
}

void DrawCurvesOver(PaintContext& ctx, int j, const CurveGeometry& g, int firstColumn,
                    int lastColumn) {
    const DrawState& s = ctx.state;
    // Both shown channels are redrawn over the given columns, in drawing order.
    for (int c : ChannelOrder(s))
        if (Shown(s, ItemAt(s, j), c)) DrawCurveColumns(ctx, j, c, g, firstColumn, lastColumn);
}

}  // namespace

bool CurveGeometry::valid() const {
    // The drawing functions here return early when this is false, so a zero zoom length, an empty
    // or inverted Y range, or a plot 2 pixels or less in either direction draws nothing.
    return zoomLength > 0 && std::isfinite(yMin) && std::isfinite(yMax) && yMax > yMin &&
           plot.width() > 2 && plot.height() > 2 && std::isfinite(xScale) && xScale > 0 &&
           std::isfinite(yScale) && yScale > 0;
}

int CurveGeometry::baseline(int yMode) const {
    // Mode 1 puts the baseline halfway, so top 10 and bottom 210 give 110; every other mode uses
    // the bottom.
    if (yMode == 1) return plot.top() + (plot.bottom() - plot.top()) / 2;
    return plot.bottom();
}

void ColumnSpan(const CurveGeometry& g, int column, int& k0, int& k1) {
    const int width = g.plot.right() - g.plot.left();
    // Dense spans come from ColumnPoints. Otherwise column / xScale gives the point left of the
    // column and the next point closes the span, so with xScale 4, column 9 gives points
    // zoomStart+2 and zoomStart+3.
    if (Dense(g) && width > 0) {
        ColumnPoints(g, width, column, k0, k1);
        return;
    }
    k0 = g.zoomStart + static_cast<int>(std::floor(column / g.xScale));
    k1 = k0 + 1;
}

CurveGeometry MakeGeometry(const DrawState& s, const QRect& plot, bool waterfall) {
    CurveGeometry g;
    g.plot = plot;
    // Negative zoom values are raised to 0, so a negative length makes the geometry invalid.
    g.zoomStart = std::max(0, s.zoomStart);
    g.zoomLength = std::max(0, s.zoomLength);
    g.yMin = s.yMin;
    g.yMax = s.yMax;
    g.waterfall = waterfall;
    const int w = plot.right() - plot.left();
    // xScale spreads the zoom window across the plot: 400 pixels and 101 points give 4 pixels per
    // point, and with a single point the whole width is used.
    g.xScale = g.zoomLength > 1 ? static_cast<double>(w) / (g.zoomLength - 1) : w;
    // An empty or inverted Y range leaves yScale at 0, which valid() rejects.
    g.yScale = g.yMax > g.yMin ? (plot.bottom() - plot.top()) / (g.yMax - g.yMin) : 0.0;
    return g;
}

void RecordItemHits(ViewHits& hits, int item, const CurveGeometry& g) {
    ItemHits* h = hits.item(item);
    if (h == nullptr) return;
    h->panelRect = g.plot;
    // Both channels get the plot's left edge as origin and its bottom as baseline, and drawn
    // records whether the geometry was valid.
    h->originX = {g.plot.left(), g.plot.left()};
    h->baselineY = {g.plot.bottom(), g.plot.bottom()};
    h->xScale = g.xScale;
    h->yScale = g.yScale;
    h->drawn = g.valid();
}

void DrawCurve(PaintContext& ctx, int item, int channel, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    if (item < 0 || item >= s.itemCount() || !g.valid()) return;
    if (!ItemAt(s, item).hasChannel(channel)) return;
    QPainter& p = ctx.painter;
    // The baseline is drawn in the grid pen before the curve, so the curve covers it.
    p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    const int base = g.baseline(s.yMode);
    p.drawLine(g.plot.left(), base, g.plot.right(), base);
    DrawCurveColumns(ctx, item, channel, g, 0, g.plot.right() - g.plot.left());
}

void DrawCurveColumns(PaintContext& ctx, int item, int channel, const CurveGeometry& g,
                      int firstColumn, int lastColumn) {
    const DrawState& s = ctx.state;
    if (item < 0 || item >= s.itemCount() || !g.valid()) return;
    const AnalysisItem& it = ItemAt(s, item);
    if (!it.hasChannel(channel)) return;
    const auto& v = it.samplesOf(channel);
    const int points = PointsOf(it, channel);
    if (points == 0) return;
    QPainter& p = ctx.painter;
    p.setPen(CurvePen(s, item, channel));
    p.setBrush(Qt::NoBrush);
    const int width = g.plot.right() - g.plot.left();
    firstColumn = std::max(0, firstColumn);
    lastColumn = std::min(width - 1, lastColumn);
    if (Dense(g)) {
        std::vector<QLine> lines;
        lines.reserve(static_cast<size_t>(std::max(0, lastColumn - firstColumn + 1)));
        for (int i = firstColumn; i <= lastColumn; ++i) {
            int k0 = 0, k1 = 0;
            ColumnPoints(g, width, i, k0, k1);
            // Columns are visited left to right, so once a column starts beyond the data, no later
            // column holds any.
            if (k0 >= points) break;
            float lo = 0, hi = 0;
            if (!ColumnRange(v, points, k0, k1, lo, hi)) continue;
            const int x = g.plot.left() + i;
            // Each column gets one vertical line from its highest to its lowest value, and all
            // lines reach the painter in one call.
            lines.emplace_back(x, ClampY(g.y(hi), g.plot), x, ClampY(g.y(lo), g.plot));
        }
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        return;
    }
    // Sparse: a polyline through the points, one vertex per pixel; an unset
    // value breaks the line.
    const int kFirst =
        std::max({0, g.zoomStart, g.zoomStart + static_cast<int>(firstColumn / g.xScale) - 1});
    // The points run from one before the first column to one after the last, so the segments
    // entering and leaving the range are drawn too. With xScale 4 and columns 10 to 20, kFirst is
    // zoomStart+1 and kLast is zoomStart+6, and both stay inside the zoom window and the data.
    const int kLast =
        std::min({points - 1, g.zoomStart + g.zoomLength - 1,
                  g.zoomStart + static_cast<int>(std::ceil(lastColumn / g.xScale)) + 1});
    QPolygon line;
    // Ends the current stretch: two or more vertices make a polyline, and a lone vertex makes a
    // single point.
    auto flush = [&] {
        if (line.size() >= 2)
            p.drawPolyline(line);
        else if (line.size() == 1)
            p.drawPoint(line.front());
        line.clear();
    };
    for (int k = kFirst; k <= kLast; ++k) {
        const float x = v[static_cast<size_t>(k)];
        if (!std::isfinite(x)) {
            flush();
            continue;
        }
        const QPoint pt(static_cast<int>(std::lround(g.x(k))), ClampY(g.y(x), g.plot));
        // A point that rounds to the same pixel as the last vertex adds nothing and is dropped.
        if (!line.isEmpty() && line.back() == pt) continue;
        line.append(pt);
    }
    flush();
}

void DrawTags(PaintContext& ctx, int item, int channel, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    if (item < 0 || item >= s.itemCount() || !g.valid()) return;
    const AnalysisItem& it = ItemAt(s, item);
    const double df = it.step();
    if (!it.hasChannel(channel) || df <= 0) return;
    QPainter& p = ctx.painter;
    const QFontMetrics fm(ctx.valuesFont);
    // The tag picture is at least 10 pixels, and otherwise as tall as a line of the marks font.
    const int size = std::max(10, QFontMetrics(ctx.marksFont).height());
    ItemHits* hits = ctx.hits.item(item);
    const auto& tags = it.tags[static_cast<size_t>(channel)];
    const QColor background = SettingsColour(kColorBack);
    for (size_t t = 0; t < tags.size(); ++t) {
        const ItemTag& tag = tags[t];
        // A negative or NaN position, or a non-finite value, leaves nothing to draw for this slot.
        if (!(tag.position >= 0) || !std::isfinite(tag.value)) continue;
        const double k = (tag.position - it.x0) / df;
        // Tags outside the zoom window by more than a tolerance of 1e-6 points are skipped.
        if (k < g.zoomStart - 1e-6 || k > g.zoomStart + g.zoomLength - 1 + 1e-6) continue;
        const double x = g.x(k);
        const double y = ClampY(g.y(tag.value), g.plot);
        const QPainterPath path = TagPicture(x, y, size);
        // A rim of the background keeps the picture apart from the curve it
        // stands on; on the highlighted curve, whose colour is the picture's
        // own, the picture takes the channel's light highlighting colour.
        p.setPen(QPen(background, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(QPen(SettingsColour(kColorMarks).darker(150), 1));
        p.setBrush(IsHighlighted(s, item, channel)
                       ? SettingsColour(channel == 1 ? kColorHighlightB : kColorHighlightA)
                       : ChannelColour(s, item, channel));
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        const QRect box = path.boundingRect().toAlignedRect();
        // The picture's box is recorded per channel and slot, which is where DrawTagHint looks it
        // up.
        if (hits != nullptr) hits->tags.set(channel, static_cast<int>(t), box);
        // The name stays over the plot: left of it are the Y labels.
        const QString name = QLatin1Char(' ') + FromUtf8(tag.name) + QLatin1Char(' ');
        const int w = fm.horizontalAdvance(name);
        const int left =
            static_cast<int>(std::lround(LabelLeft(x, w, g.plot.left(), g.plot.right())));
        // The name sits one line above the picture, but never above the painted area.
        const int top = std::max(ctx.area.top(), box.top() - fm.height());
        p.setFont(ctx.valuesFont);
        p.setPen(SettingsColour(kColorMarks));
        p.drawText(QRect(left, top, w, fm.height()), Qt::AlignCenter, name);
    }
}

double CursorPixel(const DrawState& s, const AnalysisItem& item, const CurveGeometry& g) {
    // No cursor, or a cursor outside the zoom window, gives NaN and so no cursor lines or squares.
    if (s.cursorIndex < 0 || !s.cursorInWindow()) return kNaN;
    if (s.cursorExact > 0 && item.step() > 0) return MarkPixel(item, g, s.cursorExact);
    return static_cast<double>(std::lround(g.x(s.cursorIndex)));
}

float CursorValue(const DrawState& s, int item, int channel) {
    // An item index out of range gives NaN; otherwise this works like MarkerValue, using the
    // cursor's refined position and amplitude.
    if (item < 0 || item >= s.itemCount()) return std::numeric_limits<float>::quiet_NaN();
    const AnalysisItem& it = ItemAt(s, item);
    if (s.cursorExact > 0) {
        const float a = s.cursorExactAmplitude[static_cast<size_t>(channel)];
        if (item == s.currentItem && a >= 0) return a;
        return ValueAtX(it, channel, s.cursorExact);
    }
    return SampleAt(it, channel, s.cursorIndex);
}

void DrawCursorMarks(PaintContext& ctx, int j, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    if (j < 0 || j >= s.itemCount() || !g.valid()) return;
    const AnalysisItem& it = ItemAt(s, j);
    QPainter& p = ctx.painter;
    const ProgramSettings& set = Settings();
    const int half = std::max(1, set.size(kSizeCursorMarkerSize));
    // In a waterfall only the current item gets the band and the marker and cursor lines, while
    // the cursor squares are drawn on every item.
    const bool current = j == s.currentItem;
    // sel is the selected channel, with any value other than 1 counting as A; the band, the
    // sidebands and the waterfall harmonics use it alone.
    const int sel = s.selectedChannel == 1 ? 1 : 0;
    const auto order = ChannelOrder(s);

    // The band between cursor and marker, under the curves drawn again over it.
    if (s.cursorIndex >= 0 && s.cursorInWindow() && MarkerInWindow(s) &&
        (!g.waterfall || current) && Shown(s, it, sel) && s.cursorIndex != s.markerIndex) {
        const int lo = std::min(s.cursorIndex, s.markerIndex);
        const int hi = std::max(s.cursorIndex, s.markerIndex);
        FillBand(ctx, j, sel, g, lo, hi);
        // The redrawn columns reach one column past the band on each side, so the band's edges are
        // covered again.
        const int c0 = static_cast<int>(std::floor(g.x(lo) - g.plot.left())) - 1;
        const int c1 = static_cast<int>(std::ceil(g.x(hi) - g.plot.left())) + 1;
        if (g.waterfall) {
            for (int c : order)
                if (Shown(s, it, c)) DrawCurveColumns(ctx, j, c, g, c0, c1);
        } else {
            DrawCurvesOver(ctx, j, g, c0, c1);
        }
    }

    // Sidebands around the marker, under the cursor and marker lines.
    if ((s.analysisFlags & kShowSidebands) && current && it.count > 1) {
        // Sidebands are drawn only for the current item, and only when it has more than one point,
        // as dashed lines the full height of the plot.
        QPen pen = SettingsPen(kColorSidebandLines, kSizeSidebandLineWidth);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        for (const CursorMark& m : SidebandMarks(s, it, sel)) {
            if (!m.drawn) continue;
            const double x = MarkPixel(it, g, m.x);
            if (std::isfinite(x)) p.drawLine(QPointF(x, g.plot.top()), QPointF(x, g.plot.bottom()));
        }
    }

    const double mx = MarkerPixel(s, it, g);
    const double cx = CursorPixel(s, it, g);
    // The line width uses the 3D size in a waterfall and the 2D size otherwise.
    const int lineWidth = g.waterfall ? kSizeCursor3DLineWidth : kSizeCursor2DLineWidth;
    // Marker lines: the vertical one for channel A, for B only when B is alone.
    if (std::isfinite(mx) && (!g.waterfall || current)) {
        // B counts as alone when bit 1 is set and bit 0 is clear in channelMask.
        const bool bAlone = (s.channelMask & 3) == 2;
        for (int c : order) {
            if (!Shown(s, it, c)) continue;
            const float v = MarkerValue(s, j, c);
            if (c == 0 || bAlone) {
                p.setPen(SettingsPen(kColorMarkerLine, lineWidth));
                p.drawLine(QPointF(mx, g.plot.top()), QPointF(mx, g.plot.bottom()));
            }
            if (!std::isfinite(v)) continue;
            const double y = ClampY(g.y(v), g.plot);
            p.setPen(SettingsPen(c == 1 ? kColorMarkerBLine : kColorMarkerALine, lineWidth));
            // The horizontal marker line runs from the channel's own side to the marker: A from
            // the left edge, B from the right.
            p.drawLine(QPointF(c == 1 ? g.plot.right() : g.plot.left(), y), QPointF(mx, y));
        }
    }
    // Cursor lines.
    if (std::isfinite(cx) && (!g.waterfall || current)) {
        for (int c : order) {
            if (!Shown(s, it, c)) continue;
            p.setPen(SettingsPen(kColorCursorLine, lineWidth));
            p.drawLine(QPointF(cx, g.plot.top()), QPointF(cx, g.plot.bottom()));
            const float v = CursorValue(s, j, c);
            // In a waterfall the cursor has no horizontal value lines; in 2D those lines cross the
            // whole plot.
            if (!std::isfinite(v) || g.waterfall) continue;
            const double y = ClampY(g.y(v), g.plot);
            p.setPen(SettingsPen(c == 1 ? kColorCursorValueB : kColorCursorValueA, lineWidth));
            p.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
        }
    }
    // Harmonic and subharmonic squares (spectra only).
    if (s.yMode == 0 && s.cursorIndex >= 0 &&
        (s.analysisFlags & (kShowHarmonics | kShowSubharmonics))) {
        for (int c : order) {
            // Harmonic squares need level mode 0. In a waterfall only the selected channel of the
            // current item gets them.
            if (!Shown(s, it, c) || (g.waterfall && (!current || c != sel))) continue;
            const QColor colour = SettingsColour(c == 1 ? kColorCursorValueB : kColorCursorValueA);
            std::vector<CursorMark> marks;
            if (s.analysisFlags & kShowHarmonics) marks = HarmonicMarks(s, it, c);
            if (s.analysisFlags & kShowSubharmonics) {
                const auto sub = SubharmonicMarks(s, it, c);
                marks.insert(marks.end(), sub.begin(), sub.end());
            }
            for (const CursorMark& m : marks) {
                // Marks that are not drawn, lie outside the data or lack a finite value are
                // skipped.
                if (!m.drawn || !m.inData || !std::isfinite(m.value)) continue;
                const double x = MarkPixel(it, g, m.x);
                if (std::isfinite(x)) OpenSquare(p, x, ClampY(g.y(m.value), g.plot), half, colour);
            }
        }
    }
    // The squares of marker and cursor last, on top of everything.
    for (int c : order) {
        if (!Shown(s, it, c)) continue;
        const QColor colour = SettingsColour(c == 1 ? kColorCursorValueB : kColorCursorValueA);
        if (std::isfinite(mx) && (!g.waterfall || current)) {
            const float v = MarkerValue(s, j, c);
            if (std::isfinite(v))
                Square(p, mx, ClampY(g.y(v), g.plot), half,
                       SettingsColour(c == 1 ? kColorMarkerBLine : kColorMarkerALine));
        }
        if (std::isfinite(cx)) {
            const float v = CursorValue(s, j, c);
            if (std::isfinite(v)) Square(p, cx, ClampY(g.y(v), g.plot), half, colour);
        }
    }
}

void DrawThreshold(PaintContext& ctx, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    if ((s.analysisFlags & kPeakCursor) == 0 || !g.valid()) return;
    QPainter& p = ctx.painter;
    const QFontMetrics fm(ctx.marksFont);
    // The drag offset is added to the stored percentage, and a non-finite sum falls back to 0. The
    // result is clamped to -100..100 in level mode 1 and to 0..100 otherwise.
    float pc = s.thresholdPercent + s.thresholdDragOffset;
    if (!std::isfinite(pc)) pc = 0;
    pc = std::clamp(pc, s.yMode == 1 ? -100.0f : 0.0f, 100.0f);
    const double zoom = s.yZoom > 0 && std::isfinite(s.yZoom) ? s.yZoom : 1.0;
    const double height = g.plot.bottom() - g.plot.top();
    // Mode 0 measures from the bottom: height 200, bottom 210, 25 % and yZoom 2 give 210 -
    // 0.25*2*200 = 110. Mode 1 measures from the middle, with half the height per 100 %: middle
    // 110, -50 % and zoom 1 give 160.
    const double y = s.yMode == 1 ? g.plot.top() + height / 2 - 0.5 * zoom * pc / 100 * height
                                  : g.plot.bottom() - pc / 100 * zoom * height;
    // The grip is at least 10 pixels, and otherwise three quarters of a marks-font line.
    const int hs = std::max(10, fm.height() * 3 / 4);
    const QColor colour = SettingsColour(kColorPeakThresholdLine);
    const int right = g.plot.right();
    QPolygonF shape;
    QRect handle;
    if (y >= g.plot.top() && y <= g.plot.bottom()) {
        const int yi = static_cast<int>(std::lround(y));
        p.setPen(SettingsPen(kColorPeakThresholdLine, kSizePeakThresholdLineWidth));
        p.drawLine(g.plot.left(), yi, right, yi);
        // A grip pointing at the line from the right edge.
        handle = QRect(right - hs, yi - hs / 2, hs, hs);
        shape << QPointF(handle.left(), yi) << QPointF(handle.left() + hs / 2.0, handle.top())
              << QPointF(handle.right(), handle.top()) << QPointF(handle.right(), handle.bottom())
              << QPointF(handle.left() + hs / 2.0, handle.bottom());
        const QString text = QString::asprintf("%0.1f%%", pc);
        const int th = fm.height() * 12 / 10;
        p.setFont(ctx.marksFont);
        p.setPen(colour.darker(160));
        // The percentage is right-aligned in a box that ends 2 pixels left of the grip and sits
        // above the line, 1.2 font lines tall.
        p.drawText(QRect(handle.left() - 100, yi - th, 100 - 2, th),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    } else {
        // An arrow at the edge the level has left the plot by.
        const bool above = y < g.plot.top();
        const int tipY = above ? g.plot.top() : g.plot.bottom();
        // Outside the plot the grip becomes a triangle at the right edge, pointing up or down
        // towards the level.
        handle = QRect(right - hs, above ? tipY : tipY - hs, hs, hs);
        const double baseY = above ? handle.bottom() : handle.top();
        shape << QPointF(handle.center().x() + 0.5, tipY) << QPointF(handle.right(), baseY)
              << QPointF(handle.left(), baseY);
    }
    p.setPen(QPen(colour.darker(170), 1));
    p.setBrush(colour);
    p.drawPolygon(shape);
    p.setBrush(Qt::NoBrush);
    // The grip's rectangle is stored in the hits whether it stands on the line or at an edge.
    ctx.hits.thresholdHandle = handle;
}

void DrawTagHint(PaintContext& ctx) {
    const DrawState& s = ctx.state;
    const ViewHover& h = ctx.hover;
    // The hovered tag's indices are checked against the state and the slot count before any
    // lookup.
    if (h.tagItem < 0 || h.tagItem >= s.itemCount() || h.tagChannel < 0 || h.tagChannel > 1 ||
        h.tagSlot < 0 || h.tagSlot >= kTagSlots)
        return;
    const AnalysisItem& it = ItemAt(s, h.tagItem);
    const ItemTag& tag = it.tags[static_cast<size_t>(h.tagChannel)][static_cast<size_t>(h.tagSlot)];
    if (!(tag.position >= 0)) return;
    const ItemHits* hits = ctx.hits.item(h.tagItem);
    if (hits == nullptr) return;
    // The anchor is the box DrawTags recorded for this slot; when it is empty, no hint is drawn.
    const QRect anchor = hits->tags.at(h.tagChannel, h.tagSlot);
    if (anchor.isEmpty()) return;
    QStringList lines;
    // The first line is the tag's position followed by the X title, and the description follows
    // when there is one.
    lines << FromUtf8(FormatValue(tag.position)) + QLatin1Char(' ') +
                 WithSquares(FromUtf8(it.xTitle));
    if (!tag.description.empty()) lines << FromUtf8(tag.description);
    const QFontMetrics fm(ctx.marksFont);
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    const int pad = 4;
    // Beside the picture, level with it, so the tag's name above stays readable.
    QRect box(anchor.right() + 4, anchor.top(), w + 2 * pad,
              fm.height() * static_cast<int>(lines.size()) + 2 * pad);
    const QRect bounds = ctx.area;
    // A box that passes the area's right edge moves to the left of the picture, and one that
    // passes the bottom moves up so it ends at the bottom.
    if (box.right() > bounds.right()) box.moveRight(anchor.left() - 4);
    if (box.bottom() > bounds.bottom()) box.moveBottom(bounds.bottom());
    QPainter& p = ctx.painter;
    p.fillRect(box, SettingsColour(kColorDataHintBack));
    p.setPen(QPen(SettingsColour(kColorMarks), 1));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setFont(ctx.marksFont);
    p.setPen(ChannelColour(s, h.tagItem, h.tagChannel));
    int y = box.top() + pad;
    for (const QString& l : lines) {
        p.drawText(QRect(box.left() + pad, y, w, fm.height()), Qt::AlignLeft, l);
        y += fm.height();
    }
}

void DrawMarkerFamilies(PaintContext& ctx, const AnalysisItem& item, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    const double df = item.step();
    // Marker families are drawn only in level mode 0, with at least one family, a valid geometry
    // and a positive step.
    if (s.markerFamilies.empty() || s.yMode != 0 || !g.valid() || !(df > 0)) return;
    QPainter& p = ctx.painter;
    const QFontMetrics fm(ctx.marksFont);
    p.setFont(ctx.marksFont);
    int row = 0;
    for (const MarkerFamily& family : s.markerFamilies) {
        const QColor colour = FromColorRef(family.colour);
        QPen pen(colour, 1, Qt::DashDotLine);
        bool named = false;
        for (double x : family.xs) {
            const double k = (x - item.x0) / df;
            // Lines outside the zoom window are skipped; the window's two end points count as
            // visible.
            if (!std::isfinite(k) || k < g.zoomStart || k > g.zoomStart + g.zoomLength - 1)
                continue;
            const int px = static_cast<int>(std::lround(g.x(k)));
            p.setPen(pen);
            p.drawLine(px, g.plot.top(), px, g.plot.bottom());
            if (named) continue;
            // The family's name beside its first line, one row per family so
            // that names of families close together do not overlap.
            p.setPen(colour);
            p.drawText(QPoint(px + 3, g.plot.top() + fm.ascent() + row * fm.height()),
                       FromUtf8(family.name));
            named = true;
        }
        // row advances for every family, even one with no visible line, so each family's name row
        // stays fixed.
        ++row;
    }
}

void DrawSpectralMask(PaintContext& ctx, const AnalysisItem& item, const CurveGeometry& g) {
    const DrawState& s = ctx.state;
    // No mask is drawn in waterfall mode or outside level mode 0.
    if (s.yMode != 0 || s.waterfallOn || !g.valid()) return;
    QPainter& p = ctx.painter;
    // The tree's warning and alarm colours in their darker shade, as the
    // trend's alarm lines, so that they read on the light background.
    const QColor warningColour(0xc8, 0x96, 0x00), alarmColour(0xa8, 0x28, 0x28);
    const int first = std::max(0, g.zoomStart), last = g.zoomStart + g.zoomLength - 1;
    const QFontMetrics fm(ctx.marksFont);
    int legendRow = 0;
    for (int c : ChannelOrder(s)) {
        const MaskOverlay& m = s.masks[static_cast<size_t>(c)];
        // A channel's mask is drawn only when it belongs to the data this item shows on that
        // channel, and a data index of 0 never matches.
        if (m.dataIndex == 0 || m.dataIndex != item.dataIndex[static_cast<size_t>(c)] ||
            !Shown(s, item, c))
            continue;
        const auto stepped = [&](const std::vector<float>& level, const QColor& colour) {
            QPolygonF line;
            const int end = std::min(last, static_cast<int>(level.size()) - 1);
            for (int k = first; k <= end; ++k) {
                const float v = level[static_cast<size_t>(k)];
                if (!std::isfinite(v)) continue;
                const double y = ClampY(g.y(v), g.plot);
                // Each level becomes a flat step half a point on either side of its index.
                // Non-finite levels are skipped, and the steps on either side of a gap are joined
                // by a slanted segment.
                line << QPointF(g.x(k - 0.5), y) << QPointF(g.x(k + 0.5), y);
            }
            p.setPen(QPen(colour, 1));
            p.drawPolyline(line);
        };
        stepped(m.warning, warningColour);
        stepped(m.alarm, alarmColour);
        // The exceeding squares have a half size of at least 3 pixels, and otherwise half the
        // cursor square size.
        const int half = std::max(3, Settings().size(kSizeCursorMarkerSize) / 2);
        for (int k : m.over) {
            if (k < first || k > last) continue;
            const float v = SampleAt(item, c, k);
            if (!std::isfinite(v)) continue;
            // A point above its alarm level gets the alarm colour; any other exceeding point, or
            // one beyond the end of the alarm list, gets the warning colour.
            const bool alarm =
                static_cast<size_t>(k) < m.alarm.size() && v > m.alarm[static_cast<size_t>(k)];
            OpenSquare(p, g.x(k), ClampY(g.y(v), g.plot), half,
                       alarm ? alarmColour : warningColour);
        }
        p.setFont(ctx.marksFont);
        p.setPen(alarmColour);
        QStringList legend = {
            FromUtf8(FormatText(LoadString(str::kMaskLegend).c_str(),
                                static_cast<double>(m.warningDb), static_cast<double>(m.alarmDb)))};
        if (!m.over.empty())
            legend << FromUtf8(FormatText(LoadString(str::kMaskExceeding).c_str(), m.over.size()));
        // The legend at the plot's top right, on the background, so that
        // neither the curve nor the mask lines hide it.
        QColor back = SettingsColour(kColorBack);
        back.setAlpha(220);
        for (const QString& text : legend) {
            // Each legend line is at most the plot width less 8 pixels and elided to fit.
            // legendRow is shared by both channels, so their lines stack.
            const int w = std::min(fm.horizontalAdvance(text) + 6, g.plot.width() - 8);
            const QRect box(g.plot.right() - w - 4, g.plot.top() + 4 + legendRow++ * fm.height(), w,
                            fm.height());
            p.fillRect(box, back);
            p.drawText(box, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, w));
        }
    }
}

void CurvePainter::paint(PaintContext& ctx) {
    DrawState& s = ctx.state;
    const AnalysisItem* current = s.current();
    if (current == nullptr) return;
    // LayoutFrame lays out the frame around the current item and returns the plot rectangle; an
    // empty rectangle ends the paint.
    const QRect plot = LayoutFrame(ctx, ctx.area, *current);
    if (plot.isEmpty()) return;
    const CurveGeometry g = MakeGeometry(s, plot, false);
    const bool all = s.waterfallOn;
    QPainter& p = ctx.painter;
    p.save();
    // The curves, marker families and mask are clipped to the widened plot, but the tags drawn
    // afterwards are not.
    p.setClipRect(CurveClip(g));
    for (int j = 0; j < s.itemCount(); ++j) {
        if (!all && j != s.currentItem) continue;
        // Hits are recorded for every item that is drawn, the current one included, before its
        // curves.
        RecordItemHits(ctx.hits, j, g);
        if (j == s.currentItem) continue;  // the current item is drawn last, on top
        for (int c : ChannelOrder(s))
            if (Shown(s, ItemAt(s, j), c)) DrawCurve(ctx, j, c, g);
    }
    for (int c : ChannelOrder(s))
        if (Shown(s, *current, c)) DrawCurve(ctx, s.currentItem, c, g);
    DrawMarkerFamilies(ctx, *current, g);
    DrawSpectralMask(ctx, *current, g);
    p.setClipping(false);
    for (int j = 0; j < s.itemCount(); ++j) {
        if (!all && j != s.currentItem) continue;
        for (int c : ChannelOrder(s))
            if (Shown(s, ItemAt(s, j), c)) DrawTags(ctx, j, c, g);
    }
    p.restore();
}

void CurvePainter::paintCursorLayer(PaintContext& ctx) {
    DrawState& s = ctx.state;
    const ItemHits* h = ctx.hits.item(s.currentItem);
    // The cursor layer reuses the plot rectangle stored in the hits and needs the current item's
    // hits, so it draws nothing until both are there.
    if (s.current() == nullptr || h == nullptr || ctx.hits.plotRect.isEmpty()) return;
    const CurveGeometry g = MakeGeometry(s, ctx.hits.plotRect, false);
    if (!g.valid()) return;
    QPainter& p = ctx.painter;
    p.save();
    p.setClipRect(CurveClip(g));
    for (int j = 0; j < s.itemCount(); ++j) {
        if (!s.waterfallOn && j != s.currentItem) continue;
        // The other items' marks come first and the current item's go on top; outside a waterfall
        // only the current item is visited.
        if (j != s.currentItem) DrawCursorMarks(ctx, j, g);
    }
    DrawCursorMarks(ctx, s.currentItem, g);
    p.setClipping(false);
    // The threshold and the tag hint are drawn without the clip, so the grip and the hint may
    // reach outside the plot.
    DrawThreshold(ctx, g);
    DrawTagHint(ctx);
    p.restore();
}

}  // namespace tandrel::gui
