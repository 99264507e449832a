// Speed of the analysis view's drawing at a large window size: a full redraw
// of a long two-channel spectrum with every cursor tool on, a cursor move
// (which must only draw the cursor layer over the cached curves), and the
// first picture of a waterfall of a hundred long spectra.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "OffscreenBench.h"
#include "SpectrumBench.h"
#include "analysis/AnalysisItem.h"
#include "view/MainView.h"

using namespace tandrel;

namespace {

using bench::kSpectrumLines;
using bench::LongSpectrum;

void BM_SpectrumRedraw(benchmark::State& state) {
    bench::SpectrumRedraw(state);
}
BENCHMARK(BM_SpectrumRedraw)->Unit(benchmark::kMillisecond);

void BM_CursorMove(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    bench::ShowSingleSpectrum(view);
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
    s.zoomLength = kSpectrumLines;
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
