/*
 * Adds a measure of a kind chosen from the gallery. A plain measure is first added through
 * AddMeasureFromTemplate; then its measure and range type are set, for it and for a linked twin if
 * one was made. Each of the two is normalized against its own point.
 */
#include "editing/MeasureGallery.h"

#include "editing/MeasureRules.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

// The type and range are written first, and NormalizeMeasure then settles every dependent field
// from them; an index with no record changes nothing.
void MakeKind(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex, MeasureKind kind) {
    auto* m = doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!m) return;
    m->descriptor.measureType = kind.measureType;
    m->descriptor.rangeType = kind.rangeType;
    // A phase measure is taken at the first harmonic unless the user says otherwise.
    if (kind.measureType == kMeasureAmplitudePhase) m->descriptor.param1 = 1.0f;
    NormalizeMeasure(doc, measureIndex, pointIndex);
}

}  // namespace

const std::array<MeasureKind, kMeasureGalleryItems>& MeasureGallery() {
    // The order here is the gallery's display order; the array is built once, on the first call.
    static const std::array<MeasureKind, kMeasureGalleryItems> items = {{
        {kMeasureOverall, kRangeStandard},
        {kMeasurePeakFactor, kRangeStandard},
        {kMeasureExcess, kRangeStandard},
        {kMeasureAmplitudePhase, kRangeHarmonic},
        {kMeasureSpectrum, kRangeStandard},
        {kMeasureSpectrum, kRangeEnvelope},
        {kMeasureSpectrum, kRangeThirdOctave},
        {kMeasureWaveform, kRangeTimeDomain},
        {kMeasureWaveform, kRangeEnvelope},
    }};
    return items;
}

EditResult AddMeasureOfKind(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint8_t measureType,
                            uint8_t rangeType, const MeasureRecord* templ) {
    EditResult r = AddMeasureFromTemplate(doc, unit, pointId, templ);
    if (!r.ok) return r;
    const MeasureKind kind{measureType, rangeType};
    const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(r.index);
    // The key fields are read before MakeKind rewrites the record; the twin is found by unit,
    // linked point and linked measure.
    const Glid glid = m->hdr.glid;
    const uint16_t unitId = m->hdr.slot[0];
    const uint16_t linkedPoint = m->linkedPoint;
    const uint16_t linkedMeasure = m->linkedMeasure;
    // A point that Find does not find gives index 0, which NormalizeMeasure takes as no point.
    MakeKind(doc, r.index, doc.Find(Table::Point, glid, {unitId, pointId}), kind);
    // The twin was made as a copy of the plain measure; it must be the same kind.
    if (linkedPoint != kNoId && linkedMeasure != kNoId) {
        const uint32_t twin = doc.Find(Table::Measure, glid, {unitId, linkedPoint, linkedMeasure});
        if (twin) MakeKind(doc, twin, doc.Find(Table::Point, glid, {unitId, linkedPoint}), kind);
    }
    return r;
}

}  // namespace tandrel
