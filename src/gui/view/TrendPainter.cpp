#include "view/TrendPainter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/PlotLabels.h"
#include "analysis/TrendProjection.h"
#include "analysis/TrendSeries.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "editing/DataStatus.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {

namespace {

// Everything the trend places before it draws, so that the layout and the
// drawing cannot disagree.
struct TrendLayoutData {
    std::vector<int> series;  // shown series that have values, in bit order
    std::array<SeriesRange, kTrendSeriesCount> ranges{};
    std::vector<int> columnWidth;  // per shown series
    std::vector<std::string> xLabels;
    QString xTitle;
    QRect plot;
    int legendHeight = 0;
    int legendTop = 0;
};

bool BothChannelsShown(const DrawState& s) {
    return (s.channelMask & 3) == 3;
}

int ShownChannelOf(const DrawState& s, const AnalysisItem& item) {
    // The selected channel when the item has it, else its only one.
    const int sel = s.selectedChannel == 1 ? 1 : 0;
    if ((item.channels >> sel & 1) != 0) return sel;
    if ((item.channels >> (1 - sel) & 1) != 0) return 1 - sel;
    return -1;
}

QColor SeriesColour(const DrawState& s, int order, int channel) {
    const int slot = BothChannelsShown(s) ? 2 * order + channel : order;
    return SettingsColour(kColorTrendLineFirst + slot % kTrendLineColorCount);
}

QString SeriesLabel(const SeriesRange& r, int k, int ny) {
    return FromUtf8(FormatValue(static_cast<float>(r.max - k * (r.max - r.min) / ny)));
}

// Items in the order of their place on the time axis, so that the joining
// lines run forwards even when the recordings were loaded out of order. The
// places are read once, in memory order: items are large, and a sort that
// reached into them for every comparison would wait on memory.
struct TimeOrder {
    std::vector<int> items;      // item indexes by place
    std::vector<double> places;  // their places, same order; NaN: not placeable
};

// A place that can stand on the axis: dates of single recordings are after
// the calendar's start; positions of characteristics may be anything finite.
bool Placeable(const AnalysisItem& item) {
    const double t = TrendPlace(item);
    if (!std::isfinite(t)) return false;
    return item.descriptor.mode != kModeSingle || t > 0;
}

// place: per item, its place or NaN.
TimeOrder MakeTimeOrder(std::vector<double> place) {
    const size_t n = place.size();
    TimeOrder order;
    order.items.resize(n);
    std::iota(order.items.begin(), order.items.end(), 0);
    // Recordings are mostly loaded by date already: then the order stands as it is.
    bool sorted = true;
    for (size_t i = 0; i < n && sorted; ++i)
        sorted = !std::isnan(place[i]) && (i == 0 || place[i - 1] <= place[i]);
    if (sorted) {
        order.places = std::move(place);
        return order;
    }
    // Unplaceable items go last; they are skipped when drawn.
    std::stable_sort(order.items.begin(), order.items.end(), [&](int a, int b) {
        const double pa = place[static_cast<size_t>(a)], pb = place[static_cast<size_t>(b)];
        if (std::isnan(pb)) return !std::isnan(pa);
        return pa < pb;
    });
    order.places.reserve(n);
    for (int i : order.items) order.places.push_back(place[static_cast<size_t>(i)]);
    return order;
}

// What the trend's drawing reads of its items, gathered in one pass: items
// are large, and every further pass over them waits on memory again.
struct TrendValues {
    TimeOrder order;
    // Per series and channel, the value of each item in time order (order.items);
    // only the shown series and channels are gathered.
    std::array<std::array<std::vector<float>, 2>, kTrendSeriesCount> values;
    std::vector<AlarmLine> alarmLines;  // TrendAlarmLines of the state
};

TrendValues GatherValues(const DrawState& s) {
    TrendValues tv;
    const size_t n = s.items.size();
    std::vector<int> shown;
    for (int series = 0; series < kTrendSeriesCount; ++series)
        if (series != 9 && (s.trendKind >> series & 1) != 0) shown.push_back(series);
    for (int series : shown)
        for (int ch = 0; ch < 2; ++ch)
            if ((s.channelMask >> ch & 1) != 0)
                tv.values[static_cast<size_t>(series)][static_cast<size_t>(ch)].resize(n);
    // The (series, channel) pairs to read and where their values go.
    struct Wanted {
        int series, channel;
        float* out;
    };
    std::vector<Wanted> wanted;
    for (int series : shown)
        for (int ch = 0; ch < 2; ++ch) {
            auto& v = tv.values[static_cast<size_t>(series)][static_cast<size_t>(ch)];
            if (!v.empty()) wanted.push_back({series, ch, v.data()});
        }
    std::vector<double> place(n);
    // Items are kilobytes apart: asking for the next ones early hides most of
    // the wait for memory.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const AnalysisItem& next = s.items[i + kAhead];
            __builtin_prefetch(&next.channels);
            __builtin_prefetch(&next.trendX);
            __builtin_prefetch(&next.descriptor);
            __builtin_prefetch(&next.values[0]);
            __builtin_prefetch(&next.values[1]);
        }
        const AnalysisItem& item = s.items[i];
        place[i] = Placeable(item) ? TrendPlace(item) : std::nan("");
        for (const Wanted& w : wanted) w.out[i] = TrendSeriesValue(s, item, w.channel, w.series);
    }
    tv.order = MakeTimeOrder(std::move(place));
    tv.alarmLines = TrendAlarmLines(s);
    return tv;
}

// The axis of each shown series, by the rules of SeriesRanges, from the
// gathered values.
std::array<SeriesRange, kTrendSeriesCount> RangesOf(const DrawState& s, const TrendValues& tv,
                                                    int pixels) {
    std::array<SeriesRange, kTrendSeriesCount> ranges{};
    if (s.items.empty()) return ranges;
    for (int series = 0; series < kTrendSeriesCount; ++series) {
        if (series == 9 || (s.trendKind >> series & 1) == 0) continue;
        SeriesSpan span;
        for (const std::vector<float>& values : tv.values[static_cast<size_t>(series)])
            for (float v : values) span.add(v);
        ranges[static_cast<size_t>(series)] =
            span.axis(series, s.items.front(), tv.alarmLines, pixels);
    }
    return ranges;
}

// values: the gathered values when the caller has them (the ranges then
// come from them); null to read the items.
TrendLayoutData MakeLayout(const PaintContext& ctx, const TrendValues* values = nullptr) {
    const DrawState& s = ctx.state;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    const QRect& area = ctx.area;
    TrendLayoutData L;
    const uint8_t mode = s.items.empty() ? 0 : s.items.front().descriptor.mode;
    L.xTitle = FromUtf8(TrendXTitle(mode));
    L.xLabels = TimeAxisLabels(s.timeStart, s.timeSpan, m.nx, mode);
    int labelLines = 1;
    for (const std::string& label : L.xLabels)
        labelLines = std::max<int>(
            labelLines, 1 + static_cast<int>(std::count(label.begin(), label.end(), '\n')));
    L.legendHeight = h;
    const TrendTop topLayout =
        TrendTopLayout(area.top(), g, L.legendHeight, Settings().size(kSizeTrendPointRadius));
    L.legendTop = topLayout.legendTop;

    const int top = topLayout.plotTop;
    const int bottom = area.bottom() - (g + labelLines * h + g) - (L.xTitle.isEmpty() ? 0 : h);
    L.ranges = values ? RangesOf(s, *values, std::max(2, bottom - top))
                      : SeriesRanges(s, std::max(2, bottom - top), s.trendKind);
    for (int series = 0; series < kTrendSeriesCount; ++series)
        if ((s.trendKind >> series & 1) != 0 && L.ranges[static_cast<size_t>(series)].valid)
            L.series.push_back(series);

    int columns = 0;
    for (int series : L.series) {
        int w = 0;
        for (int k = 0; k <= m.ny; ++k)
            w = std::max(w, fm.horizontalAdvance(
                                SeriesLabel(L.ranges[static_cast<size_t>(series)], k, m.ny)));
        L.columnWidth.push_back(w + g);
        columns += w + g;
    }
    const int halfLabel = fm.horizontalAdvance(QString::fromLatin1(kWidestTimeLabel)) / 2;
    const int left = area.left() + std::max(columns + g, halfLabel);
    const int right = area.right() - std::max(m.minRightIndent, halfLabel);
    if (right - left > 2 && bottom - top > 2)
        L.plot = QRect(QPoint(left, top), QPoint(right, bottom));
    return L;
}

void DrawTimeLabels(QPainter& p, const QFontMetrics& fm, const TrendLayoutData& L, int nx, int g) {
    const QRect& plot = L.plot;
    const int h = fm.height();
    const int n = static_cast<int>(L.xLabels.size());
    // On a narrow plot the dates would run into each other: label every
    // stride-th grid line (the newest always), evenly, so that each stands whole.
    int widest = 0;
    for (const std::string& label : L.xLabels)
        for (const QString& line : FromUtf8(label).split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line) + 2);
    const double spacing = static_cast<double>(plot.right() - plot.left()) / std::max(1, nx);
    int stride = 1;
    while (stride < n && spacing * stride < widest + fm.averageCharWidth()) ++stride;
    for (int k = 0; k < n; k += stride) {
        const int x = plot.right() - k * (plot.right() - plot.left()) / std::max(1, nx);
        const QStringList lines =
            FromUtf8(L.xLabels[static_cast<size_t>(k)]).split(QLatin1Char('\n'));
        int y = plot.bottom() + g;
        for (const QString& line : lines) {
            const int w = fm.horizontalAdvance(line) + 2;
            p.drawText(QRect(x - w / 2, y, w, h), Qt::AlignCenter, line);
            y += h;
        }
    }
}

void DrawLegend(QPainter& p, const QFontMetrics& fm, const PaintContext& ctx,
                const TrendLayoutData& L) {
    const DrawState& s = ctx.state;
    if (s.items.empty()) return;
    const AnalysisItem& first = s.items.front();
    int x = L.plot.left();
    const int y = L.legendTop;
    const int h = fm.height();
    const int sample = h * 3 / 2;
    for (size_t o = 0; o < L.series.size(); ++o) {
        for (int ch = 0; ch < 2; ++ch) {
            if ((s.channelMask >> ch & 1) == 0) continue;
            QString name = FromUtf8(TrendSeriesName(first, L.series[o]));
            if (name.isEmpty()) continue;
            if (BothChannelsShown(s)) {
                // The channel's letter as the interface language writes it.
                const QString channel = Tr(ch == 0 ? 105 : 111);
                name +=
                    QStringLiteral(" [") + channel.section(QLatin1Char(' '), -1) + QLatin1Char(']');
            }
            const int w = fm.horizontalAdvance(name);
            if (x + sample + 4 + w > ctx.area.right()) return;
            const QColor colour = SeriesColour(s, static_cast<int>(o), ch);
            p.setPen(QPen(colour, 2));
            p.drawLine(x, y + h / 2, x + sample, y + h / 2);
            p.setPen(SettingsColour(kColorMarks));
            p.drawText(QRect(x + sample + 4, y, w + 2, h), Qt::AlignLeft | Qt::AlignVCenter, name);
            x += sample + 4 + w + h;
        }
    }
}

// The pixel of a value on the axis of a series.
double ValueY(const QRect& plot, const SeriesRange& r, double v) {
    return plot.bottom() - (v - r.min) / (r.max - r.min) * plot.height();
}

// One series of one channel reduced to what the plot can show: lines
// through every point where pixel columns hold few, and where a column holds
// many, one upright stroke from its lowest to its highest point, joined to
// the column before, so that the series keeps its shape and every extreme;
// a marker for each point only in columns that hold few points (where the
// markers of a dense trend would only pile up into a blot); and the pixel of
// every placed point for the hit boxes.
struct SeriesPixels {
    // What it was reduced for.
    int series = -1, channel = -1, radius = 0;
    bool withPoints = false;  // the pixels of the points are kept (for the hit boxes)
    QRect plot;
    double timeStart = 0, timeSpan = 0, rangeMin = 0, rangeMax = 0;
    std::vector<QPolygonF> lines;  // each of two points or more
    std::vector<QLine> columns;    // the strokes of the dense columns, whole pixels
    std::vector<QPoint> dots;
    std::vector<std::pair<int, QPoint>> points;  // (item, pixel) inside the window
    bool sameAs(const SeriesPixels& o) const {
        return series == o.series && channel == o.channel && radius == o.radius &&
               withPoints == o.withPoints && plot == o.plot && timeStart == o.timeStart &&
               timeSpan == o.timeSpan && rangeMin == o.rangeMin && rangeMax == o.rangeMax;
    }
};

// A column with more points than this shows them by its line alone.
constexpr int kMarkedPerColumn = 2;

// The x pixel of each placed item in time order (TimeOrder), the same for
// every series: NaN where it is too far off the plot to draw.
std::vector<double> PlacePixels(const TrendGeometry& geo, const TimeOrder& order) {
    std::vector<double> xs;
    xs.reserve(order.places.size());
    for (const double place : order.places) {
        if (std::isnan(place)) break;  // the unplaceable ones come last
        const double x = geo.x(place);
        xs.push_back(std::isfinite(x) && std::fabs(x) <= 1e7 ? x : std::nan(""));
    }
    return xs;
}

// The whole pixel column of an x pixel: floor(x) without a library call,
// for the x of PlacePixels (finite and within 1e7 of the origin).
long ColumnOf(double x) {
    long c = static_cast<long>(x);
    if (static_cast<double>(c) > x) --c;
    return c;
}

// The points of one pixel column: the first, the highest (smallest y), the
// lowest and the last, the order in which the highest and the lowest came,
// and how many there were.
struct ColumnPoints {
    long index = 0;
    QPointF first, low, high, last;
    int lowAt = 0, highAt = 0, count = 0;
};

// xs: PlacePixels of the plot; ys: room for the pixels of the values,
// kept by the caller between series.
void ReduceSeries(const TrendGeometry& geo, const SeriesRange& r, const TrendValues& tv,
                  const std::vector<double>& xs, std::vector<double>& ys, SeriesPixels& out) {
    const TimeOrder& order = tv.order;
    const std::vector<float>& values =
        tv.values[static_cast<size_t>(out.series)][static_cast<size_t>(out.channel)];
    const int radius = out.radius;
    QPolygonF line;  // the line being drawn through the sparse columns
    out.lines.clear();
    out.columns.clear();
    out.dots.clear();
    out.points.clear();
    line.reserve(static_cast<int>(
        std::min<size_t>(order.items.size(), 4 * static_cast<size_t>(geo.plot.width() + 8))));
    if (out.withPoints) out.points.reserve(order.items.size());
    // Circles closer than a few pixels to one already drawn would only paint
    // over it; a coarse occupancy grid of the plot keeps one per cell. Made
    // when the first marker is placed: a dense trend places none.
    const int cell = std::max(1, radius / 2);
    const int cellsX = geo.plot.width() / cell + 3, cellsY = geo.plot.height() / cell + 3;
    std::vector<uint8_t> occupied;
    auto endLine = [&] {
        if (line.size() > 1) {
            out.lines.push_back(std::move(line));
            line = QPolygonF();
        }
        line.clear();
    };
    long lastColumn = 0;  // the index of the column flushed before
    // Points beyond these x lie off the plot: no marker, no hit box.
    const double inLeft = geo.plot.left() - 0.5, inRight = geo.plot.right() + 0.5;
    // A column of many points is one upright stroke over its lowest and
    // highest: its first and last lie between them. It reaches to where the
    // line from the column before ended, so that the two stay joined; after
    // a gap a line runs to it as between sparse columns.
    auto flush = [&](const ColumnPoints& col) {
        auto add = [&](const QPointF& pt) {
            if (line.isEmpty() || line.back() != pt) line.append(pt);
        };
        const bool many = col.count > kMarkedPerColumn;
        if (many) {
            double top = col.high.y(), bottom = col.low.y();
            if (!line.isEmpty()) {
                const double y = line.back().y();
                if (col.index == lastColumn + 1) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                } else {
                    add(std::fabs(col.low.y() - y) < std::fabs(col.high.y() - y) ? col.low
                                                                                 : col.high);
                }
            }
            endLine();
            const int x = static_cast<int>(col.index);
            out.columns.emplace_back(x, static_cast<int>(std::floor(top)), x,
                                     static_cast<int>(std::floor(bottom)));
            line.append(col.last);  // the next column joins on here
        } else {
            add(col.first);
            if (col.lowAt < col.highAt) {
                add(col.low);
                add(col.high);
            } else {
                add(col.high);
                add(col.low);
            }
            add(col.last);
        }
        lastColumn = col.index;
        // A column of few points marks them (its first and last) where they lie on the plot.
        if (col.count > kMarkedPerColumn) return;
        for (int m = 0; m < col.count; ++m) {
            const QPointF& pt = m == 0 ? col.first : col.last;
            if (pt.x() < inLeft || pt.x() > inRight) continue;
            const QPoint px = pt.toPoint();
            if (occupied.empty())
                occupied.assign(static_cast<size_t>(cellsX) * static_cast<size_t>(cellsY), 0);
            const int cx = (px.x() - geo.plot.left()) / cell + 1,
                      cy = (px.y() - geo.plot.top()) / cell + 1;
            if (cx < 0 || cy < 0 || cx >= cellsX || cy >= cellsY) continue;
            uint8_t& taken = occupied[static_cast<size_t>(cy) * static_cast<size_t>(cellsX) +
                                      static_cast<size_t>(cx)];
            if (taken == 0) {
                taken = 1;
                out.dots.push_back(px);
            }
        }
    };
    // The open column in plain locals, which stay in registers while the
    // points pass; it is flushed whenever a point falls into the next one.
    bool open = false;
    long index = 0;
    double firstX = 0, firstY = 0, lowX = 0, lowY = 0, highX = 0, highY = 0, lastX = 0, lastY = 0;
    int count = 0, lowAt = 0, highAt = 0;
    // The pixel of every value first, in a loop of arithmetic alone; an
    // unset value gives NaN, which the test below leaves out with the
    // values too far off the plot.
    ys.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) ys[i] = ValueY(geo.plot, r, values[i]);
    const double* const x0 = xs.data();
    const double* const y0 = ys.data();
    const int* const items = order.items.data();
    const size_t n = xs.size();
    for (size_t k = 0; k < n; ++k) {
        const double x = x0[k];
        if (std::isnan(x)) continue;
        const double y = y0[items[k]];
        if (!(std::fabs(y) <= 1e7)) continue;  // also NaN and the infinities
        const long column = ColumnOf(x);
        if (!open || column != index) {
            if (open)  // by value: the locals stay out of memory
                flush({index, QPointF(firstX, firstY), QPointF(lowX, lowY), QPointF(highX, highY),
                       QPointF(lastX, lastY), lowAt, highAt, count});
            open = true;
            index = column;
            firstX = lowX = highX = x;
            firstY = lowY = highY = y;
            count = lowAt = highAt = 0;
        }
        ++count;
        // Selections rather than branches: a new extreme comes at random.
        const bool higher = y < highY;
        const bool lower = y > lowY;
        highX = higher ? x : highX;
        highY = higher ? y : highY;
        highAt = higher ? count : highAt;
        lowX = lower ? x : lowX;
        lowY = lower ? y : lowY;
        lowAt = lower ? count : lowAt;
        lastX = x;
        lastY = y;
    }
    if (open)
        flush({index, QPointF(firstX, firstY), QPointF(lowX, lowY), QPointF(highX, highY),
               QPointF(lastX, lastY), lowAt, highAt, count});
    endLine();
    // The hit boxes' pixels in a pass of their own, which keeps the pass
    // above short.
    if (out.withPoints)
        for (size_t k = 0; k < n; ++k) {
            const double x = x0[k];
            if (std::isnan(x) || x < inLeft || x > inRight) continue;
            const int i = items[k];
            const double y = y0[i];
            if (!(std::fabs(y) <= 1e7)) continue;
            out.points.emplace_back(i, QPointF(x, y).toPoint());
        }
}

// The strokes written straight into the pixels of the image the painter
// draws on, where the painter would blend them in a pixel at a time: only
// where that gives the same pixels for certain (an image of 32-bit pixels
// of its own, pixels mapped one to one or moved by whole pixels, a plain
// rectangle of clipping, drawing over what is there, an opaque colour).
// False, drawing nothing, elsewhere.
bool FillStrokes(QPainter& p, const std::vector<QLine>& strokes, const QColor& colour) {
    QPaintDevice* device = p.device();
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    QImage& image = *static_cast<QImage*>(device);
    if ((image.format() != QImage::Format_RGB32 &&
         image.format() != QImage::Format_ARGB32_Premultiplied) ||
        !image.isDetached() || colour.alpha() != 255 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || !p.hasClipping())
        return false;
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) ||
        t.dy() != std::round(t.dy()))
        return false;
    const QRegion clip = p.clipRegion();
    if (clip.rectCount() != 1) return false;
    const int dx = static_cast<int>(t.dx()), dy = static_cast<int>(t.dy());
    const QRect bounds = clip.boundingRect().translated(dx, dy) & image.rect();
    if (bounds.isEmpty()) return true;
    const uint32_t pixel = colour.rgba();
    uchar* const bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    for (const QLine& stroke : strokes) {
        const int x = stroke.x1() + dx;
        if (x < bounds.left() || x > bounds.right()) continue;
        const int top = std::max(std::min(stroke.y1(), stroke.y2()) + dy, bounds.top());
        const int bottom = std::min(std::max(stroke.y1(), stroke.y2()) + dy, bounds.bottom());
        uchar* at = bits + static_cast<qsizetype>(top) * line + static_cast<qsizetype>(x) * 4;
        for (int y = top; y <= bottom; ++y, at += line) *reinterpret_cast<uint32_t*>(at) = pixel;
    }
    return true;
}

void DrawSeries(PaintContext& ctx, const SeriesPixels& px, size_t seriesOrder, bool recordHits) {
    QPainter& p = ctx.painter;
    const DrawState& s = ctx.state;
    const int channel = px.channel;
    const ProgramSettings& cfg = Settings();
    const int radius = px.radius;
    const QColor colour = SeriesColour(s, static_cast<int>(seriesOrder), channel);
    const bool highlighted = s.highlightOn && channel == s.selectedChannel;
    const int width = std::max(
        1, cfg.size(highlighted ? kSizeHighlightedDiagramLineWidth : kSizeDiagramLineWidth));
    if (recordHits) {
        for (const auto& [i, at] : px.points) {
            if (ItemHits* hit = ctx.hits.item(i)) {
                hit->trendPoint[static_cast<size_t>(channel)] =
                    QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1);
                hit->panelRect = px.plot;
                hit->drawn = true;
            }
        }
    }
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF& line : px.lines) p.drawPolyline(line);
    if (!px.columns.empty()) {
        // Whole-pixel strokes side by side: smoothing would only blur the
        // edges of the band they make, at many times the cost.
        DrawUprightStrokes(p, px.columns);
    }
    if (radius > 0 && !px.dots.empty()) {
        // One circle drawn once and stamped at every point: thousands of
        // small curved outlines would cost far more than the copies.
        const int side = 2 * radius + 3;
        QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
        stamp.fill(Qt::transparent);
        {
            QPainter sp(&stamp);
            sp.setRenderHint(QPainter::Antialiasing, true);
            sp.setPen(QPen(SettingsColour(kColorTrendPointBorder), 1));
            sp.setBrush(colour);
            sp.drawEllipse(QPointF(radius + 1.5, radius + 1.5), radius, radius);
        }
        const QPoint offset(radius + 1, radius + 1);
        for (const QPoint& at : px.dots) p.drawImage(at - offset, stamp);
    }
}

// x of the point of an item on the shown trend; NaN when it is not placed.
double ItemX(const TrendGeometry& geo, const AnalysisItem& item) {
    if (!Placeable(item)) return std::nan("");
    const double x = geo.x(TrendPlace(item));
    if (x < geo.plot.left() - 0.5 || x > geo.plot.right() + 0.5) return std::nan("");
    return x;
}

void DrawItemLine(QPainter& p, const TrendGeometry& geo, const AnalysisItem& item,
                  const QColor& colour) {
    const double x = ItemX(geo, item);
    if (std::isnan(x)) return;
    p.setPen(QPen(colour, std::max(1, Settings().size(kSizeHighlightedDiagramLineWidth))));
    p.drawLine(QPointF(x, geo.plot.top()), QPointF(x, geo.plot.bottom()));
}

// The status colours of the tree's status pictures, in their darker shade,
// so that the lines read on the light plot background.
QColor StatusLineColour(uint8_t status) {
    switch (status) {
        case kStatusAlarm:
            return QColor(0xa8, 0x28, 0x28);
        case kStatusWarning:
            return QColor(0xc8, 0x96, 0x00);
        case kStatusAttention:
            return QColor(0x7d, 0x8f, 0x10);
        default:
            return SettingsColour(kColorMarks);
    }
}

struct AlarmDrawing {
    std::vector<AlarmLine> lines;
    std::vector<int> y;
};

// The measure's alarm levels on the axis of its values (series 0), when
// the trend shows that series.
AlarmDrawing PlaceAlarmLines(const std::vector<AlarmLine>& lines, const TrendLayoutData& L) {
    AlarmDrawing a;
    if (L.series.empty() || L.series.front() != 0) return a;
    const SeriesRange& r = L.ranges[0];
    if (!r.valid || !(r.max > r.min)) return a;
    for (const AlarmLine& line : lines) {
        const double y = std::round(ValueY(L.plot, r, line.value));
        if (y < L.plot.top() - 0.5 || y > L.plot.bottom() + 0.5) continue;
        a.lines.push_back(line);
        a.y.push_back(static_cast<int>(y));
    }
    return a;
}

void DrawAlarmLines(QPainter& p, const QRect& plot, const AlarmDrawing& a) {
    for (size_t i = 0; i < a.lines.size(); ++i) {
        p.setPen(QPen(StatusLineColour(a.lines[i].status), 2, Qt::DashLine, Qt::FlatCap));
        p.drawLine(plot.left() + 1, a.y[i], plot.right(), a.y[i]);
    }
}

// The names of the levels at the right end of their lines, drawn over the
// data so that no point covers them.
void DrawAlarmNames(QPainter& p, const QFontMetrics& fm, const QRect& plot, const AlarmDrawing& a,
                    int indent) {
    const int h = fm.height();
    const std::vector<int> tops = AlarmLabelTops(a.y, h, plot.top() + 1, plot.bottom() - 1);
    const QColor back = SettingsColour(kColorBack);
    for (size_t i = 0; i < a.lines.size(); ++i) {
        const QString text =
            Tr(a.lines[i].nameId) + QLatin1Char(' ') + FromUtf8(FormatValue(a.lines[i].value));
        const int w = fm.horizontalAdvance(text) + 4;
        const QRect box(plot.right() - std::max(2, indent / 2) - w, tops[i], w, h);
        QColor fill = back;
        fill.setAlpha(210);
        p.fillRect(box, fill);
        p.setPen(StatusLineColour(a.lines[i].status));
        p.drawText(box, Qt::AlignCenter, text);
    }
}

// The severity zones of the measure as light bands behind the data, on the
// axis of its values (series 0): A green, B yellow-green, C orange, D red,
// translucent so that the grid and the curve stay readable on any background.
void DrawZoneBands(QPainter& p, const DrawState& s, const TrendLayoutData& L) {
    if (s.zoneBounds.size() != 3 || L.series.empty() || L.series.front() != 0) return;
    const SeriesRange& r = L.ranges[0];
    if (!r.valid || !(r.max > r.min)) return;
    static const QColor kColours[4] = {QColor(0x3c, 0xb4, 0x3c, 46), QColor(0xb4, 0xd2, 0x28, 56),
                                       QColor(0xff, 0x8c, 0x00, 70), QColor(0xe6, 0x28, 0x28, 70)};
    const double edges[5] = {-INFINITY, s.zoneBounds[0], s.zoneBounds[1], s.zoneBounds[2],
                             INFINITY};
    for (int z = 0; z < 4; ++z) {
        const double low = std::max(edges[z], r.min), high = std::min(edges[z + 1], r.max);
        if (!(high > low)) continue;
        const int top = static_cast<int>(std::round(ValueY(L.plot, r, high)));
        const int bottom = static_cast<int>(std::round(ValueY(L.plot, r, low)));
        p.fillRect(QRect(L.plot.left() + 1, top, L.plot.width() - 1, bottom - top), kColours[z]);
    }
}

// Where the values are heading: a dashed continuation of the trend from its
// newest recording to the expected crossing, the range about it shaded, and
// the crossing marked with its date.
void DrawProjection(QPainter& p, const QFontMetrics& fm, const DrawState& s,
                    const TrendGeometry& geo, const TrendLayoutData& L,
                    const TrendProjection& projection) {
    if (L.series.empty() || L.series.front() != 0) return;
    const SeriesRange& r = L.ranges[0];
    if (!r.valid || !(r.max > r.min)) return;
    if (!projection.shown) return;
    const TrendForecast& f = projection.forecast;
    const double end = std::min(projection.until, s.timeStart + s.timeSpan);
    if (!(end > projection.from)) return;

    constexpr int kSteps = 48;
    QPolygonF centre, low, high;
    for (int k = 0; k <= kSteps; ++k) {
        const double t = projection.from + (end - projection.from) * k / kSteps;
        const double x = geo.x(t);
        centre.append(QPointF(x, ValueY(geo.plot, r, f.Level(t))));
        low.append(QPointF(x, ValueY(geo.plot, r, f.LowLevel(t))));
        high.append(QPointF(x, ValueY(geo.plot, r, f.HighLevel(t))));
    }
    for (const QPolygonF* line : {&centre, &low, &high})
        for (const QPointF& pt : *line)
            if (!std::isfinite(pt.x()) || !std::isfinite(pt.y()) || std::fabs(pt.y()) > 1e7) return;

    const QColor colour = SeriesColour(s, 0, projection.channel);
    QColor fill = colour;
    fill.setAlpha(45);
    QPolygonF band = high;
    for (qsizetype k = low.size(); k-- > 0;) band.append(low[k]);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(band);
    p.setBrush(Qt::NoBrush);
    const int width = std::max(1, Settings().size(kSizeDiagramLineWidth));
    p.setPen(QPen(colour, width, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolyline(centre);

    if (projection.until > s.timeStart + s.timeSpan) return;  // the crossing lies beyond the window
    const QPointF at = centre.back();
    const QColor mark = StatusLineColour(projection.status);
    p.setPen(QPen(mark, 2));
    p.drawLine(QPointF(at.x(), at.y() - 6), QPointF(at.x(), geo.plot.bottom()));
    const SystemTime t = FromOleDate(projection.until);
    const QString text = TrF(
        projection.status == kStatusAlarm ? str::kForecastAlarmLabel : str::kForecastWarningLabel,
        DateOnlyText(t).c_str());
    const int w = fm.horizontalAdvance(text) + 6, h = fm.height();
    // Low beside the mark, clear of the level names at the right end.
    QRect box(static_cast<int>(at.x()) - w - 4, geo.plot.bottom() - 2 * h, w, h);
    box.moveLeft(std::clamp(box.left(), geo.plot.left() + 1, geo.plot.right() - w - 1));
    box.moveTop(std::clamp(box.top(), geo.plot.top() + 1, geo.plot.bottom() - h - 1));
    QColor back = SettingsColour(kColorBack);
    back.setAlpha(210);
    p.fillRect(box, back);
    p.setPen(mark);
    p.drawText(box, Qt::AlignCenter, text);
}

struct HintBlock {
    std::vector<HintLine> lines;
    QColor colour;
};

}  // namespace

void DrawUprightStrokes(QPainter& p, const std::vector<QLine>& strokes) {
    const QPen& pen = p.pen();
    if (pen.style() == Qt::SolidLine && pen.widthF() == 1 && pen.capStyle() == Qt::RoundCap &&
        pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 &&
        FillStrokes(p, strokes, pen.color()))
        return;
    const bool smooth = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
    p.setRenderHint(QPainter::Antialiasing, smooth);
}

bool TrendGeometry::valid() const {
    return plot.width() > 2 && plot.height() > 2 && std::isfinite(timeStart) &&
           std::isfinite(timeSpan) && timeSpan > 0;
}

TrendGeometry TrendLayout(const PaintContext& ctx) {
    const TrendLayoutData L = MakeLayout(ctx);
    TrendGeometry g;
    g.plot = L.plot;
    g.timeStart = ctx.state.timeStart;
    g.timeSpan = ctx.state.timeSpan;
    return g;
}

struct TrendCache {
    // What the values were gathered from.
    const AnalysisItem* items = nullptr;
    size_t count = 0;
    int trendKind = 0, channelMask = 0, selectedChannel = 0, cursorIndex = 0, markerIndex = 0;
    bool alarmLevelsOn = false, trendOn = false, compareMode = false;
    bool valid = false;
    TrendValues values;
    TrendProjection projection;
    std::vector<SeriesPixels> pixels;
    // The x pixels of the items for the plot and zoom they were placed in.
    TrendGeometry xsGeometry;
    std::vector<double> xs;
    std::vector<double> ys;  // room for ReduceSeries

    // Gathers the values again unless they were gathered from this state.
    void update(const DrawState& s) {
        if (valid && items == s.items.data() && count == s.items.size() &&
            trendKind == s.trendKind && channelMask == s.channelMask &&
            selectedChannel == s.selectedChannel && cursorIndex == s.cursorIndex &&
            markerIndex == s.markerIndex && alarmLevelsOn == s.alarmLevelsOn &&
            trendOn == s.trendOn && compareMode == s.compareMode)
            return;
        items = s.items.data();
        count = s.items.size();
        trendKind = s.trendKind;
        channelMask = s.channelMask;
        selectedChannel = s.selectedChannel;
        cursorIndex = s.cursorIndex;
        markerIndex = s.markerIndex;
        alarmLevelsOn = s.alarmLevelsOn;
        trendOn = s.trendOn;
        compareMode = s.compareMode;
        values = GatherValues(s);
        projection = ProjectTrend(s);
        pixels.clear();
        xs.clear();
        xsGeometry = {};
        valid = true;
    }

    // The series reduced for this plot and zoom, reduced again when they
    // changed; `withPoints` for a series whose points give the hit boxes.
    const SeriesPixels& reduced(const TrendGeometry& geo, const SeriesRange& r, int series,
                                int channel, int radius, bool withPoints) {
        SeriesPixels want;
        want.series = series;
        want.channel = channel;
        want.radius = radius;
        want.withPoints = withPoints;
        want.plot = geo.plot;
        want.timeStart = geo.timeStart;
        want.timeSpan = geo.timeSpan;
        want.rangeMin = r.min;
        want.rangeMax = r.max;
        for (const SeriesPixels& px : pixels)
            if (px.sameAs(want)) return px;
        // Another plot or zoom: what was reduced for the old one is of no more use.
        std::erase_if(pixels, [&](const SeriesPixels& px) {
            return px.plot != want.plot || px.timeStart != want.timeStart ||
                   px.timeSpan != want.timeSpan || px.radius != want.radius;
        });
        if (xsGeometry.plot != geo.plot || xsGeometry.timeStart != geo.timeStart ||
            xsGeometry.timeSpan != geo.timeSpan || (xs.empty() && !values.order.places.empty())) {
            xs = PlacePixels(geo, values.order);
            xsGeometry = geo;
        }
        ReduceSeries(geo, r, values, xs, ys, want);
        pixels.push_back(std::move(want));
        return pixels.back();
    }
};

TrendPainter::TrendPainter() : m_cache(std::make_unique<TrendCache>()) {}
TrendPainter::~TrendPainter() = default;

void DrawTrend(PaintContext& ctx) {
    TrendCache once;
    DrawTrend(ctx, once);
}

void DrawTrend(PaintContext& ctx, TrendCache& cache) {
    QPainter& p = ctx.painter;
    const DrawState& s = ctx.state;
    cache.update(s);
    const TrendValues& values = cache.values;
    const TrendLayoutData L = MakeLayout(ctx, &values);
    if (L.plot.isEmpty()) return;
    ctx.hits.plotRect = L.plot;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    p.save();
    p.setFont(ctx.marksFont);
    DrawZoneBands(p, s, L);
    DrawGrid(p, L.plot, m.nx, m.ny);

    // One label column per series, the first series next to the plot.
    int columnRight = L.plot.left();
    for (size_t o = 0; o < L.series.size(); ++o) {
        const SeriesRange& r = L.ranges[static_cast<size_t>(L.series[o])];
        const int shownChannel = (s.channelMask & 1) != 0 ? 0 : 1;
        p.setPen(SeriesColour(s, static_cast<int>(o), shownChannel));
        for (int k = 0; k <= m.ny; ++k) {
            const int y = L.plot.top() + k * L.plot.height() / m.ny;
            const QString text = SeriesLabel(r, k, m.ny);
            const int w = fm.horizontalAdvance(text);
            p.drawText(QRect(columnRight - m.indent - w, y - m.textHeight / 2, w, m.textHeight),
                       Qt::AlignRight, text);
        }
        columnRight -= L.columnWidth[o];
    }
    p.setPen(SettingsColour(kColorMarks));
    DrawTimeLabels(p, fm, L, m.nx, m.indent);
    if (!L.xTitle.isEmpty()) {
        const int lines =
            L.xLabels.empty()
                ? 1
                : static_cast<int>(FromUtf8(L.xLabels.front()).count(QLatin1Char('\n'))) + 1;
        p.drawText(QRect(L.plot.left(), L.plot.bottom() + m.indent + lines * m.textHeight,
                         L.plot.width(), m.textHeight),
                   Qt::AlignCenter, L.xTitle);
    }
    DrawLegend(p, fm, ctx, L);
    const AlarmDrawing alarms = PlaceAlarmLines(values.alarmLines, L);
    DrawAlarmLines(p, L.plot, alarms);
    DrawAxes(p, L.plot);

    TrendGeometry geo;
    geo.plot = L.plot;
    geo.timeStart = s.timeStart;
    geo.timeSpan = s.timeSpan;
    if (geo.valid() && !L.series.empty()) {
        p.setRenderHint(QPainter::Antialiasing, true);
        // Lines may run to points beyond the window; they end at its edge.
        const int cursorSize = std::max(1, Settings().size(kSizeCursorMarkerSize));
        p.setClipRect(L.plot.adjusted(-cursorSize, -cursorSize, cursorSize, cursorSize));
        // The other channel first, the selected one on top.
        const int sel = s.selectedChannel == 1 ? 1 : 0;
        for (int pass = 0; pass < 2; ++pass) {
            const int ch = pass == 0 ? 1 - sel : sel;
            if ((s.channelMask >> ch & 1) == 0) continue;
            // The points of the first series are the ones the mouse picks.
            for (size_t o = L.series.size(); o-- > 0;)
                DrawSeries(
                    ctx,
                    cache.reduced(geo, L.ranges[static_cast<size_t>(L.series[o])], L.series[o], ch,
                                  std::max(0, Settings().size(kSizeTrendPointRadius)), o == 0),
                    o, o == 0);
        }
        p.setClipRect(L.plot);
        DrawProjection(p, fm, s, geo, L, cache.projection);
        p.setClipping(false);
        p.setRenderHint(QPainter::Antialiasing, false);
        DrawAlarmNames(p, fm, L.plot, alarms, m.indent);

        if (const AnalysisItem* cur = s.current()) {
            const int ch = ShownChannelOf(s, *cur);
            DrawItemLine(p, geo, *cur,
                         SettingsColour(ch == 1 ? kColorHighlightedLineB : kColorHighlightedLineA));
        }
        if (s.markerItem >= 0 && s.markerItem < s.itemCount() && s.markerItem != s.currentItem)
            DrawItemLine(p, geo, s.items[static_cast<size_t>(s.markerItem)],
                         SettingsColour(kColorMarkerLine));

        // The hints come last so that no curve covers them.
        if (const AnalysisItem* cur = s.current()) {
            const int ch = ShownChannelOf(s, *cur);
            const ItemHits* hit = ctx.hits.item(s.currentItem);
            if (ch >= 0 && hit != nullptr && !hit->trendPoint[static_cast<size_t>(ch)].isNull())
                DrawTrendHint(ctx, s.currentItem, ch,
                              hit->trendPoint[static_cast<size_t>(ch)].center(), L.plot);
        }
        const int hover = ctx.hover.trendItem;
        const int hoverCh = ctx.hover.trendChannel;
        if (hover >= 0 && hover != s.currentItem && (hoverCh == 0 || hoverCh == 1)) {
            const ItemHits* hit = ctx.hits.item(hover);
            if (hit != nullptr && !hit->trendPoint[static_cast<size_t>(hoverCh)].isNull())
                DrawTrendHint(ctx, hover, hoverCh,
                              hit->trendPoint[static_cast<size_t>(hoverCh)].center(), L.plot);
        }
    }
    p.restore();
}

QRect DrawTrendHint(PaintContext& ctx, int itemIndex, int channel, const QPoint& anchor,
                    const QRect& bounds) {
    const DrawState& s = ctx.state;
    if (itemIndex < 0 || itemIndex >= s.itemCount()) return {};
    const AnalysisItem& item = s.items[static_cast<size_t>(itemIndex)];
    const bool current = itemIndex == s.currentItem;
    std::vector<HintBlock> blocks;
    if (current && (item.channels & 3) == 3 && BothChannelsShown(s)) {
        for (int ch = 0; ch < 2; ++ch)
            blocks.push_back({TrendHintLines(s, itemIndex, ch), ChannelColour(s, itemIndex, ch)});
    } else {
        blocks.push_back(
            {TrendHintLines(s, itemIndex, channel), ChannelColour(s, itemIndex, channel)});
    }
    blocks.push_back({TrendHintPlaceLines(s, itemIndex), SettingsColour(kColorMarks)});

    QPainter& p = ctx.painter;
    const QFontMetrics fm(ctx.marksFont);
    const int h = fm.height();
    const int pad = std::max(3, h / 3);
    QFont bold = ctx.marksFont;
    bold.setBold(true);
    const QFontMetrics fmBold(bold);
    int width = 0, lines = 0;
    for (const HintBlock& b : blocks) {
        for (const HintLine& l : b.lines) {
            const QString text =
                l.title || l.value.empty() ? FromUtf8(l.label) : FromUtf8(l.label + ": " + l.value);
            int w = l.title ? fmBold.horizontalAdvance(text) : fm.horizontalAdvance(text);
            if (l.statusCode >= 0) w += h + pad;
            width = std::max(width, w);
            ++lines;
        }
    }
    if (lines == 0) return {};
    const QSize size(width + 2 * pad, lines * h + 2 * pad);
    const int r = std::max(2, Settings().size(kSizeTrendPointRadius));
    // Right and above the point first, then wherever the box fits.
    const std::array<QPoint, 4> corners = {
        QPoint(anchor.x() + r, anchor.y() - r - size.height()),
        QPoint(anchor.x() - r - size.width(), anchor.y() - r - size.height()),
        QPoint(anchor.x() + r, anchor.y() + r),
        QPoint(anchor.x() - r - size.width(), anchor.y() + r)};
    QRect box(corners[0], size);
    for (const QPoint& c : corners) {
        if (bounds.contains(QRect(c, size))) {
            box = QRect(c, size);
            break;
        }
    }
    if (!bounds.contains(box)) {
        box.moveLeft(std::clamp(box.left(), bounds.left(),
                                std::max(bounds.left(), bounds.right() - size.width())));
        box.moveTop(std::clamp(box.top(), bounds.top(),
                               std::max(bounds.top(), bounds.bottom() - size.height())));
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(blocks.front().colour, 1));
    p.setBrush(SettingsColour(current ? kColorHighlightedDataHintBack : kColorDataHintBack));
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    int y = box.top() + pad;
    for (const HintBlock& b : blocks) {
        for (const HintLine& l : b.lines) {
            const QString text =
                l.title || l.value.empty() ? FromUtf8(l.label) : FromUtf8(l.label + ": " + l.value);
            p.setFont(l.title ? bold : ctx.marksFont);
            p.setPen(b.colour);
            const QRect textRect(box.left() + pad, y, width, h);
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
            if (l.statusCode >= 0) {
                const QIcon icon = StatusIcon(l.statusCode);
                const int tw = fm.horizontalAdvance(text);
                if (!icon.isNull()) icon.paint(&p, QRect(box.left() + pad + tw + pad, y, h, h));
            }
            y += h;
        }
    }
    p.restore();
    if (ItemHits* hit = ctx.hits.item(itemIndex))
        hit->trendHint[static_cast<size_t>(channel)] = box;
    return box;
}

}  // namespace tandrel::gui
