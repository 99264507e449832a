// Verdicts kept beside the database: a recording is diagnosed once and its
// verdict read again afterwards; anything the diagnosis reads that changes
// (the samples, the speed, the bearing, a newer recording of another measure
// of the point, the rules, the language) makes it diagnose again; a store
// that cannot be used only costs the keeping; Save As carries the verdicts
// and a deleted measure takes them along.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "analysis/BearingFaults.h"
#include "diagnosis/NewestFinding.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "diagnosis/Screening.h"
#include "editing/DocumentStore.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "store/SideStore.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// The bearing saved for point 1 in SetUp. ChangeBearing later alters only its third value.
const BearingGeometry kBearing{9, 7.94, 39.04, 0};

// Acceleration (m/s^2) of a machine out of balance: a strong 1x line, a
// weaker 2x, and noise.
std::vector<double> Unbalanced(size_t n, double fs, double shaftHz, uint32_t seed) {
    // A fixed seed makes each waveform the same from run to run. A verdict can therefore be
    // matched only by its inputs, and different seeds give different recordings.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        // 1x at 6.0 m/s^2, 2x at 0.3 with a 1 rad phase, and noise of standard deviation 0.05.
        x[i] = noise(rng) + 6.0 * std::cos(2 * std::numbers::pi * shaftHz * t) +
               0.3 * std::cos(2 * std::numbers::pi * 2 * shaftHz * t + 1);
    }
    return x;
}

// Every field is compared for exact equality, doubles included. A verdict read back from the store
// must match the one made bit for bit, not just approximately.
bool SameVerdict(const Diagnosis& a, const Diagnosis& b) {
    if (a.diagnosable != b.diagnosable || a.shaftHz != b.shaftHz ||
        a.speedMeasured != b.speedMeasured || a.findings.size() != b.findings.size())
        return false;
    for (size_t k = 0; k < a.findings.size(); ++k) {
        const Finding& f = a.findings[k];
        const Finding& g = b.findings[k];
        if (f.fault != g.fault || f.severity != g.severity || f.confidence != g.confidence ||
            f.why != g.why || f.evidence.size() != g.evidence.size())
            return false;
        for (size_t j = 0; j < f.evidence.size(); ++j)
            if (f.evidence[j].hz != g.evidence[j].hz || f.evidence[j].what != g.evidence[j].what ||
                f.evidence[j].amplitude != g.evidence[j].amplitude)
                return false;
    }
    return true;
}

// A saved database: unit 1, point 1 with measures 1 and 2, each with one
// waveform of acceleration (2048 samples, 100 ms) recorded at 2970 rpm, and
// the point's bearing in the store.
class KeptVerdictsTest : public testing::DatabaseFixture {
  protected:
    // The order matters. The database is saved first so that doc.Path() exists; then the structure
    // and both waveforms are added and saved. Only after that is the bearing written to the store
    // kept beside that path.
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        ASSERT_TRUE(AddUnit(doc).ok);
        ASSERT_TRUE(AddPoint(doc, 1).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1).ok);
        ASSERT_TRUE(AddMeasure(doc, 1, 1).ok);
        // The first waveform goes on measure 1 with seed 1, the second on measure 2 with seed 2,
        // both at the same stamp.
        first = AddWaveform(1, 1, 0);
        second = AddWaveform(2, 2, 0);
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        std::string error;
        ASSERT_TRUE(SaveBearing(doc.Path(), 1, 1, kBearing, &error)) << error;
    }

    // The data record of a new waveform on measure `measure` of point 1,
    // `later` seconds after the first.
    uint32_t AddWaveform(uint16_t measure, uint32_t seed, int later) {
        const Glid g = doc.glid();
        // A zero index means the data set was not created. The caller's ASSERT_NE catches it.
        const uint32_t index = doc.CreateDataSet(nullptr, g, 1, 1, measure);
        if (!index) return 0;
        auto* d = doc.table(Table::Data).Get<DataRecord>(index);
        d->descriptor = AcquisitionDescriptor{};
        d->descriptor.measureType = kMeasureWaveform;
        d->descriptor.quantity = kQuantityAcceleration;
        d->descriptor.rangeType = kRangeStandard;
        d->descriptor.resolution = 3;  // 2048 samples
        d->descriptor.param1 = 10;
        d->descriptor.param2 = 10000;
        d->descriptor.param3 = 100;  // ms
        d->linkedPoint = d->linkedMeasure = d->linkedDataSet = kNoId;
        // The stamp is an OLE date, and `later` seconds are added as a fraction of a day: 3600 s
        // adds 3600/86400 = 0.0417 days.
        StampFromOleDate(46000.5 + later / 86400.0, d->hdr.stamp);
        // The index entry is updated after the stamp and descriptor are changed in place, so
        // lookups through the index see the new values.
        doc.table(Table::Data).UpdateIndexEntry(index, d);
        const uint16_t id = d->hdr.id;
        // Samples are stored as int16 counts of 0.001 m/s^2, so the 6.0 peak becomes about 6000
        // counts, well inside the int16 range.
        const float scale = 0.001f;
        ScalarRecord s{};
        s.hdr.glid = g;
        s.hdr.id = 1;
        s.hdr.slot[0] = 1;
        s.hdr.slot[1] = 1;
        s.hdr.slot[2] = measure;
        s.hdr.slot[3] = id;
        s.scale = s.scale2 = scale;
        // 2970 rpm is 49.5 Hz, the shaft frequency the waveform below is built at.
        s.rotationSpeed = 2970;
        doc.table(Table::Scalar).AppendRecord(&s);
        // 2048 samples span 100 ms with 2047 intervals, which gives a sample rate of 20470 Hz.
        const auto x = Unbalanced(2048, 2047 / 0.1, 49.5, seed);
        // The samples go in 8 array records numbered from 0. Indexing x relies on 8 times
        // kSamplesPerArray not exceeding the 2048 samples made.
        for (int32_t b = 0; b < 8; ++b) {
            ArrayRecord a{};
            a.hdr.glid = g;
            a.hdr.slot[0] = 1;
            a.hdr.slot[1] = 1;
            a.hdr.slot[2] = measure;
            a.hdr.slot[3] = id;
            a.hdr.id = static_cast<uint16_t>(b + 1);
            a.setBlockNumber(b);
            for (int k = 0; k < kSamplesPerArray; ++k)
                a.samples[k] = static_cast<int16_t>(
                    std::lround(x[static_cast<size_t>(b * kSamplesPerArray + k)] / scale));
            doc.table(Table::Array).AppendRecord(&a);
        }
        return index;
    }

    // Returns the first valid record of `table`, scanning from index 1, whose measure slot and
    // data-set slot match the data record's measure and id. Returns nullptr when there is none.
    template <typename Record>
    Record* FirstOf(Table table, uint32_t dataIndex) {
        const auto* d = doc.table(Table::Data).Get<DataRecord>(dataIndex);
        CTableFile& t = doc.table(table);
        for (uint32_t i = 1; i < t.count(); ++i) {
            auto* r = t.Get<Record>(i);
            if (r->hdr.valid && r->hdr.slot[2] == d->hdr.slot[2] && r->hdr.slot[3] == d->hdr.id)
                return r;
        }
        return nullptr;
    }

    // A fresh Screening on each call means diagnosed() counts only this call: 1 when the verdict
    // was made, 0 when it was read from the store.
    RecordingDiagnosis DiagnoseFirst(size_t* diagnosed, ScreeningOptions options = {}) {
        Screening screening(doc, options);
        RecordingDiagnosis r = screening.Diagnose(*DataSetOfRecord(doc, first));
        *diagnosed = screening.diagnosed();
        return r;
    }

    // Counts the kept verdicts. If the store cannot be opened, the count is 0.
    size_t VerdictEntries() {
        auto store = OpenDocumentStore(doc.Path(), nullptr);
        return store ? store->ListKindsFrom("verdict/").size() : 0;
    }

    // Data-table indices of the waveforms on measures 1 and 2, set in SetUp.
    uint32_t first = 0, second = 0;

  public:
    void ChangeSample() {
        auto* a = FirstOf<ArrayRecord>(Table::Array, first);
        ASSERT_NE(a, nullptr);
        // Raises one count by one (0.001 m/s^2). Even the smallest change to the samples must make
        // the verdict again.
        a->samples[100] = static_cast<int16_t>(a->samples[100] + 1);
    }
    void ChangeSpeed() {
        auto* s = FirstOf<ScalarRecord>(Table::Scalar, first);
        ASSERT_NE(s, nullptr);
        // 2970 rpm becomes 2400 rpm in the scalar record the diagnosis reads the speed from.
        s->rotationSpeed = 2400;
    }
    void ChangeBearing() {
        std::string error;
        // Only the third geometry value changes, from 39.04 to 40.0.
        ASSERT_TRUE(SaveBearing(doc.Path(), 1, 1, {9, 7.94, 40.0, 0}, &error)) << error;
    }
    // A waveform on measure 2, stamped an hour (3600 s) after the others, with its own seed.
    void NewerBeside() { ASSERT_NE(AddWaveform(2, 7, 3600), 0u); }
};

TEST_F(KeptVerdictsTest, AVerdictIsMadeOnceAndReadAgainByEveryWayOfLooking) {
    size_t diagnosed = 0;
    const RecordingDiagnosis made = DiagnoseFirst(&diagnosed);
    ASSERT_TRUE(made.loaded);
    ASSERT_TRUE(made.diagnosis.diagnosable);
    ASSERT_FALSE(made.diagnosis.findings.empty());
    // The first look makes the verdict, and the store holds exactly one entry for it.
    EXPECT_EQ(diagnosed, 1u);
    EXPECT_EQ(VerdictEntries(), 1u);

    // The pane and the command line: the same verdict, with its name.
    const RecordingDiagnosis again = DiagnoseFirst(&diagnosed);
    // The second look diagnoses nothing: name and verdict both come from the store.
    EXPECT_EQ(diagnosed, 0u);
    EXPECT_TRUE(again.loaded);
    EXPECT_EQ(again.name, made.name);
    EXPECT_TRUE(SameVerdict(again.diagnosis, made.diagnosis));

    // A screening of the plant: the first recording's verdict read, the
    // second's made and kept.
    {
        const auto screening = ScreeningOf(doc);
        const auto finding = MostLikelyFinding(*screening, first);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->fault, made.diagnosis.findings.front().fault);
        EXPECT_TRUE(ScreenDataSet(*screening, *DataSetOfRecord(doc, second)).loaded);
        // Within one screening, the first recording's verdict is reused and the second's is made.
        EXPECT_EQ(screening->reused(), 1u);
        EXPECT_EQ(screening->diagnosed(), 1u);
    }
    EXPECT_EQ(VerdictEntries(), 2u);
    const auto screening = ScreeningOf(doc);
    EXPECT_TRUE(MostLikelyFinding(*screening, first));
    EXPECT_TRUE(MostLikelyFinding(*screening, second));
    // A new screening finds both verdicts kept: two reused and none made.
    EXPECT_EQ(screening->diagnosed(), 0u);
    EXPECT_EQ(screening->reused(), 2u);
}

// Each change of what the diagnosis reads, made after the verdict was kept.
struct Change {
    const char* name;
    // Changes the fixture or the screening options after the first verdict was kept.
    std::function<void(KeptVerdictsTest&, ScreeningOptions&)> apply;
};

class KeptVerdictChangeTest : public KeptVerdictsTest,
                              public ::testing::WithParamInterface<Change> {};

// Makes a verdict, applies one change, and expects exactly one new diagnosis. A third look must
// then read the new verdict rather than make another.
TEST_P(KeptVerdictChangeTest, MakesTheVerdictAgain) {
    size_t diagnosed = 0;
    DiagnoseFirst(&diagnosed);
    ASSERT_EQ(diagnosed, 1u);
    ScreeningOptions options;
    GetParam().apply(*this, options);
    DiagnoseFirst(&diagnosed, options);
    EXPECT_EQ(diagnosed, 1u) << "a verdict of other inputs was taken";
    // The new verdict is the one kept now.
    DiagnoseFirst(&diagnosed, options);
    EXPECT_EQ(diagnosed, 0u);
    // Puts the language back to English, since the Language case switches it to Russian and later
    // tests start from English.
    SetLanguage(Language::English);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, KeptVerdictChangeTest,
    ::testing::Values(
        Change{"Samples", [](KeptVerdictsTest& t, ScreeningOptions&) { t.ChangeSample(); }},
        Change{"Speed", [](KeptVerdictsTest& t, ScreeningOptions&) { t.ChangeSpeed(); }},
        Change{"Bearing", [](KeptVerdictsTest& t, ScreeningOptions&) { t.ChangeBearing(); }},
        Change{"NewerRecordingOfAnotherMeasure",
               [](KeptVerdictsTest& t, ScreeningOptions&) { t.NewerBeside(); }},
        Change{"RulesVersion",
               [](KeptVerdictsTest&, ScreeningOptions& o) {
                   // A rules version other than the one the verdict was kept under must not accept
                   // it.
                   o.rulesVersion = kDiagnosisRulesVersion + 1;
               }},
        Change{"Language",
               [](KeptVerdictsTest&, ScreeningOptions&) { SetLanguage(Language::Russian); }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// Cuts the last 3 characters off the only kept verdict. Reading it must fail quietly, give the
// same verdict by diagnosing again, and replace the entry so the next look reads it.
TEST_F(KeptVerdictsTest, AnEntryThatCannotBeReadIsMadeAgainAndReplaced) {
    size_t diagnosed = 0;
    const RecordingDiagnosis made = DiagnoseFirst(&diagnosed);
    {
        auto store = OpenDocumentStore(doc.Path(), nullptr);
        ASSERT_TRUE(store);
        const auto entries = store->ListKindsFrom("verdict/");
        ASSERT_EQ(entries.size(), 1u);
        const std::string cut = entries[0].value.substr(0, entries[0].value.size() - 3);
        ASSERT_TRUE(store->Put(entries[0].kind, entries[0].key, cut));
    }
    const RecordingDiagnosis again = DiagnoseFirst(&diagnosed);
    EXPECT_EQ(diagnosed, 1u);
    EXPECT_TRUE(SameVerdict(again.diagnosis, made.diagnosis));
    DiagnoseFirst(&diagnosed);
    EXPECT_EQ(diagnosed, 0u);
}

TEST_F(KeptVerdictsTest, ADamagedStoreStillGivesTheFindingAndIsLeftAsItIs) {
    size_t diagnosed = 0;
    const RecordingDiagnosis made = DiagnoseFirst(&diagnosed);
    const std::string path = SideStore::PathFor(doc.Path());
    // The store file is replaced by plain text that is not a store.
    fs::remove(path);
    { std::ofstream(path, std::ios::binary) << "not a store at all"; }
    // Two passes: with no usable store nothing is kept, so each pass diagnoses again.
    for (int pass = 0; pass < 2; ++pass) {
        // Without the store there is no bearing either: the plain spectrum's
        // finding must still be named.
        const auto screening = ScreeningOf(doc);
        const auto finding = MostLikelyFinding(*screening, first);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->fault, made.diagnosis.findings.front().fault);
        EXPECT_EQ(screening->diagnosed(), 1u);
    }
    EXPECT_TRUE(DiagnoseFirst(&diagnosed).diagnosis.diagnosable);
    // The damaged file is left byte for byte as it was written.
    EXPECT_EQ(testing::readText(path), "not a store at all");
}

TEST_F(KeptVerdictsTest, SaveAsCarriesTheVerdicts) {
    size_t diagnosed = 0;
    DiagnoseFirst(&diagnosed);
    const Glid before = doc.glid();
    // Save As gives the document a new glid. The verdicts must move with it, or the next look
    // would diagnose again.
    const StoredSaveAs saved = SaveAsWithStore(doc, dir.file("copy.tdf"));
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_NE(doc.glid(), before);
    DiagnoseFirst(&diagnosed);
    EXPECT_EQ(diagnosed, 0u);
}

TEST_F(KeptVerdictsTest, ADeletedMeasureTakesItsVerdictsAlong) {
    size_t diagnosed = 0;
    DiagnoseFirst(&diagnosed);
    {
        Screening screening(doc);
        screening.Diagnose(*DataSetOfRecord(doc, second));
    }
    ASSERT_EQ(VerdictEntries(), 2u);
    // Deleting measure 1 of point 1 of unit 1 must remove its verdict and leave measure 2's.
    ASSERT_TRUE(DeleteMeasure(doc, 1, 1, 1).ok);
    auto store = OpenDocumentStore(doc.Path(), nullptr);
    ASSERT_TRUE(store);
    const auto left = store->ListKindsFrom("verdict/");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].key.measure, 2);
    // The bearing of the point is not the measure's to take.
    EXPECT_TRUE(store->Get(kStoreBearing, {1, 1}));
}

}  // namespace
}  // namespace tandrel
