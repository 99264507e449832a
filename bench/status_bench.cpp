// Speed of the alarm statuses on plant-sized data: judging again every result
// of a measure after its levels change, and the worst-status roll-up over the
// whole structure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "editing/DataStatus.h"
#include "editing/DocumentRules.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/StructureRecords.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

using bench::ScratchDir;

// A saved database with `units` x `points` x `measures` overall-level measures,
// each holding `dataSets` recordings of `channels` scalar results. Records are
// appended directly, as an upload would leave them.
class StatusDatabase {
  public:
    StatusDatabase(const std::string& name, uint16_t units, uint16_t points, uint16_t measures,
                   uint32_t dataSets, uint8_t channels)
        : m_dir(ScratchDir(name)) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.SaveAs(m_dir + "/plant.tdf");
        const Glid glid = m_doc.glid();
        uint32_t value = 0;
        for (uint16_t u = 1; u <= units; ++u) {
            m_doc.CreateUnit(nullptr, glid);
            for (uint16_t p = 1; p <= points; ++p) {
                m_doc.CreatePoint(nullptr, glid, u);
                for (uint16_t m = 1; m <= measures; ++m) {
                    const uint32_t mi = m_doc.CreateMeasure(nullptr, glid, u, p);
                    if (!m_firstMeasure) m_firstMeasure = mi;
                    auto* mr = m_doc.table(Table::Measure).Get<MeasureRecord>(mi);
                    mr->descriptor.measureType = kMeasureOverall;
                    mr->descriptor.quantity = kQuantityVelocity;
                    SetLevels(*mr, 10.0f);
                    for (uint32_t d = 1; d <= dataSets; ++d)
                        AddDataSet(glid, u, p, m, static_cast<uint16_t>(d), channels, value);
                }
            }
        }
    }
    ~StatusDatabase() {
        m_doc.Close();
        fs::remove_all(m_dir);
    }

    CTandrelDoc& doc() { return m_doc; }
    uint32_t firstMeasure() const { return m_firstMeasure; }

    static void SetLevels(MeasureRecord& m, float alarm) {
        m.alarmingType = kAlarmUpper;
        m.level1 = alarm;
        m.level2 = alarm * 0.7f;
        m.level3 = alarm * 0.5f;
        m.relativeAlarm = 4.0f;
        m.relativeWarning = 2.0f;
        m.referenceAmplitude = 2.0f;
    }

  private:
    void AddDataSet(Glid glid, uint16_t u, uint16_t p, uint16_t m, uint16_t id, uint8_t channels,
                    uint32_t& value) {
        DataRecord d{};
        d.hdr.glid = glid;
        d.hdr.slot[0] = u;
        d.hdr.slot[1] = p;
        d.hdr.slot[2] = m;
        d.hdr.id = id;
        d.channelA = 1;
        d.channelB = channels > 1;
        d.descriptor.measureType = kMeasureOverall;
        d.descriptor.quantity = kQuantityVelocity;
        CTableFile& data = m_doc.table(Table::Data);
        const uint32_t di = data.AppendRecord(&d);
        const RecordStamp stamp = data.Get<DataRecord>(di)->hdr.stamp;
        CTableFile& scalars = m_doc.table(Table::Scalar);
        for (uint8_t c = 0; c < channels; ++c) {
            auto s = std::make_unique<ScalarRecord>();
            s->hdr.glid = glid;
            s->hdr.slot[0] = u;
            s->hdr.slot[1] = p;
            s->hdr.slot[2] = m;
            s->hdr.slot[3] = id;
            s->hdr.id = static_cast<uint16_t>(c + 1);
            s->hdr.qualifier = c;
            s->values.value[0] = static_cast<float>(value++ % 2000) * 0.01f;
            const uint32_t si = scalars.AppendRecord(s.get());
            scalars.Get<ScalarRecord>(si)->hdr.stamp = stamp;
        }
    }

    std::string m_dir;
    CTandrelDoc m_doc;
    uint32_t m_firstMeasure = 0;
};

// One measure with as many results as a measure can hold: data set IDs are
// 16 bits, so 65,534 single-channel recordings, or 50,000 recordings of both
// channels (100,000 results). The levels swing between two settings so that
// every iteration rewrites most statuses.
void BM_ReevaluateMeasure(benchmark::State& state) {
    const auto dataSets = static_cast<uint32_t>(state.range(0));
    const auto channels = static_cast<uint8_t>(state.range(1));
    StatusDatabase db("reevaluate", 1, 1, 1, dataSets, channels);
    CTandrelDoc& doc = db.doc();
    const uint32_t measure = db.firstMeasure();
    ReevaluateMeasureStatuses(doc, measure);  // builds the lookup index once
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        high = !high;
        StatusDatabase::SetLevels(*doc.table(Table::Measure).Get<MeasureRecord>(measure),
                                  high ? 15.0f : 5.0f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReevaluateMeasureStatuses(doc, measure));
    }
    state.counters["results"] = static_cast<double>(dataSets) * channels;
}
BENCHMARK(BM_ReevaluateMeasure)->Args({65534, 1})->Args({50000, 2})->Unit(benchmark::kMillisecond);

// The database of a million scalar results: 10 units x 10 points x 10
// measures x 1000 single-channel recordings. Built once for both benchmarks below.
StatusDatabase& MillionDatabase() {
    static StatusDatabase db("million", 10, 10, 10, 1000, 1);
    return db;
}

void BM_RollUpMillionScalars(benchmark::State& state) {
    CTandrelDoc& doc = MillionDatabase().doc();
    ReevaluateMeasureStatuses(doc, MillionDatabase().firstMeasure());
    RollUpStatuses(doc);
    for (auto _ : state) RollUpStatuses(doc);
    state.counters["scalars"] = doc.table(Table::Scalar).count() - 1;
}
BENCHMARK(BM_RollUpMillionScalars)->Unit(benchmark::kMillisecond);

// One measure of 1000 results among a million: the cost follows the measure,
// not the tables.
void BM_ReevaluateMeasureAmongMillion(benchmark::State& state) {
    CTandrelDoc& doc = MillionDatabase().doc();
    const uint32_t measure = MillionDatabase().firstMeasure() + 555;
    ReevaluateMeasureStatuses(doc, measure);
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        high = !high;
        StatusDatabase::SetLevels(*doc.table(Table::Measure).Get<MeasureRecord>(measure),
                                  high ? 15.0f : 5.0f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReevaluateMeasureStatuses(doc, measure));
    }
}
BENCHMARK(BM_ReevaluateMeasureAmongMillion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
