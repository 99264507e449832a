// The readers on files written by other programs (a public UFF writer,
// Python's wave and csv modules, libmatio itself), and on malformed bytes.
#include <gtest/gtest.h>
#include <matio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recordings_in/Recordings.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::readFile;

// The same data folder as the import tests, found from the source path given at build time.
std::string ReaderFixture(const std::string& name) {
    return std::string(TANDREL_SOURCE_DIR) + "/tests/recordings_in/data/" + name;
}

// A text copy lets std::string find and replace locate and edit places in a fixture's bytes.
std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The first values of CWRU record 105 (drive end, g) as the ASCII file gives them.
constexpr double kRecord105[] = {-8.30043512974e-02, -1.95734331337e-01, 2.33419281437e-01,
                                 1.03958483034e-01,  -1.81115169661e-01, 5.55528143713e-02};

class ReaderTest : public testing::SettingsFixture {};

// The binary file holds all 12000 samples; the ASCII file holds the first 1024, printed with 12
// significant digits. Both must give the same rate, unit and rpm, and over the common 1024 samples
// they must agree within what the printing drops.
TEST_F(ReaderTest, BinaryAndAsciiUffFromAnotherWriterAgree) {
    const ReadResult binary = ReadUff58(readFile(ReaderFixture("cwru105-1s-binary.uff")));
    ASSERT_TRUE(binary.ok()) << binary.error;
    const ReadResult ascii = ReadUff58(readFile(ReaderFixture("cwru105-first1024.uff")));
    ASSERT_TRUE(ascii.ok()) << ascii.error;
    ASSERT_EQ(binary.file.channels.size(), 1u);
    ASSERT_EQ(ascii.file.channels.size(), 1u);
    const ImportedChannel& b = binary.file.channels[0];
    const ImportedChannel& a = ascii.file.channels[0];
    EXPECT_EQ(b.values.size(), 12000u);
    EXPECT_EQ(a.values.size(), 1024u);
    for (const ImportedChannel* c : {&a, &b}) {
        EXPECT_EQ(c->rate, 12000.0);  // 8.33333e-05 s apart
        EXPECT_EQ(c->unit, "g");
        EXPECT_EQ(c->rpm, 1797.0);
    }
    for (size_t k = 0; k < std::size(kRecord105); ++k) EXPECT_DOUBLE_EQ(a.values[k], kRecord105[k]);
    // The ASCII file prints 12 significant digits of the same doubles.
    for (size_t k = 0; k < a.values.size(); ++k)
        ASSERT_NEAR(b.values[k], a.values[k], 1e-11) << "sample " << k;
}

TEST_F(ReaderTest, BigEndianBinaryUff) {
    // The same dataset with its byte order turned: the header says so.
    std::vector<uint8_t> bytes = readFile(ReaderFixture("cwru105-1s-binary.uff"));
    std::string text = AsText(bytes);
    // The "58b" line gives the data's form; its character eight bytes in is changed from '1' to
    // '2', so that the header announces the turned byte order.
    const size_t header = text.find("58b     1");
    ASSERT_NE(header, std::string::npos);
    bytes[header + 8] = '2';
    size_t at = 0;
    // Skipping thirteen newlines from the file's start reaches the first data byte. The data are
    // 12000 doubles of 8 bytes each, and each one is reversed in place.
    for (int line = 0; line < 13; ++line) at = text.find('\n', at) + 1;
    for (size_t k = 0; k < 12000; ++k) std::reverse(&bytes[at + 8 * k], &bytes[at + 8 * k + 8]);
    const ReadResult r = ReadUff58(bytes);
    ASSERT_TRUE(r.ok()) << r.error;
    // The first value must come back unchanged, which only happens if the reader turned each
    // double's bytes back.
    EXPECT_NEAR(r.file.channels[0].values[0], kRecord105[0], 1e-11);
}

// One malformed input: its bytes, the reader to run on them, and the text that the reader's error
// must contain.
struct Malformed {
    const char* name;
    std::string bytes;
    ReadResult (*read)(std::span<const uint8_t>);
    const char* place;  // what the message must name
};

// Adapts ReadCsvWaveform, which takes text, to the byte-span signature that the Malformed table
// stores.
ReadResult Csv(std::span<const uint8_t> b) {
    return ReadCsvWaveform(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::vector<Malformed> MalformedCases() {
    const std::string ascii = AsText(readFile(ReaderFixture("cwru105-first1024.uff")));
    const std::string binary = AsText(readFile(ReaderFixture("cwru105-1s-binary.uff")));
    std::string badNumber = ascii;
    badNumber.replace(badNumber.find("1.03958483034e-01"), 17, "1.03958483O34e-01");
    std::string shortData = ascii;
    // Erasing 80 characters from one data value onward leaves the dataset with fewer values than
    // its header asks for.
    shortData.erase(shortData.find("  -2.43815129741e-01"), 80);
    // Function type 12 (spectrum) over a frequency axis (data type 18).
    std::string spectrum = ascii;
    spectrum.replace(spectrum.find("    1         0    0"), 5, "   12");
    spectrum.replace(spectrum.find("        17    0"), 10, "        18");
    // The WAV is held as text only so that it can be cut to 2000 bytes below.
    std::string wav = AsText(readFile(ReaderFixture("tone-8k-mono16.wav")));
    return {
        {"uff-bad-number", badNumber, ReadUff58, "dataset 1, line 14: '1.03958483O34e-01'"},
        {"uff-cut-in-data", ascii.substr(0, 2000), ReadUff58, "dataset 1, line"},
        {"uff-too-few-values", shortData, ReadUff58, "dataset 1, line"},
        {"uff-cut-in-header", ascii.substr(0, 300), ReadUff58, "dataset 1"},
        {"uff-binary-cut", binary.substr(0, 50000), ReadUff58,
         "dataset 1, byte 50000: the file ends"},
        {"uff-binary-no-delimiter", binary.substr(0, binary.size() - 7), ReadUff58,
         "dataset 1, byte 96915"},
        {"uff-not-uff", "hello\n", ReadUff58, "line 1"},
        {"uff-spectrum", spectrum, ReadUff58, "dataset 1, line 8: only evenly spaced"},
        {"csv-bad-number", "t,x\n0,1\n0.001,2\n0.002,x3\n", Csv, "line 4: 'x3'"},
        {"csv-short-row", "t,x,y\n0,1,2\n0.001,2\n", Csv, "line 3: 2 fields, the header has 3"},
        {"csv-gap-in-time", "t,x\n0,1\n0.001,2\n0.002,3\n0.004,4\n0.005,5\n", Csv, "line 5"},
        {"wav-cut", wav.substr(0, 2000), ReadWav, "byte 2000"},
        {"wav-garbage", "RIFF\x10\0\0\0WAVEjunkjunk", ReadWav, "cannot be read"},
    };
}

TEST_F(ReaderTest, MalformedFilesNameThePlace) {
    // Each case must be refused, and its message must also name the given place, so a bare failure
    // does not pass.
    for (const Malformed& m : MalformedCases()) {
        SCOPED_TRACE(m.name);
        const std::vector<uint8_t> bytes(m.bytes.begin(), m.bytes.end());
        const ReadResult r = m.read(bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error.find(m.place), std::string::npos) << r.error;
    }
}

// The mono file is a 100 Hz tone of 10000 counts at 8000 Hz, with 1000 counts added for each block
// of 512 samples. Counts are divided by 32768, so sample 513 is round(10000·sin(2π·100·513/8000))
// + 1000, over 32768.
TEST_F(ReaderTest, WavWrittenByPythonWave) {
    const ReadResult mono = ReadWav(readFile(ReaderFixture("tone-8k-mono16.wav")));
    ASSERT_TRUE(mono.ok()) << mono.error;
    ASSERT_EQ(mono.file.channels.size(), 1u);
    const ImportedChannel& c = mono.file.channels[0];
    EXPECT_EQ(c.rate, 8000.0);
    ASSERT_EQ(c.values.size(), 2048u);
    for (size_t k : {0u, 1u, 20u, 513u, 2047u}) {
        const double counts =
            std::round(10000 * std::sin(2 * M_PI * 100 * k / 8000.0)) + (k / 512) * 1000.0;
        EXPECT_DOUBLE_EQ(c.values[k], counts / 32768.0) << k;
    }
    const ReadResult stereo = ReadWav(readFile(ReaderFixture("ramp-4k-stereo16.wav")));
    ASSERT_TRUE(stereo.ok()) << stereo.error;
    ASSERT_EQ(stereo.file.channels.size(), 2u);
    // The stereo channels mirror each other: frame 299 is 29900 counts on the first and -29900 on
    // the second.
    EXPECT_DOUBLE_EQ(stereo.file.channels[0].values[299], 29900 / 32768.0);
    EXPECT_DOUBLE_EQ(stereo.file.channels[1].values[299], -29900 / 32768.0);
}

// Each column after the time becomes a channel with the unit from its header. The rate comes from
// the time column's step of 1/5000 s.
TEST_F(ReaderTest, CsvWrittenByPythonCsv) {
    const ReadResult r = Csv(readFile(ReaderFixture("waveform-5k.csv")));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.file.channels.size(), 2u);
    const ImportedChannel& de = r.file.channels[0];
    const ImportedChannel& fe = r.file.channels[1];
    EXPECT_EQ(de.rate, 5000.0);
    EXPECT_EQ(de.unit, "g");
    EXPECT_EQ(fe.unit, "mm/s");
    ASSERT_EQ(de.values.size(), 1100u);
    EXPECT_DOUBLE_EQ(de.values[7], 0.5 * std::sin(2 * M_PI * 50 * (7 / 5000.0)));
    EXPECT_DOUBLE_EQ(fe.values[1099], 3.0 * std::cos(2 * M_PI * 25 * (1099 / 5000.0)));
}

TEST_F(ReaderTest, TrendCsvTimesAsDatesOrSeconds) {
    const auto rows = ReadTrendCsv(AsText(readFile(ReaderFixture("trend.csv"))), 0);
    ASSERT_TRUE(rows.ok()) << rows.error;
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[3].time - rows.rows[0].time, 4 * 86400);
    EXPECT_EQ(rows.rows[3].value, 4.5);
    // Times given as seconds are added to the base passed in, and ';' is accepted as the
    // separator. 3600.5 on a base of 1000 gives 4600, with the half second dropped.
    const auto seconds = ReadTrendCsv("t;v\n0;1\n3600.5;2\n", 1000);
    ASSERT_TRUE(seconds.ok()) << seconds.error;
    EXPECT_EQ(seconds.rows[1].time, 1000 + 3600);
    // A date that does not exist is refused, and the error quotes it with its line.
    const auto bad = ReadTrendCsv("time,value\n2025-02-30 00:00:00,1\n", 0);
    EXPECT_NE(bad.error.find("line 2: '2025-02-30 00:00:00' is not a time"), std::string::npos)
        << bad.error;
}

// Each spelling maps to a quantity and a factor into its stored unit. 'g' goes to m/s² by 9.80665,
// in/s to mm/s by 25.4, m/s to mm/s by 1000, and mil by 25.4. Neither letter case nor the way the
// square is written changes the result.
TEST_F(ReaderTest, UnitsIntoTheStoredOnes) {
    struct Case {
        const char* text;
        uint8_t quantity;
        double factor;
    };
    for (const Case& c : {Case{"g", 0, 9.80665}, Case{"m/s^2", 0, 1.0}, Case{"M/S2", 0, 1.0},
                          Case{"m/s\xC2\xB2", 0, 1.0}, Case{"in/s", 1, 25.4}, Case{"m/s", 1, 1000},
                          Case{"mm/s", 1, 1.0}, Case{"\xC2\xB5m", 2, 1.0}, Case{"mil", 2, 25.4}}) {
        SCOPED_TRACE(c.text);
        const auto u = ParseValueUnit(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->quantity, c.quantity);
        EXPECT_DOUBLE_EQ(u->toStored, c.factor);
    }
    // An unknown unit and an empty text both give no value.
    EXPECT_FALSE(ParseValueUnit("furlong"));
    EXPECT_FALSE(ParseValueUnit(""));
}

// Pieces are powers of two from 256 to 32768, taken greedily, longest first, and fewer than 256
// samples give none. For 121265, three pieces of 32768 leave 22961; then 16384, 4096, 2048 and 256
// fit in turn, leaving 177.
TEST(WaveformPieces, LongestFirstThenWhatFits) {
    EXPECT_EQ(WaveformPieces(255), std::vector<uint32_t>{});
    EXPECT_EQ(WaveformPieces(256), std::vector<uint32_t>{256});
    EXPECT_EQ(WaveformPieces(32768 * 2 + 300), (std::vector<uint32_t>{32768, 32768, 256}));
    // 121265 samples of record 105: three whole and the rest, 177 left over.
    EXPECT_EQ(WaveformPieces(121265),
              (std::vector<uint32_t>{32768, 32768, 32768, 16384, 4096, 2048, 256}));
}

// A MATLAB file that libmatio writes, read back.
TEST_F(ReaderTest, MatRoundTrip) {
    const std::string path = dir.file("rec.mat");
    {
        // A MAT5 file with no header text; the block closes the file before ReadMat opens it.
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
        ASSERT_NE(mat, nullptr);
        std::vector<double> x(1000);
        for (size_t k = 0; k < x.size(); ++k) x[k] = 0.001 * static_cast<double>(k) - 0.3;
        // A 1000 by 1 column, a 1 by 1 scalar and a 1 by 400 row are written, so the reader meets
        // each shape.
        size_t dims[2] = {x.size(), 1};
        matvar_t* v =
            Mat_VarCreate("X001_DE_time", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, x.data(), 0);
        ASSERT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(v);
        double rpm = 1750.0;
        size_t one[2] = {1, 1};
        v = Mat_VarCreate("X001RPM", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &rpm, 0);
        ASSERT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(v);
        std::vector<int16_t> other(400, 7);
        size_t row[2] = {1, other.size()};
        v = Mat_VarCreate("counts", MAT_C_INT16, MAT_T_INT16, 2, row, other.data(), 0);
        ASSERT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(v);
        Mat_Close(mat);
    }
    const ReadResult r = ReadMat(path, "X001_DE_time");
    ASSERT_TRUE(r.ok()) << r.error;
    const ImportedChannel& c = r.file.channels.at(0);
    ASSERT_EQ(c.values.size(), 1000u);
    EXPECT_DOUBLE_EQ(c.values[999], 0.999 - 0.3);
    // The rpm comes from the scalar written beside the vector. There is no rate because no time
    // step was stored.
    EXPECT_EQ(c.rpm, 1750.0);
    EXPECT_EQ(c.rate, 0.0);  // the file gives none
    const ReadResult ints = ReadMat(path, "counts");
    ASSERT_TRUE(ints.ok()) << ints.error;
    // int16 values are read as doubles, so 7 comes back as 7.0.
    EXPECT_EQ(ints.file.channels[0].values[399], 7.0);
    // Two vectors: which one is for the user to say.
    const ReadResult unnamed = ReadMat(path, "");
    EXPECT_NE(unnamed.error.find("X001_DE_time, counts"), std::string::npos) << unnamed.error;
    // A name that is not in the file is quoted in the error.
    EXPECT_NE(ReadMat(path, "X002_DE_time").error.find("'X002_DE_time'"), std::string::npos);
    // A file cut short is refused, not half read.
    std::vector<uint8_t> bytes = readFile(path);
    // A file cut to 4000 bytes must be reported at that byte.
    bytes.resize(4000);
    testing::writeFile(dir.file("cut.mat"), bytes);
    EXPECT_NE(ReadMat(dir.file("cut.mat"), "X001_DE_time").error.find("byte 4000: the file ends"),
              std::string::npos);
}

// Where the shared public recordings are, beside the project's folder.
std::string SharedData(const std::string& name) {
    // The project may sit one or two levels below the folder that holds shared/data, so both
    // places are tried. An empty path means neither has the file.
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const std::string p = std::string(TANDREL_SOURCE_DIR) + up + name;
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

TEST_F(ReaderTest, CwruRecord105AgreesWithItsUffCopy) {
    const std::string path = SharedData("cwru/105.mat");
    // Without the shared recordings the test is skipped rather than failed.
    if (path.empty()) GTEST_SKIP() << "the shared CWRU recordings are not here";
    const ReadResult r = ReadMat(path, "X105_DE_time");
    ASSERT_TRUE(r.ok()) << r.error;
    const ImportedChannel& c = r.file.channels.at(0);
    EXPECT_EQ(c.values.size(), 121265u);
    EXPECT_EQ(c.rpm, 1797.0);
    const ReadResult uff = ReadUff58(readFile(ReaderFixture("cwru105-1s-binary.uff")));
    ASSERT_TRUE(uff.ok());
    // The first 12000 samples of the full recording must equal the UFF copy's samples to within
    // four units in the last place.
    for (size_t k = 0; k < 12000; ++k)
        ASSERT_DOUBLE_EQ(c.values[k], uff.file.channels[0].values[k]) << "sample " << k;
}

}  // namespace
}  // namespace tandrel
