// Uploading a card into a database: the list of units, the merges of every
// table, moved data set IDs, metering parameters that differ, the time
// window, repeated uploads, balancing jobs, free data, damaged cards, a card
// taken out half-way, the private copies and the order of the data sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "editing/DataDeletion.h"
#include "editing/DataFilter.h"
#include "instrument/CardFiles.h"
#include "instrument/Detection.h"
#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "platform/FileIo.h"
#include "storage/FloatValue.h"
#include "storage/Samples.h"
#include "strings/StringIds.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using plant::Consistent;

// Units, points, measures and data sets with this glid are new to the database; the upload takes
// them over and keeps this glid, as the ROTOR test checks. HeldKeysTest also uses it as an
// arbitrary key glid.
constexpr Glid kInstrumentGlid = 0x8000000000005403ull;  // made on the instrument
// A unit of this glid is not listed for upload even when it holds a recording: the listing test
// expects four units and no OTHER among them.
constexpr Glid kForeignGlid = 0x0000123456789ABCull;     // another database's

// January 2026.
RecordStamp StampAt(int day, int hour, int minute, int second = 0) {
    // Fields are day, month, two-digit year, a zero field, hour, minute, second, so StampAt(5, 8,
    // 0) is reported as '05/01/2026 08:00:00'.
    return {static_cast<uint8_t>(day),
            1,
            26,
            0,
            static_cast<uint8_t>(hour),
            static_cast<uint8_t>(minute),
            static_cast<uint8_t>(second)};
}

// One recording as the instrument writes it: a data set, a scalar per
// channel, `blocks` sample arrays per channel.
struct Take {
    // Tests fill a Take positionally as {glid, unit, point, measure, id, stamp, descriptor,
    // channels, blocks}, so the member order here is part of their meaning.
    Glid glid;
    uint16_t unit, point, measure, id;
    RecordStamp stamp;
    AcquisitionDescriptor descriptor{};
    // The first channel becomes the data set's qualifier; each channel gets one scalar record and
    // `blocks` array records.
    std::vector<uint8_t> channels = {kChannelA};
    // Zero for an overall level, which has no samples; TakeOf sets it so.
    int blocks = 2;
    // Copied into the data set and its scalars; array records get status 0.
    uint8_t status = kStatusWarning;
    // A scalar's value[0] is this plus the channel number, so 2.5 gives 2.5 on channel A and 3.5
    // on channel B, as ReportsEveryObjectAndTheTotals checks.
    float value = 2.5f;
};

// A repeatable sample from the block, the position in the block and the channel: the position in
// the recording modulo 997, plus 11 per channel. For example, block 0, k 5, channel 1 gives 5 + 11
// = 16, and ExpectSamples compares it after scaling.
int16_t SampleAt(int block, int k, uint8_t channel) {
    return static_cast<int16_t>((block * kSamplesPerArray + k) % 997 + 11 * channel);
}
// Written as every scalar's scale; ReadSamples returns raw samples times this, so the sample 16
// reads back as 0.016.
constexpr float kScale = 0.001f;

// The card files, written record by record.
class Card {
  public:
    // Opens or creates every card table under CardRoot(folder). The tests add file names straight
    // onto root(), so that path ends in a separator. Opening an existing card reopens its records,
    // which lets a second Card change a card written earlier.
    explicit Card(const std::string& folder) : m_root(CardRoot(folder)) {
        fs::create_directories(folder);
        for (const auto& spec : CardFileSet())
            OpenCardTable(table(spec.file), std::string_view(m_root), spec.file);
    }
    // Closes the tables on destruction too, so a Card in an inner scope leaves its files complete
    // before an upload reads them.
    ~Card() { Close(); }
    // Must run before an upload reads the card; Upload() calls it first.
    void Close() {
        for (auto& t : m_tables) t.Close();
    }
    // One table per CardFile, indexed by the enum's value.
    CTableFile& table(CardFile f) { return m_tables[static_cast<size_t>(f)]; }

    // Appends the image and puts back what the append overwrites.
    void Append(CardFile f, const void* image) {
        // The header is read from the caller's image before the append. Afterwards its status and
        // stamp are put back on the appended record, so the card holds exactly the stamp and
        // status the test chose.
        const auto* h = static_cast<const RecordHeader*>(image);
        table(f).AppendRecord(image);  // a plain table's first record is record 0
        // On a card the records start at 0, so the record just appended is count() - 1. Database
        // tables keep record 0 apart, which is why the loops over them start at 1.
        auto* r = table(f).Get<RecordHeader>(table(f).count() - 1);
        r->status = h->status;
        r->stamp = h->stamp;
    }

    // A database record as the loading of routes leaves it on the card.
    void Put(CardFile f, const uint8_t* record) {
        // Copies recordSize bytes of the card file's layout out of a database record.
        std::vector<uint8_t> image(record, record + CardSpec(f).recordSize);
        auto* h = reinterpret_cast<RecordHeader*>(image.data());
        // Slots from the file's key level up to the fifth are cleared to kNoId, so only the key
        // levels the card file uses carry IDs.
        for (int k = CardSpec(f).keyLevel; k < 5; ++k) h->slot[k] = kNoId;
        if (f == CardFile::Measures) {
            auto* m = reinterpret_cast<MeasureRecord*>(image.data());
            // For descriptors that InstrumentScalesParameters accepts, the card holds the three
            // parameters multiplied by kCardHarmonicScale, while the database holds them unscaled.
            if (InstrumentScalesParameters(m->descriptor)) {
                m->descriptor.param1 *= kCardHarmonicScale;
                m->descriptor.param2 *= kCardHarmonicScale;
                m->descriptor.param3 *= kCardHarmonicScale;
            }
        }
        Append(f, image.data());
    }

    // The unit with its points, measures, routes and assignments.
    void PutUnitOf(CTandrelDoc& doc, uint16_t unit) {
        // Writes the unit record first, then its points, measures, routes and route assignments,
        // in that order. Only valid database records of this glid whose first slot is the unit go
        // to the card.
        const Glid glid = doc.glid();
        Put(CardFile::Trains,
            doc.table(Table::Unit).GetRecord(doc.Find(Table::Unit, glid, {unit})));
        const std::pair<Table, CardFile> children[] = {
            {Table::Point, CardFile::Points},
            {Table::Measure, CardFile::Measures},
            {Table::Route, CardFile::Routes},
            {Table::MeasureInRoute, CardFile::RouteMeasures}};
        for (const auto& [t, f] : children) {
            CTableFile& db = doc.table(t);
            // Index 0 of a database table holds no object, so the scan starts at 1.
            for (uint32_t i = 1; i < db.count(); ++i) {
                const auto* h = db.Get<RecordHeader>(i);
                if (h->valid && h->glid == glid && h->slot[0] == unit) Put(f, db.GetRecord(i));
            }
        }
    }

    // A unit's key is its ID alone, so every slot is kNoId. balanceCount is what the listing reads
    // for balancing: BAL in the listing test has a count of 1 and no job records, yet it is listed
    // with balancing.
    void AddUnit(Glid glid, uint16_t id, const char* name, uint16_t balancingJobs = 0) {
        UnitRecord u{};
        u.hdr.valid = 1;
        u.hdr.id = id;
        u.hdr.glid = glid;
        for (auto& s : u.hdr.slot) s = kNoId;
        WriteRawText(u.name, sizeof u.name, name);
        u.balanceCount = balancingJobs;
        Append(CardFile::Trains, &u);
    }

    void AddBalancing(Glid glid, uint16_t unit, uint16_t id, const char* name,
                      const RecordStamp& stamp) {
        // The job is built on the heap and zeroed byte by byte, so every field not set below is 0
        // on the card.
        auto job = std::make_unique<BalanceRecord>();
        std::memset(static_cast<void*>(job.get()), 0, sizeof *job);
        job->hdr.valid = 1;
        job->hdr.id = id;
        job->hdr.glid = glid;
        job->hdr.slot[0] = unit;
        // The job's key is unit and job ID; the deeper slots are kNoId.
        for (int k = 1; k < 5; ++k) job->hdr.slot[k] = kNoId;
        job->hdr.stamp = stamp;
        WriteRawText(job->name, sizeof job->name, name);
        Append(CardFile::Balance, job.get());
    }

    // Writes one data set, then for each channel its scalar followed by that channel's arrays.
    // Headers are copied down the chain (data set to scalar, scalar to array), so every part
    // carries the data set's glid, unit, point, measure and stamp.
    void Record(const Take& t) {
        DataRecord d{};
        d.hdr.valid = 1;
        d.hdr.status = t.status;
        // The first channel is the data set's qualifier; the scalars below overwrite it with their
        // own channel.
        d.hdr.qualifier = t.channels.front();
        d.hdr.id = t.id;
        d.hdr.glid = t.glid;
        d.hdr.slot[0] = t.unit;
        d.hdr.slot[1] = t.point;
        d.hdr.slot[2] = t.measure;
        d.hdr.slot[3] = d.hdr.slot[4] = kNoId;
        d.hdr.stamp = t.stamp;
        d.instrumentCounter = 1;
        WriteRawText(d.designation, sizeof d.designation, "REC");
        d.linkedPoint = d.linkedMeasure = d.linkedDataSet = kNoId;
        // Sets the channelA or channelB flag for each recorded channel.
        for (uint8_t c : t.channels) (c == kChannelA ? d.channelA : d.channelB) = 1;
        d.descriptor = t.descriptor;
        Append(CardFile::Data, &d);
        // Array IDs run across channels. With two channels and 7 blocks, channel A gets arrays 1
        // to 7 and channel B gets 8 to 14, which is what the run tests' arrayId values rely on.
        uint16_t arrayId = 0;
        for (uint8_t c : t.channels) {
            ScalarRecord s{};
            s.hdr = d.hdr;
            // A scalar is keyed by the data set's IDs in slots 0 to 3 (slot 3 holds the data set's
            // ID), with its own ID channel + 1 and the channel as qualifier. The fixture's
            // Scalar() looks scalars up by this same key.
            s.hdr.qualifier = c;
            s.hdr.id = static_cast<uint16_t>(c + 1);
            s.hdr.slot[3] = t.id;
            // For example, value 2.5 on channel 1 gives 3.5.
            s.values.value[0] = t.value + c;
            s.values.value[1] = 45.0f;
            s.scale = kScale;
            s.scale2 = 1.0f;
            Append(CardFile::Scalars, &s);
            for (int b = 0; b < t.blocks; ++b) {
                ArrayRecord a{};
                a.hdr = s.hdr;
                // The data set's status stays on the data set and the scalar; arrays carry 0.
                a.hdr.status = 0;
                a.hdr.id = ++arrayId;
                a.hdr.slot[4] = kNoId;
                // The block number, from 0, tells where in the recording the samples belong;
                // DamagedCardTest writes numbers outside the recording with the same call.
                a.setBlockNumber(b);
                for (int k = 0; k < kSamplesPerArray; ++k) a.samples[k] = SampleAt(b, k, c);
                Append(CardFile::Arrays, &a);
            }
        }
    }

    const std::string& root() const { return m_root; }

  private:
    // The card's folder path, ending in a separator.
    std::string m_root;
    // One open table per card file, in CardFile order.
    std::array<CTableFile, kCardFileCount> m_tables;
};

// A database with one unit PUMP (1): point A (1) with the spectrum SSS-A (1,
// 1600 lines) and the overall level SLS-V (2), both on route R1 (1).
class UploadTest : public testing::DatabaseFixture {
  protected:
    // Measure 1 is the spectrum SSS-A and measure 2 the overall level SLS-V. Both are assigned to
    // route 1, and the card then gets this whole unit as loading would leave it, so the upload
    // finds the database's own objects unchanged.
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        // Objects of this glid are the database's own; every lookup in the tests uses it.
        glid = doc.glid();
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "A").ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 8).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 1).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "R1").ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, 1).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, 2).ok);
        card.PutUnitOf(doc, 1);
    }

    // Returns a reference into the measure table, which the tests read for dataSetCount, status
    // and descriptor after an upload.
    const MeasureRecord& Measure(uint16_t id) {
        return *doc.table(Table::Measure)
                    .Get<MeasureRecord>(doc.Find(Table::Measure, glid, {1, 1, id}));
    }
    // A recording of measure 1 or 2 of PUMP/A.
    Take TakeOf(uint16_t measure, uint16_t id, const RecordStamp& stamp) {
        // Gives unit 1, point 1; the descriptor comes from the database, so by default the card's
        // metering matches.
        Take t{glid, 1, 1, measure, id, stamp};
        t.descriptor = Measure(measure).descriptor;
        // SLS-V has no sample shape and gets no arrays; SSS-A keeps the default 2 blocks.
        if (SampleShapeOf(t.descriptor).count == 0) t.blocks = 0;  // an overall level
        return t;
    }

    // Sends the private copies into the test's folder, not the system's temporary one.
    UploadOptions Options() {
        UploadOptions options;
        options.temporaryParent = dir.path().string();
        return options;
    }

    // Closes the card, reads it, lets `tick` change the selection of listed units, then merges.
    // EXPECT_GT only records a failure, so the merge still runs after a failed read and its result
    // tells what went wrong.
    UploadResult Upload(UploadOptions options = {},
                        const std::function<void(std::vector<UploadUnit>&)>& tick = {}) {
        card.Close();
        // An empty temporaryParent is replaced by the test folder.
        if (options.temporaryParent.empty()) options.temporaryParent = dir.path().string();
        CLoadToDatabase upload(doc, options);
        EXPECT_GT(upload.ReadInstrument(card.root()), 0u) << upload.error();
        if (tick) tick(upload.units());
        return upload.MergeIntoDatabase();
    }

    // Closes the database without saving and opens it again from its files.
    void Reopen() {
        // Drops what is held in memory, so the checks after it see only what reached the database
        // files.
        doc.Close();
        ASSERT_TRUE(doc.Open(dir.file("plant.tdf"))) << doc.LastError();
    }

    // Returns 0 when no record has these IDs; Data() turns that into nullptr.
    uint32_t DataIndex(Glid g, std::initializer_list<uint16_t> ids) {
        return doc.Find(Table::Data, g, ids);
    }
    const DataRecord* Data(Glid g, std::initializer_list<uint16_t> ids) {
        const uint32_t i = DataIndex(g, ids);
        return i ? doc.table(Table::Data).Get<DataRecord>(i) : nullptr;
    }
    // Builds the key that Card::Record gives a scalar: the data set's four IDs, channel + 1 as the
    // fifth ID and the channel as qualifier.
    const ScalarRecord* Scalar(Glid g, std::initializer_list<uint16_t> dataSet, uint8_t channel) {
        ObjectKey key;
        key.glid = g;
        int k = 0;
        for (uint16_t id : dataSet) key.ids[k++] = id;
        key.ids[4] = channel + 1;
        key.qualifier = channel;
        CTableFile& t = doc.table(Table::Scalar);
        const uint32_t i = t.FindRecord(4, 1, nullptr, key);
        return i ? t.Get<ScalarRecord>(i) : nullptr;
    }
    // Index entries copy the record's valid byte into flags (see the sort test), so records whose
    // valid flag was cleared are not counted. Entry 0 is skipped.
    uint32_t Live(Table t) {
        uint32_t n = 0;
        for (uint32_t i = 1; i < doc.table(t).count(); ++i)
            n += doc.table(t).GetIndexEntry(i)->flags != 0;
        return n;
    }
    // The live records of a data set's group in a table (scalars or arrays).
    uint32_t LiveOf(Table t, Glid g, std::initializer_list<uint16_t> dataSet) {
        // Children of a data set are matched on its four IDs, so the channel does not matter.
        return plant::LiveChildren(doc, t, 4, g, dataSet);
    }
    // Samples of channel A as ReadSamples gives them, against what the card held.
    void ExpectSamples(uint32_t dataIndex, int blocks, uint8_t channel = kChannelA) {
        // Compares every 51st sample of each of the first `blocks` blocks with SampleAt times
        // kScale. A channel with no samples fails at once on the empty check.
        const ChannelSamples s = ReadSamples(doc, dataIndex, channel);
        ASSERT_FALSE(s.first.empty());
        for (int b = 0; b < blocks; ++b)
            for (int k = 0; k < kSamplesPerArray; k += 51)
                ASSERT_FLOAT_EQ(s.first[b * kSamplesPerArray + k],
                                SampleAt(b, k, channel) * kScale);
    }

    ScopedClockOverride clock{plant::kT0};
    Glid glid = 0;
    // Built with the fixture, before SetUp; SetUp then writes the unit onto it.
    Card card{dir.file("card")};
};

// The listing follows the card's order and leaves out two units: IDLE, which has neither data nor
// balancing, and OTHER, whose glid is neither this database's nor the instrument's, though it
// holds a recording.
TEST_F(UploadTest, ListsUnitsOfThisDatabaseAndOfTheInstrumentOnly) {
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.AddUnit(glid, 4, "IDLE");              // nothing for us
    card.AddUnit(glid, 5, "BAL", 1);            // balancing only
    card.AddUnit(kInstrumentGlid, 6, "NEW^2");  // made on the instrument
    // A recording of point 1, measure 1, data set 1 of the instrument's unit 6; the default
    // descriptor is all zero.
    card.Record({kInstrumentGlid, 6, 1, 1, 1, StampAt(5, 9, 0)});
    card.AddUnit(kForeignGlid, 7, "OTHER");  // another database's
    card.Record({kForeignGlid, 7, 1, 1, 1, StampAt(5, 9, 1)});
    card.AddUnit(kInstrumentGlid, kFreeDataUnit, "FREE");  // the free-data holder
    // Free data hang under no point or measure.
    card.Record({kInstrumentGlid, kFreeDataUnit, kNoId, kNoId, 1, StampAt(5, 9, 2)});
    // Closed here because the upload below is built directly rather than through Upload().
    card.Close();

    CLoadToDatabase upload(doc, Options());
    // PUMP, BAL, NEW and the free-data unit.
    ASSERT_EQ(upload.ReadInstrument(card.root()), 4u) << upload.error();
    struct Expected {
        uint16_t id;
        Glid glid;
        const char* label;
        bool data, balancing;
    };
    const Expected expected[] = {
        {1, glid, "PUMP", true, false},
        {5, glid, "BAL", false, true},
        {6, kInstrumentGlid,
         "NEW\xC2\xB2"
         "2",
         true, false},
        {kFreeDataUnit, kInstrumentGlid, "Free data", true, false},
    };
    // Entries are compared by position, so the expected order is the listing order.
    for (size_t k = 0; k < std::size(expected); ++k) {
        const UploadUnit& u = upload.units()[k];
        EXPECT_EQ(u.key.ids[0], expected[k].id);
        EXPECT_EQ(Glid{u.key.glid}, expected[k].glid);
        EXPECT_EQ(u.label, expected[k].label);
        EXPECT_EQ(u.hasData, expected[k].data) << u.label;
        EXPECT_EQ(u.hasBalancing, expected[k].balancing) << u.label;
    }
}

// Every label of the English report is English: a text missing from the
// English table falls back to the Russian one, which the comparison with the
// table's own texts above would not notice.
TEST_F(UploadTest, TheEnglishReportHoldsNoRussianWord) {
    // The check below only means something when the English texts are in use.
    ASSERT_EQ(CurrentLanguage(), Language::English);
    Take take = TakeOf(1, 1, StampAt(5, 8, 0));
    card.Record(take);
    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_FALSE(r.report.empty());
    // Cyrillic letters are U+0400..U+04FF, led in UTF-8 by 0xD0..0xD3.
    for (size_t i = 0; i < r.report.size(); ++i) {
        const auto byte = static_cast<unsigned char>(r.report[i]);
        EXPECT_FALSE(byte >= 0xD0 && byte <= 0xD3) << "at " << i << ":\n" << r.report;
        if (byte >= 0xD0 && byte <= 0xD3) break;
    }
}

// Two channels of two blocks each make 2 scalars and 2 × 2 = 4 arrays, the totals the report must
// show. Report lines end in CRLF.
TEST_F(UploadTest, ReportsEveryObjectAndTheTotals) {
    Take take = TakeOf(1, 1, StampAt(5, 8, 0));
    take.channels = {kChannelA, kChannelB};
    card.Record(take);
    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.error;
    // The unit, its point, measures, route and assignments are the database's
    // already and stay as they are: the report names only the new data set.
    EXPECT_EQ(r.report,
              "Added data set of '05/01/2026 08:00:00' [Train 'PUMP'/Point 'A'/Measure "
              "'SSS-A']\r\n"
              "\r\n"
              "Trains: added - 0, changed - 0\r\n"
              "Points: added - 0, changed - 0\r\n"
              "Measures: added - 0, changed - 0\r\n"
              "Data sets: added - 1, changed - 0, " +
                  LoadString(855) +
                  " - 0\r\n"
                  "Scalar data: added - 2, changed - 0\r\n"
                  "Data arrays: added - 4, changed - 0\r\n"
                  "Routes: added - 0, changed - 0\r\n"
                  "Measures to routes assignes: added - 0, changed - 0\r\n" +
                  LoadString(782) + ": added - 0, changed - 0, " + LoadString(856) + " - 0\r\n");

    // Taken over with its stamp, status and both channels' results; counted,
    // checked in the tree, logged.
    const DataRecord* d = Data(glid, {1, 1, 1, 1});
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(StampsEqual(d->hdr.stamp, StampAt(5, 8, 0)));
    EXPECT_EQ(d->hdr.status, kStatusWarning);
    EXPECT_EQ(d->displayFlags(), 0xFF01);
    // Channel B's scalar was 2.5 + 1, and the data set's result for channel B takes it over.
    EXPECT_EQ(d->result[kChannelB].value[0], 3.5f);
    // The measure counts its new data set and takes on the data set's status.
    EXPECT_EQ(Measure(1).dataSetCount, 1);
    EXPECT_EQ(Measure(1).hdr.status, kStatusWarning);
    ExpectSamples(DataIndex(glid, {1, 1, 1, 1}), 2, kChannelB);
    EXPECT_TRUE(Consistent(doc));
    // The upload writes one line to the database's log, and it is the last one.
    EXPECT_EQ(testing::LogMessages(dir.file("plant.track")).back(),
              "Download data from device(ARVEN-2)");
}

// The database gets data set 1 of SSS-A at day 4. The second card has a different recording at day
// 5 under the same ID 1, so the upload moves it to the next free ID, 2, with all its parts.
TEST_F(UploadTest, DataSetWhoseIdIsTakenMovesWithItsScalarsAndArrays) {
    // The database holds data set 1 of SSS-A, recorded at another time.
    card.Record(TakeOf(1, 1, StampAt(4, 8, 0)));
    ASSERT_TRUE(Upload().ok);
    // The count before the moved recording, against which exactly one new scalar (one channel) is
    // expected.
    const uint32_t scalarsBefore = Live(Table::Scalar);
    // Removes the first card's files, so the second card holds only the new recording.
    fs::remove_all(dir.file("card"));
    Card second(dir.file("card"));
    second.PutUnitOf(doc, 1);
    Take take = TakeOf(1, 1, StampAt(5, 8, 0));
    // A value of its own, to tell the moved scalar from the one already in the database.
    take.value = 7.0f;
    second.Record(take);
    second.Close();

    // Round 1 finds the moved recording at ID 2 and adds nothing, and no third ID appears.
    for (int round = 0; round < 2; ++round) {
        CLoadToDatabase upload(doc, Options());
        ASSERT_EQ(upload.ReadInstrument(second.root()), 1u);
        const UploadResult r = upload.MergeIntoDatabase();
        ASSERT_TRUE(r.ok) << r.error;
        // The second upload finds the recording where the first put it.
        EXPECT_EQ(r.added[kUploadDataSets], round == 0 ? 1u : 0u);
        EXPECT_EQ(r.changed[kUploadDataSets], 0u);  // the same recording: nothing changed
        EXPECT_EQ(r.added[kUploadScalars], round == 0 ? 1u : 0u);

        const DataRecord* old = Data(glid, {1, 1, 1, 1});
        const DataRecord* moved = Data(glid, {1, 1, 1, 2});
        ASSERT_TRUE(old && moved);
        EXPECT_TRUE(StampsEqual(old->hdr.stamp, StampAt(4, 8, 0)));
        EXPECT_TRUE(StampsEqual(moved->hdr.stamp, StampAt(5, 8, 0)));
        EXPECT_EQ(Data(glid, {1, 1, 1, 3}), nullptr);
        EXPECT_EQ(Scalar(glid, {1, 1, 1, 1}, 0)->values.value[0], 2.5f);
        EXPECT_EQ(Scalar(glid, {1, 1, 1, 2}, 0)->values.value[0], 7.0f);
        EXPECT_EQ(LiveOf(Table::Array, glid, {1, 1, 1, 2}), 2u);
        EXPECT_EQ(Live(Table::Scalar), scalarsBefore + 1);
        ExpectSamples(DataIndex(glid, {1, 1, 1, 2}), 2);
        EXPECT_EQ(Measure(1).dataSetCount, 2);
    }
    EXPECT_TRUE(Consistent(doc));
}

// The card holds a unit ROTOR with the instrument glid and the same ID 1 as PUMP, with a point P1
// and a copy of measure 2 under that glid. Only units made on the instrument are ticked, so the
// unit, point and measure are added under their own glid.
TEST_F(UploadTest, UnitMadeOnTheInstrumentIsTakenOverWithItsGlid) {
    card.AddUnit(kInstrumentGlid, 1, "ROTOR");
    PointRecord p{};
    p.hdr = {};
    p.hdr.valid = 1;
    p.hdr.id = 1;
    p.hdr.glid = kInstrumentGlid;
    p.hdr.slot[0] = 1;
    for (int k = 1; k < 5; ++k) p.hdr.slot[k] = kNoId;
    WriteRawText(p.name, sizeof p.name, "P1");
    p.kind = kPointVibration;
    p.assignedPoint = kNoId;
    card.Append(CardFile::Points, &p);
    // A copy of the database's SLS-V, so that its descriptor is a known overall level.
    MeasureRecord m = Measure(2);
    m.hdr.glid = kInstrumentGlid;
    m.hdr.slot[1] = 1;
    // Put scales the parameters as a card holds them and clears the unused slots.
    card.Put(CardFile::Measures, reinterpret_cast<const uint8_t*>(&m));
    // Zero blocks, as SLS-V has no samples.
    card.Record({kInstrumentGlid, 1, 1, 2, 1, StampAt(5, 8, 0), m.descriptor, {kChannelA}, 0});

    const UploadResult r = Upload({}, [](std::vector<UploadUnit>& units) {
        for (auto& u : units) u.takeData = u.madeOnInstrument();  // our PUMP stays as it is
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.added[kUploadUnits], 1u);
    EXPECT_EQ(r.added[kUploadPoints], 1u);
    EXPECT_EQ(r.added[kUploadMeasures], 1u);
    EXPECT_NE(r.report.find("The train added 'ROTOR'"), std::string::npos) << r.report;
    const uint32_t unit = doc.Find(Table::Unit, kInstrumentGlid, {1});
    ASSERT_NE(unit, 0u);
    EXPECT_EQ(doc.table(Table::Unit).Get<UnitRecord>(unit)->pointCount, 1);
    EXPECT_NE(Data(kInstrumentGlid, {1, 1, 2, 1}), nullptr);
    EXPECT_EQ(Data(glid, {1, 1, 1, 1}), nullptr);
    // Our own unit 1 is another unit: nothing of it was touched.
    EXPECT_EQ(doc.table(Table::Unit).count(), 3u);
    EXPECT_TRUE(Consistent(doc));
}

// The database's SSS-A was changed after loading, so the card's recording was made with other
// metering. The callback is asked once for that measure. Answering false leaves only that
// measure's data set, scalars and arrays out; true takes them. The database measure keeps its own
// descriptor either way.
TEST_F(UploadTest, MeasureWithOtherMeteringParametersLeavesOnlyItsOwnDataOut) {
    // The database's spectrum was changed to the frequency range since loading.
    auto& spectrum =
        *doc.table(Table::Measure).Get<MeasureRecord>(doc.Find(Table::Measure, glid, {1, 1, 1}));
    // The descriptor as the card had it, kept before the database's copy is changed in memory.
    const AcquisitionDescriptor onCard = spectrum.descriptor;
    spectrum.descriptor.rangeType = kRangeFrequency;
    Take spectrumTake = TakeOf(1, 1, StampAt(5, 8, 0));
    // TakeOf would copy the database's changed descriptor; the recording must carry the one it was
    // made with.
    spectrumTake.descriptor = onCard;
    card.Record(spectrumTake);
    card.Record(TakeOf(2, 1, StampAt(5, 8, 1)));
    card.Close();
    // Taken after the card is closed, to check that neither upload writes to the card.
    const auto cardFiles = testing::ReadEntries(dir.file("card"));

    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken all the same" : "left out");
        std::vector<MeteringMismatch> asked;
        UploadOptions options;
        options.onMeteringMismatch = [&](const MeteringMismatch& m) {
            asked.push_back(m);
            return take;
        };
        const UploadResult r = Upload(options);
        ASSERT_TRUE(r.ok);
        // Asked once, for SSS-A only; SLS-V matches and is never asked about.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, LoadString(743));
        EXPECT_EQ(asked[0].measure, "SSS-A");
        EXPECT_EQ(asked[0].key.ids[2], 1);
        EXPECT_EQ(r.measuresLeftOut, take ? 0u : 1u);
        // The round that answers false runs first, so in the round that answers true the recording
        // is still new and is added then.
        EXPECT_EQ(Data(glid, {1, 1, 1, 1}) != nullptr, take);
        EXPECT_EQ(LiveOf(Table::Scalar, glid, {1, 1, 1, 1}), take ? 1u : 0u);
        EXPECT_EQ(LiveOf(Table::Array, glid, {1, 1, 1, 1}), take ? 2u : 0u);
        EXPECT_NE(Data(glid, {1, 1, 2, 1}), nullptr);  // the other measure's data are in
        // Parts left out by the answer are not counted as damage.
        EXPECT_EQ(r.damage(UploadDamage::ScalarWithoutData), 0u);
        EXPECT_EQ(Measure(1).descriptor.rangeType, kRangeFrequency);
    }
    EXPECT_EQ(testing::ReadEntries(dir.file("card")), cardFiles);
}

TEST_F(UploadTest, RecordingsOutsideTheTimeWindowAreSkippedAndCounted) {
    DbSettings& s = doc.settings();
    // Turns on the start of the time window and clears kFilterSpectra, so whether a data set is
    // taken depends only on its time.
    s.filterMask = (s.filterMask | kFilterStartInForce) & ~kFilterSpectra;  // kinds do not count
    // Year, month, day, hour, minute, second: the window starts on 5 January 2026 at 10:00:00.
    const int32_t start[6] = {2026, 1, 5, 10, 0, 0};
    std::memcpy(s.filterStart, start, sizeof start);
    // One second before the start: skipped. The next one, exactly at the start, is taken, so the
    // start is inclusive. The third, the evening before, is skipped.
    card.Record(TakeOf(1, 1, StampAt(5, 9, 59, 59)));
    card.Record(TakeOf(1, 2, StampAt(5, 10, 0, 0)));
    card.Record(TakeOf(2, 1, StampAt(4, 23, 0, 0)));
    // Record 0 of the card's units is PUMP, written by SetUp; its count must cover the two jobs
    // below.
    card.table(CardFile::Trains).Get<UnitRecord>(0)->balanceCount = 2;
    // EARLY, at 09:00 on day 5, is before the window and is skipped; LATE, on day 6, is taken.
    card.AddBalancing(glid, 1, 1, "EARLY", StampAt(5, 9, 0));
    card.AddBalancing(glid, 1, 2, "LATE", StampAt(6, 9, 0));

    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.added[kUploadDataSets], 1u);
    EXPECT_EQ(r.skippedDataSets, 2u);
    EXPECT_EQ(r.added[kUploadBalances], 1u);
    EXPECT_EQ(r.skippedBalancing, 1u);
    EXPECT_NE(r.report.find("Data sets: added - 1, changed - 0, " + LoadString(855) + " - 2"),
              std::string::npos);
    EXPECT_NE(r.report.find(": added - 1, changed - 0, " + LoadString(856) + " - 1"),
              std::string::npos);
    EXPECT_NE(Data(glid, {1, 1, 1, 2}), nullptr);
    EXPECT_EQ(Data(glid, {1, 1, 1, 1}), nullptr);
    // The skipped recordings' scalars and arrays are no damage, just not taken.
    EXPECT_EQ(Live(Table::Scalar), 1u);
    EXPECT_EQ(Live(Table::Array), 2u);
    EXPECT_EQ(r.damage(UploadDamage::ScalarWithoutData), 0u);
    EXPECT_EQ(r.damage(UploadDamage::ArrayWithoutData), 0u);
    EXPECT_TRUE(Consistent(doc));
}

// After a first upload, a user's label and tag on a scalar must survive uploads of the changed
// card and of the same card again. A changed value and a changed header count as changes, not as
// new objects.
TEST_F(UploadTest, SecondUploadAddsNothingAndKeepsTagsAndLabels) {
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Record(TakeOf(2, 1, StampAt(5, 8, 1)));
    ASSERT_TRUE(Upload().ok);
    // Live records of each table after the first upload; the third upload must leave them the
    // same.
    const auto counts =
        std::vector<uint32_t>{Live(Table::Data),  Live(Table::Scalar),  Live(Table::Array),
                              Live(Table::Point), Live(Table::Measure), Live(Table::Unit)};
    // Edits the database's scalar in place, as a user would.
    auto* s = const_cast<ScalarRecord*>(Scalar(glid, {1, 1, 1, 1}, 0));
    s->hasLabel = 1;
    WriteRawText(s->label, kNameSize, "CHECKED");
    s->tagPosition[3] = 120.0f;
    WriteRawText(s->tagName[3], kNameSize, "BPFO");
    // The instrument's value of the first recording and the header of the
    // second one changed meanwhile; nothing else did.
    Card again(dir.file("card"));
    // Card scalar 0 is channel A of the first recording; card data set 1 is the second recording
    // (SLS-V at 08:01:00).
    again.table(CardFile::Scalars).Get<ScalarRecord>(0)->values.value[0] = 9.5f;
    again.table(CardFile::Data).Get<DataRecord>(1)->temperatureA = 41.0f;
    again.Close();

    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok);
    for (int c : {kUploadUnits, kUploadPoints, kUploadMeasures, kUploadDataSets, kUploadScalars,
                  kUploadArrays, kUploadRoutes, kUploadAssignments})
        EXPECT_EQ(r.added[c], 0u) << c;
    // Only the changed scalar and the changed data-set header count, one each.
    EXPECT_EQ(r.changed, (UploadCounts{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
    // The first recording's header did not change, so only the second recording, at 08:01:00, is
    // named as changed.
    EXPECT_EQ(r.report.find(LoadString(849) + " '05/01/2026 08:00:00'"), std::string::npos);
    EXPECT_NE(r.report.find(LoadString(849) + " '05/01/2026 08:01:00'"), std::string::npos)
        << r.report;
    for (unsigned unchanged : {846u, 847u, 848u, 852u})
        EXPECT_EQ(r.report.find(LoadString(unchanged)), std::string::npos) << r.report;
    EXPECT_EQ(Data(glid, {1, 1, 2, 1})->temperatureA, 41.0f);

    // Nothing differs from the database now, so neither count may rise.
    const UploadResult same = Upload();  // the very same card once more
    ASSERT_TRUE(same.ok);
    EXPECT_EQ(same.changed, UploadCounts{});
    EXPECT_EQ(same.added, UploadCounts{});
    EXPECT_EQ(counts,
              (std::vector<uint32_t>{Live(Table::Data), Live(Table::Scalar), Live(Table::Array),
                                     Live(Table::Point), Live(Table::Measure), Live(Table::Unit)}));
    const ScalarRecord* kept = Scalar(glid, {1, 1, 1, 1}, 0);
    // The value follows the card, while the label and tag set in the database stay.
    EXPECT_EQ(kept->values.value[0], 9.5f);
    // The data set's result follows its scalar.
    EXPECT_EQ(Data(glid, {1, 1, 1, 1})->result[0].value[0], 9.5f);
    EXPECT_EQ(kept->hasLabel, 1);
    EXPECT_EQ(ReadText(kept->label), "CHECKED");
    EXPECT_EQ(kept->tagPosition[3], 120.0f);
    EXPECT_EQ(ReadText(kept->tagName[3]), "BPFO");
    EXPECT_EQ(ReadText(kept->tagName[0]), "--------");
    EXPECT_TRUE(Consistent(doc));
}

// A balancing job that was deleted and a deleted measure are on the card again. The upload revives
// both at their old index instead of appending, and the measure keeps its typical measure. The
// second round finds them live and counts nothing.
TEST_F(UploadTest, DeletedObjectsAreRevivedInPlace) {
    // A balancing job, once uploaded and since deleted, and a deleted measure.
    std::vector<uint8_t> job(sizeof(BalanceRecord), 0);
    auto& b = *reinterpret_cast<BalanceRecord*>(job.data());
    b.hdr.glid = glid;
    b.hdr.slot[0] = 1;
    b.hdr.id = 1;
    const uint32_t jobIndex = doc.table(Table::Balance).AppendRecord(job.data());
    doc.table(Table::Balance).SetValidFlag(jobIndex, 0);
    const uint32_t measureIndex = doc.Find(Table::Measure, glid, {1, 1, 2});
    // Read before the deletion, to compare with what the revived measure holds.
    const uint16_t typical = Measure(2).typicalMeasure();
    ASSERT_TRUE(DeleteMeasure(doc, 1, 1, 2).ok);
    // Card record 0 is PUMP; its count must cover the one job below.
    card.table(CardFile::Trains).Get<UnitRecord>(0)->balanceCount = 1;
    card.AddBalancing(glid, 1, 1, "BAL-1", StampAt(5, 7, 0));
    card.Record(TakeOf(2, 1, StampAt(5, 8, 0)));
    // Table sizes before the upload; reviving in place must not change them.
    const uint32_t jobs = doc.table(Table::Balance).count();
    const uint32_t measures = doc.table(Table::Measure).count();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const UploadResult r = Upload();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.added[kUploadBalances], 0u);
        // Revived the first time; live, and so left as it is, the second.
        EXPECT_EQ(r.changed[kUploadBalances], round == 0 ? 1u : 0u);
        EXPECT_EQ(r.changed[kUploadMeasures], round == 0 ? 1u : 0u);
        EXPECT_EQ(r.added[kUploadMeasures], 0u);
        EXPECT_EQ(doc.table(Table::Balance).count(), jobs);
        EXPECT_EQ(doc.table(Table::Measure).count(), measures);
        EXPECT_EQ(doc.Find(Table::Balance, glid, {1, 1}), jobIndex);
        EXPECT_EQ(doc.Find(Table::Measure, glid, {1, 1, 2}), measureIndex);
        EXPECT_EQ(Measure(2).typicalMeasure(), typical);
        EXPECT_EQ(r.report.find(LoadString(854) + " 'BAL-1' [Train 'PUMP']") != std::string::npos,
                  round == 0);
    }
    // Record 1 of the unit table is PUMP.
    EXPECT_EQ(doc.table(Table::Unit).Get<UnitRecord>(1)->balanceCount, 1);
    EXPECT_NE(Data(glid, {1, 1, 2, 1}), nullptr);
    EXPECT_TRUE(Consistent(doc));
}

// The free-data unit holds two waveform recordings and one balancing job. Only it is ticked, for
// data and balancing, so nothing of PUMP or of the unit tables changes, and its data sets keep the
// descriptions the instrument wrote.
TEST_F(UploadTest, FreeDataAndFreeBalancingJobs) {
    card.AddUnit(kInstrumentGlid, kFreeDataUnit, "FREE", 1);
    AcquisitionDescriptor waveform{};
    waveform.measureType = kMeasureWaveform;
    waveform.resolution = 0;  // 256 samples: one block
    for (uint16_t id = 1; id <= 2; ++id)
        card.Record({kInstrumentGlid,
                     kFreeDataUnit,
                     kNoId,
                     kNoId,
                     id,
                     StampAt(5, 12, 0, id),
                     waveform,
                     {kChannelA},
                     1});
    card.AddBalancing(kInstrumentGlid, kFreeDataUnit, 1, "FIELD", StampAt(5, 13, 0));
    // Free data have no measure: the instrument's description is theirs.
    for (uint32_t k = 0; k < 2; ++k)
        WriteRawText(card.table(CardFile::Data).Get<DataRecord>(k)->description, kDescriptionSize,
                     k ? "gearbox, by hand" : "fan side");

    const UploadResult r = Upload({}, [](std::vector<UploadUnit>& units) {
        // Data and balancing are ticked only on the free-data unit.
        for (auto& u : units) u.takeData = u.takeBalancing = u.isFreeData();
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.added[kUploadDataSets], 2u);
    EXPECT_EQ(r.added[kUploadBalances], 1u);
    // The free-data unit is not a database unit: it is neither added nor changed.
    EXPECT_EQ(r.added[kUploadUnits] + r.changed[kUploadUnits], 0u);
    EXPECT_NE(r.report.find("Added data set of '05/01/2026 12:00:02' [Free data]\r\n"),
              std::string::npos)
        << r.report;
    EXPECT_NE(r.report.find(LoadString(845) + " 'FIELD' [Free data]\r\n"), std::string::npos);
    const uint32_t free = DataIndex(kInstrumentGlid, {kFreeDataUnit, kNoId, kNoId, 2});
    ASSERT_NE(free, 0u);
    ExpectSamples(free, 1);
    EXPECT_EQ(ReadText(doc.table(Table::Data).Get<DataRecord>(free)->description),
              "gearbox, by hand");
    EXPECT_EQ(ReadText(Data(kInstrumentGlid, {kFreeDataUnit, kNoId, kNoId, 1})->description),
              "fan side");
    EXPECT_NE(doc.Find(Table::Balance, kInstrumentGlid, {kFreeDataUnit, 1}), 0u);
    EXPECT_EQ(Data(glid, {1, 1, 1, 1}), nullptr);  // PUMP was not ticked
    EXPECT_TRUE(Consistent(doc));
}

// A damaged card never stops the upload of what is whole on it, never
// breaks the database and is reported.
struct Damage {
    const char* name;
    void (*spoil)(Card& card, Glid glid, const std::string& folder);
    UploadDamage counted;  // what the report counts, when anything
    uint32_t count;
    const char* note;  // a text the report holds
};

// Lets the test framework print a damage by its name.
void PrintTo(const Damage& damage, std::ostream* os) {
    *os << damage.name;
}

// Appends n pseudo-random bytes from a fixed seed, so each run spoils the file the same way.
void AppendBytes(const std::string& path, size_t n, uint32_t seed) {
    auto bytes = testing::readFile(path);
    std::mt19937 random(seed);
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    testing::writeFile(path, bytes);
}

// A tail shorter than a record and whole records of random bytes must each be set aside without
// stopping the read. The other cases are well-formed records that point at things the card and
// database lack, or at blocks outside the recording.
const Damage kDamages[] = {
    {"partial data record",
     [](Card&, Glid, const std::string& f) { AppendBytes(f + "DATA.DAT", 100, 1); },
     UploadDamage::BadId, 0, "DATA.DAT: the last 100 bytes are no whole record"},
    {"random scalar records",
     [](Card&, Glid, const std::string& f) { AppendBytes(f + "SCALARS.DAT", 96 * 40 + 17, 2); },
     UploadDamage::BadId, 0, "SCALARS.DAT: the last 17 bytes"},
    {"random train records",
     [](Card&, Glid, const std::string& f) { AppendBytes(f + "TRAINS.DAT", 4868 * 3, 3); },
     UploadDamage::BadId, 0, nullptr},
    {"scalar without its data set",
     [](Card& c, Glid g, const std::string&) {
         // A scalar of data set 9, which neither the card nor the database holds.
         ScalarRecord s{};
         s.hdr.valid = 1;
         s.hdr.glid = g;
         s.hdr.id = 1;
         const uint16_t ids[5] = {1, 1, 1, 9, kNoId};
         std::memcpy(s.hdr.slot, ids, sizeof ids);
         c.Append(CardFile::Scalars, &s);
     },
     UploadDamage::ScalarWithoutData, 1, "scalar results whose data set is neither"},
    {"blocks outside the samples",
     [](Card& c, Glid, const std::string&) {
         // The recording has blocks 0 and 1. The IDs 100 + (block & 0xFF) keep the three copies
         // apart: -1 gives 355, 7 gives 107 and 1 << 30 gives 100.
         for (int32_t block : {-1, 7, 1 << 30}) {
             // Copies card array 0 so that the header matches the good recording.
             ArrayRecord a = *c.table(CardFile::Arrays).Get<ArrayRecord>(0);
             a.hdr.id = static_cast<uint16_t>(100 + (block & 0xFF));
             a.setBlockNumber(block);
             c.Append(CardFile::Arrays, &a);
         }
     },
     UploadDamage::ArrayOutOfRange, 3, "block number lies outside"},
    {"data set of a measure that is nowhere",
     [](Card& c, Glid g, const std::string&) {
         // Measure 9 exists neither on the card nor in the database.
         Take t{g, 1, 1, 9, 1, StampAt(6, 8, 0)};
         t.descriptor.measureType = kMeasureSpectrum;
         c.Record(t);
     },
     UploadDamage::DataWithoutMeasure, 1, "data sets whose measure is neither"},
    {"random data records of the unit",
     [](Card& c, Glid g, const std::string&) {
         // Only the first kInstrumentDataBytes bytes are random. The valid flag, glid, unit and
         // measure are then set, so all 20 records reach the measure lookup and are counted there.
         std::mt19937 random(4);
         for (int n = 0; n < 20; ++n) {
             DataRecord d{};
             auto* bytes = reinterpret_cast<uint8_t*>(&d);
             for (size_t i = 0; i < kInstrumentDataBytes; ++i)
                 bytes[i] = static_cast<uint8_t>(random());
             d.hdr.valid = 1;
             d.hdr.glid = g;
             d.hdr.slot[0] = 1;
             d.hdr.slot[2] = 77;  // a measure that is nowhere
             c.Append(CardFile::Data, &d);
         }
     },
     UploadDamage::DataWithoutMeasure, 20, nullptr},
};

// Runs the same test for every entry of kDamages.
class DamagedCardTest : public UploadTest, public ::testing::WithParamInterface<Damage> {};

// Whatever the damage, the good SSS-A recording is taken whole and counted once, and the database
// stays consistent.
TEST_P(DamagedCardTest, TakesWhatIsWholeAndSaysWhatWasLeftOut) {
    const Damage& damage = GetParam();
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Close();
    {
        // Reopens the closed card; leaving the scope closes it again before the upload.
        Card spoilt(dir.file("card"));
        damage.spoil(spoilt, glid, spoilt.root());
    }
    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.damage(damage.counted), damage.count) << r.report;
    if (damage.note) {
        EXPECT_NE(r.report.find(damage.note), std::string::npos) << r.report;
    }
    const uint32_t good = DataIndex(glid, {1, 1, 1, 1});
    ASSERT_NE(good, 0u);
    ExpectSamples(good, 2);
    EXPECT_EQ(Measure(1).dataSetCount, 1);
    EXPECT_TRUE(Consistent(doc));
}

// Each case's name becomes its test name, with every character that is not a letter or digit
// turned into '_'.
INSTANTIATE_TEST_SUITE_P(Cards, DamagedCardTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// What a file descriptor reads.
std::string PathOf(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

// A card that fails while ARRAYS.DAT is read must give no units, no private folder and no change
// to the database, with an error naming the file. Each case arranges one way of failing.
TEST_F(UploadTest, CardTakenOutHalfWayLeavesTheDatabaseUntouched) {
    struct Case {
        const char* name;
        std::function<void(UploadOptions&, const std::string& folder)> arrange;
    };
    const Case cases[] = {
        {"a read fails half-way through ARRAYS.DAT",
         [](UploadOptions& o, const std::string&) {
             // The first read of ARRAYS.DAT gets half of what it asked for, and every read at a
             // later offset fails with EIO. Other files are read as usual.
             o.readCard = [](int fd, void* buffer, size_t size, uint64_t offset) -> long {
                 if (PathOf(fd).ends_with("ARRAYS.DAT")) {
                     if (offset > 0) {
                         errno = EIO;
                         return -1;
                     }
                     size /= 2;
                 }
                 return ::pread(fd, buffer, size, static_cast<off_t>(offset));
             };
         }},
        {"ARRAYS.DAT ends early",
         [](UploadOptions& o, const std::string&) {
             // The first read of ARRAYS.DAT gets half of what it asked for, and later ones read 0
             // bytes, as at the end of a file.
             o.readCard = [](int fd, void* buffer, size_t size, uint64_t offset) -> long {
                 if (PathOf(fd).ends_with("ARRAYS.DAT") && offset > 0) return 0;
                 return ::pread(fd, buffer, PathOf(fd).ends_with("ARRAYS.DAT") ? size / 2 : size,
                                static_cast<off_t>(offset));
             };
         }},
        {"ARRAYS.DAT is no file any more",
         [](UploadOptions&, const std::string& folder) {
             // Replaces the file with a folder. This case does not put the file back, so it must
             // stay last.
             fs::remove(folder + "ARRAYS.DAT");
             fs::create_directory(folder + "ARRAYS.DAT");
         }},
    };
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Close();
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadOptions options;
        options.temporaryParent = tmp;
        c.arrange(options, card.root());
        // Table sizes before the attempt; a read that fails must leave them as they were.
        const uint32_t before[] = {doc.table(Table::Data).count(),
                                   doc.table(Table::Measure).count()};
        CLoadToDatabase upload(doc, options);
        EXPECT_EQ(upload.ReadInstrument(card.root()), 0u);
        EXPECT_NE(upload.error().find("ARRAYS.DAT' could not be read"), std::string::npos)
            << upload.error();
        EXPECT_TRUE(upload.units().empty());
        EXPECT_TRUE(upload.temporaryFolder().empty());
        // No copy of any card file is left in the parent folder.
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_EQ(doc.table(Table::Data).count(), before[0]);
        EXPECT_EQ(doc.table(Table::Measure).count(), before[1]);
    }
}

using tandrel::testing::RunInChild;

// A card file that is a named pipe (or any other file that is not a regular
// one) is refused at once with its own message; opening it never waits for a
// writer, and the private copies go.
TEST_F(UploadTest, CardFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // Each of the two card files in turn is replaced by a named pipe. Run in a child process with
    // a 10-second limit, the card must still be taken as a card, yield no units, and produce the
    // message naming the pipe's path. The original file is then written back.
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Close();
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    for (const char* name : {"TRAINS.DAT", "DATA.DAT"}) {
        SCOPED_TRACE(name);
        const std::string path = card.root() + name;
        const auto kept = testing::readFile(path);
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::string said;
        // If the child does not end in time, ended is false and the test fails without hanging;
        // the child's returned text arrives in `said`.
        const bool ended = RunInChild(
            [&] {
                UploadOptions options;
                options.temporaryParent = tmp;
                CLoadToDatabase upload(doc, options);
                const bool isCard = IsInstrumentCard(card.root());
                const size_t listed = upload.ReadInstrument(card.root());
                // The first character is the card check as 0 or 1, then the count of listed units,
                // then the error text.
                return std::to_string(isCard) + std::to_string(listed) + upload.error();
            },
            10, said);
        EXPECT_TRUE(ended) << "the upload waits on the named pipe";
        // "1" for a card, "0" units listed.
        EXPECT_EQ(said.substr(0, 2), "10") << said;
        EXPECT_NE(
            said.find(FormatText(LoadString(str::kUploadCardNotRegular).c_str(), path.c_str())),
            std::string::npos)
            << said;
        EXPECT_TRUE(fs::is_empty(tmp));
        fs::remove(path);
        testing::writeFile(path, kept);
    }
}

// On a disk without room for what the chosen recordings may add, the upload
// is refused before its first change: every file of the database stays as it
// was. The disk is a small file system of the test's own (in a mount
// namespace of a child process); where none can be made, the test is skipped.
TEST_F(UploadTest, DiskWithoutRoomRefusesTheUploadBeforeAnyChange) {
    // Six recordings are uploaded onto an 8 MB file system that the child mounts for itself and
    // then fills to within 8 KB. The merge must be refused with a 'has no room' message and no
    // database file changed; after the filler is removed, the same upload adds all six.
    for (uint16_t k = 1; k <= 6; ++k) card.Record(TakeOf(1, k, StampAt(5, 8, k)));
    card.Close();
    // The database's files are copied below, so they must hold its present state.
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    const std::string small = dir.file("small"), tmp = dir.file("tmp");
    fs::create_directory(small);
    fs::create_directory(tmp);
    std::string said;
    ASSERT_TRUE(RunInChild(
        [&]() -> std::string {
            // A mount namespace of its own, with mounts made private, keeps the small file system
            // out of sight of every other process. Any failure here skips the test instead of
            // failing it.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0)
                return std::string("skip: no file system of our own: ") + std::strerror(errno);
            // Copies every file of the database, named plant.*, onto the small file system.
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with("plant."))
                    fs::copy_file(e.path(), small + "/" + e.path().filename().string());
            CTandrelDoc db;
            if (!db.Open(small + "/plant.tdf")) return "open: " + db.LastError();
            // All the disk's room but 8 KB goes to a filler.
            struct statvfs vfs {};
            ::statvfs(small.c_str(), &vfs);
            // The bytes an unprivileged writer may still use.
            const off_t room = static_cast<off_t>(vfs.f_bavail * vfs.f_frsize);
            const int filler = ::open((small + "/filler").c_str(), O_RDWR | O_CREAT, 0600);
            // posix_fallocate reserves the blocks, so the filler really takes the room.
            if (::posix_fallocate(filler, 0, room - 8192) != 0) return std::string("filler");
            // Every database file's bytes, to compare with after the refused merge.
            const auto before = testing::ReadFiles(small, "plant.");
            std::string out;
            UploadOptions options;
            options.temporaryParent = tmp;
            {
                CLoadToDatabase upload(db, options);
                // PUMP is the only unit on the card.
                if (upload.ReadInstrument(card.root()) != 1) return "read: " + upload.error();
                const UploadResult r = upload.MergeIntoDatabase();
                out += "refused " + std::to_string(r.refused) + " ok " + std::to_string(r.ok);
                out += r.error.find("has no room") != std::string::npos ? " said" : " " + r.error;
            }
            // Any byte written to a database file before the refusal makes this read "changed".
            out += testing::ReadFiles(small, "plant.") == before ? " unchanged" : " changed";
            // With room again the same upload goes through.
            ::close(filler);
            fs::remove(small + "/filler");
            CLoadToDatabase upload(db, options);
            upload.ReadInstrument(card.root());
            const UploadResult r = upload.MergeIntoDatabase();
            out += ", then ok " + std::to_string(r.ok) + " added " +
                   std::to_string(r.added[kUploadDataSets]);
            return out;
        },
        60, said));
    // Where the file system cannot be made, the child returns the skip message and the test is
    // skipped.
    if (said.starts_with("skip")) GTEST_SKIP() << said;
    EXPECT_EQ(said, "refused 1 ok 0 said unchanged, then ok 1 added 6");
    // Neither attempt leaves its private copies behind.
    EXPECT_TRUE(fs::is_empty(tmp));
}

// With no options, the upload makes its private folder under TMPDIR. The folder has mode 0700,
// holds byte-for-byte copies of the card files including GLOBALS.DAT, and is gone once the upload
// is destroyed. The card stays as it was, and nothing is made in the working folder.
TEST_F(UploadTest, CopiesGoToAPrivateFolderThatIsRemovedAfterwards) {
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Close();
    // Writes a GLOBALS.DAT of kCardGlobalsSize bytes of 7, so its copy can be compared byte for
    // byte.
    testing::writeFile(card.root() + kCardGlobalsFile, std::vector<uint8_t>(kCardGlobalsSize, 7));
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const auto cardFiles = testing::ReadEntries(dir.file("card"));
    const char* saved = std::getenv("TMPDIR");
    const std::string oldTmp = saved ? saved : "";
    // Points TMPDIR at the test's folder; it is put back at the end.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string folder;
    {
        // Built without options, so temporaryParent is left to its default.
        CLoadToDatabase upload(doc);
        ASSERT_EQ(upload.ReadInstrument(card.root()), 1u);
        folder = upload.temporaryFolder();
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(testing::readFile(folder + "/DATA.DAT"), cardFiles.at("DATA.DAT"));
        EXPECT_EQ(testing::readFile(folder + "/GLOBALS.DAT"), cardFiles.at("GLOBALS.DAT"));
        EXPECT_TRUE(upload.MergeIntoDatabase().ok);
    }
    // Puts TMPDIR back as it was, or unsets it if it was not set.
    saved ? setenv("TMPDIR", oldTmp.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(testing::ReadEntries(dir.file("card")), cardFiles);
    EXPECT_FALSE(fs::exists(fs::current_path() / "~temp"));
}

// An upload killed half-way leaves its copies behind; the next one takes
// away those older than a day.
TEST_F(UploadTest, TheCopiesOfAKilledUploadGoAtTheNextOne) {
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const std::string left = MakeTemporaryFolder(tmp, "tandrel-upload-");
    const std::string running = MakeTemporaryFolder(tmp, "tandrel-upload-");
    ASSERT_FALSE(left.empty());
    testing::writeFile(left + "/DATA.DAT", std::vector<uint8_t>(2048, 1));
    struct timespec twoDaysAgo[2] = {};
    // Access and modification times both two days before now.
    twoDaysAgo[0].tv_sec = twoDaysAgo[1].tv_sec = ::time(nullptr) - 2 * 24 * 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), twoDaysAgo, 0), 0);
    UploadOptions options;
    options.temporaryParent = tmp;
    EXPECT_TRUE(Upload(options).ok);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running)) << "another upload may be at work in it";
}

// A table that cannot grow half-way through (as on a full disk) stops the
// upload; no data set becomes visible without its scalars and arrays, and
// uploading the card again brings every recording exactly once.
TEST_F(UploadTest, MergeThatCannotGrowATableLeavesNoDataSetWithoutItsParts) {
    card.Record(TakeOf(1, 1, StampAt(5, 8, 0)));
    card.Record(TakeOf(2, 1, StampAt(5, 8, 1)));
    card.Close();
    for (const Table failing : {Table::Array, Table::Scalar, Table::Data}) {
        const std::string name = doc.tableFileName(failing);
        SCOPED_TRACE(name);
        {
            CLoadToDatabase upload(doc, Options());
            ASSERT_EQ(upload.ReadInstrument(card.root()), 1u);
            // Closed only after the card is read, so that only the merge meets the failure.
            doc.table(failing).Close();  // as a full disk would leave it
            const UploadResult r = upload.MergeIntoDatabase();
            EXPECT_FALSE(r.ok);
            // `refused` stays for the checks made before any change; this failure comes during the
            // merge.
            EXPECT_FALSE(r.refused);
            EXPECT_NE(r.error.find(name), std::string::npos) << r.error;
            EXPECT_NE(r.report.find(r.error), std::string::npos);
            EXPECT_EQ(r.report.find("Added data set"), std::string::npos) << r.report;
            EXPECT_EQ(r.added[kUploadDataSets], 0u);
        }
        // Also reopens the table closed above, for the next round.
        Reopen();
        EXPECT_EQ(Live(Table::Data), 0u);
        EXPECT_EQ(Measure(1).dataSetCount, 0);
        EXPECT_EQ(Measure(2).dataSetCount, 0);
        // Scalars or arrays written before the failure may stay without their data set, and this
        // option lets the check accept them.
        EXPECT_TRUE(Consistent(doc, {.orphanedParts = true}));
    }

    const UploadResult again = Upload();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.added[kUploadDataSets], 2u);
    EXPECT_EQ(Live(Table::Data), 2u);
    // SSS-A gives 1 scalar and 2 arrays, SLS-V 1 scalar and none: 2 scalars and 2 arrays in all.
    EXPECT_EQ(Live(Table::Scalar), 2u);
    EXPECT_EQ(Live(Table::Array), 2u);
    ExpectSamples(DataIndex(glid, {1, 1, 1, 1}), 2);
    EXPECT_EQ(Measure(1).dataSetCount, 1);
    EXPECT_TRUE(Consistent(doc));
}

// The arrays of a large card go to the database in runs of a few megabytes
// while the merge goes on, before any scalar or data set. An array the card
// holds twice counts once and takes the later samples, whether the first one
// went in with an earlier run or still waits for its run.
TEST_F(UploadTest, ArraysGoInRunsAndAnArrayHeldTwiceTakesTheLaterSamples) {
    // 600 recordings of 2 channels × 7 blocks give 8400 arrays. The assertion below makes sure
    // they are more than 4 MiB.
    constexpr uint16_t kTakes = 600;  // 14 arrays each, more than one run
    constexpr int kBlocks = 7;
    for (uint16_t n = 1; n <= kTakes; ++n) {
        Take t = TakeOf(1, n, StampAt(5, 8 + n / 60, n % 60));
        t.channels = {kChannelA, kChannelB};
        t.blocks = kBlocks;
        card.Record(t);
    }
    constexpr uint32_t kArrays = kTakes * 2 * kBlocks;
    ASSERT_GT(kArrays * sizeof(ArrayRecord), size_t{4} << 20);
    // Block 3 of channel A of the first take (written with the first run),
    // and block 5 of channel B of the last one (in the last run), again.
    struct Again {
        uint32_t cardIndex;
        int16_t sample;
        uint16_t take;
        uint16_t arrayId;
        uint8_t channel;
    };
    // Card array 3 is block 3 of channel A of take 1, whose ID is 4. The second index skips the
    // 599 earlier takes at 14 arrays each and the 7 arrays of channel A, landing on block 5 of
    // channel B of take 600, whose ID is 7 + 5 + 1 = 13.
    const Again again[] = {
        {3, 1234, 1, 4, kChannelA},
        {(kTakes - 1) * 2 * kBlocks + kBlocks + 5, -4321, kTakes, kBlocks + 6, kChannelB}};
    for (const Again& a : again) {
        ArrayRecord copy = *card.table(CardFile::Arrays).Get<ArrayRecord>(a.cardIndex);
        // Makes sure the index reaches the intended array.
        ASSERT_EQ(copy.hdr.id, a.arrayId);
        // Every sample of the copy gets one value, so it can be told from the first copy.
        std::fill(std::begin(copy.samples), std::end(copy.samples), a.sample);
        card.Append(CardFile::Arrays, &copy);
    }

    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.added[kUploadDataSets], kTakes);
    // The array held twice counts once, as added and not as changed.
    EXPECT_EQ(r.added[kUploadArrays], kArrays);
    EXPECT_EQ(r.changed[kUploadArrays], 0u);
    Reopen();
    EXPECT_EQ(Live(Table::Array), kArrays);
    CTableFile& arrays = doc.table(Table::Array);
    for (const Again& a : again) {
        SCOPED_TRACE(a.take);
        RecordHeader h{};
        h.glid = glid;
        // An array's key: unit, point, measure, data set ID, then kNoId.
        const uint16_t slots[] = {1, 1, 1, a.take, kNoId};
        std::copy(std::begin(slots), std::end(slots), h.slot);
        h.id = a.arrayId;
        h.qualifier = a.channel;
        const uint32_t twice =
            arrays.FindRecord(5, 1, nullptr, MakeKey(reinterpret_cast<uint8_t*>(&h), 5, 0));
        ASSERT_NE(twice, 0u);
        // The same data set and channel, one block earlier.
        h.id = a.arrayId - 1;  // its neighbour, held once
        const uint32_t once =
            arrays.FindRecord(5, 1, nullptr, MakeKey(reinterpret_cast<uint8_t*>(&h), 5, 0));
        ASSERT_NE(once, 0u);
        const ArrayRecord& t = *arrays.Get<ArrayRecord>(twice);
        EXPECT_TRUE(std::all_of(std::begin(t.samples), std::end(t.samples),
                                [&](int16_t v) { return v == a.sample; }));
        // Made whole as an append makes it: the same header as its
        // neighbour's but for its ID and block number.
        RecordHeader expected = arrays.Get<ArrayRecord>(once)->hdr;
        expected.id = a.arrayId;
        ++expected.instrumentWord;
        EXPECT_EQ(std::memcmp(&t.hdr, &expected, sizeof expected), 0);
    }
    // The whole blocks of a recording of the first run and of the last.
    ExpectSamples(DataIndex(glid, {1, 1, 1, 2}), kBlocks - 1);
    ExpectSamples(DataIndex(glid, {1, 1, 1, kTakes - 1}), kBlocks - 1);
    EXPECT_EQ(Measure(1).dataSetCount, kTakes);
    EXPECT_TRUE(Consistent(doc));
}

// The same for scalar results: one the card holds twice, the first time in
// a run written already, keeps the later value, counted once, and so does
// its data set.
TEST_F(UploadTest, ScalarsGoInRunsAndOneHeldTwiceTakesTheLaterValue) {
    // 1700 recordings give 3400 scalars. Stamps never repeat: two values of n share a day only
    // within a run of 100, while hour and minute repeat together only every 120 values of n. For
    // example, n = 1700 gives day 18, 20:20.
    constexpr uint16_t kTakes = 1700;  // 2 scalars each, more than one run
    for (uint16_t n = 1; n <= kTakes; ++n) {
        Take t = TakeOf(2, n, StampAt(1 + n / 100, n % 24, n % 60));
        t.channels = {kChannelA, kChannelB};
        card.Record(t);
    }
    ASSERT_GT(kTakes * 2 * sizeof(ScalarRecord), size_t{4} << 20);
    // Card scalar 0 is channel A of take 1; it is appended again with the value 77.
    ScalarRecord again = *card.table(CardFile::Scalars).Get<ScalarRecord>(0);
    again.values.value[0] = 77.0f;
    card.Append(CardFile::Scalars, &again);

    const UploadResult r = Upload();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.added[kUploadDataSets], kTakes);
    // The scalar held twice counts once.
    EXPECT_EQ(r.added[kUploadScalars], 2u * kTakes);
    EXPECT_EQ(r.changed[kUploadScalars], 0u);
    Reopen();
    EXPECT_EQ(Live(Table::Scalar), 2u * kTakes);
    const ScalarRecord* twice = Scalar(glid, {1, 1, 2, 1}, kChannelA);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->values.value[0], 77.0f);
    // The later copy brings its value but no tags.
    EXPECT_EQ(ReadText(twice->tagName[0]), "--------");
    EXPECT_EQ(Data(glid, {1, 1, 2, 1})->result[kChannelA].value[0], 77.0f);
    // The last take's channel B is 2.5 + 1, untouched by the second copy.
    EXPECT_EQ(Scalar(glid, {1, 1, 2, kTakes}, kChannelB)->values.value[0], 3.5f);
    EXPECT_TRUE(Consistent(doc));
}

// The keys of a queue's held records: each key keeps the first position it
// was given, through the growth of the table, until the run is written.
TEST(HeldKeysTest, KeepsTheFirstPositionOfEachKeyUntilCleared) {
    // Emplace returns the position held for the key and whether it was new. A key given again
    // keeps its first position, and Clear forgets them all, so every round inserts the same keys
    // afresh.
    upload_detail::HeldKeys keys;
    // n is split across ids[3] (low 16 bits) and ids[5] (high 16 bits), with its parity as
    // qualifier, so all 20000 keys differ.
    const auto key = [](uint32_t n) {
        upload_detail::RecordKey k;
        k.glid = kInstrumentGlid;
        k.ids[3] = static_cast<uint16_t>(n);
        k.ids[5] = static_cast<uint16_t>(n >> 16);
        k.qualifier = static_cast<uint8_t>(n % 2);
        return k;
    };
    constexpr uint32_t kKeys = 20000;  // grows from nothing many times over
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t n = 0; n < kKeys; ++n)
            ASSERT_EQ(keys.Emplace(key(n), 7 * n + round),
                      std::make_pair(size_t{7 * n + round}, true));
        for (uint32_t n = 0; n < kKeys; n += 13)
            ASSERT_EQ(keys.Emplace(key(n), 1), std::make_pair(size_t{7 * n + round}, false));
        keys.Clear();
    }
}

// The order of the selection sort that swaps the earliest remaining record
// (the first among equals) into each position.
std::vector<std::vector<uint8_t>> SelectionSorted(std::vector<std::vector<uint8_t>> records) {
    auto time = [](const std::vector<uint8_t>& r) {
        const auto& s = reinterpret_cast<const RecordHeader*>(r.data())->stamp;
        // Compared field by field, from the year down to the second.
        return std::tuple(s.year, s.month, s.day, s.hour, s.minute, s.second);
    };
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < records.size(); ++j)
            if (time(records[j]) < time(records[best])) best = j;
        std::swap(records[i], records[best]);
    }
    return records;
}

// 400 data sets are given random times from few values, and some are marked deleted. The sort must
// leave every record, deleted ones included, where the selection sort would put it, and rebuild
// each index entry so that lookups by ID still work.
TEST_F(UploadTest, DataSetsAreSortedAsTheSelectionSortWouldSortThem) {
    CTableFile& data = doc.table(Table::Data);
    std::mt19937 random(11);
    for (uint16_t id = 1; id <= 400; ++id) {
        DataRecord d{};
        d.hdr.glid = glid;
        d.hdr.slot[0] = 1;
        d.hdr.slot[1] = 1;
        d.hdr.slot[2] = 1 + id % 2;
        d.hdr.id = id;
        // Records of equal time are otherwise alike but for their ID; this byte tells them apart
        // in the byte comparison too.
        d.designation[0] = static_cast<char>(id);  // tells records of equal time apart
        const uint32_t i = data.AppendRecord(&d);
        // Few distinct times, so that many are equal; some deleted records too.
        data.Get<DataRecord>(i)->hdr.stamp =
            StampAt(1 + random() % 3, 8, random() % 4, random() % 2);
        if (random() % 7 == 0) data.SetValidFlag(i, 0);
    }
    std::vector<std::vector<uint8_t>> before;
    // Copies every record from index 1 as it lies before the sort, deleted ones too.
    for (uint32_t i = 1; i < data.count(); ++i)
        before.emplace_back(data.GetRecord(i), data.GetRecord(i) + sizeof(DataRecord));
    const auto expected = SelectionSorted(before);

    std::vector<int> shown;
    // Progress comes with one fixed text and ends at 100; the sort reports a nonzero result when
    // it moved records.
    EXPECT_GT(SortDataSetsByTime(doc,
                                 [&](int percent, const std::string& text) {
                                     shown.push_back(percent);
                                     EXPECT_EQ(text, LoadString(499));
                                 }),
              0u);
    for (uint32_t i = 1; i < data.count(); ++i) {
        ASSERT_EQ(std::memcmp(data.GetRecord(i), expected[i - 1].data(), sizeof(DataRecord)), 0)
            << "record " << i;
        EXPECT_EQ(*data.GetIndexEntry(i),
                  [&] {
                      // The entry a record should have: its three-level key, with flags taken from
                      // the record's first byte.
                      IndexEntry e = MakeKey(data.GetRecord(i), 3, 0);
                      e.flags = data.GetRecord(i)[0];
                      return e;
                  }())
            << "entry " << i;
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 100);
    // Lookups go through the entries, which follow the records.
    for (uint16_t id = 1; id <= 400; ++id) {
        const uint32_t i = data.FindRecord(
            3, 1, nullptr, MakeKeyFromIds(3, glid, {1, 1, uint16_t(1 + id % 2), id}));
        // A deleted record may not be found, so only found records are checked.
        if (i) {
            EXPECT_EQ(data.Get<DataRecord>(i)->hdr.id, id);
        }
    }
    // Sorted already: nothing moves.
    EXPECT_EQ(SortDataSetsByTime(doc), 0u);
}

}  // namespace
}  // namespace tandrel
