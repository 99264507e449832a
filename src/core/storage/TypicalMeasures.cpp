#include "storage/TypicalMeasures.h"

#include <cstring>
#include <string>

#include "platform/CodePage1251.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

struct TypicalDefaults {
    uint8_t measureType;
    uint8_t quantity;
    uint8_t rangeType;
    uint8_t resolution;
    uint8_t window;
    float param1;
    float param2;
    float param3;
    uint16_t averages;
    uint8_t sync;
};

// One row per typical measure, in list order, with its English name. Type,
// quantity and range are MeasureType, Quantity and RangeType values.
// clang-format off
constexpr TypicalDefaults kDefaults[kDefaultTypicalMeasureCount] = {
    // type, quantity, range, resolution, window, param1, param2, param3, averages, sync
    {1, 1, 0,  0, 1,    10,   1000,     0, 8, 0},  // SLS-V  overall level
    {1, 2, 1,  0, 1,    30,     80,     0, 8, 0},  // SLF-D
    {2, 1, 0,  3, 0,    50,   5000,   100, 8, 0},  // SPS-V  peak-factor
    {2, 0, 1,  0, 0,    10,    400,   300, 8, 0},  // SPT-A
    {3, 1, 0,  0, 0,    10,   1000,   100, 8, 0},  // SES-V  excess
    {3, 0, 1,  0, 0,   100,   8000,   300, 8, 0},  // SET-A
    {4, 2, 2,  0, 0,     1,      2,     0, 8, 2},  // SA1-D  amplitude/phase
    {5, 0, 0,  4, 1,   100,  10000,     0, 8, 0},  // SSS-A  spectra
    {5, 2, 1,  1, 1,     2,    500,     0, 8, 0},  // SSF-D
    {5, 2, 2,  2, 0,    20,   1000,     0, 8, 2},  // SSH-D
    {5, 0, 3,  3, 1,  2000,  25000,     2, 8, 0},  // SSE-A
    {5, 0, 4,  3, 1,  6.3f,  10000,   800, 8, 0},  // SST-A
    {6, 0, 0,  3, 0,    10,   2000,   100, 1, 0},  // SWS-A  waveforms
    {6, 1, 1, 12, 0,     2,  40000, 10000, 1, 0},  // SWF-V
    {6, 2, 2,  0, 0,    20,   5000,   200, 8, 2},  // SWH-D
    {6, 0, 3,  0, 0,  2000,  25000,   200, 1, 0},  // SWE-A
};
// clang-format on

// A translation may be longer than the field; then as much of it as fits is
// kept rather than leaving the field empty.
template <size_t N>
void WriteFittedText(char (&field)[N], const std::string& utf8) {
    if (WriteText(field, utf8) != TextFit::Ok) WriteRawText(field, N, cp1251::FromUtf8Lossy(utf8));
}

}  // namespace

void FillDefaultTypicalMeasure(int position, Glid glid, MeasureRecord& m) {
    FillDefaultTypicalMeasure(position, glid, m, CurrentLanguage());
}

void FillDefaultTypicalMeasure(int position, Glid glid, MeasureRecord& m, Language language) {
    if (position < 0 || position >= kDefaultTypicalMeasureCount) return;
    const TypicalDefaults& d = kDefaults[position];
    const auto id = static_cast<uint16_t>(position + 1);

    // Whatever is not named below is what an append without an image leaves.
    std::memset(static_cast<void*>(&m), 0xFF, sizeof m);

    m.hdr.id = id;
    m.hdr.glid = glid;
    m.hdr.qualifier = 0xFF;
    m.hdr.edited = static_cast<uint8_t>(position);  // list position in the typical measures dialog
    for (int s = 0; s < 4; ++s) m.hdr.slot[s] = kNoId;
    m.setTypicalMeasure(id);

    m.dataSetCount = 0;
    WriteFittedText(m.name, LoadString(str::kTypicalNameString + position, language));
    WriteFittedText(m.description, LoadString(str::kTypicalDescriptionString + position, language));

    m.channelA = 0;
    m.channelB = 0;
    std::memset(m.units, 0, sizeof m.units);
    m.notInterpreted113 = 0;
    m.linkedPoint = kNoId;
    m.linkedMeasure = kNoId;

    AcquisitionDescriptor& a = m.descriptor;
    a.mode = kModeSingle;
    a.characteristicStart = 0.0f;
    a.characteristicEnd = 3000.0f;
    a.characteristicPoints = 100;
    a.measureType = d.measureType;
    a.quantity = d.quantity;
    a.rangeType = d.rangeType;
    a.resolution = d.resolution;
    a.window = d.window;
    a.param1 = d.param1;
    a.param2 = d.param2;
    a.param3 = d.param3;
    a.notInterpreted36[0] = 0;

    m.averagingType = kAveragingLinear;
    m.averages = d.averages;
    m.sync = d.sync;
    m.periodRevolutions = 50;
    m.notInterpreted166[0] = 0;
    m.notInterpreted166[1] = 0;
    m.instrumentParam168 = 10.0f;
    m.instrumentParam172 = 10.0f;
    std::memset(m.notInterpreted176, 0, sizeof m.notInterpreted176);

    m.reliabilityLow = NotSet();
    m.reliabilityHigh = NotSet();
    m.alarmingType = kAlarmNotDefined;
    for (int n = 1; n <= 4; ++n) m.setLevel(n, NotSet());
    m.relativeAlarm = NotSet();
    m.relativeWarning = NotSet();
}

}  // namespace tandrel
