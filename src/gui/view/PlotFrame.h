#pragma once
// The frame every X-Y display of the analysis view shares: the title block
// above the plot (a heading and one boxed line per shown channel), the Y
// range rule, the label columns, axis titles, grid and axes. The pieces are
// exposed one by one so that displays with their own geometry (waterfall,
// trend, orbit) lay out their areas by the same rules.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QRect>
#include <QString>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// Colours and pens of the program settings.
QColor SettingsColour(int colourIndex);
QPen SettingsPen(int colourIndex, int widthIndex);

// Every "^" of a stored text shown as a superscript two.
QString WithSquares(QString text);

// The line colour of a channel of an item: its own colour (comparisons) or
// the channel's colour of the settings; the highlighted colour when the
// channel is the selected one of the current item and highlighting is on.
QColor ChannelColour(const DrawState& s, int item, int channel);
bool IsHighlighted(const DrawState& s, int item, int channel);
// The pen of a channel's curve (width and colour as above).
QPen CurvePen(const DrawState& s, int item, int channel);

// The sizes of the settings that place labels and plots.
struct FrameMetrics {
    int textHeight = 0;  // h: height of a text line in the marks font
    int indent = 0;      // g: "The marks indent"
    int nx = 1, ny = 1;  // "Axis X splitting", "Axis Y splitting", at least 1
    int minRightIndent = 0;
    int cursorSize = 0;  // "The cursor/marker size"
};
FrameMetrics MeasureFrame(const QFont& marksFont);

// The heading line of the title block for the state ("" when there is none).
QString HeadingText(const DrawState& s);
// The title line of one channel of an item: its text, "[Channel A]" and, for
// an item holding both channels of a linked measurement, "MAIN" or "LINKED".
QString ChannelLine(const AnalysisItem& item, int channel);
// The title line of a channel when no recording is current: what the shown
// recordings holding it come from, and "[Channel A]"; "" when none holds it.
QString SourcesLine(const DrawState& s, int channel);
// Draws the title block at the top of `area` and returns its height; fills
// the channel boxes of ctx.hits.
int PaintTitleBlock(PaintContext& ctx, const QRect& area);

// Y range of the data of the items drawn in a single plot, by the state's
// yMode, widened by NiceScale to `pixels` and divided by yZoom.
void ComputeYRange(DrawState& s, int pixels);
// The same over all items (waterfalls).
void ComputeYRangeAllItems(DrawState& s, int pixels);

// X values of the visible window's left and right edge of an item.
double WindowLeftX(const DrawState& s, const AnalysisItem& item);
double WindowRightX(const DrawState& s, const AnalysisItem& item);

// Label column width (W): the widest Y label plus the indent, at least the indent.
int LabelColumnWidth(const QFontMetrics& fm, double yMin, double yMax, int ny, int indent);
// The room the rightmost X label needs right of the plot: half its width and
// the marks indent, so that it keeps clear of the edge of the view.
int RightLabelRoom(const QFontMetrics& fm, double xRight, int indent);
// Y labels from yMax at the top to yMin at the bottom, right-aligned g left of plot.left().
void DrawYLabels(QPainter& p, const QFontMetrics& fm, const QRect& plot, double yMin, double yMax,
                 int ny, int indent);
// X labels from xRight at the right to xLeft at the left, below plot.bottom().
void DrawXLabels(QPainter& p, const QFontMetrics& fm, const QRect& plot, double xLeft,
                 double xRight, int nx, int indent);
// The rotated Y title left of the label column and the X title below the labels.
void DrawAxisTitles(QPainter& p, const QFont& font, const QRect& area, const QRect& plot,
                    const QString& xTitle, const QString& yTitle, int indent);
void DrawGrid(QPainter& p, const QRect& plot, int nx, int ny);
void DrawAxes(QPainter& p, const QRect& plot);

// The frame of a single plot of `item` in `area`: Y range (into ctx.state),
// labels, titles, grid and axes. Returns the plot area (also ctx.hits.plotRect),
// empty when the area is too small to hold a plot.
QRect LayoutFrame(PaintContext& ctx, const QRect& area, const AnalysisItem& item);

}  // namespace tandrel::gui
