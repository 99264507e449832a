#include "editing/StructureEditing.h"

#include <cstring>
#include <vector>

#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/MessageIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

EditResult Refuse(std::string text) {
    EditResult r;
    r.error = std::move(text);
    return r;
}

EditResult Done(uint32_t index, uint16_t id) {
    EditResult r;
    r.ok = true;
    r.index = index;
    r.id = id;
    return r;
}

// Texts typed by the user are never cut: what does not fit is refused, so
// that the stored name is exactly the one the user will look for.
std::string CheckField(const std::string& text, size_t width, unsigned tooLongId) {
    switch (CheckText(text, width)) {
        case TextFit::Ok:
            return {};
        case TextFit::TooLong:
            return FormatText(LoadString(tooLongId).c_str(), text.c_str(),
                              static_cast<int>(width - 1));
        case TextFit::NotInCodePage:
            return FormatText(LoadString(msg::kTextNotStorable).c_str(), text.c_str());
    }
    return {};
}

std::string CheckNameAndDescription(const std::string& name, const std::string& description) {
    if (!name.empty()) {
        if (auto e = CheckField(name, kNameSize, msg::kIdentifierTooLong); !e.empty()) return e;
    }
    if (!description.empty()) {
        if (auto e = CheckField(description, kDescriptionSize, msg::kDescriptionTooLong);
            !e.empty())
            return e;
    }
    return {};
}

std::string NotSavedYet(CTandrelDoc& doc) {
    if (doc.IsNewUnsaved() || !doc.table(Table::Unit).isOpen())
        return LoadString(msg::kMustSaveNewDb);
    return {};
}

// Whether a live record of the group (the table's records with the key's GLID
// and first `slots` IDs) carries this name in its 9-byte field at `offset`.
// Names compare as stored: the code-page bytes up to the terminator.
bool NameUsedInGroup(CTableFile& tf, int slots, const ObjectKey& group, size_t offset,
                     const std::string& utf8Name) {
    bool used = false;
    tf.ForEachInGroup(slots, group, [&](uint32_t i) {
        if (used || !tf.GetIndexEntry(i)->flags) return;
        const uint8_t* rec = tf.GetRecord(i);
        if (rec && ReadText(reinterpret_cast<const char*>(rec + offset), kNameSize) == utf8Name)
            used = true;
    });
    return used;
}

bool UnitNameUsed(CTandrelDoc& doc, const std::string& utf8Name) {
    // Units are named across the whole database, whatever GLID they carry.
    CTableFile& units = doc.table(Table::Unit);
    for (uint32_t i = 1; i < units.count(); ++i) {
        if (!units.GetIndexEntry(i)->flags) continue;
        const auto* u = units.Get<UnitRecord>(i);
        if (u && ReadText(u->name) == utf8Name) return true;
    }
    return false;
}

std::string UsedText(const std::string& name) {
    return FormatText(LoadString(msg::kIdentifierUsed).c_str(), name.c_str());
}

std::string CreateFailedText(CTableFile& tf) {
    const std::string reason = tf.lastError().empty() ? LoadString(msg::kNoFreeId) : tf.lastError();
    return FormatText(LoadString(msg::kCreateFailed).c_str(), reason.c_str());
}

std::string UnitName(CTandrelDoc& doc, uint32_t unitIndex) {
    const auto* u = doc.table(Table::Unit).Get<UnitRecord>(unitIndex);
    return u ? ReadText(u->name) : std::string();
}

std::string PointName(CTandrelDoc& doc, uint32_t pointIndex) {
    const auto* p = doc.table(Table::Point).Get<PointRecord>(pointIndex);
    return p ? ReadText(p->name) : std::string();
}

void SetChannelFlags(MeasureRecord& m, uint8_t pointChannel) {
    m.channelA = 0;
    m.channelB = 0;
    if (pointChannel != 0)
        m.channelB = 1;
    else
        m.channelA = 1;
}

// The twin of a new measure on the point linked to its point, made while the
// database keeps linked measures in step. The two then name each other.
void CreateLinkedTwin(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex) {
    const auto* p = doc.table(Table::Point).Get<PointRecord>(pointIndex);
    if (!p || p->assignedPoint == kNoId || !doc.settings().syncLinkedMeasures) return;
    const Glid glid = p->hdr.glid;
    const uint16_t unit = p->hdr.slot[0];
    const uint16_t pointId = p->hdr.id;
    const uint16_t linkedId = p->assignedPoint;
    const uint32_t linkedIndex = doc.Find(Table::Point, glid, {unit, linkedId});
    if (!linkedIndex || linkedId == pointId) return;

    CTableFile& measures = doc.table(Table::Measure);
    MeasureRecord copy;
    std::memcpy(&copy, measures.Get<MeasureRecord>(measureIndex), sizeof copy);
    copy.hdr.slot[1] = linkedId;
    const uint32_t twinIndex = doc.CreateMeasure(&copy, glid, unit, linkedId);
    if (!twinIndex) return;
    auto* twin = measures.Get<MeasureRecord>(twinIndex);
    std::memcpy(twin->name, copy.name, kNameSize);  // a byte copy keeps the name
    SetChannelFlags(*twin, doc.table(Table::Point).Get<PointRecord>(linkedIndex)->hdr.qualifier);
    twin->linkedPoint = pointId;
    twin->linkedMeasure = copy.hdr.id;
    const uint16_t twinId = twin->hdr.id;
    auto* first = measures.Get<MeasureRecord>(measureIndex);
    first->linkedPoint = linkedId;
    first->linkedMeasure = twinId;
    doc.RecountPoint(linkedIndex);
}

}  // namespace

uint32_t FindUnit(CTandrelDoc& doc, uint16_t unitId) {
    if (uint32_t own = doc.Find(Table::Unit, doc.glid(), {unitId})) return own;
    CTableFile& units = doc.table(Table::Unit);
    for (uint32_t i = 1; i < units.count(); ++i) {
        const IndexEntry* e = units.GetIndexEntry(i);
        if (e && e->flags && e->ids[0] == unitId) return i;
    }
    return 0;
}

uint32_t FindTypicalMeasure(CTandrelDoc& doc, uint16_t typicalId) {
    CTableFile& fav = doc.table(Table::Favorite);
    for (uint32_t i = 1; i < fav.count(); ++i) {
        const IndexEntry* e = fav.GetIndexEntry(i);
        if (!e || !e->flags || e->glid != doc.glid()) continue;
        const auto* m = fav.Get<MeasureRecord>(i);
        if (m && m->hdr.id == typicalId) return i;
    }
    return 0;
}

uint16_t RecountRoute(CTandrelDoc& doc, uint32_t routeIndex) {
    auto* r = doc.table(Table::Route).Get<RouteRecord>(routeIndex);
    if (!r || !r->hdr.valid) return 0;
    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    uint32_t live = 0;
    assignments.ForEachInGroup(2, MakeKeyFromIds(1, r->hdr.glid, {r->hdr.slot[0], r->hdr.id}),
                               [&](uint32_t i) {
                                   if (assignments.GetIndexEntry(i)->flags) ++live;
                               });
    const auto count = static_cast<uint16_t>(live > 0xFFFF ? 0xFFFF : live);
    doc.table(Table::Route).Get<RouteRecord>(routeIndex)->assignmentCount = count;
    return count;
}

EditResult AddUnit(CTandrelDoc& doc, const std::string& name, const std::string& description) {
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    if (auto e = CheckNameAndDescription(name, description); !e.empty()) return Refuse(e);
    if (!name.empty() && UnitNameUsed(doc, name)) return Refuse(UsedText(name));

    const uint32_t index = doc.CreateUnit(nullptr, doc.glid());
    if (!index) return Refuse(CreateFailedText(doc.table(Table::Unit)));
    auto* u = doc.table(Table::Unit).Get<UnitRecord>(index);
    u->stationarityHours = 3;
    if (!name.empty()) WriteText(u->name, name);
    if (!description.empty()) WriteText(u->description, description);
    const uint16_t id = u->hdr.id;
    const std::string stored = ReadText(u->name);
    doc.SetModified();
    doc.Log(LogFormat("Add new agregat '%s'", stored.c_str()), 2);
    return Done(index, id);
}

EditResult AddPoint(CTandrelDoc& doc, uint16_t unitId, const std::string& name,
                    const std::string& description, uint8_t kind, uint8_t channel,
                    uint8_t direction) {
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    if (kind > kPointTemperature)
        return Refuse(FormatText(LoadString(msg::kBadPointKind).c_str(), unsigned{kind}));
    if (channel > kChannelB)
        return Refuse(FormatText(LoadString(msg::kBadChannel).c_str(), unsigned{channel}));
    if (direction > kDirectionAxial)
        return Refuse(FormatText(LoadString(msg::kBadDirection).c_str(), unsigned{direction}));
    const uint32_t unitIndex = FindUnit(doc, unitId);
    if (!unitIndex)
        return Refuse(FormatText(LoadString(msg::kNoSuchUnit).c_str(), unsigned{unitId}));
    if (auto e = CheckNameAndDescription(name, description); !e.empty()) return Refuse(e);
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    if (!name.empty() &&
        NameUsedInGroup(doc.table(Table::Point), 1, MakeKeyFromIds(0, glid, {unitId}),
                        offsetof(PointRecord, name), name))
        return Refuse(UsedText(name));

    CTableFile& points = doc.table(Table::Point);
    const uint32_t index = doc.CreatePoint(nullptr, glid, unitId);
    if (!index) return Refuse(CreateFailedText(points));
    auto* p = points.Get<PointRecord>(index);
    p->kind = kPointVibration;
    if (kind != kPointVibration) {
        p->kind = kind;
        // A manual point's units are typed by the user; a new one has none yet.
        if (kind == kPointManual) WriteRawText(p->units, kUnitsSize, "");
    }
    p->direction = direction;
    if (!name.empty()) WriteText(p->name, name);
    if (!description.empty()) WriteText(p->description, description);
    if (p->hdr.qualifier != channel) {
        p->hdr.qualifier = channel;
        points.RefreshIndexEntry(index);
    }
    doc.RecountPoint(index);
    doc.RecountUnit(unitIndex);
    const uint16_t id = points.Get<PointRecord>(index)->hdr.id;
    doc.SetModified();
    doc.Log(LogFormat("Add new point '%s/%s'", UnitName(doc, unitIndex).c_str(),
                      PointName(doc, index).c_str()),
            2);
    return Done(index, id);
}

EditResult AddMeasure(CTandrelDoc& doc, uint16_t unitId, uint16_t pointId, uint16_t typicalId,
                      const std::string& name, const std::string& description) {
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    const uint32_t unitIndex = FindUnit(doc, unitId);
    if (!unitIndex)
        return Refuse(FormatText(LoadString(msg::kNoSuchUnit).c_str(), unsigned{unitId}));
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    const std::string unitName = UnitName(doc, unitIndex);
    const uint32_t pointIndex = doc.Find(Table::Point, glid, {unitId, pointId});
    if (!pointIndex)
        return Refuse(
            FormatText(LoadString(msg::kNoSuchPoint).c_str(), unitName.c_str(), unsigned{pointId}));
    const std::string pointName = PointName(doc, pointIndex);
    uint32_t typicalIndex = 0;
    if (typicalId != 0) {
        typicalIndex = FindTypicalMeasure(doc, typicalId);
        if (!typicalIndex)
            return Refuse(FormatText(LoadString(msg::kNoSuchTypical).c_str(), unsigned{typicalId}));
    } else {
        const uint8_t kind = doc.table(Table::Point).Get<PointRecord>(pointIndex)->kind;
        if (kind == kPointManual || kind == kPointTemperature)
            return Refuse(FormatText(LoadString(msg::kNoMeasuresOnPoint).c_str(), unitName.c_str(),
                                     pointName.c_str()));
    }
    if (auto e = CheckNameAndDescription(name, description); !e.empty()) return Refuse(e);

    // The template is copied out: the create call appends to the measure
    // table, not to `favorite`, but the copy keeps this independent of that.
    MeasureRecord typical{};
    if (typicalIndex)
        std::memcpy(&typical, doc.table(Table::Favorite).Get<MeasureRecord>(typicalIndex),
                    sizeof typical);
    const std::string finalName = !name.empty()  ? name
                                  : typicalIndex ? ReadText(typical.name)
                                                 : std::string();
    if (!finalName.empty() &&
        NameUsedInGroup(doc.table(Table::Measure), 2, MakeKeyFromIds(1, glid, {unitId, pointId}),
                        offsetof(MeasureRecord, name), finalName))
        return Refuse(UsedText(finalName));

    CTableFile& measures = doc.table(Table::Measure);
    const uint32_t index =
        doc.CreateMeasure(typicalIndex ? &typical : nullptr, glid, unitId, pointId);
    if (!index) return Refuse(CreateFailedText(measures));
    const uint8_t pointChannel =
        doc.table(Table::Point).Get<PointRecord>(pointIndex)->hdr.qualifier;
    auto* m = measures.Get<MeasureRecord>(index);
    if (typicalIndex) {
        SetChannelFlags(*m, pointChannel);
        m->dataSetCount = 0;
        std::memcpy(m->name, typical.name, kNameSize);
        m->setTypicalMeasure(static_cast<uint16_t>(typicalIndex));
    } else {
        m->averagingType = kAveragingLinear;
        m->averages = 8;
        SetChannelFlags(*m, pointChannel);
        m->dataSetCount = 0;
        m->linkedPoint = kNoId;
        m->linkedMeasure = kNoId;
    }
    if (!name.empty()) WriteText(m->name, name);
    if (!description.empty()) WriteText(m->description, description);
    const uint16_t id = m->hdr.id;
    const std::string measureName = ReadText(m->name);

    CreateLinkedTwin(doc, index, pointIndex);
    doc.RecountPoint(pointIndex);
    doc.SetModified();
    if (typicalIndex)
        doc.Log("Add measure(s) from favorite", 2);
    else
        doc.Log(LogFormat("Add new measure '%s/%s/%s'", unitName.c_str(), pointName.c_str(),
                          measureName.c_str()),
                2);
    return Done(index, id);
}

EditResult AddRoute(CTandrelDoc& doc, uint16_t unitId, const std::string& name,
                    const std::string& description) {
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    const uint32_t unitIndex = FindUnit(doc, unitId);
    if (!unitIndex)
        return Refuse(FormatText(LoadString(msg::kNoSuchUnit).c_str(), unsigned{unitId}));
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    // Units taken over from the instrument keep the instrument's routes only.
    if (glid >> 63)
        return Refuse(FormatText(LoadString(msg::kUploadedUnitRoute).c_str(),
                                 UnitName(doc, unitIndex).c_str()));
    if (auto e = CheckNameAndDescription(name, description); !e.empty()) return Refuse(e);
    if (!name.empty() &&
        NameUsedInGroup(doc.table(Table::Route), 1, MakeKeyFromIds(0, glid, {unitId}),
                        offsetof(RouteRecord, name), name))
        return Refuse(UsedText(name));

    CTableFile& routes = doc.table(Table::Route);
    const uint32_t index = doc.CreateRoute(nullptr, glid, unitId);
    if (!index) return Refuse(CreateFailedText(routes));
    auto* r = routes.Get<RouteRecord>(index);
    if (!name.empty()) WriteText(r->name, name);
    if (!description.empty()) WriteText(r->description, description);
    const uint16_t id = r->hdr.id;
    const std::string routeName = ReadText(r->name);
    doc.RecountUnit(unitIndex);
    doc.SetModified();
    doc.Log(LogFormat("Add new way '%s/%s'", UnitName(doc, unitIndex).c_str(), routeName.c_str()),
            2);
    return Done(index, id);
}

EditResult AssignMeasureToRoute(CTandrelDoc& doc, uint16_t unitId, uint16_t routeId,
                                uint16_t pointId, uint16_t measureId) {
    if (auto e = NotSavedYet(doc); !e.empty()) return Refuse(e);
    const uint32_t unitIndex = FindUnit(doc, unitId);
    if (!unitIndex)
        return Refuse(FormatText(LoadString(msg::kNoSuchUnit).c_str(), unsigned{unitId}));
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    const std::string unitName = UnitName(doc, unitIndex);
    const uint32_t routeIndex = doc.Find(Table::Route, glid, {unitId, routeId});
    if (!routeIndex)
        return Refuse(
            FormatText(LoadString(msg::kNoSuchRoute).c_str(), unitName.c_str(), unsigned{routeId}));
    const uint32_t pointIndex = doc.Find(Table::Point, glid, {unitId, pointId});
    if (!pointIndex)
        return Refuse(
            FormatText(LoadString(msg::kNoSuchPoint).c_str(), unitName.c_str(), unsigned{pointId}));
    const std::string pointName = PointName(doc, pointIndex);
    const uint32_t measureIndex = doc.Find(Table::Measure, glid, {unitId, pointId, measureId});
    if (!measureIndex)
        return Refuse(FormatText(LoadString(msg::kNoSuchMeasure).c_str(), unitName.c_str(),
                                 pointName.c_str(), unsigned{measureId}));
    const std::string measureName =
        ReadText(doc.table(Table::Measure).Get<MeasureRecord>(measureIndex)->name);
    const std::string routeName =
        ReadText(doc.table(Table::Route).Get<RouteRecord>(routeIndex)->name);

    CTableFile& assignments = doc.table(Table::MeasureInRoute);
    uint32_t existing = 0;
    assignments.ForEachInGroup(2, MakeKeyFromIds(1, glid, {unitId, routeId}), [&](uint32_t i) {
        const auto* a = assignments.Get<MeasureInRouteRecord>(i);
        if (!a || a->measurePoint != pointId || a->measureId != measureId) return;
        // A live assignment wins over a deleted one of the same measure.
        if (!existing ||
            (a->hdr.valid && !assignments.Get<MeasureInRouteRecord>(existing)->hdr.valid))
            existing = i;
    });
    uint32_t index = existing;
    if (existing && assignments.Get<MeasureInRouteRecord>(existing)->hdr.valid)
        return Refuse(FormatText(LoadString(msg::kAlreadyAssigned).c_str(), unitName.c_str(),
                                 pointName.c_str(), measureName.c_str(), routeName.c_str()));
    if (existing) {
        assignments.SetValidFlag(existing, 1);
    } else {
        std::vector<uint8_t> templ(sizeof(MeasureInRouteRecord), 0xFF);
        auto& t = *reinterpret_cast<MeasureInRouteRecord*>(templ.data());
        t.measureUnit = unitId;
        t.measurePoint = pointId;
        t.measureId = measureId;
        index = doc.CreateAssignment(templ.data(), glid, unitId, routeId);
        if (!index) return Refuse(CreateFailedText(assignments));
    }
    const uint16_t id = assignments.Get<MeasureInRouteRecord>(index)->hdr.id;
    RecountRoute(doc, routeIndex);
    doc.SetModified();
    doc.Log(LogFormat("Add measure(s) to way '%s'", routeName.c_str()), 2);
    return Done(index, id);
}

}  // namespace tandrel
