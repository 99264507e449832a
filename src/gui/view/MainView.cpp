/*
 * MainView is a widget that paints the analysis state through a DisplayPainter chosen from the
 * state's display mode. Without a painter it draws the selection heading and an optional empty
 * plot frame, and while work runs it draws only the progress panel. Screen paints render the base
 * layer into an opaque cached image and draw the cursor layer over it each time. stateChanged()
 * rebuilds the painter, the scroll bars and the font cache, and invalidates the image, while
 * cursorChanged() invalidates it only when the display has no separate cursor layer. Two scheme
 * scroll bars write their positions into the shared DrawState and force a redraw of the base
 * layer.
 */
#include "view/MainView.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {
// Delegates with the view's own m_ownState, so m_state points into the view itself.
MainView::MainView(QWidget* parent) : MainView(m_ownState, parent) {}

MainView::MainView(DrawState& shared, QWidget* parent) : QWidget(parent), m_state(&shared) {
    setObjectName(QStringLiteral("mainView"));
    // Every paint covers the whole widget, by a fill, the cached image or paintTo, so Qt need not
    // erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    m_schemeScroll = new QScrollBar(Qt::Vertical, this);
    m_schemeScroll->setObjectName(QStringLiteral("schemeScrollBar"));
    m_schemeScroll->hide();
    connect(m_schemeScroll, &QScrollBar::valueChanged, this, [this](int value) {
        // Equal values return early, sparing a rebuild of the cached base layer; negative values
        // are clamped to 0 before the unsigned cast.
        if (static_cast<unsigned>(value) == m_state->scheme.scrollPos) return;
        m_state->scheme.scrollPos = static_cast<unsigned>(std::max(0, value));
        // Scrolling moves the schemes themselves, which live in the base layer, so the cache must
        // be drawn again.
        m_cacheValid = false;
        update();
    });
    m_schemeAcross = new QScrollBar(Qt::Horizontal, this);
    m_schemeAcross->setObjectName(QStringLiteral("schemeHorizontalScrollBar"));
    m_schemeAcross->hide();
    connect(m_schemeAcross, &QScrollBar::valueChanged, this, [this](int value) {
        if (static_cast<unsigned>(value) == m_state->scheme.scrollX) return;
        m_state->scheme.scrollX = static_cast<unsigned>(std::max(0, value));
        m_cacheValid = false;
        update();
    });
}

void MainView::setSchemeSource(SchemeSource source) {
    // stateChanged() follows because makePainter() can build a SchemePainter only once the
    // source's document callback is set.
    m_schemeSource = std::move(source);
    stateChanged();
}

std::unique_ptr<DisplayPainter> MainView::makePainter() const {
    // A painter from PainterFor wins; the SchemePainter is the fallback, and only in scheme modes
    // with a document callback set.
    std::unique_ptr<DisplayPainter> display = PainterFor(*m_state);
    if (!display && IsSchemeMode(m_state->displayMode) && m_schemeSource.document)
        display = std::make_unique<SchemePainter>(m_schemeSource);
    return display;
}

int MainView::schemeClientHeight() const {
    const ProgramSettings& s = Settings();
    const QFontMetrics fm(FromFontDescription(s.font(kFontMarks), font()));
    const int indent = std::max(2, s.size(kSizeMarksIndent));
    // This matches what paintTitle returns: with indent 4 and font height 14, a heading takes
    // 4+14+4 = 22 pixels, and an empty one takes 4.
    const int title = heading().isEmpty() ? indent : indent + fm.height() + indent;
    return std::max(0, height() - m_barBottom - title);
}

// The stacked schemes scroll down when their block is higher than the view,
// and every scheme display scrolls across when the view is narrower than a
// panel. Each bar takes a strip off the room the other one counts on, so the
// two are settled together.
void MainView::updateSchemeScroll() {
    DrawState& s = *m_state;
    // A missing callback and a callback that returns null both leave the scroll bars hidden and
    // their ranges at 0.
    CTandrelDoc* doc = m_schemeSource.document ? m_schemeSource.document() : nullptr;
    const bool schemes = doc && IsSchemeMode(s.displayMode);
    const bool stacked =
        doc && (s.displayMode == kDisplayUnitSchemes || s.displayMode == kDisplayRouteSchemes);
    const int count =
        stacked ? static_cast<int>(SchemesShown(*doc, s.displayMode, s.scheme).size()) : 0;
    const int barWidth = m_schemeScroll->sizeHint().width();
    const int barHeight = m_schemeAcross->sizeHint().height();
    bool down = false, across = false;
    unsigned range = 0;
    int clientWidth = width(), clientHeight = 0;
    // Showing one bar takes room the other counts on, so each pass re-measures with the previous
    // pass's choice, starting from no bars.
    for (int pass = 0; pass < 3; ++pass) {
        m_barRight = down ? barWidth : 0;
        m_barBottom = across ? barHeight : 0;
        clientWidth = width() - m_barRight;
        clientHeight = schemeClientHeight();
        range = stacked ? static_cast<unsigned>(
                              LayoutStackedPanels(count, Settings().size(kSizeBetweenDiagrams),
                                                  clientWidth, clientHeight, 0)
                                  .total)
                        : 0u;
        down = stacked && range >= static_cast<unsigned>(clientHeight) &&
               MaxScroll(range, clientHeight) > 0;
        across = schemes && MaxScrollX(clientWidth) > 0;
    }
    // The last pass's choice is applied here, since the loop measured its sizes before making that
    // choice.
    m_barRight = down ? barWidth : 0;
    m_barBottom = across ? barHeight : 0;
    clientWidth = width() - m_barRight;
    clientHeight = schemeClientHeight();

    s.scheme.scrollRange = range;
    const unsigned top = MaxScroll(range, clientHeight);
    // Clamping keeps the position inside a range that shrank, for example after the view grew
    // taller.
    s.scheme.scrollPos = std::min(s.scheme.scrollPos, top);
    {
        // Without the blocker, setRange and setValue would fire the valueChanged lambda and start
        // another repaint.
        const QSignalBlocker block(m_schemeScroll);
        m_schemeScroll->setRange(0, static_cast<int>(top));
        // A page is the visible height and a step a twentieth of it, at least 1: a 400-pixel
        // client gives steps of 400 and 20.
        m_schemeScroll->setPageStep(std::max(1, clientHeight));
        m_schemeScroll->setSingleStep(std::max(1, clientHeight / 20));
        m_schemeScroll->setValue(static_cast<int>(s.scheme.scrollPos));
        // The vertical bar runs down the right edge and stops above the bottom strip; the
        // horizontal bar stops left of the right strip.
        m_schemeScroll->setGeometry(width() - barWidth, 0, barWidth, height() - m_barBottom);
        m_schemeScroll->setVisible(down);
    }
    const unsigned right = MaxScrollX(clientWidth);
    s.scheme.scrollX = std::min(s.scheme.scrollX, right);
    const QSignalBlocker block(m_schemeAcross);
    m_schemeAcross->setRange(0, static_cast<int>(right));
    m_schemeAcross->setPageStep(std::max(1, clientWidth));
    m_schemeAcross->setSingleStep(std::max(1, clientWidth / 20));
    m_schemeAcross->setValue(static_cast<int>(s.scheme.scrollX));
    m_schemeAcross->setGeometry(0, height() - barHeight, width() - m_barRight, barHeight);
    m_schemeAcross->setVisible(across);
}

void MainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cache is not invalidated here; paintEvent rebuilds it when its pixel size no longer
    // matches.
    updateSchemeScroll();
}

QImage MainView::keptPicture() {
    const int mode = m_state->displayMode;
    // In any other case, such as progress, another mode, no document or an empty panels picture,
    // the widget's own rendering is grabbed.
    if (!m_progressActive && (mode == kDisplayScheme || mode == kDisplayUnitSchemes) &&
        m_schemeSource.document && m_schemeSource.document()) {
        SchemePainter painter(m_schemeSource);
        const QImage panels = painter.panelsPicture(*m_state, m_hover);
        if (!panels.isNull()) return panels;
    }
    return grab().toImage();
}

void MainView::setProgress(int percent, const QString& text) {
    // Only the values are recorded; unlike endProgress(), this calls no update().
    m_progressActive = true;
    m_progressPercent = percent;
    m_progressText = text;
}

void MainView::endProgress() {
    m_progressActive = false;
    update();
}

void MainView::showSelection(const QString& kindName, const QString& path, bool plot) {
    m_kindName = kindName;
    m_path = path;
    m_plot = plot;
    update();
}

void MainView::clearSelection() {
    showSelection({}, {}, false);
}

QString MainView::heading() const {
    // Kind "Unit" and path "A/B" give "Unit: A/B"; if either is empty the other stands alone, and
    // with both empty paintTitle draws no text.
    if (m_kindName.isEmpty()) return m_path;
    if (m_path.isEmpty()) return m_kindName;
    return m_kindName + QStringLiteral(": ") + m_path;
}

void MainView::stateChanged() {
    // The font cache is cleared so that settingsFont() picks up changed settings, and changed() is
    // emitted last, once everything is consistent.
    m_display = makePainter();
    updateSchemeScroll();
    m_fonts.clear();
    m_cacheValid = false;
    update();
    Q_EMIT changed();
}

void MainView::cursorChanged() {
    // With a cursor layer the cached base stays valid and only the overlay is redrawn; without one
    // the cursor is part of the base.
    if (!m_display || !m_display->hasCursorLayer()) m_cacheValid = false;
    update();
    Q_EMIT changed();
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_progressActive || !m_display ||
        (m_state->items.empty() && !m_display->drawsWithoutItems())) {
        // During progress the last hit rectangles are kept; otherwise the mouse handlers see no
        // items.
        if (!m_progressActive) m_hits.reset(0);
        paintTo(painter, rect());
        return;
    }
    // The curves are drawn once into the cache; cursor moves only draw the
    // cursor layer over a copy of it.
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels: 800x600 at ratio 1.5 gives 1200x900, and
    // setDevicePixelRatio keeps painting in logical coordinates.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The scheme displays' scroll bars stand in strips of their own.
    const QRect body = rect().adjusted(0, 0, -m_barRight, -m_barBottom);
    if (!m_cacheValid || m_cache.size() != pixels) {
        // Opaque, so copying it to the screen is a plain copy, not a blend.
        m_cache = QImage(pixels, QImage::Format_RGB32);
        m_cache.setDevicePixelRatio(ratio);
        QPainter cachePainter(&m_cache);
        // paintBase fills only the body, and a new QImage's pixels are uninitialised, so the
        // strips under the scroll bars are filled here.
        if (body != rect())
            cachePainter.fillRect(rect(), FromColorRef(Settings().color(kColorBack)));
        // This screen paint updates m_hits and m_bodyTop, which paintCursor and the mouse handlers
        // read.
        paintBase(cachePainter, body, m_display.get(), m_hits, m_bodyTop);
        m_cacheValid = true;
        ++m_cacheRenders;
    }
    painter.drawImage(0, 0, m_cache);
    // The cursor layer goes onto the screen painter, not into the cache, so a cursor move redraws
    // only the overlay.
    paintCursor(painter, body, m_display.get(), m_hits, m_bodyTop);
}

void MainView::paintTo(QPainter& painter, const QRect& area) const {
    if (m_progressActive) {
        painter.fillRect(area, palette().window());
        paintProgress(painter, area);
        return;
    }
    // Hits of their own: a printed page must not move the screen's hit rectangles.
    const std::unique_ptr<DisplayPainter> display = makePainter();
    ViewHits hits;
    int bodyTop = 0;
    // The cursor layer is drawn only when a display painter drew the base.
    if (paintBase(painter, area, display.get(), hits, bodyTop))
        paintCursor(painter, area, display.get(), hits, bodyTop);
}

// Looking a face up is slow enough to matter on every cursor move, so the
// fonts are resolved once per state change.
QFont MainView::settingsFont(int index) const {
    // The first call after stateChanged() resolves the three fonts; any other index is looked up
    // on every call.
    if (m_fonts.empty()) {
        for (int i : {kFontMarks, kFontValues, kFontSignatures})
            m_fonts.emplace_back(i, FromFontDescription(Settings().font(i), font()));
    }
    for (const auto& [i, f] : m_fonts)
        if (i == index) return f;
    return FromFontDescription(Settings().font(index), font());
}

bool MainView::paintBase(QPainter& painter, const QRect& area, DisplayPainter* display,
                         ViewHits& hits, int& bodyTop) const {
    painter.fillRect(area, FromColorRef(Settings().color(kColorBack)));
    const bool alone = display != nullptr && display->drawsWithoutItems();
    // Fallback: hits are emptied, the heading is drawn, and the frame is drawn below it only when
    // the selection is shown as a plot.
    if (display == nullptr || (m_state->items.empty() && !alone)) {
        hits.reset(0);
        const int titleHeight = paintTitle(painter, area);
        if (m_plot) paintFrame(painter, area.adjusted(0, titleHeight, 0, 0));
        return false;
    }
    // There is one hit slot per item, which the display fills while painting.
    hits.reset(m_state->itemCount());
    PaintContext ctx{painter,
                     *m_state,
                     area,
                     hits,
                     m_hover,
                     settingsFont(kFontMarks),
                     settingsFont(kFontValues),
                     settingsFont(kFontSignatures)};
    // A display of its own draws under the selection's heading, unless the
    // state names a heading of its own (a balancing job's).
    const bool ownHeading = !HeadingText(*m_state).isEmpty();
    const int titleHeight =
        alone && !ownHeading ? paintTitle(painter, area) : PaintTitleBlock(ctx, area);
    ctx.area = area.adjusted(0, titleHeight, 0, 0);
    // The offset is relative to area's top, so paintCursor can re-apply it: area top 0 and a title
    // of 22 give a bodyTop of 22.
    bodyTop = ctx.area.top() - area.top();
    // save/restore keeps the display's pen, font and clip from leaking into the cursor layer.
    painter.save();
    display->paint(ctx);
    painter.restore();
    return true;
}

void MainView::paintCursor(QPainter& painter, const QRect& area, DisplayPainter* display,
                           ViewHits& hits, int bodyTop) const {
    // With no items the cursor layer is skipped, even for displays that draw without items.
    if (display == nullptr || m_state->items.empty() || !display->hasCursorLayer()) return;
    PaintContext ctx{painter,
                     *m_state,
                     area.adjusted(0, bodyTop, 0, 0),
                     hits,
                     m_hover,
                     settingsFont(kFontMarks),
                     settingsFont(kFontValues),
                     settingsFont(kFontSignatures)};
    // The handle is cleared before the layer runs, so a handle from an earlier paint does not
    // linger when this layer sets none.
    hits.thresholdHandle = {};
    painter.save();
    display->paintCursorLayer(ctx);
    painter.restore();
}

void MainView::paintProgress(QPainter& painter, const QRect& area) const {
    const QFont font = FromFontDescription(Settings().font(kFontExchangeReport), this->font());
    painter.setFont(font);
    const int textHeight = QFontMetrics(font).height();
    // The box is at most 400 wide with a 10-pixel margin each side: a 300-pixel area gives 280,
    // and a 16-pixel font gives a height of 96.
    const int width = std::min(area.width() - 20, 400);
    const int height = 6 * textHeight;
    const QRect box(area.center().x() - width / 2, area.center().y() - height / 2, width, height);

    qDrawShadePanel(&painter, box, palette(), false, 2, &palette().button());

    painter.setPen(palette().buttonText().color());
    const QRect textRect(box.left(), box.top() + textHeight / 2, box.width(), 2 * textHeight);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, m_progressText);
    // A negative percent shows the text alone, with no bar.
    if (m_progressPercent < 0) return;

    const int inset = box.width() / 20;
    // The bar is 1.2 text lines high and centred three quarters of the way down the box.
    const int barHeight = textHeight * 12 / 10;
    const QRect bar(box.left() + inset, box.top() + box.height() * 3 / 4 - barHeight / 2,
                    box.width() - 2 * inset, barHeight);
    const int percent = std::clamp(m_progressPercent, 0, 100);
    // A 252-pixel bar at 37 percent fills 93 pixels, using integer division.
    const QRect filled(bar.left(), bar.top(), bar.width() * percent / 100, bar.height());
    painter.fillRect(bar, palette().base());
    painter.fillRect(filled, QColor(0, 0, 150));
    painter.setPen(palette().dark().color());
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    // The figure reads in white over the filled part and dark over the rest.
    const QString figure = QString::asprintf("% 2d%%", percent);
    painter.save();
    // The figure is drawn twice with complementary clips, so each half takes the colour of the
    // ground beneath it.
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(bar, Qt::AlignCenter, figure);
    painter.setClipRegion(QRegion(bar).subtracted(QRegion(filled)));
    painter.setPen(palette().text().color());
    painter.drawText(bar, Qt::AlignCenter, figure);
    painter.restore();
}

int MainView::paintTitle(QPainter& painter, const QRect& area) const {
    const ProgramSettings& s = Settings();
    const QFont font = FromFontDescription(s.font(kFontMarks), this->font());
    painter.setFont(font);
    const QFontMetrics fm(font);
    const int indent = std::max(2, s.size(kSizeMarksIndent));
    const QString text = heading();
    // Even with no text, the indent is returned so that the body keeps a gap under the top edge.
    if (text.isEmpty()) return indent;
    const QRect line(area.left(), area.top() + indent, area.width(), fm.height());
    painter.setPen(FromColorRef(s.color(kColorMarks)));
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                     fm.elidedText(text, Qt::ElideMiddle, area.width() - 2 * indent));
    return indent + fm.height() + indent;
}

void MainView::paintFrame(QPainter& painter, const QRect& area) const {
    const ProgramSettings& s = Settings();
    const QFontMetrics fm(FromFontDescription(s.font(kFontMarks), font()));
    const int h = fm.height();
    const int g = std::max(0, s.size(kSizeMarksIndent));
    const int nx = std::max(1, s.size(kSizeAxisXSplitting));
    const int ny = std::max(1, s.size(kSizeAxisYSplitting));
    // The places the labels would take, so the frame sits where the data's will.
    const int left = area.left() + fm.horizontalAdvance(QStringLiteral("-0.000")) + g + h;
    const int top = area.top() + g + h;
    const int right = area.right() - std::max(s.size(kSizeMinRightIndent), h);
    const int bottom = area.bottom() - 2 * (g + h);
    // When either side has fewer than 20 pixels of room, nothing is drawn.
    if (right - left < 20 || bottom - top < 20) return;

    painter.setPen(SettingsPen(kColorGrid, kSizeGridLineWidth));
    for (int k = 0; k < ny; ++k) {
        // ny = 4 with top 20 and bottom 220 puts lines at 20, 70, 120 and 170; the bottom edge is
        // left to the axis.
        const int y = top + k * (bottom - top) / ny;
        painter.drawLine(left, y, right, y);
    }
    for (int k = 0; k < nx; ++k) {
        // Vertical lines count leftward from the right edge; the left edge is left to the axis
        // drawn next.
        const int x = right - k * (right - left) / nx;
        painter.drawLine(x, top, x, bottom);
    }
    painter.setPen(SettingsPen(kColorAxes, kSizeAxesWidth));
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);
}

}  // namespace tandrel::gui
