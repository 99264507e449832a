// The fleet sync against a throwaway server (the tests' helper): the first
// sync of a large database beside a plain COPY of the same rows from a
// prepared file into the same tables, and a sync after an upload of 1,000
// data sets beside the first sync of a database that holds only those.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "fleet/CopyText.h"
#include "fleet/PgConnection.h"
#include "fleet/Schema.h"
#include "fleet/Sync.h"
#include "fleet/SyncTables.h"
#include "pg_server.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"

namespace tandrel {
namespace {

// With 10 units of 10 points of 2 measures there are 200 measures, and Record hands data sets to
// them in turn, so the 100,000 data sets of the large plant give 500 per measure and an upload of
// 1,000 gives 5 more each.
constexpr int kUnits = 10, kPoints = 10, kMeasures = 2;  // 200 measures
// Every data set writes this many scalar records, so the large plant holds 1,000,000 scalars
// beside its 100,000 data sets.
constexpr int kScalarsPerDataSet = 10;                   // 5 positions x 2 channels
// Record appends to the one shared large plant and nothing removes those rows, so any benchmark
// that uses LargePlant after BM_SyncAfterUploadOf1000 has run sees its uploads too.
constexpr uint32_t kLargeDataSets = 100000;
constexpr uint32_t kUploadDataSets = 1000;

// The server is started on first use and kept until the program ends; if it fails to start, the
// throw stops the run instead of letting every benchmark fail on its own.
testing::PgTestServer& Server() {
    static std::unique_ptr<testing::PgTestServer> server = [] {
        auto s = std::make_unique<testing::PgTestServer>(TANDREL_PG_BENCH_DIR);
        if (!s->Start()) throw std::runtime_error(s->error());
        return s;
    }();
    return *server;
}

std::string FreshDatabase() {
    // The counter names each new database b1, b2, … so no run reuses a name.
    static int n = 0;
    const std::string name = "b" + std::to_string(++n);
    if (!Server().CreateDatabase(name)) throw std::runtime_error(Server().error());
    return Server().conninfo(name);
}

void DropDatabase(const std::string& conninfo) {
    // The name is the text after the last '=' in the conninfo, e.g. "… dbname=b3" gives "b3", so
    // this only works while the conninfo ends with the database name.
    const std::string name = conninfo.substr(conninfo.rfind('=') + 1);
    // The drop goes through the server's default conninfo, because PostgreSQL does not drop a
    // database that the connection itself is using.
    fleet::PgConnection db(Server().conninfo());
    db.Exec("DROP DATABASE IF EXISTS " + name);
}

// A database with the structure and `dataSets` data sets spread over its
// measures, five minutes apart from `firstMinute`, each with ten scalars.
class BenchPlant {
  public:
    // Saves a new database in a scratch directory, then creates its units, points and overall
    // velocity measures, keeping each measure's ids with a data set count of zero; a failed save
    // throws.
    BenchPlant(const std::string& name) {
        m_path = bench::ScratchDir("fleet-" + name) + "/plant.tdf";
        doc.NewDatabase();
        if (!doc.SaveAs(m_path)) throw std::runtime_error(doc.LastError());
        const Glid g = doc.glid();
        for (int u = 0; u < kUnits; ++u) {
            // The id comes from the header of the created record, since CreateUnit returns a
            // record index, not the id.
            const uint16_t unit =
                doc.table(Table::Unit).Get<RecordHeader>(doc.CreateUnit(nullptr, g))->id;
            for (int p = 0; p < kPoints; ++p) {
                const uint16_t point = doc.table(Table::Point)
                                           .Get<RecordHeader>(doc.CreatePoint(nullptr, g, unit))
                                           ->id;
                for (int m = 0; m < kMeasures; ++m) {
                    const uint32_t mi = doc.CreateMeasure(nullptr, g, unit, point);
                    auto* rec = doc.table(Table::Measure).Get<MeasureRecord>(mi);
                    rec->descriptor.measureType = kMeasureOverall;
                    rec->descriptor.quantity = kQuantityVelocity;
                    m_measures.push_back({unit, point, rec->hdr.id, 0});
                }
            }
        }
    }

    // Appends n data sets with their scalars, as an upload would leave them.
    void Record(uint32_t n) {
        const Glid g = doc.glid();
        // Both buffers are zero-filled, so every field not set below stays zero; all records are
        // built here and appended with one call per table.
        std::vector<uint8_t> data(static_cast<size_t>(n) * sizeof(DataRecord), 0);
        std::vector<uint8_t> scalars(
            static_cast<size_t>(n) * kScalarsPerDataSet * sizeof(ScalarRecord), 0);
        for (uint32_t k = 0; k < n; ++k) {
            Measure& m = m_measures[m_next++ % m_measures.size()];
            // The per-measure count doubles as the data set's id, so a measure's data sets are
            // numbered 1, 2, 3, … across every call.
            ++m.dataSets;
            // m_recorded runs over all calls, so times keep rising from one upload to the next:
            // 100,000 data sets span 500,000 minutes, about 347 days.
            const int64_t minute = 5 * static_cast<int64_t>(m_recorded++);
            SystemTime t = FromEpochSeconds(1735689600 + minute * 60);  // 2025-01-01
            auto* d = reinterpret_cast<DataRecord*>(data.data() + k * sizeof(DataRecord));
            d->hdr.valid = 1;
            // k restarts at 0 on each call, so data sets k = 0, 7, 14, … of a call get status 7
            // and the rest 2.
            d->hdr.status = static_cast<uint8_t>(2 + (k % 7 == 0 ? 5 : 0));
            d->hdr.id = m.dataSets;
            d->hdr.glid = g;
            d->hdr.slot[0] = m.unit;
            d->hdr.slot[1] = m.point;
            d->hdr.slot[2] = m.id;
            d->hdr.slot[3] = kNoId;
            d->setDisplayFlags(kDisplayFlagsUploaded);
            d->hdr.stamp = StampFromTime(t);
            d->channelA = 1;
            d->channelB = 1;
            d->descriptor.measureType = kMeasureOverall;
            d->descriptor.quantity = kQuantityVelocity;
            d->temperatureA = 40.5f;
            d->temperatureB = 41.0f;
            for (int c = 0; c < 2; ++c)
                for (int v = 0; v < 6; ++v) d->result[c].value[v] = 1.0f + 0.001f * (k % 997) + v;
            for (int s = 0; s < kScalarsPerDataSet; ++s) {
                auto* r = reinterpret_cast<ScalarRecord*>(
                    scalars.data() +
                    (static_cast<size_t>(k) * kScalarsPerDataSet + s) * sizeof(ScalarRecord));
                r->hdr.valid = 1;
                // Each scalar carries its data set's status and stamp, and slot[3] below ties it
                // to the data set's id.
                r->hdr.status = d->hdr.status;
                // The qualifier alternates 0 and 1 and the id s / 2 + 1 runs 1..5, so each
                // position id appears once per qualifier; positions are 0, 100, …, 400 and values
                // come from the result of the matching channel.
                r->hdr.qualifier = static_cast<uint8_t>(s % 2);
                r->hdr.id = static_cast<uint16_t>(1 + s / 2);
                r->hdr.glid = g;
                r->hdr.slot[0] = m.unit;
                r->hdr.slot[1] = m.point;
                r->hdr.slot[2] = m.id;
                r->hdr.slot[3] = m.dataSets;
                r->hdr.stamp = d->hdr.stamp;
                r->characteristicPosition = static_cast<float>(s / 2) * 100.0f;
                r->rotationSpeed = 1490.0f;
                r->values = d->result[s % 2];
                r->scale = 0.001f;
                r->scale2 = 1.0f;
                for (float& p : r->tagPosition) p = kFreeTagPosition;
            }
        }
        // Either failed append throws, so a benchmark never times a sync of a half-written plant.
        if (!doc.table(Table::Data).AppendRecords(data.data(), n, true) ||
            !doc.table(Table::Scalar).AppendRecords(scalars.data(), n * kScalarsPerDataSet, true))
            throw std::runtime_error("cannot append the recordings");
    }

    // Public so the benchmarks can pass the document straight to the sync.
    CTandrelDoc doc;

  private:
    // dataSets counts the data sets recorded for this measure and gives the next one's id.
    struct Measure {
        uint16_t unit, point, id, dataSets;
    };
    std::string m_path;
    std::vector<Measure> m_measures;
    // m_next is the round-robin cursor over m_measures and keeps its place between calls.
    size_t m_next = 0;
    uint64_t m_recorded = 0;
};

BenchPlant& LargePlant() {
    // The large plant is built and recorded once, on first use, outside any timed loop.
    static std::unique_ptr<BenchPlant> plant = [] {
        auto p = std::make_unique<BenchPlant>("large");
        p->Record(kLargeDataSets);
        return p;
    }();
    return *plant;
}

// Syncs with default options apart from the target; a failed report throws, so no failed sync is
// timed as if it had succeeded.
fleet::SyncReport Sync(CTandrelDoc& doc, const std::string& conninfo) {
    fleet::SyncOptions options;
    options.conninfo = conninfo;
    const fleet::SyncReport report = fleet::SyncDatabase(doc, options);
    if (!report.ok) throw std::runtime_error(report.error);
    return report;
}

void BM_FirstSyncOfLargeDatabase(benchmark::State& state) {
    BenchPlant& plant = LargePlant();
    for (auto _ : state) {
        // Creating and dropping the database run with timing paused, so only the sync itself is
        // measured.
        state.PauseTiming();
        const std::string conninfo = FreshDatabase();
        state.ResumeTiming();
        const fleet::SyncReport report = Sync(plant.doc, conninfo);
        state.PauseTiming();
        state.counters["rows"] =
            static_cast<double>(report.tables[5].added + report.tables[6].added);
        DropDatabase(conninfo);
        state.ResumeTiming();
    }
}
// One iteration per repetition, because each iteration needs a fresh empty database and the sync
// takes long enough to time alone.
BENCHMARK(BM_FirstSyncOfLargeDatabase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// The rows a first sync sends, written once to a file in the form COPY reads.
std::string PreparedCopyFile(CTandrelDoc& doc, std::vector<std::pair<std::string, size_t>>& parts) {
    // Writes, for each synced table without samples, its rows as COPY text into one file, and
    // records each table's name and byte count in parts in the same order, so the reader can split
    // the single stream.
    const std::string path = bench::ScratchDir("fleet-copy") + "/rows.copy";
    std::ofstream out(path, std::ios::binary);
    for (const fleet::TableSpec& spec : fleet::SyncedTables()) {
        if (spec.samples) continue;
        CTableFile& table = doc.table(spec.local);
        size_t bytes = 0;
        fleet::CopyText text([&](std::string_view rows) {
            out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
            bytes += rows.size();
        });
        const fleet::RowContext context{doc.settings()};
        const uint64_t terms = fleet::ShownTerms(doc.settings());
        // Rows are the key, the content and the row hash, in the order the sync sends them;
        // records whose first byte is not 1 are left out.
        for (uint32_t i = 1; i < table.count(); ++i) {
            const uint8_t* r = table.GetRecord(i);
            if (r[0] != 1) continue;
            fleet::WriteKey(spec, doc.glid(), r, text);
            spec.writeContent(r, context, text);
            text.Int(static_cast<int64_t>(fleet::RowHashOf(spec, r, terms)));
            text.EndRow();
        }
        // Flush sends the last buffered rows through the callback, so bytes is complete before it
        // is stored in parts.
        text.Flush();
        parts.emplace_back(spec.name, bytes);
    }
    return path;
}

void BM_PlainCopyOfTheSameRows(benchmark::State& state) {
    BenchPlant& plant = LargePlant();
    std::vector<std::pair<std::string, size_t>> parts;
    // The file is written once, outside the timed loop, so only reading and sending it are
    // measured.
    const std::string file = PreparedCopyFile(plant.doc, parts);
    for (auto _ : state) {
        state.PauseTiming();
        // The same schema with the partitions the rows need (one year from 2025).
        const std::string conninfo = FreshDatabase();
        {
            fleet::PgConnection db(conninfo);
            db.Exec("BEGIN");
            fleet::EnsureSchema(db, fleet::kDefaultSchema);
            // The months of UTC from December 2024 (the rows' local times are
            // read in the server's zone here).
            for (const char* table : {"dataset", "scalar", "sample"})
                for (int m = 2024 * 12 + 11; m < 2026 * 12 + 1; ++m) {
                    char sql[256];
                    // E.g. m = 24299 gives tandrel.dataset_m202412 from 2024-12-01 to 2025-01-01;
                    // the loop runs from December 2024 to January 2026, fourteen months per table.
                    std::snprintf(sql, sizeof sql,
                                  "CREATE TABLE tandrel.%s_m%04d%02d PARTITION OF tandrel.%s "
                                  "FOR VALUES FROM ('%04d-%02d-01 00:00+00') "
                                  "TO ('%04d-%02d-01 00:00+00')",
                                  table, m / 12, m % 12 + 1, table, m / 12, m % 12 + 1,
                                  (m + 1) / 12, (m + 1) % 12 + 1);
                    db.Exec(sql);
                }
            db.Exec("COMMIT");
        }
        // The file is opened and the 1 MiB buffer allocated before timing resumes.
        std::ifstream in(file, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        state.ResumeTiming();
        {
            fleet::PgConnection db(conninfo);
            db.Exec("BEGIN");
            // parts is in the order the file was written, so each table reads exactly its own
            // bytes from the stream in turn.
            for (const auto& [table, bytes] : parts) {
                // Every name in parts came from SyncedTables, so the search finds a spec for each.
                const fleet::TableSpec* spec = nullptr;
                for (const auto& s : fleet::SyncedTables())
                    if (table == s.name) spec = &s;
                db.CopyBegin("COPY tandrel." + table + " (" + fleet::RowColumns(*spec) +
                             ") FROM STDIN");
                // The table's bytes go out in chunks of at most 1 MiB, e.g. 2.5 MiB as 1, 1 and
                // 0.5 MiB.
                for (size_t left = bytes; left > 0;) {
                    const size_t n = std::min(left, buffer.size());
                    in.read(buffer.data(), static_cast<std::streamsize>(n));
                    db.CopyPut(std::string_view(buffer.data(), n));
                    left -= n;
                }
                db.CopyEnd();
            }
            // All tables load in one transaction, as the committed schema above was.
            db.Exec("COMMIT");
        }
        state.PauseTiming();
        DropDatabase(conninfo);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainCopyOfTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_SyncAfterUploadOf1000(benchmark::State& state) {
    BenchPlant& plant = LargePlant();
    // The first sync fills a database outside the timed loop; each iteration then appends 1,000
    // data sets with timing paused and times only the sync that sends them.
    const std::string conninfo = FreshDatabase();
    Sync(plant.doc, conninfo);
    for (auto _ : state) {
        state.PauseTiming();
        plant.Record(kUploadDataSets);
        state.ResumeTiming();
        const fleet::SyncReport report = Sync(plant.doc, conninfo);
        state.PauseTiming();
        state.counters["datasets"] = static_cast<double>(report.tables[5].added);
        state.counters["sent"] = static_cast<double>(report.tables[5].sent + report.tables[6].sent);
        state.ResumeTiming();
    }
    // Each repetition calls this function again, with a new database and a new untimed first sync
    // that also sends the uploads of earlier repetitions.
    DropDatabase(conninfo);
}
BENCHMARK(BM_SyncAfterUploadOf1000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_FirstSyncOf1000(benchmark::State& state) {
    // A separate plant of the same shape holding only 1,000 data sets, so a first sync of as many
    // rows as one upload can be set against the sync after an upload.
    static std::unique_ptr<BenchPlant> small = [] {
        auto p = std::make_unique<BenchPlant>("small");
        p->Record(kUploadDataSets);
        return p;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string conninfo = FreshDatabase();
        state.ResumeTiming();
        Sync(small->doc, conninfo);
        state.PauseTiming();
        DropDatabase(conninfo);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncOf1000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace tandrel

BENCHMARK_MAIN();
