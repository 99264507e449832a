// Speed of the table engine on plant-sized tables: lookups, ID allocation,
// appends and opening a database.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "editing/DocumentRules.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "storage/TableFile.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr Glid kGlid = 0x1234;

using bench::ScratchDir;

// An array record of data set d (four arrays per data set, channels A and B).
ArrayRecord ArrayOf(uint32_t n) {
    ArrayRecord a{};
    const uint32_t dataSet = n / 4;
    a.hdr.glid = kGlid;
    a.hdr.slot[0] = static_cast<uint16_t>(1 + dataSet / 60000);
    a.hdr.slot[1] = static_cast<uint16_t>(1 + dataSet / 3000 % 20);
    a.hdr.slot[2] = static_cast<uint16_t>(1 + dataSet / 1000 % 3);
    a.hdr.slot[3] = static_cast<uint16_t>(1 + dataSet % 1000);
    a.hdr.id = static_cast<uint16_t>(1 + n % 2);
    a.hdr.qualifier = static_cast<uint8_t>(n / 2 % 2);
    return a;
}

void FillArrays(CTableFile& t, uint32_t count) {
    for (uint32_t n = t.count() - 1; n < count; ++n) {
        const ArrayRecord a = ArrayOf(n);
        t.AppendRecord(&a);
    }
}

void BM_FindRecord(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::string dir = ScratchDir("find");
    CTableFile t;
    t.Open(dir + "/db.array", sizeof(ArrayRecord), 5, true, true, true);
    FillArrays(t, count);
    uint32_t probe = 0;
    for (auto _ : state) {
        // One exact lookup and the gathering of one data set's arrays.
        const ArrayRecord a = ArrayOf(probe);
        const ObjectKey key = MakeKey(reinterpret_cast<const uint8_t*>(&a), 5, 0);
        benchmark::DoNotOptimize(t.FindRecord(5, 1, nullptr, key));
        uint32_t found = 0;
        for (uint32_t i = t.FindRecord(3, 1, nullptr, key); i;
             i = t.FindRecord(3, i + 1, nullptr, key))
            ++found;
        benchmark::DoNotOptimize(found);
        probe = (probe + 7919) % count;
    }
    t.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_FindRecord)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_NextFreeId(benchmark::State& state) {
    const std::string dir = ScratchDir("nextid");
    CTableFile t;
    t.Open(dir + "/db.point", sizeof(PointRecord), 1, true, true, true);
    for (uint32_t n = 1; n <= 10000; ++n) {
        PointRecord p{};
        p.hdr.glid = kGlid;
        p.hdr.slot[0] = 1;
        p.hdr.id = static_cast<uint16_t>(n);
        t.AppendRecord(&p);
    }
    const uint16_t parent[1] = {1};
    for (auto _ : state) benchmark::DoNotOptimize(t.NextFreeId(kGlid, parent));
    t.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_NextFreeId)->Unit(benchmark::kMicrosecond);

void BM_AppendMillionArrays(benchmark::State& state) {
    const std::string dir = ScratchDir("append");
    for (auto _ : state) {
        CTableFile t;
        t.Open(dir + "/db.array", sizeof(ArrayRecord), 5, true, true, true);
        FillArrays(t, 1000000);
        t.Close();
        state.PauseTiming();
        fs::remove(dir + "/db.array");
        fs::remove(dir + "/db.array_index");
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_AppendMillionArrays)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening one table of a million records whose index file is intact: the
// time is that of reading the index and checking every entry against its
// record (the check is most of it).
void BM_OpenTableOfAMillionRecords(benchmark::State& state) {
    const std::string dir = ScratchDir("open-table");
    const std::string path = dir + "/db.array";
    {
        CTableFile t;
        t.Open(path, sizeof(ArrayRecord), 5, true, true, true);
        FillArrays(t, 1000000);
    }
    for (auto _ : state) {
        CTableFile t;
        if (!t.Open(path, sizeof(ArrayRecord), 5, true, true, true) || t.indexRebuilt())
            state.SkipWithError("the index was not used");
        benchmark::DoNotOptimize(t.count());
        state.PauseTiming();
        t.Close();
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_OpenTableOfAMillionRecords)->Unit(benchmark::kMillisecond);

void BM_OpenDatabaseOfAMillionRecords(benchmark::State& state) {
    const std::string dir = ScratchDir("open");
    setenv("TANDREL_CONFIG_DIR", dir.c_str(), 1);
    const std::string path = dir + "/plant.tdf";
    {
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        doc.NewDatabase();
        doc.SaveAs(path);
        doc.CreateUnit(nullptr, doc.glid());
        doc.CreatePoint(nullptr, doc.glid(), 1);
        doc.CreateMeasure(nullptr, doc.glid(), 1, 1);
        CTableFile& arrays = doc.table(Table::Array);
        for (uint32_t n = 0; n < 1000000; ++n) {
            ArrayRecord a = ArrayOf(n);
            a.hdr.glid = doc.glid();
            arrays.AppendRecord(&a);
        }
        doc.Save();
        doc.Close();
    }
    for (auto _ : state) {
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        if (!doc.Open(path)) state.SkipWithError(doc.LastError().c_str());
        benchmark::DoNotOptimize(doc.table(Table::Array).count());
        state.PauseTiming();
        doc.Close();
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_OpenDatabaseOfAMillionRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
