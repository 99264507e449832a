#include "analysis/Tags.h"

#include <cstring>

#include "analysis/DataExport.h"
#include "analysis/ThirdOctave.h"
#include "platform/CodePage1251.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

bool Holds(const AnalysisItem& item, int channel) {
    return (item.channels >> channel & 1) != 0;
}

bool TagInUse(const ItemTag& tag) {
    return tag.position >= 0;  // a position not set (NaN) is free as well
}

ScalarRecord* LiveScalar(CTandrelDoc& doc, uint32_t index) {
    if (!index) return nullptr;
    CTableFile& scalars = doc.table(Table::Scalar);
    const IndexEntry* e = scalars.GetIndexEntry(index);
    if (!e || !e->flags) return nullptr;
    ScalarRecord* r = scalars.Get<ScalarRecord>(index);
    return r && r->hdr.valid ? r : nullptr;
}

std::string NameOf(CTandrelDoc& doc, Table t, Glid glid, std::initializer_list<uint16_t> ids,
                   size_t offset) {
    const uint32_t index = doc.Find(t, glid, ids);
    const uint8_t* rec = index ? doc.table(t).GetRecord(index) : nullptr;
    return rec ? ReadText(reinterpret_cast<const char*>(rec + offset), kNameSize) : std::string();
}

// "unit/point/measure/date" of the recording an item's channel was loaded from.
std::string DataPath(CTandrelDoc& doc, uint32_t dataIndex) {
    const DataRecord* d = dataIndex ? doc.table(Table::Data).Get<DataRecord>(dataIndex) : nullptr;
    if (!d) return "///";
    const RecordHeader& h = d->hdr;
    const std::string unit =
        NameOf(doc, Table::Unit, h.glid, {h.slot[0]}, offsetof(UnitRecord, name));
    const std::string point =
        NameOf(doc, Table::Point, h.glid, {h.slot[0], h.slot[1]}, offsetof(PointRecord, name));
    const std::string measure =
        NameOf(doc, Table::Measure, h.glid, {h.slot[0], h.slot[1], h.slot[2]},
               offsetof(MeasureRecord, name));
    const RecordStamp& s = h.stamp;
    return FormatText("%s/%s/%s/%02u.%02u.%u %02u:%02u:%02u", unit.c_str(), point.c_str(),
                      measure.c_str(), unsigned{s.day}, unsigned{s.month}, 2000u + s.year,
                      unsigned{s.hour}, unsigned{s.minute}, unsigned{s.second});
}

// Frees a tag slot in the item (when the channel came from a recording) and
// in the scalar record (its description stays stored; the next tag there
// writes its own).
bool ClearTag(CTandrelDoc& doc, AnalysisItem& item, int slot, int channel) {
    const auto c = static_cast<size_t>(channel);
    const auto j = static_cast<size_t>(slot);
    bool changed = false;
    if (item.dataIndex[c]) {
        item.tags[c][j] = ItemTag{kFreeTagPosition, kFreeTagPosition, kFreeTagName, {}};
        changed = true;
    }
    if (ScalarRecord* r = LiveScalar(doc, item.scalarIndex[c])) {
        r->tagPosition[j] = kFreeTagPosition;
        r->tagValue[j] = kFreeTagPosition;
        WriteRawText(r->tagName[j], kNameSize, kFreeTagName);
        doc.SetModified();
        changed = true;
    }
    return changed;
}

}  // namespace

unsigned TagMessageId(TagResult result) {
    switch (result) {
        case TagResult::Exists405:
            return str::kTagExists;
        case TagResult::Full406:
            return str::kTagsFull;
        default:
            return 0;
    }
}

bool TagPlaceAt(const DrawState& s, TagPlace* place) {
    if (!s.hasCurrent()) return false;
    const AnalysisItem& item = s.items[static_cast<size_t>(s.currentItem)];
    TagPlace p;
    p.item = s.currentItem;
    p.channel = s.selectedChannel == 1 ? 1 : 0;
    if (s.trendOn && !Holds(item, p.channel)) p.channel = 1 - p.channel;
    if (!Holds(item, p.channel)) return false;
    const std::vector<float>& samples = item.samplesOf(p.channel);
    const bool atCursor = s.cursorIndex >= 0 && static_cast<size_t>(s.cursorIndex) < samples.size();
    if (atCursor) {
        p.position = static_cast<float>(s.cursorIndex * item.step());
        if (item.isOctave() && s.cursorIndex < kOctaveBands)
            p.position = static_cast<float>(BandCentre(item.descriptor.quantity, s.cursorIndex));
        p.value = samples[static_cast<size_t>(s.cursorIndex)];
        if (s.cursorExact > 0) {
            p.position = s.cursorExact;
            p.value = s.cursorExactAmplitude[static_cast<size_t>(p.channel)];
        }
    } else if (s.trendOn) {
        // A trend of scalar results has no cursor on the recording: the tag
        // goes to its start and carries the value the trend shows.
        p.position = 0;
        p.value = item.values[static_cast<size_t>(p.channel)][0];
    } else {
        return false;
    }
    if (place) *place = p;
    return true;
}

TagResult SetTag(CTandrelDoc& doc, DrawState& s, std::string* logLine) {
    TagPlace p;
    if (!TagPlaceAt(s, &p)) return TagResult::NoCursor;
    AnalysisItem& item = s.items[static_cast<size_t>(p.item)];
    const auto c = static_cast<size_t>(p.channel);
    auto& tags = item.tags[c];
    int free = -1;
    for (int j = 0; j < kTagSlots; ++j) {
        if (TagInUse(tags[static_cast<size_t>(j)])) {
            if (tags[static_cast<size_t>(j)].position == p.position) return TagResult::Exists405;
        } else if (free < 0) {
            free = j;
        }
    }
    if (free < 0) return TagResult::Full406;
    ScalarRecord* r = LiveScalar(doc, item.scalarIndex[c]);
    if (!r) return TagResult::NoRecord;

    const auto j = static_cast<size_t>(free);
    const std::string name = FormatText("%s %d", LoadString(str::kLabel).c_str(), free + 1);
    r->tagPosition[j] = p.position;
    r->tagValue[j] = p.value;
    WriteRawText(r->tagName[j], kNameSize, cp1251::FromUtf8Lossy(name));
    std::memset(r->tagDescription[j], 0, kDescriptionSize);
    tags[j] = ItemTag{p.position, p.value, ReadText(r->tagName[j]), {}};
    doc.SetModified();

    const std::string path = DataPath(doc, item.dataIndex[c]);
    const std::string line =
        s.trendOn
            ? LogFormat("Insert trand label '%s' to data %s", tags[j].name.c_str(), path.c_str())
            : LogFormat("Insert label '%s' to data %s, pos=%f, val=%f", tags[j].name.c_str(),
                        path.c_str(), static_cast<double>(p.position),
                        static_cast<double>(p.value));
    doc.Log(line, 3);
    if (logLine) *logLine = line;
    return TagResult::Set;
}

bool DeleteTagAtCursor(CTandrelDoc& doc, DrawState& s) {
    TagPlace p;
    if (!TagPlaceAt(s, &p)) return false;
    AnalysisItem& item = s.items[static_cast<size_t>(p.item)];
    const auto c = static_cast<size_t>(p.channel);
    for (int j = 0; j < kTagSlots; ++j) {
        const ItemTag tag = item.tags[c][static_cast<size_t>(j)];
        if (!TagInUse(tag) || tag.position != p.position) continue;
        const std::string path = DataPath(doc, item.dataIndex[c]);
        doc.Log(s.trendOn
                    ? LogFormat("Delete trand label '%s' on the data %s", tag.name.c_str(),
                                path.c_str())
                    : LogFormat("Delete label '%s' from data %s, pos=%f, val=%f", tag.name.c_str(),
                                path.c_str(), static_cast<double>(tag.position),
                                static_cast<double>(tag.value)),
                3);
        return ClearTag(doc, item, j, p.channel);
    }
    return false;
}

bool DeleteTag(CTandrelDoc& doc, DrawState& s, int item, int slot, int channel) {
    if (item < 0 || item >= s.itemCount() || slot < 0 || slot >= kTagSlots || channel < 0 ||
        channel > 1)
        return false;
    doc.Log(LogFormat("Delete label, index data=%d, index label=%d, index channel=%d", item, slot,
                      channel),
            3);
    return ClearTag(doc, s.items[static_cast<size_t>(item)], slot, channel);
}

}  // namespace tandrel
