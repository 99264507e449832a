// Record layouts: what the default typical measures and the settings of a new
// database hold byte for byte, and that the fields which reinterpret header
// bytes or index nested arrays land where the files expect them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodePage1251.h"
#include "storage/DataRecords.h"
#include "storage/DbSettings.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "storage/TypicalMeasures.h"
#include "strings/StringTable.h"
#include "support/record_values.h"

namespace tandrel {
namespace {

using testing::At;

// Copies the value's bytes with memcpy, so unaligned offsets need no type punning; nothing checks
// that offset plus sizeof value stays inside the record.
template <typename T>
void PutAt(void* record, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

const uint8_t* Bytes(const void* record) {
    return static_cast<const uint8_t*>(record);
}

// ---------------------------------------------------------------------------
// Default typical measures

struct TypicalRow {
    // Mirrors descriptor bytes 136-140, the three parameters at 144, 148 and 152, averages at 162
    // and sync at 164.
    uint8_t type, quantity, range, resolution, window;
    float lower, upper, third;
    uint16_t averages;
    uint8_t sync;
};

// Indexed by the test parameter, so its 16 rows must cover kDefaultTypicalMeasureCount or .at()
// throws; the floats are compared exactly, so 6.3f must equal the float the fill writes.
const std::vector<TypicalRow> kTypicalRows = {
    {1, 1, 0, 0, 1, 10, 1000, 0, 8, 0},    {1, 2, 1, 0, 1, 30, 80, 0, 8, 0},
    {2, 1, 0, 3, 0, 50, 5000, 100, 8, 0},  {2, 0, 1, 0, 0, 10, 400, 300, 8, 0},
    {3, 1, 0, 0, 0, 10, 1000, 100, 8, 0},  {3, 0, 1, 0, 0, 100, 8000, 300, 8, 0},
    {4, 2, 2, 0, 0, 1, 2, 0, 8, 2},        {5, 0, 0, 4, 1, 100, 10000, 0, 8, 0},
    {5, 2, 1, 1, 1, 2, 500, 0, 8, 0},      {5, 2, 2, 2, 0, 20, 1000, 0, 8, 2},
    {5, 0, 3, 3, 1, 2000, 25000, 2, 8, 0}, {5, 0, 4, 3, 1, 6.3f, 10000, 800, 8, 0},
    {6, 0, 0, 3, 0, 10, 2000, 100, 1, 0},  {6, 1, 1, 12, 0, 2, 40000, 10000, 1, 0},
    {6, 2, 2, 0, 0, 20, 5000, 200, 8, 2},  {6, 0, 3, 0, 0, 2000, 25000, 200, 1, 0},
};

// Every byte differs, so a misplaced or byte-swapped write of the GLID cannot pass the checks at
// offset 8.
constexpr Glid kGlid = 0x1234'5678'9ABC'DEF0ull;

class DefaultTypicalMeasure : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // Garbage first: the image must not depend on what the buffer held.
        std::memset(static_cast<void*>(&m), 0x5A, sizeof m);
        // Runs over a buffer already filled with 0x5A, so the sentinel loop at the end of the byte
        // test proves that every byte is written.
        FillDefaultTypicalMeasure(GetParam(), kGlid, m);
    }
    MeasureRecord m;
};

// Each value is checked twice, through the named field and at its raw offset, so a field that
// moves inside the struct fails here even when the named reads still agree.
TEST_P(DefaultTypicalMeasure, DescriptorAveragesAndSyncFollowTheTable) {
    const TypicalRow& row = kTypicalRows.at(GetParam());
    const AcquisitionDescriptor& a = m.descriptor;
    EXPECT_EQ(a.measureType, row.type);
    EXPECT_EQ(a.quantity, row.quantity);
    EXPECT_EQ(a.rangeType, row.range);
    EXPECT_EQ(a.resolution, row.resolution);
    EXPECT_EQ(a.window, row.window);
    EXPECT_EQ(a.param1, row.lower);
    EXPECT_EQ(a.param2, row.upper);
    EXPECT_EQ(a.param3, row.third);
    EXPECT_EQ(m.averages, row.averages);
    EXPECT_EQ(m.sync, row.sync);

    // The instrument reads the same values at fixed offsets.
    EXPECT_EQ(Bytes(&m)[136], row.type);
    EXPECT_EQ(Bytes(&m)[137], row.quantity);
    EXPECT_EQ(Bytes(&m)[138], row.range);
    EXPECT_EQ(Bytes(&m)[139], row.resolution);
    EXPECT_EQ(Bytes(&m)[140], row.window);
    // Bytes 141-143 between the window byte and the first float are padding that the fill leaves
    // at 0xFF.
    EXPECT_EQ(At<float>(&m, 144), row.lower);
    EXPECT_EQ(At<float>(&m, 148), row.upper);
    EXPECT_EQ(At<float>(&m, 152), row.third);
    EXPECT_EQ(At<uint16_t>(&m, 162), row.averages);
    EXPECT_EQ(Bytes(&m)[164], row.sync);
}

// Ids are 1-based and the list position 0-based: position 0 puts 1 at offsets 4 and 32 and puts 0
// in byte 3.
TEST_P(DefaultTypicalMeasure, IdentityAndPositionInTheList) {
    const int position = GetParam();
    EXPECT_EQ(At<uint16_t>(&m, 4), position + 1);
    EXPECT_EQ(At<uint16_t>(&m, 32), position + 1);
    EXPECT_EQ(m.typicalMeasure(), position + 1);
    EXPECT_EQ(Bytes(&m)[3], position);
    EXPECT_EQ(Bytes(&m)[2], 0xFF);
    EXPECT_EQ(At<uint64_t>(&m, 8), kGlid);
    // Little-endian storage: bytes 8-11 hold the low 32 bits, 0x9ABCDEF0.
    EXPECT_EQ(At<uint32_t>(&m, 8), 0x9ABCDEF0u);  // low half first
    // Four uint16 slots at 24, 26, 28 and 30 all hold kNoId.
    for (size_t slot = 24; slot < 32; slot += 2) EXPECT_EQ(At<uint16_t>(&m, slot), kNoId) << slot;
    EXPECT_EQ(At<uint16_t>(&m, 114), kNoId);
    EXPECT_EQ(At<uint16_t>(&m, 116), kNoId);
    EXPECT_EQ(At<uint16_t>(&m, 52), 0);
}

TEST_P(DefaultTypicalMeasure, NameAndDescriptionComeFromTheStringTable) {
    const int position = GetParam();
    // Names sit at 696 + position and descriptions at 712 + position, so with 16 entries each
    // range ends where the next begins; position 15 uses 711 and 727.
    const std::string name = LoadString(696 + position);
    const std::string description = LoadString(712 + position);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(ReadText(m.name), name);
    // A description that does not fit is cut to kDescriptionSize - 1 characters, counted in code
    // page 1251, which leaves room for the terminator; the stored bytes must then be a prefix of
    // the translation.
    if (CheckText(description, kDescriptionSize) == TextFit::Ok) {
        EXPECT_EQ(ReadText(m.description), description);
    } else {
        // A translation too long for the field keeps its beginning.
        const std::string stored = ReadText(m.description);
        EXPECT_EQ(cp1251::Length(stored), kDescriptionSize - 1);
        EXPECT_EQ(description.compare(0, stored.size(), stored), 0);
    }
    // Byte 106 lies inside the 104-113 range that the byte test expects to be zero.
    EXPECT_EQ(Bytes(&m)[106], 0) << "units designation is empty";
}

TEST_P(DefaultTypicalMeasure, LevelsAreNotSetAndFixedFieldsHoldTheirDefaults) {
    // Eight level slots, skipping 188, which holds the alarm byte; each slot must hold the
    // all-ones pattern, which IsSet also rejects.
    for (size_t offset : {180, 184, 192, 196, 200, 204, 208, 212}) {
        EXPECT_EQ(At<uint32_t>(&m, offset), kNotSetBits) << offset;
        EXPECT_FALSE(IsSet(At<float>(&m, offset))) << offset;
    }
    EXPECT_EQ(Bytes(&m)[188], kAlarmNotDefined);
    EXPECT_EQ(Bytes(&m)[160], kAveragingLinear);
    EXPECT_EQ(Bytes(&m)[165], 50);
    EXPECT_EQ(At<float>(&m, 168), 10.0f);
    EXPECT_EQ(At<float>(&m, 172), 10.0f);
    EXPECT_EQ(Bytes(&m)[120], kModeSingle);
    EXPECT_EQ(At<float>(&m, 124), 0.0f);
    EXPECT_EQ(At<float>(&m, 128), 3000.0f);
    EXPECT_EQ(At<uint32_t>(&m, 132), 100u);
}

// Splits the record into bytes the fill zeroes and bytes it leaves at 0xFF; any byte still holding
// 0x5A was never written.
TEST_P(DefaultTypicalMeasure, NamedZeroBytesAreZeroAndUnnamedBytesStayFF) {
    std::vector<size_t> zero = {156, 166, 167, 176, 177, 178, 179};
    for (size_t i = 104; i <= 113; ++i) zero.push_back(i);
    for (size_t i : zero) EXPECT_EQ(Bytes(&m)[i], 0) << "byte " << i;

    // What an append without an image would leave there; the append then
    // writes bytes 0-1, 40-46 and 48-51 itself.
    std::vector<size_t> untouched = {0, 1, 6, 7, 118, 119, 161, 157, 158, 159};
    for (size_t i = 16; i < 24; ++i) untouched.push_back(i);
    for (size_t i = 34; i < 52; ++i) untouched.push_back(i);
    for (size_t i : {121, 122, 123, 141, 142, 143, 189, 190, 191}) untouched.push_back(i);
    for (size_t i = 216; i < 236; ++i) untouched.push_back(i);
    for (size_t i : untouched) EXPECT_EQ(Bytes(&m)[i], 0xFF) << "byte " << i;

    for (size_t i = 0; i < sizeof m; ++i) EXPECT_NE(Bytes(&m)[i], 0x5A) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, DefaultTypicalMeasure,
                         ::testing::Range(0, kDefaultTypicalMeasureCount));

TEST(DefaultTypicalMeasures, NamesAreDistinct) {
    std::vector<std::string> names;
    for (int p = 0; p < kDefaultTypicalMeasureCount; ++p) {
        MeasureRecord m;
        FillDefaultTypicalMeasure(p, kGlid, m);
        names.push_back(ReadText(m.name));
    }
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(names[i], names[j]) << i << " " << j;
}

// ---------------------------------------------------------------------------
// Settings of a new database

TEST(DbSettingsDefaults, NewDatabaseBlockByteForByte) {
    // Allocated on the heap because the block reaches past offset 657000, too large for the stack.
    auto s = std::make_unique<DbSettings>();
    // 0xAB fill: an expected zero can only match if the defaults really write it.
    std::memset(static_cast<void*>(s.get()), 0xAB, sizeof *s);
    ApplyNewDatabaseDefaults(*s, kGlid, 45000.25);

    std::vector<uint8_t> expected(kDbSettingsSize, 0);
    PutAt<uint64_t>(expected.data(), 48, kGlid);
    // Seven per-quantity reference values as doubles at 56, 64, ... 104; offset 112 takes the date
    // passed to ApplyNewDatabaseDefaults.
    const double zeroDb[] = {1e-6, 1e-5, 1e-6, 1, 1, 1, 1};
    for (size_t q = 0; q < 7; ++q) PutAt<double>(expected.data(), 56 + 8 * q, zeroDb[q]);
    PutAt<double>(expected.data(), 112, 45000.25);
    const uint8_t calibration[] = {1, 0, 2, 1, 1, 1, 1};
    for (size_t q = 0; q < 7; ++q) expected[1080 + q] = calibration[q];
    expected[1088] = 2;
    PutAt<uint32_t>(expected.data(), 1208, 0x1FFF);
    // The same six ints are written twice, at 1212 and at 1236, which is 24 bytes (6 × 4) further
    // on.
    const int32_t window[] = {2049, 1, 1, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        PutAt<int32_t>(expected.data(), 1212 + 4 * i, window[i]);
        PutAt<int32_t>(expected.data(), 1236 + 4 * i, window[i]);
    }

    const uint8_t* actual = Bytes(s.get());
    size_t mismatches = 0;
    for (size_t i = 0; i < kDbSettingsSize; ++i) {
        // Every mismatch is counted, but only the first ten are reported, so a shifted block does
        // not flood the output.
        if (actual[i] != expected[i] && ++mismatches <= 10)
            ADD_FAILURE() << "byte " << i << ": " << int(actual[i]) << " != " << int(expected[i]);
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(DbSettingsLayout, ComparisonSlotsAndDatesAreIndexedByComparisonThenSlot) {
    auto s = std::make_unique<DbSettings>();
    ApplyNewDatabaseDefaults(*s, kGlid, 0);
    s->compareSlots[3][17].flags = kCompareInUse;
    s->compareSlots[3][17].ids[2] = 0x4321;
    s->compareDates[15][1023] = 44000.5;
    std::strcpy(s->compareNames[2], "Pump");
    s->dbVersion[kVersionMinor] = 2;
    s->savedSelection.kind = kNodeMeasure;

    // Slots are 32 bytes with 1024 per comparison: [3][17] is element 3089, at 2376 + 98848 =
    // 101224; its first byte holds the flags.
    EXPECT_EQ(Bytes(s.get())[2376 + 32 * (1024 * 3 + 17)], 0x10);
    // ids start 16 bytes into a slot, so ids[2] is at +20.
    EXPECT_EQ(At<uint16_t>(s.get(), 2376 + 32 * (1024 * 3 + 17) + 20), 0x4321);
    // Dates are doubles with 1024 per comparison: [15][1023] is element 16383, at 526664 + 131064
    // = 657728, ending at 657736.
    EXPECT_EQ(At<double>(s.get(), 526664 + 8 * (1024 * 15 + 1023)), 44000.5);
    // Names are 41 bytes each; comparing 5 bytes also checks the terminator.
    EXPECT_EQ(std::memcmp(Bytes(s.get()) + 1720 + 41 * 2, "Pump", 5), 0);
    EXPECT_EQ(At<int32_t>(s.get(), 657740), 2);
    EXPECT_EQ(At<uint16_t>(s.get(), 657752 + 32), kNodeMeasure);
}

// ---------------------------------------------------------------------------
// Header bytes that some tables read differently, and nested arrays

TEST(RecordLayout, HeaderReinterpretationsReadTheRightBytes) {
    // Bytes 32-33 of the header mean something different in each table: the typical measure here,
    // display flags in data sets and the route mark in schemes.
    MeasureRecord measure{};
    PutAt<uint16_t>(&measure, 32, 7);
    EXPECT_EQ(measure.typicalMeasure(), 7);
    measure.setTypicalMeasure(kNoId);
    EXPECT_EQ(At<uint16_t>(&measure, 32), kNoId);

    DataRecord data{};
    PutAt<uint16_t>(&data, 32, kDisplayFlagsUploaded);
    EXPECT_TRUE(data.checked());
    data.setDisplayFlags(kDisplayFlagsCreated);
    // kDisplayFlagsCreated is stored as 0xFF00, and checked() is true for Uploaded but false for
    // it.
    EXPECT_EQ(At<uint16_t>(&data, 32), 0xFF00);
    EXPECT_FALSE(data.checked());

    auto scheme = std::make_unique<SchemRecord>();
    scheme->setRouteMark(kRouteMarkOnRoute);
    EXPECT_EQ(At<uint16_t>(scheme.get(), 32), 1);

    ArrayRecord array{};
    // The block number is a signed 32-bit value at 36; -2 and 70000 check both its sign and its
    // width beyond 16 bits.
    PutAt<int32_t>(&array, 36, -2);
    EXPECT_EQ(array.blockNumber(), -2);
    array.setBlockNumber(70000);
    EXPECT_EQ(At<int32_t>(&array, 36), 70000);
}

TEST(RecordLayout, DataSetHasALinkOnlyWhenAllThreeIdsAreSet) {
    DataRecord data{};
    data.linkedPoint = 1;
    data.linkedMeasure = 2;
    // One kNoId among the three ids is enough to make hasLinked() false.
    data.linkedDataSet = kNoId;
    EXPECT_FALSE(data.hasLinked());
    data.linkedDataSet = 3;
    EXPECT_TRUE(data.hasLinked());
}

TEST(RecordLayout, NestedArraysFollowTheFileOrder) {
    struct Case {
        const char* what;
        std::function<void(BalanceRecord&)> set;
        size_t offset;
    };
    // Offsets follow row-major order. For example, vibration rows are 32 bytes (four 8-byte
    // elements) with phase at +4, so [2][3] is at 524 + 64 + 24 + 4 = 616.
    const std::vector<Case> cases = {
        {"vibration phase r2 k3", [](BalanceRecord& b) { b.vibration[2][3].phase = 42.5f; },
         524 + 32 * 2 + 8 * 3 + 4},
        {"level r8 k1", [](BalanceRecord& b) { b.level[8][1].level = 42.5f; }, 812 + 32 * 8 + 8},
        {"speed r5 k2", [](BalanceRecord& b) { b.speed[5][2] = 42.5f; }, 1100 + 16 * 5 + 4 * 2},
        {"trial weight m3 p1 angle", [](BalanceRecord& b) { b.trialWeight[3][1].angle = 42.5f; },
         1244 + 32 * 3 + 8 + 4},
        {"influence k1 p3", [](BalanceRecord& b) { b.influence[1][3].amplitude = 42.5f; },
         1372 + 32 + 8 * 3},
        {"resulting weight p2",
         [](BalanceRecord& b) { b.correctingWeight[kResultingWeightRow][2].mass = 42.5f; },
         1500 + 32 * 5 + 8 * 2},
        {"preset weight p3 angle", [](BalanceRecord& b) { b.presetWeight[3].angle = 42.5f; },
         1852 + 8 * 3 + 4},
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for each case, so a value written by one case cannot satisfy the
        // next.
        BalanceRecord b{};
        c.set(b);
        EXPECT_EQ(At<float>(&b, c.offset), 42.5f) << c.what;
    }

    BalanceRecord b{};
    b.attachedPoint[2] = kNoId;
    std::strcpy(b.pointDescription[3], "Bearing");
    std::strcpy(b.planeDescription[1], "Disc");
    // Two bytes per entry, so attachedPoint[2] at 128 places the array at 124.
    EXPECT_EQ(At<uint16_t>(&b, 128), kNoId);
    // Descriptions are 41-byte fields; the 8 compared bytes include the terminator.
    EXPECT_EQ(std::memcmp(Bytes(&b) + 136 + 41 * 3, "Bearing", 8), 0);
    EXPECT_EQ(std::memcmp(Bytes(&b) + 332 + 41, "Disc", 5), 0);

    auto scalar = std::make_unique<ScalarRecord>();
    scalar->tagPosition[19] = kFreeTagPosition;
    std::strcpy(scalar->tagName[5], "--------");
    std::strcpy(scalar->tagDescription[19], "last");
    // kFreeTagPosition is stored as -1.0f in a float array starting at 148.
    EXPECT_EQ(At<float>(scalar.get(), 148 + 4 * 19), -1.0f);
    // Tag names are 9 bytes, so eight dashes plus the terminator fill one completely.
    EXPECT_EQ(std::memcmp(Bytes(scalar.get()) + 308 + 9 * 5, "--------", 9), 0);
    EXPECT_EQ(std::memcmp(Bytes(scalar.get()) + 488 + 41 * 19, "last", 5), 0);

    DataRecord data{};
    data.result[kChannelB].value[5] = 42.5f;
    // 20 is value[5] of 4-byte floats, so channel B's result starts at 264.
    EXPECT_EQ(At<float>(&data, 264 + 20), 42.5f);
}

// ---------------------------------------------------------------------------
// Pictures and balancing amplitudes

TEST(SchemePicture, PixelKeepsTheTopFiveBitsOfEachComponent) {
    // 15-bit pixel with red in bits 10-14, green in 5-9 and blue in 0-4, each keeping the top five
    // bits. For (8,16,24): 1<<10, 2<<5 and 3 give 0x0443, and components under 8 vanish.
    struct Case {
        uint8_t r, g, b;
        uint16_t pixel;
    };
    const std::vector<Case> cases = {
        {255, 0, 0, 0x7C00},     {0, 255, 0, 0x03E0}, {0, 0, 255, 0x001F},
        {255, 255, 255, 0x7FFF}, {7, 7, 7, 0x0000},   {8, 16, 24, 0x0443},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFromRgb(c.r, c.g, c.b), c.pixel)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(BalanceAmplitude, FactorByConvention) {
    struct Case {
        uint8_t convention;
        float factor;
    };
    // Convention 0 gives 1/√2 and 2 doubles; every other value, including an out-of-range 255,
    // gives 1.
    const std::vector<Case> cases = {
        {0, 0.70710677f}, {1, 1.0f}, {2, 2.0f}, {3, 1.0f}, {255, 1.0f}};
    for (const Case& c : cases) EXPECT_EQ(BalanceAmplitudeFactor(c.convention), c.factor);
    // A stored peak of 10 is shown as the single-precision product.
    EXPECT_FLOAT_EQ(10.0f * BalanceAmplitudeFactor(kAmplitudeRms), 7.071068f);
}

TEST(NotSetFloat, AllBitsOneAndAnyNanIsNotSet) {
    // The not-set value is the all-ones bit pattern, which is a NaN; IsSet rejects any NaN but
    // accepts zero and negative numbers.
    EXPECT_EQ(std::bit_cast<uint32_t>(NotSet()), kNotSetBits);
    EXPECT_FALSE(IsSet(NotSet()));
    EXPECT_FALSE(IsSet(std::nanf("")));
    EXPECT_TRUE(IsSet(0.0f));
    EXPECT_TRUE(IsSet(-1.0f));
}

}  // namespace
}  // namespace tandrel
