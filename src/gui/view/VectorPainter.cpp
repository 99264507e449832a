#include "view/VectorPainter.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/AnalysisLoading.h"
#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "strings/StringIds.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {

namespace {

const QString kDegree = QString(QChar(0x00B0));

bool Usable(float v) {
    return IsSet(v) && std::isfinite(v);
}

void DrawDial(PaintContext& ctx, int index, int channel, const QRect& area) {
    const DrawState& s = ctx.state;
    const AnalysisItem& item = s.items[static_cast<size_t>(index)];
    QPainter& p = ctx.painter;
    const FrameMetrics m = MeasureFrame(ctx.marksFont);
    const QFontMetrics fm(ctx.marksFont);
    const int h = m.textHeight, g = m.indent;
    const float amplitude = item.values[static_cast<size_t>(channel)][0];
    const float phase = item.values[static_cast<size_t>(channel)][1];

    // The channel and its values above the dial.
    const QColor colour = ChannelColour(s, index, channel);
    QFont bold = ctx.marksFont;
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(colour);
    const QString title = Tr(channel == 0 ? str::kChannelA : str::kChannelB) + QLatin1Char(':');
    p.drawText(QRect(area.left() + g, area.top() + g, area.width() - 2 * g, h),
               Qt::AlignLeft | Qt::AlignVCenter, title);
    QString values = QStringLiteral("-");
    if (Usable(amplitude) && Usable(phase))
        values = FromUtf8(FormatValue(amplitude)) + QLatin1Char('(') +
                 FromUtf8(AmplitudeUnitText(item)) + QStringLiteral(") / ") +
                 QString::number(static_cast<double>(phase), 'f', 1) + kDegree;
    p.setFont(ctx.marksFont);
    p.drawText(QRect(area.left() + g, area.top() + g + h, area.width() - 2 * g, h),
               Qt::AlignLeft | Qt::AlignVCenter, values);

    // The dial below, with room for its four labels.
    const int labelW = fm.horizontalAdvance(QStringLiteral("270") + kDegree) + g;
    const QRect room(QPoint(area.left() + labelW, area.top() + 2 * g + 2 * h + h + g),
                     QPoint(area.right() - labelW, area.bottom() - h - 2 * g));
    const int r = std::min(room.width(), room.height()) / 2;
    if (r < 8) return;
    const QPointF c = QRectF(room).center();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    p.setPen(SettingsPen(kColorAxes, kSizeAxesWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.setPen(SettingsColour(kColorMarks));
    const int ri = static_cast<int>(std::lround(r));
    const QPoint ci = c.toPoint();
    p.drawText(QRect(ci.x() - labelW, ci.y() - ri - g - h, 2 * labelW, h), Qt::AlignCenter,
               QStringLiteral("0") + kDegree);
    p.drawText(QRect(ci.x() + ri + g / 2, ci.y() - h / 2, labelW, h),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("90") + kDegree);
    p.drawText(QRect(ci.x() - labelW, ci.y() + ri + g, 2 * labelW, h), Qt::AlignCenter,
               QStringLiteral("180") + kDegree);
    p.drawText(QRect(ci.x() - ri - g / 2 - labelW, ci.y() - h / 2, labelW, h),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("270") + kDegree);

    if (Usable(phase)) {
        const QPointF tip = PhaseTip(c, r, phase);
        const double head = std::min(r / 10.0, 20.0);
        QPen pen = CurvePen(s, index, channel);
        pen.setWidth(std::max(2, pen.width()));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(c, tip);
        p.drawLine(tip, PhaseTip(tip, head, phase + 180 + 30));
        p.drawLine(tip, PhaseTip(tip, head, phase + 180 - 30));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (ItemHits* hit = ctx.hits.item(index)) {
        hit->panelRect = room;
        hit->drawn = true;
    }
}

}  // namespace

QPointF PhaseTip(const QPointF& c, double r, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return QPointF(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
}

void DrawVector(PaintContext& ctx) {
    const DrawState& s = ctx.state;
    const AnalysisItem* item = s.current();
    if (item == nullptr) return;
    std::vector<int> channels;
    for (int c = 0; c < 2; ++c)
        if ((s.channelMask >> c & 1) != 0 && (item->channels >> c & 1) != 0) channels.push_back(c);
    if (channels.empty()) return;
    const QRect& area = ctx.area;
    ctx.hits.plotRect = area;
    const int parts = static_cast<int>(channels.size());
    for (int i = 0; i < parts; ++i) {
        const int x0 = area.left() + i * area.width() / parts;
        const int x1 = area.left() + (i + 1) * area.width() / parts;
        ctx.painter.save();
        DrawDial(ctx, s.currentItem, channels[static_cast<size_t>(i)],
                 QRect(QPoint(x0, area.top()), QPoint(x1 - 1, area.bottom())));
        ctx.painter.restore();
    }
}

}  // namespace tandrel::gui
