// Speed of the table engine on plant-sized tables: lookups, ID allocation,
// appends and opening a database.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

// Records to look up: drawn at random, with a fixed seed, from the records of
// a table of `count`. Every lookup finds its record, whatever the table's size.
std::vector<uint32_t> RandomProbes(uint32_t count, size_t n) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<uint32_t> pick(0, count - 1);
    std::vector<uint32_t> probes(n);
    for (uint32_t& p : probes) p = pick(rng);
    return probes;
}

// One exact lookup and the gathering of the arrays of its data set (four):
// the records found, so that a lookup that missed shows.
uint32_t LookUp(CTableFile& t, uint32_t probe) {
    const ArrayRecord a = ArrayOf(probe);
    const ObjectKey key = MakeKey(reinterpret_cast<const uint8_t*>(&a), 5, 0);
    uint32_t found = t.FindRecord(5, 1, nullptr, key) != 0;
    for (uint32_t i = t.FindRecord(3, 1, nullptr, key); i; i = t.FindRecord(3, i + 1, nullptr, key))
        ++found;
    return found;
}

constexpr size_t kProbes = 1 << 16;

void BM_FindRecord(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::string dir = ScratchDir("find");
    CTableFile t;
    t.Open(dir + "/db.array", sizeof(ArrayRecord), 5, true, true, true);
    FillArrays(t, count);
    const std::vector<uint32_t> probes = RandomProbes(count, kProbes);
    // The first lookup builds the lookup index: timed apart, once, so that
    // the loop times lookups alone at every size.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(LookUp(t, probes[0]));
    state.counters["index_build_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t next = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        found += LookUp(t, probes[next]);
        next = (next + 1) % kProbes;
    }
    if (found != 5 * static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a lookup missed");
    t.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_FindRecord)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

double ThreadCpuMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct LookupTimes {
    double wall = 0, cpu = 0;  // microseconds per lookup
};

// The same number of lookups of random records in a table of 10^3 and one of
// 10^6 records, taken turn about in one run: "million_over_thousand" is how
// much slower a lookup gets with the table's size (1 when the cost does not
// grow at all), in wall time, and "..._cpu" in CPU time.
LookupTimes TimeLookups(CTableFile& t, const std::vector<uint32_t>& probes) {
    uint32_t found = 0;
    const double cpu = ThreadCpuMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    for (const uint32_t probe : probes) found += LookUp(t, probe);
    const auto n = static_cast<double>(probes.size());
    LookupTimes times;
    times.wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count() /
                 n;
    times.cpu = (ThreadCpuMicroseconds() - cpu) / n;
    benchmark::DoNotOptimize(found);
    return times;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_FindRecordGrowth(benchmark::State& state) {
    const std::string dir = ScratchDir("find-growth");
    CTableFile small, large;
    small.Open(dir + "/small.array", sizeof(ArrayRecord), 5, true, true, true);
    large.Open(dir + "/large.array", sizeof(ArrayRecord), 5, true, true, true);
    FillArrays(small, 1000);
    FillArrays(large, 1000000);
    constexpr size_t kRounds = 200000;
    const std::vector<uint32_t> smallProbes = RandomProbes(1000, kRounds);
    const std::vector<uint32_t> largeProbes = RandomProbes(1000000, kRounds);
    TimeLookups(small, smallProbes);  // the lookup index of each is built first
    TimeLookups(large, largeProbes);
    std::vector<double> smallUs, largeUs, smallCpu, largeCpu;
    for (auto _ : state) {
        const LookupTimes s = TimeLookups(small, smallProbes);
        const LookupTimes l = TimeLookups(large, largeProbes);
        smallUs.push_back(s.wall);
        largeUs.push_back(l.wall);
        smallCpu.push_back(s.cpu);
        largeCpu.push_back(l.cpu);
    }
    const double s = Median(smallUs), l = Median(largeUs);
    state.counters["thousand_us"] = s;
    state.counters["million_us"] = l;
    state.counters["million_over_thousand"] = l / s;
    state.counters["million_over_thousand_cpu"] = Median(largeCpu) / Median(smallCpu);
    small.Close();
    large.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_FindRecordGrowth)->Iterations(7)->Unit(benchmark::kMillisecond);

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

// CPU time of the whole process (every thread), in ms.
double ProcessCpuMilliseconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

struct Spent {
    double wall = 0, cpu = 0;  // ms
};

// A sequential read of a whole file in 1 MiB reads.
Spent ReadFile(const std::string& path) {
    const double cpu = ProcessCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += static_cast<size_t>(n);
    if (fd >= 0) ::close(fd);
    benchmark::DoNotOptimize(total);
    return {
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        ProcessCpuMilliseconds() - cpu};
}

// Opening one table of a million records whose index file is intact, set
// against a sequential read of the index file, timed turn about in the same
// run: "over_index_read" in wall time, "cpu_over_index_read" in CPU time of
// all threads. The open reads the index and checks what a crash can leave
// wrong; the comparison of every entry with its record, and the building of
// the chains of the table's own lookup, run aside until the first use of the
// table, which waits for them: the second row times the open with its first
// lookup, where that cost lands.
void OpenTableOfAMillionRecords(benchmark::State& state, bool lookUp) {
    const std::string dir = ScratchDir(lookUp ? "open-table-lookup" : "open-table");
    const std::string path = dir + "/db.array";
    {
        CTableFile t;
        t.Open(path, sizeof(ArrayRecord), 5, true, true, true);
        FillArrays(t, 1000000);
    }
    const ArrayRecord probe = ArrayOf(654321);  // record 654322
    const ObjectKey key = MakeKey(reinterpret_cast<const uint8_t*>(&probe), 5, 0);
    std::vector<double> opens, reads, openCpu, readCpu;
    for (auto _ : state) {
        const double cpu = ProcessCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        CTableFile t;
        if (!t.Open(path, sizeof(ArrayRecord), 5, true, true, true) || t.indexRebuiltByOpen())
            state.SkipWithError("the index was not used");
        benchmark::DoNotOptimize(t.count());
        if (lookUp && t.FindRecord(5, 1, nullptr, key) != 654322)
            state.SkipWithError("the lookup missed");
        opens.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        openCpu.push_back(ProcessCpuMilliseconds() - cpu);
        state.PauseTiming();
        if (t.indexRebuilt()) state.SkipWithError("the index was rebuilt");
        t.Close();
        const Spent read = ReadFile(path + "_index");
        reads.push_back(read.wall);
        readCpu.push_back(read.cpu);
        state.ResumeTiming();
    }
    state.counters["open_ms"] = Median(opens);
    state.counters["index_read_ms"] = Median(reads);
    state.counters["over_index_read"] = Median(opens) / Median(reads);
    state.counters["cpu_over_index_read"] = Median(openCpu) / Median(readCpu);
    fs::remove_all(dir);
}

void BM_OpenTableOfAMillionRecords(benchmark::State& state) {
    OpenTableOfAMillionRecords(state, false);
}
BENCHMARK(BM_OpenTableOfAMillionRecords)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_OpenTableOfAMillionRecordsAndLookUp(benchmark::State& state) {
    OpenTableOfAMillionRecords(state, true);
}
BENCHMARK(BM_OpenTableOfAMillionRecordsAndLookUp)->Iterations(9)->Unit(benchmark::kMillisecond);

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
