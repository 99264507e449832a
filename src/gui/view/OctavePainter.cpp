#include "view/OctavePainter.h"

#include <QFontMetrics>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "analysis/ThirdOctave.h"
#include "analysis/TrendSeries.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "view/PlotFrame.h"
#include "view/WaterfallPainter.h"

namespace tandrel::gui {

namespace {

bool Shown(const DrawState& s, const AnalysisItem& item, int c) {
    return (s.channelMask >> c & 1) != 0 && item.hasChannel(c);
}

double BarShare() {
    return std::clamp(Settings().size(kSizeOctaveBarWidth) / 100.0, 0.01, 1.0);
}

// The Y axis of band levels: like a trend's, from zero or below, rounded
// and zoomed. Over the current item, or every item for a waterfall.
void BarRange(DrawState& s, int pixels, bool allItems) {
    bool any = false;
    double lo = 0, hi = 0;
    for (int i = 0; i < s.itemCount(); ++i) {
        if (!allItems && i != s.currentItem) continue;
        const AnalysisItem& item = s.items[static_cast<size_t>(i)];
        for (int c = 0; c < 2; ++c) {
            if (!Shown(s, item, c)) continue;
            const std::vector<float>& v = item.samplesOf(c);
            const int n = std::min<int>(kOctaveBands, static_cast<int>(v.size()));
            for (int k = 0; k < n; ++k) {
                const float x = v[static_cast<size_t>(k)];
                if (!IsSet(x) || !std::isfinite(x)) continue;
                lo = any ? std::min(lo, static_cast<double>(x)) : x;
                hi = any ? std::max(hi, static_cast<double>(x)) : x;
                any = true;
            }
        }
    }
    // Band levels are decibels. In a waterfall an axis from zero would make
    // every plane a wall of towers hiding the ones behind; there it starts a
    // little below the lowest band, so that each plane shows its spectrum.
    const bool fromZero = !allItems || !(hi > lo) || lo <= 0;
    if (fromZero) {
        if (lo > 0) lo = 0;
    } else {
        lo = std::max(0.0, lo - 0.1 * (hi - lo));
    }
    const NiceScaleResult nice = NiceScale(lo, hi, std::max(2, pixels), fromZero);
    const double zoom = s.yZoom > 0 && std::isfinite(s.yZoom) ? s.yZoom : 1.0;
    s.yMin = static_cast<float>(nice.niceMin / zoom);
    s.yMax = static_cast<float>(nice.niceMax / zoom);
    if (!(s.yMax > s.yMin)) s.yMax = s.yMin + 1;
}

// Centre frequencies are names of the bands ("6.3", "31.5", "1000"), so they
// are written as the band tables have them, not to a fixed digit count.
QString CentreLabel(uint8_t quantity, int band) {
    return QString::number(BandCentre(quantity, band), 'g', 6);
}

// Every band's centre below it, or every second, third... when they would crowd.
void DrawBandLabels(QPainter& p, const QFontMetrics& fm, const QRect& plot, uint8_t quantity,
                    int g) {
    const double u = plot.width() / static_cast<double>(kOctaveBands);
    int widest = 0;
    for (int k = 0; k < kOctaveBands; ++k)
        widest = std::max(widest, fm.horizontalAdvance(CentreLabel(quantity, k)));
    const int every = std::max(1, static_cast<int>(std::ceil((widest + g) / std::max(1.0, u))));
    const int h = fm.height();
    for (int k = 0; k < kOctaveBands; k += every) {
        const QString text = CentreLabel(quantity, k);
        const int w = fm.horizontalAdvance(text) + 2;
        const int x = plot.left() + static_cast<int>(k * u + u / 2);
        p.drawText(QRect(x - w / 2, plot.bottom() + g, w, h), Qt::AlignCenter, text);
    }
}

void DrawHorizontalGrid(QPainter& p, const QRect& plot, int ny) {
    p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    for (int k = 0; k < ny; ++k) {
        const int y = plot.top() + k * (plot.bottom() - plot.top()) / ny;
        p.drawLine(plot.left(), y, plot.right(), y);
    }
}

// A tag pinned over a bar: a small flag in the channel's colour with the
// tag's name above it.
QRect DrawBarTag(PaintContext& ctx, const QPoint& foot, const QColor& colour, const QString& name) {
    QPainter& p = ctx.painter;
    const int s = std::max(6, QFontMetrics(ctx.marksFont).height() / 2);
    const QRect flag(foot.x() - s / 2, foot.y() - 2 * s, s, s);
    p.setPen(QPen(SettingsColour(kColorMarks), 1));
    p.drawLine(foot.x(), foot.y(), foot.x(), flag.top());
    p.setBrush(colour);
    p.drawRect(flag);
    p.setBrush(Qt::NoBrush);
    p.setFont(ctx.valuesFont);
    const QFontMetrics fm(ctx.valuesFont);
    const QString text = QLatin1Char(' ') + name + QLatin1Char(' ');
    const int w = fm.horizontalAdvance(text);
    p.setPen(colour);
    p.drawText(QRect(foot.x() - w / 2, flag.top() - fm.height(), w, fm.height()), Qt::AlignCenter,
               text);
    return QRect(flag.left(), flag.top(), flag.width(), foot.y() - flag.top());
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// How far back an item's plane stands in a waterfall: 1 for the back plane,
// 0 for the front one.
double Depth(const DrawState& s, int index) {
    const int n = s.itemCount();
    return n > 1 ? static_cast<double>(n - 1 - index) / (n - 1) : 0.0;
}

// The bars of one item in `plot` for the state's Y range. In a waterfall
// every plane gets its floor line, its bars fade with their depth and the
// tops of its bars are joined by a line, so that one recording's spectrum
// stands apart from the planes before and behind it.
void DrawItemBars(PaintContext& ctx, int index, const QRect& plot, bool waterfall) {
    DrawState& s = ctx.state;
    const AnalysisItem& item = s.items[static_cast<size_t>(index)];
    QPainter& p = ctx.painter;
    const bool both = Shown(s, item, 0) && Shown(s, item, 1);
    const double range = static_cast<double>(s.yMax) - s.yMin;
    const double yScale = plot.height() / range;
    const QColor topLeft = SettingsColour(kColorOctaveFrameTopLeft);
    const QColor bottomRight = SettingsColour(kColorOctaveFrameBottomRight);
    const int sel = s.selectedChannel == 1 ? 1 : 0;
    const QColor background = SettingsColour(kColorBack);
    if (waterfall) {
        // As in the waterfall of spectra, a nearer recording hides what
        // stands behind it: the ground under its bands is cleared first, so
        // that the gaps between its bars show its own floor, not a forest of
        // the bars further back.
        const double u = plot.width() / static_cast<double>(kOctaveBands);
        for (int k = 0; k < kOctaveBands; ++k) {
            double top = plot.bottom();
            for (int c = 0; c < 2; ++c) {
                if (!Shown(s, item, c)) continue;
                const std::vector<float>& v = item.samplesOf(c);
                if (k >= static_cast<int>(v.size())) continue;
                const float x = v[static_cast<size_t>(k)];
                if (IsSet(x) && std::isfinite(x))
                    top = std::min(top, plot.bottom() - (x - s.yMin) * yScale);
            }
            top = std::max(top, static_cast<double>(plot.top()));
            const int from = plot.left() + static_cast<int>(std::floor(k * u));
            const int to = plot.left() + static_cast<int>(std::floor((k + 1) * u));
            if (top < plot.bottom())
                p.fillRect(QRect(QPoint(from, static_cast<int>(top)), QPoint(to, plot.bottom())),
                           background);
        }
        p.setPen(SettingsPen(kColorAxes, kSizeGridLineWidth));
        p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
    }
    for (int c : {1 - sel, sel}) {
        if (!Shown(s, item, c)) continue;
        QColor fill;
        if (waterfall && index == s.currentItem)
            fill = SettingsColour(c == 0 ? kColorHighlightedLineA : kColorHighlightedLineB);
        else
            fill = SettingsColour(c == 0 ? kColorChannelALine : kColorChannelBLine);
        if (waterfall) fill = Mix(fill, background, 0.6 * Depth(s, index));
        QPolygon skyline;
        const std::vector<float>& v = item.samplesOf(c);
        const int n = std::min<int>(kOctaveBands, static_cast<int>(v.size()));
        std::array<int, kOctaveBands> tops{};
        tops.fill(plot.bottom());
        for (int k = 0; k < n; ++k) {
            const float x = v[static_cast<size_t>(k)];
            if (!IsSet(x) || !std::isfinite(x)) continue;
            const double y = plot.bottom() - (x - s.yMin) * yScale;
            const int top = static_cast<int>(
                std::clamp(y, static_cast<double>(plot.top()), static_cast<double>(plot.bottom())));
            tops[static_cast<size_t>(k)] = top;
            if (top >= plot.bottom()) continue;  // at or below the axis: no bar to see
            const BarSpan span = OctaveBarSpan(plot.left(), plot.width(), k, c, both);
            const QRect bar(QPoint(span.left, top), QPoint(span.right, plot.bottom()));
            skyline << QPoint(span.left, top) << QPoint(span.right, top);
            p.fillRect(bar, fill);
            p.setPen(topLeft);
            p.drawLine(bar.topLeft(), bar.topRight());
            p.drawLine(bar.topLeft(), bar.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(bar.bottomLeft(), bar.bottomRight());
            p.drawLine(bar.topRight(), bar.bottomRight());
        }
        if (waterfall && skyline.size() > 1) {
            p.setPen(QPen(fill.darker(220), 1));
            p.drawPolyline(skyline);
        }
        // Tags sit on the band whose centre they were set at.
        ItemHits* hit = ctx.hits.item(index);
        for (int slot = 0; slot < kTagSlots; ++slot) {
            const ItemTag& tag = item.tags[static_cast<size_t>(c)][static_cast<size_t>(slot)];
            if (!(tag.position >= 0)) continue;
            for (int k = 0; k < kOctaveBands; ++k) {
                const double centre = BandCentre(item.descriptor.quantity, k);
                if (std::fabs(centre - tag.position) > centre * 1e-3) continue;
                const BarSpan span = OctaveBarSpan(plot.left(), plot.width(), k, c, both);
                const QPoint foot((span.left + span.right) / 2, tops[static_cast<size_t>(k)] - 1);
                const QRect r =
                    DrawBarTag(ctx, foot, ChannelColour(s, index, c), FromUtf8(tag.name));
                if (hit) hit->tags.set(c, slot, r);
                break;
            }
        }
    }
    if (ItemHits* hit = ctx.hits.item(index)) {
        hit->panelRect = plot;
        hit->originX = {plot.left(), plot.left()};
        hit->baselineY = {plot.bottom(), plot.bottom()};
        hit->xScale = plot.width() / static_cast<double>(kOctaveBands);
        hit->yScale = yScale;
        hit->drawn = true;
    }
}

// Cursor and marker stand at the centre of their band.
void DrawBandCursors(PaintContext& ctx, const QRect& plot) {
    const DrawState& s = ctx.state;
    QPainter& p = ctx.painter;
    const double u = plot.width() / static_cast<double>(kOctaveBands);
    auto line = [&](int band, int colour) {
        if (band < 0 || band >= kOctaveBands) return;
        const int x = plot.left() + static_cast<int>(band * u + u / 2);
        p.setPen(QPen(SettingsColour(colour), std::max(1, Settings().size(kSizeCursor2DLineWidth)),
                      Qt::DashLine));
        p.drawLine(x, plot.top(), x, plot.bottom());
    };
    line(s.markerIndex, kColorMarkerLine);
    line(s.cursorIndex, kColorCursorLine);
}

}  // namespace

BarSpan OctaveBarSpan(int plotLeft, int plotWidth, int band, int channel, bool bothShown) {
    const double u = plotWidth / static_cast<double>(kOctaveBands);
    const int b = std::max(1, static_cast<int>(std::floor(u * BarShare())));
    BarSpan span;
    if (!bothShown) {
        span.left = plotLeft + static_cast<int>(std::floor(band * u + u / 2 - b / 2.0));
        span.right = plotLeft + static_cast<int>(std::floor(b / 2.0 + band * u + u / 2));
    } else if (channel == 0) {
        span.left = plotLeft + static_cast<int>(std::floor(band * u));
        span.right = span.left + b;
    } else {
        span.right = plotLeft + static_cast<int>(std::floor((band + 1) * u));
        span.left = span.right - b;
    }
    return span;
}

void DrawOctaveBars(PaintContext& ctx) {
    DrawState& s = ctx.state;
    const AnalysisItem* item = s.current();
    if (item == nullptr) return;
    QPainter& p = ctx.painter;
    const QRect& area = ctx.area;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    const int top = area.top() + g + h;
    const int bottom = area.bottom() - 2 * (g + h);
    BarRange(s, bottom - top + 1, false);
    const int left = area.left() + LabelColumnWidth(fm, s.yMin, s.yMax, m.ny, g) + h;
    const int lastLabel =
        fm.horizontalAdvance(CentreLabel(item->descriptor.quantity, kOctaveBands - 1)) / 2;
    const int right = area.right() - std::max(m.minRightIndent, lastLabel);
    if (right - left < kOctaveBands || bottom - top < 8) return;
    const QRect plot(QPoint(left, top), QPoint(right, bottom));
    ctx.hits.plotRect = plot;

    p.save();
    DrawHorizontalGrid(p, plot, m.ny);
    p.setFont(ctx.marksFont);
    p.setPen(SettingsColour(kColorMarks));
    DrawYLabels(p, fm, plot, s.yMin, s.yMax, m.ny, g);
    DrawBandLabels(p, fm, plot, item->descriptor.quantity, g);
    DrawAxisTitles(p, ctx.marksFont, area, plot, WithSquares(FromUtf8(item->xTitle)),
                   WithSquares(FromUtf8(item->yTitle)), g);
    p.setClipRect(plot.adjusted(0, -plot.top() + area.top(), 1, 1));
    DrawItemBars(ctx, s.currentItem, plot, false);
    p.setClipping(false);
    DrawBandCursors(ctx, plot);
    DrawAxes(p, plot);
    p.restore();
}

void DrawOctaveWaterfall(PaintContext& ctx) {
    DrawState& s = ctx.state;
    const int n = s.itemCount();
    if (n == 0) return;
    const AnalysisItem& ref = s.current() ? *s.current() : s.items.front();
    QPainter& p = ctx.painter;
    const QRect& area = ctx.area;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int g = m.indent;

    const int lastLabel =
        fm.horizontalAdvance(CentreLabel(ref.descriptor.quantity, kOctaveBands - 1)) / 2;
    WaterfallLayout lay;
    const auto range = [&s](int height) { BarRange(s, height, true); };
    if (!LayOutWaterfall(ctx, m, range, std::max(m.minRightIndent, lastLabel), kOctaveBands, 8,
                         lay))
        return;
    const QRect front = lay.front();

    p.save();
    DrawWaterfallBox(p, lay, 0, m.ny);
    p.setFont(ctx.marksFont);
    p.setPen(SettingsColour(kColorMarks));
    DrawYLabels(p, fm, front, s.yMin, s.yMax, m.ny, g);
    DrawBandLabels(p, fm, front, ref.descriptor.quantity, g);
    DrawAxisTitles(p, ctx.marksFont, area, front, WithSquares(FromUtf8(ref.xTitle)),
                   WithSquares(FromUtf8(ref.yTitle)), g);
    // Back to front, so that nearer recordings stand before the ones behind.
    for (int j = 0; j < n; ++j) DrawItemBars(ctx, j, lay.plane(j), true);
    // The front plane's axes stand before every bar.
    DrawAxes(p, front);
    DrawTraceNames(ctx, lay);
    p.restore();
}

}  // namespace tandrel::gui
