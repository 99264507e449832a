// Speed of the database reports on a large database: the status report and
// the data summary of the whole database, walked through the key index, and
// the same walk scanning whole tables for every parent, for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "editing/DocumentRules.h"
#include "reports/ReportBuilderDetail.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

using bench::ScratchDir;

// A saved database of `units` units, each with `points` points of `measures`
// overall-level measures; every measure holds `dataSets` recordings. The
// recordings are appended round by round, as uploads leave them: those of
// one measure lie scattered through the whole data table.
class ReportDatabase {
  public:
    ReportDatabase(uint16_t units, uint16_t points, uint16_t measures, uint16_t dataSets)
        : m_dir(ScratchDir("report")) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        // Report below passes Settings() into every BuildReport call, so all the reports are built
        // from these reset settings.
        Settings().Reset();
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.SaveAs(m_dir + "/plant.tdf");
        const Glid glid = m_doc.glid();
        for (uint16_t u = 1; u <= units; ++u) {
            m_doc.CreateUnit(nullptr, glid);
            for (uint16_t p = 1; p <= points; ++p) {
                m_doc.CreatePoint(nullptr, glid, u);
                for (uint16_t m = 1; m <= measures; ++m) {
                    // CreateMeasure returns the new record's index, so the descriptor is filled in
                    // place on the stored measure record, not on a copy.
                    const uint32_t mi = m_doc.CreateMeasure(nullptr, glid, u, p);
                    auto* mr = m_doc.table(Table::Measure).Get<MeasureRecord>(mi);
                    mr->descriptor.measureType = kMeasureOverall;
                    mr->descriptor.quantity = kQuantityVelocity;
                    mr->descriptor.rangeType = kRangeStandard;
                    mr->descriptor.mode = kModeSingle;
                }
            }
        }
        // One data record serves as the template for every append: between appends only the slots,
        // the ID, the value and the status change.
        CTableFile& data = m_doc.table(Table::Data);
        DataRecord d{};
        d.hdr.glid = glid;
        d.hdr.slot[4] = 0xFF01;
        d.channelA = 1;
        d.descriptor.measureType = kMeasureOverall;
        d.descriptor.quantity = kQuantityVelocity;
        d.linkedPoint = d.linkedMeasure = d.linkedDataSet = kNoId;
        d.temperatureA = d.temperatureB = 2000.0f;
        // The data set number is the outermost loop, so each round appends one recording to every
        // measure. With 1000 measures, measure (1,1,1) gets records 0, 1000, 2000 and so on, and a
        // parent's recordings lie 1000 records apart.
        for (uint16_t k = 1; k <= dataSets; ++k)
            for (uint16_t u = 1; u <= units; ++u)
                for (uint16_t p = 1; p <= points; ++p)
                    for (uint16_t m = 1; m <= measures; ++m) {
                        d.hdr.slot[0] = u;
                        d.hdr.slot[1] = p;
                        d.hdr.slot[2] = m;
                        d.hdr.id = k;
                        // For k from 1 to 100 this gives values from 0.01 to 1.00.
                        d.result[0].value[0] = static_cast<float>(k % 1000) * 0.01f;
                        const uint32_t di = data.AppendRecord(&d);
                        // The status is written into the stored record that Get(di) returns, after
                        // the append. As k runs it takes 1 to 11 and then 0 (k = 12 gives 0).
                        data.Get<DataRecord>(di)->hdr.status = static_cast<uint8_t>(k % 12);
                    }
    }
    // The document is closed before its directory is removed.
    ~ReportDatabase() {
        m_doc.Close();
        fs::remove_all(m_dir);
    }

    CTandrelDoc& doc() { return m_doc; }

  private:
    std::string m_dir;
    CTandrelDoc m_doc;
};

// 10 units x 10 points x 10 measures x 100 recordings: 100,000 data sets.
ReportDatabase& Plant() {
    // The function-local static builds the 100,000 data records on the first call only. Every
    // benchmark in this file then shares that one database until the program exits.
    static ReportDatabase db(10, 10, 10, 100);
    return db;
}

// The key holds only the database's glid, and the scope is Database, so each iteration builds the
// report of the whole database. The walk chooses how children are found. The last report's line
// count becomes a counter, so the KeyIndex and TableScan rows can be checked for the same output.
void Report(benchmark::State& state, ReportKind kind, report_detail::ChildWalk walk) {
    CTandrelDoc& doc = Plant().doc();
    ObjectKey key;
    key.glid = doc.glid();
    size_t lines = 0;
    for (auto _ : state) {
        const ReportDocument report =
            report_detail::BuildReport(doc, Settings(), kind, ReportScope::Database, key, {}, walk);
        lines = report.lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_StatusReport(benchmark::State& state) {
    Report(state, ReportKind::Status, report_detail::ChildWalk::KeyIndex);
}
void BM_DataReport(benchmark::State& state) {
    Report(state, ReportKind::Data, report_detail::ChildWalk::KeyIndex);
}
void BM_DataReportPlainText(benchmark::State& state) {
    CTandrelDoc& doc = Plant().doc();
    ObjectKey key;
    key.glid = doc.glid();
    // The report is built once, before the loop, so the loop times only the conversion to plain
    // text.
    const ReportDocument report =
        BuildReport(doc, Settings(), ReportKind::Data, ReportScope::Database, key);
    for (auto _ : state) benchmark::DoNotOptimize(ReportPlainText(report));
}
void BM_DataReportRtf(benchmark::State& state) {
    CTandrelDoc& doc = Plant().doc();
    ObjectKey key;
    key.glid = doc.glid();
    // As in the plain-text case, only ReportRtf is timed.
    const ReportDocument report =
        BuildReport(doc, Settings(), ReportKind::Data, ReportScope::Database, key);
    for (auto _ : state) benchmark::DoNotOptimize(ReportRtf(report));
}
void BM_StatusReportTableScan(benchmark::State& state) {
    Report(state, ReportKind::Status, report_detail::ChildWalk::TableScan);
}
void BM_DataReportTableScan(benchmark::State& state) {
    Report(state, ReportKind::Data, report_detail::ChildWalk::TableScan);
}

}  // namespace

BENCHMARK(BM_StatusReport)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DataReport)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DataReportPlainText)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DataReportRtf)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StatusReportTableScan)->Unit(benchmark::kMillisecond)->Repetitions(5);
// The table-scan data report runs once per repetition, three times, not five repetitions of as
// many iterations as the library chooses.
BENCHMARK(BM_DataReportTableScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
