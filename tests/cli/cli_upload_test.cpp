// tandrel-cli upload as a user runs it: the report it prints, the units it
// takes, its exit codes, a refused upload that leaves the database as it
// was, and a card that is never written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "instrument/LoadRoutes.h"
#include "settings/ProgramSettings.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Quoted;
using testing::TempDir;
using testing::Text;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A database with PUMP (1): point A with a spectrum (1) and an overall level
// (2) on route 1; its route loaded onto a card and measured twice, plus two
// free data sets.
class CliUploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseFreshSettings(dir.file("cfg"));
        Ok({"new", db});
        Ok({"add-unit", db, "--name", "PUMP"});
        Ok({"add-point", db, "1", "--name", "A"});
        Ok({"add-measure", db, "1", "1", "--typical", "8"});
        Ok({"add-measure", db, "1", "1", "--typical", "1"});
        Ok({"add-route", db, "1", "--name", "R1"});
        Ok({"assign", db, "1", "1", "1", "1"});
        Ok({"assign", db, "1", "1", "1", "2"});
        ASSERT_TRUE(MakeEmptyCard(card).ok);
        {
            CTandrelDoc doc;
            ASSERT_TRUE(doc.Open(db)) << doc.LastError();
            ASSERT_TRUE(
                LoadRoutesToInstrument(doc, CardRoot(card), AllRoutesOf(FillRouteList(doc))).ok);
        }
        MeasureOptions options;
        options.rounds = 2;
        ASSERT_TRUE(MeasureCard(card, options).ok);
        ASSERT_TRUE(RecordFreeData(card, 2).ok);
    }

    Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
    }
    std::string Ok(const std::vector<std::string>& args) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        return o.out;
    }

    // Live data sets of the database, by unit.
    std::map<uint16_t, int> DataSets() {
        CTandrelDoc doc;
        EXPECT_TRUE(doc.Open(db)) << doc.LastError();
        std::map<uint16_t, int> n;
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i)
            if (const auto* d = data.Get<DataRecord>(i); d->hdr.valid) ++n[d->hdr.slot[0]];
        return n;
    }

    TempDir dir;
    std::string db = dir.file("plant.tdf");
    std::string card = dir.file("card");
};

TEST_F(CliUploadTest, UploadsPrintsTheReportAndNeverWritesTheCard) {
    const testing::FolderContents cardBefore = testing::ReadFiles(card);
    const Outcome first = Cli({"upload", db, card});
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(Count(first.out, "Added data set of"), 6u) << first.out;
    EXPECT_EQ(Count(first.out, "[Free data]\n"), 2u);
    EXPECT_NE(first.out.find("\nData sets: added - 6, changed - 0"), std::string::npos);
    EXPECT_EQ(first.out.find('\r'), std::string::npos);
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}, {kFreeDataUnit, 2}}));

    const Outcome again = Cli({"upload", db, card});
    ASSERT_EQ(again.exit, 0) << again.err;
    // The same card again: nothing new, nothing changed, nothing named.
    EXPECT_NE(again.out.find("\nData sets: added - 0, changed - 0"), std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("[Free data]"), std::string::npos) << again.out;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}, {kFreeDataUnit, 2}}));
    EXPECT_EQ(testing::ReadFiles(card), cardBefore);
}

// Free data have no measure whose description they could take: each keeps
// the one the instrument wrote, byte for byte.
TEST_F(CliUploadTest, FreeDataKeepTheInstrumentsDescription) {
    const std::vector<uint8_t> cardData = testing::readFile(card + "/DATA.DAT");
    ASSERT_EQ(Cli({"upload", db, card, "free"}).exit, 0);
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db)) << doc.LastError();
    CTableFile& data = doc.table(Table::Data);
    int compared = 0;
    for (size_t at = 0; at + kInstrumentDataBytes <= cardData.size(); at += kInstrumentDataBytes) {
        const auto* onCard = reinterpret_cast<const DataRecord*>(cardData.data() + at);
        if (onCard->hdr.slot[0] != kFreeDataUnit) continue;
        const RecordStamp stamp = onCard->hdr.stamp;
        ObjectKey key;
        key.glid = onCard->hdr.glid;
        key.ids[0] = kFreeDataUnit;
        key.ids[1] = key.ids[2] = kNoId;
        key.ids[3] = onCard->hdr.id;
        const uint32_t i = data.FindRecord(3, 1, &stamp, key);
        ASSERT_NE(i, 0u);
        const auto* d = data.Get<DataRecord>(i);
        EXPECT_NE(onCard->description[0], 0);
        EXPECT_EQ(std::memcmp(d->description, onCard->description, kDescriptionSize), 0)
            << "bytes 63-103 of free data set " << onCard->hdr.id;
        ++compared;
    }
    EXPECT_EQ(compared, 2);
}

// A disk that fills up half-way through: the upload says so on standard
// error and exits 1; no data set is left without its scalars and arrays,
// and the same upload later brings every recording exactly once.
TEST_F(CliUploadTest, UploadStoppedByAFullDiskFailsOnStandardErrorAndLeavesNoHalfDataSet) {
    const uint64_t cardArrays = fs::file_size(card + "/ARRAYS.DAT");
    {
        // Room for the private copies of the card, not for the arrays table.
        testing::FileSizeLimit limit(cardArrays + 100);
        ASSERT_TRUE(limit.applied());
        const Outcome o = Cli({"upload", db, card});
        EXPECT_EQ(o.exit, 1) << o.out;
        EXPECT_NE(o.err.find("The upload stopped"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("Added data set"), std::string::npos) << o.out;
    }
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{}));
    const Outcome again = Cli({"upload", db, card});
    ASSERT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}, {kFreeDataUnit, 2}}));
    CTandrelDoc doc;
    ASSERT_TRUE(doc.Open(db));
    const uint32_t cardScalars = fs::file_size(card + "/SCALARS.DAT") / kInstrumentScalarBytes;
    EXPECT_EQ(doc.table(Table::Scalar).count() - 1, cardScalars) << "no scalar twice";
    EXPECT_EQ(doc.table(Table::Array).count() - 1, cardArrays / sizeof(ArrayRecord))
        << "no array twice";
}

// The settings file that cannot be saved after a complete upload is a
// warning: the recordings are in the tables already.
TEST_F(CliUploadTest, SettingsFileThatCannotBeSavedAfterACompleteUploadIsAWarning) {
    Outcome o;
    {
        testing::FileSizeLimit limit(sizeof(DbSettings) - 4096);
        ASSERT_TRUE(limit.applied());
        o = Cli({"upload", db, card});
    }
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_NE(o.err.find("Warning: the upload is complete"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("Data sets: added - 6"), std::string::npos) << o.out;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}, {kFreeDataUnit, 2}}));
}

TEST_F(CliUploadTest, NamedUnitsAloneAreTaken) {
    const Outcome free = Cli({"upload", db, card, "free"});
    ASSERT_EQ(free.exit, 0) << free.err;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{kFreeDataUnit, 2}}));
    const Outcome pump = Cli({"upload", db, card, "1"});
    ASSERT_EQ(pump.exit, 0) << pump.err;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}, {kFreeDataUnit, 2}}));
}

TEST_F(CliUploadTest, MeasureWithOtherParametersIsLeftOutUnlessAskedOtherwise) {
    {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db));
        auto* m = doc.table(Table::Measure)
                      .Get<MeasureRecord>(doc.Find(Table::Measure, doc.glid(), {1, 1, 1}));
        m->descriptor.rangeType = kRangeFrequency;
    }
    const Outcome left = Cli({"upload", db, card, "1"});
    ASSERT_EQ(left.exit, 0) << left.err;
    EXPECT_NE(left.err.find(LoadString(743)), std::string::npos) << left.err;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 2}}));
    const Outcome taken = Cli({"upload", db, card, "1", "--take-mismatched"});
    ASSERT_EQ(taken.exit, 0) << taken.err;
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{{1, 4}}));
}

TEST_F(CliUploadTest, RefusedUploadsLeaveTheDatabaseAsItWas) {
    const std::string empty = dir.file("empty"), broken = dir.file("broken");
    ASSERT_TRUE(MakeEmptyCard(empty).ok);
    fs::copy(card, broken);
    fs::remove(broken + "/ARRAYS.DAT");
    fs::create_directory(broken + "/ARRAYS.DAT");  // as a card taken out reads
    fs::create_directory(dir.file("nocard"));
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string error;  // part of standard error
    };
    const Case cases[] = {
        {{"upload", db}, 2, "usage: tandrel-cli upload"},
        {{"upload", db, card, "pump"}, 2, "UNIT"},
        {{"upload", db, card, "--all"}, 2, "--all"},
        {{"upload", db, dir.file("nocard")}, 1, "There is no connected instrument"},
        {{"upload", db, empty}, 1, "There is no data sets for the current database"},
        {{"upload", db, card, "7"}, 1, "The train '7' has nothing to upload"},
        {{"upload", db, broken}, 1, "ARRAYS.DAT' could not be read"},
        {{"upload", dir.file("missing.tdf"), card}, 1, "missing.tdf"},
    };
    const testing::FolderContents before = testing::ReadFiles(dir.path().string(), "plant.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = Cli(c.args);
        EXPECT_EQ(o.exit, c.exit) << o.err;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        // Opening and closing stamps the tables' 16-byte headers and logs
        // "Load DB" and "Close DB"; nothing else differs.
        const testing::FolderContents after = testing::ReadFiles(dir.path().string(), "plant.");
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, bytes] : before) {
            const auto& now = after.at(name);
            if (name.ends_with(".track")) continue;
            ASSERT_EQ(now.size(), bytes.size()) << name;
            const size_t header = name.ends_with(".tdf") ? 0 : 16;
            EXPECT_TRUE(std::equal(bytes.begin() + header, bytes.end(), now.begin() + header))
                << name;
        }
    }
    EXPECT_EQ(DataSets(), (std::map<uint16_t, int>{}));
}

}  // namespace
}  // namespace tandrel
