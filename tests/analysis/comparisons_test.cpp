// Comparisons: what an addition refuses, how the slots stay in date order,
// the names of new comparisons, deletions, colours, and that all of it is
// still there after the database is closed and opened again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "analysis/Comparisons.h"
#include "platform/CodePage1251.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/StringTable.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

// The name of comparison 1 as the log shows it: a Latin C, then Cyrillic.
const std::string kFirstName = "C\u0440\u0430\u0432\u043d\u0435\u043d\u0438\u0435 1";

// The log file holds its lines in the code page of stored texts.
std::string Logged(const std::string& utf8) {
    return cp1251::FromUtf8Lossy(utf8);
}

class ComparisonsTest : public plant::PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        // The plant puts its data sets into comparison 0; these tests start empty.
        std::memset(&doc.settings().compareNames, 0, sizeof doc.settings().compareNames);
        std::memset(&doc.settings().compareSlots, 0, sizeof doc.settings().compareSlots);
        std::memset(&doc.settings().compareDates, 0, sizeof doc.settings().compareDates);
        // Colour changes are logged at the display level.
        doc.settings().logLevel = 3;
        base = StampToOleDate(RecordStamp{6, 12, 25, 0, 10, 0, 0});
    }

    // A velocity spectrum of PUMP/A/M1 recorded `minutes` after 06.12.2025 10:00.
    uint32_t Recording(int minutes) {
        const uint32_t index = doc.CreateDataSet(nullptr, glid, 1, 1, 1);
        EXPECT_NE(index, 0u);
        DataRecord* d = Data(index);
        d->descriptor.measureType = kMeasureSpectrum;
        d->descriptor.quantity = kQuantityVelocity;
        d->descriptor.rangeType = kRangeFrequency;
        d->descriptor.param1 = 0;
        d->descriptor.param2 = 1000;
        d->descriptor.param3 = 0;
        StampFromOleDate(base + minutes / 1440.0, d->hdr.stamp);
        return index;
    }
    DataRecord* Data(uint32_t index) { return doc.table(Table::Data).Get<DataRecord>(index); }
    DbSettings& settings() { return doc.settings(); }

    // The data set IDs of the slots in use of a comparison, in slot order.
    std::vector<uint16_t> Entries(int c) {
        std::vector<uint16_t> ids;
        for (const ObjectKey& slot : settings().compareSlots[c])
            if (slot.flags & kCompareInUse) ids.push_back(slot.ids[3]);
        return ids;
    }
    uint16_t IdOf(uint32_t index) { return Data(index)->hdr.id; }

    // Every comparison with a synthetic entry (a data set that does not exist).
    void FillAllComparisons() {
        for (int c = 0; c < kComparisonCount; ++c) {
            ObjectKey key = MakeKeyFromIds(3, glid, {1, 1, 1, 0x7000});
            key.flags = kCompareSlotFilled;
            settings().compareSlots[c][0] = key;
            settings().compareDates[c][0] = base;
            std::snprintf(settings().compareNames[c], kComparisonNameSize, "CMP-%d", c);
        }
    }

    double base = 0;
};

TEST_F(ComparisonsTest, NewComparisonIsNamedAndHoldsTheRecordingTicked) {
    const uint32_t first = Recording(0);
    CompareResult r = CompareResult::NoData;
    EXPECT_EQ(AddToNewComparison(doc, first, &r), 0);
    EXPECT_EQ(r, CompareResult::Added);

    // The stored name is code-page text whose first letter is a Latin C.
    const std::string stored = settings().compareNames[0];
    EXPECT_EQ(stored, cp1251::FromUtf8Lossy(kFirstName));
    EXPECT_EQ(stored[0], 'C');
    const ObjectKey& slot = settings().compareSlots[0][0];
    EXPECT_EQ(slot.flags, 0x30);
    EXPECT_EQ(slot.glid, glid);
    EXPECT_EQ(std::vector<uint16_t>(slot.ids, slot.ids + 4),
              (std::vector<uint16_t>{1, 1, 1, IdOf(first)}));
    EXPECT_DOUBLE_EQ(settings().compareDates[0][0], StampToOleDate(Data(first)->hdr.stamp));
    EXPECT_EQ(FindComparisonData(doc, 0, 0), first);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(
        NewLogLines(),
        std::vector<std::string>{Logged(FormatText(
            "Add data to compare '%s', data='06.12.2025 10:00:00', GLID=0x%016llx, "
            "ID=0x0001/0x0001/0x0001/0x%04x",
            kFirstName.c_str(), static_cast<unsigned long long>(glid), unsigned{IdOf(first)}))});

    // The next new comparison is the second one, numbered 2.
    const uint32_t other = Recording(5);
    EXPECT_EQ(AddToNewComparison(doc, other), 1);
    EXPECT_EQ(ReadText(settings().compareNames[1]),
              "C\u0440\u0430\u0432\u043d\u0435\u043d\u0438\u0435 2");
}

TEST_F(ComparisonsTest, AnEmptyComparisonWithoutANameGetsTheDefaultOne) {
    EXPECT_EQ(AddToComparison(doc, 4, Recording(0)), CompareResult::Added);
    EXPECT_EQ(ReadText(settings().compareNames[4]),
              "C\u0440\u0430\u0432\u043d\u0435\u043d\u0438\u0435 5");
    std::strcpy(settings().compareNames[5], "MINE");
    EXPECT_EQ(AddToComparison(doc, 5, Recording(1)), CompareResult::Added);
    EXPECT_STREQ(settings().compareNames[5], "MINE");
}

TEST_F(ComparisonsTest, DefaultNameReadsInTheInterfaceLanguageAndStaysStored) {
    EXPECT_EQ(AddToNewComparison(doc, Recording(0)), 0);
    std::strcpy(settings().compareNames[1], "MINE^");
    const std::string stored(settings().compareNames[0]);
    struct Case {
        Language language;
        int comparison;
        std::string shown;
    };
    const Case cases[] = {
        {Language::English, 0, "Comparison 1"},
        {Language::Russian, 0, "C\u0440\u0430\u0432\u043d\u0435\u043d\u0438\u0435 1"},
        {Language::English, 1, "MINE\u00B2"},
        {Language::Russian, 1, "MINE\u00B2"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(ComparisonShownName(settings(), c.comparison), c.shown) << c.comparison;
    }
    SetLanguage(Language::English);
    EXPECT_EQ(std::string(settings().compareNames[0]), stored);
}

struct Refusal {
    const char* name;
    std::function<void(AcquisitionDescriptor&)> change;  // applied to the second recording
    bool sameRecording;                                  // add the first one again instead
    CompareResult expected;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class ComparisonRefusalTest : public ComparisonsTest,
                              public ::testing::WithParamInterface<Refusal> {};

TEST_P(ComparisonRefusalTest, RefusedAdditionChangesNothing) {
    const Refusal& c = GetParam();
    const uint32_t first = Recording(0);
    ASSERT_EQ(AddToComparison(doc, 0, first), CompareResult::Added);
    uint32_t second = first;
    if (!c.sameRecording) {
        second = Recording(10);
        c.change(Data(second)->descriptor);
    }
    const auto logBeforeAdd = NewLogLines();
    std::vector<uint8_t> before(sizeof settings().compareSlots[0]);
    std::memcpy(before.data(), settings().compareSlots[0], before.size());

    EXPECT_EQ(AddToComparison(doc, 0, second), c.expected);
    EXPECT_EQ(CompareMessageId(c.expected) != 0, c.expected != CompareResult::Added);
    if (c.expected == CompareResult::Added) {
        EXPECT_EQ(Entries(0).size(), 2u);
        return;
    }
    EXPECT_EQ(std::memcmp(before.data(), settings().compareSlots[0], before.size()), 0);
    EXPECT_EQ(NewLogLines(), logBeforeAdd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComparisonRefusalTest,
    ::testing::Values(
        Refusal{"Characteristic", [](AcquisitionDescriptor& d) { d.mode = kModeCharacteristic; },
                false, CompareResult::Refused408},
        Refusal{"StartUp", [](AcquisitionDescriptor& d) { d.mode = kModeStartStop; }, false,
                CompareResult::Refused408},
        Refusal{"SameRecordingTwice", {}, true, CompareResult::Refused409},
        Refusal{"OtherFrequencyRange", [](AcquisitionDescriptor& d) { d.param2 = 500; }, false,
                CompareResult::Refused410},
        Refusal{"OtherUpperFrequency", [](AcquisitionDescriptor& d) { d.param1 = 10; }, false,
                CompareResult::Refused410},
        Refusal{"OtherDuration", [](AcquisitionDescriptor& d) { d.param3 = 400; }, false,
                CompareResult::Refused410},
        Refusal{"OtherQuantity",
                [](AcquisitionDescriptor& d) { d.quantity = kQuantityAcceleration; }, false,
                CompareResult::Refused410},
        Refusal{"OtherMeasureType",
                [](AcquisitionDescriptor& d) { d.measureType = kMeasureWaveform; }, false,
                CompareResult::Refused410},
        Refusal{"OtherRangeType", [](AcquisitionDescriptor& d) { d.rangeType = kRangeEnvelope; },
                false, CompareResult::Refused410},
        // Parameters that only other kinds of measure use do not part recordings.
        Refusal{"OtherResolution", [](AcquisitionDescriptor& d) { d.resolution = 3; }, false,
                CompareResult::Added}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ComparisonsTest, UnsetParametersOfBothRecordingsAgree) {
    const float unset = std::numeric_limits<float>::quiet_NaN();
    const uint32_t first = Recording(0);
    const uint32_t second = Recording(1);
    Data(first)->descriptor.param3 = unset;
    Data(second)->descriptor.param3 = unset;
    ASSERT_EQ(AddToComparison(doc, 0, first), CompareResult::Added);
    EXPECT_EQ(AddToComparison(doc, 0, second), CompareResult::Added);
}

TEST_F(ComparisonsTest, ParametersComeFromTheFirstRecordingStillThere) {
    const uint32_t gone = Recording(0);
    ASSERT_EQ(AddToComparison(doc, 0, gone), CompareResult::Added);
    ASSERT_EQ(AddToComparison(doc, 0, Recording(1)), CompareResult::Added);
    // The first recording is deleted (its slot not yet swept) and had other
    // parameters: the second one's are what count now.
    Data(gone)->descriptor.param2 = 4000;
    ASSERT_TRUE(doc.table(Table::Data).SetValidFlag(gone, 0));
    EXPECT_EQ(AddToComparison(doc, 0, Recording(2)), CompareResult::Added);
}

TEST_F(ComparisonsTest, SameIdsAtAnotherDateAreAnotherRecording) {
    const uint32_t index = Recording(0);
    ASSERT_EQ(AddToComparison(doc, 0, index), CompareResult::Added);
    // The data set ID was given again after a deletion: same key, new date.
    StampFromOleDate(base + 1.0, Data(index)->hdr.stamp);
    EXPECT_EQ(AddToComparison(doc, 0, index), CompareResult::Added);
}

TEST_F(ComparisonsTest, NothingHappensWithoutARecordingOrAComparison) {
    EXPECT_EQ(AddToComparison(doc, 0, 0), CompareResult::NoData);
    EXPECT_EQ(AddToComparison(doc, 0, 0xFFFFFF), CompareResult::NoData);
    EXPECT_EQ(AddToComparison(doc, 16, Recording(0)), CompareResult::NoData);
    EXPECT_EQ(AddToComparison(doc, -1, Recording(0)), CompareResult::NoData);
    CompareResult r = CompareResult::Added;
    EXPECT_EQ(AddToNewComparison(doc, 0, &r), -1);
    EXPECT_EQ(r, CompareResult::NoData);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(ComparisonsTest, The1025thEntryDoesNothing) {
    for (int s = 0; s < kComparisonSlots; ++s) {
        ObjectKey key = MakeKeyFromIds(3, glid, {1, 1, 1, static_cast<uint16_t>(0x1000 + s)});
        key.flags = kCompareSlotFilled;
        settings().compareSlots[3][s] = key;
        settings().compareDates[3][s] = base + s;
    }
    std::vector<uint8_t> before(sizeof settings().compareSlots[3]);
    std::memcpy(before.data(), settings().compareSlots[3], before.size());
    EXPECT_EQ(AddToComparison(doc, 3, Recording(0)), CompareResult::Full);
    EXPECT_EQ(CompareMessageId(CompareResult::Full), 0u);
    EXPECT_EQ(std::memcmp(before.data(), settings().compareSlots[3], before.size()), 0);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(ComparisonsTest, The17thNewComparisonDoesNothing) {
    FillAllComparisons();
    CompareResult r = CompareResult::Added;
    EXPECT_EQ(AddToNewComparison(doc, Recording(0), &r), -1);
    EXPECT_EQ(r, CompareResult::Full);
    for (int c = 0; c < kComparisonCount; ++c) {
        EXPECT_EQ(Entries(c).size(), 1u);
        EXPECT_EQ(ReadText(settings().compareNames[c]), FormatText("CMP-%d", c));
    }
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(ComparisonsTest, RefusedNewComparisonKeepsItsOldName) {
    std::strcpy(settings().compareNames[0], "OLD");
    const uint32_t characteristic = Recording(0);
    Data(characteristic)->descriptor.mode = kModeCharacteristic;
    CompareResult r = CompareResult::Added;
    EXPECT_EQ(AddToNewComparison(doc, characteristic, &r), -1);
    EXPECT_EQ(r, CompareResult::Refused408);
    EXPECT_STREQ(settings().compareNames[0], "OLD");
}

TEST_F(ComparisonsTest, SlotsStayInDateOrderAroundAFreedSlot) {
    const uint32_t at20 = Recording(20);
    const uint32_t at0 = Recording(0);
    const uint32_t at10 = Recording(10);
    for (uint32_t index : {at20, at0, at10})
        ASSERT_EQ(AddToComparison(doc, 0, index), CompareResult::Added);
    EXPECT_EQ(Entries(0), (std::vector<uint16_t>{IdOf(at0), IdOf(at10), IdOf(at20)}));

    // The freed slot keeps its place; the others do not move up.
    ASSERT_TRUE(DeleteFromComparison(doc, 0, 1));
    EXPECT_FALSE(settings().compareSlots[0][1].flags & kCompareInUse);
    EXPECT_EQ(settings().compareDates[0][1], 0.0);
    EXPECT_EQ(ComparisonPosition(settings(), 0, 2), 1);
    EXPECT_EQ(ComparisonPosition(settings(), 0, 1), -1);

    // A later recording fills the hole and is sorted behind the newest.
    const uint32_t at30 = Recording(30);
    const uint32_t at5 = Recording(5);
    ASSERT_EQ(AddToComparison(doc, 0, at30), CompareResult::Added);
    ASSERT_EQ(AddToComparison(doc, 0, at5), CompareResult::Added);
    EXPECT_EQ(Entries(0), (std::vector<uint16_t>{IdOf(at0), IdOf(at5), IdOf(at20), IdOf(at30)}));
    const auto& dates = settings().compareDates[0];
    for (int s = 1; s < 4; ++s) EXPECT_LT(dates[s - 1], dates[s]) << s;
}

TEST_F(ComparisonsTest, DeletingDataFromAComparisonLogsTheSlot) {
    ASSERT_EQ(AddToNewComparison(doc, Recording(0)), 0);
    ASSERT_EQ(AddToComparison(doc, 0, Recording(1)), CompareResult::Added);
    const size_t before = NewLogLines().size();
    EXPECT_TRUE(DeleteFromComparison(doc, 0, 1));
    EXPECT_FALSE(DeleteFromComparison(doc, 0, 1));  // already free
    EXPECT_FALSE(DeleteFromComparison(doc, 0, kComparisonSlots));
    EXPECT_FALSE(DeleteFromComparison(doc, kComparisonCount, 0));
    const auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), Logged("Delete data 1 from compare '" + kFirstName + "'"));
    EXPECT_EQ(Entries(0).size(), 1u);
}

TEST_F(ComparisonsTest, DeletingAComparisonEmptiesItForTheNextNewOne) {
    ASSERT_EQ(AddToNewComparison(doc, Recording(0)), 0);
    ASSERT_EQ(AddToComparison(doc, 0, Recording(1)), CompareResult::Added);
    ASSERT_EQ(AddToNewComparison(doc, Recording(2)), 1);
    std::strcpy(settings().compareNames[0], "PUMP");
    doc.SetModified(false);

    EXPECT_TRUE(DeleteComparison(doc, 0));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(NewLogLines().back(), "Delete compare 'PUMP'");
    EXPECT_TRUE(Entries(0).empty());
    for (double d : settings().compareDates[0]) ASSERT_EQ(d, 0.0);
    EXPECT_EQ(Entries(1).size(), 1u);
    EXPECT_FALSE(DeleteComparison(doc, 0));  // nothing left
    EXPECT_FALSE(DeleteComparison(doc, 16));

    // The emptied comparison is the first without entries again, renamed.
    EXPECT_EQ(FirstEmptyComparison(settings()), 0);
    EXPECT_EQ(AddToNewComparison(doc, Recording(3)), 0);
    EXPECT_EQ(ReadText(settings().compareNames[0]), kFirstName);
}

TEST_F(ComparisonsTest, ComparisonsComeBackWithTheDatabase) {
    const uint32_t first = Recording(0);
    const uint32_t second = Recording(1);
    ASSERT_EQ(AddToNewComparison(doc, second), 0);
    ASSERT_EQ(AddToComparison(doc, 0, first), CompareResult::Added);
    const uint16_t firstId = IdOf(first);
    const uint16_t secondId = IdOf(second);
    Reopen();
    EXPECT_EQ(Entries(0), (std::vector<uint16_t>{firstId, secondId}));
    EXPECT_EQ(ReadText(settings().compareNames[0]), kFirstName);
    EXPECT_NE(FindComparisonData(doc, 0, 0), 0u);
    EXPECT_NE(FindComparisonData(doc, 0, 1), 0u);
}

TEST_F(ComparisonsTest, ColourIndexWrapsInsideTheColourList) {
    struct Case {
        int position;
        bool linked;
        int index;
    };
    // The cycle of 16 is the tree's and the view's, never past the 20 colours.
    for (const Case& c : std::vector<Case>{{0, false, 50},
                                           {15, false, 65},
                                           {16, false, 50},
                                           {19, false, 53},
                                           {1023, false, 65},
                                           {1023, true, 85},
                                           {33, true, 71},
                                           {-1, false, 50}}) {
        EXPECT_EQ(ComparisonColourIndex(c.position, c.linked), c.index) << c.position;
        EXPECT_EQ(ComparisonColour(Settings(), c.position, c.linked), Settings().color(c.index))
            << c.position;
    }
}

TEST_F(ComparisonsTest, ChangingAColourTouchesOnlyItsEntryAndLogsIt) {
    ProgramSettings s;
    std::vector<uint32_t> before;
    for (int i = 0; i < ProgramSettings::kColorCount; ++i) before.push_back(s.color(i));
    SetComparisonColour(doc, s, 1023, false, 0x00030201);
    SetComparisonColour(doc, s, 2, true, 0x00112233);
    for (int i = 0; i < ProgramSettings::kColorCount; ++i) {
        const uint32_t expected = i == 65 ? 0x00030201u : i == 72 ? 0x00112233u : before[i];
        EXPECT_EQ(s.color(i), expected) << i;
    }
    EXPECT_TRUE(s.changed());
    const auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Change compare color 1023, RGB(1,2,3)");
    EXPECT_EQ(lines[1], "Change compare link color 2, RGB(51,34,17)");
}

}  // namespace
}  // namespace tandrel
