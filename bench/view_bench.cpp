// Speed of the analysis view's drawing at a large window size: a full redraw
// of a long two-channel spectrum with every cursor tool on, a cursor move
// (which must only draw the cursor layer over the cached curves), and the
// first picture of a waterfall of a hundred long spectra.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "OffscreenBench.h"
#include "analysis/AnalysisItem.h"
#include "view/MainView.h"

using namespace tandrel;

namespace {

constexpr int kLines = 12800;

AnalysisItem LongSpectrum(int seed) {
    AnalysisItem it;
    it.count = kLines;
    it.x1 = 10000;
    it.xTitle = "Hz";
    it.yTitle = "mm/sec";
    it.descriptor.measureType = kMeasureSpectrum;
    it.channels = 3;
    it.mainChannel = 0;
    it.channelText = {"PUMP-01/MDE-V/SLS-V", "PUMP-01/MDE-H/SLS-H"};
    for (int c = 0; c < 2; ++c) {
        auto& v = it.samples[static_cast<size_t>(c)];
        v.assign(kLines + 1, 0.0f);
        for (int k = 0; k < kLines; ++k)
            v[static_cast<size_t>(k)] =
                0.0005f + 0.0003f * std::fabs(std::sin(k * 0.37f + seed + c));
        for (int h = 1; h <= 40; ++h) v[static_cast<size_t>(h * 64 + seed % 7)] = 0.03f / h;
    }
    return it;
}

void SingleSpectrum(gui::MainView& view) {
    DrawState& s = view.state();
    s = DrawState{};
    s.displayMode = kDisplayOneCurve;
    s.items.push_back(LongSpectrum(0));
    s.zoomLength = kLines;
    s.cursorIndex = 640;
    s.markerIndex = 1280;
    s.analysisFlags = kShowHarmonics | kShowSubharmonics | kShowSidebands | kPeakCursor;
    s.thresholdPercent = 30;
    s.harmonicsCount = 10;
    view.stateChanged();
}

void BM_SpectrumRedraw(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    SingleSpectrum(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_SpectrumRedraw)->Unit(benchmark::kMillisecond);

void BM_CursorMove(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    SingleSpectrum(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    int step = 0;
    for (auto _ : state) {
        view.state().cursorIndex = 640 + (++step % 200);
        view.cursorChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (view.curveImageRenders() != 1) state.SkipWithError("a cursor move redrew the curves");
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond);

void BM_WaterfallFirstRender(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    DrawState& s = view.state();
    s.displayMode = kDisplaySeveralCurves;
    s.waterfallOn = true;
    s.zoomLength = kLines;
    s.cursorIndex = 640;
    for (int j = 0; j < 100; ++j) s.items.push_back(LongSpectrum(j));
    s.currentItem = 50;
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WaterfallFirstRender)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tandrel::bench::RunOffscreenBenchmarks(argc, argv, "tandrel-view-bench");
}
