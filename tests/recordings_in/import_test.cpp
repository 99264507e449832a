// Imported recordings in the database: data sets of the right length and
// stamps, samples in the stored units, and nothing written when any part of
// a file is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "recordings_in/Recordings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/Samples.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::readFile;

// Fixture files are found from the source folder given at build time, not from the working folder.
std::string Fixture(const std::string& name) {
    return std::string(TANDREL_SOURCE_DIR) + "/tests/recordings_in/data/" + name;
}

// Returns the epoch seconds of a local time text; only texts that ParseLocalTime takes are passed
// here.
int64_t At(const char* text) {
    return *ParseLocalTime(text);
}

// Every test starts from a saved database with unit 1, its point 1 and two measures on that point:
// measure 1 of typical 13 (waveform) and measure 2 of typical 1 (overall level). The imports below
// address the measures by these numbers.
class ImportTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // Each step asserts, so a failed setup stops before any test body runs on a half-made
        // database.
        ASSERT_TRUE(SaveNewDatabase());
        ASSERT_TRUE(AddUnit(doc).ok);
        ASSERT_TRUE(AddPoint(doc, UnitRef{1}).ok);
        // Typical measures 13 (standard waveform, m/s²) and 1 (overall level, mm/s).
        ASSERT_TRUE(AddMeasure(doc, UnitRef{1}, 1, 13).ok);
        ASSERT_TRUE(AddMeasure(doc, UnitRef{1}, 1, 1).ok);
        ASSERT_TRUE(doc.Save());
    }

    // Free data is the default. The start becomes the stamp of the first data set made, and later
    // ones follow it.
    ImportRequest Free(const std::string& file) {
        ImportRequest r;
        r.path = file;
        r.start = At("2025-04-01 10:00:00");
        return r;
    }
    // Turning toFree off sends the data sets to unit 1, point 1 and the given measure instead of
    // to free data.
    ImportRequest ToMeasure(const std::string& file, uint16_t measure) {
        ImportRequest r = Free(file);
        r.toFree = false;
        r.unit = 1;
        r.point = 1;
        r.measure = measure;
        return r;
    }

    // Returns the valid data records in table order, scanning from index 1 up; when nothing was
    // imported the list is empty.
    std::vector<uint32_t> LiveData() {
        std::vector<uint32_t> out;
        CTableFile& t = doc.table(Table::Data);
        for (uint32_t i = 1; i < t.count(); ++i)
            if (t.Get<DataRecord>(i)->hdr.valid) out.push_back(i);
        return out;
    }

    // The size of every file of the database but its log, whose opening and
    // closing lines differ; a closing rewrites the tables' header stamps.
    std::map<std::string, size_t> Sizes() {
        std::map<std::string, size_t> out;
        // Only files named after the database, "plant", are counted. The whole map is compared at
        // once, so a new, missing or resized file makes it differ.
        for (const auto& [name, bytes] : testing::ReadFiles(dir.path().string(), "plant"))
            if (name != "plant.track") out[name] = bytes.size();
        return out;
    }
};

// The 12000 samples are cut into the longest pieces that fit (8192, 2048, 1024 and 512). The 224
// samples left over become one note rather than a short data set.
TEST_F(ImportTest, BinaryUffIntoFreeDataInTheStoredUnit) {
    const ImportResult r = ImportRecordings(doc, Free(Fixture("cwru105-1s-binary.uff")));
    ASSERT_TRUE(r.ok) << r.error;
    // 12000 samples: 8192 + 2048 + 1024 + 512, and 224 left over.
    ASSERT_EQ(r.made.size(), 4u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("224 values"), std::string::npos) << r.notes[0];
    // The fixture read straight through ReadUff58 gives the reference samples, still in g.
    const ReadResult file = ReadUff58(readFile(Fixture("cwru105-1s-binary.uff")));
    const std::vector<double>& g = file.file.channels[0].values;
    const std::vector<uint32_t> data = LiveData();
    ASSERT_EQ(data.size(), 4u);
    const uint32_t lengths[] = {8192, 2048, 1024, 512};
    // 0.683 s, 0.853 s, 0.939 s after the start: the stamps go on, a second apart at least.
    const char* stamps[] = {"2025-04-01 10:00:00", "2025-04-01 10:00:01", "2025-04-01 10:00:02",
                            "2025-04-01 10:00:03"};
    // from is the offset of the current piece's first sample within the reference values.
    size_t from = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        SCOPED_TRACE(k);
        const DataRecord d = *doc.table(Table::Data).Get<DataRecord>(data[k]);
        EXPECT_EQ(d.hdr.slot[0], kFreeDataUnit);
        EXPECT_EQ(d.hdr.id, r.made[k].id);
        EXPECT_EQ(d.descriptor.measureType, kMeasureWaveform);
        EXPECT_EQ(d.descriptor.quantity, kQuantityAcceleration);
        // resolution stores the length as a power of two over 256: 8192 is 256 << 5.
        EXPECT_EQ(256u << d.descriptor.resolution, lengths[k]);
        // param3 is the time from the first to the last sample: at 12 samples per ms, 8192 samples
        // span 8191 / 12 ≈ 682.6 ms.
        EXPECT_NEAR(d.descriptor.param3, (lengths[k] - 1) / 12.0, 1e-3);  // ms at 12 kHz
        const RecordStamp want = StampFromTime(FromEpochSeconds(At(stamps[k])));
        // Comparing raw bytes means every byte of the stamp, the unused one included, must match
        // what StampFromTime makes.
        EXPECT_EQ(std::memcmp(&d.hdr.stamp, &want, sizeof want), 0);
        const ChannelSamples s = ReadSamples(doc, data[k], 0);
        ASSERT_EQ(s.first.size(), lengths[k]);
        double peak = 0.0;
        for (uint32_t j = 0; j < lengths[k]; ++j) peak = std::max(peak, std::fabs(g[from + j]));
        // For example, a piece peaking at 0.5 g has a step of about 1.5e-4 m/s². Each sample may
        // differ by just over half a step, which is the rounding to the nearest count.
        const double step = peak * 9.80665 / 32767.0;  // one count of the 16-bit samples
        for (uint32_t j = 0; j < lengths[k]; ++j)
            ASSERT_NEAR(s.first[j], g[from + j] * 9.80665, step * 0.51) << "sample " << j;
        from += lengths[k];
    }
}

// The file's g column goes into a measure that takes m/s², so each value is multiplied by 9.80665.
// The rpm given in the request lands on the scalar record made together with the data set.
TEST_F(ImportTest, CsvIntoAWaveformMeasureKeepsTheRpmAndJudgesTheLevel) {
    // The measure takes m/s²: the file's "g" column is converted; rows of
    // 5000 samples/s give 1024 and 76 left over.
    const std::string csv = dir.file("de.csv");
    std::string text = "time,DE (g)\n";
    // Rows alternate between -0.25 and +0.25 g, starting with the negative value at even k, so
    // sample 1 is +0.25 g.
    for (int k = 0; k < 1100; ++k)
        text += std::to_string(k / 5000.0) + "," + std::to_string(k % 2 ? 0.25 : -0.25) + "\n";
    testing::writeFile(csv, std::vector<uint8_t>(text.begin(), text.end()));
    ImportRequest request = ToMeasure(csv, 1);
    request.rpm = 2950;
    const ImportResult r = ImportRecordings(doc, request);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.made.size(), 1u);
    EXPECT_EQ(r.made[0].measure, 1);
    // The measure is found by the database's GLID and its unit, point and measure numbers, and
    // must now count the one data set.
    const uint32_t m = doc.Find(Table::Measure, doc.glid(), {1, 1, 1});
    EXPECT_EQ(doc.table(Table::Measure).Get<MeasureRecord>(m)->dataSetCount, 1);
    const uint32_t d = LiveData().at(0);
    const ChannelSamples s = ReadSamples(doc, d, 0);
    ASSERT_EQ(s.first.size(), 1024u);
    EXPECT_NEAR(s.first[1], 0.25 * 9.80665, 1e-3);
    CTableFile& scalars = doc.table(Table::Scalar);
    // The last scalar record is the one this import added.
    const ScalarRecord sc = *scalars.Get<ScalarRecord>(scalars.count() - 1);
    EXPECT_EQ(sc.rotationSpeed, 2950.0f);
    // The ±0.25 g square wave has an RMS of 0.25 g, or 2.452 m/s², and in peak terms that is times
    // √2, about 3.467.
    EXPECT_NEAR(sc.values.value[0], 0.25 * 9.80665 * std::sqrt(2.0), 1e-3);  // peak terms
    EXPECT_EQ(sc.tagPosition[0], kFreeTagPosition);
}

// Any part refused: not one byte of the database changes.
TEST_F(ImportTest, NothingWrittenWhenAnyPartIsRefused) {
    const std::string twoColumns = dir.file("two.csv");
    // The first column is good and only the second has an unknown unit, so the refusal shows that
    // one bad part stops the whole file.
    std::string text = "time,a (g),b (furlong)\n";
    for (int k = 0; k < 600; ++k) text += std::to_string(k / 1000.0) + ",0.5,1\n";
    testing::writeFile(twoColumns, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string cut = dir.file("cut.uff");
    std::vector<uint8_t> bytes = readFile(Fixture("cwru105-1s-binary.uff"));
    // Cutting the binary fixture at 60000 bytes ends it inside its data, and the reader reports
    // the byte where it ended.
    bytes.resize(60000);
    testing::writeFile(cut, bytes);

    struct Case {
        const char* name;
        ImportRequest request;
        const char* says;
    };
    ImportRequest noRate = Free(dir.file("x.mat"));
    const Case cases[] = {
        {"second column's unit", Free(twoColumns), "two.csv': 'b (furlong)': unknown unit"},
        {"cut binary", Free(cut), "cut.uff': dataset 1, byte 60000: the file ends"},
        {"velocity into acceleration", ToMeasure(Fixture("waveform-5k.csv"), 1),
         "'FE [mm/s]': values in mm/s do not fit"},
        {"waveform into overall level", ToMeasure(Fixture("tone-8k-mono16.wav"), 2),
         "not a waveform measure"},
        {"no such measure", ToMeasure(Fixture("tone-8k-mono16.wav"), 9), "no measure 1/1/9"},
        {"free data without a unit", Free(Fixture("tone-8k-mono16.wav")), "give it with --unit"},
    };
    // The files as a closed database leaves them, then open again for the imports.
    doc.Close();
    // The sizes are taken after a close and compared after another close, so the header stamps
    // that a closing rewrites are the same in both snapshots.
    const auto before = Sizes();
    ASSERT_TRUE(doc.Open(dir.file("plant.tdf")));
    // All cases run on the same open database, so anything a refused case wrote would show in the
    // counts and sizes checked afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult r = ImportRecordings(doc, c.request);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.made.empty());
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("Nothing was imported."), std::string::npos) << r.error;
    }
    EXPECT_TRUE(LiveData().empty());
    // The scalar and array tables must each still hold only the single record they held before any
    // import.
    EXPECT_EQ(doc.table(Table::Scalar).count(), 1u);
    EXPECT_EQ(doc.table(Table::Array).count(), 1u);
    doc.Close();
    EXPECT_EQ(Sizes(), before);
    // A refused request may not even leave a log line about an import.
    for (const std::string& line : testing::LogMessages(dir.file("plant.track")))
        EXPECT_EQ(line.find("Import"), std::string::npos) << line;
}

// The missing-unit case shows that this WAV carries no unit of its own. Naming mm/s makes the data
// velocity, stored with a factor of 1.
TEST_F(ImportTest, WavWithTheUnitGiven) {
    ImportRequest request = Free(Fixture("ramp-4k-stereo16.wav"));
    request.unitText = "mm/s";
    const ImportResult r = ImportRecordings(doc, request);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.made.size(), 2u);  // one per channel, 256 of 300 frames each
    EXPECT_NE(r.made[0].id, r.made[1].id);
    const auto data = LiveData();
    for (uint32_t d : data)
        EXPECT_EQ(doc.table(Table::Data).Get<DataRecord>(d)->descriptor.quantity,
                  kQuantityVelocity);
    const ChannelSamples second = ReadSamples(doc, data[1], 0);
    // Frame 255 of the second channel is -25500 counts, divided by the 16-bit full scale of 32768.
    // mm/s is stored unscaled.
    EXPECT_NEAR(second.first[255], -25500 / 32768.0, 1e-4);
}

TEST_F(ImportTest, TrendRowsBecomeOverallLevels) {
    // The levels are as shown: RMS by default for velocity, stored as peak.
    const ImportResult r = ImportRecordings(doc, [&] {
        ImportRequest q = ToMeasure(Fixture("trend.csv"), 2);
        q.trend = true;
        return q;
    }());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.made.size(), 4u);
    // A stored level times this scale gives the value as the file shows it, so each check
    // multiplies back before comparing.
    const float shown = AmplitudeScale(UnitsCalibrationFor(kQuantityVelocity, doc.settings()));
    const double values[] = {1.25, 1.5, 2.0, 4.5};
    const auto data = LiveData();
    ASSERT_EQ(data.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const DataRecord d = *doc.table(Table::Data).Get<DataRecord>(data[k]);
        EXPECT_EQ(d.descriptor.measureType, kMeasureOverall);
        EXPECT_NEAR(d.result[0].value[0] * shown, values[k], 1e-5);
    }
    // The fourth row is four days after the first, and its data set carries day 5 in its stamp.
    EXPECT_EQ(doc.table(Table::Data).Get<DataRecord>(data[3])->hdr.stamp.day, 5);
    // A trend cannot go into a waveform measure.
    ImportRequest wrong = ToMeasure(Fixture("trend.csv"), 1);
    wrong.trend = true;
    EXPECT_NE(ImportRecordings(doc, wrong).error.find("not an overall-level measure"),
              std::string::npos);
}

// Free data uploaded from the instrument carries the instrument's GLID; the
// imported data sets take other IDs all the same.
TEST_F(ImportTest, FreeDataIdsOfTheInstrumentStayTheirs) {
    // A data record shaped like one uploaded from the instrument: free data with ID 1 under a GLID
    // other than the database's.
    DataRecord card{};
    card.hdr.valid = 1;
    card.hdr.id = 1;
    // XOR with a nonzero constant always changes the value, so this GLID differs from the
    // database's whatever that GLID is.
    card.hdr.glid = doc.glid() ^ 0x8000000000000001ull;
    card.hdr.slot[0] = kFreeDataUnit;
    card.hdr.slot[1] = card.hdr.slot[2] = card.hdr.slot[3] = kNoId;
    card.hdr.stamp = StampFromTime(FromEpochSeconds(At("2025-01-01 00:00:00")));
    ASSERT_NE(doc.table(Table::Data).AppendRecords(&card, 1, true), 0u);
    ImportRequest request = Free(Fixture("tone-8k-mono16.wav"));
    request.unitText = "g";
    const ImportResult r = ImportRecordings(doc, request);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.made.size(), 1u);
    // The import's IDs go past the instrument's ID 1 even though that record sits under another
    // GLID, so the first data set made gets 2.
    EXPECT_EQ(r.made[0].id, 2);
}

}  // namespace
}  // namespace tandrel
