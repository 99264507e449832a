#pragma once
// The analysis view's full redraw of a long two-channel spectrum with every
// cursor tool on: a benchmark of its own, and the yardstick that other
// drawing is measured against in one run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>

#include "analysis/AnalysisItem.h"
#include "view/MainView.h"

namespace tandrel::bench {

inline constexpr int kSpectrumLines = 12800;

// Two channels of kSpectrumLines lines over 10 kHz: a low noise floor with
// forty harmonics on it; `seed` shifts both, so that recordings differ.
inline AnalysisItem LongSpectrum(int seed) {
    AnalysisItem it;
    it.count = kSpectrumLines;
    it.x1 = 10000;
    it.xTitle = "Hz";
    it.yTitle = "mm/sec";
    it.descriptor.measureType = kMeasureSpectrum;
    it.channels = 3;
    it.mainChannel = 0;
    it.channelText = {"PUMP-01/MDE-V/SLS-V", "PUMP-01/MDE-H/SLS-H"};
    for (int c = 0; c < 2; ++c) {
        auto& v = it.samples[static_cast<size_t>(c)];
        v.assign(kSpectrumLines + 1, 0.0f);
        for (int k = 0; k < kSpectrumLines; ++k)
            v[static_cast<size_t>(k)] =
                0.0005f + 0.0003f * std::fabs(std::sin(k * 0.37f + seed + c));
        for (int h = 1; h <= 40; ++h) v[static_cast<size_t>(h * 64 + seed % 7)] = 0.03f / h;
    }
    return it;
}

// The view shows one long spectrum with the cursor, the marker, harmonics,
// subharmonics, sidebands and the peak cursor on.
inline void ShowSingleSpectrum(gui::MainView& view) {
    DrawState& s = view.state();
    s = DrawState{};
    s.displayMode = kDisplayOneCurve;
    s.items.push_back(LongSpectrum(0));
    s.zoomLength = kSpectrumLines;
    s.cursorIndex = 640;
    s.markerIndex = 1280;
    s.analysisFlags = kShowHarmonics | kShowSubharmonics | kShowSidebands | kPeakCursor;
    s.thresholdPercent = 30;
    s.harmonicsCount = 10;
    view.stateChanged();
}

// The whole redraw at 1600 x 1000, the curves drawn anew every time.
inline void SpectrumRedraw(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    ShowSingleSpectrum(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace tandrel::bench
