/*
 * Keeps two points of one unit paired with each other and their measures linked one to one.
 * StorePoint checks the requested partner. When the partner changes, it unpairs the old one,
 * clears its own links, names itself on the new partner and runs Pairing::twin in both directions
 * to match or create measures. It then writes the point, puts the partner on the opposite channel
 * and makes both points' measures follow their channel and units. Pairing holds the point and
 * measure tables with the point's GLID and unit. Its matched set spans both twin calls, so no
 * measure gets two twins.
 */
#include "editing/PointPairing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "editing/MeasureRules.h"
#include "storage/Database.h"

namespace tandrel {
namespace {

class Pairing {
  public:
    // Every lookup is scoped to the GLID and unit of the point given here.
    Pairing(CTandrelDoc& doc, const PointRecord& point)
        : m_doc(doc),
          m_points(doc.table(Table::Point)),
          m_measures(doc.table(Table::Measure)),
          m_glid(point.hdr.glid),
          m_unit(point.hdr.slot[0]) {}

    uint32_t pointIndex(uint16_t id) {
        // kNoId gives 0 without a lookup; callers treat 0 as no point.
        return id == kNoId ? 0 : m_doc.Find(Table::Point, m_glid, {m_unit, id});
    }

    std::vector<uint32_t> measuresOf(uint16_t point) {
        std::vector<uint32_t> out;
        ObjectKey key;
        key.glid = m_glid;
        key.ids[0] = m_unit;
        key.ids[1] = point;
        m_measures.ForEachInGroup(2, key, [&](uint32_t i) {
            const auto* m = m_measures.Get<MeasureRecord>(i);
            if (m && m->hdr.valid) out.push_back(i);
        });
        return out;
    }

    // Changes a measure; its edited mark is set only when a byte changed, so
    // that the instrument exchange is not sent measures nobody touched.
    void change(uint32_t index, const std::function<void(MeasureRecord&)>& fn) {
        auto* m = m_measures.Get<MeasureRecord>(index);
        if (!m) return;
        const MeasureRecord before = *m;
        fn(*m);
        // The whole record is compared bytewise; the index entry is refreshed only on a change.
        if (std::memcmp(&before, m, sizeof before) != 0) {
            m->hdr.edited = 1;
            m_measures.UpdateIndexEntry(index, m);
        }
    }

    void clearLinks(uint16_t point) {
        for (uint32_t i : measuresOf(point))
            change(i, [](MeasureRecord& m) { m.linkedPoint = m.linkedMeasure = kNoId; });
    }

    // The old partner's assignment and all its measures' links are cleared, but only when a record
    // is found for it.
    void unpair(uint16_t partner) {
        if (auto* p = m_points.Get<PointRecord>(pointIndex(partner))) {
            if (p->assignedPoint != kNoId) {
                p->assignedPoint = kNoId;
                p->hdr.edited = 1;
            }
            clearLinks(partner);
        }
    }

    // Gives every measure of `from` a linked twin on `to`: the first unmatched
    // measure there of the same type, quantity and range type, or a new copy.
    void twin(uint16_t from, uint16_t to, bool takeAveraging) {
        const std::vector<uint32_t> sources = measuresOf(from);
        for (uint32_t si : sources) {
            // On the second call, the measures that became targets in the first are skipped, so
            // only the partner's unmatched measures get new twins.
            if (m_matched.count(si)) continue;
            const MeasureRecord source = *m_measures.Get<MeasureRecord>(si);
            const AcquisitionDescriptor& sd = source.descriptor;
            uint32_t target = 0;
            for (uint32_t ti : measuresOf(to)) {
                const AcquisitionDescriptor& td = m_measures.Get<MeasureRecord>(ti)->descriptor;
                // The first unmatched measure in `to`'s order wins, e.g. two alike spectrum
                // measures pair with the first two alike ones on `to`.
                if (!m_matched.count(ti) && td.measureType == sd.measureType &&
                    td.quantity == sd.quantity && td.rangeType == sd.rangeType) {
                    target = ti;
                    break;
                }
            }
            if (target) {
                change(target, [&](MeasureRecord& t) {
                    // Everything but the key, the instrument's words, the
                    // counter of its own data sets and its names.
                    const uint8_t averagingType = t.averagingType;
                    const uint16_t averages = t.averages;
                    const uint8_t* s = reinterpret_cast<const uint8_t*>(&source);
                    uint8_t* d = reinterpret_cast<uint8_t*>(&t);
                    const size_t keep = offsetof(MeasureRecord, units);
                    // Copies every byte from `units` onward, so the kept fields must lie before
                    // `units` in MeasureRecord; moving a field across it changes what is copied.
                    std::memcpy(d + keep, s + keep, sizeof t - keep);
                    // Without takeAveraging, the target keeps its own averaging.
                    if (!takeAveraging) {
                        t.averagingType = averagingType;
                        t.averages = averages;
                    }
                });
            } else {
                // When creation fails, the source is skipped and stays unlinked.
                target = m_doc.CreateMeasure(&source, m_glid, m_unit, to);
                if (!target) continue;
                auto* created = m_measures.Get<MeasureRecord>(target);
                std::memcpy(created->name, source.name, sizeof created->name);
                created->dataSetCount = 0;
                // The partner's counter is raised here; StorePoint then takes the stored count
                // instead of the edit copy's.
                if (auto* p = m_points.Get<PointRecord>(pointIndex(to))) ++p->measureCount;
            }
            // Read after any creation, so a new measure's ID is used.
            const uint16_t targetId = m_measures.Get<MeasureRecord>(target)->hdr.id;
            change(target, [&](MeasureRecord& t) {
                t.linkedPoint = from;
                t.linkedMeasure = source.hdr.id;
            });
            change(si, [&](MeasureRecord& m) {
                m.linkedPoint = to;
                m.linkedMeasure = targetId;
            });
            // Both ends are marked, so neither is matched again in either direction.
            m_matched.insert(si);
            m_matched.insert(target);
        }
    }

    // Each measure of the point follows its channel and units.
    void followPoint(uint32_t index) {
        const auto* p = m_points.Get<PointRecord>(index);
        if (!p) return;
        // A qualifier beyond channel B counts as channel A.
        const uint8_t channel = EffectiveChannel(p->hdr.qualifier);
        for (uint32_t i : measuresOf(p->hdr.id))
            change(i, [&](MeasureRecord& m) {
                m.hdr.qualifier = channel;
                // Each flag is set only when the channel equals it.
                m.channelA = channel == kChannelA ? 1 : 0;
                m.channelB = channel == kChannelB ? 1 : 0;
                MakeMeasureConsistent(m, p);
            });
    }

  private:
    CTandrelDoc& m_doc;
    CTableFile& m_points;
    CTableFile& m_measures;
    uint64_t m_glid;
    uint16_t m_unit;
    // Measures already given a twin: they are matched once only.
    std::set<uint32_t> m_matched;
};

}  // namespace

uint8_t EffectiveChannel(uint8_t qualifier) {
    // e.g. any value above kChannelB gives kChannelA; others return unchanged.
    return qualifier > kChannelB ? uint8_t{kChannelA} : qualifier;
}

void StorePoint(CTandrelDoc& doc, uint32_t pointIndex, PointRecord point) {
    CTableFile& points = doc.table(Table::Point);
    auto* record = points.Get<PointRecord>(pointIndex);
    if (!record) return;
    Pairing pairing(doc, point);
    const uint16_t self = point.hdr.id;
    const uint16_t before = record->assignedPoint;
    uint16_t after = point.assignedPoint;
    // A partner that is the point itself or is not found in the unit becomes kNoId.
    if (after != kNoId && (after == self || !pairing.pointIndex(after))) after = kNoId;
    point.assignedPoint = after;
    // Pairing work runs only on a change; the same partner still gets the channel and follow steps
    // below.
    if (after != before) {
        pairing.unpair(before);
        // Own links are cleared so the twin calls rebuild them from scratch.
        pairing.clearLinks(self);
        if (auto* partner = points.Get<PointRecord>(pairing.pointIndex(after))) {
            partner->assignedPoint = self;
            partner->hdr.edited = 1;
            // The twins are written before the point itself: the partner's new
            // measures are created under the partner, which must already name us.
            pairing.twin(self, after, true);
            // In this direction, averaging is taken only when the database syncs linked measures.
            pairing.twin(after, self, doc.settings().syncLinkedMeasures);
        }
    }
    // The counter is never edited here, and new twins may have raised it.
    point.measureCount = record->measureCount;
    point.hdr.edited = 1;
    *record = point;
    const uint32_t partnerIndex = pairing.pointIndex(after);
    if (auto* partner = points.Get<PointRecord>(partnerIndex)) {
        // The partner takes the opposite channel: a point on A puts it on B, any other value on A.
        partner->hdr.qualifier =
            EffectiveChannel(point.hdr.qualifier) == kChannelA ? kChannelB : kChannelA;
        partner->hdr.edited = 1;
        // The partner's measures follow before the point's own.
        pairing.followPoint(partnerIndex);
    }
    pairing.followPoint(pointIndex);
    doc.SetModified();
}

}  // namespace tandrel
