// A trend of 50,000 recordings of one measure: what the rules cost (series
// ranges, time labels), what a whole offscreen paint at 1600 x 1000 costs
// with a painter made anew (the first picture after a change of the view's
// state) and with the painter the view keeps between repaints, against the
// redraw of a spectrum of 12,800 lines in the same view size. Prints the
// ratios at the end of the run (goal: a repaint within 5 times the redraw).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "OffscreenBench.h"
#include "SpectrumBench.h"
#include "analysis/TrendSeries.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "storage/FloatValue.h"
#include "view/DisplayPainter.h"

namespace {

using namespace tandrel;

constexpr int kRecordings = 50000;

// Two channels, a reading every half hour for about three years.
DrawState BigTrend() {
    DrawState s;
    s.displayMode = kDisplayScalarTrend;
    s.trendOn = true;
    s.trendKind = kTrendMeasureData | kTrendTemperature;
    s.items.reserve(kRecordings);
    const double start = 45000;
    for (int i = 0; i < kRecordings; ++i) {
        AnalysisItem item;
        item.descriptor.measureType = kMeasureOverall;
        item.channels = 3;
        item.date = item.trendX = start + i / 48.0;
        item.yTitle = "mm/sec";
        for (auto& ch : item.values) ch.fill(NotSet());
        item.values[0][0] = static_cast<float>(2 + std::sin(i * 0.01) + 0.3 * std::sin(i * 0.37));
        item.values[1][0] = static_cast<float>(1.5 + std::cos(i * 0.013));
        item.values[0][6] = static_cast<float>(40 + 8 * std::sin(i * 0.002));
        item.values[1][6] = static_cast<float>(38 + 6 * std::sin(i * 0.003));
        s.items.push_back(std::move(item));
    }
    s.timeMin = s.timeStart = start;
    s.timeMax = start + (kRecordings - 1) / 48.0;
    s.timeSpan = s.timeMax - s.timeMin;
    s.currentItem = kRecordings / 2;
    return s;
}

DrawState& Trend() {
    static DrawState s = BigTrend();
    return s;
}

void BM_TrendRules(benchmark::State& state) {
    DrawState& s = Trend();
    for (auto _ : state) {
        auto ranges = SeriesRanges(s, 900);
        auto labels = TimeAxisLabels(s.timeStart, s.timeSpan, 8, kModeSingle);
        benchmark::DoNotOptimize(ranges);
        benchmark::DoNotOptimize(labels);
    }
}
BENCHMARK(BM_TrendRules)->Unit(benchmark::kMillisecond);

// keepPainter: the painter of the first paint draws every later one, as the
// view keeps it while its state stays; otherwise each paint makes its own.
void TrendPaint(benchmark::State& state, bool keepPainter) {
    DrawState& s = Trend();
    QImage image(1600, 1000, QImage::Format_RGB32);
    gui::ViewHits hits;
    gui::ViewHover hover;
    const QFont base = QApplication::font();
    std::unique_ptr<gui::DisplayPainter> kept = gui::PainterFor(s);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        hits.reset(s.itemCount());
        gui::PaintContext ctx{painter,
                              s,
                              image.rect(),
                              hits,
                              hover,
                              gui::FromFontDescription(Settings().font(kFontMarks), base),
                              gui::FromFontDescription(Settings().font(kFontValues), base),
                              gui::FromFontDescription(Settings().font(kFontSignatures), base)};
        if (keepPainter)
            kept->paint(ctx);
        else
            gui::PainterFor(s)->paint(ctx);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_TrendPaint(benchmark::State& state) {
    TrendPaint(state, false);
}
BENCHMARK(BM_TrendPaint)->Unit(benchmark::kMillisecond);

void BM_TrendRepaint(benchmark::State& state) {
    TrendPaint(state, true);
}
BENCHMARK(BM_TrendRepaint)->Unit(benchmark::kMillisecond);

// The yardstick, as view_bench measures it.
void BM_SpectrumRedraw(benchmark::State& state) {
    bench::SpectrumRedraw(state);
}
BENCHMARK(BM_SpectrumRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    tandrel::bench::RatioReporter reporter;
    const int status =
        tandrel::bench::RunOffscreenBenchmarks(argc, argv, "tandrel-trend-bench", &reporter);
    reporter.PrintRatio("trend of 50,000 recordings, repaint / spectrum redraw of 12,800 lines",
                        "BM_TrendRepaint", "BM_SpectrumRedraw", 5);
    reporter.PrintRatio("trend of 50,000 recordings, first paint / spectrum redraw",
                        "BM_TrendPaint", "BM_SpectrumRedraw", 5);
    return status;
}
