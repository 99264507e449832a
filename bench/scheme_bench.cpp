// Speed of the scheme displays: a full redraw of a unit's ten stacked schemes
// with thirty placed points each (what every scroll step and every selection
// costs), the same with all ten panels in sight, and one step of dragging a
// point's anchor on a single scheme. A repaint has to stay well inside a
// frame (16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "OffscreenBench.h"
#include "editing/StructureEditing.h"
#include "storage/Database.h"
#include "storage/SchemeRecords.h"
#include "view/MainView.h"

using namespace tandrel;

namespace {

constexpr int kSchemes = 10;
constexpr int kPoints = 30;

// One unit with 30 points (every kind) placed on each of 10 schemes whose
// pictures are colour gradients.
struct Plant {
    CTandrelDoc doc;
    uint32_t unit = 0;
    uint32_t firstScheme = 0;
    uint32_t firstPlacement = 0;

    Plant() {
        const auto dir = std::filesystem::temp_directory_path() / "tandrel-scheme-bench";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        doc.NewDatabase();
        if (!doc.SaveAs((dir / "bench.tdf").string())) std::abort();
        const EditResult u = AddUnit(doc, "TRAIN");
        unit = FindUnit(doc, u.id);
        for (int p = 0; p < kPoints; ++p)
            AddPoint(doc, u.id, "P-" + std::to_string(p), {}, static_cast<uint8_t>(p % 5),
                     kChannelA, static_cast<uint8_t>(p % 4));
        for (int s = 0; s < kSchemes; ++s) {
            const uint32_t index = doc.CreateScheme(nullptr, doc.glid(), u.id);
            if (!firstScheme) firstScheme = index;
            auto* scheme = doc.table(Table::Schem).Get<SchemRecord>(index);
            for (int y = 0; y < kPictureHeight; ++y)
                for (int x = 0; x < kPictureWidth; ++x)
                    scheme->picture[y * kPictureWidth + x] =
                        PixelFromRgb(static_cast<uint8_t>(x / 2), static_cast<uint8_t>(y / 2),
                                     static_cast<uint8_t>(s * 20));
            for (int p = 0; p < kPoints; ++p) {
                const uint32_t i =
                    doc.CreatePlacement(nullptr, doc.glid(), u.id, scheme->hdr.id, 8);
                if (!firstPlacement) firstPlacement = i;
                auto* placed = doc.table(Table::PointInSchem).Get<PointInSchemRecord>(i);
                placed->hdr.id = static_cast<uint16_t>(p + 1);
                placed->anchorX = static_cast<uint16_t>(20 + (p % 6) * 80);
                placed->anchorY = static_cast<uint16_t>(30 + (p / 6) * 70);
                placed->fieldX = static_cast<uint16_t>(placed->anchorX + 30);
                placed->fieldY = static_cast<uint16_t>(placed->anchorY + 25);
                doc.table(Table::PointInSchem).RefreshIndexEntry(i);
            }
        }
    }
};

Plant& ThePlant() {
    static Plant plant;
    return plant;
}

void ShowUnit(gui::MainView& view) {
    gui::SchemeSource source;
    source.document = [] { return &ThePlant().doc; };
    view.setSchemeSource(source);
    DrawState& s = view.state();
    s.displayMode = kDisplayUnitSchemes;
    s.scheme.unitIndex = ThePlant().unit;
    s.scheme.scrollPos = 1000;
    view.showSelection(QStringLiteral("Train"), QStringLiteral("TRAIN"), false);
    view.stateChanged();
}

void BM_StackedSchemesRedraw(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    ShowUnit(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (view.hits().scheme.placements.empty()) state.SkipWithError("no scheme was drawn");
}
BENCHMARK(BM_StackedSchemesRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Every one of the ten panels in sight (or copied to the clipboard).
void BM_StackedSchemesAllInSight(benchmark::State& state) {
    gui::MainView view;
    view.resize(1000, kSchemes * (kPictureHeight + 10) + 40);
    ShowUnit(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (view.hits().scheme.placements.size() != kSchemes * kPoints)
        state.SkipWithError("not every placement was drawn");
}
BENCHMARK(BM_StackedSchemesAllInSight)->Unit(benchmark::kMillisecond)->Repetitions(5);

// A point on one scheme being dragged: each mouse move repaints the view.
void BM_AnchorDragStep(benchmark::State& state) {
    gui::MainView view;
    view.resize(1600, 1000);
    ShowUnit(view);
    DrawState& s = view.state();
    s.displayMode = kDisplayScheme;
    s.scheme.schemeIndex = ThePlant().firstScheme;
    s.scheme.highlightedPoint = ThePlant().doc.Find(Table::Point, ThePlant().doc.glid(), {1, 1});
    s.scheme.placementIndex = ThePlant().firstPlacement;
    s.scheme.placementEditOn = true;
    view.hover().schemeDrag = SchemeDragTarget::Anchor;
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        view.hover().schemeDragOffset = {-(++step % 100), step % 50};
        view.stateChanged();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_AnchorDragStep)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    return tandrel::bench::RunOffscreenBenchmarks(argc, argv, "tandrel-scheme-bench-config");
}
