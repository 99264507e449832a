// The data filter: which kinds of measurement each mask bit lets through, the
// edges of the time window, and the pane's changes of the state (which must
// never lose bits the pane does not show).
#include "editing/DataFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/record_values.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::Stamp;

// Settings of a new database, so each filter test starts from the default mask with no time window
// in force.
std::unique_ptr<DbSettings> FilterSettings() {
    auto s = std::make_unique<DbSettings>();
    ApplyNewDatabaseDefaults(*s, 0x1234, 45000.0);
    return s;
}

// Writes a bound straight into its six stored fields, year to second, with none of
// SetFilterBound's checks. A test can therefore store any value, the not-set year 2049 included.
void SetBound(DbSettings& s, FilterBound bound, const FilterTime& t) {
    int32_t* f = bound == FilterBound::Start ? s.filterStart : s.filterEnd;
    const int32_t v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) f[i] = v[i];
}

struct TypeCase {
    uint8_t type;
    uint8_t range;
    uint32_t bit;  // 0: passes under no mask
};

// Every mask bit with each measure type and range it governs.
const std::vector<TypeCase> kTypeCases = {
    {kMeasureManual, 0, kFilterManual},
    {kMeasureManual, 7, kFilterManual},  // the range means nothing outside spectra and waveforms
    {kMeasureOverall, 1, kFilterOverall},
    {kMeasurePeakFactor, 0, kFilterPeakFactor},
    {kMeasureExcess, 1, kFilterExcess},
    {kMeasureAmplitudePhase, 2, kFilterAmplitudePhase},
    {kMeasureSpectrum, 0, kFilterSpectra},
    {kMeasureSpectrum, 1, kFilterSpectra},
    {kMeasureSpectrum, 2, kFilterSpectra},
    {kMeasureSpectrum, 3, kFilterEnvelopeSpectra},
    {kMeasureSpectrum, 4, kFilterThirdOctave},
    {kMeasureSpectrum, 5, 0},
    {kMeasureWaveform, 0, kFilterWaveform},
    {kMeasureWaveform, 1, kFilterWaveform},
    {kMeasureWaveform, 2, kFilterWaveform},
    {kMeasureWaveform, 3, kFilterEnvelopeWaveform},
    {kMeasureWaveform, 4, 0},
    {7, 0, kFilterType7},
    {8, 0, kFilterType8},
    {9, 3, kFilterType9},
    {10, 0, 0},
    {255, 0, 0},
};

// Three masks show that each kind depends on exactly its bit: all bits let it through, its bit
// alone lets it through, and all but its bit hold it back. A case with bit 0, such as spectrum
// range 5 or type 10, is held back even by the full mask.
TEST(DataFilterRule, EachMaskBitLetsThroughExactlyItsKindOfMeasurement) {
    auto s = FilterSettings();
    for (const auto& c : kTypeCases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " range " << int(c.range));
        s->filterMask = 0xFFFFFFFF;
        EXPECT_EQ(PassesDataFilter(*s, c.type, c.range), c.bit != 0);
        if (!c.bit) continue;
        s->filterMask = c.bit;
        EXPECT_TRUE(PassesDataFilter(*s, c.type, c.range));
        s->filterMask = 0xFFFFFFFF & ~c.bit;
        EXPECT_FALSE(PassesDataFilter(*s, c.type, c.range));
    }
}

// A new database's mask is kFilterAllTypes with no in-force bit, so dates from 2000 to 2255 all
// pass. Only kinds with no bit are hidden.
TEST(DataFilterRule, ANewDatabaseShowsEveryKnownKindWhateverItsDate) {
    auto s = FilterSettings();
    EXPECT_EQ(s->filterMask, kFilterAllTypes);
    const RecordStamp dates[] = {Stamp(2000, 1, 1, 0, 0, 0), Stamp(2024, 7, 15, 12, 0, 0),
                                 Stamp(2255, 12, 31, 23, 59, 59)};
    for (const auto& c : kTypeCases)
        for (const RecordStamp& d : dates)
            EXPECT_EQ(PassesDataFilter(*s, c.type, c.range, &d), c.bit != 0)
                << int(c.type) << "/" << int(c.range);
}

TEST(DataFilterRule, TheTimeWindowIncludesBothEdgesToTheSecond) {
    const FilterTime start{2015, 3, 1, 10, 0, 0};
    const FilterTime end{2015, 6, 30, 18, 30, 0};
    // A stored year of 2049 marks a bound as not set. The cases show it reads as 2010-01-01 for a
    // start and as 2049-01-01 00:00:00 for an end.
    const FilterTime notSet{2049, 1, 1, 0, 0, 0};
    struct Case {
        const char* what;
        uint32_t window;  // in-force bits
        FilterTime start, end;
        RecordStamp stamp;
        bool passes;
    };
    // The in-force bits are set apart from the dates, so a window can be stored and still not
    // apply.
    const uint32_t both = kFilterStartInForce | kFilterEndInForce;
    const std::vector<Case> cases = {
        {"exactly at the start", both, start, end, Stamp(2015, 3, 1, 10, 0, 0), true},
        {"a second before the start", both, start, end, Stamp(2015, 3, 1, 9, 59, 59), false},
        {"a day before the start, later in the day", both, start, end, Stamp(2015, 2, 28, 23, 0, 0),
         false},
        {"exactly at the end", both, start, end, Stamp(2015, 6, 30, 18, 30, 0), true},
        {"a second after the end", both, start, end, Stamp(2015, 6, 30, 18, 30, 1), false},
        {"a day after the end, earlier in the day", both, start, end, Stamp(2015, 7, 1, 0, 0, 0),
         false},
        {"inside", both, start, end, Stamp(2015, 4, 10, 3, 0, 0), true},
        {"before the start, start not in force", kFilterEndInForce, start, end,
         Stamp(2001, 1, 1, 0, 0, 0), true},
        {"after the end, end not in force", kFilterStartInForce, start, end,
         Stamp(2040, 1, 1, 0, 0, 0), true},
        {"window set but not in force", 0, start, end, Stamp(2001, 1, 1, 0, 0, 0), true},
        {"start not set: from 2010-01-01", kFilterStartInForce, notSet, end,
         Stamp(2010, 1, 1, 0, 0, 0), true},
        {"start not set: nothing before 2010", kFilterStartInForce, notSet, end,
         Stamp(2009, 12, 31, 23, 59, 59), false},
        {"end not set: up to 2049-01-01", kFilterEndInForce, start, notSet,
         Stamp(2049, 1, 1, 0, 0, 0), true},
        {"end not set: nothing after 2049-01-01", kFilterEndInForce, start, notSet,
         Stamp(2049, 1, 1, 0, 0, 1), false},
        {"the last settable end year",
         kFilterEndInForce,
         start,
         {2048, 12, 31, 23, 59, 59},
         Stamp(2049, 1, 1, 0, 0, 0),
         false},
    };
    auto s = FilterSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The full type mask plus the case's in-force bits, so only the window decides the first
        // check.
        s->filterMask = kFilterAllTypes | c.window;
        SetBound(*s, FilterBound::Start, c.start);
        SetBound(*s, FilterBound::End, c.end);
        EXPECT_EQ(PassesDataFilter(*s, kMeasureOverall, 0, &c.stamp), c.passes);
        // Measures have no stamp: the window never hides one.
        EXPECT_TRUE(PassesDataFilter(*s, kMeasureOverall, 0));
        // The window never lets through a type the mask hides.
        s->filterMask = kFilterSpectra | c.window;
        EXPECT_FALSE(PassesDataFilter(*s, kMeasureOverall, 0, &c.stamp));
    }
}

// Only envelope spectra pass, and the start bound is in force. The measure is judged by its
// descriptor alone; the data set is also judged by its stamp, which passes on the start second and
// fails one second before it.
TEST(DataFilterRule, RecordsAreTestedByTheirDescriptorAndDataSetsByTheirStamp) {
    auto s = FilterSettings();
    s->filterMask = kFilterEnvelopeSpectra | kFilterStartInForce;
    SetBound(*s, FilterBound::Start, {2020, 5, 1, 0, 0, 0});

    MeasureRecord m{};
    m.descriptor.measureType = kMeasureSpectrum;
    m.descriptor.rangeType = kRangeEnvelope;
    EXPECT_TRUE(PassesDataFilter(*s, m));
    m.descriptor.rangeType = kRangeStandard;
    EXPECT_FALSE(PassesDataFilter(*s, m));

    DataRecord d{};
    d.descriptor.measureType = kMeasureSpectrum;
    d.descriptor.rangeType = kRangeEnvelope;
    d.hdr.stamp = Stamp(2020, 5, 1, 0, 0, 0);
    EXPECT_TRUE(PassesDataFilter(*s, d));
    d.hdr.stamp = Stamp(2020, 4, 30, 23, 59, 59);
    EXPECT_FALSE(PassesDataFilter(*s, d));
}

// The pane's operations on an open database, with the log at its fullest.
class DataFilterPane : public testing::DatabaseFixture {
  protected:
    // A saved new database with modification cleared, so IsModified in each test reflects only
    // what that test changed.
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        doc.settings().logLevel = 3;
        doc.SetModified(false);
    }

    // The newest message in the database's log file, or an empty string when it holds none.
    std::string LastLogLine() {
        const auto messages = testing::LogMessages(dir.file("plant.track"));
        return messages.empty() ? std::string() : messages.back();
    }

    ScopedClockOverride clock{1765000000};  // 2025-12-06 05:46:40
};

TEST_F(DataFilterPane, TogglingAnItemChangesItsBitAndNoOther) {
    // Bits without an item: manual entry, types 7..9 and the unused high ones.
    const uint32_t hidden = kFilterManual | kFilterType7 | kFilterType8 | kFilterType9 | 0x4000;
    // Each item is toggled against two backgrounds: every type bit with an unused bit and the
    // start in force, and only the bits that have no item. Clearing the item's bit first makes
    // switching it on a real change. The masks after on and after off must then differ from the
    // background only in that bit.
    for (const FilterItem& item : kFilterItems) {
        SCOPED_TRACE(item.value);
        for (const uint32_t others : {kFilterAllTypes | 0x4000u | kFilterStartInForce, hidden}) {
            doc.settings().filterMask = others & ~item.value;
            doc.SetModified(false);
            ASSERT_FALSE(FilterItemChecked(doc.settings(), item));
            EXPECT_TRUE(ToggleFilterItem(doc, item.value, true));
            EXPECT_EQ(doc.settings().filterMask, (others & ~item.value) | item.value);
            EXPECT_TRUE(FilterItemChecked(doc.settings(), item));
            EXPECT_TRUE(doc.IsModified());
            EXPECT_TRUE(ToggleFilterItem(doc, item.value, false));
            EXPECT_EQ(doc.settings().filterMask, others & ~item.value);
            // The line logged by switching the item back off, with the new mask in hex of at least
            // four digits.
            EXPECT_EQ(LastLogLine(),
                      LogFormat("Change mask filter data, new mask=0x%04x", others & ~item.value));
        }
    }
    // Asking for the state the item already has must return false and must not mark the database
    // modified.
    doc.SetModified(false);
    const uint32_t mask = doc.settings().filterMask;
    EXPECT_FALSE(ToggleFilterItem(doc, kFilterOverall, (mask & kFilterOverall) != 0));
    EXPECT_FALSE(doc.IsModified());
}

// SelectAllFilterTypes sets or clears only kFilterAllTypes. Both in-force bits and the unused
// 0x8000 survive either way, and each change logs the new mask.
TEST_F(DataFilterPane, AllTypesOnOrOffLeavesTheTimeWindowAlone) {
    const uint32_t window = kFilterStartInForce | kFilterEndInForce;
    doc.settings().filterMask = kFilterSpectra | window | 0x8000;
    SelectAllFilterTypes(doc, true);
    EXPECT_EQ(doc.settings().filterMask, kFilterAllTypes | window | 0x8000);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(LastLogLine(), "Change mask filter data, new mask=0x30009fff");
    SelectAllFilterTypes(doc, false);
    EXPECT_EQ(doc.settings().filterMask, window | 0x8000);
}

// A new database has neither bound set, so both window items read NOT DEFINED and are unchecked,
// while every type item is checked. Once a start is stored, its label shows day/month/year with
// seconds and a trailing space.
TEST_F(DataFilterPane, LabelsShowTheWindowEndsOrThatTheyAreNotSet) {
    const DbSettings& s = doc.settings();
    EXPECT_EQ(FilterItemLabel(s, kFilterItems[0]), "from NOT DEFINED");
    EXPECT_EQ(FilterItemLabel(s, kFilterItems[1]), "till NOT DEFINED");
    EXPECT_EQ(FilterItemLabel(s, kFilterItems[2]), "Overall level");
    EXPECT_EQ(FilterItemLabel(s, kFilterItems[10]), "Envelope waveform");
    for (const FilterItem& item : kFilterItems)
        EXPECT_EQ(FilterItemChecked(s, item), item.value <= kFilterAllTypes) << item.value;

    SetBound(doc.settings(), FilterBound::Start, {2015, 3, 1, 9, 5, 7});
    EXPECT_EQ(FilterItemLabel(s, kFilterItems[0]), "from 01/03/2015 09:05:07 ");
}

TEST_F(DataFilterPane, SettingAnEndOfTheWindow) {
    // An end that is not set starts the date dialog at today 23:59:59.
    EXPECT_EQ(FilterBoundForEditing(doc.settings(), FilterBound::End),
              (FilterTime{2025, 12, 6, 23, 59, 59}));

    // With no start set, any end can be chosen, also one before today.
    FilterBoundResult r = SetFilterBound(doc, FilterBound::End, {2015, 6, 30, 18, 30, 0});
    // Only the date changes: the mask gains no in-force bit, so the window stays off until its
    // item is toggled.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.settings().filterMask, kFilterAllTypes) << "editing a date switches nothing on";
    EXPECT_EQ(LastLogLine(), "Set new end filter time as 42185.770833");

    // A start one second after the end is refused, with the end in the message. A start exactly on
    // the end is accepted.
    r = SetFilterBound(doc, FilterBound::Start, {2015, 6, 30, 18, 30, 1});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, LoadString(157) + " - 30/06/2015 18:30:00!");
    ASSERT_TRUE(SetFilterBound(doc, FilterBound::Start, {2015, 6, 30, 18, 30, 0}).ok)
        << "an empty window is allowed";
    EXPECT_EQ(LastLogLine(), "Set new start filter time as 42185.770833");

    // The end is now checked against the start just set, so one second earlier is refused in the
    // same way.
    r = SetFilterBound(doc, FilterBound::End, {2015, 6, 30, 18, 29, 59});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, LoadString(154) + " - 30/06/2015 18:30:00!");

    // Stored years above the last one would read back as "not set".
    ASSERT_TRUE(SetFilterBound(doc, FilterBound::End, {2070, 1, 1, 0, 0, 0}).ok);
    // An end of 2070 is accepted but stored so that it reads back as 2048-01-01 00:00:00, not as
    // the date asked for.
    EXPECT_EQ(ReadFilterBound(doc.settings(), FilterBound::End), (FilterTime{2048, 1, 1, 0, 0, 0}));

    // 29 February of a non-leap year, month 13 and hour 24 are each refused as not a valid date,
    // while 29 February 2016 is accepted.
    for (const FilterTime& bad :
         {FilterTime{2015, 2, 29, 0, 0, 0}, FilterTime{2016, 13, 1, 0, 0, 0},
          FilterTime{2016, 1, 1, 24, 0, 0}}) {
        r = SetFilterBound(doc, FilterBound::Start, bad);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("not a valid date"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(SetFilterBound(doc, FilterBound::Start, {2016, 2, 29, 0, 0, 0}).ok);
}

}  // namespace
}  // namespace tandrel
