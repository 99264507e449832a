/*
 * Paints a balancing job: a legend of the runs' colours, then a heading and a row of polar
 * diagrams for the runs, and another for the correcting weights. DescribeBalancing turns the job's
 * record into legend rows, diagrams with dots, and scales. LayoutBalancing places the rows from
 * metrics taken from the paint area and the settings fonts and sizes. Drawing paints them in that
 * order with the context's painter. PlaceLegend chooses the legend's columns: fixed quarter
 * positions when both texts fit, otherwise the columns packed side by side and centred.
 */
#include "view/BalancingPainter.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/BalancingLayout.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "strings/StringIds.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {
namespace {

// A line of a settings font is one and a half times its character height.
int LineHeight(int fontIndex, const QFont& font) {
    // The settings height may be negative, so its absolute value is used, and zero falls back to
    // the font's measured height; a height of -12 gives 12 and a line of 18.
    const int height = std::abs(Settings().font(fontIndex).height);
    const int px = height > 0 ? height : QFontMetrics(font).height();
    return px * 3 / 2;
}

// The acceleration word gets a superscript two appended; an unknown code is shown through
// UnknownValueText rather than dropped.
QString VibrationUnitsText(uint8_t units) {
    switch (units) {
        case kVibrationMetresPerSecond2:
            return Tr(str::kAccelerationUnits) + QChar(0x00B2);
        case kVibrationMmPerSecond:
            return Tr(str::kVelocityUnits);
        case kVibrationMicrometres:
            return Tr(str::kDisplacementUnits);
        default:
            return FromUtf8(UnknownValueText(units));
    }
}

QString WeightUnitsText(uint8_t units) {
    switch (units) {
        case kWeightGram:
            return Tr(str::kGram);
        case kWeightKilogram:
            return Tr(str::kKilogramShort);
        default:
            return FromUtf8(UnknownValueText(units));
    }
}

struct Fonts {
    QFont heading;  // "The signatures font", black
    QFont text;     // "The marks font", normal
    QFont number;   // the control-run font, normal
};

class Drawing {
  public:
    // The fonts are copies with their weights set, so the context's fonts stay as they are. The
    // number font is built from the control-run settings, with the marks font passed in as well.
    // Both diagram rows share one column grid, as wide as the longer of the runs and the weights.
    Drawing(PaintContext& ctx, const BalancingJob& job)
        : m_ctx(ctx), m_p(ctx.painter), m_job(job), m_pic(DescribeBalancing(job.record)) {
        m_fonts.heading = ctx.signaturesFont;
        m_fonts.heading.setWeight(QFont::Black);
        m_fonts.text = ctx.marksFont;
        m_fonts.text.setWeight(QFont::Normal);
        m_fonts.number = FromFontDescription(Settings().font(kFontControlRun), ctx.marksFont);
        m_fonts.number.setWeight(QFont::Normal);

        const QRect& a = ctx.area;
        m_metrics.left = a.left();
        m_metrics.top = a.top();
        m_metrics.width = a.width();
        // A small margin keeps the lowest labels off the view's edge.
        m_metrics.height = std::max(0, a.height() - 4);
        // A negative setting counts as no gap.
        m_metrics.gap = std::max(0, Settings().size(kSizeBetweenDiagrams));
        m_metrics.textLine = LineHeight(kFontMarks, m_fonts.text);
        m_metrics.headingLine = LineHeight(kFontSignatures, m_fonts.heading);
        // The diagrams' titles and labels sit in the number line's bands;
        // the band must hold them whole.
        m_metrics.numberLine = std::max(LineHeight(kFontControlRun, m_fonts.number),
                                        QFontMetrics(m_fonts.text).height() + 2);
        const int columns = static_cast<int>(std::max(m_pic.runs.size(), m_pic.weights.size()));
        m_layout = LayoutBalancing(m_metrics, columns);
        m_neutral = SettingsColour(kColorNeutralFont);
    }

    // The run title reads the scale, the vibration unit and the form text; the weight title reads
    // the scale and the weight unit.
    void paint() {
        m_p.setRenderHint(QPainter::Antialiasing, true);
        legend();
        heading(m_layout.runHeadingTop, Tr(str::kRunData));
        const QString runTitle = QStringLiteral("%1 %2, %3")
                                     .arg(FromUtf8(FormatValue(static_cast<float>(m_pic.runScale))),
                                          VibrationUnitsText(m_job.record.vibrationUnits),
                                          FromUtf8(BalancingFormText(m_job.record)));
        diagrams(m_pic.runs, m_layout.runCellsTop, m_pic.runScale, runTitle, Tr(str::kPoint));
        heading(m_layout.weightHeadingTop, Tr(str::kCorrectingWeights));
        const QString weightTitle = QStringLiteral("%1 %2").arg(
            FromUtf8(FormatValue(static_cast<float>(m_pic.weightScale))),
            WeightUnitsText(m_job.record.weightUnits));
        diagrams(m_pic.weights, m_layout.weightCellsTop, m_pic.weightScale, weightTitle,
                 Tr(str::kPlane));
    }

  private:
    // A swatch of a run's colour, outlined, with the trial run's number in it.
    void swatch(const QRect& box, int colour, int number) {
        // The swatch is inset 2 pixels on each side, and its brush is reset so later shapes are
        // not filled; a number of zero or less draws no digit.
        const QRect r = box.adjusted(2, 2, -2, -2);
        m_p.setPen(QPen(m_neutral, 1));
        m_p.setBrush(SettingsColour(colour));
        m_p.drawRect(r);
        m_p.setBrush(Qt::NoBrush);
        if (number <= 0) return;
        m_p.setFont(m_fonts.number);
        m_p.setPen(SettingsColour(kColorBalanceTrialRunFont));
        m_p.drawText(r, Qt::AlignCenter, QString::number(number));
    }

    void legend() {
        // b is one text line, used both as a row's height and for the swatch width of 4 b; the gap
        // is at least 4 pixels, otherwise a third of a line. The widest texts are measured
        // separately for the left and right columns.
        const int b = m_metrics.textLine;
        const int gap = std::max(4, b / 3);
        // Measured as the painter lays the text out on its device.
        m_p.setFont(m_fonts.text);
        const QFontMetrics fm = m_p.fontMetrics();
        int widest[2] = {0, 0};
        for (const BalancingLegendRow& row : m_pic.legend)
            widest[row.right ? 1 : 0] = std::max(widest[row.right ? 1 : 0],
                                                 fm.horizontalAdvance(FromUtf8(LegendText(row))));
        // A text exactly as wide as its box is already shortened by the elision.
        const LegendPlaces at =
            PlaceLegend(m_metrics.left, m_metrics.width, widest[0] + 2, widest[1] + 2, 4 * b, gap);
        for (const BalancingLegendRow& row : m_pic.legend) {
            const int from = row.right ? at.rightText : at.leftText;
            const int width = row.right ? at.rightTextWidth : at.leftTextWidth;
            // Each row sits at its own row index, one line of b below legendTop.
            const int y = m_layout.legendTop + row.row * b;
            m_p.setFont(m_fonts.text);  // a numbered swatch leaves its own font behind
            m_p.setPen(m_neutral);
            // The text is aligned right against its swatch and elided in the middle to the width
            // PlaceLegend left it.
            m_p.drawText(QRect(from, y, width, b), Qt::AlignRight | Qt::AlignVCenter,
                         fm.elidedText(FromUtf8(LegendText(row)), Qt::ElideMiddle, width));
            swatch(QRect(row.right ? at.rightSwatch : at.leftSwatch, y, at.swatchWidth, b),
                   row.colour, row.swatchNumber);
        }
    }

    void heading(int top, const QString& text) {
        m_p.setFont(m_fonts.heading);
        m_p.setPen(m_neutral);
        m_p.drawText(QRect(m_metrics.left, top, m_metrics.width, m_metrics.headingLine),
                     Qt::AlignCenter, text);
    }

    void diagrams(const std::vector<BalancingDiagram>& list, int top, double scale,
                  const QString& title, const QString& labelWord) {
        // Below kMinBalancingSide no diagram is drawn, though the headings and the legend still
        // are.
        if (m_layout.side < kMinBalancingSide) return;
        const int n = static_cast<int>(list.size());
        for (int i = 0; i < n; ++i) {
            const BalancingDiagram& d = list[static_cast<size_t>(i)];
            const int left = BalancingColumnLeft(m_metrics, m_layout, i, n);
            // The centre lies mid-column, and a number-line band below top, which holds the title,
            // plus half the side. The radius is half the side less 2 pixels, so the axes' 2-pixel
            // overshoot stays inside the cell.
            const QPointF centre(left + m_layout.column / 2.0,
                                 top + m_metrics.numberLine + m_layout.side / 2.0);
            polar(centre, m_layout.side / 2.0 - 2, d, scale, title,
                  QStringLiteral("%1 %2").arg(labelWord).arg(d.index + 1));
        }
    }

    void polar(const QPointF& c, double radius, const BalancingDiagram& d, double scale,
               const QString& title, const QString& label) {
        // Title and label are kept in scale with the diagram, but readable.
        QFont font = m_fonts.text;
        const int px = QFontMetrics(font).height();
        // The size is at most the text font's height and radius/8, and never below 9 pixels: a
        // radius of 40 gives 5, raised to 9; a radius of 160 with a 14-pixel font gives 14.
        font.setPixelSize(std::max(9, std::min(px, static_cast<int>(radius / 8))));
        const QFontMetrics fm(font);
        const int line = m_metrics.numberLine;
        const int width = m_layout.column;
        m_p.setFont(font);
        m_p.setPen(m_neutral);
        m_p.drawText(QRectF(c.x() - width / 2.0, c.y() - radius - 2 - line, width, line),
                     Qt::AlignCenter, fm.elidedText(title, Qt::ElideRight, width));
        // The label takes the grid's colour, deepened: the grid is meant to
        // stay in the background, the label to be read.
        const QPen grid = SettingsPen(kColorGrid, kSizeGridLineWidth);
        m_p.setPen(grid.color().darker(160));
        m_p.drawText(QRectF(c.x() - width / 2.0, c.y() + radius + 2, width, line), Qt::AlignCenter,
                     fm.elidedText(label, Qt::ElideRight, width));

        m_p.setPen(grid);
        m_p.setBrush(Qt::NoBrush);
        // Four rings at quarters of the radius, then both axes reaching 2 pixels past the outer
        // ring.
        for (double f : {1.0, 0.75, 0.5, 0.25}) m_p.drawEllipse(c, radius * f, radius * f);
        m_p.drawLine(QPointF(c.x(), c.y() - radius - 2), QPointF(c.x(), c.y() + radius + 2));
        m_p.drawLine(QPointF(c.x() - radius - 2, c.y()), QPointF(c.x() + radius + 2, c.y()));

        const double dotRadius = std::abs(0.75 * QFontMetrics(m_fonts.number).height());
        // perUnit turns amplitudes into pixels; with a radius of 100 and a scale of 50, an
        // amplitude of 25 lands 50 pixels out. A scale of zero or less puts every dot at the
        // centre.
        const double perUnit = scale > 0 ? radius / scale : 0;
        for (const BalancingDot& dot : d.dots) {
            const BalancingPoint at =
                PolarPosition(c.x(), c.y(), dot.amplitude * perUnit, dot.phase);
            const QPointF centre(at.x, at.y);
            m_p.setPen(QPen(SettingsColour(dot.colour).darker(150), 1));
            m_p.setBrush(SettingsColour(dot.colour));
            m_p.drawEllipse(centre, dotRadius, dotRadius);
            m_p.setBrush(Qt::NoBrush);
            // Only dots with a positive number get a digit.
            if (dot.number <= 0) continue;
            m_p.setFont(m_fonts.number);
            m_p.setPen(SettingsColour(kColorBalanceTrialRunFont));
            m_p.drawText(QRectF(centre.x() - dotRadius, centre.y() - dotRadius, 2 * dotRadius,
                                2 * dotRadius),
                         Qt::AlignCenter, QString::number(dot.number));
        }
    }

    PaintContext& m_ctx;
    QPainter& m_p;
    const BalancingJob& m_job;
    BalancingPicture m_pic;
    Fonts m_fonts;
    BalancingMetrics m_metrics;
    BalancingLayout m_layout;
    QColor m_neutral;
};

}  // namespace

// First tries fixed places: left text from the left edge, left swatch at a quarter, right text at
// half, right swatch at three quarters, each text ending a gap before its swatch. With a width of
// 400 and a gap of 4, both texts get 96 pixels; if each fits, these places are returned.
LegendPlaces PlaceLegend(int left, int width, int leftTextWidth, int rightTextWidth,
                         int swatchWidth, int gap) {
    LegendPlaces at;
    at.swatchWidth = swatchWidth;
    at.leftText = left;
    at.leftSwatch = left + width / 4;
    at.leftTextWidth = std::max(0, at.leftSwatch - gap - at.leftText);
    at.rightText = left + width / 2;
    at.rightSwatch = left + width * 3 / 4;
    at.rightTextWidth = std::max(0, at.rightSwatch - gap - at.rightText);
    if (leftTextWidth <= at.leftTextWidth && rightTextWidth <= at.rightTextWidth) return at;
    // Side by side: text, gap, swatch, two gaps apart, text, gap, swatch.
    int lt = std::max(0, leftTextWidth), rt = std::max(0, rightTextWidth);
    // Otherwise the swatch takes half the spare room, clamped between half and all of its width.
    // With a width of 400, texts of 250 and 150, a gap of 4 and a swatch of 72, spare is -16, so
    // the swatch becomes 36.
    const int spare = width - (lt + rt + 4 * gap);
    at.swatchWidth = std::clamp(spare / 2, swatchWidth / 2, swatchWidth);
    const int fixed = 2 * at.swatchWidth + 4 * gap;
    // Texts that still overflow share the room in proportion; continuing the example, fixed is 88,
    // room is 312, and the texts become 195 and 117. The 64-bit product keeps lt times room from
    // overflowing.
    if (lt + rt + fixed > width) {
        const int room = std::max(0, width - fixed);
        const int total = std::max(1, lt + rt);
        lt = static_cast<int>(static_cast<int64_t>(lt) * room / total);
        rt = room - lt;
    }
    // The packed group is centred in the width; in the example it fills all 400 pixels, so it
    // starts at left.
    const int start = left + std::max(0, (width - (lt + rt + fixed)) / 2);
    at.leftText = start;
    at.leftTextWidth = lt;
    at.leftSwatch = start + lt + gap;
    at.rightText = at.leftSwatch + at.swatchWidth + 2 * gap;
    at.rightTextWidth = rt;
    at.rightSwatch = at.rightText + rt + gap;
    return at;
}

// Nothing is drawn without a balancing job, and the whole area becomes the hit plot rectangle. The
// local shared_ptr keeps the job alive while Drawing holds a reference to it.
void BalancingPainter::paint(PaintContext& ctx) {
    const std::shared_ptr<const BalancingJob> job = ctx.state.balancing;
    if (!job) return;
    ctx.hits.plotRect = ctx.area;
    Drawing(ctx, *job).paint();
}

}  // namespace tandrel::gui
