/*
 * Test helpers that turn the files on a card into record vectors and join them. Data sets are
 * found by unit, point and measure. Their scalar and array records are found by matching the data
 * set's identity and a channel, and the blocks are then assembled into samples. CardContent::Read
 * comes first; the lookups return pointers into its vectors, valid only while that CardContent is
 * unchanged.
 */
#pragma once
// Reads back what the stand-in wrote on a card, the way the upload and the
// analysis loader take it: whole records, data sets found by their IDs,
// samples put together from their blocks.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/CardFiles.h"
#include "storage/DataRecords.h"
#include "storage/Samples.h"
#include "storage/SchemeRecords.h"
#include "support/test_support.h"

namespace tandrel::testing {

// Cuts the file into pieces of `size` bytes, which may be fewer than sizeof(T). Each record is
// zeroed and then filled from its piece, so fields past `size` read as 0. A partial piece at the
// end is dropped by the division: 250 bytes at size 100 give two records.
template <typename T>
std::vector<T> ReadRecords(const std::string& path, size_t size = sizeof(T)) {
    const auto bytes = readFile(path);
    std::vector<T> records(bytes.size() / size);
    for (size_t i = 0; i < records.size(); ++i) {
        std::memset(static_cast<void*>(&records[i]), 0, sizeof(T));
        std::memcpy(static_cast<void*>(&records[i]), bytes.data() + i * size, size);
    }
    return records;
}

struct CardContent {
    std::vector<DataRecord> data;
    std::vector<ScalarRecord> scalars;
    std::vector<ArrayRecord> arrays;

    static CardContent Read(const std::string& root) {
        CardContent c;
        // Data and scalar files use the instrument's record sizes, while arrays use the full
        // ArrayRecord size.
        c.data = ReadRecords<DataRecord>(CardPath(root, CardFile::Data), kInstrumentDataBytes);
        c.scalars =
            ReadRecords<ScalarRecord>(CardPath(root, CardFile::Scalars), kInstrumentScalarBytes);
        c.arrays = ReadRecords<ArrayRecord>(CardPath(root, CardFile::Arrays));
        return c;
    }

    // A part belongs to a data set when its header is valid, its glid matches, slots 0 to 2 equal
    // the data set's, and slot 3 equals the data record's own id.
    static bool SameDataSet(const RecordHeader& h, const DataRecord& d) {
        return h.valid && h.glid == d.hdr.glid && h.slot[0] == d.hdr.slot[0] &&
               h.slot[1] == d.hdr.slot[1] && h.slot[2] == d.hdr.slot[2] && h.slot[3] == d.hdr.id;
    }

    // Matches the three slots only, not glid, and returns every data set of that measure in file
    // order.
    std::vector<const DataRecord*> Of(uint16_t unit, uint16_t point, uint16_t measure) const {
        std::vector<const DataRecord*> found;
        for (const auto& d : data)
            if (d.hdr.slot[0] == unit && d.hdr.slot[1] == point && d.hdr.slot[2] == measure)
                found.push_back(&d);
        return found;
    }

    // Returns the first scalar record of that channel in file order, or null.
    const ScalarRecord* Scalar(const DataRecord& d, uint8_t channel) const {
        for (const auto& s : scalars)
            if (SameDataSet(s.hdr, d) && s.hdr.qualifier == channel) return &s;
        return nullptr;
    }

    // Blocks come back in file order and are passed to AssembleSamples as they are.
    std::vector<const ArrayRecord*> Blocks(const DataRecord& d, uint8_t channel) const {
        std::vector<const ArrayRecord*> blocks;
        for (const auto& a : arrays)
            if (SameDataSet(a.hdr, d) && a.hdr.qualifier == channel) blocks.push_back(&a);
        return blocks;
    }

    // Without a scalar record for the channel the result is empty even when blocks exist, since
    // the scale factors come from the scalar.
    ChannelSamples Samples(const DataRecord& d, uint8_t channel) const {
        const ScalarRecord* s = Scalar(d, channel);
        if (!s) return {};
        const auto blocks = Blocks(d, channel);
        return AssembleSamples(blocks, SampleShapeOf(d.descriptor), s->scale, s->scale2);
    }
};

// Sums in double; an empty vector gives 0 instead of dividing by zero. {3, 4} gives sqrt(25 / 2) ≈
// 3.54.
inline double RootMeanSquare(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

}  // namespace tandrel::testing
