// Loading routes of the small plant into a card made by the stand-in: the
// records as they land on the card, what the card keeps of its own on a
// second loading, the child counters, the picture's bit order, the result
// text, and a card that fails half-way, which must keep whole files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "instrument/CardFiles.h"
#include "instrument/LoadRoutes.h"
#include "platform/FileIo.h"
#include "sim/Simulator.h"
#include "storage/FloatValue.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The track log line that each successful loading adds; a first loading adds only this one.
constexpr const char* kUploadLine = "Upload data to device(ARVEN-2)";

// Copies the bytes out with memcpy, so any offset works without alignment. The value is read in
// host byte order, and offset + sizeof(T) must lie inside the record.
template <typename T>
T ReadAt(const Bytes& record, size_t offset) {
    T value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

// The writing counterpart of ReadAt, with the same bounds rule.
template <typename T>
void PutAt(Bytes& record, size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
}

// "equal", or where the two records first differ.
std::string Difference(const Bytes& got, const Bytes& want, size_t upTo = SIZE_MAX) {
    // Sizes are compared first and in full, whatever upTo says.
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    // Only the first upTo bytes are compared, e.g. 104 for a diagram record, so the picture that
    // starts at 104 is left out.
    for (size_t i = 0; i < std::min(got.size(), upTo); ++i)
        if (got[i] != want[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) +
                   " != " + std::to_string(want[i]);
    return "equal";
}

class LoadRoutesTest : public plant::PlantTest {
  protected:
    void SetUp() override {
        // The caller's TMPDIR is kept so TearDown can put it back; if it was unset, it is unset
        // again.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) savedTmp = tmp;
        fs::create_directories(workRoot);
        // Set before the plant is built, so every working folder the loading makes lands in
        // workRoot, where the tests check it is left empty.
        setenv("TMPDIR", workRoot.c_str(), 1);
        PlantTest::SetUp();
        ASSERT_TRUE(MakeEmptyCard(card).ok);
        // Settings that differ from what a new unit holds, so that the copy shows.
        const uint8_t calibration[kQuantityCount] = {2, 0, 1, 2, 0, 1, 2};
        std::memcpy(doc.settings().unitsCalibration, calibration, sizeof calibration);
        // Quantity q gets (q + 1) * 1e-6, so quantity 1 gives the 2e-6 that a loaded unit is
        // expected to hold at 136.
        for (int q = 0; q < kQuantityCount; ++q) doc.settings().zeroDbLevel[q] = 1e-6 * (q + 1);
    }
    // Puts back the TMPDIR that SetUp found, or removes it if there was none.
    void TearDown() override {
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
    }

    // A route node keyed at level 1 by unit and route ID under the plant's GLID.
    LoadItem Route(uint16_t unit, uint16_t route) {
        return {kNodeRoute, MakeKeyFromIds(1, glid, {unit, route})};
    }
    LoadRoutesResult Load(const std::vector<LoadItem>& items, const LoadProgress& progress = {}) {
        return LoadRoutesCommand(doc, root, items, progress);
    }

    // Cuts the card file into records of the file's size. A trailing part shorter than a record is
    // dropped, so a file 10 bytes too long still yields only its whole records.
    std::vector<Bytes> Records(CardFile f) {
        const Bytes all = testing::readFile(CardPath(root, f));
        const size_t size = CardSpec(f).recordSize;
        std::vector<Bytes> records;
        for (size_t at = 0; at + size <= all.size(); at += size)
            records.emplace_back(all.begin() + static_cast<long>(at),
                                 all.begin() + static_cast<long>(at + size));
        return records;
    }
    // Replaces the card file with the records joined end to end.
    void Rewrite(CardFile f, const std::vector<Bytes>& records) {
        Bytes all;
        for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
        testing::writeFile(CardPath(root, f), all);
    }
    // Looks the record up by GLID and IDs at the table's own key level. A record that is not there
    // gives an empty result, which callers assert against.
    Bytes Db(Table t, const std::vector<uint16_t>& ids) {
        CTableFile& tf = doc.table(t);
        ObjectKey key;
        key.glid = glid;
        std::copy(ids.begin(), ids.end(), key.ids);
        const uint8_t* rec = tf.GetRecord(tf.FindRecord(tf.keyLevel(), 1, nullptr, key));
        return rec ? Bytes(rec, rec + tf.recordSize()) : Bytes{};
    }

    // A database record as an append leaves it on the card: live, status 0,
    // the edited mark, no ID slots above its level, stamped now, the two
    // words at 48 zero.
    static Bytes Appended(Bytes record, int level, uint8_t editedMark) {
        // Byte 0 marks the record live, byte 1 holds the status and byte 3 the edited mark.
        record[0] = 1;
        record[1] = 0;
        record[3] = editedMark;
        // ID slots are two-byte words from 24; for level 1, slots 1 to 4 at offsets 26 to 32
        // become kNoId.
        for (int k = level; k < 5; ++k) PutAt<uint16_t>(record, 24 + 2 * k, kNoId);
        RecordStamp now = StampFromTime(NowLocal());
        // The stamp is written at 40, and its unused byte lands at 43, so the database's byte
        // there is carried into the copy.
        now.unused = record[43];
        std::memcpy(record.data() + 40, &now, sizeof now);
        PutAt<uint32_t>(record, 48, 0);
        return record;
    }

    // Working folders of the loading; SetUp points TMPDIR here.
    std::string workRoot = dir.file("tmp");
    std::string savedTmp;
    std::string card = dir.file("card");
    std::string root = CardRoot(card);
};

// PUMP's route 3 has nothing assigned, and BARE's only route loses its one measure to the delete,
// so neither route nor BARE is listed.
TEST_F(LoadRoutesTest, ListOffersRoutesWithAnAssignedMeasureThatExists) {
    ASSERT_TRUE(AddRoute(doc, 1, "EMPTY").ok);  // route 3: nothing assigned
    ASSERT_TRUE(AddUnit(doc, "BARE").ok);       // unit 3: its route's only measure goes
    ASSERT_TRUE(AddPoint(doc, 3, "P").ok);
    ASSERT_TRUE(AddMeasure(doc, 3, 1, 0, "M").ok);
    ASSERT_TRUE(AddRoute(doc, 3, "GONE").ok);
    ASSERT_TRUE(AssignMeasureToRoute(doc, 3, 1, 1, 1).ok);
    // Checked before the delete, so the later refusal comes from the missing measure alone.
    EXPECT_TRUE(IsRouteLoadable(doc, glid, 3, 1));
    ASSERT_TRUE(DeleteMeasure(doc, 3, 1, 1).ok);

    std::vector<int> progress;
    const auto list = FillRouteList(doc, [&](int p, const std::string&) { progress.push_back(p); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].label, "PUMP");
    ASSERT_EQ(list[0].routes.size(), 2u);
    EXPECT_EQ(list[0].routes[0].label, "R1");
    EXPECT_EQ(list[0].routes[1].key, MakeKeyFromIds(1, glid, {1, 2}));
    EXPECT_EQ(list[1].label, "FAN");
    EXPECT_FALSE(IsRouteLoadable(doc, glid, 1, 3));
    EXPECT_FALSE(IsRouteLoadable(doc, glid, 3, 1));
    // Progress is reported only at the start, 0, and at the end, 101.
    EXPECT_EQ(progress, (std::vector<int>{0, 101}));
    // PUMP's two routes and FAN's one.
    EXPECT_EQ(AllRoutesOf(list).size(), 3u);
}

TEST_F(LoadRoutesTest, FirstLoadingAppendsEveryRecordAsTheCardNeedsIt) {
    const auto r = Load({Route(1, 1)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.processed, 1u);

    // The database took the settings' copy and the newest result first.
    const Bytes unit = Db(Table::Unit, {1});
    // The unit's seven bytes at 124 now equal the calibration that SetUp put into the settings.
    EXPECT_EQ(std::memcmp(unit.data() + 124, doc.settings().unitsCalibration, 7), 0);
    EXPECT_EQ(ReadAt<float>(unit, 136), 2e-6f);

    struct Expect {
        CardFile file;
        size_t record;
        Table table;
        std::vector<uint16_t> ids;
        std::map<size_t, uint16_t> counters;  // offset -> children on the card
    };
    // Counters map an offset to the number of children the card holds: the unit has two points at
    // 52, one scheme at 116 and one route at 118.
    const Expect expected[] = {
        {CardFile::Trains, 0, Table::Unit, {1}, {{52, 2}, {116, 1}, {118, 1}}},
        {CardFile::Routes, 0, Table::Route, {1, 1}, {{52, 2}}},
        {CardFile::Points, 0, Table::Point, {1, 1}, {{52, 1}}},
        {CardFile::Points, 1, Table::Point, {1, 2}, {{52, 1}}},
        {CardFile::Measures, 0, Table::Measure, {1, 1, 1}, {{52, 0}}},
        {CardFile::Measures, 1, Table::Measure, {1, 2, 1}, {{52, 0}}},
        {CardFile::RouteMeasures, 0, Table::MeasureInRoute, {1, 1, 1}, {}},
        {CardFile::RouteMeasures, 1, Table::MeasureInRoute, {1, 1, 2}, {}},
        {CardFile::Diagrams, 0, Table::Schem, {1, 1}, {{52, 2}}},
        {CardFile::Fields, 0, Table::PointInSchem, {1, 1, 1}, {}},
        {CardFile::Fields, 1, Table::PointInSchem, {1, 1, 2}, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(CardSpec(e.file).name) + " record " + std::to_string(e.record));
        const auto records = Records(e.file);
        ASSERT_LT(e.record, records.size());
        const Bytes db = Db(e.table, e.ids);
        ASSERT_FALSE(db.empty());
        // Route records carry edited mark 1 on the card; all others carry 0.
        const uint8_t mark = e.file == CardFile::Routes ? 1 : 0;
        // The expected record is the database's, turned into an append at the card file's key
        // level, with the card's child counters put in.
        Bytes want = Appended(db, CardSpec(e.file).keyLevel, mark);
        for (const auto& [offset, count] : e.counters) PutAt<uint16_t>(want, offset, count);
        // The picture has a test of its own.
        const size_t compared = e.file == CardFile::Diagrams ? 104 : SIZE_MAX;
        EXPECT_EQ(Difference(records[e.record], want, compared), "equal");
    }
    const std::vector<size_t> counts = {
        Records(CardFile::Trains).size(),        Records(CardFile::Routes).size(),
        Records(CardFile::Points).size(),        Records(CardFile::Measures).size(),
        Records(CardFile::RouteMeasures).size(), Records(CardFile::Diagrams).size(),
        Records(CardFile::Fields).size(),        Records(CardFile::Balance).size()};
    // In file order: one unit, one route, two points, two measures, two assignments, one diagram,
    // two placements and no balancing job.
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 2, 2, 2, 1, 2, 0}));

    // Lines come in the loading's own order, each count written after a minus sign, with CRLF
    // endings.
    EXPECT_EQ(r.text,
              "Trains: added -1, changed -0\r\n"
              "Diagramms: added -1, changed -0\r\n"
              "Points on diagramms: added -2, changed -0\r\n"
              "Points: added -2, changed -0\r\n"
              "Measures: added -2, changed -0\r\n"
              "Routes: added -1, changed -0\r\n"
              "Measures to routes assignes: added -2, changed -0\r\n"
              "Balancings: added -0, changed -0\r\n");
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{kUploadLine}));
    EXPECT_TRUE(fs::is_empty(workRoot)) << "the working folder is left behind";
}

// A load killed half-way leaves its working copies behind; the next one
// takes away those older than a day.
TEST_F(LoadRoutesTest, TheCopiesOfAKilledLoadGoAtTheNextOne) {
    // A leftover working folder, named the way the loading names them, holding a unit file.
    const std::string left = MakeTemporaryFolder(workRoot, "tandrel-load-");
    ASSERT_FALSE(left.empty());
    testing::writeFile(left + "/TRAINS.DAT", std::vector<uint8_t>(4868, 1));
    struct timespec twoDaysAgo[2] = {};
    twoDaysAgo[0].tv_sec = twoDaysAgo[1].tv_sec = ::time(nullptr) - 2 * 24 * 3600;
    // Only the folder's own times are set back two days; at that age, the next loading removes it.
    ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), twoDaysAgo, 0), 0);
    const auto r = Load({Route(1, 1)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::is_empty(workRoot));
}

// Each step loads into the card the steps before it left; a point or unit
// is written once per measure or route that takes it along.
TEST_F(LoadRoutesTest, RecordsOnTheCardAreUpdatedOthersAppended) {
    // added and changed each hold eleven counts in the order of the comment below.
    struct Step {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> routes;
        LoadCounts added, changed;
        size_t points, fields;  // records in POINTS.DAT and FIELDS.DAT after the step
    };
    //            units schemes placements points measures - - - routes assignments balance
    const Step steps[] = {
        {"R2 alone places only its point",
         {{1, 2}},
         {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         1,
         1},
        {"R1 then adds B and its placement",
         {{1, 1}},
         {0, 0, 1, 1, 1, 0, 0, 0, 1, 2, 0},
         {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
         2,
         2},
        {"both again change everything",
         {{1, 1}, {1, 2}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {2, 2, 4, 3, 3, 0, 0, 0, 2, 3, 0},
         2,
         2},
    };
    // The steps share one card, so each loads onto what the previous step wrote.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<LoadItem> items;
        for (const auto& [u, r] : step.routes) items.push_back(Route(u, r));
        const auto r = Load(items);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.added, step.added);
        EXPECT_EQ(r.changed, step.changed);
        EXPECT_EQ(Records(CardFile::Points).size(), step.points);
        EXPECT_EQ(Records(CardFile::Fields).size(), step.fields);
        // The text is exactly what LoadResultText builds from the two counts.
        EXPECT_EQ(r.text, LoadResultText(step.added, step.changed));
    }
}

TEST_F(LoadRoutesTest, SecondLoadingKeepsWhatTheInstrumentMaintains) {
    ASSERT_TRUE(Load({Route(1, 1)}).ok);

    // The instrument's own values on every record of every file.
    const Bytes own36 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                         0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    // The newest recording's time and its reference amplitude, one float at 224.
    const Bytes own216 = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB};
    const CardFile files[] = {CardFile::Trains,   CardFile::Routes, CardFile::RouteMeasures,
                              CardFile::Measures, CardFile::Points, CardFile::Diagrams,
                              CardFile::Fields};
    for (CardFile f : files) {
        auto records = Records(f);
        for (auto& rec : records) {
            // Byte 1, the status, belongs to the instrument too.
            rec[1] = 9;
            std::copy(own36.begin(), own36.end(), rec.begin() + 36);
            // The unit's word at 120 is kept on a reload, although an append writes the database's
            // balancing count there.
            if (f == CardFile::Trains) PutAt<uint16_t>(rec, 120, 0x4242);
            if (f == CardFile::Measures) {
                // A measure's counter at 52 and its bytes 216 to 227 are also left to the card.
                PutAt<uint16_t>(rec, 52, 7);
                std::copy(own216.begin(), own216.end(), rec.begin() + 216);
            }
        }
        Rewrite(f, records);
    }
    // What the user changed meanwhile arrives.
    WriteText(Measure(1, 1, 1).description, "changed in the database");
    WriteText(Rec<UnitRecord>(Table::Unit, {1}).description, "new description");

    const auto r = Load({Route(1, 1)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.added, LoadCounts{});
    // Nothing is appended; every record of R1 counts as changed.
    EXPECT_EQ(r.changed, (LoadCounts{1, 1, 2, 2, 2, 0, 0, 0, 1, 2, 0}));

    for (CardFile f : files) {
        SCOPED_TRACE(CardSpec(f).name);
        for (const auto& rec : Records(f)) {
            EXPECT_EQ(rec[1], 9);
            EXPECT_EQ(Bytes(rec.begin() + 36, rec.begin() + 52), own36);
            // The edited mark is written again as an append writes it.
            EXPECT_EQ(rec[3], f == CardFile::Routes ? 1 : 0);
        }
    }
    const Bytes unit = Records(CardFile::Trains)[0];
    EXPECT_EQ(ReadAt<uint16_t>(unit, 120), 0x4242);
    EXPECT_EQ(ReadText(reinterpret_cast<const char*>(unit.data() + 73), kDescriptionSize),
              "new description");
    const Bytes m = Records(CardFile::Measures)[0];
    EXPECT_EQ(ReadAt<uint16_t>(m, 52), 7);
    EXPECT_EQ(Bytes(m.begin() + 216, m.begin() + 228), own216)
        << "the amplitude at 224 is the instrument's, all four bytes of it";
    const Bytes db = Db(Table::Measure, {1, 1, 1});
    EXPECT_EQ(Bytes(m.begin() + 228, m.begin() + 232), Bytes(db.begin() + 228, db.begin() + 232))
        << "the phase comes from the database";
    EXPECT_EQ(ReadText(reinterpret_cast<const char*>(m.data() + 63), kDescriptionSize),
              "changed in the database");
}

TEST_F(LoadRoutesTest, MeasureTakesTheNewestResultAndTheCardItsScaledBands) {
    // A/M1 has four scalars; the one of the latest calendar time wins even
    // where an earlier year has the larger month.
    struct Scalar {
        RecordStamp stamp;
        float value, phase;
    };
    const Scalar scalars[] = {
        {{31, 12, 25, 0, 23, 59, 59}, 1.0f, 10.0f},
        {{5, 1, 26, 0, 8, 0, 0}, 2.0f, 20.0f},
        {{5, 1, 26, 0, 7, 59, 59}, 3.0f, 30.0f},
        {{5, 1, 26, 0, 8, 0, 0}, 4.0f, 40.0f},  // the same time: the first one stays
    };
    CTableFile& table = doc.table(Table::Scalar);
    std::vector<uint32_t> own;
    // Index 0 is not visited; the assertion below expects measure 1/1/1 to own exactly four
    // scalars.
    for (uint32_t i = 1; i < table.count(); ++i) {
        const auto* s = table.Get<ScalarRecord>(i);
        if (s->hdr.slot[0] == 1 && s->hdr.slot[1] == 1 && s->hdr.slot[2] == 1) own.push_back(i);
    }
    ASSERT_EQ(own.size(), 4u);
    for (size_t k = 0; k < own.size(); ++k) {
        auto* s = table.Get<ScalarRecord>(own[k]);
        s->hdr.stamp = scalars[k].stamp;
        // Tags each scalar so the winner can be told apart. 0x51 at the database's byte 223 means
        // the second, 5.1.26 08:00:00. It beats 31.12.25 23:59:59 despite the smaller month, and
        // 07:59:59 of the same day, and it keeps its place against the fourth, which has the same
        // time.
        s->hdr.notInterpreted47 = static_cast<uint8_t>(0x50 + k);
        s->values.value[0] = scalars[k].value;
        s->values.value[1] = scalars[k].phase;
    }

    struct Band {
        uint8_t type, range;
        bool scaled;
    };
    // Only standard amplitude/phase, harmonic spectra and synchronous waveforms are scaled on the
    // card, by 100: param1 1.5 becomes 150 and param2 20 becomes 2000. An unset param3 stays
    // unset.
    const Band bands[] = {
        {kMeasureAmplitudePhase, kRangeStandard, true}, {kMeasureSpectrum, kRangeHarmonic, true},
        {kMeasureWaveform, kRangeSynchronous, true},    {kMeasureSpectrum, kRangeFrequency, false},
        {kMeasureWaveform, kRangeEnvelope, false},      {kMeasureOverall, kRangeHarmonic, false},
    };
    for (const auto& band : bands) {
        SCOPED_TRACE("type " + std::to_string(band.type) + " range " + std::to_string(band.range));
        MeasureRecord& m = Measure(1, 1, 1);
        m.descriptor.measureType = band.type;
        m.descriptor.rangeType = band.range;
        m.descriptor.param1 = 1.5f;
        m.descriptor.param2 = 20.0f;
        m.descriptor.param3 = NotSet();
        // Loading R2 must carry 1/1/1 onto the card as the first measure record, with the bands
        // just given.
        ASSERT_TRUE(Load({Route(1, 2)}).ok);

        const Bytes db = Db(Table::Measure, {1, 1, 1});
        EXPECT_EQ(ReadAt<float>(db, 144), 1.5f) << "the database keeps its bands";
        const Bytes onCard = Records(CardFile::Measures).at(0);
        EXPECT_EQ(ReadAt<float>(onCard, 144), band.scaled ? 150.0f : 1.5f);
        EXPECT_EQ(ReadAt<float>(onCard, 148), band.scaled ? 2000.0f : 20.0f);
        EXPECT_EQ(ReadAt<uint32_t>(onCard, 152), kNotSetBits);

        RecordStamp newest{5, 1, 26, 0, 8, 0, 0};
        // The database record holds the winner's stamp at 216, its tag at 223, its value at 224
        // and its phase at 228.
        EXPECT_EQ(std::memcmp(db.data() + 216, &newest, 7), 0);
        EXPECT_EQ(db[223], 0x51);
        EXPECT_EQ(ReadAt<float>(db, 224), 2.0f);
        EXPECT_EQ(ReadAt<float>(db, 228), 20.0f);
        fs::remove(CardPath(root, CardFile::Measures));  // appended afresh each time
    }
}

TEST_F(LoadRoutesTest, SchemePictureTakesTheCardsBitOrder) {
    struct Pixel {
        int at;
        uint16_t database, card;
    };
    // The database keeps red in bits 10 to 14. The card puts red in bits 0 to 4, green in 6 to 10,
    // blue in 11 to 15 and the spare top bit at 5. For 0x1234, red 4, green 17, blue 20 and no top
    // bit give 4 + (17 << 6) + (20 << 11) = 0xA444.
    const Pixel pixels[] = {
        {0, 0x7C00, 0x001F},  // red goes to the low bits
        {1, 0x03E0, 0x07C0},  // green to bits 6..10
        {2, 0x001F, 0xF800},  // blue to the top
        {3, 0x8000, 0x0020},  // the unused top bit lands above red
        {kPicturePixels - 1, 0x1234, 0xA444},
    };
    auto& scheme = Rec<SchemRecord>(Table::Schem, {1, 1});
    for (const auto& p : pixels) scheme.picture[p.at] = p.database;
    // Pixel 100 is not set above; its card value must match CardPixel of whatever the database
    // holds.
    const uint16_t background = scheme.picture[100];

    ASSERT_TRUE(Load({Route(1, 1)}).ok);
    const Bytes onCard = Records(CardFile::Diagrams).at(0);
    for (const auto& p : pixels) {
        EXPECT_EQ(ReadAt<uint16_t>(onCard, 104 + 2 * p.at), p.card) << "pixel " << p.at;
        // The conversion changes only the card copy.
        EXPECT_EQ(Rec<SchemRecord>(Table::Schem, {1, 1}).picture[p.at], p.database);
    }
    // Pixel 100 sits at 104 + 2 * 100.
    EXPECT_EQ(ReadAt<uint16_t>(onCard, 104 + 200), CardPixel(background));
}

TEST_F(LoadRoutesTest, ChildCountersCountWhatTheCardHolds) {
    // The card holds a unit the instrument made (same ID, its own GLID) with
    // one point, two live measures and a deleted one, all with wrong counters.
    constexpr Glid kInstrument = 0x8000000000005403ull;
    // Builds an instrument-made record: live, the given ID at 4, the instrument's GLID at 8,
    // parent IDs in the slots from 24 with kNoId above the level, and a wrong child counter of 99
    // at 52.
    auto header = [&](Bytes& rec, uint16_t id, int level, std::vector<uint16_t> parents) {
        rec[0] = 1;
        PutAt<uint16_t>(rec, 4, id);
        PutAt<uint64_t>(rec, 8, kInstrument);
        for (int k = 0; k < 5; ++k)
            PutAt<uint16_t>(rec, 24 + 2 * k, k < level ? parents[k] : kNoId);
        PutAt<uint16_t>(rec, 52, 99);
    };
    Bytes unit(sizeof(UnitRecord), 0), point(sizeof(PointRecord), 0);
    header(unit, 1, 0, {});
    PutAt<uint16_t>(unit, 116, 99);
    header(point, 1, 1, {1});
    std::vector<Bytes> measures(3, Bytes(sizeof(MeasureRecord), 0));
    for (uint16_t k = 0; k < 3; ++k) header(measures[k], static_cast<uint16_t>(k + 1), 2, {1, 1});
    // Byte 0 cleared, so the third measure is deleted.
    measures[2][0] = 0;
    Rewrite(CardFile::Trains, {unit});
    Rewrite(CardFile::Points, {point});
    Rewrite(CardFile::Measures, measures);

    // PUMP shares ID 1 with the instrument's unit but not its GLID, so it is appended beside it,
    // and FAN after it.
    ASSERT_TRUE(Load({Route(1, 1), Route(2, 1)}).ok);
    const auto units = Records(CardFile::Trains);
    ASSERT_EQ(units.size(), 3u);
    struct Counters {
        size_t unit;
        uint16_t points, schemes, routes;
    };
    // Each unit's points, schemes and routes are recounted from the card. The instrument's unit
    // keeps only its one point; PUMP has two points, one scheme and one route; FAN has one of
    // each.
    const Counters expected[] = {{0, 1, 0, 0}, {1, 2, 1, 1}, {2, 1, 1, 1}};
    for (const auto& c : expected) {
        SCOPED_TRACE("unit record " + std::to_string(c.unit));
        EXPECT_EQ(ReadAt<uint16_t>(units[c.unit], 52), c.points);
        EXPECT_EQ(ReadAt<uint16_t>(units[c.unit], 116), c.schemes);
        EXPECT_EQ(ReadAt<uint16_t>(units[c.unit], 118), c.routes);
    }
    const auto points = Records(CardFile::Points);
    EXPECT_EQ(ReadAt<uint16_t>(points[0], 52), 2) << "the deleted measure is not counted";
    EXPECT_EQ(ReadAt<uint16_t>(Records(CardFile::Diagrams)[1], 52), 1) << "FAN's scheme places P";
}

TEST_F(LoadRoutesTest, BalancingJobGoesWithItsUnit) {
    // Balancing job 1 of unit 1. The unit node beside it is not loaded, so only one item is
    // processed.
    const LoadItem job{kNodeBalance, MakeKeyFromIds(1, glid, {1, 1})};
    const LoadItem other{kNodeUnit, MakeKeyFromIds(0, glid, {2})};  // not a loadable kind
    const auto r = Load({job, other});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.processed, 1u);
    // The job takes its unit along: one unit and one balancing job are added.
    EXPECT_EQ(r.added, (LoadCounts{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    const auto jobs = Records(CardFile::Balance);
    ASSERT_EQ(jobs.size(), 1u);
    // Appended at key level 1 with edited mark 1.
    EXPECT_EQ(Difference(jobs[0], Appended(Db(Table::Balance, {1, 1}), 1, 1)), "equal");
    EXPECT_EQ(ReadAt<uint16_t>(Records(CardFile::Trains).at(0), 120), 1) << "the database's count";
}

TEST_F(LoadRoutesTest, NoInstrumentRefusesWithTheMessageOfTheCommand) {
    // A snapshot of every file in the card folder, to show the refusal writes nothing.
    const testing::FolderContents before = testing::ReadFiles(card);
    const Bytes unitBefore = Db(Table::Unit, {1});
    // An empty root means no instrument, and the error is string 398 alone.
    const auto none = LoadRoutesCommand(doc, "", {Route(1, 1)});
    EXPECT_TRUE(none.noInstrument);
    EXPECT_EQ(none.error, LoadString(398));
    EXPECT_EQ(testing::ReadFiles(card), before);
    // Without its unit file, the folder is no longer a card. The error then begins with the same
    // string and names the card folder.
    fs::remove(CardPath(root, CardFile::Trains));
    const auto pulled = Load({Route(1, 1)});
    EXPECT_TRUE(pulled.noInstrument);
    EXPECT_EQ(pulled.error.rfind(LoadString(398), 0), 0u) << pulled.error;
    EXPECT_NE(pulled.error.find(card), std::string::npos) << pulled.error;
    EXPECT_TRUE(NewLogLines().empty());
    EXPECT_EQ(Db(Table::Unit, {1}), unitBefore) << "the database is untouched";
}

// A card that fails during the loading: every card file stays as it was
// (never half written), the user is told which file, and neither the
// database nor the log records a loading that did not happen.
// A link planted under a working name of the loading (the card is anyone's
// to write on) is replaced: the file it points at is never written.
TEST_F(LoadRoutesTest, LinksUnderTheWorkingNamesAreNeverWrittenThrough) {
    const Bytes precious(777, 0x3C);
    const std::string victims = dir.file("victims");
    fs::create_directories(victims);
    std::vector<std::string> names;
    for (const CardFileSpec& spec : CardFileSet()) {
        const std::string victim = victims + "/" + spec.name;
        testing::writeFile(victim, precious);
        // The working name is the card file's name plus .~load; each link points at a file outside
        // the card.
        fs::create_symlink(victim, root + spec.name + ".~load");
        names.push_back(spec.name);
    }
    ASSERT_TRUE(Load({Route(1, 1), Route(2, 1)}).ok);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing::readFile(victims + "/" + name), precious);
        // The card file itself ends up as a plain file, not the planted link.
        EXPECT_FALSE(fs::is_symlink(root + name));
    }
    // Both routes were loaded: PUMP's and FAN's units and routes.
    EXPECT_EQ(Records(CardFile::Trains).size(), 2u);
    EXPECT_EQ(Records(CardFile::Routes).size(), 2u);
}

TEST_F(LoadRoutesTest, CardThatFailsHalfWayKeepsWholeFiles) {
    struct Fault {
        const char* what;
        const char* file;  // named in the message
        std::function<void()> arrange;
        bool pullOut;  // the card goes away once everything is ready to be written
    };
    const Fault faults[] = {
        {"the card is pulled out", "ROUTES.DAT", [] {}, true},
        {"one file cannot be written half-way", "FIELDS.DAT",
         [this] {
             // Something in the way of FIELDS.DAT's new copy, after the
             // copies of the files before it were written.
             fs::create_directories(root + "FIELDS.DAT.~load/x");
         },
         false},
        {"a card file is damaged", "ROUTES.DAT",
         [this] {
             Bytes routes = testing::readFile(CardPath(root, CardFile::Routes));
             // Ten extra bytes leave ROUTES.DAT short of a whole number of records, so the loading
             // must reject the card.
             routes.resize(routes.size() + 10, 0);
             testing::writeFile(CardPath(root, CardFile::Routes), routes);
         },
         false},
    };
    // A first loading of R2 leaves files on the card for the faulty loadings to change.
    ASSERT_TRUE(Load({Route(1, 2)}).ok);
    const Bytes unitBefore = Db(Table::Unit, {1});
    // A successful loading would write both of these changes into the database, so finding them
    // unchanged shows that the failed one wrote nothing.
    doc.settings().unitsCalibration[0] = 1;  // would change the unit's copy
    Measure(1, 1, 1).referencePhase = 7.0f;  // would be replaced by the newest result's
    const size_t logLines = NewLogLines().size();
    const std::string pulledTo = dir.file("pulled");

    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        f.arrange();
        // Taken after arrange, so the blocking folder is part of what must be left as it was.
        const testing::FolderContents before = testing::ReadFiles(card);
        const auto r = Load({Route(1, 1)}, [&](int percent, const std::string&) {
            // Percent 100 comes once everything is ready to write; the card folder is moved away
            // then, so every write that follows finds no card.
            if (f.pullOut && percent == 100) fs::rename(card, pulledTo);
        });
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(f.file), std::string::npos) << r.error;
        EXPECT_TRUE(r.text.empty());
        // A pulled card is compared where it was moved to.
        const std::string folder = f.pullOut ? pulledTo : card;
        EXPECT_EQ(testing::ReadFiles(folder), before) << "no file changed, none left behind";
        EXPECT_EQ(Db(Table::Unit, {1}), unitBefore);
        EXPECT_EQ(Measure(1, 1, 1).referencePhase, 7.0f);
        EXPECT_EQ(NewLogLines().size(), logLines);
        // Working copies are removed even when the loading fails.
        EXPECT_TRUE(fs::is_empty(workRoot));
        // The card is put back and the blocking folder removed, so the next case starts from a
        // whole card.
        if (f.pullOut) fs::rename(pulledTo, card);
        fs::remove_all(root + "FIELDS.DAT.~load");
    }
}

}  // namespace
}  // namespace tandrel
