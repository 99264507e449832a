// Speed of the cursor tools on the largest spectrum the instrument records
// (12,800 lines, both channels): the band levels recomputed after every cursor
// move, and the peak refinement under the cursor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/CursorTools.h"
#include "storage/DbSettings.h"

using namespace tandrel;

namespace {

constexpr int kLines = 12800;  // resolution exponent 7

// A machine-like spectrum: a noise floor with a hundred tones between lines,
// so the edge corrections find peaks to fit wherever the band ends.
std::vector<float> MachineSpectrum(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0.001, 0.01);
    std::uniform_real_distribution<double> place(2, kLines - 2);
    std::vector<double> a(kLines + 2);
    for (double& v : a) v = noise(random);
    for (int tone = 0; tone < 100; ++tone) {
        const double line = place(random);
        for (int k = static_cast<int>(line) - 3; k <= static_cast<int>(line) + 4; ++k) {
            const double x = std::fabs(k - line);
            const double w = x < 1e-9 ? 1
                                      : std::fabs(std::sin(std::numbers::pi * x) /
                                                  (std::numbers::pi * x) / (1 - x * x));
            if (k >= 0 && k <= kLines) a[static_cast<size_t>(k)] += w;
        }
    }
    return {a.begin(), a.end()};
}

DrawState SpectrumState() {
    AnalysisItem item;
    item.descriptor.measureType = kMeasureSpectrum;
    item.descriptor.rangeType = kRangeFrequency;
    item.descriptor.quantity = kQuantityAcceleration;
    item.descriptor.resolution = 7;
    item.descriptor.param2 = 10000;
    item.count = kLines + 1;
    item.x1 = 10000;
    item.samples[0] = MachineSpectrum(1);
    item.samples[1] = MachineSpectrum(2);
    item.channels = 3;
    DrawState s;
    s.displayMode = kDisplayOneCurve;
    s.zoomLength = item.count;
    s.items.push_back(std::move(item));
    return s;
}

// Band width in lines as the argument: the cost grows with it.
void BM_ComputeLevels(benchmark::State& state) {
    DrawState s = SpectrumState();
    auto db = std::make_unique<DbSettings>();
    const int width = static_cast<int>(state.range(0));
    s.markerIndex = 100;
    s.cursorIndex = 100 + width;
    for (auto _ : state) {
        ComputeLevels(s, *db);
        benchmark::DoNotOptimize(s.items[0].bandLevel);
    }
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_ComputeLevels)->Arg(10)->Arg(1000)->Arg(kLines - 200);

void BM_SearchPeak(benchmark::State& state) {
    DrawState s = SpectrumState();
    auto db = std::make_unique<DbSettings>();
    // The cursor near the largest line of channel A, where the fit succeeds.
    const auto& a = s.items[0].samples[0];
    const int top = static_cast<int>(std::max_element(a.begin() + 2, a.end() - 2) - a.begin());
    s.markerIndex = top - 500;
    for (auto _ : state) {
        s.cursorIndex = top + 1;
        benchmark::DoNotOptimize(SearchPeak(s, *db));
    }
}
BENCHMARK(BM_SearchPeak);

}  // namespace

BENCHMARK_MAIN();
