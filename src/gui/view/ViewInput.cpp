/*
 * Turns mouse, wheel, focus and polled key input on the main view into edits of its DrawState and
 * hover state, then calls either the view's cursorChanged or its stateChanged. Hit tests read the
 * rectangles the view stored in its hits when it last drew. Cursor, marker and data steps all end
 * in afterCursorMove, which recomputes levels from the document settings and runs the cursor-pane
 * and property-pane hooks. Threshold, waterfall-skew and scheme-placement drags keep a pending
 * offset beside the state and apply it only on release; leaving the view drops a pending drag. A
 * 100 ms timer polls key flags while the view is shown and focused.
 */
#include "view/ViewInput.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/CursorTools.h"
#include "analysis/Tags.h"
#include "analysis/ThirdOctave.h"
#include "analysis/TrendSeries.h"
#include "analysis/Zoom.h"
#include "common/KeyFlags.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "view/CurvePainter.h"
#include "view/MainView.h"
#include "view/SchemePainter.h"

namespace tandrel::gui {
namespace {

// Writes one value through a printf-style format into a 96-byte buffer, so longer output is cut
// short by snprintf; the int overload lets %d lines take item indices.
std::string Format(const char* format, double value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Format(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// True for the two displays whose X axis is sample points, where a click places the cursor on a
// point.
bool SingleOrSeveralCurves(int mode) {
    return mode == kDisplayOneCurve || mode == kDisplaySeveralCurves;
}

// True for the two octave displays, where a click picks a band rather than a sample point.
bool OctaveMode(int mode) {
    return mode == kDisplayOneOctave || mode == kDisplaySeveralOctaves;
}

// The view's wheel zooms the X axis in these modes (with Shift).
bool ZoomsX(const DrawState& s) {
    // With no items there is nothing to zoom; the several-octaves display zooms X only while its
    // trend is on.
    return s.itemCount() > 0 &&
           (s.displayMode == kDisplaySeveralCurves || s.displayMode == kDisplayOneCurve ||
            s.displayMode == kDisplayScalarTrend ||
            (s.displayMode == kDisplaySeveralOctaves && s.trendOn));
}

}  // namespace

// Installs itself as the view's event filter, so eventFilter sees each view event before the view
// does.
ViewInput::ViewInput(MainView& view, Hooks hooks, QObject* parent)
    : QObject(parent), m_view(view), m_hooks(std::move(hooks)) {
    m_view.installEventFilter(this);
    // Mouse tracking lets hover over trend points and tags update without a button held.
    m_view.setMouseTracking(true);
    m_view.setFocusPolicy(Qt::StrongFocus);
    // The key timer runs only while the view is visible: it starts here if the view is already
    // shown, and on later Show and Hide events in eventFilter.
    m_keyTimer.setInterval(100);
    connect(&m_keyTimer, &QTimer::timeout, this, [this] {
        // Without focus the flags are not taken at all, so keys meant for another widget are not
        // acted on here.
        if (!m_view.hasFocus()) return;
        if (const uint32_t flags = TakeKeyFlags()) keys(flags);
    });
    if (m_view.isVisible()) m_keyTimer.start();
}

void ViewInput::log(const std::string& line) {
    // Empty lines are skipped, since callers such as wheel pass whatever text the zoom step left,
    // which may be nothing.
    if (m_hooks.log && !line.empty()) m_hooks.log(line);
}

void ViewInput::afterCursorMove(bool showProperties) {
    // Levels are recomputed from the document settings before any hook runs; then the cursor hook,
    // then the property pane for the current item's selected channel if asked and a current item
    // exists, and cursorChanged last.
    DrawState& s = m_view.state();
    if (CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr)
        ComputeLevels(s, doc->settings());
    if (m_hooks.cursorsChanged) m_hooks.cursorsChanged();
    if (showProperties && s.hasCurrent() && m_hooks.showData)
        m_hooks.showData(s.currentItem, s.selectedChannel);
    m_view.cursorChanged();
}

// ---- Commands and keys ------------------------------------------------------------

void ViewInput::stepLeft() {
    DrawState& s = m_view.state();
    CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr;
    if (!doc || s.itemCount() == 0) return;
    // With a trend shown, Left and Right walk the recordings instead of the cursor; previousData
    // and nextData do their own refresh.
    if (s.trendOn) {
        previousData();
        return;
    }
    if (!s.hasCurrent()) return;
    // Read before StepLeft moves the cursor, so the log line can say whether the cursor began
    // outside the zoom window.
    const bool outside = !s.cursorInWindow();
    StepLeft(s, doc->settings());
    const double x = PointX(*s.current(), s.cursorIndex);
    log(Format(outside ? "Move cursor to MAX, index pos=%f" : "Move cursor to LEFT, index pos=%f",
               x));
    // A cursor step leaves the property pane alone; only cursor-dependent parts are refreshed.
    afterCursorMove(false);
}

void ViewInput::stepRight() {
    DrawState& s = m_view.state();
    CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr;
    if (!doc || s.itemCount() == 0) return;
    if (s.trendOn) {
        nextData();
        return;
    }
    if (!s.hasCurrent()) return;
    const bool outside = !s.cursorInWindow();
    StepRight(s, doc->settings());
    const double x = PointX(*s.current(), s.cursorIndex);
    log(Format(outside ? "Move cursor to MAX, index pos=%f" : "Move cursor to RIGHT, index pos=%f",
               x));
    afterCursorMove(false);
}

void ViewInput::nextData() {
    DrawState& s = m_view.state();
    if (s.itemCount() == 0) return;
    bool reselect = false;
    // NextData sets reselect when the host must select again; the hook runs only then, and the
    // property pane is refreshed in every case before the whole view is redrawn.
    NextData(s, &reselect);
    if (reselect && m_hooks.reselect) m_hooks.reselect();
    afterCursorMove(true);
    m_view.stateChanged();
}

void ViewInput::previousData() {
    DrawState& s = m_view.state();
    if (s.itemCount() == 0) return;
    bool reselect = false;
    PreviousData(s, &reselect);
    if (reselect && m_hooks.reselect) m_hooks.reselect();
    afterCursorMove(true);
    m_view.stateChanged();
}

void ViewInput::toggleMarker() {
    DrawState& s = m_view.state();
    // In a trend the marker is a whole recording (markerItem), toggled on the current one;
    // otherwise it is a sample index copied from the cursor.
    if (s.trendOn) {
        if (!s.hasCurrent()) return;
        if (s.markerItem >= 0) {
            s.markerItem = -1;
        } else {
            s.markerItem = s.currentItem;
            log(Format("Marker trand data %d", s.currentItem));
        }
        afterCursorMove(false);
        m_view.stateChanged();
        return;
    }
    if (s.markerIndex < 0) {
        // With no cursor placed there is nothing to copy, so no marker is set.
        if (s.cursorIndex < 0) return;
        s.markerIndex = s.cursorIndex;
        s.markerExact = s.cursorExact;
        s.markerExactAmplitude = s.cursorExactAmplitude;
        const double x = s.hasCurrent() ? PointX(*s.current(), s.markerIndex) : 0.0;
        log(Format("Set marker, pos=%f", x));
    } else {
        // Clearing sets the index, the refined position and both refined amplitudes back to the -1
        // sentinel together.
        s.markerIndex = -1;
        s.markerExact = -1;
        s.markerExactAmplitude = {-1, -1};
        log(Format("Set refined marker, freq=%f", -1.0));
    }
    afterCursorMove(false);
}

void ViewInput::showCurrent() {
    DrawState& s = m_view.state();
    // Enter acts only in the several-curves display with a current item; it turns off trend and
    // waterfall so the current recording is shown alone.
    if (s.displayMode != kDisplaySeveralCurves || s.itemCount() == 0 || !s.hasCurrent()) return;
    log("Pressed ENTER");
    s.trendOn = false;
    s.waterfallOn = false;
    if (m_hooks.showData) m_hooks.showData(s.currentItem, s.selectedChannel);
    if (m_hooks.cursorsChanged) m_hooks.cursorsChanged();
    m_view.stateChanged();
}

void ViewInput::keys(uint32_t flags) {
    // Each flag is tested on its own, so one timer tick can both step data and move the cursor. Up
    // and Down are ignored in a trend because Left and Right already step the recordings there.
    const bool trend = m_view.state().trendOn;
    if (flags & keyflag::kUp && !trend) previousData();
    if (flags & keyflag::kDown && !trend) nextData();
    if (flags & keyflag::kLeft) stepLeft();
    if (flags & keyflag::kRight) stepRight();
    if (flags & keyflag::kEnter) showCurrent();
    // Page keys act as one wheel notch of 120 units up or down; Shift makes it an X zoom instead
    // of a Y zoom.
    if (flags & keyflag::kPageUp) wheel(120, (flags & keyflag::kShift) != 0);
    if (flags & keyflag::kPageDown) wheel(-120, (flags & keyflag::kShift) != 0);
}

bool ViewInput::hasHoveredTag() const {
    const ViewHover& h = m_view.hover();
    // A tag counts as hovered only when item, slot and channel are all set; -1 in any of them
    // means none.
    return h.tagItem >= 0 && h.tagSlot >= 0 && h.tagChannel >= 0;
}

bool ViewInput::deleteHoveredTag() {
    // The hover is cleared whatever DeleteTag returns, so a stale hover cannot delete a second
    // tag; the property pane is refreshed only after a deletion that succeeded.
    ViewHover& h = m_view.hover();
    CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr;
    if (!doc || !hasHoveredTag()) return false;
    char line[128];
    std::snprintf(line, sizeof line,
                  "Delete label, index data=%d, index label=%d, index channel=%d", h.tagItem,
                  h.tagSlot, h.tagChannel);
    log(line);
    const bool done = DeleteTag(*doc, m_view.state(), h.tagItem, h.tagSlot, h.tagChannel);
    h.tagItem = h.tagSlot = h.tagChannel = -1;
    if (done && m_hooks.showData && m_view.state().hasCurrent())
        m_hooks.showData(m_view.state().currentItem, m_view.state().selectedChannel);
    m_view.stateChanged();
    return done;
}

// ---- Mouse ---------------------------------------------------------------------------

void ViewInput::leftPress(const QPoint& pos, bool shift) {
    // Checks run in a fixed order: scheme modes, orbit (ignored), channel boxes, threshold handle,
    // trend points, waterfall, cursor placement, tags. A channel-box hit or a trend hit ends the
    // press.
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    // Taking focus here lets the key timer, which needs focus, act on keys pressed after a click.
    m_view.setFocus();
    if (IsSchemeMode(s.displayMode)) {
        schemePress(pos);
        return;
    }
    if (s.orbitOn) return;

    for (int c = 0; c < 2; ++c) {
        if (!hits.channelBoxes[c].contains(pos)) continue;
        s.selectedChannel = c;
        s.highlightOn = true;
        log(c == 0 ? "Select channel A" : "Select channel B");
        afterCursorMove(true);
        m_view.stateChanged();
        return;
    }

    m_view.hover().trendItem = -1;
    // The threshold handle can be grabbed only with items loaded, Y mode 0 or 1 and the
    // peak-cursor flag on; the drag starts at zero offset and the press goes on to the other
    // picks.
    if (s.itemCount() > 0 && (s.yMode == 0 || s.yMode == 1) && (s.analysisFlags & kPeakCursor) &&
        hits.thresholdHandle.contains(pos)) {
        m_thresholdDrag = true;
        m_dragStart = pos;
        m_pointerY = 0;
        s.thresholdDragOffset = 0;
    }

    if (s.trendOn && s.itemCount() > 0) {
        if (pickTrend(pos, shift)) return;
    }
    bool hit = false;
    if (!s.trendOn && s.waterfallOn &&
        (s.displayMode == kDisplaySeveralCurves || s.displayMode == kDisplaySeveralOctaves))
        hit = pickWaterfall(pos);
    // While a threshold drag is starting, the click does not also move the cursor.
    if (!hit && !m_thresholdDrag && s.currentItem >= 0) hit = placeCursor(pos, shift);
    // A tag hit is tried even after the cursor was placed and then overrides the cursor or marker
    // with the tag's position.
    if (pickTag(pos, shift)) hit = true;
    // A hit redraws everything and refreshes the property pane; a miss only updates the cursor
    // layer, which shows a threshold drag that just began.
    if (hit) {
        afterCursorMove(true);
        m_view.stateChanged();
    } else {
        m_view.cursorChanged();
    }
}

// An exact hit on an item's trend point acts at once; failing that, the point nearest in X among
// items inside the trend window is taken. The start value of best is larger than any distance on
// screen, so any candidate beats it.
bool ViewInput::pickTrend(const QPoint& pos, bool shift) {
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    int nearest = -1;
    int best = 1000 * std::max(1, m_view.width());
    for (int k = 0; k < s.itemCount(); ++k) {
        const ItemHits* h = hits.item(k);
        if (!h) continue;
        for (int c = 0; c < 2; ++c) {
            if (!h->trendPoint[c].contains(pos)) continue;
            if (shift) {
                s.markerItem = k;
                log(Format("Marker trand data %d", k));
            } else {
                const bool again = s.currentItem == k;
                s.currentItem = k;
                // A second click on the already current point, in a several-item display, leaves
                // the trend and resets the zoom to the full length of the first item.
                if (again && (s.displayMode == kDisplaySeveralCurves ||
                              s.displayMode == kDisplaySeveralOctaves)) {
                    // A second click on the current point leaves the trend for the recording.
                    s.trendOn = false;
                    s.zoomStart = 0;
                    s.zoomLength = s.items[0].count;
                }
                log(Format("Select trand data %d", k));
            }
            afterCursorMove(true);
            m_view.stateChanged();
            return true;
        }
        // Only items inside the trend window compete for the nearest point; exact hits above are
        // not filtered this way.
        if (!InTrendWindow(s, s.items[static_cast<size_t>(k)])) continue;
        for (int c = 0; c < 2; ++c) {
            const QRect& r = h->trendPoint[c];
            if (r.isEmpty()) continue;
            // Distance is to the nearer vertical edge of the point's box, and only strictly
            // smaller distances win, so ties keep the earlier item. Example: a click at x=200 with
            // boxes spanning 190..196 and 210..214 gives 4 and 10, so the first wins.
            const int d = std::min(std::abs(pos.x() - r.left()), std::abs(pos.x() - r.right()));
            if (d < best) {
                best = d;
                nearest = k;
            }
        }
    }
    if (nearest < 0) return false;
    if (shift) {
        s.markerItem = nearest;
        log(Format("Marker nearest trand data %d", nearest));
    } else {
        s.currentItem = nearest;
        log(Format("Select nearest trand data %d", nearest));
    }
    afterCursorMove(true);
    m_view.stateChanged();
    return true;
}

bool ViewInput::pickWaterfall(const QPoint& pos) {
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    // Each drawn item is tested, and a later item that also matches overwrites currentItem, so the
    // last match wins.
    const bool octave = s.displayMode == kDisplaySeveralOctaves;
    bool picked = false;
    for (int k = 0; k < s.itemCount(); ++k) {
        const ItemHits* h = hits.item(k);
        const AnalysisItem& item = s.items[static_cast<size_t>(k)];
        if (!h || !h->drawn || item.count <= 0 || h->xScale <= 0) continue;
        for (int c = 0; c < 2; ++c) {
            if (!item.hasChannel(c) || !(s.channelMask >> c & 1)) continue;
            const std::vector<float>& v = item.samplesOf(c);
            const int y0 = h->baselineY[c];
            if (octave) {
                // The band is the whole number of band widths from the channel origin: origin 50,
                // xScale 10 and a click at x=83 give band 3. The click must lie between the bar's
                // top and its baseline.
                const int band =
                    static_cast<int>(std::floor((pos.x() - h->originX[c]) / h->xScale));
                if (band < 0 || band >= kOctaveBands || band >= static_cast<int>(v.size()))
                    continue;
                const double top = y0 - v[static_cast<size_t>(band)] * h->yScale;
                if (top <= pos.y() && pos.y() <= y0) {
                    s.currentItem = k;
                    picked = true;
                    log(Format("Select data %d", k));
                }
                continue;
            }
            // The points the column under the mouse was drawn from, all of them.
            const CurveGeometry g = MakeGeometry(s, h->panelRect, true);
            const int column = pos.x() - h->originX[c];
            if (!g.valid() || column < 0 || column > g.plot.right() - g.plot.left()) continue;
            int k0 = 0, k1 = 0;
            // ColumnSpan gives the range of points drawn into that pixel column; the click counts
            // if it lies in the filled area of any of them.
            ColumnSpan(g, column, k0, k1);
            for (int p = std::max(0, k0);
                 p <= k1 && p < item.count && p < static_cast<int>(v.size()); ++p) {
                const double value = v[static_cast<size_t>(p)];
                const double top = y0 - h->yScale * value;
                // Positive values fill upward from the baseline; negative values fill downward and
                // count only in Y mode 1.
                const bool inside = (value > 0 && top <= pos.y() && pos.y() <= y0) ||
                                    (s.yMode == 1 && value < 0 && y0 <= pos.y() && pos.y() <= top);
                if (inside) {
                    s.currentItem = k;
                    picked = true;
                    log(Format("Select data %d", k));
                    break;
                }
            }
        }
    }
    return picked;
}

bool ViewInput::placeCursor(const QPoint& pos, bool shift) {
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    if (s.trendOn) return false;
    const bool curves = SingleOrSeveralCurves(s.displayMode);
    const bool octave = OctaveMode(s.displayMode);
    if (!curves && !octave) return false;
    // The click is measured against the current item's panel in the several-curves display and
    // against the first item otherwise.
    const int reference =
        s.displayMode == kDisplaySeveralCurves && s.hasCurrent() ? s.currentItem : 0;
    const ItemHits* h = hits.item(reference);
    if (!h || s.itemCount() == 0) return false;
    const AnalysisItem& item = s.items[static_cast<size_t>(reference)];
    const QRect panel = h->panelRect.isEmpty() ? m_view.rect() : h->panelRect;
    // One pixel of slack on each side lets a click on the panel's edge still land.
    if (pos.x() < panel.left() - 1 || pos.x() > panel.right() + 1) return false;
    int index;
    if (octave) {
        // The panel is split into kOctaveBands equal columns and the index is clamped to the valid
        // bands.
        const double w = panel.width() / static_cast<double>(kOctaveBands);
        index = std::clamp(static_cast<int>(std::floor((pos.x() - panel.left()) / w)), 0,
                           kOctaveBands - 1);
    } else {
        if (s.zoomLength <= 0 || h->xScale <= 0) return false;
        // The point drawn nearest to the click, so a click on the last point of
        // the window lands on it rather than one past the window.
        const int origin = h->originX[static_cast<size_t>(std::max(0, s.selectedChannel))];
        // The click offset in points is rounded to the nearest point and clamped to the zoom
        // window, then to the item's last point. Example: origin 100, xScale 4, zoomStart 50 and a
        // click at x=110 give offset 2.5, rounded to 3, so index 53.
        const double offset = std::max(0.0, (pos.x() - origin) / h->xScale);
        index = std::clamp(s.zoomStart + static_cast<int>(std::lround(offset)), s.zoomStart,
                           s.zoomStart + s.zoomLength - 1);
        index = std::min(index, std::max(0, item.count - 1));
    }
    const double x = PointX(item, index);
    if (shift) {
        s.markerIndex = index;
        log(Format("Set marker, pos=%f", x));
    } else {
        s.cursorIndex = index;
        log(Format("Set cursor, pos=%f", x));
    }
    // The refined cursor position and amplitudes are reset whether the click set the cursor or the
    // marker.
    s.cursorExact = -1;
    s.cursorExactAmplitude = {-1, -1};
    return true;
}

bool ViewInput::pickTag(const QPoint& pos, bool shift) {
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    // The first tag box found under the click wins, searching items, then slots, then channels A
    // and B.
    for (int k = 0; k < s.itemCount(); ++k) {
        const ItemHits* h = hits.item(k);
        if (!h) continue;
        const AnalysisItem& item = s.items[static_cast<size_t>(k)];
        for (int slot = 0; slot < kTagSlots; ++slot)
            for (int c = 0; c < 2; ++c) {
                const QRect r = h->tags.at(c, slot);
                const ItemTag& tag = item.tags[static_cast<size_t>(c)][static_cast<size_t>(slot)];
                if (r.isEmpty() || !r.contains(pos) || tag.position < 0) continue;
                s.currentItem = k;
                const double step = item.step();
                // The tag position is converted to a point index by the item's step: step 0.5 and
                // position 12.3 give floor(24.6) = 24. Octave items instead take the band whose
                // centre lies within 1e-3 of the position.
                int index = step > 0 ? static_cast<int>(std::floor(tag.position / step)) : 0;
                if (item.isOctave()) {
                    for (int b = 0; b < kOctaveBands; ++b)
                        if (std::abs(BandCentre(item.descriptor.quantity, b) - tag.position) < 1e-3)
                            index = b;
                }
                index = std::clamp(index, 0, std::max(0, item.count - 1));
                if (shift) {
                    s.markerIndex = index;
                    log(Format("Set marker, pos=%f", static_cast<double>(tag.position)));
                } else {
                    s.cursorIndex = index;
                    log(Format("Set cursor, pos=%f", static_cast<double>(tag.position)));
                }
                s.cursorExact = -1;
                s.cursorExactAmplitude = {-1, -1};
                return true;
            }
    }
    return false;
}

void ViewInput::updateThresholdOffset() {
    DrawState& s = m_view.state();
    const QRect plot = m_view.hits().plotRect;
    const int height = plot.height();
    if (!m_thresholdDrag || height <= 0 || s.yZoom == 0) return;
    // Pointer travel is turned into percent of the plot height, divided by the Y zoom: height 200,
    // zoom 1 and 50 pixels up give 25%. Y mode 1 doubles it because its scale runs from -100 to
    // 100.
    float offset = (static_cast<float>(m_pointerY) / s.yZoom) * 100.0f / static_cast<float>(height);
    if (s.yMode == 1) offset *= 2;
    const float lower = s.itemCount() > 0 && s.yMode == 1 ? -100.0f : 0.0f;
    const float level = s.thresholdPercent + offset;
    // Past either end, the level is clamped and committed at once and the drag ends, as
    // leftRelease would do.
    if (level < lower || level > 100.0f) {
        // Dragged past the end of the scale: the drag ends there at once.
        s.thresholdPercent = level < lower ? lower : 100.0f;
        s.thresholdDragOffset = 0;
        m_thresholdDrag = false;
        m_pointerY = 0;
        log(Format("Move peak, value=%f", static_cast<double>(s.thresholdPercent)));
        return;
    }
    s.thresholdDragOffset = offset;
}

void ViewInput::mouseMove(const QPoint& pos) {
    DrawState& s = m_view.state();
    const ViewHits& hits = m_view.hits();
    ViewHover& hover = m_view.hover();
    m_mouse = pos;
    hover.mouse = pos;
    // A scheme drag, a threshold drag and a skew drag each take the move in that order; hover
    // tracking runs only when none is active.
    if (hover.schemeDrag != SchemeDragTarget::None) {
        schemeDragTo(pos);
        return;
    }
    if (m_thresholdDrag) {
        m_pointerY = m_dragStart.y() - pos.y();
        updateThresholdOffset();
        m_view.cursorChanged();
        return;
    }
    if (m_skewDrag) {
        const double w = std::max(1, m_view.width());
        const double h = std::max(1, m_view.height());
        // The skew preview is start minus current as a fraction of the view's size, so moving left
        // or up gives positive values; the view size is at least 1 to avoid dividing by zero.
        hover.waterfallDrag =
            QPointF((m_skewStart.x() - pos.x()) / w, (m_skewStart.y() - pos.y()) / h);
        m_view.stateChanged();
        return;
    }
    bool changed = false;
    if (s.trendOn) {
        int item = -1, channel = -1;
        // When several trend boxes contain the pointer, the last one found is hovered.
        for (int k = 0; k < s.itemCount(); ++k)
            if (const ItemHits* h = hits.item(k))
                for (int c = 0; c < 2; ++c)
                    if (h->trendPoint[c].contains(pos)) {
                        item = k;
                        channel = c;
                    }
        changed = item != hover.trendItem;
        hover.trendItem = item;
        hover.trendChannel = channel;
    }
    const bool hadTag = hasHoveredTag();
    hover.tagItem = hover.tagSlot = hover.tagChannel = -1;
    // The search stops after the first item with a hovered tag, but within that item a later slot
    // or channel overwrites an earlier one.
    for (int k = 0; k < s.itemCount() && !hasHoveredTag(); ++k) {
        const ItemHits* h = hits.item(k);
        if (!h) continue;
        for (int slot = 0; slot < kTagSlots; ++slot)
            for (int c = 0; c < 2; ++c)
                if (h->tags.at(c, slot).contains(pos) &&
                    s.items[static_cast<size_t>(k)]
                            .tags[static_cast<size_t>(c)][static_cast<size_t>(slot)]
                            .position >= 0) {
                    hover.tagItem = k;
                    hover.tagSlot = slot;
                    hover.tagChannel = c;
                }
    }
    // The cursor layer is redrawn only when the hovered trend point changed or a tag hover
    // appeared or vanished, not on every move.
    if (changed || hadTag != hasHoveredTag()) m_view.cursorChanged();
}

void ViewInput::leftRelease() {
    DrawState& s = m_view.state();
    if (m_view.hover().schemeDrag != SchemeDragTarget::None) {
        schemeRelease();
        return;
    }
    if (!m_thresholdDrag) return;
    // The pending offset is added to the stored level and clamped to 0..100, or -100..100 in Y
    // mode 1 with items loaded.
    const float lower = s.itemCount() > 0 && s.yMode == 1 ? -100.0f : 0.0f;
    s.thresholdPercent = std::clamp(s.thresholdPercent + s.thresholdDragOffset, lower, 100.0f);
    s.thresholdDragOffset = 0;
    m_thresholdDrag = false;
    m_pointerY = 0;
    log(Format("Move peak, value=%f", static_cast<double>(s.thresholdPercent)));
    m_view.cursorChanged();
}

void ViewInput::rightPress(const QPoint& pos) {
    const int mode = m_view.state().displayMode;
    // Right-drag skews the waterfall only in the two several-item displays; the preview lives in
    // hover.waterfallDrag until commitSkew.
    if (mode != kDisplaySeveralCurves && mode != kDisplaySeveralOctaves) return;
    m_skewDrag = true;
    m_skewStart = pos;
    m_view.hover().waterfallDrag = {0, 0};
}

void ViewInput::commitSkew() {
    DrawState& s = m_view.state();
    ViewHover& hover = m_view.hover();
    // X skew takes the drag away and Y skew adds it, clamped to 0..0.4 and 0..0.6. Example: X skew
    // 0.2 after a drag 10% of the width to the left becomes 0.1.
    s.waterfallSkewX =
        static_cast<float>(std::clamp(s.waterfallSkewX - hover.waterfallDrag.x(), 0.0, 0.4));
    s.waterfallSkewY =
        static_cast<float>(std::clamp(s.waterfallSkewY + hover.waterfallDrag.y(), 0.0, 0.6));
    hover.waterfallDrag = {0, 0};
    m_skewDrag = false;
    m_view.stateChanged();
}

void ViewInput::rightRelease(const QPoint& pos, const QPoint& global) {
    // The skew is applied first; the tag menu opens only in the one-curve display or the
    // several-curves waterfall.
    if (m_skewDrag) commitSkew();
    const DrawState& s = m_view.state();
    if (s.itemCount() == 0) return;
    if (!(s.displayMode == kDisplayOneCurve ||
          (s.displayMode == kDisplaySeveralCurves && s.waterfallOn)))
        return;
    // Hover is recomputed at the release point so the menu targets the tag actually under the
    // pointer.
    mouseMove(pos);
    if (hasHoveredTag() && m_hooks.tagMenu) m_hooks.tagMenu(global);
}

void ViewInput::wheel(int delta, bool shift) {
    DrawState& s = m_view.state();
    // Trend hover is cleared because zooming or scrolling moves the points it refers to.
    m_view.hover().trendItem = -1;
    if (IsSchemeMode(s.displayMode)) {
        // Stacked schemes scroll, with Shift or without; one scheme has nothing to zoom.
        if (s.displayMode == kDisplayScheme || delta == 0) return;
        const SchemeHits& h = m_view.hits().scheme;
        // WheelScroll gives the new scroll position; an unchanged position means the end was
        // reached and nothing is redrawn.
        const unsigned pos = WheelScroll(s.scheme.scrollPos, delta, h.scrollRange, h.clientHeight);
        if (pos == s.scheme.scrollPos) return;
        s.scheme.scrollPos = pos;
        m_view.stateChanged();
        return;
    }
    std::string line;
    if (shift) {
        if (!ZoomsX(s)) return;
        const QRect plot = m_view.hits().plotRect;
        const ItemHits* h = m_view.hits().item(s.currentItem);
        // In a waterfall the current item's panel is the zoom area, else the plot; the zoom anchor
        // is the last mouse X clamped into that area, which also covers key-driven zoom with the
        // mouse elsewhere.
        const QRect area = h && s.waterfallOn && !h->panelRect.isEmpty() ? h->panelRect : plot;
        ZoomX(s, delta, std::clamp(m_mouse.x(), area.left(), area.right()), area.left(),
              area.right(), &line);
    } else {
        ZoomY(s, delta, &line);
    }
    log(line);
    m_view.stateChanged();
}

void ViewInput::leave() {
    // Leaving drops threshold and skew drags without applying them, and cancels a scheme drag.
    cancelSchemeDrag();
    if (m_thresholdDrag) {
        m_thresholdDrag = false;
        m_pointerY = 0;
        m_view.state().thresholdDragOffset = 0;
        m_view.cursorChanged();
    }
    if (m_skewDrag) {
        m_skewDrag = false;
        m_view.hover().waterfallDrag = {0, 0};
        m_view.stateChanged();
    }
}

void ViewInput::focusLost() {
    ViewHover& hover = m_view.hover();
    // Unlike leave, losing focus applies a pending skew rather than dropping it.
    hover.trendItem = -1;
    hover.tagItem = hover.tagSlot = hover.tagChannel = -1;
    if (m_skewDrag) commitSkew();
}

// ---- Schemes -------------------------------------------------------------------------

bool ViewInput::schemeDragging() const {
    return m_view.hover().schemeDrag != SchemeDragTarget::None;
}

void ViewInput::schemePress(const QPoint& pos) {
    DrawState& s = m_view.state();
    ViewHover& hover = m_view.hover();
    // Any earlier scheme drag is cleared first. A drag can start only in the single-scheme display
    // with placement editing on and a highlighted placement drawn.
    hover.schemeDrag = SchemeDragTarget::None;
    hover.schemeDragOffset = {};
    const SchemeHits& h = m_view.hits().scheme;
    if (s.displayMode != kDisplayScheme || !s.scheme.placementEditOn || !h.highlightedDrawn) {
        m_view.cursorChanged();
        return;
    }
    // DragTargetAt works in panel coordinates, so the press is made relative to the panel origin.
    const QPoint at = pos - h.panelOrigin;
    const SchemeDragTarget target = DragTargetAt(h.highlighted, at.x(), at.y());
    if (target == SchemeDragTarget::None) return;
    hover.schemeDrag = target;
    m_schemeDragStart = pos;
    // A Field drag takes its first limited offset at once, from a zero raw offset.
    if (target == SchemeDragTarget::Field) schemeDragTo(pos);
    m_view.stateChanged();
}

void ViewInput::schemeDragTo(const QPoint& pos) {
    ViewHover& hover = m_view.hover();
    const SchemeHits& h = m_view.hits().scheme;
    const DragOffset raw{m_schemeDragStart.x() - pos.x(), m_schemeDragStart.y() - pos.y()};
    // LimitDragOffset bounds the raw offset for the target and the placement's start position; an
    // equal result skips the redraw.
    const DragOffset limited = LimitDragOffset(hover.schemeDrag, h.highlightedFrom, raw);
    if (limited == hover.schemeDragOffset) return;
    hover.schemeDragOffset = limited;
    m_view.stateChanged();
}

void ViewInput::schemeRelease() {
    ViewHover& hover = m_view.hover();
    const SchemeDragTarget target = hover.schemeDrag;
    const DragOffset offset = hover.schemeDragOffset;
    // The hover drag is cleared before committing, so the drag ends even when nothing is
    // committed.
    hover.schemeDrag = SchemeDragTarget::None;
    hover.schemeDragOffset = {};
    const DrawState& s = m_view.state();
    CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr;
    PointInSchemRecord* buffer = m_hooks.placementBuffer ? m_hooks.placementBuffer() : nullptr;
    // The drag is written to the document only with a document and placement buffer at hand and
    // while the single scheme is still in placement editing.
    if (doc && buffer && s.displayMode == kDisplayScheme && s.scheme.placementEditOn) {
        std::string line;
        CommitDrag(*doc, *buffer, target, offset, &line);
        log(line);
        if (m_hooks.placementEdited) m_hooks.placementEdited();
    }
    m_view.stateChanged();
}

void ViewInput::cancelSchemeDrag() {
    ViewHover& hover = m_view.hover();
    if (hover.schemeDrag == SchemeDragTarget::None) return;
    hover.schemeDrag = SchemeDragTarget::None;
    hover.schemeDragOffset = {};
    m_view.stateChanged();
}

void ViewInput::doubleClick(const QPoint& pos) {
    const DrawState& s = m_view.state();
    if (s.displayMode != kDisplayScheme && s.displayMode != kDisplayUnitSchemes) return;
    // Double-click selects a point's node only outside dragging and placement editing, so editing
    // clicks do not jump elsewhere.
    if (schemeDragging() || s.scheme.placementEditOn) return;
    const std::vector<PlacementHit>& hits = m_view.hits().scheme.placements;
    const int k = FindPlacementHit(hits, pos.x(), pos.y());
    CTandrelDoc* doc = m_hooks.document ? m_hooks.document() : nullptr;
    if (k < 0 || !doc) return;
    std::string line;
    const ObjectAddress address =
        SchemePointAddress(*doc, s.scheme.unitIndex, hits[static_cast<size_t>(k)].pointId, &line);
    // An empty address means the point maps to nothing, and then nothing is logged or selected.
    if (address.empty()) return;
    log(line);
    if (m_hooks.selectNode) m_hooks.selectNode(address);
}

bool ViewInput::eventFilter(QObject* watched, QEvent* event) {
    // Mouse, focus and show events return false so the view still gets them; only wheel events are
    // consumed, so the view never scrolls on its own.
    if (watched != &m_view) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                leftPress(e->position().toPoint(), e->modifiers() & Qt::ShiftModifier);
            else if (e->button() == Qt::RightButton)
                rightPress(e->position().toPoint());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                leftRelease();
            else if (e->button() == Qt::RightButton)
                rightRelease(e->position().toPoint(), e->globalPosition().toPoint());
            return false;
        }
        case QEvent::MouseMove:
            mouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            return false;
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) doubleClick(e->position().toPoint());
            return false;
        }
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            // The vertical wheel delta is used when present, else the horizontal one; a zero delta
            // is ignored.
            const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
            if (delta != 0) wheel(delta, e->modifiers() & Qt::ShiftModifier);
            return true;
        }
        case QEvent::Leave:
            leave();
            return false;
        case QEvent::FocusOut:
            focusLost();
            return false;
        case QEvent::Show:
            m_keyTimer.start();
            return false;
        case QEvent::Hide:
            m_keyTimer.stop();
            return false;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace tandrel::gui
