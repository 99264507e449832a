// The pages of the structure a unit is made of: the unit, its routes,
// points, schemes and the points placed on schemes. Each page is its table
// of rows; a save checks the identifier among the object's siblings.
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstring>

#include "app/GuiText.h"
#include "app/Messages.h"
#include "navigation/DatabaseTreeRules.h"
#include "properties/PointPairing.h"
#include "properties/PropertyGrid.h"
#include "properties/PropertyPageText.h"
#include "properties/PropertyPane.h"
#include "properties/UniqueName.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// "Arbitrary", "Vertical", "Horizontal", "Axial": the direction's value is the index.
constexpr unsigned kDirectionNames[] = {str::kDirectionArbitrary, str::kDirectionVertical,
                                        str::kDirectionHorizontal, str::kDirectionAxial};

std::function<QString()> Count(const uint16_t& counter) {
    return [&counter] { return QString::number(counter); };
}

std::function<QString()> Created(const RecordHeader& header) {
    return [&header] { return FromUtf8(StampLabel(header.stamp)); };
}

}  // namespace

void PropertyPane::loadUnitPage() {
    if (m_doc) m_doc->Log("Load/Reload agregat parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    UnitRecord& u = m_unit;
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kUnitCreatedHelp, Created(u.hdr)),
        IdentifierRow(str::kIdentifier, str::kUnitIdentifierHelp, u.name, kNameSize),
        TextRow(str::kDescription, str::kUnitDescriptionHelp, u.description, kDescriptionSize),
        IntegerRow(
            str::kStationarity, str::kStationarityHelp,
            [&u] { return int64_t{u.stationarityHours}; },
            [&u](int64_t v) { u.stationarityHours = static_cast<uint16_t>(v); }, 1, 100),
        GroupRow(str::kContentsGroup),
        ShownRow(str::kSchemeCount, str::kSchemeCountHelp, Count(u.schemeCount)),
        ShownRow(str::kPointCount, str::kPointCountHelp, Count(u.pointCount)),
        ShownRow(str::kRouteCount, str::kRouteCountHelp, Count(u.routeCount)),
        ShownRow(str::kBalanceCount, str::kBalanceCountHelp, Count(u.balanceCount)),
    });
}

void PropertyPane::loadRoutePage() {
    if (m_doc) m_doc->Log("Load/Reload way parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kObjectCreatedHelp, Created(m_route.hdr)),
        IdentifierRow(str::kIdentifier, str::kRouteIdentifierHelp, m_route.name, kNameSize),
        TextRow(str::kDescription, str::kRouteDescriptionHelp, m_route.description,
                kDescriptionSize),
        ShownRow(str::kMeasureCount, str::kRouteMeasureCountHelp, Count(m_route.assignmentCount)),
    });
}

// Direction and channel decide which rows a point has, so they build the page again.
void PropertyPane::loadPointPage() {
    if (m_doc) m_doc->Log("Load/Reload point parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    PointRecord& p = m_point;
    QStringList directions;
    for (unsigned id : kDirectionNames) directions << Tr(id);
    PropertyRows rows = {
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kObjectCreatedHelp, Created(p.hdr)),
        IdentifierRow(str::kIdentifier, str::kPointIdentifierHelp, p.name, kNameSize),
        TextRow(str::kDescription, str::kPointDescriptionHelp, p.description, kDescriptionSize),
        ChoiceRow(
            str::kDirection, ChoiceHelp(directions), directions,
            [&p, n = directions.size()] { return p.direction < n ? int{p.direction} : 0; },
            [&p](int i) {
                p.direction = static_cast<uint8_t>(i);
                return true;
            }),
    };
    if (p.kind == kPointManual)
        rows.push_back(
            TextRow(str::kArbitraryUnits, str::kArbitraryUnitsHelp, p.units, kUnitsSize));
    if (p.kind != kPointManual && p.kind != kPointTemperature) {
        const QStringList channels{Tr(str::kChannelLetterA), Tr(str::kChannelLetterB)};
        rows.push_back(ChoiceRow(
            str::kChannel,
            Tr(str::kChannelHelp) + QStringLiteral(": '") + channels.join(QStringLiteral("', '")) +
                QStringLiteral("'"),
            channels, [&p] { return int{EffectiveChannel(p.hdr.qualifier)}; },
            [&p](int i) {
                p.hdr.qualifier = static_cast<uint8_t>(i);
                return true;
            }));
    }
    if (p.kind == kPointVibration && m_doc) {
        // The other vibration points of the unit that are free or already ours.
        std::vector<uint16_t> ids{kNoId};
        QStringList names{Tr(str::kNotSelected)};
        CTableFile& points = m_doc->table(Table::Point);
        ObjectKey unit;
        unit.glid = p.hdr.glid;
        unit.ids[0] = p.hdr.slot[0];
        points.ForEachInGroup(1, unit, [&](uint32_t i) {
            const auto* other = points.Get<PointRecord>(i);
            if (!other || !other->hdr.valid || other->kind != kPointVibration ||
                other->hdr.id == p.hdr.id)
                return;
            if (other->assignedPoint != kNoId && other->assignedPoint != p.hdr.id) return;
            ids.push_back(other->hdr.id);
            names << FromUtf8(ReadText(other->name));
        });
        PropertyRow assigned = ChoiceRow(
            str::kAssignedPoint, Tr(str::kAssignedPointHelp), names,
            [&p, ids] {
                const auto current = std::find(ids.begin(), ids.end(), p.assignedPoint);
                return current == ids.end() ? 0 : static_cast<int>(current - ids.begin());
            },
            [&p, ids](int i) {
                p.assignedPoint = ids.at(i);
                return false;
            });
        rows.push_back(std::move(assigned));
    }
    rows.push_back(
        ShownRow(str::kMeasureCount, str::kPointMeasureCountHelp, Count(p.measureCount)));
    addRows(rows);
}

void PropertyPane::loadSchemePage() {
    if (m_doc) m_doc->Log("Load/Reload schem parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    // The picture is prepared from a file next to a saved database only.
    const bool unsaved = m_doc && m_doc->IsNewUnsaved();
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kSchemeCreatedHelp, Created(m_scheme.hdr)),
        IdentifierRow(str::kIdentifier, str::kSchemeIdentifierHelp, m_scheme.name, kNameSize),
        TextRow(str::kDescription, str::kSchemeDescriptionHelp, m_scheme.description,
                kDescriptionSize),
        ShownRow(str::kSchemeImage, str::kSchemeImageHelp,
                 [unsaved] { return Tr(unsaved ? str::kNoImageAccess : str::kModifyImage); }),
        GroupRow(str::kContentsGroup),
        ShownRow(str::kPointCount, str::kSchemePointCountHelp, Count(m_scheme.placementCount)),
    });
}

// The limits are the size of a scheme picture in pixels.
void PropertyPane::loadPlacementPage() {
    if (m_doc) m_doc->Log("Load/Reload point on schem parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    PointInSchemRecord& r = m_placement;
    using Coordinate = uint16_t& (*)(PointInSchemRecord&);
    auto coordinate = [&r](Coordinate field, bool horizontal) {
        const PropertyRow row = IntegerRow(
            0, horizontal ? str::kHorizontalHelp : str::kVerticalHelp,
            [&r, field] { return int64_t{field(r)}; },
            [&r, field](int64_t v) { field(r) = static_cast<uint16_t>(v); }, 0,
            horizontal ? kPictureWidth : kPictureHeight);
        // The horizontal one is labelled with the Cyrillic capital Kha.
        return Labelled(row, horizontal ? QString(QChar(0x0425)) : QStringLiteral("Y"));
    };
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kObjectCreatedHelp, Created(r.hdr)),
        GroupRow(str::kAnchorGroup),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.anchorX; }, true),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.anchorY; }, false),
        GroupRow(str::kFieldGroup),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.fieldX; }, true),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.fieldY; }, false),
    });
}

bool PropertyPane::saveUnit() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& units = m_doc->table(Table::Unit);
    auto* record = units.Get<UnitRecord>(m_recordIndex);
    if (!record) return false;
    // Units are told apart within their database (GLID).
    if (NameTakenInGroup<UnitRecord>(units, m_unit, m_recordIndex, 0)) {
        ShowError(this, Tr(str::kUnitNotUnique));
        return false;
    }
    m_unit.hdr.edited = 1;
    *record = m_unit;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveRoute() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& routes = m_doc->table(Table::Route);
    auto* record = routes.Get<RouteRecord>(m_recordIndex);
    if (!record) return false;
    if (NameTakenInGroup<RouteRecord>(routes, m_route, m_recordIndex, 1)) {
        ShowError(this, Tr(str::kRouteNotUnique));
        return false;
    }
    m_route.hdr.edited = 1;
    *record = m_route;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::savePoint() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& points = m_doc->table(Table::Point);
    if (!points.Get<PointRecord>(m_recordIndex)) return false;
    // A vibration point is told apart by identifier and direction, any other by
    // identifier and type.
    const bool vibration = m_point.kind == kPointVibration;
    bool duplicate = false;
    ObjectKey unit;
    unit.glid = m_point.hdr.glid;
    unit.ids[0] = m_point.hdr.slot[0];
    points.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == m_recordIndex ? nullptr : points.Get<PointRecord>(i);
        if (!other || !other->hdr.valid || other->hdr.id == m_point.hdr.id ||
            std::strncmp(other->name, m_point.name, sizeof m_point.name - 1) != 0)
            return;
        if (vibration ? other->direction == m_point.direction : other->kind == m_point.kind)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this,
                  Tr(vibration ? str::kPointNotUniqueByDirection : str::kPointNotUniqueByType));
        return false;
    }
    StorePoint(*m_doc, m_recordIndex, m_point);
    m_point = *points.Get<PointRecord>(m_recordIndex);
    return true;
}

bool PropertyPane::saveScheme() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& schemes = m_doc->table(Table::Schem);
    auto* record = schemes.Get<SchemRecord>(m_recordIndex);
    if (!record) return false;
    if (NameTakenInGroup<SchemRecord>(schemes, m_scheme, m_recordIndex, 1)) {
        ShowError(this, Tr(str::kSchemeNotUnique));
        return false;
    }
    // Only the head is copied: the picture stays as it is.
    m_scheme.hdr.edited = 1;
    record->hdr.edited = 1;
    std::memcpy(record->name, m_scheme.name, sizeof record->name);
    std::memcpy(record->description, m_scheme.description, sizeof record->description);
    m_doc->SetModified();
    return true;
}

bool PropertyPane::savePlacement() {
    if (!m_doc || !m_recordIndex) return false;
    auto* record = m_doc->table(Table::PointInSchem).Get<PointInSchemRecord>(m_recordIndex);
    if (!record) return false;
    m_placement.hdr.edited = 1;
    *record = m_placement;
    m_doc->SetModified();
    return true;
}

}  // namespace tandrel::gui
