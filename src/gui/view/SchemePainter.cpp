/*
 * Draws the scheme panels: each scheme's 15-bit picture turned into a 32-bit image, a border, and
 * for each point placed on the scheme an anchor mark, a line to a label field, status and kind
 * icons and the point's name. paint places one panel, or stacked and scrolled panels, inside the
 * view area and fills the scheme hit data. panelsPicture draws the same panels into a fresh image
 * without touching hits. Both go through drawScheme. Icon pixmaps, the field font and the colour
 * table are kept in function statics, so each is built once.
 */
#include "view/SchemePainter.h"

#include <QFontMetrics>
#include <QHash>
#include <QPixmap>
#include <cstring>
#include <vector>

#include "analysis/SchemePicture.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordLabels.h"
#include "view/PlotFrame.h"

namespace tandrel::gui {
namespace {

// The side of each icon in pixels; it is also the icon size handed to the placement layout.
constexpr int kIconSize = 16;

// Rendering an icon is slow next to copying a pixmap, and a scheme draws up
// to four per point; each picture is rendered once.
const QPixmap& IconPixmap(int key) {
    // One pixmap per key for the life of the program. Keys from 1000 up are status frames shifted
    // by 1000, and lower keys are tree pictures.
    static QHash<int, QPixmap> cache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Example: StatusPixmap(3) asks for key 1003, which renders StatusIcon(3).
        const QIcon icon = key >= 1000 ? StatusIcon(key - 1000) : TreePictureIcon(key);
        it = cache.insert(key, icon.pixmap(kIconSize, kIconSize));
    }
    return *it;
}

const QPixmap& StatusPixmap(int frame) {
    return IconPixmap(1000 + frame);
}

// The "Point field" font, looked up only when the setting changes.
const QFont& FieldFont() {
    static FontDescription key{};
    static QFont font;
    static bool made = false;
    const FontDescription f = Settings().font(kFontPointField);
    // The font is rebuilt on the first call and whenever the stored description differs byte for
    // byte from the one it was made from.
    if (!made || std::memcmp(&f, &key, sizeof f) != 0) {
        font = FromFontDescription(f, QFont());
        key = f;
        made = true;
    }
    return font;
}

// Placement rectangles are relative to the panel's top left; adding the origin gives painter
// coordinates.
QRect ToQRect(const PixelRect& r, QPoint origin) {
    return QRect(r.x + origin.x(), r.y + origin.y(), r.w, r.h);
}

PixelRect ToPixelRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The 15-bit picture as a 32-bit image: converted here in one pass, which is
// several times faster than letting the painter convert 15-bit pixels.
QImage PictureImage(const uint16_t* pixels) {
    // 65536 entries, one for every 16-bit value, so every pixel indexes the table directly. The
    // alpha byte is set to opaque.
    static const std::vector<uint32_t> colours = [] {
        std::vector<uint32_t> table(0x10000);
        for (uint32_t p = 0; p < table.size(); ++p)
            table[p] = 0xFF000000u | RgbFromPixel(static_cast<uint16_t>(p));
        return table;
    }();
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPictureHeight; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint16_t* in = pixels + static_cast<size_t>(y) * kPictureWidth;
        for (int x = 0; x < kPictureWidth; ++x) out[x] = colours[in[x]];
    }
    return image;
}

// Two records name the same placement when glid, id and both slots match; this picks the record
// the edit copy replaces.
bool SamePlacement(const PointInSchemRecord& a, const PointInSchemRecord& b) {
    return a.hdr.glid == b.hdr.glid && a.hdr.id == b.hdr.id && a.hdr.slot[0] == b.hdr.slot[0] &&
           a.hdr.slot[1] == b.hdr.slot[1];
}

}  // namespace

bool IsSchemeMode(int displayMode) {
    return displayMode == kDisplayScheme || displayMode == kDisplayUnitSchemes ||
           displayMode == kDisplayRouteSchemes;
}

void SchemePainter::paint(PaintContext& ctx) {
    // The document callback may be unset, and then nothing is drawn.
    CTandrelDoc* doc = m_source.document ? m_source.document() : nullptr;
    const DrawState& s = ctx.state;
    SchemeHits& hits = ctx.hits.scheme;
    // Hits are cleared before any early return, so no hit boxes from an earlier paint survive.
    hits = {};
    if (!doc) return;
    const std::vector<uint32_t> schemes = SchemesShown(*doc, s.displayMode, s.scheme);
    const QRect area = ctx.area;
    hits.clientHeight = area.height();
    if (s.displayMode == kDisplayScheme) {
        // The single-scheme mode shows only the first scheme of the list.
        if (schemes.empty()) return;
        const PanelLayout l = LayoutSinglePanel(area.width(), area.height(), s.scheme.scrollX);
        drawScheme(ctx.painter, schemes.front(), area.topLeft() + QPoint(l.left, l.tops.front()), s,
                   ctx.hover, &hits);
        hits.panelCount = 1;
        return;
    }
    const int gap = Settings().size(kSizeBetweenDiagrams);
    const PanelLayout l = LayoutStackedPanels(static_cast<int>(schemes.size()), gap, area.width(),
                                              area.height(), s.scheme.scrollPos, s.scheme.scrollX);
    hits.panelCount = static_cast<int>(schemes.size());
    // The layout's total height is the range the scrolling covers.
    hits.scrollRange = static_cast<unsigned>(l.total);
    ctx.painter.save();
    // Clipping keeps partly scrolled panels inside the area; restore() drops the clip again.
    ctx.painter.setClipRect(area, Qt::IntersectClip);
    for (size_t k = 0; k < schemes.size(); ++k) {
        const QPoint origin = area.topLeft() + QPoint(l.left, l.tops[k]);
        // Panels scrolled out of sight cost nothing.
        if (!QRect(origin, QSize(kPictureWidth, kPictureHeight)).intersects(area)) continue;
        drawScheme(ctx.painter, schemes[k], origin, s, ctx.hover, &hits);
    }
    ctx.painter.restore();
}

QImage SchemePainter::panelsPicture(const DrawState& s, const ViewHover& hover) {
    CTandrelDoc* doc = m_source.document ? m_source.document() : nullptr;
    if (!doc) return {};
    const std::vector<uint32_t> schemes = SchemesShown(*doc, s.displayMode, s.scheme);
    if (schemes.empty()) return {};
    // Single mode has no gap, and a negative setting is taken as zero. Example: 3 schemes with a
    // gap of 10 give a height of 3*kPictureHeight + 20.
    const int gap =
        s.displayMode == kDisplayScheme ? 0 : std::max(0, Settings().size(kSizeBetweenDiagrams));
    const int n = s.displayMode == kDisplayScheme ? 1 : static_cast<int>(schemes.size());
    QImage image(kPictureWidth, kPictureHeight * n + gap * (n - 1), QImage::Format_RGB32);
    image.fill(SettingsColour(kColorBack));
    QPainter p(&image);
    for (int k = 0; k < n; ++k)
        drawScheme(p, schemes[static_cast<size_t>(k)], QPoint(0, k * (kPictureHeight + gap)), s,
                   hover, nullptr);
    return image;
}

void SchemePainter::drawScheme(QPainter& p, uint32_t schemeIndex, QPoint origin, const DrawState& s,
                               const ViewHover& hover, SchemeHits* hits) {
    // Both callers return early without a document, so it is present here.
    CTandrelDoc& doc = *m_source.document();
    const ProgramSettings& settings = Settings();
    const QRect panel(origin, QSize(kPictureWidth, kPictureHeight));
    p.save();
    p.fillRect(panel, SettingsColour(kColorBack));

    // The picture: the record's 15-bit pixels, or the unsaved one being prepared.
    const uint16_t* pixels = m_source.editedPicture ? m_source.editedPicture(schemeIndex) : nullptr;
    // The unsaved picture being prepared is drawn in place of the stored one.
    if (!pixels) pixels = doc.table(Table::Schem).Get<SchemRecord>(schemeIndex)->picture;
    p.drawImage(origin, PictureImage(pixels));

    p.setBrush(Qt::NoBrush);
    p.setPen(SettingsPen(kColorBorder, kSizeBorderWidth));
    // Shrinking by one keeps the right and bottom edges inside the panel.
    p.drawRect(panel.adjusted(0, 0, -1, -1));

    const SchemeStyle style = SchemeStyle::From(settings);
    const QFont& font = FieldFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    const QPen mainPen = SettingsPen(kColorSchemeMainLines, kSizeSchemeMainLinesWidth);
    const QColor highlight = SettingsColour(kColorHighlighted);
    // Wider than the main pen and drawn under it, so it shows as a rim on both sides of the line.
    QPen highlightPen(highlight, mainPen.width() + style.highlightedWidth);
    const QColor fieldBack = SettingsColour(kColorPointFieldBack);
    const QColor fontColour = SettingsColour(kColorPointFieldFont);
    const QColor anchorColour = SettingsColour(kColorAnchor);
    // The edit copy is used only while placement editing is on and the pane supplies one.
    const PointInSchemRecord* edited =
        s.scheme.placementEditOn && m_source.editedPlacement ? m_source.editedPlacement() : nullptr;

    for (const SchemePlacement& sp : PlacementsOf(doc, schemeIndex)) {
        const PointInSchemRecord& record =
            edited && SamePlacement(*edited, sp.record) ? *edited : sp.record;
        // A highlightedPoint of 0 highlights nothing.
        const bool highlighted =
            s.scheme.highlightedPoint != 0 && sp.pointIndex == s.scheme.highlightedPoint;
        // The position before any drag, reported back as highlightedFrom.
        const PlacementPosition drawnFrom = Corrected(PositionOf(record));
        PlacementPosition position = drawnFrom;
        // Only the highlighted placement follows a drag.
        if (highlighted && hover.schemeDrag != SchemeDragTarget::None)
            position = Dragged(position, hover.schemeDrag, hover.schemeDragOffset);

        const QString name = FromUtf8(sp.label);
        FieldMetrics metrics;
        metrics.textWidth = fm.horizontalAdvance(name);
        metrics.textHeight = fm.height();
        metrics.iconWidth = metrics.iconHeight = kIconSize;
        const PlacementGeometry g = LayoutPlacement(position, sp.kind, metrics, style);
        const QPoint anchor = origin + QPoint(g.position.anchorX, g.position.anchorY);
        const QPoint lineEnd = origin + QPoint(g.lineEndX, g.lineEndY);

        p.setBrush(Qt::NoBrush);
        if (highlighted) {
            p.setPen(highlightPen);
            p.drawLine(anchor, lineEnd);
        }
        // The main line goes on top of the highlight rim.
        p.setPen(mainPen);
        p.drawLine(anchor, lineEnd);

        const QRect field = ToQRect(g.field, origin);
        // The highlight is filled first, so the field drawn next lies over it.
        if (highlighted) p.fillRect(ToQRect(g.highlightField, origin), highlight);
        p.setPen(mainPen);
        p.setBrush(fieldBack);
        p.drawRect(field.adjusted(0, 0, -1, -1));
        // One hit box per placement, in painter coordinates, carrying its point id.
        if (hits) hits->placements.push_back({ToPixelRect(field), sp.pointId});

        const QPixmap& status = StatusPixmap(sp.statusPicture);
        const int iconY = origin.y() + g.iconY;
        p.drawPixmap(origin.x() + g.firstIconX, iconY, status);
        // The kind picture is stamped over the status frame at the same spot.
        p.drawPixmap(origin.x() + g.firstIconX, iconY,
                     IconPixmap(PointPicture(sp.kind, kDirectionArbitrary)));
        // The second pair shows the vibration picture for the point's direction.
        if (g.twoIcons) {
            p.drawPixmap(origin.x() + g.secondIconX, iconY, status);
            p.drawPixmap(origin.x() + g.secondIconX, iconY,
                         IconPixmap(PointPicture(kPointVibration, sp.direction)));
        }
        p.setPen(fontColour);
        p.drawText(ToQRect(g.text, origin), Qt::AlignCenter | Qt::TextSingleLine, name);

        p.setPen(Qt::NoPen);
        if (highlighted) {
            // The highlight disc lies under the anchor circle drawn next.
            p.setBrush(highlight);
            p.drawEllipse(ToQRect(g.highlightAnchor, origin));
        }
        p.setPen(mainPen);
        p.setBrush(anchorColour);
        p.drawEllipse(anchor, style.anchorRadius, style.anchorRadius);

        // When several panels show the highlighted point, the last one drawn gives the hit data.
        if (highlighted && hits) {
            hits->highlightedDrawn = true;
            hits->highlighted = g;
            hits->highlightedFrom = drawnFrom;
            hits->panelOrigin = origin;
        }
    }
    p.restore();
}

}  // namespace tandrel::gui
