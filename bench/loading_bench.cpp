// Loading one recording for analysis from a database whose arrays table holds
// the sample blocks of very many other recordings: the loader reaches the
// recording's blocks through the key index, so the time must not grow with
// the table.
//
//   loading_bench --benchmark_filter=BM_LoadOneRecording
//
// The largest case writes a table of about 5.6 GB (10,000,000 records of 564
// bytes) under $TMPDIR (or /tmp) and removes it at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "analysis/AnalysisLoading.h"
#include "editing/DocumentRules.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

using bench::ScratchDir;

// A database of one measure with one recording (a 6400-line spectrum on both
// channels: 26 blocks each) and `others` array records of other recordings
// spread over many units, points, measures and data sets.
class LoadingDatabase {
  public:
    explicit LoadingDatabase(uint32_t others) : m_dir(ScratchDir("loading")) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.settings().logLevel = 1;  // no log line per load to measure
        if (!m_doc.SaveAs(m_dir + "/bench.tdf")) return;
        const Glid g = m_doc.glid();
        m_doc.CreateUnit(nullptr, g);
        m_doc.CreatePoint(nullptr, g, 1);
        m_doc.CreateMeasure(nullptr, g, 1, 1);

        // Half of the other recordings' blocks before the recording, half after.
        AppendOthers(g, 0, others / 2);
        m_index = m_doc.CreateDataSet(nullptr, g, 1, 1, 1);
        auto* d = m_doc.table(Table::Data).Get<DataRecord>(m_index);
        d->descriptor = AcquisitionDescriptor{};
        d->descriptor.measureType = kMeasureSpectrum;
        d->descriptor.quantity = kQuantityAcceleration;
        d->descriptor.resolution = 6;
        d->descriptor.param2 = 10000;
        d->linkedPoint = d->linkedMeasure = d->linkedDataSet = kNoId;
        const uint16_t id = d->hdr.id;
        for (uint8_t c = 0; c < 2; ++c) {
            ScalarRecord s{};
            s.hdr.glid = g;
            s.hdr.id = static_cast<uint16_t>(c + 1);
            s.hdr.qualifier = c;
            s.hdr.slot[0] = s.hdr.slot[1] = s.hdr.slot[2] = 1;
            s.hdr.slot[3] = id;
            s.scale = s.scale2 = 0.001f;
            m_doc.table(Table::Scalar).AppendRecord(&s);
            for (int32_t b = 0; b < 26; ++b) {
                ArrayRecord a = Array(g, {1, 1, 1, id}, c, static_cast<uint16_t>(b + 1));
                a.setBlockNumber(b);
                for (int k = 0; k < kSamplesPerArray; ++k) a.samples[k] = static_cast<int16_t>(k);
                m_doc.table(Table::Array).AppendRecord(&a);
            }
        }
        AppendOthers(g, others / 2, others - others / 2);
        m_ok = m_doc.table(Table::Array).count() > others;
    }
    ~LoadingDatabase() {
        m_doc.Close();
        fs::remove_all(m_dir);
    }

    bool ok() const { return m_ok; }
    CTandrelDoc& doc() { return m_doc; }
    uint32_t index() const { return m_index; }

  private:
    static ArrayRecord Array(Glid g, std::array<uint16_t, 4> ids, uint8_t channel, uint16_t id) {
        ArrayRecord a{};
        a.hdr.glid = g;
        for (int k = 0; k < 4; ++k) a.hdr.slot[k] = ids[static_cast<size_t>(k)];
        a.hdr.qualifier = channel;
        a.hdr.id = id;
        return a;
    }

    // 52 blocks per recording, as many recordings as it takes, none of them
    // under unit 1's measure 1.
    void AppendOthers(Glid g, uint32_t first, uint32_t n) {
        CTableFile& arrays = m_doc.table(Table::Array);
        for (uint32_t i = first; i < first + n; ++i) {
            const uint32_t recording = i / 52;
            const auto unit = static_cast<uint16_t>(2 + recording / 20000);
            const auto point = static_cast<uint16_t>(1 + recording / 1000 % 20);
            const auto dataSet = static_cast<uint16_t>(1 + recording % 1000);
            const auto block = static_cast<int32_t>(i % 52 % 26);
            ArrayRecord a = Array(g, {unit, point, 1, dataSet}, static_cast<uint8_t>(i % 52 / 26),
                                  static_cast<uint16_t>(1 + i % 52));
            a.setBlockNumber(block);
            arrays.AppendRecord(&a);
        }
    }

    std::string m_dir;
    CTandrelDoc m_doc;
    uint32_t m_index = 0;
    bool m_ok = false;
};

void BM_LoadOneRecording(benchmark::State& state) {
    LoadingDatabase db(static_cast<uint32_t>(state.range(0)));
    if (!db.ok()) {
        state.SkipWithError("the database could not be built (disk space?)");
        return;
    }
    DrawState s;
    const uint32_t index = db.index();
    // The first lookup builds the key index; a database that is open has it.
    LoadRecordings(db.doc(), std::span(&index, 1), s);
    for (auto _ : state) {
        LoadRecordings(db.doc(), std::span(&index, 1), s);
        benchmark::DoNotOptimize(s.items.data());
    }
    state.counters["arrays"] = static_cast<double>(db.doc().table(Table::Array).count());
}
BENCHMARK(BM_LoadOneRecording)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
