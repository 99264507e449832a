/*
 * Works on the typical-measure records of the favorite table. It keeps their list positions valid,
 * edits one and carries the change over to the measures made from it, and creates measures from
 * them on chosen points. An edit goes through EditTypicalMeasure, which stores the record and then
 * calls PropagateTypicalMeasure and NormalizeTypicalOrder in that order. An addition goes through
 * ApplyTypicalMeasures, which checks every input before AddOne creates anything. List positions
 * live in the header's edited byte of favorite records, the byte that marks an edit in an ordinary
 * measure.
 */
#include "editing/TypicalMeasureOps.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "editing/MeasureRules.h"
#include "editing/StructureCascade.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using editing_detail::CheckField;
using editing_detail::CreateLinkedTwin;
using editing_detail::SetChannelFlags;

namespace {

// A record is live when its index is neither the reserved 0 nor past the table's end, and its
// first byte is nonzero; callers rely on this before dereferencing a record.
bool IsLiveRecord(CTableFile& tf, uint32_t index) {
    if (index == 0 || index >= tf.count()) return false;
    const uint8_t* rec = tf.GetRecord(index);
    return rec && rec[0];
}

std::string NoSuchTypicalText(uint32_t index) {
    return FormatText(LoadString(str::kNoSuchTypicalRecord).c_str(), unsigned{index});
}

// Returns an empty string when the name is accepted and a user-facing reason otherwise; every
// caller refuses on a nonempty result.
std::string NameRefusal(const std::string& name) {
    if (name.empty()) return LoadString(str::kEmptyIdentifier);
    return CheckField(name, kNameSize, str::kIdentifierTooLong);
}

bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// What decides the measure's picture and the meaning of its band parameters.
bool KindDiffers(const MeasureRecord& a, const MeasureRecord& b) {
    const AcquisitionDescriptor& x = a.descriptor;
    const AcquisitionDescriptor& y = b.descriptor;
    return x.measureType != y.measureType || x.quantity != y.quantity ||
           x.rangeType != y.rangeType || !SameBits(x.param1, y.param1) ||
           !SameBits(x.param2, y.param2) || !SameBits(x.param3, y.param3);
}

// The hook is optional; without one, measures stay as stored.
void Normalize(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex) {
    if (doc.hooks().normalizeMeasure) doc.hooks().normalizeMeasure(doc, measureIndex, pointIndex);
}

// Returns 0 when the measure record is absent; otherwise the point that shares its glid and its
// first two slots.
uint32_t PointOfMeasure(CTandrelDoc& doc, uint32_t measureIndex) {
    const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    return m ? doc.Find(Table::Point, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1]}) : 0;
}

// Names compare as stored: their code-page bytes up to the terminator.
std::string_view NameBytes(const char (&field)[kNameSize]) {
    // Reads at most kNameSize - 1 bytes, so a field without a terminator is still compared within
    // bounds.
    return std::string_view(field, strnlen(field, kNameSize - 1));
}

// Walks the group keyed by glid, unit and point and passes over entries whose index flags are
// zero; once a match is found, the remaining entries are not compared.
bool MeasureNameUsed(CTandrelDoc& doc, Glid glid, uint16_t unit, uint16_t point,
                     const char (&name)[kNameSize]) {
    CTableFile& measures = doc.table(Table::Measure);
    bool used = false;
    measures.ForEachInGroup(2, MakeKeyFromIds(1, glid, {unit, point}), [&](uint32_t i) {
        if (used || !measures.GetIndexEntry(i)->flags) return;
        const auto* m = measures.Get<MeasureRecord>(i);
        if (m && NameBytes(m->name) == NameBytes(name)) used = true;
    });
    return used;
}

// Gives empty text when the record is absent, so a refusal message can still be formatted.
std::string RecordName(CTandrelDoc& doc, Table t, uint32_t index, size_t nameOffset) {
    const uint8_t* rec = doc.table(t).GetRecord(index);
    return rec ? ReadText(reinterpret_cast<const char*>(rec + nameOffset), kNameSize)
               : std::string();
}

struct ApplyContext {
    CTandrelDoc& doc;
    const AskNewMeasureName& ask;
    const TypicalApplyTexts& texts;
    TypicalApplyResult& result;
};

// Precondition: both indexes were checked live by ApplyTypicalMeasures, since the point record is
// dereferenced without a null test. The typical record is copied into a local that CreateMeasure
// then uses as its template.
void AddOne(ApplyContext& c, uint32_t typicalIndex, uint32_t pointIndex) {
    CTandrelDoc& doc = c.doc;
    MeasureRecord typical;
    std::memcpy(&typical, doc.table(Table::Favorite).Get<MeasureRecord>(typicalIndex),
                sizeof typical);
    const auto* p = doc.table(Table::Point).Get<PointRecord>(pointIndex);
    const Glid glid = p->hdr.glid;
    const uint16_t unit = p->hdr.slot[0];
    const uint16_t pointId = p->hdr.id;
    const uint8_t channel = p->hdr.qualifier;

    // The message names the typical measure's own name, not the name being tried.
    auto refuse = [&](const std::string& reason) {
        const uint32_t unitIndex = doc.Find(Table::Unit, glid, {unit});
        c.result.refusals.push_back(FormatText(
            LoadString(str::kTypicalNotAdded).c_str(), ReadText(typical.name).c_str(),
            RecordName(doc, Table::Unit, unitIndex, offsetof(UnitRecord, name)).c_str(),
            RecordName(doc, Table::Point, pointIndex, offsetof(PointRecord, name)).c_str(),
            reason.c_str()));
    };

    // The name is settled before anything is created, so that leaving a
    // measure out leaves no deleted record behind and uses up no ID.
    // The typical measure's name is taken as a byte copy of its field.
    char name[kNameSize];
    std::memcpy(name, typical.name, kNameSize);
    // A typical name that fills its whole field loses its last byte instead of running on past the
    // field.
    if (!std::memchr(name, 0, kNameSize)) name[kNameSize - 1] = '\0';
    // A replacement name was already validated by ApplyTypicalMeasures; zero-filling first leaves
    // no bytes of the old name behind it.
    if (!c.texts.name.empty()) {
        std::memset(name, 0, sizeof name);
        WriteText(name, c.texts.name);
    }
    // Asks until a free name is given. Without a callback, or with no answer, the measure is
    // skipped. An answer that is also taken is asked about again. One that fails NameRefusal
    // refuses this measure only.
    while (MeasureNameUsed(doc, glid, unit, pointId, name)) {
        std::optional<std::string> answer;
        if (c.ask) answer = c.ask(ReadText(name));
        if (!answer) {
            ++c.result.skipped;
            return;
        }
        if (auto e = NameRefusal(*answer); !e.empty()) {
            refuse(e);
            return;
        }
        std::memset(name, 0, sizeof name);
        WriteText(name, *answer);
    }

    CTableFile& measures = doc.table(Table::Measure);
    const uint32_t index = doc.CreateMeasure(&typical, glid, unit, pointId);
    // A zero index means creation failed; the table's own error text is preferred, and an empty
    // one is reported as no free ID.
    if (!index) {
        const std::string reason =
            measures.lastError().empty() ? LoadString(str::kNoFreeId) : measures.lastError();
        refuse(FormatText(LoadString(str::kCreateFailed).c_str(), reason.c_str()));
        return;
    }
    auto* m = measures.Get<MeasureRecord>(index);
    SetChannelFlags(*m, channel);
    // A count of zero marks the measure as holding no data, which lets PropagateTypicalMeasure
    // keep carrying changes over to it.
    m->dataSetCount = 0;
    std::memcpy(m->name, name, kNameSize);
    if (!c.texts.description.empty()) WriteText(m->description, c.texts.description);
    m->setTypicalMeasure(static_cast<uint16_t>(typicalIndex));
    // Byte 3 of a typical measure is its list position; in a measure it is
    // the edited mark, which a new measure does not carry.
    m->hdr.edited = 0;
    m->linkedPoint = kNoId;
    m->linkedMeasure = kNoId;
    const uint16_t id = m->hdr.id;
    // Name, description and typical reference were written after creation, so the index entry is
    // rebuilt from the record.
    measures.RefreshIndexEntry(index);

    const uint32_t twinIndex = CreateLinkedTwin(doc, index, pointIndex);
    // The twin is normalized against its own point, looked up from the twin record, not against
    // pointIndex.
    if (twinIndex) Normalize(doc, twinIndex, PointOfMeasure(doc, twinIndex));
    Normalize(doc, index, pointIndex);
    // The recount follows both normalizations, so it sees the new measure as it finally stands.
    doc.RecountPoint(pointIndex);
    c.result.added.push_back({index, id, pointIndex, typicalIndex, twinIndex});
}

}  // namespace

// Each '^' byte becomes the two UTF-8 bytes of a superscript two: name "mm/s^" with description
// "RMS" gives "mm/s² [RMS]".
std::string TypicalMeasureLabel(const TypicalMeasureItem& item) {
    std::string label = item.name + " [" + item.description + "]";
    std::string shown;
    shown.reserve(label.size());
    for (char ch : label) {
        if (ch == '^')
            shown += "\xC2\xB2";  // superscript two
        else
            shown += ch;
    }
    return shown;
}

// Only records 0 to kOrderedTypicalRecords - 1 take part; later records keep whatever position
// byte they hold.
bool NormalizeTypicalOrder(CTandrelDoc& doc, std::optional<uint32_t> moveToTop) {
    CTableFile& fav = doc.table(Table::Favorite);
    const uint32_t n = std::min(fav.count(), kOrderedTypicalRecords);
    if (n == 0) return false;
    std::vector<uint32_t> position(n);
    for (uint32_t i = 0; i < n; ++i) position[i] = fav.Get<MeasureRecord>(i)->hdr.edited;

    // The reserved record must hold position 0: whichever record held it
    // instead would never be listed.
    bool reset = position[0] != 0;
    // Any position at or past n, or any repeated one, also renumbers every ordered record by its
    // index, so a broken order falls back to record order.
    for (uint32_t i = 0; i < n && !reset; ++i) {
        if (position[i] >= n) reset = true;
        for (uint32_t j = 0; j < i && !reset; ++j)
            if (position[j] == position[i]) reset = true;
    }
    if (reset)
        for (uint32_t i = 0; i < n; ++i) position[i] = i;

    bool moved = false;
    // Record 0 cannot be moved, and an index outside the ordered range is ignored.
    if (moveToTop && *moveToTop >= 1 && *moveToTop < n) {
        const uint32_t r = *moveToTop;
        const uint32_t p = position[r];
        // Every record that stood above the moved one shifts down one place and the rest keep
        // theirs: positions 0,1,2,3 with record 3 moved become 0,2,3,1. A record already at 1
        // shifts nothing but still reports a move.
        for (uint32_t i = 1; i < n; ++i)
            if (position[i] < p) ++position[i];
        position[r] = 1;
        moved = true;
    }
    // All ordered records are written back, even unchanged ones; n is at most 17, so every
    // position fits the byte.
    for (uint32_t i = 0; i < n; ++i)
        fav.Get<MeasureRecord>(i)->hdr.edited = static_cast<uint8_t>(position[i]);
    return reset || moved;
}

std::vector<TypicalMeasureItem> ReadTypicalMeasures(CTandrelDoc& doc) {
    // Normalizing may write to the table, so reading the list can change stored positions.
    NormalizeTypicalOrder(doc);
    CTableFile& fav = doc.table(Table::Favorite);
    std::vector<TypicalMeasureItem> items;
    // Record 0 is skipped. Records past the ordered range are listed when valid and their
    // unchecked position lies in range.
    for (uint32_t g = 1; g < fav.count(); ++g) {
        const auto* m = fav.Get<MeasureRecord>(g);
        if (!m || !m->hdr.valid) continue;
        const uint32_t p = m->hdr.edited;
        if (p < 1 || p >= fav.count()) continue;
        TypicalMeasureItem item;
        item.index = g;
        item.position = m->hdr.edited;
        item.name = ReadText(m->name);
        item.description = ReadText(m->description);
        item.measureType = m->descriptor.measureType;
        item.rangeType = m->descriptor.rangeType;
        item.channelA = m->channelA;
        item.channelB = m->channelB;
        items.push_back(std::move(item));
    }
    // The sort is stable, so records that share a position keep index order.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    return items;
}

uint32_t PropagateTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex) {
    // Index 0 is the reserved record, and kNoId or above cannot be a reference.
    if (typicalIndex == 0 || typicalIndex >= kNoId) return 0;
    const auto* source = doc.table(Table::Favorite).Get<MeasureRecord>(typicalIndex);
    if (!source) return 0;
    MeasureRecord typical;
    std::memcpy(&typical, source, sizeof typical);

    CTableFile& measures = doc.table(Table::Measure);
    uint32_t count = 0;
    for (uint32_t i = 1; i < measures.count(); ++i) {
        auto* m = measures.Get<MeasureRecord>(i);
        if (!m || !m->hdr.valid || m->typicalMeasure() != typicalIndex) continue;
        // Counted whether it is updated or detached, so the result is every live measure that
        // referred to the typical measure.
        ++count;
        if (m->dataSetCount != 0) {
            // Recorded data must keep the parameters it was recorded with.
            m->setTypicalMeasure(kNoId);
            measures.RefreshIndexEntry(i);
            continue;
        }
        // Only acquisition, averaging, reliability and alarm fields are copied. Name, description,
        // links and channel stay the measure's own, and Normalize then fits the result to its
        // point.
        m->descriptor = typical.descriptor;
        m->averagingType = typical.averagingType;
        m->averages = typical.averages;
        m->reliabilityLow = typical.reliabilityLow;
        m->reliabilityHigh = typical.reliabilityHigh;
        m->alarmingType = typical.alarmingType;
        for (int n = 1; n <= 4; ++n) m->setLevel(n, typical.level(n));
        m->relativeAlarm = typical.relativeAlarm;
        m->relativeWarning = typical.relativeWarning;
        Normalize(doc, i, PointOfMeasure(doc, i));
    }
    // The document is marked modified only when some measure referred to the typical record.
    if (count) doc.SetModified();
    return count;
}

TypicalEditResult EditTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex,
                                     const std::function<void(MeasureRecord&)>& store) {
    TypicalEditResult result;
    CTableFile& fav = doc.table(Table::Favorite);
    if (!IsLiveRecord(fav, typicalIndex)) {
        result.error = NoSuchTypicalText(typicalIndex);
        return result;
    }
    MeasureRecord before;
    std::memcpy(&before, fav.Get<MeasureRecord>(typicalIndex), sizeof before);
    MeasureRecord after = before;
    // When store is empty, only MakeMeasureConsistent can change the record.
    if (store) store(after);
    // Typical measures obey the rules of a measure on a vibration point.
    MakeMeasureConsistent(after, nullptr);
    // Identity and list position are not the grid's to change.
    after.hdr = before.hdr;
    result.ok = true;
    // The whole records are compared after the header is restored. A store that changes nothing,
    // or only the header, leaves the table, the measures and the order untouched, with ok true and
    // changed false.
    if (std::memcmp(&after, &before, sizeof after) == 0) return result;

    result.changed = true;
    // Propagation reads the stored typical record, so this write must come first. The reorder
    // moves the edited record to the top only when it lies within the ordered range.
    std::memcpy(fav.Get<MeasureRecord>(typicalIndex), &after, sizeof after);
    fav.RefreshIndexEntry(typicalIndex);
    doc.SetModified();
    result.kindChanged = KindDiffers(before, after);
    result.measuresUsing = PropagateTypicalMeasure(doc, typicalIndex);
    result.orderChanged = NormalizeTypicalOrder(doc, typicalIndex);
    return result;
}

TypicalEditResult RenameTypicalMeasure(CTandrelDoc& doc, uint32_t typicalIndex,
                                       const std::string& name) {
    // Checked before the edit, so a refused name leaves the record as it was and returns with ok
    // false.
    if (auto e = NameRefusal(name); !e.empty()) {
        TypicalEditResult refused;
        refused.error = std::move(e);
        return refused;
    }
    return EditTypicalMeasure(doc, typicalIndex,
                              [&](MeasureRecord& m) { WriteText(m.name, name); });
}

TypicalEditResult SetTypicalMeasureDescription(CTandrelDoc& doc, uint32_t typicalIndex,
                                               const std::string& description) {
    if (auto e = CheckField(description, kDescriptionSize, str::kDescriptionTooLong); !e.empty()) {
        TypicalEditResult refused;
        refused.error = std::move(e);
        return refused;
    }
    return EditTypicalMeasure(doc, typicalIndex,
                              [&](MeasureRecord& m) { WriteText(m.description, description); });
}

TypicalEditResult SetTypicalMeasureRangeType(CTandrelDoc& doc, uint32_t typicalIndex,
                                             uint8_t rangeType) {
    return EditTypicalMeasure(doc, typicalIndex,
                              [&](MeasureRecord& m) { ChangeRangeType(m.descriptor, rangeType); });
}

TypicalApplyResult ApplyTypicalMeasures(CTandrelDoc& doc,
                                        const std::vector<uint32_t>& typicalIndexes,
                                        const std::vector<uint32_t>& pointIndexes,
                                        const AskNewMeasureName& askNewName,
                                        const TypicalApplyTexts& texts) {
    TypicalApplyResult result;
    // Every refusal returns before anything is created, so a refused call changes nothing and ok
    // stays false.
    auto refuse = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    if (doc.IsNewUnsaved() || !doc.table(Table::Measure).isOpen())
        return refuse(LoadString(str::kMustSaveNewDb));
    if (!texts.name.empty())
        if (auto e = NameRefusal(texts.name); !e.empty()) return refuse(e);
    if (!texts.description.empty())
        if (auto e = CheckField(texts.description, kDescriptionSize, str::kDescriptionTooLong);
            !e.empty())
            return refuse(e);
    // All typical and point indexes are checked up front, so AddOne can dereference them without
    // tests.
    for (uint32_t t : typicalIndexes)
        if (t >= kNoId || !IsLiveRecord(doc.table(Table::Favorite), t))
            return refuse(NoSuchTypicalText(t));
    for (uint32_t p : pointIndexes)
        if (!IsLiveRecord(doc.table(Table::Point), p))
            return refuse(FormatText(LoadString(str::kNoSuchPointRecord).c_str(), unsigned{p}));

    result.ok = true;
    ApplyContext context{doc, askNewName, texts, result};
    // Points form the outer loop, and each point takes the typical measures in the given order; a
    // skip or refusal of one pair does not stop the rest.
    for (uint32_t p : pointIndexes)
        for (uint32_t t : typicalIndexes) AddOne(context, t, p);
    return result;
}

void EndTypicalMeasuresCommand(CTandrelDoc& doc, TypicalCommand command, bool changed) {
    // Nothing is logged when the dialog changed nothing.
    if (!changed) return;
    doc.Log(command == TypicalCommand::EditTypical ? "Edit favorite measure(s)"
                                                   : "Add measure(s) from favorite",
            2);
}

}  // namespace tandrel
