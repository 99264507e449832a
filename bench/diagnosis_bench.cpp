// The speed of the diagnosis against what it cannot do without: one FFT of
// the recording's length, and loading the recordings from the database. The
// ratios are printed after the runs:
//
//   diagnosis_bench
//
// Goals: a 32,768-sample recording diagnosed within 50 times one FFT of that
// length; the newest recording of every measure of a plant of 10 units x 10
// points x 10 measures (2048-sample waveforms) screened, as the program does
// it with the verdicts kept beside the database, within 3 times the time of
// loading them. The first screening, which makes those verdicts, is
// measured and its ratio printed too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "analysis/AnalysisLoading.h"
#include "diagnosis/Diagnosis.h"
#include "diagnosis/NewestFinding.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "diagnosis/Screening.h"
#include "editing/DocumentRules.h"
#include "signal/Fft.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;
const BearingGeometry kBearing{9, 7.94, 39.04, 0};

// Acceleration (m/s^2): shaft lines, a ringing impact at every pass of the
// outer race, and noise.
std::vector<double> Machine(size_t n, double fs, double shaftHz, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.2);
    const double bpfo = BearingFaultFrequencies(kBearing, shaftHz).bpfo;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        x[i] = noise(rng) + 0.5 * std::cos(2 * kPi * shaftHz * t) +
               0.2 * std::cos(2 * kPi * 2 * shaftHz * t + 1);
        const double since = std::fmod(t, 1 / bpfo);
        x[i] += 1.5 * std::exp(-since / 0.0006) * std::sin(2 * kPi * 3300 * since);
    }
    return x;
}

void BM_OneFft32768(benchmark::State& state) {
    const auto x = Machine(32768, 25600, 49.5, 1);
    for (auto _ : state) benchmark::DoNotOptimize(signal::RealFft(x).data());
}
BENCHMARK(BM_OneFft32768)->Unit(benchmark::kMicrosecond);

void BM_Diagnose32768(benchmark::State& state) {
    DiagnosisInput in;
    in.recording.kind = SignalKind::Waveform;
    in.recording.quantity = kQuantityAcceleration;
    in.recording.step = 1.0 / 25600;
    in.recording.values = Machine(32768, 25600, 49.5, 1);
    in.shaftHz = 49.5;
    in.bearing = kBearing;
    size_t named = 0;
    for (auto _ : state) named += Diagnose(in).findings.size();
    state.counters["findings"] =
        static_cast<double>(named) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Diagnose32768)->Unit(benchmark::kMicrosecond);

// 10 units x 10 points x 10 measures, each with one 2048-sample waveform of
// acceleration (100 ms) and its scalar record with the speed.
class Plant {
  public:
    Plant() : m_dir(bench::ScratchDir("diagnosis")) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.settings().logLevel = 1;  // no log line per load to measure
        if (!m_doc.SaveAs(m_dir + "/bench.tdf")) return;
        const Glid g = m_doc.glid();
        uint32_t seed = 1;
        for (uint16_t u = 1; u <= 10; ++u) {
            m_doc.CreateUnit(nullptr, g);
            for (uint16_t p = 1; p <= 10; ++p) {
                m_doc.CreatePoint(nullptr, g, u);
                for (uint16_t m = 1; m <= 10; ++m) {
                    m_doc.CreateMeasure(nullptr, g, u, p);
                    AddWaveform(g, u, p, m, seed++);
                }
            }
        }
        // Every point's bearing is known, as the diagnosis finds it in the store.
        bool bearings = true;
        for (uint16_t u = 1; u <= 10; ++u)
            for (uint16_t p = 1; p <= 10; ++p)
                bearings = SaveBearing(m_doc.Path(), u, p, kBearing) && bearings;
        m_ok = m_indexes.size() == 1000 && bearings;
    }
    ~Plant() {
        m_doc.Close();
        fs::remove_all(m_dir);
    }
    bool ok() const { return m_ok; }
    CTandrelDoc& doc() { return m_doc; }
    const std::vector<uint32_t>& indexes() const { return m_indexes; }

  private:
    void AddWaveform(Glid g, uint16_t u, uint16_t p, uint16_t m, uint32_t seed) {
        const uint32_t index = m_doc.CreateDataSet(nullptr, g, u, p, m);
        if (!index) return;
        auto* d = m_doc.table(Table::Data).Get<DataRecord>(index);
        d->descriptor = AcquisitionDescriptor{};
        d->descriptor.measureType = kMeasureWaveform;
        d->descriptor.quantity = kQuantityAcceleration;
        d->descriptor.rangeType = kRangeStandard;
        d->descriptor.resolution = 3;  // 2048 samples
        d->descriptor.param1 = 10;
        d->descriptor.param2 = 10000;
        d->descriptor.param3 = 100;  // ms
        d->linkedPoint = d->linkedMeasure = d->linkedDataSet = kNoId;
        const uint16_t id = d->hdr.id;
        const float scale = 0.001f;
        ScalarRecord s{};
        s.hdr.glid = g;
        s.hdr.id = 1;
        s.hdr.qualifier = 0;
        s.hdr.slot[0] = u;
        s.hdr.slot[1] = p;
        s.hdr.slot[2] = m;
        s.hdr.slot[3] = id;
        s.scale = s.scale2 = scale;
        s.rotationSpeed = 2970;
        m_doc.table(Table::Scalar).AppendRecord(&s);
        const auto x = Machine(2048, 2047 / 0.1, 49.5, seed);
        for (int32_t b = 0; b < 8; ++b) {
            ArrayRecord a{};
            a.hdr.glid = g;
            a.hdr.slot[0] = u;
            a.hdr.slot[1] = p;
            a.hdr.slot[2] = m;
            a.hdr.slot[3] = id;
            a.hdr.qualifier = 0;
            a.hdr.id = static_cast<uint16_t>(b + 1);
            a.setBlockNumber(b);
            for (int k = 0; k < kSamplesPerArray; ++k)
                a.samples[k] = static_cast<int16_t>(
                    std::lround(x[static_cast<size_t>(b * kSamplesPerArray + k)] / scale));
            m_doc.table(Table::Array).AppendRecord(&a);
        }
        m_indexes.push_back(index);
    }

    std::string m_dir;
    CTandrelDoc m_doc;
    std::vector<uint32_t> m_indexes;
    bool m_ok = false;
};

Plant& ThePlant() {
    static Plant plant;
    return plant;
}

void BM_LoadPlantNewest(benchmark::State& state) {
    Plant& plant = ThePlant();
    if (!plant.ok()) {
        state.SkipWithError("the plant could not be built");
        return;
    }
    for (auto _ : state)
        for (uint32_t index : plant.indexes()) {
            DrawState s;
            LoadForAnalysis(plant.doc(), index, s);
            benchmark::DoNotOptimize(s.items.data());
        }
}
BENCHMARK(BM_LoadPlantNewest)->Unit(benchmark::kMillisecond);

// The screening as the reports, the tree's marks and the fleet sync do it:
// the newest recording of every measure, its most likely finding read from
// the verdicts kept beside the database (made by one pass before).
size_t ScreenPlant(Plant& plant, Screening& screening, size_t* named) {
    size_t looked = 0;
    for (const DataSetRef& r : NewestDataSets(plant.doc(), {})) {
        ++looked;
        if (MostLikelyFinding(screening, r.index)) ++*named;
    }
    return looked;
}

void BM_DiagnosePlantNewest(benchmark::State& state) {
    Plant& plant = ThePlant();
    if (!plant.ok()) {
        state.SkipWithError("the plant could not be built");
        return;
    }
    {
        size_t named = 0;
        ScreenPlant(plant, *ScreeningOf(plant.doc()), &named);
    }
    size_t named = 0, looked = 0, diagnosed = 0;
    for (auto _ : state) {
        const auto screening = ScreeningOf(plant.doc());
        looked += ScreenPlant(plant, *screening, &named);
        diagnosed += screening->diagnosed();
    }
    const auto per = [&](size_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["screened"] = per(looked);
    state.counters["diagnosed"] = per(diagnosed);
    state.counters["findings"] = per(named);
}
BENCHMARK(BM_DiagnosePlantNewest)->Unit(benchmark::kMillisecond);

// The first screening: every recording diagnosed (with its point's other
// recordings beside it, as the program does) and its verdict kept. Each
// pass runs under rules of another version, so that nothing kept before
// counts, as after an update of the rules.
void BM_FirstScreeningPlantNewest(benchmark::State& state) {
    Plant& plant = ThePlant();
    if (!plant.ok()) {
        state.SkipWithError("the plant could not be built");
        return;
    }
    uint32_t version = 1000;
    size_t named = 0, looked = 0, diagnosed = 0;
    for (auto _ : state) {
        ScreeningOptions o;
        o.many = true;
        o.names = false;
        o.quiet = true;
        o.rulesVersion = ++version;
        Screening screening(plant.doc(), o);
        looked += ScreenPlant(plant, screening, &named);
        screening.Flush();
        diagnosed += screening.diagnosed();
    }
    const auto per = [&](size_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["screened"] = per(looked);
    state.counters["diagnosed"] = per(diagnosed);
    state.counters["findings"] = per(named);
}
BENCHMARK(BM_FirstScreeningPlantNewest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tandrel::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("diagnosis of 32,768 samples / one FFT of 32,768", "BM_Diagnose32768",
                        "BM_OneFft32768", 50);
    reporter.PrintRatio("screening of the plant's newest recordings / loading them",
                        "BM_DiagnosePlantNewest", "BM_LoadPlantNewest", 3);
    reporter.PrintRatio("first screening (every recording diagnosed and kept) / loading",
                        "BM_FirstScreeningPlantNewest", "BM_LoadPlantNewest");
    benchmark::Shutdown();
    return 0;
}
