#pragma once
// Records of one recording of one measure: the data set's header, one scalar
// record per recorded channel and the sample arrays, 256 samples each. They
// know each other only by ID path and by an equal recording stamp.
#include <cstddef>
#include <cstdint>

#include "storage/RecordHeader.h"
#include "storage/StructureRecords.h"

namespace tandrel {

// Display flags of a data record (header slot 4).
inline constexpr uint16_t kDisplayChecked = 0x0001;        // checked for display in the tree
inline constexpr uint16_t kDisplayFlagsCreated = 0xFF00;   // made by the database
inline constexpr uint16_t kDisplayFlagsUploaded = 0xFF01;  // taken over from the instrument

// The part of an instrument data file that the database keeps verbatim.
inline constexpr size_t kInstrumentDataBytes = 240;
inline constexpr size_t kInstrumentScalarBytes = 96;

inline constexpr int kTagSlots = 20;
inline constexpr float kFreeTagPosition = -1.0f;
inline constexpr int kSamplesPerArray = 256;

#pragma pack(push, 1)
// clang-format off

// The six values of a recording; amplitudes in peak terms. What each value
// means depends on the measure type.
struct ScalarValues {
    float value[6];  // 0
};
static_assert(sizeof(ScalarValues) == 24);

// Table `data`. Slots 0-2 = unit, point, measure; own ID = data set ID (slot
// 3 of its key); qualifier = Channel. A free data set has unit kFreeDataUnit
// and kNoId in slots 1 and 2. Bytes 0..239 are the instrument's DATA.DAT
// header; 240..287 are the database's. A data set made by the database has
// counter 0 and its measure's description. The result of channel c, at
// 240 + 24c, is a copy of bytes 64-87 of that channel's scalar record.
struct DataRecord {
    RecordHeader hdr;                     //   0  slot 4 (offset 32): displayFlags()
    uint16_t instrumentCounter;           //  52  how many analysis items to make
    char designation[kNameSize];          //  54  the instrument's text
    char description[kDescriptionSize];   //  63
    uint16_t linkedPoint;                 // 104  of a data set recorded together; kNoId none
    uint16_t linkedMeasure;               // 106  its measure; kNoId none
    uint16_t linkedDataSet;               // 108  its ID; kNoId none
    uint8_t channelA;                     // 110  non-zero when channel A was recorded
    uint8_t channelB;                     // 111  non-zero when channel B was recorded
    char units[kUnitsSize];               // 112
    uint8_t notInterpreted119;            // 119
    AcquisitionDescriptor descriptor;     // 120  as used for this recording
    float temperatureA;                   // 160  degrees C
    float temperatureB;                   // 164  degrees C
    uint8_t notInterpreted168[72];        // 168
    ScalarValues result[2];               // 240  [channel]

    // Ancestor slot 4 holds the display flags.
    uint16_t displayFlags() const { return hdr.slot[4]; }
    void setDisplayFlags(uint16_t flags) { hdr.slot[4] = flags; }
    bool checked() const { return (displayFlags() & kDisplayChecked) != 0; }

    bool hasLinked() const {
        return linkedPoint != kNoId && linkedMeasure != kNoId && linkedDataSet != kNoId;
    }
};
static_assert(sizeof(DataRecord) == 288);
static_assert(offsetof(DataRecord, hdr) + offsetof(RecordHeader, slot) + 4 * sizeof(uint16_t)
              == 32);
static_assert(offsetof(DataRecord, instrumentCounter) == 52);
static_assert(offsetof(DataRecord, designation) == 54);
static_assert(offsetof(DataRecord, description) == 63);
static_assert(offsetof(DataRecord, linkedPoint) == 104);
static_assert(offsetof(DataRecord, linkedMeasure) == 106);
static_assert(offsetof(DataRecord, linkedDataSet) == 108);
static_assert(offsetof(DataRecord, channelA) == 110);
static_assert(offsetof(DataRecord, channelB) == 111);
static_assert(offsetof(DataRecord, units) == 112);
static_assert(offsetof(DataRecord, notInterpreted119) == 119);
static_assert(offsetof(DataRecord, descriptor) == 120);
static_assert(offsetof(DataRecord, temperatureA) == 160);
static_assert(offsetof(DataRecord, temperatureB) == 164);
static_assert(offsetof(DataRecord, notInterpreted168) == 168);
static_assert(offsetof(DataRecord, result) == kInstrumentDataBytes);
static_assert(offsetof(DataRecord, result) + sizeof(ScalarValues) == 264);

// Table `scalar`. Slots 0-3 = unit, point, measure, data set; own ID = scalar
// ID (slot 4 of its key); qualifier = Channel. Bytes 0..95 are the
// instrument's SCALARS.DAT record; 96..1307 hold the user's labels and tags.
// The characteristic position places the recording on the axis of a
// characteristic or a start-up (measurement modes 1 and 2).
struct ScalarRecord {
    RecordHeader hdr;                                    //    0
    uint8_t notInterpreted52[4];                         //   52
    float characteristicPosition;                        //   56  on a characteristic's axis
    float rotationSpeed;                                 //   60  RPM during the recording
    ScalarValues values;                                 //   64
    float scale;                                         //   88  of the 16-bit samples
    float scale2;                                        //   92  of the second block of samples
    uint8_t hasLabel;                                    //   96  1 when a data label is set
    char label[kNameSize];                               //   97  "Label of data"
    char labelDescription[kDescriptionSize];             //  106
    uint8_t notInterpreted147;                           //  147
    float tagPosition[kTagSlots];                        //  148  [t] X; kFreeTagPosition: free
    float tagValue[kTagSlots];                           //  228  [t]
    char tagName[kTagSlots][kNameSize];                  //  308  [t]
    char tagDescription[kTagSlots][kDescriptionSize];    //  488  [t]
};
static_assert(sizeof(ScalarRecord) == 1308);
static_assert(offsetof(ScalarRecord, notInterpreted52) == 52);
static_assert(offsetof(ScalarRecord, characteristicPosition) == 56);
static_assert(offsetof(ScalarRecord, rotationSpeed) == 60);
static_assert(offsetof(ScalarRecord, values) == 64);
static_assert(offsetof(ScalarRecord, scale) == 88);
static_assert(offsetof(ScalarRecord, scale2) == 92);
static_assert(offsetof(ScalarRecord, hasLabel) == kInstrumentScalarBytes);
static_assert(offsetof(ScalarRecord, label) == 97);
static_assert(offsetof(ScalarRecord, labelDescription) == 106);
static_assert(offsetof(ScalarRecord, notInterpreted147) == 147);
static_assert(offsetof(ScalarRecord, tagPosition) == 148);
static_assert(offsetof(ScalarRecord, tagValue) == 228);
static_assert(offsetof(ScalarRecord, tagName) == 308);
static_assert(offsetof(ScalarRecord, tagDescription) == 488);

// Table `array`, the same bytes as an ARRAYS.DAT record. Slots 0-3 = the data
// set's IDs, slot 4 as the instrument gives it, own ID = array ID (slot 5 of
// its key); qualifier = Channel.
struct ArrayRecord {
    RecordHeader hdr;                   //  0  offset 36: blockNumber()
    int16_t samples[kSamplesPerArray];  // 52  value = sample * the scalar's scale

    // The header's instrument word holds the block number b: these samples
    // are positions 256 * b .. 256 * b + 255 of the channel's sequence.
    int32_t blockNumber() const { return static_cast<int32_t>(hdr.instrumentWord); }
    void setBlockNumber(int32_t b) { hdr.instrumentWord = static_cast<uint32_t>(b); }
};
static_assert(sizeof(ArrayRecord) == 564);
static_assert(offsetof(ArrayRecord, hdr) + offsetof(RecordHeader, instrumentWord) == 36);
static_assert(offsetof(ArrayRecord, samples) == 52);

// clang-format on
#pragma pack(pop)

}  // namespace tandrel
