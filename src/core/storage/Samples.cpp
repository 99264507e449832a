/*
 * Works out how many samples a recording's descriptor implies and rebuilds a channel's samples
 * from the stored array records. The document-level ReadSamples finds the data record and derives
 * its group key with DataSetKey. It takes scale factors from the channel's scalar record, then
 * hands the matching array records, with the shape from SampleShapeOf, to AssembleSamples, which
 * lays them out by block number.
 */
#include "storage/Samples.h"

#include <algorithm>
#include <cmath>

#include "storage/Database.h"
#include "storage/TableFile.h"

namespace tandrel {
namespace {

// More samples than this no recording can have; a descriptor that asks for
// more is damaged and must not make us allocate gigabytes.
constexpr double kMaxSamples = 1 << 22;

uint32_t Scaled(double base, uint8_t exponent) {
    // The exponent byte is read as signed, so 0xFF is -1. SpectrumLines gives 100 x 2^2 = 400
    // lines for resolution 2 and 50 for 0xFF. Results above kMaxSamples or below zero give 0.
    const double n = std::floor(base * std::ldexp(1.0, static_cast<int8_t>(exponent)));
    return n > kMaxSamples || n < 0 ? 0 : static_cast<uint32_t>(n);
}

}  // namespace

uint32_t SpectrumLines(const AcquisitionDescriptor& d) {
    return Scaled(100.0, d.resolution);
}

SampleShape SampleShapeOf(const AcquisitionDescriptor& d) {
    SampleShape s;
    switch (d.measureType) {
        case kMeasureSpectrum: {
            const uint32_t lines = SpectrumLines(d);
            if (lines == 0) return s;
            // One value more than lines, e.g. 400 lines hold 401 values; harmonic and third-octave
            // spectra carry a second block of the same length.
            s.count = lines + 1;
            s.secondBlock = d.rangeType == kRangeHarmonic || d.rangeType == kRangeThirdOctave;
            s.secondTimesScale = d.rangeType == kRangeHarmonic;
            return s;
        }
        case kMeasureWaveform:
        case kMeasurePeakFactor:
        case kMeasureExcess:
            s.count = Scaled(256.0, d.resolution);
            return s;
        default:
            return s;
    }
}

ObjectKey DataSetKey(const DataRecord& d) {
    ObjectKey key;
    key.glid = d.hdr.glid;
    key.ids[0] = d.hdr.slot[0];
    key.ids[1] = d.hdr.slot[1];
    key.ids[2] = d.hdr.slot[2];
    key.ids[3] = d.hdr.id;
    return key;
}

ChannelSamples AssembleSamples(std::span<const ArrayRecord* const> blocks, const SampleShape& shape,
                               float scale, float scale2) {
    ChannelSamples out;
    out.first.assign(shape.count, 0.0f);
    if (shape.secondBlock) out.second.assign(shape.count, 0.0f);
    const float secondScale = shape.secondTimesScale ? scale2 * scale : scale2;

    // Stable, so that of two records of one block the later stored one lands last.
    std::vector<const ArrayRecord*> ordered(blocks.begin(), blocks.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ArrayRecord* a, const ArrayRecord* b) {
                         return a->blockNumber() < b->blockNumber();
                     });
    for (const ArrayRecord* a : ordered) {
        const int64_t b = a->blockNumber();
        if (b < 0) continue;
        for (int k = 0; k < kSamplesPerArray; ++k) {
            // Block b covers positions from b x kSamplesPerArray onward; positions past count fill
            // the second block, and anything beyond twice count, or past count when there is no
            // second block, is dropped.
            const uint64_t p = static_cast<uint64_t>(b) * kSamplesPerArray + k;
            const auto v = static_cast<float>(a->samples[k]);
            if (p < shape.count)
                out.first[p] = v * scale;
            else if (shape.secondBlock && p - shape.count < shape.count)
                out.second[p - shape.count] = v * secondScale;
        }
    }
    return out;
}

ChannelSamples ReadSamples(CTableFile& arrays, const ObjectKey& dataSet, uint8_t channel,
                           const SampleShape& shape, float scale, float scale2) {
    ObjectKey key;
    key.glid = dataSet.glid;
    std::copy(dataSet.ids, dataSet.ids + 4, key.ids);
    std::vector<const ArrayRecord*> blocks;
    arrays.ForEachInGroup(4, key, [&](uint32_t i) {
        const IndexEntry* e = arrays.GetIndexEntry(i);
        // Only entries with nonzero flags whose qualifier is the requested channel contribute
        // blocks.
        if (!e || e->flags == 0 || e->qualifier != channel) return;
        if (const auto* a = arrays.Get<ArrayRecord>(i)) blocks.push_back(a);
    });
    return AssembleSamples(blocks, shape, scale, scale2);
}

ChannelSamples ReadSamples(CTandrelDoc& doc, uint32_t dataIndex, uint8_t channel) {
    const auto* d = doc.table(Table::Data).Get<DataRecord>(dataIndex);
    if (!d) return {};
    const ObjectKey key = DataSetKey(*d);
    CTableFile& scalars = doc.table(Table::Scalar);
    uint32_t scalarIndex = 0;
    scalars.ForEachInGroup(4, key, [&](uint32_t i) {
        const IndexEntry* e = scalars.GetIndexEntry(i);
        // Keeps the first matching entry found; its scale and scale2 are applied to every sample.
        if (scalarIndex == 0 && e && e->flags != 0 && e->qualifier == channel) scalarIndex = i;
    });
    // A missing data record or scalar record yields empty samples instead of unscaled ones.
    if (scalarIndex == 0) return {};
    const auto* s = scalars.Get<ScalarRecord>(scalarIndex);
    if (!s) return {};
    return ReadSamples(doc.table(Table::Array), key, channel, SampleShapeOf(d->descriptor),
                       s->scale, s->scale2);
}

}  // namespace tandrel
