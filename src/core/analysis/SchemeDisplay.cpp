#include "analysis/SchemeDisplay.h"

#include <algorithm>
#include <set>

#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

bool Live(CTableFile& table, uint32_t index) {
    const IndexEntry* e = table.GetIndexEntry(index);
    return e && e->flags;
}

// The live records of a group, in record order.
template <class Fn>
void EachLiveIn(CTableFile& table, int slots, const ObjectKey& key, Fn&& fn) {
    table.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (Live(table, i)) fn(i);
    });
}

// The points of the unit that the route takes (one of them with `onlyPoint`).
std::set<uint16_t> RoutePoints(CTandrelDoc& doc, const IndexEntry& unit, uint16_t route,
                               uint16_t onlyPoint) {
    std::set<uint16_t> points;
    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    EachLiveIn(assignments, 2, MakeKeyFromIds(1, unit.glid, {unit.ids[0], route}), [&](uint32_t a) {
        const auto* r = assignments.Get<MeasureInRouteRecord>(a);
        if (onlyPoint != kNoId && r->measurePoint != onlyPoint) return;
        points.insert(r->measurePoint);
    });
    return points;
}

int Half(int v) {
    return v / 2;
}

}  // namespace

std::vector<uint32_t> SchemesShown(CTandrelDoc& doc, int displayMode, const SchemeSelection& sel) {
    std::vector<uint32_t> out;
    if (!doc.IsLoaded()) return out;
    CTableFile& schemes = doc.table(Table::Schem);
    if (displayMode == 1) {
        if (sel.schemeIndex && sel.schemeIndex < schemes.count() && Live(schemes, sel.schemeIndex))
            out.push_back(sel.schemeIndex);
        return out;
    }
    if (displayMode != 2 && displayMode != 3) return out;
    CTableFile& units = doc.table(Table::Unit);
    if (!sel.unitIndex || sel.unitIndex >= units.count() || !Live(units, sel.unitIndex)) return out;
    const IndexEntry unit = *units.GetIndexEntry(sel.unitIndex);
    const ObjectKey unitKey = MakeKeyFromIds(0, unit.glid, {unit.ids[0]});
    if (displayMode == 2) {
        EachLiveIn(schemes, 1, unitKey, [&](uint32_t i) { out.push_back(i); });
        return out;
    }
    if (sel.routeId == kNoId) return out;
    const std::set<uint16_t> points = RoutePoints(doc, unit, sel.routeId, sel.routePointId);
    if (points.empty()) return out;
    CTableFile& placements = doc.table(Table::PointInSchem);
    EachLiveIn(schemes, 1, unitKey, [&](uint32_t s) {
        const IndexEntry scheme = *schemes.GetIndexEntry(s);
        bool places = false;
        EachLiveIn(placements, 2, MakeKeyFromIds(1, unit.glid, {unit.ids[0], scheme.ids[1]}),
                   [&](uint32_t p) {
                       if (points.count(placements.GetIndexEntry(p)->ids[2])) places = true;
                   });
        if (places) out.push_back(s);
    });
    return out;
}

// ---- Panels ------------------------------------------------------------------------

unsigned MaxScrollX(int clientWidth) {
    return clientWidth < kPictureWidth ? static_cast<unsigned>(kPictureWidth - clientWidth) : 0u;
}

int PanelLeft(int clientWidth, unsigned scrollX) {
    if (clientWidth >= kPictureWidth) return Half(clientWidth) - kPictureWidth / 2;
    return -static_cast<int>(std::min(scrollX, MaxScrollX(clientWidth)));
}

PanelLayout LayoutSinglePanel(int clientWidth, int clientHeight, unsigned scrollX) {
    PanelLayout l;
    l.left = PanelLeft(clientWidth, scrollX);
    l.tops = {Half(clientHeight) - 188};
    l.total = kPictureHeight;
    return l;
}

PanelLayout LayoutStackedPanels(int count, int gap, int clientWidth, int clientHeight,
                                unsigned scrollPos, unsigned scrollX) {
    PanelLayout l;
    l.left = PanelLeft(clientWidth, scrollX);
    if (count <= 0) return l;
    gap = std::max(0, gap);
    l.total = kPictureHeight * count + gap * (count - 1);
    l.scrolled = l.total >= clientHeight;
    const int first = l.scrolled
                          ? -static_cast<int>(std::min(scrollPos, MaxScroll(l.total, clientHeight)))
                          : Half(clientHeight) - Half(l.total);
    for (int k = 0; k < count; ++k) l.tops.push_back(first + k * (kPictureHeight + gap));
    return l;
}

unsigned MaxScroll(unsigned scrollRange, int clientHeight) {
    const long long room = static_cast<long long>(scrollRange) - std::max(0, clientHeight);
    return room > 0 ? static_cast<unsigned>(room) : 0u;
}

unsigned WheelScroll(unsigned scrollPos, int delta, unsigned scrollRange, int clientHeight) {
    const unsigned step = static_cast<unsigned>(std::max(1, clientHeight / 20));
    if (delta < 0)
        return std::min(scrollPos + step,
                        std::max(scrollPos, MaxScroll(scrollRange, clientHeight)));
    if (delta > 0) return scrollPos <= step ? 0u : scrollPos - step;
    return scrollPos;
}

// ---- One placed point --------------------------------------------------------------

PlacementPosition PositionOf(const PointInSchemRecord& r) {
    return {r.fieldX, r.fieldY, r.anchorX, r.anchorY};
}

PlacementPosition Corrected(PlacementPosition p) {
    p.fieldX = std::clamp(p.fieldX, kFieldMin, kFieldMaxX);
    p.fieldY = std::clamp(p.fieldY, kFieldMin, kFieldMaxY);
    p.anchorX = std::clamp(p.anchorX, kAnchorMin, kAnchorMaxX);
    p.anchorY = std::clamp(p.anchorY, kAnchorMin, kAnchorMaxY);
    return p;
}

SchemeStyle SchemeStyle::From(const ProgramSettings& s) {
    SchemeStyle style;
    style.fieldIndent = std::max(0, s.size(kSizePointFieldIndent));
    style.textIndent = std::max(0, s.size(kSizePointFieldTextIndent));
    style.iconGap = std::max(0, s.size(kSizePointFieldIconIndent));
    style.anchorRadius = std::max(1, s.size(kSizeAnchorRadius));
    // One pixel of colour round a field framed in black is lost at a glance:
    // the highlight is never thinner than the width that still reads as one.
    style.highlightedWidth = std::max(kMinHighlightedWidth, s.size(kSizeHighlightedWidth));
    return style;
}

PlacementGeometry LayoutPlacement(PlacementPosition position, uint8_t pointKind,
                                  const FieldMetrics& m, const SchemeStyle& st) {
    PlacementGeometry g;
    const PlacementPosition p = Corrected(position);
    g.position = p;
    g.twoIcons = pointKind == kPointVibration;
    const int i = st.fieldIndent;
    const int w = m.iconWidth;
    const int height = std::max(m.textHeight, m.iconHeight + 2 * i + 2);
    int width = w + 2 * i + 2 * st.textIndent + m.textWidth + 1;
    if (g.twoIcons) width += st.iconGap + w;
    g.field = {p.fieldX - Half(width), p.fieldY - Half(height), width, height};
    const int hw = st.highlightedWidth;
    g.highlightField = {g.field.x - hw, g.field.y - hw, width + 2 * hw, height + 2 * hw};

    // The line ends at the field's corner nearer the anchor.
    g.lineEndX = p.anchorX < p.fieldX ? p.fieldX - Half(width) + 1 : p.fieldX + Half(width) - 1;
    g.lineEndY = p.anchorY < p.fieldY ? p.fieldY - Half(height) + 1 : p.fieldY + Half(height) - 1;

    g.firstIconX = g.field.x + i + 1;
    g.secondIconX = g.firstIconX + w + st.iconGap;
    g.iconY = g.field.y + (height - m.iconHeight) / 2;
    const int textLeft = g.field.x + i + w + (g.twoIcons ? w + st.iconGap : 0);
    g.text = {textLeft, g.field.y, g.field.x + width - textLeft, height};

    const int r = st.anchorRadius;
    g.anchor = {p.anchorX - r, p.anchorY - r, 2 * r + 1, 2 * r + 1};
    const int hr = r + hw;
    g.highlightAnchor = {p.anchorX - hr, p.anchorY - hr, 2 * hr + 2, 2 * hr + 2};
    return g;
}

std::vector<SchemePlacement> PlacementsOf(CTandrelDoc& doc, uint32_t schemeIndex) {
    std::vector<SchemePlacement> out;
    if (!doc.IsLoaded()) return out;
    CTableFile& schemes = doc.table(Table::Schem);
    if (!schemeIndex || schemeIndex >= schemes.count() || !Live(schemes, schemeIndex)) return out;
    const IndexEntry scheme = *schemes.GetIndexEntry(schemeIndex);
    CTableFile& placements = doc.table(Table::PointInSchem);
    CTableFile& points = doc.table(Table::Point);
    EachLiveIn(
        placements, 2, MakeKeyFromIds(1, scheme.glid, {scheme.ids[0], scheme.ids[1]}),
        [&](uint32_t i) {
            const auto* r = placements.Get<PointInSchemRecord>(i);
            const uint32_t p = doc.Find(Table::Point, scheme.glid, {scheme.ids[0], r->hdr.id});
            if (!p) return;
            const auto* point = points.Get<PointRecord>(p);
            SchemePlacement sp;
            sp.placementIndex = i;
            sp.pointIndex = p;
            sp.pointId = r->hdr.id;
            sp.kind = point->kind;
            sp.direction = point->direction;
            sp.statusPicture = StatusPicture(point->hdr.status);
            sp.label = ShownText(point->name);
            sp.record = *r;
            out.push_back(std::move(sp));
        });
    return out;
}

// ---- Double click ------------------------------------------------------------------

int FindPlacementHit(const std::vector<PlacementHit>& hits, int x, int y) {
    for (size_t k = 0; k < hits.size(); ++k)
        if (hits[k].rect.contains(x, y)) return static_cast<int>(k);
    return -1;
}

ObjectAddress SchemePointAddress(CTandrelDoc& doc, uint32_t unitIndex, uint16_t pointId,
                                 std::string* logLine) {
    ObjectAddress address;
    if (!doc.IsLoaded() || !unitIndex) return address;
    CTableFile& units = doc.table(Table::Unit);
    if (unitIndex >= units.count() || !Live(units, unitIndex)) return address;
    const auto* unit = units.Get<UnitRecord>(unitIndex);
    const uint32_t p = doc.Find(Table::Point, unit->hdr.glid, {unit->hdr.id, pointId});
    if (!p) return address;
    const auto* point = doc.table(Table::Point).Get<PointRecord>(p);
    address.key = MakeKeyFromIds(1, unit->hdr.glid, {unit->hdr.id, pointId});
    address.kind = kNodePoint;
    if (logLine)
        *logLine =
            LogFormat("Select point '%s/%s' on the schem, GLID=0x%016llx, ID=0x%04x/0x%04x",
                      ReadText(unit->name).c_str(), ReadText(point->name).c_str(),
                      static_cast<unsigned long long>(unit->hdr.glid), unit->hdr.id, pointId);
    return address;
}

// ---- Dragging ------------------------------------------------------------------------

SchemeDragTarget DragTargetAt(const PlacementGeometry& g, int x, int y) {
    if (g.anchor.contains(x, y)) return SchemeDragTarget::Anchor;
    if (g.field.contains(x, y)) return SchemeDragTarget::Field;
    return SchemeDragTarget::None;
}

namespace {

// The offset that keeps `position - offset` within lo..hi.
int LimitOne(int position, int offset, int lo, int hi) {
    return position - std::clamp(position - offset, lo, hi);
}

}  // namespace

DragOffset LimitDragOffset(SchemeDragTarget target, const PlacementPosition& from, DragOffset raw) {
    const PlacementPosition p = Corrected(from);
    switch (target) {
        case SchemeDragTarget::Anchor:
            return {LimitOne(p.anchorX, raw.x, kAnchorMin, kAnchorMaxX),
                    LimitOne(p.anchorY, raw.y, kAnchorMin, kAnchorMaxY)};
        case SchemeDragTarget::Field:
            return {LimitOne(p.fieldX, raw.x, kFieldMin, kFieldMaxX),
                    LimitOne(p.fieldY, raw.y, kFieldMin, kFieldMaxY)};
        case SchemeDragTarget::None:
            break;
    }
    return {};
}

PlacementPosition Dragged(PlacementPosition from, SchemeDragTarget target, DragOffset offset) {
    PlacementPosition p = Corrected(from);
    const DragOffset o = LimitDragOffset(target, p, offset);
    if (target == SchemeDragTarget::Anchor) {
        p.anchorX -= o.x;
        p.anchorY -= o.y;
    } else if (target == SchemeDragTarget::Field) {
        p.fieldX -= o.x;
        p.fieldY -= o.y;
    }
    return p;
}

void CommitDrag(CTandrelDoc& doc, PointInSchemRecord& buffer, SchemeDragTarget target,
                DragOffset offset, std::string* logLine) {
    if (target == SchemeDragTarget::None) return;
    const PlacementPosition p = Dragged(PositionOf(buffer), target, offset);
    const bool anchor = target == SchemeDragTarget::Anchor;
    if (anchor) {
        buffer.anchorX = static_cast<uint16_t>(p.anchorX);
        buffer.anchorY = static_cast<uint16_t>(p.anchorY);
    } else {
        buffer.fieldX = static_cast<uint16_t>(p.fieldX);
        buffer.fieldY = static_cast<uint16_t>(p.fieldY);
    }
    if (!logLine) return;
    std::string point, scheme, unit;
    const Glid glid = buffer.hdr.glid;
    const uint16_t unitId = buffer.hdr.slot[0];
    const uint16_t schemeId = buffer.hdr.slot[1];
    if (doc.IsLoaded()) {
        if (const uint32_t i = doc.Find(Table::Point, glid, {unitId, buffer.hdr.id}))
            point = ReadText(doc.table(Table::Point).Get<PointRecord>(i)->name);
        if (const uint32_t i = doc.Find(Table::Schem, glid, {unitId, schemeId}))
            scheme = ReadText(doc.table(Table::Schem).Get<SchemRecord>(i)->name);
        if (const uint32_t i = doc.Find(Table::Unit, glid, {unitId}))
            unit = ReadText(doc.table(Table::Unit).Get<UnitRecord>(i)->name);
    }
    *logLine = LogFormat(
        anchor ? "Move point '%s'[ID=0x%04x], pos=[%u,%u], schem '%s'[ID=0x%04x], agregat "
                 "'%s'[ID=0x%04x], GLID=0x%016llx"
               : "Move field '%s'[ID=0x%04x], pos=[%u,%u], schem '%s'[ID=0x%04x], agregat "
                 "'%s'[ID=0x%04x], GLID=0x%016llx",
        point.c_str(), buffer.hdr.id, anchor ? buffer.anchorX : buffer.fieldX,
        anchor ? buffer.anchorY : buffer.fieldY, scheme.c_str(), schemeId, unit.c_str(), unitId,
        static_cast<unsigned long long>(glid));
}

}  // namespace tandrel
