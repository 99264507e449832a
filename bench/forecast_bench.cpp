// Speed of the forecasts against reading what they rest on: forecasting
// every measure of a plant of 10^5 overall levels, against reading those
// levels; judging every status of a measure of 10^4 recordings again after
// an alarm change (with its projection), against reading its levels. Prints
// both ratios at the end of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editing/DataStatus.h"
#include "editing/DocumentRules.h"
#include "editing/ProjectedStatus.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

using namespace tandrel;

namespace {

// Measures of single-channel overall levels, one recording a day: steady
// with scatter, the last fifth of each measure growing.
class TrendDatabase {
  public:
    // The config directory is pointed at the scratch directory before the program rules are
    // applied and the database is made.
    TrendDatabase(const std::string& name, uint16_t measures, uint32_t recordings)
        : m_dir(bench::ScratchDir(name)) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.SaveAs(m_dir + "/plant.tdf");
        const Glid glid = m_doc.glid();
        m_doc.CreateUnit(nullptr, glid);
        m_doc.CreatePoint(nullptr, glid, 1);
        // AddRecording stores the loop counter m as the measure id, which relies on CreateMeasure
        // giving ids 1, 2, … in creation order.
        for (uint16_t m = 1; m <= measures; ++m) {
            const uint32_t mi = m_doc.CreateMeasure(nullptr, glid, 1, 1);
            m_measures.push_back(mi);
            auto* mr = m_doc.table(Table::Measure).Get<MeasureRecord>(mi);
            mr->descriptor.measureType = kMeasureOverall;
            mr->descriptor.quantity = kQuantityOther;
            SetLevels(*mr, 4.0f);
            for (uint32_t d = 0; d < recordings; ++d) {
                // Growth starts after four fifths of the recordings, e.g. with 1000 recordings d =
                // 900 gives 0.002 × 100 = 0.2; scatter stays below 0.05, e.g. d = 1, m = 1 gives
                // 112648 % 1000 = 648 and 0.0324.
                const double growth = d > recordings * 4 / 5 ? 0.002 * (d - recordings * 4 / 5) : 0;
                const double scatter = 0.05 * ((d * 7919u + m * 104729u) % 1000) / 1000.0;
                // Days step by one, so recordings are a day apart, and ids d + 1 stay within
                // uint16_t for the 10,000 recordings used here.
                AddRecording(glid, m, static_cast<uint16_t>(d + 1), 45000.0 + d,
                             static_cast<float>(1.0 + growth + scatter));
            }
        }
    }
    ~TrendDatabase() {
        m_doc.Close();
        std::filesystem::remove_all(m_dir);
    }
    // level2 is half the alarm, e.g. 4.0 gives 2.0 and 1.02 gives 0.51.
    static void SetLevels(MeasureRecord& m, float alarm) {
        m.alarmingType = kAlarmUpper;
        m.level1 = alarm;
        m.level2 = alarm * 0.5f;
    }
    CTandrelDoc& doc() { return m_doc; }
    const std::vector<uint32_t>& measures() const { return m_measures; }

  private:
    void AddRecording(Glid glid, uint16_t m, uint16_t id, double days, float level) {
        const SystemTime t = FromOleDate(days);
        RecordStamp stamp{};
        stamp.day = static_cast<uint8_t>(t.day);
        stamp.month = static_cast<uint8_t>(t.month);
        // The stamp keeps the year as an offset from 2000 in one byte.
        stamp.year = static_cast<uint8_t>(t.year - 2000);
        DataRecord d{};
        d.hdr.glid = glid;
        d.hdr.slot[0] = 1;
        d.hdr.slot[1] = 1;
        d.hdr.slot[2] = m;
        d.hdr.id = id;
        d.channelA = 1;
        d.descriptor.measureType = kMeasureOverall;
        d.descriptor.quantity = kQuantityOther;
        CTableFile& data = m_doc.table(Table::Data);
        const uint32_t di = data.AppendRecord(&d);
        // The stamp is written into the stored record after the append, so UpdateIndexEntry is
        // called to bring its index entry in line with it.
        data.Get<DataRecord>(di)->hdr.stamp = stamp;
        data.UpdateIndexEntry(di, data.GetRecord(di));
        auto s = std::make_unique<ScalarRecord>();
        s->hdr.glid = glid;
        s->hdr.slot[0] = 1;
        s->hdr.slot[1] = 1;
        s->hdr.slot[2] = m;
        s->hdr.slot[3] = id;
        s->hdr.id = 1;
        s->values.value[0] = level;
        CTableFile& scalars = m_doc.table(Table::Scalar);
        const uint32_t si = scalars.AppendRecord(s.get());
        scalars.Get<ScalarRecord>(si)->hdr.stamp = stamp;
        scalars.UpdateIndexEntry(si, scalars.GetRecord(si));
    }

    std::string m_dir;
    CTandrelDoc m_doc;
    std::vector<uint32_t> m_measures;
};

// What every forecast reads first: the levels of a measure with their times.
size_t ReadLevels(CTandrelDoc& doc, uint32_t measureIndex, std::vector<TrendPoint>& points) {
    const MeasureRecord m = *doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    const DbSettings& settings = doc.settings();
    CTableFile& scalars = doc.table(Table::Scalar);
    points.clear();
    // The key is made from the measure's glid, unit, point and id, and selects that measure's
    // scalars.
    const ObjectKey key = MakeKeyFromIds(2, m.hdr.glid, {m.hdr.slot[0], m.hdr.slot[1], m.hdr.id});
    scalars.ForEachInGroup(3, key, [&](uint32_t i) {
        const IndexEntry* e = scalars.GetIndexEntry(i);
        // Entries that are missing or have zero flags are skipped.
        if (!e || !e->flags) return;
        const ScalarRecord* s = scalars.Get<ScalarRecord>(i);
        points.push_back(
            {StampToOleDate(s->hdr.stamp), JudgedLevel(s->values.value[0], m, settings)});
    });
    return points.size();
}

// 100 measures of 1000 levels.
TrendDatabase& Plant() {
    // 100 measures of 1000 recordings give the 10^5 levels; the static is built on first use and
    // removed at program exit.
    static TrendDatabase db("forecast-plant", 100, 1000);
    return db;
}
// One measure of 10^4 recordings.
TrendDatabase& LongMeasure() {
    static TrendDatabase db("forecast-measure", 1, 10000);
    return db;
}

void BM_ReadPlantLevels(benchmark::State& state) {
    TrendDatabase& db = Plant();
    std::vector<TrendPoint> points;
    for (auto _ : state) {
        size_t n = 0;
        for (uint32_t m : db.measures()) n += ReadLevels(db.doc(), m, points);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadPlantLevels)->Unit(benchmark::kMillisecond);

void BM_ForecastPlant(benchmark::State& state) {
    TrendDatabase& db = Plant();
    for (auto _ : state) {
        size_t projected = 0;
        // Counts measures whose first channel has a nonzero projected status, so the forecast's
        // result is used and not optimised away.
        for (uint32_t m : db.measures())
            projected += ProjectMeasure(db.doc(), m, 30).channels.front().projected != 0;
        benchmark::DoNotOptimize(projected);
    }
}
BENCHMARK(BM_ForecastPlant)->Unit(benchmark::kMillisecond);

void BM_ReadMeasureLevels(benchmark::State& state) {
    TrendDatabase& db = LongMeasure();
    std::vector<TrendPoint> points;
    for (auto _ : state) benchmark::DoNotOptimize(ReadLevels(db.doc(), db.measures()[0], points));
}
BENCHMARK(BM_ReadMeasureLevels)->Unit(benchmark::kMillisecond);

void BM_ReevaluateAfterAlarmChange(benchmark::State& state) {
    TrendDatabase& db = LongMeasure();
    const uint32_t measure = db.measures()[0];
    CTandrelDoc& doc = db.doc();
    // One evaluation before the loop, so the timed ones start from statuses already judged.
    ReevaluateMeasureStatuses(doc, measure);
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        // The alarm alternates between 1.02 and 4.0; levels run from about 1.0 up to about 5.0
        // (growth 0.002 × 1999 at the last recording), so each change alters the judged status of
        // many recordings.
        high = !high;
        TrendDatabase::SetLevels(*doc.table(Table::Measure).Get<MeasureRecord>(measure),
                                 high ? 1.02f : 4.0f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReevaluateMeasureStatuses(doc, measure));
    }
}
BENCHMARK(BM_ReevaluateAfterAlarmChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reporter keeps each benchmark's results so the ratios can be printed after all of them
    // have run.
    tandrel::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("forecast of every measure / reading their levels", "BM_ForecastPlant",
                        "BM_ReadPlantLevels", 2);
    reporter.PrintRatio("statuses of a measure after an alarm change / reading its levels",
                        "BM_ReevaluateAfterAlarmChange", "BM_ReadMeasureLevels", 3);
    benchmark::Shutdown();
    return 0;
}
