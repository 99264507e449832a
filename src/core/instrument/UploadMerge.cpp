// Merging the card's records into the database, one table at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editing/DataFilter.h"
#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "storage/DataRecords.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/Samples.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using upload_detail::RealId;
using upload_detail::Recording;
using upload_detail::ShownName;
using upload_detail::StampOrder;

namespace {

constexpr uint16_t kUploadedDisplayFlags = 0xFF01;  // checked in the tree
constexpr const char* kFreeTagName = "--------";

// A record of a table, live or deleted, at the table's key level; the live
// one when there is one.
struct Found {
    uint32_t index = 0;
    bool live = false;
};

Found FindAny(CTableFile& table, const ObjectKey& key) {
    Found found;
    table.ForEachInGroup(table.keyLevel() + 1, key, [&](uint32_t i) {
        const IndexEntry* e = table.GetIndexEntry(i);
        if (e->flags && !found.live) found = {i, true};
        if (!e->flags && !found.index) found.index = i;
    });
    return found;
}

// Indexes of the live records of a group of a card file, gathered before any
// of them changes.
std::vector<uint32_t> LiveInGroup(CTableFile& table, int slots, const ObjectKey& key) {
    std::vector<uint32_t> out;
    table.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (table.GetIndexEntry(i)->flags) out.push_back(i);
    });
    return out;
}

// Brings a record's index entry up to date, which is needed only when its
// flag or key differs from the entry: a rekeyed entry costs a walk of its
// lookup chains, and most records keep the key their entry was built with.
void Refresh(CTableFile& table, uint32_t index) {
    const uint8_t* record = table.GetRecord(index);
    const IndexEntry* entry = table.GetIndexEntry(index);
    if (!record || !entry) return;
    const ObjectKey key = MakeKey(record, table.keyLevel(), 0);
    if (entry->flags == record[0] && entry->glid == key.glid && entry->qualifier == key.qualifier &&
        std::memcmp(entry->ids, key.ids, sizeof key.ids) == 0)
        return;
    table.RefreshIndexEntry(index);
}

ObjectKey GroupKey(Glid glid, std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

// Band parameters that count harmonics stand on the card multiplied by 100.
float CardParameter(float value, const AcquisitionDescriptor& d) {
    return InstrumentScalesParameters(d) ? value / kCardHarmonicScale : value;
}

void UnscaleParameters(MeasureRecord& m) {
    if (!InstrumentScalesParameters(m.descriptor)) return;
    m.descriptor.param1 /= kCardHarmonicScale;
    m.descriptor.param2 /= kCardHarmonicScale;
    m.descriptor.param3 /= kCardHarmonicScale;
}

// Multiplying by 100 on the way out and dividing on the way back need not
// give the very same float; a few units in the last place are no difference.
bool SameParameter(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b || std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b));
}

bool SameMetering(const MeasureRecord& card, const MeasureRecord& db) {
    const AcquisitionDescriptor& c = card.descriptor;
    const AcquisitionDescriptor& d = db.descriptor;
    return c.measureType == d.measureType && c.quantity == d.quantity &&
           c.rangeType == d.rangeType && SameParameter(CardParameter(c.param1, c), d.param1) &&
           SameParameter(CardParameter(c.param2, c), d.param2) &&
           SameParameter(CardParameter(c.param3, c), d.param3);
}

template <typename R>
std::string NameIn(CTandrelDoc& doc, Table t, Glid glid, std::initializer_list<uint16_t> ids) {
    const uint32_t index = doc.Find(t, glid, ids);
    const R* r = index ? doc.table(t).Get<R>(index) : nullptr;
    return r ? ShownName(r->name, sizeof r->name) : std::string();
}

std::string S(unsigned id) {
    return LoadString(id);
}

}  // namespace

// ---- State of the running merge ---------------------------------------------------

void CLoadToDatabase::Impl::StartMerge() {
    result = UploadResult{};
    stopped = false;
    leftOut.clear();
    movedTo.clear();
    stampMaps.clear();
    touchedRoutes.clear();
    refused = false;
    newArrays.Clear();
    newArrays.size = sizeof(ArrayRecord);
    newScalars.Clear();
    newScalars.size = sizeof(ScalarRecord);
    newData.Clear();
    newData.size = sizeof(DataRecord);
    newDataOf.clear();
    newDataLine.clear();
    newDataAt.clear();
    newDataTimes.clear();
    newDataIds.clear();
    takenIds.clear();
    touchedMeasures.clear();
    structureChanged = false;
    lastQueuedData = SIZE_MAX;
    lastOwnerValid = false;
    lastTouchedValid = false;
    namedMeasureValid = false;
    notes.clear();
    const DbSettings& s = doc.settings();
    window = std::make_unique<DbSettings>();
    window->filterMask = (s.filterMask & (kFilterStartInForce | kFilterEndInForce)) | kFilterManual;
    std::memcpy(window->filterStart, s.filterStart, sizeof s.filterStart);
    std::memcpy(window->filterEnd, s.filterEnd, sizeof s.filterEnd);
}

bool CLoadToDatabase::Impl::InWindow(const RecordStamp& stamp) const {
    // Only the time window counts here: the kind of measurement is let through.
    return PassesDataFilter(*window, kMeasureManual, 0, &stamp);
}

void CLoadToDatabase::Impl::Stop(Table t) {
    if (stopped) return;
    stopped = true;
    result.error = FormatText(S(str::kUploadStopped).c_str(), doc.tableFileName(t).c_str(),
                              doc.table(t).lastError().c_str());
}

upload_detail::StampMap& CLoadToDatabase::Impl::StampMapOf(const Recording& measure) {
    auto [it, made] = stampMaps.try_emplace(measure);
    if (made) {
        CTableFile& data = doc.table(Table::Data);
        const ObjectKey key =
            GroupKey(measure.glid, {measure.ids[0], measure.ids[1], measure.ids[2]});
        // A named reference: lambdas of older compilers cannot capture a structured binding.
        auto& byTime = it->second.byTime;
        data.ForEachInGroup(3, key, [&](uint32_t i) {
            if (data.GetIndexEntry(i)->flags)
                byTime.emplace_back(StampOrder(data.Get<RecordHeader>(i)->stamp), i);
        });
        // The records come in ascending order and, the table being kept in
        // order of time, mostly in order of time as well.
        if (!std::is_sorted(byTime.begin(), byTime.end())) std::sort(byTime.begin(), byTime.end());
    }
    return it->second;
}

// The data set ID a card's scalar or array belongs to in the database: its
// own, unless its data set had to take another one.
uint16_t CLoadToDatabase::Impl::DataSetIdOf(const RecordHeader& h) const {
    if (movedTo.empty()) return h.slot[3];
    const auto moved =
        movedTo.find({h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}, StampOrder(h.stamp)});
    return moved == movedTo.end() ? h.slot[3] : moved->second;
}

// None of the measure's recordings on the card is to be taken.
void CLoadToDatabase::Impl::LeaveOutMeasure(const ObjectKey& measure) {
    const ObjectKey group =
        GroupKey(measure.glid, {measure.ids[0], measure.ids[1], measure.ids[2]});
    for (CardFile f : {CardFile::Data, CardFile::Scalars, CardFile::Arrays}) {
        CTableFile& t = card(f);
        const std::vector<uint32_t> records = LiveInGroup(t, 3, group);
        if (f == CardFile::Data) result.dataSetsLeftOut += static_cast<uint32_t>(records.size());
        for (uint32_t i : records) t.SetValidFlag(i, 0);
    }
}

// The data set of the card's scalar or array `h` (same IDs and recording
// time): a data record of the database or a new data set of this upload,
// with the number of samples its recording holds.
upload_detail::Owner CLoadToDatabase::Impl::OwnerOf(const RecordHeader& h) {
    const Recording owner{
        h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}, StampOrder(h.stamp)};
    if (lastOwnerValid && owner == lastOwner) return lastOwnerFound;
    CTableFile& data = doc.table(Table::Data);
    const RecordStamp stamp = h.stamp;
    lastOwner = owner;
    lastOwnerValid = true;
    upload_detail::Owner& found = lastOwnerFound;
    found = {};
    const AcquisitionDescriptor* descriptor = nullptr;
    if (const auto queued = newDataAt.find(owner); queued != newDataAt.end()) {
        found.queued = queued->second;
        descriptor = &reinterpret_cast<const DataRecord*>(newData.image(found.queued))->descriptor;
    } else {
        found.index = data.FindRecord(
            3, 1, &stamp, GroupKey(h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}));
        if (found.index) descriptor = &data.Get<DataRecord>(found.index)->descriptor;
    }
    if (descriptor) {
        const SampleShape shape = SampleShapeOf(*descriptor);
        found.samples = uint64_t{shape.count} * (shape.secondBlock ? 2 : 1);
    }
    return found;
}

// The smallest data set ID of the measure that no data record, live or
// deleted, and no new data set of this upload carries; 0 when none is left.
uint16_t CLoadToDatabase::Impl::NextFreeDataSetId(const Recording& measure) {
    auto [it, made] = takenIds.try_emplace(measure);
    std::vector<bool>& taken = it->second;
    if (made) {
        taken.assign(0x10000, false);
        taken[0] = taken[kNoId] = true;
        CTableFile& data = doc.table(Table::Data);
        data.ForEachInGroup(
            3, GroupKey(measure.glid, {measure.ids[0], measure.ids[1], measure.ids[2]}),
            [&](uint32_t i) { taken[data.GetIndexEntry(i)->ids[3]] = true; });
        for (const Recording& r : newDataOf)
            if (r.glid == measure.glid && r.ids[0] == measure.ids[0] &&
                r.ids[1] == measure.ids[1] && r.ids[2] == measure.ids[2])
                taken[r.ids[3]] = true;  // once per measure that has to move a recording
    }
    for (uint32_t id = 1; id < kNoId; ++id)
        if (!taken[id]) {
            taken[id] = true;
            return static_cast<uint16_t>(id);
        }
    return 0;
}

void CLoadToDatabase::Impl::TouchMeasure(Glid glid, uint16_t unit, uint16_t point,
                                         uint16_t measure) {
    // The results of one measure come one after the other.
    const Recording touched{glid, {unit, point, measure, 0}, 0};
    if (lastTouchedValid && touched == lastTouched) return;
    lastTouched = touched;
    lastTouchedValid = true;
    if (const uint32_t m = doc.Find(Table::Measure, glid, {unit, point, measure}))
        touchedMeasures.insert(m);
}

void CLoadToDatabase::Impl::NameDataSet(const RecordHeader& d) {
    dataSetLabel = RecordingTimeLabel(d.stamp);
    dataSetIsFree = d.slot[0] == kFreeDataUnit && d.slot[1] == kNoId && d.slot[2] == kNoId;
    if (dataSetIsFree) return;
    const Recording measure{d.glid, {d.slot[0], d.slot[1], d.slot[2], 0}, 0};
    if (namedMeasureValid && measure == namedMeasure) return;
    namedMeasure = measure;
    namedMeasureValid = true;
    unitName = NameIn<UnitRecord>(doc, Table::Unit, d.glid, {d.slot[0]});
    pointName = NameIn<PointRecord>(doc, Table::Point, d.glid, {d.slot[0], d.slot[1]});
    measureName =
        NameIn<MeasureRecord>(doc, Table::Measure, d.glid, {d.slot[0], d.slot[1], d.slot[2]});
}

// Units, points, routes, balancing jobs, measures and assignments: a record
// the database lacks is appended with the card's IDs, GLID and stamp; a
// deleted one is overwritten and so revived; a live one is left alone.
int CLoadToDatabase::Impl::MergeStructure(CardFile file, Table table, uint32_t index,
                                          uint32_t& dbIndex) {
    dbIndex = 0;
    CTableFile& db = doc.table(table);
    const uint8_t* record = card(file).GetRecord(index);
    if (!record || !record[0]) return 0;
    const size_t size = db.recordSize();
    std::vector<uint8_t> image(record, record + size);
    const ObjectKey key = MakeKey(image.data(), db.keyLevel(), 0);
    const Found found = FindAny(db, key);
    const bool measure = table == Table::Measure;
    if (measure) UnscaleParameters(*reinterpret_cast<MeasureRecord*>(image.data()));

    if (!found.index) {
        const uint32_t added = db.AppendRecord(image.data());
        if (!added) {
            Stop(table);
            return 0;
        }
        // The append stamps the record with the clock; the card's identity and
        // creation time go back.
        uint8_t* r = db.GetRecord(added);
        std::memcpy(r + 4, image.data() + 4, 2);
        std::memcpy(r + 8, image.data() + 8, 8);
        std::memcpy(r + 24, image.data() + 24, 10);
        std::memcpy(r + 40, image.data() + 40, 8);
        Refresh(db, added);
        doc.SetModified();
        structureChanged = true;
        dbIndex = added;
        return 1;
    }
    dbIndex = found.index;
    // A live record stays as the database has it: nothing changed.
    if (found.live) return 0;

    uint8_t* r = db.GetRecord(found.index);
    if (table == Table::MeasureInRoute) {
        // The identity and the assigned measure; the rest stays the database's.
        std::memcpy(r, image.data(), 16);
        std::memcpy(r + 48, image.data() + 48,
                    offsetof(MeasureInRouteRecord, notInterpreted66) - 48);
    } else {
        uint16_t typical = 0;
        if (measure) typical = reinterpret_cast<MeasureRecord*>(r)->typicalMeasure();
        std::memcpy(r, image.data(), size);
        if (measure) reinterpret_cast<MeasureRecord*>(r)->setTypicalMeasure(typical);
    }
    r[0] = 1;
    Refresh(db, found.index);
    doc.SetModified();
    structureChanged = true;
    return 2;
}

// ---- The per-table merges ---------------------------------------------------------

int CLoadToDatabase::MergeUnit(uint32_t index) {
    Impl& im = *m_impl;
    const auto* u = im.card(CardFile::Trains).Get<UnitRecord>(index);
    if (!u || !u->hdr.valid) return 0;
    if (!RealId(u->hdr.id) || u->hdr.id == kFreeDataUnit) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome = im.MergeStructure(CardFile::Trains, Table::Unit, index, dbIndex);
    im.Count(kUploadUnits, outcome);
    if (dbIndex) {
        const auto* unit = im.doc.table(Table::Unit).Get<UnitRecord>(dbIndex);
        im.unitName = ShownName(unit->name, sizeof unit->name);
    }
    return outcome;
}

int CLoadToDatabase::MergePoint(uint32_t index) {
    Impl& im = *m_impl;
    const auto* p = im.card(CardFile::Points).Get<PointRecord>(index);
    if (!p || !p->hdr.valid) return 0;
    if (!RealId(p->hdr.id) || !im.doc.Find(Table::Unit, p->hdr.glid, {p->hdr.slot[0]})) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome = im.MergeStructure(CardFile::Points, Table::Point, index, dbIndex);
    im.Count(kUploadPoints, outcome);
    if (dbIndex) {
        const auto* point = im.doc.table(Table::Point).Get<PointRecord>(dbIndex);
        im.pointName = ShownName(point->name, sizeof point->name);
    }
    return outcome;
}

int CLoadToDatabase::MergeMeasure(uint32_t index) {
    Impl& im = *m_impl;
    CTableFile& measures = im.doc.table(Table::Measure);
    const auto* m = im.card(CardFile::Measures).Get<MeasureRecord>(index);
    if (!m || !m->hdr.valid) return 0;
    if (!RealId(m->hdr.id)) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    const Glid glid = m->hdr.glid;
    const uint16_t unit = m->hdr.slot[0], point = m->hdr.slot[1], id = m->hdr.id;
    const uint32_t pointIndex = im.doc.Find(Table::Point, glid, {unit, point});
    if (!pointIndex) {
        im.Damaged(UploadDamage::MeasureWithoutPoint);
        return 0;
    }
    const auto* p = im.doc.table(Table::Point).Get<PointRecord>(pointIndex);
    im.pointName = ShownName(p->name, sizeof p->name);
    im.unitName = NameIn<UnitRecord>(im.doc, Table::Unit, glid, {unit});

    const ObjectKey key = GroupKey(glid, {unit, point, id});
    const Found found = FindAny(measures, key);
    if (found.live) {
        const auto* held = measures.Get<MeasureRecord>(found.index);
        im.measureName = ShownName(held->name, sizeof held->name);
        if (SameMetering(*m, *held)) return 0;  // the database's measure stays as it is
        MeteringMismatch question{key, im.unitName, im.pointName, im.measureName,
                                  S(str::kUploadMeteringDiffers)};
        const bool take = im.options.onMeteringMismatch && im.options.onMeteringMismatch(question);
        if (take) {
            im.notes.push_back(FormatText(S(str::kUploadMeasureTaken).c_str(),
                                          im.measureName.c_str(), im.unitName.c_str(),
                                          im.pointName.c_str()));
            return 0;
        }
        const uint32_t before = im.result.dataSetsLeftOut;
        im.LeaveOutMeasure(key);
        ++im.result.measuresLeftOut;
        im.notes.push_back(FormatText(S(str::kUploadMeasureLeftOut).c_str(), im.measureName.c_str(),
                                      im.unitName.c_str(), im.pointName.c_str(),
                                      im.result.dataSetsLeftOut - before));
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome = im.MergeStructure(CardFile::Measures, Table::Measure, index, dbIndex);
    im.Count(kUploadMeasures, outcome);
    if (dbIndex) {
        const auto* merged = measures.Get<MeasureRecord>(dbIndex);
        im.measureName = ShownName(merged->name, sizeof merged->name);
    }
    return outcome;
}

int CLoadToDatabase::MergeRoute(uint32_t index) {
    Impl& im = *m_impl;
    const auto* r = im.card(CardFile::Routes).Get<RouteRecord>(index);
    if (!r || !r->hdr.valid) return 0;
    if (!RealId(r->hdr.id) || !im.doc.Find(Table::Unit, r->hdr.glid, {r->hdr.slot[0]})) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome = im.MergeStructure(CardFile::Routes, Table::Route, index, dbIndex);
    im.Count(kUploadRoutes, outcome);
    if (dbIndex) {
        const auto* route = im.doc.table(Table::Route).Get<RouteRecord>(dbIndex);
        im.routeName = ShownName(route->name, sizeof route->name);
        im.touchedRoutes.insert(dbIndex);
    }
    return outcome;
}

int CLoadToDatabase::MergeAssignment(uint32_t index) {
    Impl& im = *m_impl;
    const auto* a = im.card(CardFile::RouteMeasures).Get<MeasureInRouteRecord>(index);
    if (!a || !a->hdr.valid) return 0;
    if (!RealId(a->hdr.id)) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    const uint32_t route = im.doc.Find(Table::Route, a->hdr.glid, {a->hdr.slot[0], a->hdr.slot[1]});
    if (!route || !im.doc.Find(Table::Measure, a->measureGlid,
                               {a->measureUnit, a->measurePoint, a->measureId})) {
        im.Damaged(UploadDamage::AssignmentWithoutTarget);
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome =
        im.MergeStructure(CardFile::RouteMeasures, Table::MeasureInRoute, index, dbIndex);
    im.Count(kUploadAssignments, outcome);
    if (outcome) im.touchedRoutes.insert(route);
    return outcome;
}

int CLoadToDatabase::MergeBalancing(uint32_t index) {
    Impl& im = *m_impl;
    const auto* b = im.card(CardFile::Balance).Get<BalanceRecord>(index);
    if (!b || !b->hdr.valid) return 0;
    const uint16_t unit = b->hdr.slot[0];
    if (!RealId(b->hdr.id) ||
        (unit != kFreeDataUnit && !im.doc.Find(Table::Unit, b->hdr.glid, {unit}))) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    uint32_t dbIndex = 0;
    const int outcome = im.MergeStructure(CardFile::Balance, Table::Balance, index, dbIndex);
    im.Count(kUploadBalances, outcome);
    if (dbIndex) {
        const auto* job = im.doc.table(Table::Balance).Get<BalanceRecord>(dbIndex);
        im.balanceName = ShownName(job->name, sizeof job->name);
    }
    return outcome;
}

// A recording the database holds already (same IDs and recording time, or
// the same recording time under the ID an earlier upload moved it to) is
// refreshed in place. Any other is queued as a new data set, under its own ID
// or, when a data set of another time holds that ID, under the next free one;
// AppendQueued writes it after its scalars and arrays.
int CLoadToDatabase::MergeDataSet(uint32_t index) {
    Impl& im = *m_impl;
    im.lastQueuedData = SIZE_MAX;
    CTableFile& cardData = im.card(CardFile::Data);
    const auto* rec = cardData.Get<RecordHeader>(index);
    if (!rec || !rec->valid) return 0;
    const RecordHeader h = *rec;
    const Glid glid = h.glid;
    const uint16_t unit = h.slot[0], point = h.slot[1], measure = h.slot[2];
    const Recording self{glid, {unit, point, measure, h.id}, StampOrder(h.stamp)};
    const Recording measureOf{glid, {unit, point, measure, 0}, 0};
    const bool free = unit == kFreeDataUnit && point == kNoId && measure == kNoId;
    auto leaveOut = [&](UploadDamage why) {
        im.Damaged(why);
        im.leftOut.insert(self);
        return 0;
    };
    if (!RealId(h.id)) return leaveOut(UploadDamage::BadId);
    const uint32_t measureIndex =
        free ? 0 : im.doc.Find(Table::Measure, glid, {unit, point, measure});
    if (!free && !measureIndex) return leaveOut(UploadDamage::DataWithoutMeasure);

    CTableFile& data = im.doc.table(Table::Data);
    const uint32_t holder =
        data.FindRecord(3, 1, nullptr, GroupKey(glid, {unit, point, measure, h.id}));
    uint32_t target = 0;
    uint16_t id = h.id;  // the ID the recording takes in the database
    if (holder && StampsEqual(data.Get<RecordHeader>(holder)->stamp, h.stamp)) {
        target = holder;
    } else {
        // The recording may be in the database already under another ID, taken
        // over by an earlier upload that had to move it; then it is refreshed
        // there rather than added a second time.
        if (const uint32_t same = im.StampMapOf(measureOf).Find(self.stamp)) {
            target = same;
            id = data.Get<RecordHeader>(target)->id;
        } else {
            if (im.newDataTimes.count({glid, {unit, point, measure, 0}, self.stamp}))
                return 0;  // the card holds this recording twice: the first one counts
            if (holder || im.newDataIds.count({glid, {unit, point, measure, h.id}, 0})) {
                // Another recording holds the ID: this one takes the next free ID.
                id = im.NextFreeDataSetId(measureOf);
                if (!id) return leaveOut(UploadDamage::DataWithoutId);
            }
        }
        // Its scalars and arrays (same IDs, same recording time) follow it.
        if (id != h.id) im.movedTo[self] = id;
    }

    alignas(DataRecord) uint8_t image[sizeof(DataRecord)] = {};
    std::memcpy(image, cardData.GetRecord(index), kInstrumentDataBytes);
    auto& d = *reinterpret_cast<DataRecord*>(image);
    d.hdr.valid = 1;
    d.hdr.id = id;
    if (target) {
        auto* r = data.Get<DataRecord>(target);
        const RecordHeader kept = r->hdr;
        d.hdr.edited = kept.edited;
        std::memcpy(d.hdr.slot, kept.slot, sizeof kept.slot);
        std::memcpy(d.hdr.notInterpreted34, kept.notInterpreted34, sizeof kept.notInterpreted34);
        // The description the database gave a data set of a measure stays;
        // free data have only the instrument's.
        if (measureIndex) std::memcpy(d.description, r->description, kDescriptionSize);
        im.NameDataSet(r->hdr);
        // The header is refreshed; only a header that differs counts as modified.
        if (std::memcmp(r, image, kInstrumentDataBytes) == 0) return 0;
        std::memcpy(r, image, kInstrumentDataBytes);
        Refresh(data, target);
        im.doc.SetModified();
        im.touchedMeasures.insert(measureIndex);
        im.Count(kUploadDataSets, 2);
        return 2;
    }

    // A new data set: the measure's description when there is a measure (free
    // data keep the instrument's), checked in the tree.
    if (measureIndex)
        std::memcpy(d.description,
                    im.doc.table(Table::Measure).Get<MeasureRecord>(measureIndex)->description,
                    kDescriptionSize);
    d.setDisplayFlags(kUploadedDisplayFlags);
    const size_t at = im.newData.count();
    im.newData.images.insert(im.newData.images.end(), image, image + sizeof image);
    const Recording stored{glid, {unit, point, measure, id}, self.stamp};
    im.newDataOf.push_back(stored);
    im.newDataLine.push_back(SIZE_MAX);
    im.newDataAt.emplace(stored, at);
    im.newDataTimes.insert({glid, {unit, point, measure, 0}, self.stamp});
    im.newDataIds.insert({glid, {unit, point, measure, id}, 0});
    if (const auto t = im.takenIds.find(measureOf); t != im.takenIds.end()) t->second[id] = true;
    im.lastOwnerValid = false;  // a scalar may have looked for this data set in vain
    im.lastQueuedData = at;
    if (measureIndex) im.touchedMeasures.insert(measureIndex);
    im.NameDataSet(d.hdr);
    return 1;
}

int CLoadToDatabase::MergeScalar(uint32_t index) {
    Impl& im = *m_impl;
    const auto* rec = im.card(CardFile::Scalars).Get<ScalarRecord>(index);
    if (!rec || !rec->hdr.valid) return 0;
    alignas(RecordHeader) uint8_t image[kInstrumentScalarBytes];
    std::memcpy(image, rec, sizeof image);
    RecordHeader h = rec->hdr;
    if (im.leftOut.count(
            {h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}, StampOrder(h.stamp)}))
        return 0;
    h.slot[3] = im.DataSetIdOf(h);
    std::memcpy(image + offsetof(RecordHeader, slot), h.slot, sizeof h.slot);
    if (!RealId(h.id)) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    const upload_detail::Owner owner = im.OwnerOf(h);
    if (!owner.found()) {
        im.Damaged(UploadDamage::ScalarWithoutData);
        return 0;
    }

    CTableFile& scalars = im.doc.table(Table::Scalar);
    const ObjectKey key = MakeKey(image, 4, 0);
    const uint32_t found = scalars.FindRecord(4, 1, nullptr, key);
    int outcome = 0;
    if (found && found >= im.newScalars.firstWritten) {
        // The card holds the scalar twice, and the first one went in with an
        // earlier run: the later one counts, made as its append would have
        // made it.
        uint8_t* r = scalars.GetRecord(found);
        std::memcpy(r, image, sizeof image);
        auto& s = *reinterpret_cast<RecordHeader*>(r);
        s.valid = 1;
        std::memset(s.instrumentWords, 0, sizeof s.instrumentWords);
    } else if (found) {
        // The user's labels and tags (bytes 96 on) stay; so do slot 4, the
        // word after it and the edited mark.
        auto* r = scalars.Get<ScalarRecord>(found);
        // The card's record is shorter than the database's: only its header
        // is taken as one.
        auto& s = *reinterpret_cast<RecordHeader*>(image);
        s.valid = 1;
        s.edited = r->hdr.edited;
        s.slot[4] = r->hdr.slot[4];
        std::memcpy(s.notInterpreted34, r->hdr.notInterpreted34, sizeof r->hdr.notInterpreted34);
        if (std::memcmp(r, image, sizeof image) != 0) {
            std::memcpy(r, image, sizeof image);
            Refresh(scalars, found);
            im.doc.SetModified();
            im.Count(kUploadScalars, outcome = 2);
        }
    } else {
        upload_detail::RecordKey k{key.glid, {}, key.qualifier};
        std::memcpy(k.ids, key.ids, sizeof k.ids);
        upload_detail::Queue& queue = im.newScalars;
        const auto [at, made] = queue.at.Emplace(k, queue.next());
        uint8_t* queued = nullptr;
        if (made) {
            queue.images.resize(queue.images.size() + sizeof(ScalarRecord), 0);
            queued = queue.image(queue.count() - 1);
            auto* r = reinterpret_cast<ScalarRecord*>(queued);
            for (int t = 0; t < kTagSlots; ++t) {
                r->tagPosition[t] = kFreeTagPosition;
                r->tagValue[t] = -1.0f;
                WriteRawText(r->tagName[t], kNameSize, kFreeTagName);
                r->tagDescription[t][0] = '\0';
            }
            outcome = 1;
        } else {
            // A scalar the card holds twice: the later one counts.
            queued = queue.image(at - queue.written);
        }
        std::memcpy(queued, image, sizeof image);
        if (queue.images.size() >= upload_detail::kRunBytes)
            im.AppendRun(queue, Table::Scalar, kUploadScalars);
    }
    if (outcome) im.TouchMeasure(h.glid, h.slot[0], h.slot[1], h.slot[2]);
    if (h.qualifier <= kChannelB) {
        DataRecord* d = owner.index ? im.doc.table(Table::Data).Get<DataRecord>(owner.index)
                                    : reinterpret_cast<DataRecord*>(im.newData.image(owner.queued));
        const void* values = image + offsetof(ScalarRecord, values);
        if (std::memcmp(&d->result[h.qualifier], values, sizeof(ScalarValues)) != 0) {
            std::memcpy(&d->result[h.qualifier], values, sizeof(ScalarValues));
            if (owner.index) im.doc.SetModified();
        }
    }
    return outcome;
}

int CLoadToDatabase::MergeArray(uint32_t index) {
    Impl& im = *m_impl;
    const auto* onCard = im.card(CardFile::Arrays).Get<ArrayRecord>(index);
    if (!onCard || !onCard->hdr.valid) return 0;
    const RecordHeader& h = onCard->hdr;
    if (im.leftOut.count(
            {h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}, StampOrder(h.stamp)}))
        return 0;
    // The header as the database takes it; the samples are copied once,
    // from the card to where the record goes.
    RecordHeader hdr = h;
    hdr.slot[3] = im.DataSetIdOf(h);
    if (!RealId(h.id)) {
        im.Damaged(UploadDamage::BadId);
        return 0;
    }
    const upload_detail::Owner owner = im.OwnerOf(hdr);
    if (!owner.found()) {
        im.Damaged(UploadDamage::ArrayWithoutData);
        return 0;
    }
    // Samples are placed by the block number the card gives; a block outside
    // the recording's samples would place them nowhere.
    const int64_t block = onCard->blockNumber();
    if (block < 0 || static_cast<uint64_t>(block) * kSamplesPerArray >= owner.samples) {
        im.Damaged(UploadDamage::ArrayOutOfRange);
        return 0;
    }

    CTableFile& arrays = im.doc.table(Table::Array);
    const ObjectKey key = MakeKey(reinterpret_cast<const uint8_t*>(&hdr), 5, 0);
    upload_detail::Queue& queue = im.newArrays;
    const uint32_t found = arrays.FindRecord(5, 1, nullptr, key);
    hdr.valid = 1;
    if (found && found >= queue.firstWritten) {
        // The card holds the array twice, and the first one went in with an
        // earlier run: the later one counts, made as its append would have
        // made it.
        auto* r = arrays.Get<ArrayRecord>(found);
        r->hdr = hdr;
        r->hdr.status = 0;
        std::memset(r->hdr.instrumentWords, 0, sizeof r->hdr.instrumentWords);
        std::memcpy(r->samples, onCard->samples, sizeof r->samples);
        return 0;
    }
    if (found) {
        auto* r = arrays.Get<ArrayRecord>(found);
        hdr.edited = r->hdr.edited;
        if (std::memcmp(&r->hdr, &hdr, sizeof hdr) == 0 &&
            std::memcmp(r->samples, onCard->samples, sizeof r->samples) == 0)
            return 0;
        r->hdr = hdr;
        std::memcpy(r->samples, onCard->samples, sizeof r->samples);
        Refresh(arrays, found);
        im.doc.SetModified();
        im.Count(kUploadArrays, 2);
        return 2;
    }
    upload_detail::RecordKey k{key.glid, {}, key.qualifier};
    std::memcpy(k.ids, key.ids, sizeof k.ids);
    const auto [at, made] = queue.at.Emplace(k, queue.next());
    if (made) queue.images.resize(queue.images.size() + sizeof(ArrayRecord));
    // A run not yet written holds what the card holds twice once: the later one counts.
    auto* queued = reinterpret_cast<ArrayRecord*>(queue.image(at - queue.written));
    queued->hdr = hdr;
    std::memcpy(queued->samples, onCard->samples, sizeof queued->samples);
    if (queue.images.size() >= upload_detail::kRunBytes)
        im.AppendRun(queue, Table::Array, kUploadArrays);
    return made ? 1 : 0;
}

// A run of new arrays or scalars goes in with one write, before any data set
// of the upload (see AppendQueued), and the disk starts on it at once.
bool CLoadToDatabase::Impl::AppendRun(upload_detail::Queue& queue, Table table, int counter) {
    const uint32_t n = static_cast<uint32_t>(queue.count());
    if (n == 0) return true;
    if (table == Table::Array)  // new arrays start without a status
        for (uint32_t k = 0; k < n; ++k)
            reinterpret_cast<RecordHeader*>(queue.image(k))->status = 0;
    // Each record goes in whole, with the recording's stamp and status, made
    // so in the queue itself: it is not needed afterwards.
    const uint32_t first = doc.table(table).AppendRecordsInPlace(queue.images.data(), n, true);
    if (!first) {
        Stop(table);
        return false;
    }
    if (queue.written == 0) queue.firstWritten = first;
    queue.written += n;
    queue.images.clear();
    queue.at.Clear();  // the records written are found in the table from now on
    result.added[counter] += n;
    doc.SetModified();
    writeback.Start(doc.tableFileName(table));
    return true;
}

// The queued records go in, in an order that a process killed at any moment
// cannot turn into a visible data set without its scalars and arrays: the
// arrays and scalars first (in runs while the merge goes on, the rest now),
// last the data sets, which make the recordings visible, with one write. The
// data sets are written only once the arrays and scalars are on the disk, so
// that a power cut cannot undo that order either. Arrays and scalars whose
// data set never came are found by no lookup from a data set (they are
// "orphans", invisible); uploading the card again finds them by their keys
// and writes over them, and, since the data set IDs are chosen again from the
// same data records, each recording arrives exactly once. A table that
// cannot grow stops the rest: the recordings whose data sets were not
// written stay invisible. The new data sets are written in order of
// recording time.
bool CLoadToDatabase::Impl::AppendQueued() {
    // Recording times of the new data sets, in order.
    std::vector<size_t> order(newData.count());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return newDataOf[a].stamp < newDataOf[b].stamp; });
    if (!order.empty()) {
        std::vector<uint8_t> sorted(newData.images.size());
        for (size_t k = 0; k < order.size(); ++k)
            std::memcpy(sorted.data() + k * newData.size, newData.image(order[k]), newData.size);
        newData.images.swap(sorted);
    }

    if (!AppendRun(newArrays, Table::Array, kUploadArrays) ||
        !AppendRun(newScalars, Table::Scalar, kUploadScalars))
        return false;
    const uint32_t n = static_cast<uint32_t>(newData.count());
    if (n == 0) return true;
    // What the data sets make visible is on the disk before them: a power
    // cut can leave arrays and scalars without their data set (found by no
    // lookup, and written over when the card comes again), never a data set
    // without them.
    writeback.Wait();
    if (result.added[kUploadArrays] || result.added[kUploadScalars])
        upload_detail::SyncFiles(
            {doc.tableFileName(Table::Array), doc.tableFileName(Table::Scalar)});
    // Each data set goes in whole, with the recording's stamp and status,
    // made so in the queue itself: it is not needed afterwards.
    if (!doc.table(Table::Data).AppendRecordsInPlace(newData.images.data(), n, true)) {
        Stop(Table::Data);
        return false;
    }
    result.added[kUploadDataSets] += n;
    doc.SetModified();
    // The data sets go to the disk while the statuses are worked out.
    writeback.Start(doc.tableFileName(Table::Data));
    return true;
}

}  // namespace tandrel
