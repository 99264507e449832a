/*
 * Builds the shared frame of the line plots: settings colours and pens, channel colours with
 * highlighting, frame metrics, a title block with a heading and one box per channel, the Y range,
 * and the axis grid with its labels. LayoutFrame ties these together. It fits the Y range to the
 * plot height and writes yMin and yMax into the draw state. It then sizes the label column from
 * those limits, stores the plot rectangle in the hit data, and draws grid, labels, titles and
 * axes. The Y range must therefore be computed before any label width is measured.
 */
#include "view/PlotFrame.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/AnalysisLoading.h"
#include "analysis/BalancingLayout.h"
#include "analysis/CursorTools.h"
#include "analysis/PlotLabels.h"
#include "analysis/ThirdOctave.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

QString Value(double v) {
    return FromUtf8(FormatValue(static_cast<float>(v)));
}

bool SinglePlotMode(int mode) {
    return mode == kDisplaySeveralCurves || mode == kDisplayOneCurve;
}

// Minimum and maximum of the set values of both channels of an item; false
// when it holds none. A waterfall scans millions of values here, so the
// common case runs without a test per value: comparisons with an unset
// value (NaN) are false and leave the running limits alone. Only when an
// infinite value shows up is the channel scanned again with every value tested.
bool ItemRange(const AnalysisItem& item, float& lo, float& hi) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float a = kInf, b = -kInf;
    for (int c = 0; c < 2; ++c) {
        const auto& v = item.samplesOf(c);
        // A negative count reads no value, and values past the vector's end are never read.
        const size_t n = std::min(v.size(), static_cast<size_t>(std::max(0, item.count)));
        // Each channel keeps its own limits, so an infinity in one channel triggers a rescan of
        // that channel alone.
        float cl = kInf, ch = -kInf;
        for (size_t k = 0; k < n; ++k) {
            cl = std::min(cl, v[k]);
            ch = std::max(ch, v[k]);
        }
        // An infinity shows up as a limit. For example, values 1, +inf, 3 give ch = +inf, and the
        // rescan yields 1..3.
        if (cl == -kInf || ch == kInf) {
            cl = kInf;
            ch = -kInf;
            for (size_t k = 0; k < n; ++k) {
                if (!std::isfinite(v[k])) continue;
                cl = std::min(cl, v[k]);
                ch = std::max(ch, v[k]);
            }
        }
        a = std::min(a, cl);
        b = std::max(b, ch);
    }
    // The limits cross only when no channel held a finite value, and lo and hi are then left
    // untouched.
    if (a > b) return false;
    lo = a;
    hi = b;
    return true;
}

void ApplyRange(DrawState& s, bool any, float lo, float hi, int pixels) {
    // With no values the range collapses to 0..0 before the mode is applied.
    if (!any) lo = hi = 0;
    // Mode 0 pins the lower end at zero and tells NiceScale so. Mode 1 makes the range symmetric,
    // so -3..7 becomes -7..7. Any other mode keeps the data range.
    if (s.yMode == 0) {
        lo = 0;
    } else if (s.yMode == 1) {
        const float m = std::max(std::fabs(lo), std::fabs(hi));
        lo = -m;
        hi = m;
    }
    const NiceScaleResult r = NiceScale(lo, hi, std::max(2, pixels), s.yMode == 0);
    // The zoom divides both rounded ends, so -10..10 at zoom 2 becomes -5..5. A zoom that is zero,
    // negative or not finite counts as 1.
    const float zoom = s.yZoom > 0 && std::isfinite(s.yZoom) ? s.yZoom : 1.0f;
    s.yMin = static_cast<float>(r.niceMin / zoom);
    s.yMax = static_cast<float>(r.niceMax / zoom);
}

}  // namespace

QColor SettingsColour(int colourIndex) {
    return FromColorRef(Settings().color(colourIndex));
}

QPen SettingsPen(int colourIndex, int widthIndex) {
    QPen pen(SettingsColour(colourIndex));
    // The pen width is never below 1, whatever the setting holds.
    pen.setWidth(std::max(1, Settings().size(widthIndex)));
    return pen;
}

QString WithSquares(QString text) {
    // Every '^' becomes a superscript two, so "m/s^" becomes "m/s²".
    return text.replace(QLatin1Char('^'), QChar(0x00B2));
}

bool IsHighlighted(const DrawState& s, int item, int channel) {
    // True only with highlighting on, and only for the current item's selected channel.
    return s.highlightOn && item == s.currentItem && channel == s.selectedChannel;
}

QColor ChannelColour(const DrawState& s, int item, int channel) {
    // The highlight colour comes first, then the item's own colour unless it equals
    // kSettingsColour, then the settings colour of the channel. An item index out of range skips
    // its own colour, and any channel other than 1 counts as A.
    const bool b = channel == 1;
    if (IsHighlighted(s, item, channel))
        return SettingsColour(b ? kColorHighlightedLineB : kColorHighlightedLineA);
    if (item >= 0 && item < s.itemCount()) {
        const uint32_t own = s.items[static_cast<size_t>(item)].curveColour[b ? 1 : 0];
        if (own != kSettingsColour) return FromColorRef(own);
    }
    return SettingsColour(b ? kColorChannelBLine : kColorChannelALine);
}

QPen CurvePen(const DrawState& s, int item, int channel) {
    // Highlighted curves use the separate highlighted line width setting.
    const int width =
        IsHighlighted(s, item, channel) ? kSizeHighlightedDiagramLineWidth : kSizeDiagramLineWidth;
    QPen pen(ChannelColour(s, item, channel));
    pen.setWidth(std::max(1, Settings().size(width)));
    return pen;
}

FrameMetrics MeasureFrame(const QFont& marksFont) {
    const ProgramSettings& s = Settings();
    FrameMetrics m;
    m.textHeight = QFontMetrics(marksFont).height();
    // Settings are clamped: indents to at least 0, divisions and cursor size to at least 1, so
    // divisions by nx or ny never meet zero.
    m.indent = std::max(0, s.size(kSizeMarksIndent));
    m.nx = std::max(1, s.size(kSizeAxisXSplitting));
    m.ny = std::max(1, s.size(kSizeAxisYSplitting));
    m.minRightIndent = std::max(0, s.size(kSizeMinRightIndent));
    m.cursorSize = std::max(1, s.size(kSizeCursorMarkerSize));
    return m;
}

QString HeadingText(const DrawState& s) {
    // A balancing display takes its heading from the balancing data, and has none when there is no
    // balancing data.
    if (s.displayMode == kDisplayBalancing)
        return s.balancing ? FromUtf8(BalancingHeading(*s.balancing)) : QString();
    // Other displays have a heading only while a trend is on and items exist.
    if (!s.trendOn || s.items.empty()) return {};
    const AnalysisItem& first = s.items.front();
    // The current item supplies the unit and the positions; without one, the first item does.
    const AnalysisItem* item = s.current() ? s.current() : &first;
    const QString unit = WithSquares(FromUtf8(item->xTitle));
    if (s.trendKind & kTrendOnBand) {
        double a = PointX(*item, s.cursorIndex), b = PointX(*item, s.markerIndex);
        // Cursor and marker may stand either way round, so the band is named from the smaller X to
        // the larger.
        if (a > b) std::swap(a, b);
        return Tr(str::kBandLevelsTrend) + QLatin1Char(' ') + Value(a) + QLatin1Char('-') +
               Value(b) + QLatin1Char(' ') + unit;
    }
    if (s.trendKind & kTrendOnCursor) {
        // For octave items the cursor index names a band, so the band's centre is shown instead of
        // a point's X.
        const double x = item->isOctave() ? BandCentre(item->descriptor.quantity, s.cursorIndex)
                                          : PointX(*item, s.cursorIndex);
        return Tr(str::kCursorLevelsTrend) + QLatin1Char(' ') + Value(x) + QLatin1Char(' ') + unit;
    }
    // Otherwise the first item's descriptor mode picks the text. Modes 1 and 2 have their own
    // text; any other mode gets the measured-data trend text.
    if (first.descriptor.mode == 1) return Tr(str::kModeCharacteristic);
    if (first.descriptor.mode == 2) return Tr(str::kModeStartUp);
    return Tr(str::kMeasureDataTrend);
}

QString ChannelLine(const AnalysisItem& item, int channel) {
    // Any channel other than 1 reads channel A's text.
    QString line = WithSquares(FromUtf8(item.channelText[channel == 1 ? 1 : 0]));
    if (!line.isEmpty()) line += QLatin1Char(' ');
    line +=
        QLatin1Char('[') + Tr(channel == 1 ? str::kChannelB : str::kChannelA) + QLatin1Char(']');
    // The main or linked tag is added only when the item's channel bits 1 and 2 are both set.
    if ((item.channels & 3) == 3)
        line += QStringLiteral(" -") +
                Tr(channel == item.mainChannel ? str::kMainLabel : str::kLinkedLabel);
    return line;
}

QString SourcesLine(const DrawState& s, int channel) {
    bool held = false;
    // Returns empty when no item holds the channel.
    for (const AnalysisItem& item : s.items) held = held || item.hasChannel(channel);
    if (!held) return {};
    QString line = WithSquares(FromUtf8(ShownSourceText(s, channel)));
    if (!line.isEmpty()) line += QLatin1Char(' ');
    return line + QLatin1Char('[') + Tr(channel == 1 ? str::kChannelB : str::kChannelA) +
           QLatin1Char(']');
}

int PaintTitleBlock(PaintContext& ctx, const QRect& area) {
    QPainter& p = ctx.painter;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight;
    // The padding is a sixth of the text height, at least 2 pixels; for example, a height of 18
    // gives 3.
    const int pad = std::max(2, h / 6);
    int y = area.top() + m.indent;
    p.save();
    p.setFont(ctx.marksFont);
    const QColor marks = SettingsColour(kColorMarks);
    const QString heading = HeadingText(ctx.state);
    if (!heading.isEmpty()) {
        p.setPen(marks);
        // The heading is elided in the middle to fit the area's width less both indents.
        p.drawText(QRect(area.left(), y, area.width(), h), Qt::AlignCenter,
                   fm.elidedText(heading, Qt::ElideMiddle, area.width() - 2 * m.indent));
        y += h + pad;
    }
    const AnalysisItem* item = ctx.state.current();
    // With no current recording (a waterfall, a trend) the lines name what
    // the recordings shown have in common, so that a picture of the view
    // always says which machine it shows.
    const auto lineOf = [&](int c) -> QString {
        if (item != nullptr) return item->hasChannel(c) ? ChannelLine(*item, c) : QString();
        return SourcesLine(ctx.state, c);
    };
    // The selected channel's box is filled when highlighting is on.
    for (int c = 0; c < 2; ++c) {
        // Only channels set in the channel mask get a box, and only when their line is not empty.
        if ((ctx.state.channelMask >> c & 1) == 0) continue;
        const QString line = lineOf(c);
        if (line.isEmpty()) continue;
        const QString text =
            fm.elidedText(line, Qt::ElideMiddle, area.width() - 2 * m.indent - 4 * pad);
        const int w = fm.horizontalAdvance(text) + 2 * pad;
        // Each box is centred, two pads wider than its text and one pad taller than a text line.
        const QRect box(area.left() + (area.width() - w) / 2, y, w, h + pad);
        // An out-of-range current item gets the settings channel colour from ChannelColour.
        const QColor colour = ChannelColour(ctx.state, ctx.state.currentItem, c);
        const bool filled = ctx.state.highlightOn && c == ctx.state.selectedChannel;
        if (filled) p.fillRect(box, SettingsColour(c == 1 ? kColorHighlightB : kColorHighlightA));
        p.setPen(QPen(colour, 1));
        // Shrunk by a pixel so that the one-pixel outline stays inside the box.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // Marks text on a filled box would fade into the fill.
        p.setPen(filled ? marks.darker(300) : marks);
        p.drawText(box, Qt::AlignCenter, text);
        // The box is stored in the hit data under its channel's index.
        ctx.hits.channelBoxes[static_cast<size_t>(c)] = box;
        y += box.height() + pad;
    }
    p.restore();
    // Returns the height used from the area's top, including the top indent and the padding under
    // the last line.
    return y - area.top();
}

void ComputeYRange(DrawState& s, int pixels) {
    float lo = 0, hi = 0;
    bool any = false;
    // Waterfalls in the two curve modes are scaled over all items, so every plane shares a range.
    // Otherwise only the current item counts, and with no valid current item the range becomes
    // 0..0.
    const bool all = s.waterfallOn && SinglePlotMode(s.displayMode);
    for (int j = 0; j < s.itemCount(); ++j) {
        if (!all && j != s.currentItem) continue;
        float a = 0, b = 0;
        if (!ItemRange(s.items[static_cast<size_t>(j)], a, b)) continue;
        // The first item with values sets the limits outright, so the 0 start values never widen
        // the range.
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    ApplyRange(s, any, lo, hi, pixels);
}

// Every item counts, whatever the display mode.
void ComputeYRangeAllItems(DrawState& s, int pixels) {
    float lo = 0, hi = 0;
    bool any = false;
    for (const AnalysisItem& item : s.items) {
        float a = 0, b = 0;
        if (!ItemRange(item, a, b)) continue;
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    ApplyRange(s, any, lo, hi, pixels);
}

// The labels name the X of the first and the last point shown, the same
// mapping the curves use, so a label stands exactly over its line.
double WindowLeftX(const DrawState& s, const AnalysisItem& item) {
    return item.x0 + s.zoomStart * item.step();
}

double WindowRightX(const DrawState& s, const AnalysisItem& item) {
    // The last shown point is zoomStart + length - 1. For example, x0 0, step 0.5, start 10 and
    // length 100 give 5 and 54.5. A zoom length of 0 or less counts as 1, so both ends then meet.
    return item.x0 + (s.zoomStart + std::max(1, s.zoomLength) - 1) * item.step();
}

int LabelColumnWidth(const QFontMetrics& fm, double yMin, double yMax, int ny, int indent) {
    int widest = 0;
    for (int k = 0; k <= ny; ++k)
        widest = std::max(widest, fm.horizontalAdvance(Value(yMax - k * (yMax - yMin) / ny)));
    return std::max(indent, widest + indent);
}

// With a 30-pixel label and indent 4, this gives 16 + 1 + 4 = 21 pixels to the right of the plot.
int RightLabelRoom(const QFontMetrics& fm, double xRight, int indent) {
    // DrawXLabels centres the label in a box two pixels wider than its text.
    return (fm.horizontalAdvance(Value(xRight)) + 2) / 2 + 1 + std::max(0, indent);
}

void DrawYLabels(QPainter& p, const QFontMetrics& fm, const QRect& plot, double yMin, double yMax,
                 int ny, int indent) {
    const int h = fm.height();
    for (int k = 0; k <= ny; ++k) {
        // k 0 is the top line, labelled yMax, and the labels step down to yMin on the bottom edge.
        // Each label ends an indent left of the plot and is centred on its line.
        const int y = plot.top() + k * plot.height() / ny;
        const QString text = Value(yMax - k * (yMax - yMin) / ny);
        const int w = fm.horizontalAdvance(text);
        p.drawText(QRect(plot.left() - indent - w, y - h / 2, w, h), Qt::AlignRight, text);
    }
}

void DrawXLabels(QPainter& p, const QFontMetrics& fm, const QRect& plot, double xLeft,
                 double xRight, int nx, int indent) {
    const int h = fm.height();
    for (int k = 0; k <= nx; ++k) {
        // Positions count from the right edge, as the grid's do, so the rightmost label sits
        // exactly on plot.right() and rounding shifts only the labels to its left.
        const int x = plot.right() - k * (plot.right() - plot.left()) / nx;
        const QString text = Value(xRight - k * (xRight - xLeft) / nx);
        const int w = fm.horizontalAdvance(text) + 2;
        p.drawText(QRect(x - w / 2, plot.bottom() + indent, w, h), Qt::AlignCenter, text);
    }
}

void DrawAxisTitles(QPainter& p, const QFont& font, const QRect& area, const QRect& plot,
                    const QString& xTitle, const QString& yTitle, int indent) {
    const QFontMetrics fm(font);
    const int h = fm.height();
    p.save();
    p.setFont(font);
    if (!xTitle.isEmpty()) {
        // The X title takes the second line under the plot, below the X labels.
        const QRect line(plot.left(), plot.bottom() + indent + h + indent, plot.width(), h);
        p.drawText(line, Qt::AlignCenter, xTitle);
    }
    if (!yTitle.isEmpty()) {
        // Turned a quarter to the left, reading bottom up, centred on the plot.
        p.translate(area.left(), plot.top() + plot.height() / 2);
        p.rotate(-90);
        p.drawText(QRect(-plot.height() / 2, 0, plot.height(), h), Qt::AlignCenter,
                   fm.elidedText(yTitle, Qt::ElideRight, plot.height()));
    }
    p.restore();
}

void DrawGrid(QPainter& p, const QRect& plot, int nx, int ny) {
    p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    const int l = plot.left(), t = plot.top(), r = plot.right(), b = plot.bottom();
    // The loops stop short of k = ny and k = nx, because the bottom line and the left edge are
    // drawn by DrawAxes. With ny 4, horizontal lines fall at the top, 1/4, 1/2 and 3/4 of the
    // height.
    for (int k = 0; k < ny; ++k) {
        const int y = t + k * (b - t) / ny;
        p.drawLine(l, y, r, y);
    }
    for (int k = 0; k < nx; ++k) {
        const int x = r - k * (r - l) / nx;
        p.drawLine(x, t, x, b);
    }
}

void DrawAxes(QPainter& p, const QRect& plot) {
    p.setPen(SettingsPen(kColorAxes, kSizeAxesWidth));
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
}

QRect LayoutFrame(PaintContext& ctx, const QRect& area, const AnalysisItem& item) {
    DrawState& s = ctx.state;
    QPainter& p = ctx.painter;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    // One text line and indent are reserved above the plot, and two below it for the X labels and
    // the X title.
    const int top = area.top() + g + h;
    const int bottom = area.bottom() - 2 * (g + h);
    // The Y range comes first, because the label column width depends on the limits it writes into
    // the state.
    ComputeYRange(s, bottom - top + 1);

    const int w = LabelColumnWidth(fm, s.yMin, s.yMax, m.ny, g);
    const double xL = WindowLeftX(s, item), xR = WindowRightX(s, item);
    // The plot starts after the label column plus one text height for the turned Y title.
    const int left = area.left() + w + h;
    // The right margin is the larger of the minimum right indent and the room half the last X
    // label needs.
    const int right = area.right() - std::max(m.minRightIndent, RightLabelRoom(fm, xR, g));
    // Below 4 pixels either way, the hit data's plot rectangle is cleared and an empty rectangle
    // is returned with nothing drawn.
    if (right - left < 4 || bottom - top < 4) {
        ctx.hits.plotRect = {};
        return {};
    }
    const QRect plot(QPoint(left, top), QPoint(right, bottom));
    ctx.hits.plotRect = plot;

    p.save();
    // The grid comes first, then labels and titles, and the axes last so that they lie over the
    // grid.
    DrawGrid(p, plot, m.nx, m.ny);
    p.setFont(ctx.marksFont);
    p.setPen(SettingsColour(kColorMarks));
    DrawYLabels(p, fm, plot, s.yMin, s.yMax, m.ny, g);
    DrawXLabels(p, fm, plot, xL, xR, m.nx, g);
    DrawAxisTitles(p, ctx.marksFont, area, plot, WithSquares(FromUtf8(item.xTitle)),
                   FromUtf8(AmplitudeUnitText(item)), g);
    DrawAxes(p, plot);
    p.restore();
    return plot;
}

}  // namespace tandrel::gui
