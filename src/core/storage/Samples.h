#pragma once
// The samples of one channel of a recording, put together from its array
// records (256 samples each, tagged with their block number) and scaled into
// physical values by the factors of the channel's scalar record.
#include <cstdint>
#include <span>
#include <vector>

#include "storage/DataRecords.h"
#include "storage/ObjectKey.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTableFile;
class CTandrelDoc;

// How many samples a channel of a recording holds, by its acquisition kind.
struct SampleShape {
    uint32_t count = 0;             // samples of the first block
    bool secondBlock = false;       // a second block of `count` samples follows the first
    bool secondTimesScale = false;  // the second block is scaled by both factors
};

// Spectra: 100 * 2^e lines + 1, with a second block for harmonic and 1/3-octave
// spectra; waveforms, peak-factors and excess: 256 * 2^e samples; other kinds
// keep no samples. e is the descriptor's signed resolution exponent.
SampleShape SampleShapeOf(const AcquisitionDescriptor& d);

// Lines of a spectrum of this resolution exponent: floor(100 * 2^e); 0 when e
// is beyond anything the instrument records.
uint32_t SpectrumLines(const AcquisitionDescriptor& d);

struct ChannelSamples {
    std::vector<float> first;   // shape.count values
    std::vector<float> second;  // shape.count values, or empty without a second block
};

// Places the samples of the given array records by their block numbers, in
// whatever order the records come: sample k of block b goes to position
// 256 * b + k of the sequence that is the first block followed by the second.
// Positions no record covers stay 0; samples beyond both blocks are dropped;
// of two records with the same block number the later one wins.
ChannelSamples AssembleSamples(std::span<const ArrayRecord* const> blocks, const SampleShape& shape,
                               float scale, float scale2);

// The samples of one channel of the data set whose GLID and unit, point,
// measure and data set IDs are those of `dataSet`, from the live array records
// of that channel in `arrays`.
ChannelSamples ReadSamples(CTableFile& arrays, const ObjectKey& dataSet, uint8_t channel,
                           const SampleShape& shape, float scale, float scale2);

// The samples of one channel of the data record at `dataIndex` in the open
// database, scaled by the factors of that channel's live scalar record. Empty
// when the record or the scalar record is missing.
ChannelSamples ReadSamples(CTandrelDoc& doc, uint32_t dataIndex, uint8_t channel);

// The level-3 key of a data set (GLID and slots 0..3) from its data record.
ObjectKey DataSetKey(const DataRecord& d);

}  // namespace tandrel
