// The data text, its CSV form and the universal file records of what the
// analysis view shows, against texts written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "analysis/DataExport.h"
#include "analysis/SpectrumUnits.h"
#include "analysis/ThirdOctave.h"
#include "analysis/Uff58.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// This builds an OLE date for a given day and time within one fixed month and year. The texts
// expect it written day/month/year with a 24-hour time, and the universal file writes it as day,
// month abbreviation and two-digit year.
double Date(uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
    SystemTime t;
    t.year = 2026;
    t.month = 12;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return ToOleDate(t);
}

// This builds an acceleration spectrum whose abscissa runs from 0 in steps of 25 Hz: five samples
// give x1 = 25 × 4 = 100, so lines fall at 0, 25, 50, 75 and 100. The count comes from a alone, so
// b is expected to be empty or the same length. Channel bit 1 (A) and bit 2 (B) are each set only
// when their samples are non-empty. The output writes the '^' of the y title as a superscript two.
AnalysisItem TwoChannelSpectrum(std::vector<float> a, std::vector<float> b) {
    AnalysisItem item;
    item.descriptor.measureType = kMeasureSpectrum;
    item.descriptor.quantity = kQuantityAcceleration;
    item.descriptor.rangeType = kRangeStandard;
    item.count = static_cast<int>(a.size());
    item.x0 = 0;
    item.x1 = 25.0 * (item.count - 1);
    item.xTitle = "Hz";
    item.yTitle = "m/s^";
    item.date = Date(13, 10, 5, 0);
    item.channels = (a.empty() ? 0 : 1) | (b.empty() ? 0 : 2);
    item.mainChannel = 0;
    item.samples = {std::move(a), std::move(b)};
    return item;
}

// The tests of this fixture use settings only, with no database, and four meaning digits. Trend
// values therefore come out as 3.500, 0.5000 or 1.2346, while curve samples keep the six decimals
// of "%f".
class ExportTest : public testing::SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        Settings().setSize(kSizeMeaningDigits, 4);
    }
};

TEST_F(ExportTest, SpectrumOfTwoChannelsIsOneLinePerLine) {
    DrawState s;
    s.items.push_back(
        TwoChannelSpectrum({0.1f, 0.25f, NotSet(), 2.5f, 0}, {1, 0.5f, 0.125f, 0, 3}));
    s.displayMode = kDisplayOneCurve;
    // With nullptr for the database there are no header lines. The first line names the abscissa
    // and each channel with its unit, and every line ends in CR LF.
    EXPECT_EQ(DataText(s, nullptr),
              "Hz\tChannel A, m/s\xC2\xB2\tChannel B, m/s\xC2\xB2\r\n"
              "0.000000\t0.100000\t1.000000\r\n"
              "25.000000\t0.250000\t0.500000\r\n"
              "50.000000\t\t0.125000\r\n"  // a value that is not set is left out
              "75.000000\t2.500000\t0.000000\r\n"
              "100.000000\t0.000000\t3.000000\r\n");
}

TEST_F(ExportTest, OctaveBandsAreWrittenAtTheirCentres) {
    struct Case {
        uint8_t quantity;
        const char* first3;
        const char* last;
    };
    const std::vector<Case> cases = {
        {kQuantityAcceleration,
         "6.300000\t-3.000000\r\n8.000000\t-2.000000\r\n10.000000\t-1.000000",
         "10000.000000\t29.000000\r\n"},
        {kQuantityVelocity, "0.800000\t-3.000000\r\n1.000000\t-2.000000\r\n1.250000\t-1.000000",
         "1250.000000\t29.000000\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<float> levels;
        // The level k - 3 makes each band's level tell its index: -3, -2 and -1 for the first
        // bands and 29 for the last. That puts 33 bands in kOctaveBands, the count the universal
        // file also expects.
        for (int k = 0; k < kOctaveBands; ++k) levels.push_back(static_cast<float>(k - 3));
        AnalysisItem item = TwoChannelSpectrum(levels, {});
        item.descriptor.rangeType = kRangeThirdOctave;
        item.descriptor.quantity = c.quantity;
        item.yTitle = "dB";
        DrawState s;
        s.items.push_back(item);
        const std::string text = DataText(s, nullptr);
        // Only channel A has samples, so the heading names that channel alone.
        EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), "Hz\tChannel A, dB\r\n");
        EXPECT_NE(text.find(std::string("\r\n") + c.first3 + "\r\n"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(std::string("\r\n") + c.last)) << text;
        // The count is one heading line plus one line per band. Each band is written at its
        // centre, not at the 25 Hz steps that the item's x0 and x1 would give.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + kOctaveBands);
    }
    // Displacement shares acceleration's centres, starting at 6.3 Hz and ending at 10000.
    // Velocity's centres start at 0.8 Hz and end at 1250. An index past the last band, such as 33,
    // gives 0.
    EXPECT_EQ(BandCentre(kQuantityDisplacement, 0), 6.3);  // every other quantity
    EXPECT_EQ(BandCentre(kQuantityVelocity, 33), 0);
}

TEST_F(ExportTest, PeakFactorTrendHasTwoColumnsPerChannel) {
    DrawState s;
    s.trendOn = true;
    // A channelMask of 3 asks for both channels. A peak-factor fills two columns per channel, the
    // ratio and the RMS level, under a line that names each channel over its pair.
    s.channelMask = 3;
    for (int i = 0; i < 2; ++i) {
        AnalysisItem item;
        item.descriptor.measureType = kMeasurePeakFactor;
        item.descriptor.quantity = kQuantityAcceleration;
        item.yTitle = "m/s^";
        item.date = Date(static_cast<uint16_t>(13 + i), 9, 5, 7);
        // The first recording has both channels and the second has channel A only.
        item.channels = i == 0 ? 3 : 1;  // the second recording lacks channel B
        item.values[0][0] = 3.5f + static_cast<float>(i);
        item.values[0][1] = 1.2f;
        item.values[1][0] = 12.25f;
        item.values[1][1] = 0.5f;
        s.items.push_back(item);
    }
    // The second recording has no channel B, so its two cells stay empty but are still written.
    // Every line ends with a tab. With four meaning digits, 12.25 and 0.5000 are written as shown,
    // and the RMS unit's '^' becomes ².
    EXPECT_EQ(
        DataText(s, nullptr),
        "\tChannel A\t\tChannel B\t\t\r\n"
        "Time(sec)\tPeak-factor\tRMS value(m/s\xC2\xB2)\tPeak-factor\tRMS value(m/s\xC2\xB2)\t\r\n"
        "13/12/2026 09:05:07\t3.500\t1.200\t12.25\t0.5000\t\r\n"
        "14/12/2026 09:05:07\t4.500\t1.200\t\t\t\r\n");
}

TEST_F(ExportTest, AmplitudePhaseCharacteristicKeepsOnlyPlacesInTheWindow) {
    DrawState s;
    s.trendOn = true;
    s.channelMask = 1;
    // Only positions from timeStart to timeStart + timeSpan, here 0 to 100, are kept: 0 and 5. The
    // positions -1 and 200 drop out, and the second item at 0 adds no line of its own.
    s.timeStart = 0;
    s.timeSpan = 100;
    // Positions: two at 0 (one line stands for both), one inside, one
    // negative and one beyond the window.
    for (double x : {0.0, 0.0, 5.0, -1.0, 200.0}) {
        AnalysisItem item;
        item.descriptor.measureType = kMeasureAmplitudePhase;
        item.descriptor.rangeType = kRangeHarmonic;
        item.descriptor.quantity = kQuantityVelocity;
        item.descriptor.mode = kModeCharacteristic;
        item.yTitle = "mm/sec";
        item.channels = 1;
        item.trendX = x;
        // values[0] holds the amplitude and then the phase of each harmonic: the 1x pair, then the
        // 2x pair.
        item.values[0] = {1.23456f, 45.0f, 0.5f, 90.26f, 0, 0, 0};
        s.items.push_back(item);
    }
    // The position 0 is written as 0.0 and 5 as 5.000. Amplitudes take four meaning digits
    // (1.23456 becomes 1.2346), and phases take one decimal (90.26 becomes 90.3).
    EXPECT_EQ(DataText(s, nullptr),
              "\tChannel A\t\t\r\n"
              "Time(sec)\tAmplitude 1x(mm/sec)\tPhase 1x(\xC2\xB0)\tAmplitude 2x(mm/sec)\tPhase "
              "2x(\xC2\xB0)\t\r\n"
              "0.0\t1.2346\t45.0\t0.5000\t90.3\t\r\n"
              "5.000\t1.2346\t45.0\t0.5000\t90.3\t\r\n");
}

TEST_F(ExportTest, AmplitudePhaseOfOneRecordingIsOneLinePerHarmonic) {
    AnalysisItem item;
    item.descriptor.measureType = kMeasureAmplitudePhase;
    item.descriptor.rangeType = kRangeHarmonic;
    // param1 and param2 give the orders times 100, so 100 and 200 give the lines for orders 1 and
    // 2.
    item.descriptor.param1 = 100;  // the instrument's copy: orders times 100
    item.descriptor.param2 = 200;
    item.xTitle = "Hz";
    item.yTitle = "mm/sec";
    item.channels = 3;
    item.values[0] = {1.5f, 45.0f, 0.25f, 180.0f, 0, 0, 0};
    item.values[1] = {0.75f, 90.5f, 0.125f, 359.75f, 0, 0, 0};
    DrawState s;
    s.items.push_back(item);
    s.displayMode = kDisplayAmplitudePhase;
    // Each cell holds the amplitude in "%f", a slash, and the phase with one decimal and a degree
    // sign: 359.75 becomes 359.8. The two channels go side by side on the line of their order.
    EXPECT_EQ(DataText(s, nullptr),
              "Hz\tChannel A, mm/sec\tChannel B, mm/sec\r\n"
              " 1.000000:\t1.500000 / 45.0\xC2\xB0\t0.750000 / 90.5\xC2\xB0\r\n"
              " 2.000000:\t0.250000 / 180.0\xC2\xB0\t0.125000 / 359.8\xC2\xB0\r\n");
}

TEST_F(ExportTest, StartUpTrendIsWrittenAgainstSpeed) {
    DrawState s;
    s.trendOn = true;
    s.channelMask = 2;
    AnalysisItem item;
    item.descriptor.measureType = kMeasureExcess;
    item.descriptor.mode = kModeStartStop;
    // A channelMask of 2 with channels 2 picks channel B alone. In start-stop mode the trend's
    // abscissa is the speed in RPM, not time.
    item.channels = 2;
    item.speed = 1480;
    item.values[1][0] = 2.75f;
    s.items.push_back(item);
    // The excess 2.75 is written as 2.750 against the speed 1480, and the line keeps the trend's
    // trailing tab.
    EXPECT_EQ(DataText(s, nullptr), "\tChannel B\r\nRPM\tExcess\t\r\n1480\t2.750\t\r\n");
}

TEST_F(ExportTest, TrendCsvDropsTheTrailingEmptyFields) {
    DrawState s;
    s.trendOn = true;
    s.channelMask = 1;
    AnalysisItem item;
    item.descriptor.measureType = kMeasureOverall;
    item.yTitle = "mm/sec";
    item.channels = 1;
    item.date = Date(13, 10, 5, 0);
    item.values[0][0] = 4.5f;
    s.items.push_back(item);
    // The text form of a trend ends each line with a tab. The CSV form puts commas between fields
    // and ends each line at its last value.
    EXPECT_EQ(DataCsv(s, nullptr),
              ",Channel A\r\nTime(sec),Overall level(mm/sec)\r\n13/12/2026 10:05:00,4.500\r\n");
}

// The headings of the columns name the amplitude form of what is below them,
// as the axes do; waveform samples and ratios are in none and keep the unit
// alone.
TEST_F(ExportTest, ColumnHeadingsNameTheAmplitudeForm) {
    // This builds a trend of one recording on channel A from the given type, unit and amplitude
    // form. The values hold two harmonics, each an amplitude and its phase.
    auto trend = [](uint8_t type, const char* unit, int form) {
        DrawState s;
        s.trendOn = true;
        s.channelMask = 1;
        AnalysisItem item;
        item.descriptor.measureType = type;
        item.descriptor.rangeType = kRangeHarmonic;
        item.yTitle = unit;
        item.amplitudeForm = form;
        item.channels = 1;
        item.date = Date(13, 10, 5, 0);
        item.values[0] = {4.5f, 45.0f, 0.5f, 90.0f, 0, 0, 0};
        s.items.push_back(item);
        return s;
    };
    // This builds a two-channel spectrum shown as curves, with only its type and amplitude form
    // changed.
    auto curve = [](uint8_t type, int form) {
        AnalysisItem item = TwoChannelSpectrum({0.5f, 1.0f}, {0.25f, 2.0f});
        item.descriptor.measureType = type;
        item.amplitudeForm = form;
        DrawState s;
        s.items.push_back(item);
        return s;
    };
    // The same item as the amplitude/phase trend, but with trendOn cleared and shown as one
    // recording. Its heading names channel A with unit and form instead of the trend's time
    // columns.
    DrawState vector = trend(kMeasureAmplitudePhase, "uM", kAmplitudePeakPeak);
    vector.trendOn = false;
    vector.items[0].xTitle = "Hz";
    vector.displayMode = kDisplayAmplitudePhase;

    struct Case {
        const char* what;
        DrawState state;
        std::string heading;  // the line that names the columns
    };
    const std::vector<Case> cases = {
        {"overall level", trend(kMeasureOverall, "mm/sec", kAmplitudeRms),
         "Time(sec)\tOverall level(mm/sec, RMS)\t"},
        {"amplitude/phase trend", trend(kMeasureAmplitudePhase, "uM", kAmplitudePeakPeak),
         "Time(sec)\tAmplitude 1x(uM, PEAK-PEAK)\tPhase 1x(\xC2\xB0)\t"
         "Amplitude 2x(uM, PEAK-PEAK)\tPhase 2x(\xC2\xB0)\t"},
        {"amplitude/phase of one recording", vector, "Hz\tChannel A, uM, PEAK-PEAK"},
        {"peak-factor: the ratio and an RMS in no calibrated form",
         trend(kMeasurePeakFactor, "mm/sec", kNoAmplitudeForm),
         "Time(sec)\tPeak-factor\tRMS value(mm/sec)\t"},
        {"spectrum", curve(kMeasureSpectrum, kAmplitudePeak),
         "Hz\tChannel A, m/s\xC2\xB2, PEAK\tChannel B, m/s\xC2\xB2, PEAK"},
        {"waveform samples", curve(kMeasureWaveform, kNoAmplitudeForm),
         "Hz\tChannel A, m/s\xC2\xB2\tChannel B, m/s\xC2\xB2"},
    };
    // The heading is looked for as one whole line inside the text. The trend headings carry the
    // trailing tab of every trend line.
    for (const Case& c : cases) {
        const std::string text = DataText(c.state, nullptr);
        EXPECT_NE(text.find(c.heading + "\r\n"), std::string::npos) << c.what << "\n" << text;
    }
    // The CSV quotes the heading that the form's comma joins.
    EXPECT_TRUE(
        DataCsv(curve(kMeasureSpectrum, kAmplitudeRms), nullptr)
            .starts_with("Hz,\"Channel A, m/s\xC2\xB2, RMS\",\"Channel B, m/s\xC2\xB2, RMS\"\r\n"));
}

// A noise floor or a quiet waveform is made of values far below 0.1: the CSV
// keeps their digits, where the data text's "%f" rounds them to zeros.
TEST_F(ExportTest, CsvKeepsSmallValues) {
    // Five waveform samples, ranging from 3.9e-6 up to 0.5.
    AnalysisItem wave = TwoChannelSpectrum({3.9e-6f, -1.25e-7f, 0.0123456f, 0, 0.5f}, {});
    wave.descriptor.measureType = kMeasureWaveform;
    // x1 = 0.0004 over a count of 5 gives four steps of 0.0001.
    wave.x1 = 0.0004;  // a step of 1e-4
    wave.xTitle = "msec";
    wave.yTitle = "uM";
    DrawState s;
    s.items.push_back(wave);
    // The CSV writes 3.9e-06, -1.25e-07 and 0.0123456 with their own digits. The 0 and the 0.5,
    // and the first abscissa, keep six decimals. The later abscissas appear in short form, such as
    // 0.0001.
    EXPECT_EQ(DataCsv(s, nullptr),
              "msec,\"Channel A, uM\"\r\n"
              "0.000000,3.9e-06\r\n"
              "0.0001,-1.25e-07\r\n"
              "0.0002,0.0123456\r\n"
              "0.0003,0.000000\r\n"
              "0.0004,0.500000\r\n");
    // For the same samples the data text writes the step as 0.000100 and -1.25e-7 as -0.000000.
    EXPECT_NE(DataText(s, nullptr).find("\r\n0.000100\t-0.000000\r\n"), std::string::npos)
        << "the data text keeps its six decimals";

    // In the CSV an amplitude of one recording's harmonics keeps its digits too, 2.5e-06, while
    // the phase keeps one decimal.
    AnalysisItem harmonics;
    harmonics.descriptor.measureType = kMeasureAmplitudePhase;
    harmonics.descriptor.rangeType = kRangeHarmonic;
    harmonics.descriptor.param1 = 100;
    harmonics.descriptor.param2 = 200;
    harmonics.xTitle = "Hz";
    harmonics.yTitle = "uM";
    harmonics.channels = 1;
    harmonics.values[0] = {2.5e-6f, 45.0f, 0.25f, 180.0f, 0, 0, 0};
    DrawState one;
    one.items.push_back(harmonics);
    EXPECT_EQ(DataCsv(one, nullptr),
              "Hz,\"Channel A, uM\"\r\n"
              " 1.000000:,2.5e-06 / 45.0\xC2\xB0\r\n"
              " 2.000000:,0.250000 / 180.0\xC2\xB0\r\n");
}

TEST_F(ExportTest, EmptyViewGivesOnlyALineEnd) {
    DrawState s;
    // With no items the text is still one line end, while the CSV and the universal file are empty
    // strings.
    EXPECT_EQ(DataText(s, nullptr), "\r\n");
    EXPECT_EQ(DataCsv(s, nullptr), "");
    EXPECT_EQ(Uff58(s, nullptr), "");
}

// A database holding one recording, for the header lines.
class ExportHeaderTest : public ExportTest {
  protected:
    void SetUp() override {
        ExportTest::SetUp();
        ASSERT_TRUE(doc.NewDatabase());
        // The database is saved to a file in the test's directory, and a failure message carries
        // its last error.
        ASSERT_TRUE(doc.SaveAs(dir.file("plant.tdf"))) << doc.LastError();
        // The unit name holds a comma and the point name holds double quotes, so the CSV header
        // has to quote them.
        ASSERT_TRUE(AddUnit(doc, "PUMP,1").ok);
        ASSERT_TRUE(
            AddPoint(doc, 1, "A\"1\"", "", kPointVibration, kChannelA, kDirectionVertical).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M1").ok);
        auto* m = doc.table(Table::Measure)
                      .Get<MeasureRecord>(doc.Find(Table::Measure, doc.glid(), {1, 1, 1}));
        // An averaging type of 1 with 4 averages appears as "Averages: Linear" and "Number of
        // averages: 4".
        m->averagingType = 1;
        m->averages = 4;
        // This calibration gives the header line "Units calibration: PEAK".
        doc.settings().unitsCalibration[kQuantityAcceleration] = 1;  // PEAK
        dataIndex = doc.CreateDataSet(nullptr, doc.glid(), 1, 1, 1);
        ASSERT_NE(dataIndex, 0u);
        auto* d = doc.table(Table::Data).Get<DataRecord>(dataIndex);
        // a refers into the data record, so every change to it lands in the stored record.
        AcquisitionDescriptor& a = d->descriptor;
        a = AcquisitionDescriptor{};
        a.measureType = kMeasureSpectrum;
        a.quantity = kQuantityAcceleration;
        a.rangeType = kRangeStandard;
        a.resolution = 1;
        a.param1 = 100;
        a.param2 = 10000;
        // The parameters are those of the measure, as its page shows them.
        m->descriptor = a;
        // Once the measure holds its copy, the data set's own parameters become 1. The header
        // still shows HPF 100.0 and LPF 10000, because it takes the measure's values.
        a.param1 = a.param2 = a.param3 = 1;
        // The stamp of the record supplies the header's date line.
        StampFromOleDate(Date(13, 10, 5, 0), d->hdr.stamp);
    }

    // dataIndex ties the item to the stored data set, and that link is what lets a header be
    // looked up.
    DrawState State() {
        DrawState s;
        AnalysisItem item = TwoChannelSpectrum({0.5f, 1}, {0.25f, 2});
        item.dataIndex = {dataIndex, 0};
        s.items.push_back(item);
        return s;
    }

    // This is the fixture's own database. The base tests pass nullptr and so get no header.
    CTandrelDoc doc;
    uint32_t dataIndex = 0;
};

// The expected header: the names of unit, point and measure, the point's direction, then the
// record's date and descriptor, and finally the measure's averaging and filters. Each line ends in
// CR LF, with no empty line before the table.
constexpr const char* kHeader =
    "Train: PUMP,1\r\n"
    "Point: A\"1\"\r\n"
    "Measurement direction: Vertical\r\n"
    "Measure: M1\r\n"
    "Date and time: 13/12/2026 10:05:00\r\n"
    "Measurement mode: Single\r\n"
    "Measure type: Spectra\r\n"
    "Range type: Standard\r\n"
    "The spectral resolution: 200\r\n"
    "Units: m/s\xC2\xB2\r\n"
    "Units calibration: PEAK\r\n"
    "Averages: Linear\r\n"
    "Number of averages: 4\r\n"
    "HPF (Hz): 100.0\r\n"
    "LPF (Hz): 10000\r\n";

TEST_F(ExportHeaderTest, TextStartsWithTheRecordsOfTheFirstItem) {
    // In the text form the header lines run straight into the table heading.
    EXPECT_EQ(DataText(State(), &doc), std::string(kHeader) +
                                           "Hz\tChannel A, m/s\xC2\xB2\tChannel B, m/s\xC2\xB2\r\n"
                                           "0.000000\t0.500000\t0.250000\r\n"
                                           "25.000000\t1.000000\t2.000000\r\n");
}

TEST_F(ExportHeaderTest, CsvQuotesFieldsThatNeedIt) {
    // Each header line becomes a name,value pair. A field with a comma is quoted, and an inner
    // quote is doubled, so A"1" becomes "A""1""". An empty line separates the header from the
    // table.
    EXPECT_EQ(DataCsv(State(), &doc),
              "Train,\"PUMP,1\"\r\n"
              "Point,\"A\"\"1\"\"\"\r\n"
              "Measurement direction,Vertical\r\n"
              "Measure,M1\r\n"
              "Date and time,13/12/2026 10:05:00\r\n"
              "Measurement mode,Single\r\n"
              "Measure type,Spectra\r\n"
              "Range type,Standard\r\n"
              "The spectral resolution,200\r\n"
              "Units,m/s\xC2\xB2\r\n"
              "Units calibration,PEAK\r\n"
              "Averages,Linear\r\n"
              "Number of averages,4\r\n"
              "HPF (Hz),100.0\r\n"
              "LPF (Hz),10000\r\n"
              "\r\n"
              "Hz,\"Channel A, m/s\xC2\xB2\",\"Channel B, m/s\xC2\xB2\"\r\n"
              "0.000000,0.500000,0.250000\r\n"
              "25.000000,1.000000,2.000000\r\n");
}

TEST_F(ExportHeaderTest, DeletedRecordGivesNoHeader) {
    // Once the record's valid flag is cleared, the text starts at the table heading with no header
    // at all.
    doc.table(Table::Data).SetValidFlag(dataIndex, 0);
    const std::string text = DataText(State(), &doc);
    EXPECT_TRUE(text.starts_with("Hz\t")) << text;
}

// What the table holds is named above it and in the universal file's
// ordinate: an acceleration spectrum shown as velocity or displacement in the
// unit and form of that quantity (a new database's velocity RMS, displacement
// PEAK-PEAK), a spectrum as recorded in its own.
TEST_F(ExportHeaderTest, HeaderAndOrdinateNameTheShownUnitAndForm) {
    struct Case {
        const char* name;
        SpectrumView view;
        std::string units;     // the header's two lines
        std::string heading;   // the table's first line
        std::string ordinate;  // record 9 of the universal file
    };
    const std::vector<Case> cases = {
        {"as recorded", SpectrumView::AsRecorded,
         "Units: m/s\xC2\xB2\r\nUnits calibration: PEAK\r\n",
         "Hz\tChannel A, m/s\xC2\xB2, PEAK\tChannel B, m/s\xC2\xB2, PEAK\r\n",
         "        12    1    0    0 Acceleration Pk      m/s^2               \n"},
        {"as velocity", SpectrumView::Velocity, "Units: mm/sec\r\nUnits calibration: RMS\r\n",
         "Hz\tChannel A, mm/sec, RMS\tChannel B, mm/sec, RMS\r\n",
         "        11    1    0    0 Velocity RMS         mm/s                \n"},
        {"as displacement", SpectrumView::Displacement,
         "Units: uM\r\nUnits calibration: PEAK-PEAK\r\n",
         "Hz\tChannel A, uM, PEAK-PEAK\tChannel B, uM, PEAK-PEAK\r\n",
         "         8    1    0    0 Displacement Pk-Pk   um                  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState s = State();
        // The form is set as the loader would set it. ConvertSpectrum then moves the item to the
        // view's quantity, changing its unit and form under the database settings.
        s.items[0].amplitudeForm = kAmplitudePeak;  // as the loader names it
        ConvertSpectrum(s.items[0], SpectrumView::AsRecorded, c.view, &doc.settings());
        const std::string text = DataText(s, &doc);
        // Both units lines must sit directly before the averaging line, so one find checks their
        // order too.
        EXPECT_NE(text.find("\r\n" + c.units + "Averages: Linear\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n" + c.heading), std::string::npos) << text;
        const std::string uff = Uff58(s, &doc);
        // The ordinate line carries the data type (12, 11 or 8), then the unit in the file's own
        // spelling (m/s^2, mm/s, um) and the form as Pk, RMS or Pk-Pk.
        EXPECT_NE(uff.find("\n" + c.ordinate), std::string::npos) << uff;
    }
}

// ---- Universal file, data set 58 -----------------------------------------

TEST_F(ExportTest, UffOfASpectrumAndAWaveform) {
    DrawState s;
    s.items.push_back(TwoChannelSpectrum({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {}));
    AnalysisItem wave;
    wave.descriptor.measureType = kMeasureWaveform;
    wave.descriptor.quantity = kQuantityVelocity;
    wave.descriptor.rangeType = kRangeStandard;
    // A velocity waveform on channel B only. Its sixth sample is unset.
    wave.count = 7;
    wave.x0 = 0;
    wave.x1 = 6;  // ms: 1 ms a sample
    wave.xTitle = "msec";
    wave.yTitle = "mm/sec";
    wave.date = Date(13, 10, 6, 30);
    wave.channels = 2;
    wave.samples[1] = {0, 1.5f, -2.25f, 1e-4f, -12345.6f, NotSet(), 3};
    s.items.push_back(wave);
    // An overall level has no curve, so it yields no record even though it has a sample.
    AnalysisItem overall;  // no curve: no record
    overall.descriptor.measureType = kMeasureOverall;
    overall.channels = 1;
    overall.count = 1;
    overall.samples[0] = {1};
    s.items.push_back(overall);

    // Each record opens and closes with a "    -1" line. In the header, 12 marks the spectrum and
    // 1 the waveform, and the node field is 1 for channel A and 2 for channel B. The next line
    // gives the value type, the count, even spacing 1, the start and the step. The waveform's
    // milliseconds go out as seconds, so a 1 ms step is 1.00000E-03. Values are written six to a
    // line, and the unset sample becomes 0.00000E+00.
    const std::string expected =
        "    -1\n"
        "    58\n"
        "Spectrum Channel A\n"
        "NONE\n"
        "13-DEC-26 10:05:00\n"
        "NONE\n"
        "NONE\n"
        "   12         1    0         0 NONE               1   0 NONE               0   0\n"
        "         2         5         1  0.00000E+00  2.50000E+01  0.00000E+00\n"
        "        18    0    0    0 Frequency            Hz                  \n"
        "        12    1    0    0 Acceleration         m/s^2               \n"
        "         0    0    0    0 NONE                 NONE                \n"
        "         0    0    0    0 NONE                 NONE                \n"
        "  1.00000E-01  2.00000E-01  3.00000E-01  4.00000E-01  5.00000E-01\n"
        "    -1\n"
        "    -1\n"
        "    58\n"
        "Waveform Channel B\n"
        "NONE\n"
        "13-DEC-26 10:06:30\n"
        "NONE\n"
        "NONE\n"
        "    1         2    0         0 NONE               2   0 NONE               0   0\n"
        "         2         7         1  0.00000E+00  1.00000E-03  0.00000E+00\n"
        "        17    0    0    0 Time                 s                   \n"
        "        11    1    0    0 Velocity             mm/s                \n"
        "         0    0    0    0 NONE                 NONE                \n"
        "         0    0    0    0 NONE                 NONE                \n"
        "  0.00000E+00  1.50000E+00 -2.25000E+00  1.00000E-04 -1.23456E+04  0.00000E+00\n"
        "  3.00000E+00\n"
        "    -1\n";
    EXPECT_EQ(Uff58(s, nullptr), expected);
}

TEST_F(ExportTest, UffOfAnOctaveSpectrumCarriesItsBandCentres) {
    std::vector<float> levels;
    for (int k = 0; k < kOctaveBands; ++k) levels.push_back(static_cast<float>(k - 3));
    // The levels k - 3 again let each band's level tell its index.
    AnalysisItem item = TwoChannelSpectrum(levels, {});
    item.descriptor.rangeType = kRangeThirdOctave;
    item.yTitle = "dB";
    DrawState s;
    s.items.push_back(item);
    const std::string uff = Uff58(s, nullptr);
    // Uneven spacing: no abscissa start or step, (centre, level) pairs instead.
    EXPECT_NE(uff.find("\n         2        33         0  0.00000E+00  0.00000E+00  0.00000E+00\n"
                       "        18    0    0    0 Frequency            Hz                  \n"
                       "         0    0    0    0 Level                dB                  \n"),
              std::string::npos)
        << uff;
    // The data lines hold (centre, level) pairs, three pairs to a line: the first three bands at
    // 6.3, 8 and 10 Hz.
    EXPECT_NE(uff.find("\n  6.30000E+00 -3.00000E+00  8.00000E+00 -2.00000E+00  1.00000E+01 "
                       "-1.00000E+00\n"),
              std::string::npos);
    // The file ends with the last three bands, up to 10000 Hz at level 29, and then the closing "
    // -1".
    EXPECT_TRUE(
        uff.ends_with("\n  6.30000E+03  2.70000E+01  8.00000E+03  2.80000E+01  1.00000E+04  "
                      "2.90000E+01\n    -1\n"));
}

// The axis records of record 8 (abscissa) and 9 (ordinate) name what the
// numbers are: orders along an order spectrum, the demodulated acceleration
// of an envelope whatever title its plot carries.
TEST_F(ExportTest, UffAxesNameOrdersAndTheEnvelopesUnit) {
    struct Case {
        const char* what;
        uint8_t measureType, rangeType;
        const char* yTitle;
        const char* abscissa;
        const char* ordinate;
    };
    // An order spectrum's abscissa is type 20, Order. Both envelopes get the ordinate Envelope in
    // m/s^2, whether the plot is titled "m/s^%" or "dB".
    const Case cases[] = {
        {"order spectrum", kMeasureSpectrum, kRangeHarmonic, "uM",
         "        20    0    0    0 Order                order               \n",
         "         8    1    0    0 Displacement         um                  \n"},
        {"envelope spectrum", kMeasureSpectrum, kRangeEnvelope, "m/s^%",
         "        18    0    0    0 Frequency            Hz                  \n",
         "        12    1    0    0 Envelope             m/s^2               \n"},
        {"envelope waveform", kMeasureWaveform, kRangeEnvelope, "dB",
         "        17    0    0    0 Time                 s                   \n",
         "        12    1    0    0 Envelope             m/s^2               \n"},
    };
    for (const Case& c : cases) {
        AnalysisItem item = TwoChannelSpectrum({0.1f, 0.2f, 0.3f}, {});
        item.descriptor.measureType = c.measureType;
        item.descriptor.rangeType = c.rangeType;
        // The envelopes are acceleration and the order spectrum is displacement, giving the
        // ordinates 12 and 8.
        item.descriptor.quantity =
            c.rangeType == kRangeEnvelope ? kQuantityAcceleration : kQuantityDisplacement;
        item.yTitle = c.yTitle;
        DrawState s;
        s.items.push_back(item);
        const std::string uff = Uff58(s, nullptr);
        // The abscissa line must be followed directly by the ordinate line.
        EXPECT_NE(uff.find(std::string(c.abscissa) + c.ordinate), std::string::npos)
            << c.what << "\n"
            << uff;
    }
}

TEST_F(ExportHeaderTest, UffNamesTheRecordingFromTheDatabase) {
    const std::string uff = Uff58(State(), &doc);
    // With a database, the first ID line appends the measure's name to the record's name. The next
    // lines carry the unit's name, the date, the point's name and the measure's name. In the
    // header line the point's direction fills a field that holds 0 when there is no database.
    const std::string expectedStart =
        "    -1\n"
        "    58\n"
        "Spectrum Channel A M1\n"
        "PUMP,1\n"
        "13-DEC-26 10:05:00\n"
        "A\"1\"\n"
        "M1\n"
        "   12         1    0         0 NONE               1   3 NONE               0   0\n";
    EXPECT_TRUE(uff.starts_with(expectedStart)) << uff;
    // Channel B gets its own record carrying the same names.
    EXPECT_NE(uff.find("Spectrum Channel B M1\n"), std::string::npos);
}

// A reader takes a dataset 58 line by line: a name never breaks a line.
TEST_F(ExportHeaderTest, UffWritesControlCharactersOfNamesAsBlanks) {
    const Glid glid = doc.glid();
    // The unit's name gets a DEL character, the point's a CR LF pair, and the measure's a tab and
    // a trailing newline.
    WriteText(doc.table(Table::Unit).Get<UnitRecord>(doc.Find(Table::Unit, glid, {1}))->name,
              std::string("PUMP") + '\x7F' + "1");
    WriteText(doc.table(Table::Point).Get<PointRecord>(doc.Find(Table::Point, glid, {1, 1}))->name,
              "A\r\n1");
    WriteText(doc.table(Table::Measure)
                  .Get<MeasureRecord>(doc.Find(Table::Measure, glid, {1, 1, 1}))
                  ->name,
              "M\t1\n");
    const std::string uff = Uff58(State(), &doc);
    const std::string expectedStart =
        "    -1\n"
        "    58\n"
        "Spectrum Channel A M 1 \n"
        "PUMP 1\n"
        "13-DEC-26 10:05:00\n"
        "A  1\n"
        "M 1 \n"
        "   12         1    0         0 NONE               1   3 NONE               0   0\n";
    // Each control character becomes one blank: "A\r\n1" becomes "A  1", and the measure's
    // trailing newline becomes a trailing blank in both the record name and the measure line.
    EXPECT_TRUE(uff.starts_with(expectedStart)) << uff;
    EXPECT_NE(uff.find("\nSpectrum Channel B M 1 \nPUMP 1\n"), std::string::npos) << uff;
    // No CR, tab or DEL remains anywhere in the file.
    EXPECT_EQ(uff.find_first_of("\r\t\x7F"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
