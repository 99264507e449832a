/*
 * Draws orbits, in which the selected channel's samples are plotted against the other channel's on
 * one common scale inside a square. It can draw the current item alone, with labels along the
 * centre lines, or all items as a waterfall of squares. OrbitRadius finds the largest distance
 * from the centre, and AxisLimit rounds that distance to a symmetric half-range. DrawOrbitLayer
 * maps samples into a given square, draws the trace and the cursor boxes, and records the square's
 * geometry in the context's hit data. Both entry points set the context's plot rectangle to the
 * square drawn, or to the front square in a waterfall.
 */
#include "view/OrbitPainter.h"

#include <QFontMetrics>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "analysis/PlotLabels.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "view/PlotFrame.h"
#include "view/WaterfallPainter.h"

namespace tandrel::gui {

namespace {

// True only when the item holds both channel 0 and channel 1, since an orbit needs one channel for
// each axis.
bool HoldsBoth(const AnalysisItem& item) {
    return item.hasChannel(0) && item.hasChannel(1);
}

// The half-range of the axes: the radius rounded as every plot axis is, then zoomed.
double AxisLimit(double radius, int pixels, float yZoom) {
    // NiceScale gets at least 2 pixels, so even a tiny span yields a scale. The larger magnitude
    // of the two rounded ends becomes the half-range, which keeps the axes symmetric about the
    // centre.
    const NiceScaleResult nice = NiceScale(-radius, radius, std::max(2, pixels), false);
    double lim = std::max(std::fabs(nice.niceMin), std::fabs(nice.niceMax));
    // A zoom of 2 halves the limit and so doubles the size of the trace. A zoom that is zero,
    // negative or not finite is ignored.
    if (yZoom > 0 && std::isfinite(yZoom)) lim /= yZoom;
    // A limit of zero or one that is not finite falls back to 1.0, because callers divide the
    // square's width by twice this value.
    return lim > 0 && std::isfinite(lim) ? lim : 1.0;
}

QString Label(double v) {
    return FromUtf8(FormatValue(static_cast<float>(v)));
}

// The grid of a square with its centre cross as axes.
void DrawSquareFrame(QPainter& p, const QRect& sq, int n) {
    p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    // Draws n + 1 lines each way, with the first and last on the square's edges. Because k * width
    // / n uses integer division, inner lines land on the floor pixel when the width does not
    // divide by n.
    for (int k = 0; k <= n; ++k) {
        const int x = sq.left() + k * sq.width() / n;
        const int y = sq.top() + k * sq.height() / n;
        p.drawLine(x, sq.top(), x, sq.bottom());
        p.drawLine(sq.left(), y, sq.right(), y);
    }
    // The centre cross is drawn after the grid, in the axes pen, so it lies over the middle grid
    // lines.
    const QPoint c = sq.center();
    p.setPen(SettingsPen(kColorAxes, kSizeAxesWidth));
    p.drawLine(sq.left(), c.y(), sq.right(), c.y());
    p.drawLine(c.x(), sq.top(), c.x(), sq.bottom());
}

// A label on a backing of the view's colour, so that the trace it is drawn
// over does not hide it.
void DrawBackedText(QPainter& p, const QRect& box, int flags, const QString& text,
                    const QColor& back) {
    // The fill covers the whole box, not just the glyphs, so the box's size decides how much of
    // the trace is blanked.
    p.fillRect(box, back);
    p.drawText(box, flags, text);
}

// Both axes carry the same labels, written along the centre lines over the
// trace; the centre's zero is written once, left of the vertical axis, where
// that axis does not cut through it.
void DrawCentreLabels(QPainter& p, const QFontMetrics& fm, const QRect& sq, double lim, int n,
                      int g) {
    const QPoint c = sq.center();
    const int h = fm.height();
    const QColor back = SettingsColour(kColorBack);
    const int axisWidth = std::max(1, Settings().size(kSizeAxesWidth));
    // The gap between a label and the axis is half the indent, but never less than 2 pixels.
    const int gap = std::max(2, g / 2);
    for (int k = 0; k <= n; ++k) {
        // Labels run from -lim to +lim in n equal steps. With lim 10 and n 4 they read -10, -5, 0,
        // 5, 10.
        const double v = -lim + k * 2 * lim / n;
        const QString text = Label(v);
        const int w = fm.horizontalAdvance(text) + 2;
        const int x = sq.left() + k * sq.width() / n;
        // Vertical labels count upwards from the bottom, so -lim sits at the bottom and +lim at
        // the top, matching the trace's inverted screen y.
        const int y = sq.bottom() - k * sq.height() / n;
        // Each across label is centred on its grid line, passed through LabelLeftClearOf with the
        // vertical axis's x, width and gap, and drawn just below the horizontal axis.
        const double left = LabelLeftClearOf(x - w / 2.0, w, c.x(), axisWidth, gap);
        DrawBackedText(p,
                       QRect(static_cast<int>(std::floor(left)), c.y() + axisWidth / 2 + gap, w, h),
                       Qt::AlignCenter, text, back);
        // The middle label on the vertical axis is skipped. With n 4, k 2 would repeat the zero
        // already on the horizontal row. With an odd n no k meets this test, so every label
        // appears on both axes.
        if (2 * k != n)
            DrawBackedText(p, QRect(c.x() - axisWidth / 2 - gap - w, y - h / 2, w, h),
                           Qt::AlignRight | Qt::AlignVCenter, text, back);
    }
}

// The orbit of one item in the square `sq` for axes of ±lim.
void DrawOrbitLayer(PaintContext& ctx, int index, const QRect& sq, double lim, bool cursors) {
    const DrawState& s = ctx.state;
    const AnalysisItem& item = s.items[static_cast<size_t>(index)];
    QPainter& p = ctx.painter;
    // The selected channel goes up only when it is channel 1. Any other selection puts channel 0
    // up and channel 1 across.
    const int yc = s.selectedChannel == 1 ? 1 : 0;
    const int xc = 1 - yc;
    const std::vector<float>& ys = item.samplesOf(yc);
    const std::vector<float>& xs = item.samplesOf(xc);
    // Points past either channel's sample count or past the item's count are never read.
    const int points =
        std::min({item.count, static_cast<int>(xs.size()), static_cast<int>(ys.size())});
    // The zoom start is clamped into [0, points]. A zoom length of zero or less shows every point
    // from the start onwards.
    const int first = std::clamp(s.zoomStart, 0, std::max(0, points));
    const int length = s.zoomLength > 0 ? s.zoomLength : points;
    const int last = std::min(points, first + length);
    // One scale in pixels per unit serves both axes. A 400-pixel square with lim 10 gives 20, so a
    // sample of 5 lands 100 pixels from the centre. The y value is subtracted because screen y
    // grows downwards.
    const double scale = sq.width() / (2 * lim);
    const QPointF c = QRectF(sq).center();
    auto at = [&](int k) {
        return QPointF(c.x() + xs[static_cast<size_t>(k)] * scale,
                       c.y() - ys[static_cast<size_t>(k)] * scale);
    };

    QPolygonF path;
    path.reserve(last - first);
    // Starting at INT32_MIN means the first finite point can never be taken for a repeat.
    QPoint lastPixel(INT32_MIN, INT32_MIN);
    // A point is dropped if either coordinate is not finite, or if it rounds to the same pixel as
    // the last point kept. This keeps the polyline of a long record short without changing what is
    // seen.
    for (int k = first; k < last; ++k) {
        if (!std::isfinite(xs[static_cast<size_t>(k)]) ||
            !std::isfinite(ys[static_cast<size_t>(k)]))
            continue;
        const QPointF pt = at(k);
        if (pt.toPoint() == lastPixel) continue;
        lastPixel = pt.toPoint();
        path.append(pt);
    }
    const int grow = std::max(1, Settings().size(kSizeCursorMarkerSize));
    p.save();
    // The clip is the square grown by the marker size. A zoomed trace that leaves the square is
    // cut off, while cursor boxes at its edge stay whole.
    p.setClipRect(sq.adjusted(-grow, -grow, grow, grow));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(CurvePen(s, index, yc));
    // With only one point kept, no line is drawn.
    if (path.size() > 1) p.drawPolyline(path);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (cursors) {
        const int half = grow;
        auto mark = [&](int k, int colour) {
            // A cursor or marker outside the shown window is not drawn.
            if (k < first || k >= last) return;
            const QPoint pt = at(k).toPoint();
            p.setPen(
                QPen(SettingsColour(colour), std::max(1, Settings().size(kSizeCursor2DLineWidth))));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(pt.x() - half, pt.y() - half, 2 * half, 2 * half));
        };
        mark(s.cursorIndex, kColorCursorLine);
        mark(s.markerIndex, kColorMarkerLine);
    }
    p.restore();

    // Geometry is stored only when the context keeps a hit record for this item. The origin sits
    // at the centre for both channels, and both axes share the trace's scale.
    if (ItemHits* hit = ctx.hits.item(index)) {
        hit->panelRect = sq;
        hit->originX = {sq.center().x(), sq.center().x()};
        hit->baselineY = {sq.center().y(), sq.center().y()};
        hit->xScale = scale;
        hit->yScale = scale;
        hit->drawn = true;
    }
}

}  // namespace

// Squares are summed in double, so large float samples cannot overflow the sum. Any sum that is
// not finite is skipped, and with no finite point the result is sqrt(0), which is 0.
double OrbitRadius(const AnalysisItem& item) {
    if (!HoldsBoth(item)) return 0;
    const std::vector<float>& a = item.samplesOf(0);
    const std::vector<float>& b = item.samplesOf(1);
    // A negative count counts as zero points.
    const size_t n = std::min({static_cast<size_t>(std::max(0, item.count)), a.size(), b.size()});
    double r2 = 0;
    for (size_t k = 0; k < n; ++k) {
        const double d = static_cast<double>(a[k]) * a[k] + static_cast<double>(b[k]) * b[k];
        if (std::isfinite(d)) r2 = std::max(r2, d);
    }
    return std::sqrt(r2);
}

QRect DrawOrbitOf(PaintContext& ctx, int index, const QRect& area, bool withLabels) {
    const DrawState& s = ctx.state;
    // An index out of range, or an item without both channels, draws nothing and returns an empty
    // rectangle.
    if (index < 0 || index >= s.itemCount() || !HoldsBoth(s.items[static_cast<size_t>(index)]))
        return {};
    const AnalysisItem& item = s.items[static_cast<size_t>(index)];
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    const int n = std::max(2, m.ny);
    // Margins as any plot has them: the title column at the left, a text
    // line above and the unit title below.
    // The outer labels of the centre lines stick out half their width; the
    // unit title stands beyond them.
    const double radius = OrbitRadius(item);
    // The overhang is first estimated from a limit worked out for the whole area's height, because
    // the square's side is not known until the margins are.
    int overhang = fm.horizontalAdvance(Label(-AxisLimit(radius, area.height(), s.yZoom))) / 2;
    const QRect inner(QPoint(area.left() + g + h + overhang, area.top() + g + h),
                      QPoint(area.right() - std::max({m.minRightIndent, g, overhang}),
                             area.bottom() - 2 * (g + h)));
    // The side is rounded down to an even number, for example 301 to 300, so that side / 2 is
    // exact and the square's centre falls on a whole pixel.
    const int side = 2 * (std::min(inner.width(), inner.height()) / 2);
    // Below 8 pixels nothing is drawn and an empty rectangle is returned.
    if (side < 8) return {};
    // The limit is worked out again for the actual side, because NiceScale's rounding depends on
    // the pixel count. The recomputed overhang places the vertical title, while the margins keep
    // the earlier estimate.
    const double lim = AxisLimit(radius, side, s.yZoom);
    overhang = fm.horizontalAdvance(Label(-lim)) / 2;
    const QRect sq(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side);

    QPainter& p = ctx.painter;
    p.save();
    DrawSquareFrame(p, sq, n);
    p.restore();
    DrawOrbitLayer(ctx, index, sq, lim, true);
    // The labels after the trace, so that it never buries them.
    p.save();
    if (withLabels) {
        p.setFont(ctx.marksFont);
        p.setPen(SettingsColour(kColorMarks));
        DrawCentreLabels(p, fm, sq, lim, n, g);
        const QString unit = WithSquares(FromUtf8(item.yTitle));
        const int yc = s.selectedChannel == 1 ? 1 : 0;
        // The two text ids swap with the selected channel, so each title follows the channel drawn
        // along its axis.
        const QString across = Tr(yc == 1 ? 105 : 111), up = Tr(yc == 1 ? 111 : 105);
        p.drawText(QRect(sq.left(), sq.bottom() + g, sq.width(), h), Qt::AlignCenter,
                   across + QStringLiteral(", ") + unit);
        p.save();
        // The vertical title is turned a quarter to the left and placed beyond the overhanging
        // labels and the indent, reading from bottom to top.
        p.translate(sq.left() - overhang - g - h, sq.center().y());
        p.rotate(-90);
        p.drawText(QRect(-sq.height() / 2, 0, sq.height(), h), Qt::AlignCenter,
                   up + QStringLiteral(", ") + unit);
        p.restore();
    }
    p.restore();
    return sq;
}

void DrawOrbit(PaintContext& ctx) {
    // The plot rectangle is set only when a square was drawn; otherwise it is left as it was.
    const QRect sq = DrawOrbitOf(ctx, ctx.state.currentItem, ctx.area, true);
    if (!sq.isEmpty()) ctx.hits.plotRect = sq;
}

void DrawOrbitWaterfall(PaintContext& ctx) {
    const DrawState& s = ctx.state;
    const int n = s.itemCount();
    // With no items, nothing is drawn.
    if (n == 0) return;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    const QRect& area = ctx.area;
    // The waterfall's geometry with square planes: depth from the skews,
    // each later recording shifted down and to the left.
    WaterfallLayout lay;
    // The depth the planes recede is a fraction of the area given by the skews. For example, a
    // skew of 0.2 on a 1000-pixel width gives 200 pixels.
    lay.depthX = static_cast<int>(WaterfallSkewX(s, ctx.hover) * area.width());
    lay.depthY = static_cast<int>(WaterfallSkewY(s, ctx.hover) * area.height());
    double radius = 0;
    // The radius is the largest over all items, so every plane shares one scale and orbits can be
    // compared by size.
    for (const AnalysisItem& item : s.items) radius = std::max(radius, OrbitRadius(item));
    if (radius <= 0) return;  // no recording holds both channels
    // The label column width uses a first limit estimate for the whole height, because the side is
    // not yet known.
    const int labelWidth =
        fm.horizontalAdvance(Label(-AxisLimit(radius, area.height(), s.yZoom))) + g;
    // The side must fit both the width left after depth, margins, label column and right indent,
    // and the height left after depth and three text lines with indents.
    const int availW = area.width() - lay.depthX - 2 * g - h - labelWidth - m.minRightIndent;
    const int availH = area.height() - lay.depthY - 3 * (g + h);
    const int side = std::min(availW, availH);
    if (side < 8) return;
    const double lim = AxisLimit(radius, side, s.yZoom);
    // The first plane stands at the top right, and the later planes are shifted from it.
    lay.back =
        QRect(area.right() - std::max(m.minRightIndent, g) - side, area.top() + g + h, side, side);
    // With 5 items and a depth of 80 pixels, each later plane moves 20 pixels left and the last
    // one 80. A single item gets no shift.
    lay.stepX = n > 1 ? -static_cast<double>(lay.depthX) / (n - 1) : 0.0;
    lay.stepY = n > 1 ? static_cast<double>(lay.depthY) / (n - 1) : 0.0;
    const int div = std::max(2, m.ny);
    QPainter& p = ctx.painter;
    // The planes stay open, so that the orbits behind show through: only
    // their outline and centre cross are drawn, the grid on the front one.
    const int last = n - 1;
    // Planes are drawn from the first item to the last, so later ones, nearer the front, paint
    // over those behind. An item without both channels leaves its plane blank.
    for (int j = 0; j < n; ++j) {
        if (!HoldsBoth(s.items[static_cast<size_t>(j)])) continue;
        const QRect sq = lay.plane(j);
        if (j == last) {
            DrawSquareFrame(p, sq, div);
        } else {
            p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(sq);
            p.drawLine(sq.left(), sq.center().y(), sq.right(), sq.center().y());
            p.drawLine(sq.center().x(), sq.top(), sq.center().x(), sq.bottom());
        }
        // Cursor boxes are drawn only on the current item's orbit.
        DrawOrbitLayer(ctx, j, sq, lim, j == s.currentItem);
    }
    // The plane of the last item becomes the plot rectangle and carries the scale even when that
    // item has no orbit drawn.
    const QRect front = lay.plane(n - 1);
    ctx.hits.plotRect = front;
    p.save();
    p.setFont(ctx.marksFont);
    p.setPen(SettingsColour(kColorMarks));
    // The scale once, below and left of the front plane.
    for (int k = 0; k <= div; ++k) {
        const QString text = Label(-lim + k * 2 * lim / div);
        const int w = fm.horizontalAdvance(text) + 2;
        p.drawText(QRect(front.left() + k * front.width() / div - w / 2, front.bottom() + g, w, h),
                   Qt::AlignCenter, text);
        const int y = front.bottom() - k * front.height() / div;
        p.drawText(QRect(front.left() - g - w, y - h / 2, w, h), Qt::AlignRight | Qt::AlignVCenter,
                   text);
    }
    p.restore();
}

}  // namespace tandrel::gui
