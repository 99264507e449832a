// The pages of the structure a unit is made of: the unit, its routes,
// points, schemes and the points placed on schemes. Each page is its table
// of rows; a save checks the identifier among the object's siblings.
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstring>

#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "common/PropertyGrid.h"
#include "editing/ObjectSaving.h"
#include "editing/PointPairing.h"
#include "navigation/DatabaseTreeRules.h"
#include "properties/PropertyPageText.h"
#include "properties/PropertyPane.h"
#include "properties/SchemeImageDialog.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// "Arbitrary", "Vertical", "Horizontal", "Axial": the direction's value is the index.
constexpr unsigned kDirectionNames[] = {str::kDirectionArbitrary, str::kDirectionVertical,
                                        str::kDirectionHorizontal, str::kDirectionAxial};

// The returned getter reads the counter each time it is called, so it follows later changes to the
// field; the counter must outlive the row.
std::function<QString()> Count(const uint16_t& counter) {
    return [&counter] { return QString::number(counter); };
}

// Like Count, this reads the header's stamp on each call instead of copying it.
std::function<QString()> Created(const RecordHeader& header) {
    return [&header] { return FromUtf8(StampLabel(header.stamp)); };
}

}  // namespace

void PropertyPane::loadUnitPage() {
    if (m_doc) m_doc->Log("Load/Reload agregat parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    // u refers to the edit copy m_unit, so each setter on this page writes straight into it.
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
    // The list follows kDirectionNames, so a list index equals the stored direction value.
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
                // Returning true goes with the rule above: a direction change builds the page
                // again.
                return true;
            }),
    };
    // Only manual points get their own free-text units.
    if (p.kind == kPointManual)
        rows.push_back(
            TextRow(str::kArbitraryUnits, str::kArbitraryUnitsHelp, p.units, kUnitsSize));
    // Every kind except manual and temperature points has a channel choice.
    if (p.kind != kPointManual && p.kind != kPointTemperature) {
        const QStringList channels{Tr(str::kChannelLetterA), Tr(str::kChannelLetterB)};
        rows.push_back(ChoiceRow(
            str::kChannel,
            Tr(str::kChannelHelp) + QStringLiteral(": '") + channels.join(QStringLiteral("', '")) +
                QStringLiteral("'"),
            channels, [&p] { return int{EffectiveChannel(p.hdr.qualifier)}; },
            [&p](int i) {
                // The list index, 0 for A and 1 for B, is stored directly as the qualifier.
                p.hdr.qualifier = static_cast<uint8_t>(i);
                return true;
            }));
    }
    // The pairing row appears only for vibration points, and only with a document to search.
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
            // Invalid records, other kinds and the point itself are left out.
            if (!other || !other->hdr.valid || other->kind != kPointVibration ||
                other->hdr.id == p.hdr.id)
                return;
            // A point paired with some third point is left out; free points and this point's own
            // partner stay.
            if (other->assignedPoint != kNoId && other->assignedPoint != p.hdr.id) return;
            ids.push_back(other->hdr.id);
            names << FromUtf8(ReadText(other->name));
        });
        PropertyRow assigned = ChoiceRow(
            str::kAssignedPoint, Tr(str::kAssignedPointHelp), names,
            [&p, ids] {
                const auto current = std::find(ids.begin(), ids.end(), p.assignedPoint);
                // A pairing that is no longer in the list, or none at all, shows entry 0.
                return current == ids.end() ? 0 : static_cast<int>(current - ids.begin());
            },
            [&p, ids](int i) {
                // The index comes from the same list built above, so it always refers to a
                // collected id.
                p.assignedPoint = ids.at(i);
                // Unlike direction and channel, a pairing change does not change which rows the
                // page has.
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
        // Label id 0 is replaced by the Labelled text; values range from 0 to the picture's width
        // or height.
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
    if (!m_doc) return false;
    const SaveOutcome out = SaveUnit(*m_doc, m_recordIndex, m_unit);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(str::kUnitNotUnique));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::saveRoute() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveRoute(*m_doc, m_recordIndex, m_route);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(str::kRouteNotUnique));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::savePoint() {
    if (!m_doc) return false;
    const SaveOutcome out = SavePoint(*m_doc, m_recordIndex, m_point);
    // A point's name can collide in two different ways, and each one has its own message.
    if (out == SaveOutcome::NameAndDirectionTaken)
        ShowError(this, Tr(str::kPointNotUniqueByDirection));
    if (out == SaveOutcome::NameAndTypeTaken) ShowError(this, Tr(str::kPointNotUniqueByType));
    return out == SaveOutcome::Saved;
}

bool PropertyPane::saveScheme() {
    if (!m_doc) return false;
    // Only a picture of exactly kPicturePixels entries counts as new; otherwise null is passed.
    const bool newPicture = m_schemePicture.size() == static_cast<size_t>(kPicturePixels);
    const SaveOutcome out = SaveSchemeHead(*m_doc, m_recordIndex, m_scheme,
                                           newPicture ? m_schemePicture.data() : nullptr);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(str::kSchemeNotUnique));
    if (out != SaveOutcome::Saved) return false;
    if (newPicture) {
        m_doc->Log(LogFormat("Modify image of schem '%s'", ReadText(m_scheme.name).c_str()), 2);
        // Clearing the picture after a successful save means the next save passes null unless a
        // new picture is set.
        m_schemePicture.clear();
    }
    return true;
}

bool PropertyPane::savePlacement() {
    // Placements have no name, so there is no collision message; any outcome other than Saved
    // returns false.
    return m_doc && SavePlacement(*m_doc, m_recordIndex, m_placement) == SaveOutcome::Saved;
}

PointInSchemRecord* PropertyPane::placementBuffer() {
    // Null whenever a different kind of object is loaded.
    return m_kind == LoadedKind::Placement ? &m_placement : nullptr;
}

void PropertyPane::placementBufferEdited() {
    if (m_kind != LoadedKind::Placement) return;
    setModified(true);
    // The page is rebuilt after an outside edit of the buffer so the rows show the new
    // coordinates; the signal follows.
    loadPlacementPage();
    Q_EMIT editCopyChanged();
}

const uint16_t* PropertyPane::schemePictureFor(uint32_t schemeIndex) const {
    // The unsaved picture is handed out only for the same scheme, while it is modified and at full
    // size; otherwise the result is null.
    if (m_kind != LoadedKind::Scheme || !m_modified || schemeIndex != m_recordIndex ||
        m_schemePicture.size() != static_cast<size_t>(kPicturePixels))
        return nullptr;
    return m_schemePicture.data();
}

bool PropertyPane::setSchemePicture(std::vector<uint16_t> picture) {
    // A picture of the wrong size, even one pixel short, is rejected and leaves the pane
    // unchanged.
    if (m_kind != LoadedKind::Scheme || picture.size() != static_cast<size_t>(kPicturePixels))
        return false;
    m_schemePicture = std::move(picture);
    setModified(true);
    Q_EMIT editCopyChanged();
    return true;
}

void PropertyPane::modifySchemeImage() {
    // The function does nothing without a loaded scheme, a saved database and a way to choose a
    // file.
    if (m_kind != LoadedKind::Scheme || !m_doc || m_doc->IsNewUnsaved() || !m_chooseImage) return;
    const QString path = m_chooseImage();
    // An empty path means no file was chosen.
    if (path.isEmpty()) return;
    SchemeImageDialog dialog(path, this);
    // A file that cannot be loaded ends with a warning before the dialog is shown.
    if (!dialog.load()) {
        ShowWarning(this, dialog.errorText());
        return;
    }
    if (RunDialog(dialog) != QDialog::Accepted) return;
    m_doc->Log(LogFormat("Prepare image of schem '%s' from '%s'", ReadText(m_scheme.name).c_str(),
                         ToUtf8(path).c_str()),
               2);
    // setSchemePicture marks the pane modified, so Save becomes available for the new picture.
    setSchemePicture(dialog.picture());
}

}  // namespace tandrel::gui
