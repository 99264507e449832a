// Speed of loading routes into an empty card: a plant of five units, fifty
// routes and 2,000 assigned measures, with a scheme per unit placing every
// point, loaded in one go as "Select all" and "Load" do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "instrument/LoadRoutes.h"
#include "settings/ProgramSettings.h"
#include "sim/Simulator.h"
#include "storage/Database.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr int kUnits = 5;
constexpr int kRoutesPerUnit = 10;
constexpr int kPointsPerRoute = 4;
constexpr int kMeasuresPerPoint = 10;  // 5 x 10 x 4 x 10 = 2,000 assigned measures
constexpr uint16_t kTypicalSpectrum = 8;

using bench::ScratchDir;

// Builds each unit with one scheme and its routes, each route with new points whose measures are
// all assigned to it, then places every point in scheme 1; returns false at the first failed step.
bool BuildPlant(CTandrelDoc& doc, const std::string& path) {
    doc.NewDatabase();
    if (!doc.SaveAs(path)) return false;
    // Unit, route and scheme ids are used as 1, 2, … in creation order.
    for (uint16_t u = 1; u <= kUnits; ++u) {
        if (!AddUnit(doc, "U" + std::to_string(u)).ok) return false;
        if (!AddScheme(doc, u, "S").ok) return false;
        std::vector<uint16_t> placed;
        for (uint16_t r = 1; r <= kRoutesPerUnit; ++r) {
            if (!AddRoute(doc, u, "R" + std::to_string(r)).ok) return false;
            for (int p = 0; p < kPointsPerRoute; ++p) {
                const EditResult point = AddPoint(doc, u);
                if (!point.ok) return false;
                placed.push_back(point.id);
                for (int m = 0; m < kMeasuresPerPoint; ++m) {
                    const EditResult measure =
                        AddMeasure(doc, u, point.id, kTypicalSpectrum, "SP" + std::to_string(m));
                    if (!measure.ok || !AssignMeasureToRoute(doc, u, r, point.id, measure.id).ok)
                        return false;
                }
            }
        }
        if (!AssignPointsToScheme(doc, u, 1, placed).ok) return false;
    }
    return doc.Save();
}

void BM_LoadRoutesIntoEmptyCard(benchmark::State& state) {
    const std::string dir = ScratchDir("load-routes");
    // The config directory and reset settings keep the load independent of any user settings.
    setenv("TANDREL_CONFIG_DIR", dir.c_str(), 1);
    Settings().Reset();
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!BuildPlant(doc, dir + "/plant.tdf")) {
        state.SkipWithError("the plant could not be built");
        return;
    }
    // Every route of the plant is loaded at once; fewer than 50 items means some route could not
    // be loaded, so the run is skipped.
    const std::vector<LoadItem> items = AllRoutesOf(FillRouteList(doc));
    if (items.size() != kUnits * kRoutesPerUnit) {
        state.SkipWithError("not every route is loadable");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets its own new empty card, made and removed with timing paused.
        const std::string card = dir + "/card" + std::to_string(round++);
        MakeEmptyCard(card);
        state.ResumeTiming();
        const LoadRoutesResult result = LoadRoutesToInstrument(doc, CardRoot(card), items);
        // A failed load stops the loop, so no later iteration times a load after an error.
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        state.PauseTiming();
        fs::remove_all(card);
        state.ResumeTiming();
    }
    // 5 × 10 × 4 × 10 = 2,000 measures are reported beside the time.
    state.counters["measures"] = kUnits * kRoutesPerUnit * kPointsPerRoute * kMeasuresPerPoint;
    doc.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadRoutesIntoEmptyCard)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
