// The whole exchange with the instrument: a database built by the editing
// operations, its routes loaded onto a card, the card measured by the
// instrument stand-in (two rounds, a machine fault, free data and a
// balancing job), uploaded, and every recording found again in the
// database with its results, samples, statuses and counters; uploaded a
// second time without anything new, and still there after a reopen.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "sim/Simulator.h"
#include "storage/Samples.h"
#include "support/card_reader.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

using plant::Consistent;
using testing::CardContent;

class ExchangeTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        glid = doc.glid();

        // PUMP: a vibration point on each channel and a temperature point,
        // with spectra (standard, harmonic, 1/3-octave), an overall level, an
        // amplitude/phase measure and a waveform; two routes. FAN: one
        // overall level on its own route.
        ASSERT_TRUE(AddUnit(doc, "PUMP", "Feed pump 1480 rpm").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "DE", "", kPointVibration, kChannelA).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "NDE", "", kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "T", "", kPointTemperature).ok);
        for (uint16_t typical : {8, 1, 10, 7, 13}) ASSERT_TRUE(AddMeasure(doc, 1, 1, typical).ok);
        for (uint16_t typical : {1, 12}) ASSERT_TRUE(AddMeasure(doc, 1, 2, typical).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 3, 1).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "DAILY").ok);
        ASSERT_TRUE(AddRoute(doc, 1, "TEMP").ok);
        for (uint16_t m = 1; m <= 5; ++m) ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, m).ok);
        for (uint16_t m = 1; m <= 2; ++m) ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 2, m).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 2, 3, 1).ok);
        ASSERT_TRUE(AddUnit(doc, "FAN").ok);
        ASSERT_TRUE(AddPoint(doc, 2, "P").ok);
        ASSERT_TRUE(AddMeasure(doc, 2, 1, 1).ok);
        ASSERT_TRUE(AddRoute(doc, 2, "FANS").ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 2, 1, 1, 1).ok);

        // The card as the desktop's "To load routes" leaves it, then the
        // instrument's work on site.
        ASSERT_TRUE(MakeEmptyCard(cardFolder).ok);
        const LoadRoutesResult loaded =
            LoadRoutesToInstrument(doc, root, AllRoutesOf(FillRouteList(doc)));
        ASSERT_TRUE(loaded.ok) << loaded.error;
        MeasureOptions options;
        options.seed = 5;
        options.rounds = 2;
        options.fault = FaultKind::Imbalance;
        const SimOutcome measured = MeasureCard(cardFolder, options);
        ASSERT_TRUE(measured.ok) << measured.message;
        ASSERT_TRUE(measured.warnings.empty()) << measured.warnings.front();
        ASSERT_TRUE(RecordFreeData(cardFolder, 3).ok);
        ASSERT_TRUE(RecordBalancing(cardFolder, 1).ok);
        onCard = CardContent::Read(root);
        ASSERT_GT(onCard.data.size(), 20u);
    }

    UploadResult Upload() {
        UploadOptions options;
        options.temporaryParent = dir.path().string();
        options.onMeteringMismatch = [](const MeteringMismatch& m) -> bool {
            ADD_FAILURE() << "metering parameters differ: " << m.measure;
            return false;
        };
        CLoadToDatabase upload(doc, options);
        EXPECT_EQ(upload.ReadInstrument(root), 3u) << upload.error();  // PUMP, FAN, free data
        return upload.MergeIntoDatabase();
    }

    // Every recording of the card is in the database: the header, each
    // channel's results and samples, the status it was recorded with.
    void ExpectEveryRecording() {
        CTableFile& data = doc.table(Table::Data);
        CTableFile& scalars = doc.table(Table::Scalar);
        int withSamples = 0;
        for (const DataRecord& d : onCard.data) {
            SCOPED_TRACE(RecordingTimeLabel(d.hdr.stamp));
            const RecordStamp stamp = d.hdr.stamp;
            const uint32_t i = data.FindRecord(3, 1, &stamp, DataSetKey(d));
            ASSERT_NE(i, 0u);
            const DataRecord& held = *data.Get<DataRecord>(i);
            EXPECT_EQ(std::memcmp(&held, &d, offsetof(RecordHeader, slot) + 8), 0);
            EXPECT_EQ(std::memcmp(&held.descriptor, &d.descriptor, sizeof d.descriptor), 0);
            EXPECT_EQ(held.displayFlags(), 0xFF01);
            for (uint8_t channel : {kChannelA, kChannelB}) {
                const ScalarRecord* s = onCard.Scalar(d, channel);
                if (!s) continue;
                ObjectKey key = MakeKey(reinterpret_cast<const uint8_t*>(s), 4, 0);
                const auto* kept =
                    scalars.Get<ScalarRecord>(scalars.FindRecord(4, 1, nullptr, key));
                ASSERT_NE(kept, nullptr);
                EXPECT_EQ(std::memcmp(kept, s, kInstrumentScalarBytes), 0);
                EXPECT_EQ(std::memcmp(&held.result[channel], &s->values, sizeof s->values), 0);
                const ChannelSamples expected = onCard.Samples(d, channel);
                const ChannelSamples got = ReadSamples(doc, i, channel);
                EXPECT_EQ(got.first, expected.first);
                EXPECT_EQ(got.second, expected.second);
                withSamples += !expected.first.empty();
            }
        }
        EXPECT_GE(withSamples, 10);  // four spectra and waveforms in two rounds, free data
    }

    // Each measure counts its data sets and shows the worst of their statuses.
    void ExpectCountersAndStatuses() {
        std::map<std::vector<uint16_t>, std::pair<uint16_t, uint8_t>> perMeasure;
        for (const DataRecord& d : onCard.data) {
            if (d.hdr.slot[0] == kFreeDataUnit) continue;
            auto& [count, status] = perMeasure[{d.hdr.slot[0], d.hdr.slot[1], d.hdr.slot[2]}];
            ++count;
            status = WorseStatus(status, d.hdr.status);
        }
        ASSERT_EQ(perMeasure.size(), 9u);  // every assigned measure was recorded
        for (const auto& [ids, expected] : perMeasure) {
            const auto* m =
                doc.table(Table::Measure)
                    .Get<MeasureRecord>(doc.Find(Table::Measure, glid, {ids[0], ids[1], ids[2]}));
            EXPECT_EQ(m->dataSetCount, expected.first);
            EXPECT_EQ(m->hdr.status, expected.second);
        }
        EXPECT_TRUE(Consistent(doc));
    }

    std::string path = dir.file("plant.tdf");
    std::string cardFolder = dir.file("card");
    std::string root = CardRoot(cardFolder);
    ScopedClockOverride clock{plant::kT0};
    Glid glid = 0;
    CardContent onCard;
};

TEST_F(ExchangeTest, EveryRecordingComesBackOnceAndStays) {
    const auto card = testing::ReadEntries(cardFolder);

    const UploadResult first = Upload();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.added[kUploadDataSets], onCard.data.size());
    EXPECT_EQ(first.added[kUploadScalars], onCard.scalars.size());
    EXPECT_EQ(first.added[kUploadArrays], onCard.arrays.size());
    EXPECT_EQ(first.added[kUploadBalances], 1u);
    EXPECT_EQ(first.added[kUploadUnits] + first.added[kUploadPoints] + first.added[kUploadMeasures],
              0u);
    EXPECT_EQ(std::count(first.damaged.begin(), first.damaged.end(), 0u), kUploadDamageCount);
    ExpectEveryRecording();
    ExpectCountersAndStatuses();
    EXPECT_EQ(
        doc.table(Table::Unit).Get<UnitRecord>(doc.Find(Table::Unit, glid, {1}))->balanceCount, 1);

    const UploadResult second = Upload();
    ASSERT_TRUE(second.ok) << second.error;
    // The same card again: nothing is new and nothing changed.
    EXPECT_EQ(second.added, UploadCounts{});
    EXPECT_EQ(second.changed, UploadCounts{});
    EXPECT_EQ(doc.table(Table::Data).count(), onCard.data.size() + 1);
    EXPECT_EQ(doc.table(Table::Scalar).count(), onCard.scalars.size() + 1);
    EXPECT_EQ(doc.table(Table::Array).count(), onCard.arrays.size() + 1);

    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    ExpectEveryRecording();
    ExpectCountersAndStatuses();
    const auto log = testing::LogMessages(dir.file("plant.track"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Download data from device(ARVEN-2)"), 2);
    EXPECT_EQ(testing::ReadEntries(cardFolder), card);
}

}  // namespace
}  // namespace tandrel
