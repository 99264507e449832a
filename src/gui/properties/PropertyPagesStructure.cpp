// The pages of the structure a unit is made of: the unit, its routes,
// points, schemes and the points placed on schemes. Each page is its table
// of rows; a save checks the identifier among the object's siblings.
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstring>

#include "common/GuiText.h"
#include "common/Messages.h"
#include "navigation/DatabaseTreeRules.h"
#include "editing/ObjectSaving.h"
#include "editing/PointPairing.h"
#include "common/PropertyGrid.h"
#include "properties/PropertyPageText.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "storage/RecordText.h"

namespace tandrel::gui {
namespace {

constexpr unsigned kMainGroup = 201;
constexpr unsigned kCreated = 202;
constexpr unsigned kIdentifier = 204;
constexpr unsigned kDescription = 206;
constexpr unsigned kUnitIdentifierHelp = 415;
constexpr unsigned kPointIdentifierHelp = 416;
constexpr unsigned kRouteIdentifierHelp = 417;
constexpr unsigned kSchemeIdentifierHelp = 418;
constexpr unsigned kUnitCreatedHelp = 420;
constexpr unsigned kUnitDescriptionHelp = 421;
constexpr unsigned kStationarity = 422;
constexpr unsigned kStationarityHelp = 423;
constexpr unsigned kContentsGroup = 424;
constexpr unsigned kSchemeCount = 425;
constexpr unsigned kSchemeCountHelp = 426;
constexpr unsigned kPointCount = 427;
constexpr unsigned kPointCountHelp = 428;
constexpr unsigned kRouteCount = 429;
constexpr unsigned kRouteCountHelp = 430;
constexpr unsigned kObjectCreatedHelp = 431;
constexpr unsigned kPointDescriptionHelp = 432;
constexpr unsigned kDirection = 433;
constexpr unsigned kArbitraryUnits = 434;
constexpr unsigned kArbitraryUnitsHelp = 435;
constexpr unsigned kChannel = 436;
constexpr unsigned kChannelHelp = 437;
constexpr unsigned kChannelA = 438;
constexpr unsigned kChannelB = 439;
constexpr unsigned kAssignedPoint = 440;
constexpr unsigned kAssignedPointHelp = 441;
constexpr unsigned kMeasureCount = 442;
constexpr unsigned kPointMeasureCountHelp = 443;
constexpr unsigned kRouteDescriptionHelp = 444;
constexpr unsigned kRouteMeasureCountHelp = 445;
constexpr unsigned kSchemeCreatedHelp = 473;
constexpr unsigned kSchemeDescriptionHelp = 474;
constexpr unsigned kModifyImage = 475;
constexpr unsigned kNoImageAccess = 476;
constexpr unsigned kSchemeImage = 477;
constexpr unsigned kSchemeImageHelp = 478;
constexpr unsigned kSchemePointCountHelp = 481;
constexpr unsigned kAnchorGroup = 482;
constexpr unsigned kHorizontalHelp = 483;
constexpr unsigned kVerticalHelp = 484;
constexpr unsigned kFieldGroup = 485;
constexpr unsigned kBalanceCount = 810;
constexpr unsigned kBalanceCountHelp = 811;
constexpr unsigned kNotSelected = 142;
constexpr unsigned kUnitNotUnique = 486;
constexpr unsigned kPointNotUniqueByDirection = 487;
constexpr unsigned kPointNotUniqueByType = 488;
constexpr unsigned kSchemeNotUnique = 490;
constexpr unsigned kRouteNotUnique = 491;
// "Arbitrary", "Vertical", "Horizontal", "Axial": the direction's value is the index.
constexpr unsigned kDirectionNames[] = {310, 311, 312, 313};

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
        GroupRow(kMainGroup),
        ShownRow(kCreated, kUnitCreatedHelp, Created(u.hdr)),
        IdentifierRow(kIdentifier, kUnitIdentifierHelp, u.name, kNameSize),
        TextRow(kDescription, kUnitDescriptionHelp, u.description, kDescriptionSize),
        IntegerRow(
            kStationarity, kStationarityHelp, [&u] { return int64_t{u.stationarityHours}; },
            [&u](int64_t v) { u.stationarityHours = static_cast<uint16_t>(v); }, 1, 100),
        GroupRow(kContentsGroup),
        ShownRow(kSchemeCount, kSchemeCountHelp, Count(u.schemeCount)),
        ShownRow(kPointCount, kPointCountHelp, Count(u.pointCount)),
        ShownRow(kRouteCount, kRouteCountHelp, Count(u.routeCount)),
        ShownRow(kBalanceCount, kBalanceCountHelp, Count(u.balanceCount)),
    });
}

void PropertyPane::loadRoutePage() {
    if (m_doc) m_doc->Log("Load/Reload way parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    addRows({
        GroupRow(kMainGroup),
        ShownRow(kCreated, kObjectCreatedHelp, Created(m_route.hdr)),
        IdentifierRow(kIdentifier, kRouteIdentifierHelp, m_route.name, kNameSize),
        TextRow(kDescription, kRouteDescriptionHelp, m_route.description, kDescriptionSize),
        ShownRow(kMeasureCount, kRouteMeasureCountHelp, Count(m_route.assignmentCount)),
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
        GroupRow(kMainGroup),
        ShownRow(kCreated, kObjectCreatedHelp, Created(p.hdr)),
        IdentifierRow(kIdentifier, kPointIdentifierHelp, p.name, kNameSize),
        TextRow(kDescription, kPointDescriptionHelp, p.description, kDescriptionSize),
        ChoiceRow(
            kDirection, ChoiceHelp(directions), directions,
            [&p, n = directions.size()] { return p.direction < n ? int{p.direction} : 0; },
            [&p](int i) {
                p.direction = static_cast<uint8_t>(i);
                return true;
            }),
    };
    if (p.kind == kPointManual)
        rows.push_back(TextRow(kArbitraryUnits, kArbitraryUnitsHelp, p.units, kUnitsSize));
    if (p.kind != kPointManual && p.kind != kPointTemperature) {
        const QStringList channels{Tr(kChannelA), Tr(kChannelB)};
        rows.push_back(ChoiceRow(
            kChannel,
            Tr(kChannelHelp) + QStringLiteral(": '") + channels.join(QStringLiteral("', '")) +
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
        QStringList names{Tr(kNotSelected)};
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
            kAssignedPoint, Tr(kAssignedPointHelp), names,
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
    rows.push_back(ShownRow(kMeasureCount, kPointMeasureCountHelp, Count(p.measureCount)));
    addRows(rows);
}

void PropertyPane::loadSchemePage() {
    if (m_doc) m_doc->Log("Load/Reload schem parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    // The picture is prepared from a file next to a saved database only.
    const bool unsaved = m_doc && m_doc->IsNewUnsaved();
    addRows({
        GroupRow(kMainGroup),
        ShownRow(kCreated, kSchemeCreatedHelp, Created(m_scheme.hdr)),
        IdentifierRow(kIdentifier, kSchemeIdentifierHelp, m_scheme.name, kNameSize),
        TextRow(kDescription, kSchemeDescriptionHelp, m_scheme.description, kDescriptionSize),
        ShownRow(kSchemeImage, kSchemeImageHelp,
                 [unsaved] { return Tr(unsaved ? kNoImageAccess : kModifyImage); }),
        GroupRow(kContentsGroup),
        ShownRow(kPointCount, kSchemePointCountHelp, Count(m_scheme.placementCount)),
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
            0, horizontal ? kHorizontalHelp : kVerticalHelp,
            [&r, field] { return int64_t{field(r)}; },
            [&r, field](int64_t v) { field(r) = static_cast<uint16_t>(v); }, 0,
            horizontal ? kPictureWidth : kPictureHeight);
        // The horizontal one is labelled with the Cyrillic capital Kha.
        return Labelled(row, horizontal ? QString(QChar(0x0425)) : QStringLiteral("Y"));
    };
    addRows({
        GroupRow(kMainGroup),
        ShownRow(kCreated, kObjectCreatedHelp, Created(r.hdr)),
        GroupRow(kAnchorGroup),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.anchorX; }, true),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.anchorY; }, false),
        GroupRow(kFieldGroup),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.fieldX; }, true),
        coordinate([](PointInSchemRecord& p) -> uint16_t& { return p.fieldY; }, false),
    });
}

bool PropertyPane::saveUnit() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveUnit(*m_doc, m_recordIndex, m_unit);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(kUnitNotUnique));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::saveRoute() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveRoute(*m_doc, m_recordIndex, m_route);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(kRouteNotUnique));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::savePoint() {
    if (!m_doc) return false;
    const SaveOutcome out = SavePoint(*m_doc, m_recordIndex, m_point);
    if (out == SaveOutcome::NameAndDirectionTaken) ShowError(this, Tr(kPointNotUniqueByDirection));
    if (out == SaveOutcome::NameAndTypeTaken) ShowError(this, Tr(kPointNotUniqueByType));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::saveScheme() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveSchemeHead(*m_doc, m_recordIndex, m_scheme);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(kSchemeNotUnique));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::savePlacement() {
    return m_doc && SavePlacement(*m_doc, m_recordIndex, m_placement) == SaveOutcome::Saved;
}

}  // namespace tandrel::gui
