// Databases written in the layouts of older versions, converted: decibel
// levels, peak sums, the new record sizes with the labels moved to the scalar
// records, rebuilt indexes, and conversions that cannot finish.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MappedFile.h"
#include "settings/ProgramSettings.h"
#include "storage/Conversion.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/PeakFit.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Fixed clock value the fixture installs, so every time the conversion stamps into files is the
// same from run to run.
constexpr int64_t kConvertedAt = 1765000000;
constexpr uint16_t kUnit = 1, kPoint = 2, kMeasure = 3;
// Record sizes of the data and scalar tables before 1.02. Record i of an old table starts at 16 +
// i * size, because record 0 is reserved.
constexpr size_t kOldData = 1448, kOldScalar = 148;

// Writes through memcpy so that unaligned offsets in the byte image are allowed, for any trivially
// copyable T.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Reads through memcpy for the same reason: offsets such as 148 + 4 * t need not be aligned for T.
template <typename T>
T Get(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Copies the terminating zero too, so text.size() + 1 bytes must fit before the next field. A
// 9-byte label name holds at most 8 characters.
void PutText(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
}

// Version number the conversion receives, for example Version(2) = 1.0 + 2 / 100 = 1.02.
float Version(int minor) {
    return 1.0f + static_cast<float>(minor) / 100.0f;
}

// ---- Old layouts, written byte by byte -----------------------------------------

struct OldScalar {
    uint8_t channel;
    // The level is written to both the scalar record and the data set's result block, so the
    // conversion must change the two alike.
    float level;  // value 0 as the old version stored it
    float second = 7.0f;
    float scale = 1.0f;
    // A deleted scalar is written with its valid byte 0.
    bool live = true;
};

struct OldDataSet {
    uint16_t id;
    uint8_t measureType, rangeType, quantity;
    std::vector<OldScalar> scalars;
    bool live = true;
    bool labels = false;
    uint8_t resolution = 0;
};

OldDataSet Labelled(OldDataSet d) {
    d.labels = true;
    return d;
}

OldDataSet Deleted(OldDataSet d) {
    d.live = false;
    return d;
}

struct OldArray {
    uint16_t dataSet;
    uint8_t channel;
    // MakeOld divides each amplitude by scale and rounds it to int16. With scale 0.5, a line of
    // 310 is stored as 620, so the conversion must multiply by the scale to get the amplitude
    // back.
    std::vector<float> amplitudes;  // stored as samples of 1/scale, 256 to a block
    float scale;
};

// Copied to offset 40 of every header, so old data and scalar records carry identical stamp bytes.
constexpr uint8_t kStamp[7] = {13, 12, 25, 0, 10, 20, 30};

// Common header layout: byte 0 is the valid flag, byte 2 the channel (qualifier), then the id at
// 4, the glid at 8 and the unit, point and measure ids at 24, 26 and 28.
void PutHeader(std::vector<uint8_t>& r, bool live, uint8_t channel, uint16_t id, Glid glid) {
    r[0] = live ? 1 : 0;
    r[2] = channel;
    Put<uint16_t>(r, 4, id);
    Put<uint64_t>(r, 8, glid);
    Put<uint16_t>(r, 24, kUnit);
    Put<uint16_t>(r, 26, kPoint);
    Put<uint16_t>(r, 28, kMeasure);
    std::memcpy(r.data() + 40, kStamp, sizeof kStamp);
}

// Unlabelled slots hold -1, which the reserved record's labels are also expected to show when they
// are free. Data set 1, label 3, gives position 31, so each label of each set is distinct.
float LabelPosition(const OldDataSet& d, int t) {
    return d.labels ? static_cast<float>(10 * t + d.id) : -1.0f;
}
float LabelValue(const OldDataSet& d, int t) {
    return d.labels ? 100.0f + static_cast<float>(t) : 0.0f;
}
std::string LabelName(const OldDataSet& d, int t) {
    return d.labels ? "T" + std::to_string(t) + "-" + std::to_string(d.id) : "";
}
std::string LabelDescription(const OldDataSet& d, int t) {
    return d.labels ? "label " + std::to_string(t) + " of " + std::to_string(d.id) : "";
}

// 1448 bytes: the data set's header, its 20 labels, its two result blocks.
std::vector<uint8_t> OldDataBytes(Glid glid, const OldDataSet& d) {
    std::vector<uint8_t> r(kOldData, 0);
    // Takes its channel from the first scalar; a data set without scalars gets channel 0.
    PutHeader(r, d.live, d.scalars.empty() ? 0 : d.scalars[0].channel, d.id, glid);
    Put<uint16_t>(r, 32, kDisplayFlagsUploaded);
    PutText(r, 54, "REC" + std::to_string(d.id));
    // The measure type, quantity, range type and resolution sit in bytes 136 to 139. The
    // conversion reads them to decide which levels to convert and which spectra get a peak sum.
    r[120 + 16] = d.measureType;
    r[120 + 17] = d.quantity;
    r[120 + 18] = d.rangeType;
    r[120 + 19] = d.resolution;
    r[120 + 20] = 1;  // Hanning
    // Fills the rest of the 240-byte header with a pattern that depends on the id, so the header
    // comparison after conversion detects any shifted or dropped byte.
    for (size_t k = 168; k < 240; ++k) r[k] = static_cast<uint8_t>(k * 7 + d.id);
    // Labels occupy 240 to 1400: 20 positions of 4 bytes, 20 values of 4 bytes, 20 names of 9
    // bytes and 20 descriptions of 41 bytes. That is 20 * 58 = 1160 bytes.
    for (int t = 0; t < kTagSlots; ++t) {
        Put<float>(r, 240 + 4 * t, LabelPosition(d, t));
        Put<float>(r, 320 + 4 * t, LabelValue(d, t));
        PutText(r, 400 + 9 * t, LabelName(d, t));
        PutText(r, 580 + 41 * t, LabelDescription(d, t));
    }
    // One 24-byte result block per channel from 1400 on. Two channels end at 1448, which is the
    // whole old record. Value 2 is always 3, so a test can check that untouched values survive.
    for (const auto& s : d.scalars) {
        Put<float>(r, 1400 + 24 * s.channel, s.level);
        Put<float>(r, 1404 + 24 * s.channel, s.second);
        Put<float>(r, 1408 + 24 * s.channel, 3.0f);
    }
    return r;
}

// 148 bytes: the instrument's scalar record and the data label.
std::vector<uint8_t> OldScalarBytes(Glid glid, const OldDataSet& d, const OldScalar& s) {
    std::vector<uint8_t> r(kOldScalar, 0);
    // The scalar's own id is its channel + 1. Offset 30 links it to its data set by the data set
    // id, not by record position.
    PutHeader(r, s.live, s.channel, static_cast<uint16_t>(s.channel + 1), glid);
    Put<uint16_t>(r, 30, d.id);
    Put<float>(r, 60, 1500.0f);
    // Values 0, 1 and 2 of the scalar record, the same three numbers the data record holds for
    // this channel.
    Put<float>(r, 64, s.level);
    Put<float>(r, 68, s.second);
    Put<float>(r, 72, 3.0f);
    Put<float>(r, 88, s.scale);
    Put<float>(r, 92, 1.0f);
    r[96] = 1;
    // The data label fields at 96 to 147 are the bytes the new scalar record must carry unchanged
    // in its first 148 bytes.
    PutText(r, 97, "DL" + std::to_string(d.id));
    PutText(r, 106, "data label");
    return r;
}

// An old table file: the header, the reserved record 0, the records.
std::vector<uint8_t> OldTable(const std::vector<uint8_t>& header, size_t recordSize,
                              const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> bytes = header;
    // The 16-byte header taken from the saved table, followed by a zeroed reserved record 0. Only
    // its valid byte is set.
    bytes.resize(16 + recordSize, 0);
    bytes[16] = 1;
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
}

// ---- Helpers for files and privileges -----------------------------------------

using Files = std::map<std::string, std::vector<uint8_t>>;

// Keyed by file name only, so two snapshots of the same folder can be compared. Subfolders and
// other entries are ignored.
Files FolderFiles(const fs::path& folder) {
    Files out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path().string());
    return out;
}

// Both name lists come out of std::map in sorted order, so an added or removed file makes them
// differ. The contents are then compared only for names present in both snapshots.
void ExpectSameFiles(const Files& before, const Files& after) {
    std::vector<std::string> a, b;
    for (const auto& [name, bytes] : before) a.push_back(name);
    for (const auto& [name, bytes] : after) b.push_back(name);
    EXPECT_EQ(a, b) << "no file may appear or vanish";
    for (const auto& [name, bytes] : before) {
        const auto other = after.find(name);
        if (other != after.end()) {
            EXPECT_TRUE(other->second == bytes) << name << " changed";
        }
    }
}

// Runs fn on a thread that has given up root's power to ignore file
// permissions (capabilities belong to a thread), so that an unreadable file
// or a read-only folder means the same to every user.
void WithoutFilePrivileges(const std::function<void()>& fn) {
    std::thread worker([&] {
        // Version 3 capability sets are two 32-bit words, and cap / 32 chooses the word that holds
        // the bit.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        // If capget fails, fn runs with whatever the thread already has.
        if (syscall(SYS_capget, &header, caps) == 0) {
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                caps[cap / 32].effective &= ~(1u << (cap % 32));
            // Only the effective set of this worker thread is lowered. The test's main thread
            // keeps root's powers for the undo steps and the cleanup.
            syscall(SYS_capset, &header, caps);
        }
        fn();
    });
    // Joined before returning, so anything fn writes by reference is visible to the caller.
    worker.join();
}

// ---- The fixture ----------------------------------------------------------------

class ConversionTest : public tandrel::testing::SettingsFixture {
  public:
    // SettingsFixture(Texts::Unchanged) sets up the settings and the dir and path members the
    // cases below use.
    ConversionTest() : SettingsFixture(Texts::Unchanged) {}
    using SettingsFixture::dir;  // the cases below reach the folder through the test

    // Drops the last three characters, so "…/old.tdf" gives "…/old." and the tables are
    // "old.data", "old.scalar", "old.array" and so on.
    std::string Base() const { return path.substr(0, path.size() - 3); }
    std::string DataPath() const { return Base() + "data"; }
    std::string ScalarPath() const { return Base() + "scalar"; }

    // Saves a new database holding the arrays, then writes its data and scalar
    // tables in the layouts before 1.02 without their index files (or with a
    // stale index that matches neither) and stamps it with version 1.minor.
    // With keepOpen the document stays on it, all tables open but these two,
    // as a load leaves it; otherwise it is closed.
    void MakeOld(CTandrelDoc& doc, const std::vector<OldDataSet>& sets, int minor, bool keepOpen,
                 const std::vector<OldArray>& arrays = {}, bool staleIndex = false) {
        path = dir.file("old.tdf");
        // Creates a new database first, so every other table is in the current layout and only the
        // data and scalar tables are old.
        ASSERT_TRUE(doc.NewDatabase());
        // A different zero-dB level per quantity shows which level the conversion used. For
        // example, 20 dB over 1e-6 gives 1e-6 * 10^(20/20) = 1e-5.
        doc.settings().zeroDbLevel[kQuantityAcceleration] = 1e-6;
        doc.settings().zeroDbLevel[kQuantityVelocity] = 2e-5;
        doc.settings().zeroDbLevel[kQuantityDisplacement] = 3e-6;
        clock.advance(1);
        ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
        glid = doc.glid();

        // Array ids count from 1 over all arrays. Each block of kSamplesPerArray samples becomes
        // one record numbered by its block, and slot 3 ties it to its data set's id.
        uint16_t arrayId = 0;
        for (const auto& a : arrays) {
            for (size_t first = 0; first < a.amplitudes.size(); first += kSamplesPerArray) {
                ArrayRecord r;
                // The record is zeroed whole so that padding and unused samples are written as
                // zeros in every run.
                std::memset(static_cast<void*>(&r), 0, sizeof r);
                r.hdr.glid = glid;
                r.hdr.qualifier = a.channel;
                r.hdr.id = ++arrayId;
                r.hdr.slot[0] = kUnit;
                r.hdr.slot[1] = kPoint;
                r.hdr.slot[2] = kMeasure;
                r.hdr.slot[3] = a.dataSet;
                r.setBlockNumber(static_cast<int32_t>(first / kSamplesPerArray));
                for (size_t k = 0; k < kSamplesPerArray && first + k < a.amplitudes.size(); ++k)
                    r.samples[k] =
                        static_cast<int16_t>(std::lround(a.amplitudes[first + k] / a.scale));
                // The array table is current, so arrays go through the open table rather than as
                // raw bytes.
                ASSERT_NE(doc.table(Table::Array).AppendRecord(&r), 0u);
            }
        }
        // Both tables are closed before their files are overwritten, so the document never holds
        // them with the old contents underneath.
        doc.table(Table::Data).Close();
        doc.table(Table::Scalar).Close();

        std::vector<std::vector<uint8_t>> data, scalars;
        // One list per data set, filled in the same order as that set's scalars.
        scalarIndex.assign(sets.size(), {});
        // Scalars in the reverse order of their data sets: they are found by key, not by place.
        for (size_t k = sets.size(); k-- > 0;)
            for (const auto& s : sets[k].scalars) {
                scalars.push_back(OldScalarBytes(glid, sets[k], s));
                // Record 0 is reserved, so after each push the vector size is this scalar's record
                // number.
                scalarIndex[k].push_back(static_cast<uint32_t>(scalars.size()));
            }
        for (const auto& d : sets) data.push_back(OldDataBytes(glid, d));
        oldData = data;
        oldScalars = scalars;

        // Data first, then scalars. Each file keeps the 16-byte header the save wrote, gets the
        // old records in place of the new ones, and loses its index.
        for (const auto& [table, size, records] : {std::tuple{DataPath(), kOldData, data},
                                                   std::tuple{ScalarPath(), kOldScalar, scalars}}) {
            const auto saved = readFile(table);
            const std::vector<uint8_t> header(saved.begin(), saved.begin() + 16);
            writeFile(table, OldTable(header, size, records));
            fs::remove(table + "_index");
            if (staleIndex) {
                // What an old version left: written at the same close as the
                // table and with as many entries, but describing nothing.
                std::vector<uint8_t> index = header;
                // Header plus one all-zero 32-byte entry per record, counting reserved record 0,
                // so its size fits the table while its entries describe nothing.
                index.resize(16 + 32 * (records.size() + 1), 0);
                writeFile(table + "_index", index);
            }
        }

        // The version is stamped both in the in-memory settings and in the settings block on disk,
        // at the two words the load test later reads back as the program's major and minor
        // version.
        doc.settings().dbVersion[kVersionMajor] = 1;
        doc.settings().dbVersion[kVersionMinor] = minor;
        auto block = readFile(path);
        Put<int32_t>(block, 657736, 1);
        Put<int32_t>(block, 657740, minor);
        writeFile(path, block);
        // Without keepOpen the conversion can only be reached through doc.Open, which the load
        // tests rely on.
        if (!keepOpen) doc.Close();
    }

    // Looks the scalar up by the record number MakeOld noted, since scalars were written in
    // reverse order.
    const ScalarRecord* Scalar(CTandrelDoc& doc, size_t set, size_t k = 0) {
        return doc.table(Table::Scalar).Get<ScalarRecord>(scalarIndex[set][k]);
    }
    const DataRecord* Data(CTandrelDoc& doc, size_t set) {
        // Data sets were written in order after the reserved record, so set k is record k + 1.
        return doc.table(Table::Data).Get<DataRecord>(static_cast<uint32_t>(set + 1));
    }

    ScopedClockOverride clock{kConvertedAt};
    std::string path;
    Glid glid = 0;
    // Needed because the reversed write order makes a scalar's record number differ from its data
    // set's position.
    std::vector<std::vector<uint32_t>> scalarIndex;  // [set][k]: index of its k-th scalar
    // Byte images as written, kept so the converted records can be compared with them field by
    // field.
    std::vector<std::vector<uint8_t>> oldData, oldScalars;
};

// ---- Decibels to amplitudes -------------------------------------------------------

TEST_F(ConversionTest, DecibelLevelsBecomeAmplitudesOnlyBefore101) {
    // Converted values per case: the velocity level 2e-5 * 10 = 2e-4, a temperature using the
    // displacement level 3e-6 * 10^(-20/20) = 3e-7, and 40 dB over 3e-6 giving 3e-4. Standard
    // spectra, overall levels and deleted records keep their 20.
    struct Case {
        const char* name;
        OldDataSet set;
        std::vector<float> converted;  // per scalar: value 0 after a conversion from 1.00
    };
    const std::vector<Case> cases = {
        {"envelope spectrum, acceleration: 20 dB over 1e-6",
         {1, kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, {{kChannelB, 20.0f}}},
         {1e-5f}},
        {"1/3-octave spectrum, velocity: the velocity level",
         {2, kMeasureSpectrum, kRangeThirdOctave, kQuantityVelocity, {{kChannelA, 20.0f}}},
         {2e-4f}},
        {"envelope waveform of a temperature: the displacement level",
         {3, kMeasureWaveform, kRangeEnvelope, kQuantityTemperature, {{kChannelA, -20.0f}}},
         {3e-7f}},
        {"envelope waveform, displacement, 0 dB, both channels",
         {4,
          kMeasureWaveform,
          kRangeEnvelope,
          kQuantityDisplacement,
          {{kChannelA, 0.0f}, {kChannelB, 40.0f}}},
         {3e-6f, 3e-4f}},
        {"standard spectrum: not a level in decibels",
         {5, kMeasureSpectrum, kRangeStandard, kQuantityAcceleration, {{kChannelA, 20.0f}}},
         {20.0f}},
        {"envelope overall level: not converted",
         {6, kMeasureOverall, kRangeEnvelope, kQuantityAcceleration, {{kChannelA, 20.0f}}},
         {20.0f}},
        {"deleted data set",
         Deleted(
             {7, kMeasureSpectrum, kRangeThirdOctave, kQuantityAcceleration, {{kChannelA, 20.0f}}}),
         {20.0f}},
        {"deleted scalar beside a live one",
         {8,
          kMeasureSpectrum,
          kRangeThirdOctave,
          kQuantityAcceleration,
          {{kChannelA, 20.0f, 7.0f, 1.0f, false}, {kChannelB, 20.0f}}},
         {20.0f, 1e-5f}},
        {"a level never recorded stays not set",
         {9, kMeasureSpectrum, kRangeThirdOctave, kQuantityAcceleration, {{kChannelA, NotSet()}}},
         {NotSet()}},
    };
    std::vector<OldDataSet> sets;
    for (const auto& c : cases) sets.push_back(c.set);

    // From 1.01 the decibel step is skipped, so every level must come through unchanged. Only the
    // 1.02 record step runs.
    for (int minor : {0, 1}) {
        SCOPED_TRACE("from 1." + std::to_string(minor));
        CTandrelDoc doc;
        MakeOld(doc, sets, minor, true);
        std::vector<std::pair<int, std::string>> shown;
        const ConversionResult r = ConvertDatabase(
            doc, Version(minor), [&](int p, const std::string& t) { shown.emplace_back(p, t); });
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_TRUE(r.tablesRewritten);

        // Progress: the steps in order, each from 0 up to at most 100, then off.
        std::vector<std::string> steps;
        // Keeps each step's text once, at its first call at 100 or below. A repeated or
        // out-of-order step would show as an extra entry.
        for (const auto& [p, t] : shown)
            if (p <= 100 && (steps.empty() || steps.back() != t)) steps.push_back(t);
        std::vector<std::string> expectedSteps;
        // The step text is string 762 followed by the version being reached. The 1.01 step appears
        // only when starting from 1.00.
        if (minor == 0) expectedSteps.push_back(LoadString(762) + " 1.01...");
        expectedSteps.push_back(LoadString(762) + " 1.02...");
        EXPECT_EQ(steps, expectedSteps);
        ASSERT_FALSE(shown.empty());
        // The last call is 101, which takes the progress display away.
        EXPECT_EQ(shown.back().first, 101);

        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(cases[k].name);
            const DataRecord* d = Data(doc, k);
            ASSERT_NE(d, nullptr);
            for (size_t s = 0; s < cases[k].set.scalars.size(); ++s) {
                const ScalarRecord* sc = Scalar(doc, k, s);
                ASSERT_NE(sc, nullptr);
                const float before = cases[k].set.scalars[s].level;
                const float expected = minor == 0 ? cases[k].converted[s] : before;
                const uint8_t channel = cases[k].set.scalars[s].channel;
                // A level that was never set is compared by its raw bits against kNotSetBits
                // rather than as a float.
                if (IsSet(expected)) {
                    EXPECT_FLOAT_EQ(sc->values.value[0], expected);
                    EXPECT_FLOAT_EQ(d->result[channel].value[0], expected);
                } else {
                    EXPECT_EQ(std::bit_cast<uint32_t>(sc->values.value[0]), kNotSetBits);
                }
                // Value 2 was 3 in both old records, so this shows the conversion rewrote only
                // value 0.
                EXPECT_FLOAT_EQ(sc->values.value[2], 3.0f) << "other values stay";
                EXPECT_FLOAT_EQ(d->result[channel].value[2], 3.0f);
            }
        }
    }
}

// Versions 1.02, 1.03 and 2.0 must all be no-ops. The folder snapshot must match byte for byte,
// including the old tables MakeOld left behind.
TEST_F(ConversionTest, NothingToDoFrom102On) {
    CTandrelDoc doc;
    MakeOld(doc, {{1, kMeasureSpectrum, kRangeEnvelope, 0, {{kChannelA, 20.0f}}}}, 1, true);
    const Files before = FolderFiles(dir.path());
    for (float v : {Version(2), Version(3), 2.0f}) {
        const ConversionResult r = ConvertDatabase(doc, v);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.tablesRewritten);
    }
    ExpectSameFiles(before, FolderFiles(dir.path()));
}

// ---- The peak sum -------------------------------------------------------------------

// 101 lines (e = 0) of a flat background of 10 with Hanning peaks standing
// exactly on lines: line, height above the background.
std::vector<float> EnvelopeSpectrum(const std::vector<std::pair<int, float>>& peaks,
                                    float background = 10.0f) {
    std::vector<float> a(101, background);
    for (const auto& [line, height] : peaks) {
        a[line] += height;
        a[line - 1] += height / 2;
        a[line + 1] += height / 2;
    }
    return a;
}

// Resolution 0 gives the 101 lines EnvelopeSpectrum builds, and window 1 is Hanning, matching what
// OldDataBytes writes.
AcquisitionDescriptor EnvelopeDescriptor() {
    AcquisitionDescriptor d{};
    d.measureType = kMeasureSpectrum;
    d.rangeType = kRangeEnvelope;
    d.resolution = 0;
    d.window = 1;
    return d;
}

TEST(PeakSum, AddsThePeaksThatStandOutOfTheBackground) {
    struct Case {
        const char* name;
        std::vector<float> amplitudes;
        float sum;
    };
    const std::vector<Case> cases = {
        {"no peaks", EnvelopeSpectrum({}), 0.0f},
        // Amplitude plus background of the fit is the line's own value.
        {"one peak", EnvelopeSpectrum({{40, 300}}), 310.0f},
        {"two peaks", EnvelopeSpectrum({{40, 300}, {75, 200}}), std::hypot(310.0f, 210.0f)},
        // After a peak the search goes on 4 lines later: the next one is passed over.
        {"a second peak 3 lines on", EnvelopeSpectrum({{40, 300}, {43, 200}}), 310.0f},
        {"peaks near both ends", EnvelopeSpectrum({{2, 300}, {98, 300}}),
         std::hypot(310.0f, 310.0f)},
        // The background is rounded to whole numbers: 0.43 counts as 0, so a
        // peak of 0.8 stands out although it is less than twice the mean.
        {"background rounded", EnvelopeSpectrum({{50, 0.4f}}, 0.4f), 0.8f},
        {"too few lines", {1, 5, 1}, 0.0f},
    };
    // Each case is traced by name, and the sums are compared within 1e-3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PeakSum(c.amplitudes, EnvelopeDescriptor()), c.sum, 1e-3f);
    }
}

// Channel A's single peak gives 200 + 10 = 210. Channel B gives hypot(310, 210), about 374.5. Both
// results only hold if the stored samples are scaled back by 0.5 and matched to their channel, not
// to their order in the file.
TEST_F(ConversionTest, EnvelopeSpectrumGetsItsPeakSumPerChannel) {
    // Channel A holds one peak, channel B two; the samples are stored at a
    // scale of 0.5 and the array records of B are written before those of A.
    const std::vector<OldDataSet> sets = {
        {1,
         kMeasureSpectrum,
         kRangeEnvelope,
         kQuantityAcceleration,
         {{kChannelA, 20.0f, 99.0f, 0.5f}, {kChannelB, 40.0f, 99.0f, 0.5f}}},
        {2, kMeasureWaveform, kRangeEnvelope, kQuantityAcceleration, {{kChannelA, 20.0f, 99.0f}}},
    };
    const std::vector<OldArray> arrays = {
        {1, kChannelB, EnvelopeSpectrum({{40, 300}, {75, 200}}), 0.5f},
        {1, kChannelA, EnvelopeSpectrum({{60, 200}}), 0.5f},
        {2, kChannelA, EnvelopeSpectrum({{60, 200}}), 1.0f},
    };
    // The conversion must find the arrays whether the load left the array table open or closed.
    for (bool arraysOpen : {true, false}) {
        SCOPED_TRACE(arraysOpen ? "array table open" : "array table closed");
        CTandrelDoc doc;
        MakeOld(doc, sets, 0, true, arrays);
        if (!arraysOpen) doc.table(Table::Array).Close();
        const std::string arrayPath = Base() + "array";
        // Snapshot of the array file, used to check that the conversion does not write to it.
        const auto arrayBytes = readFile(arrayPath);

        const ConversionResult r = ConvertDatabase(doc, Version(0));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_FLOAT_EQ(Scalar(doc, 0, 0)->values.value[1], 210.0f);
        EXPECT_FLOAT_EQ(Data(doc, 0)->result[kChannelA].value[1], 210.0f);
        EXPECT_NEAR(Scalar(doc, 0, 1)->values.value[1], std::hypot(310.0f, 210.0f), 1e-3f);
        EXPECT_NEAR(Data(doc, 0)->result[kChannelB].value[1], std::hypot(310.0f, 210.0f), 1e-3f);
        // The decibel step still runs beside the peak sum on the same record.
        EXPECT_FLOAT_EQ(Scalar(doc, 0, 1)->values.value[0], 1e-4f) << "40 dB over 1e-6";
        // Waveforms keep value 1 as written (99), because only envelope spectra get a peak sum.
        EXPECT_FLOAT_EQ(Scalar(doc, 1)->values.value[1], 99.0f) << "waveforms have no peak sum";
        EXPECT_FLOAT_EQ(Data(doc, 1)->result[kChannelA].value[1], 99.0f);
        // With the table closed, the conversion must also leave it closed afterwards.
        if (!arraysOpen) {
            EXPECT_FALSE(doc.table(Table::Array).isOpen());
            EXPECT_TRUE(readFile(arrayPath) == arrayBytes) << "the array file is only read";
        }
    }
}

// ---- New record sizes and the labels --------------------------------------------------

TEST_F(ConversionTest, LabelsMoveToEveryScalarOfTheirDataSet) {
    const std::vector<OldDataSet> sets = {
        Labelled({1,
                  kMeasureSpectrum,
                  kRangeStandard,
                  kQuantityVelocity,
                  {{kChannelA, 1.5f}, {kChannelB, 2.5f}}}),
        {2, kMeasureOverall, kRangeStandard, kQuantityVelocity, {{kChannelA, 4.5f}}},
        // Deleted, with its only scalar deleted too: the labels move all the same.
        Labelled(Deleted({3,
                          kMeasureWaveform,
                          kRangeTimeDomain,
                          kQuantityVelocity,
                          {{kChannelA, 5.5f, 7.0f, 1.0f, false}}})),
    };
    CTandrelDoc doc;
    MakeOld(doc, sets, 1, true);
    const ConversionResult r = ConvertDatabase(doc, Version(1));
    ASSERT_TRUE(r.ok) << r.message;

    // Data: the reserved record plus 3 sets gives 4 records. Scalars: 2 + 1 + 1 plus the reserved
    // record gives 5, each at the new record size.
    EXPECT_EQ(fs::file_size(DataPath()), 16u + 4u * sizeof(DataRecord));
    EXPECT_EQ(fs::file_size(ScalarPath()), 16u + 5u * sizeof(ScalarRecord));
    ASSERT_EQ(doc.table(Table::Data).count(), 4u);
    ASSERT_EQ(doc.table(Table::Scalar).count(), 5u);

    for (size_t k = 0; k < sets.size(); ++k) {
        SCOPED_TRACE("data set " + std::to_string(sets[k].id));
        const auto* d = reinterpret_cast<const uint8_t*>(Data(doc, k));
        // The first 240 bytes of the old data record are carried unchanged.
        EXPECT_EQ(std::memcmp(d, oldData[k].data(), 240), 0) << "the header is carried";
        // The labels at 240 to 1400 are dropped, so the 48 bytes of results that followed them now
        // start at 240.
        EXPECT_EQ(std::memcmp(d + 240, oldData[k].data() + 1400, 48), 0) << "the results follow it";
        for (size_t s = 0; s < sets[k].scalars.size(); ++s) {
            SCOPED_TRACE("channel " + std::to_string(sets[k].scalars[s].channel));
            const ScalarRecord* sc = Scalar(doc, k, s);
            const auto* bytes = reinterpret_cast<const uint8_t*>(sc);
            // The old 148 bytes come first, and the labels follow from offset 148: positions at
            // 148, values at 228, then names and descriptions.
            EXPECT_EQ(std::memcmp(bytes, oldScalars[scalarIndex[k][s] - 1].data(), kOldScalar), 0);
            // Data set 2 has no labels, so its scalars must show the free values: position -1,
            // value 0 and empty texts.
            for (int t = 0; t < kTagSlots; ++t) {
                EXPECT_FLOAT_EQ(Get<float>(bytes, 148 + 4 * t), LabelPosition(sets[k], t));
                EXPECT_FLOAT_EQ(Get<float>(bytes, 228 + 4 * t), LabelValue(sets[k], t));
                EXPECT_EQ(std::string(sc->tagName[t]), LabelName(sets[k], t));
                EXPECT_EQ(std::string(sc->tagDescription[t]), LabelDescription(sets[k], t));
            }
        }
    }
    // Both channels of the first data set carry the same 20 labels, byte for byte.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(Scalar(doc, 0, 0)) + 148,
                          reinterpret_cast<const uint8_t*>(Scalar(doc, 0, 1)) + 148, 1160),
              0);
    // The reserved record keeps its place, its labels free.
    const auto* reserved = doc.table(Table::Scalar).Get<ScalarRecord>(0);
    // Label 19 is the last slot. Its -1 shows the reserved record's labels were initialised as
    // free, not left as zero bytes.
    EXPECT_FLOAT_EQ(reserved->tagPosition[19], -1.0f);
    EXPECT_EQ(reserved->hdr.valid, 1);
}

TEST_F(ConversionTest, IndexFilesAreBuiltFromTheNewRecords) {
    const std::vector<OldDataSet> sets = {
        {1,
         kMeasureSpectrum,
         kRangeStandard,
         kQuantityVelocity,
         {{kChannelA, 1.0f}, {kChannelB, 2.0f}}},
        {2, kMeasureSpectrum, kRangeStandard, kQuantityVelocity, {{kChannelB, 3.0f}}},
    };
    CTandrelDoc doc;
    // With a stale index present, the lookups below only succeed if the conversion rebuilt the
    // index from the new records.
    MakeOld(doc, sets, 1, true, {}, true);
    ASSERT_TRUE(ConvertDatabase(doc, Version(1)).ok);

    EXPECT_EQ(doc.Find(Table::Data, glid, {kUnit, kPoint, kMeasure, 2}), 2u);
    ObjectKey key = MakeKeyFromIds(3, glid, {kUnit, kPoint, kMeasure, 1});
    key.ids[4] = 2;
    key.qualifier = kChannelB;
    // The key must land on the record MakeOld noted for set 0's channel B scalar. The stale index
    // holds no such entry.
    EXPECT_EQ(doc.table(Table::Scalar).FindRecord(4, 1, nullptr, key), scalarIndex[0][1]);

    doc.Close();
    // Data has the reserved record plus 2 sets. Scalars have the reserved record plus 3.
    for (const auto& [table, count] : {std::pair{DataPath(), 3u}, std::pair{ScalarPath(), 4u}}) {
        SCOPED_TRACE(table);
        const auto index = readFile(table + "_index");
        const auto records = readFile(table);
        ASSERT_EQ(index.size(), 16u + 32u * count);
        EXPECT_EQ(std::memcmp(index.data(), records.data(), 16), 0) << "written at the same close";
        // Entry 1 starts at 16 + 32 bytes. Its first byte is the valid flag and bytes 8 to 15 hold
        // the glid, as in the record header.
        EXPECT_EQ(index[16 + 32 * 1], 1) << "record 1 is live";
        EXPECT_EQ(Get<uint64_t>(index.data(), 16 + 32 * 1 + 8), glid);
    }
}

TEST_F(ConversionTest, TrailingPartialRecordIsLeftOutAndReported) {
    const std::vector<OldDataSet> sets = {
        Labelled({1, kMeasureSpectrum, kRangeStandard, kQuantityVelocity, {{kChannelA, 1.0f}}}),
    };
    CTandrelDoc doc;
    MakeOld(doc, sets, 1, true);
    // Both tails are shorter than one old record (100 < 148 and 1000 < 1448), so each is a partial
    // record.
    for (const auto& [table, extra] : {std::pair{ScalarPath(), 100}, std::pair{DataPath(), 1000}}) {
        auto bytes = readFile(table);
        bytes.resize(bytes.size() + extra, 0x5A);
        writeFile(table, bytes);
    }
    const ConversionResult r = ConvertDatabase(doc, Version(1));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.warnings.size(), 2u);
    // The data warning comes first. Each warning names the leftover byte count and the file it
    // came from.
    EXPECT_NE(r.warnings[0].find("1000"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find(DataPath()), std::string::npos) << r.warnings[0];
    // The trailing space keeps "100" from matching inside a longer number.
    EXPECT_NE(r.warnings[1].find("100 "), std::string::npos) << r.warnings[1];
    EXPECT_NE(r.warnings[1].find(ScalarPath()), std::string::npos) << r.warnings[1];
    // Only the reserved record and the one whole record remain in each table.
    EXPECT_EQ(doc.table(Table::Data).count(), 2u);
    EXPECT_EQ(doc.table(Table::Scalar).count(), 2u);
    EXPECT_FLOAT_EQ(Scalar(doc, 0)->tagPosition[3], LabelPosition(sets[0], 3));
}

TEST_F(ConversionTest, TablesAlreadyConvertedAreNotConvertedAgain) {
    // A conversion that was interrupted after the tables were replaced, but
    // before the settings block was stamped, is run again at the next load.
    const std::vector<OldDataSet> sets = {
        Labelled(
            {1, kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, {{kChannelA, 20.0f}}}),
    };
    CTandrelDoc doc;
    MakeOld(doc, sets, 0, true);
    ASSERT_TRUE(ConvertDatabase(doc, Version(0)).ok);
    doc.table(Table::Data).Close();
    doc.table(Table::Scalar).Close();
    const Files before = FolderFiles(dir.path());

    // The tables already have the new record size, so they are not rewritten. The warning names
    // the database path, and the level stays at the 1e-5 of the first run instead of being
    // converted again.
    const ConversionResult again = ConvertDatabase(doc, Version(0));
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_FALSE(again.tablesRewritten);
    ASSERT_EQ(again.warnings.size(), 1u);
    EXPECT_NE(again.warnings[0].find(path), std::string::npos);
    EXPECT_FLOAT_EQ(Scalar(doc, 0)->values.value[0], 1e-5f);
    // Closed again so the snapshot sees what the files hold once the document lets them go.
    doc.table(Table::Data).Close();
    doc.table(Table::Scalar).Close();
    Files after = FolderFiles(dir.path());
    // Opening the tables only wrote the close time into their headers and index files.
    for (const char* name : {"old.data", "old.scalar", "old.data_index", "old.scalar_index"}) {
        ASSERT_TRUE(after.count(name) && before.count(name)) << name;
        // Copies back the 16 header bytes that opening rewrote. Any other difference would then
        // fail the comparison.
        std::copy_n(before.at(name).begin(), 16, after[name].begin());
    }
    ExpectSameFiles(before, after);
}

// ---- Conversions that cannot finish ----------------------------------------------------

TEST_F(ConversionTest, FailureLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(ConversionTest&)> prepare;       // changes the database, if anything
        std::function<std::string(ConversionTest&)> fault;  // the file the message must name
        std::function<void(ConversionTest&)> undo;
    };
    // Shared by the lambdas below through captures by reference. They outlive every case because
    // the cases run inside this test.
    int lockFd = -1;
    rlimit savedLimit{};
    const auto nothing = [](ConversionTest&) {};
    const std::vector<Case> cases = {
        {"the scalar file cannot be read", nothing,
         [](ConversionTest& t) {
             chmod(t.ScalarPath().c_str(), 0);
             return t.ScalarPath();
         },
         [](ConversionTest& t) { chmod(t.ScalarPath().c_str(), 0644); }},
        {"the folder is read-only", nothing,
         [](ConversionTest& t) {
             chmod(t.dir.path().c_str(), 0555);
             return t.ScalarPath() + "_TMP";
         },
         [](ConversionTest& t) { chmod(t.dir.path().c_str(), 0755); }},
        {"the scalar file is in use", nothing,
         [&](ConversionTest& t) {
             // Keeps the file locked until undo closes the descriptor, so the conversion finds the
             // scalar file in use.
             lockFd = OpenLocked(t.ScalarPath(), false);
             return t.ScalarPath();
         },
         [&](ConversionTest&) { close(lockFd); }},
        {"the disk fills up while the copy is written", nothing,
         [&](ConversionTest& t) {
             // SIGXFSZ is ignored so that crossing the 4096-byte file size limit makes the write
             // fail with an error instead of killing the test process.
             signal(SIGXFSZ, SIG_IGN);
             getrlimit(RLIMIT_FSIZE, &savedLimit);
             rlimit small = savedLimit;
             small.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &small);
             return t.ScalarPath() + "_TMP";
         },
         [&](ConversionTest&) {
             setrlimit(RLIMIT_FSIZE, &savedLimit);
             signal(SIGXFSZ, SIG_DFL);
         }},
        {"the scalar table is converted already, the data table not",
         [](ConversionTest& t) {
             // Cuts the scalar file to the length of 3 new-size records. That is the state a
             // half-finished conversion would leave, so the message must name the data table,
             // which is still old.
             auto bytes = readFile(t.ScalarPath());
             bytes.resize(16 + 3 * sizeof(ScalarRecord), 0);
             writeFile(t.ScalarPath(), bytes);
         },
         [](ConversionTest& t) { return t.DataPath(); }, nothing},
    };
    const std::vector<OldDataSet> sets = {
        Labelled({1,
                  kMeasureSpectrum,
                  kRangeEnvelope,
                  kQuantityAcceleration,
                  {{kChannelA, 20.0f}, {kChannelB, 20.0f}}}),
        {2, kMeasureSpectrum, kRangeThirdOctave, kQuantityAcceleration, {{kChannelA, 20.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTandrelDoc doc;
        MakeOld(doc, sets, 0, true);
        c.prepare(*this);
        // The snapshot is taken after prepare but before the fault, so the files can still be
        // read. The undo runs before the second snapshot for the same reason.
        const Files before = FolderFiles(dir.path());
        const std::string named = c.fault(*this);
        ConversionResult r;
        // The conversion runs without the capabilities, so permission faults hit it even when the
        // tests run as root.
        WithoutFilePrivileges([&] { r = ConvertDatabase(doc, Version(0)); });
        c.undo(*this);

        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(named), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(LoadString(str::kConvLeftAsItWas)), std::string::npos)
            << r.message;
        // After a failure, neither table may be left open at the new record size over old
        // contents.
        EXPECT_FALSE(doc.table(Table::Data).isOpen()) << "never opened with the new record size";
        EXPECT_FALSE(doc.table(Table::Scalar).isOpen());
        ExpectSameFiles(before, FolderFiles(dir.path()));
        doc.Close();
        // The folder is emptied and made again, so each case starts from a fresh MakeOld.
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
    }
}

// ---- Through the load ------------------------------------------------------------------

class ConversionOnLoadTest : public ConversionTest {
  protected:
    void SetUp() override { ConversionTest::SetUp(); }
};

TEST_F(ConversionOnLoadTest, OpenConvertsAndSavesAtOnce) {
    const std::vector<OldDataSet> sets = {
        Labelled({1,
                  kMeasureSpectrum,
                  kRangeEnvelope,
                  kQuantityAcceleration,
                  {{kChannelA, 20.0f}, {kChannelB, 20.0f}}}),
    };
    CTandrelDoc doc;
    // The database is left closed, so the conversion can only happen inside doc.Open.
    MakeOld(doc, sets, 0, false);
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();

    const auto block = readFile(path);
    // The settings block now holds the program's own version, which shows the database was saved
    // right after converting.
    EXPECT_EQ(Get<int32_t>(block.data(), 657736), doc.programVersion().major);
    EXPECT_EQ(Get<int32_t>(block.data(), 657740), doc.programVersion().minor);
    EXPECT_EQ(fs::file_size(ScalarPath()), 16u + 3u * sizeof(ScalarRecord));
    for (size_t s = 0; s < 2; ++s) {
        const ScalarRecord* sc = Scalar(doc, 0, s);
        ASSERT_NE(sc, nullptr);
        EXPECT_FLOAT_EQ(sc->values.value[0], 1e-5f);
        EXPECT_FLOAT_EQ(sc->tagPosition[5], LabelPosition(sets[0], 5));
        EXPECT_EQ(std::string(sc->tagName[5]), LabelName(sets[0], 5));
    }
    EXPECT_FLOAT_EQ(Data(doc, 0)->result[kChannelB].value[0], 1e-5f);
}

// A read-only folder stops the conversion's copies. Open must then fail and leave the settings,
// data and scalar files exactly as they were.
TEST_F(ConversionOnLoadTest, OpenRefusesADatabaseThatCannotBeConverted) {
    const std::vector<OldDataSet> sets = {
        Labelled(
            {1, kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, {{kChannelA, 20.0f}}}),
    };
    CTandrelDoc doc;
    MakeOld(doc, sets, 0, false);
    const Files before = FolderFiles(dir.path());
    chmod(dir.path().c_str(), 0555);
    bool opened = true;
    WithoutFilePrivileges([&] { opened = doc.Open(path); });
    chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(opened);
    EXPECT_NE(doc.LastError().find(LoadString(str::kConvLeftAsItWas)), std::string::npos)
        << doc.LastError();
    const Files after = FolderFiles(dir.path());
    for (const char* name : {"old.tdf", "old.data", "old.scalar"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        EXPECT_TRUE(after.at(name) == before.at(name));
    }
}

}  // namespace

namespace {

// An older database that lost records in a table the conversion does not
// touch is refused before anything is converted: every file stays as it was.
// One whose data or scalar table is gone is converted, that table made anew.
TEST_F(ConversionOnLoadTest, OlderDatabaseThatLostATableIsRefusedBeforeItIsConverted) {
    const std::vector<OldDataSet> sets = {
        {1, kMeasureSpectrum, kRangeEnvelope, kQuantityAcceleration, {{kChannelA, 20.0f}}}};
    CTandrelDoc doc;
    MakeOld(doc, sets, 0, false);
    // The scalars' index of the older version still lists their records.
    for (const char* table : {"old.point", "old.route", "old.scalar"}) {
        SCOPED_TRACE(table);
        const auto bytes = readFile(dir.file(table));
        const bool converted = std::string(table) == "old.scalar";
        // Header plus two zero entries. The index still claims records that the emptied scalar
        // table no longer has.
        if (converted) writeFile(dir.file(table) + "_index", std::vector<uint8_t>(16 + 2 * 32));
        fs::resize_file(dir.file(table), 0);
        const Files before = FolderFiles(dir.path());
        // Refused before converting. The message names the damaged table and the folder stays byte
        // for byte the same.
        EXPECT_FALSE(doc.Open(path));
        EXPECT_NE(doc.LastError().find(dir.file(table)), std::string::npos) << doc.LastError();
        ExpectSameFiles(before, FolderFiles(dir.path()));
        writeFile(dir.file(table), bytes);
        if (converted) fs::remove(dir.file(table) + "_index");
    }

    // With the scalar file gone entirely, the load goes ahead.
    fs::remove(ScalarPath());
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    // The scalar table is made anew with only its reserved record. The data table keeps its
    // reserved record and its one data set.
    EXPECT_EQ(doc.table(Table::Scalar).count(), 1u);
    EXPECT_EQ(doc.table(Table::Data).count(), 2u);
}

}  // namespace
