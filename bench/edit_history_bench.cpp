// Speed of an undoable step on a plant whose store beside the database
// keeps a spectral mask for each of its 1,000 measures: a property edit (a
// measure's description) between the history's Begin and Commit, with the
// store attached as the desktop program attaches it, against the same step
// with an empty store. Prints the ratio at the end of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editing/DocumentRules.h"
#include "editing/DocumentStore.h"
#include "editing/EditHistory.h"
#include "editing/SpectralMask.h"
#include "editing/SpectralMaskStatus.h"
#include "editing/StructureEditing.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "store/SideStore.h"

using namespace tandrel;

namespace {

constexpr uint16_t kUnits = 10, kPoints = 10, kMeasures = 10;

// A mask of a two-channel spectrum of 800 lines, as the store keeps it.
std::string MaskBlob(uint16_t seed) {
    SpectralMask mask;
    mask.shape.measureType = kMeasureSpectrum;
    mask.shape.window = 1;
    mask.shape.param1 = 1000;
    mask.lineWidth = 1.25;
    mask.baseline = {1, 2, 3};
    for (uint8_t c = 0; c < 2; ++c) {
        MaskChannel ch;
        ch.channel = c;
        ch.floor = 0.001f;
        for (int k = 0; k < 800; ++k) ch.level.push_back(0.01f + 0.001f * ((k * 31 + seed) % 97));
        mask.channels.push_back(std::move(ch));
    }
    return EncodeSpectralMask(mask);
}

class MaskedPlant {
  public:
    explicit MaskedPlant(bool masks)
        : m_dir(bench::ScratchDir(masks ? "history-masks" : "history")) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.SaveAs(m_dir + "/plant.tdf");
        m_doc.settings().logLevel = 1;
        for (uint16_t u = 1; u <= kUnits; ++u) {
            AddUnit(m_doc);
            for (uint16_t p = 1; p <= kPoints; ++p) {
                AddPoint(m_doc, u);
                for (uint16_t m = 1; m <= kMeasures; ++m) AddMeasure(m_doc, u, p);
            }
        }
        std::string error;
        m_store = OpenDocumentStore(m_doc.Path(), &error);
        if (masks && m_store)
            m_store->Transaction([&] {
                for (uint16_t u = 1; u <= kUnits; ++u)
                    for (uint16_t p = 1; p <= kPoints; ++p)
                        for (uint16_t m = 1; m <= kMeasures; ++m)
                            if (!m_store->Put(kMaskStoreKind, {u, p, m}, MaskBlob(u * p * m)))
                                return false;
                return true;
            });
        m_history.SetStore(m_store.get(), {std::string(kStoreBearing), std::string(kStoreZoneClass),
                                           std::string(kMaskStoreKind)});
    }
    ~MaskedPlant() {
        m_history.Clear();
        m_store.reset();
        m_doc.Close();
        std::filesystem::remove_all(m_dir);
    }
    CTandrelDoc& doc() { return m_doc; }
    EditHistory& history() { return m_history; }
    bool ready() const { return m_store != nullptr; }

  private:
    std::string m_dir;
    CTandrelDoc m_doc;
    std::unique_ptr<SideStore> m_store;
    EditHistory m_history;
};

// Arg: 1 with a mask for every measure, 0 with an empty store.
void BM_PropertyEditStep(benchmark::State& state) {
    MaskedPlant plant(state.range(0) != 0);
    if (!plant.ready()) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    CTandrelDoc& doc = plant.doc();
    EditHistory& history = plant.history();
    CTableFile& measures = doc.table(Table::Measure);
    const uint32_t measure = measures.count() / 2;
    size_t steps = 0;
    for (auto _ : state) {
        history.Begin(doc);
        char& c = measures.Get<MeasureRecord>(measure)->description[0];
        c = c == 'A' ? 'B' : 'A';
        steps += history.Commit(doc, "description");
        if (steps % 256 == 0) {
            state.PauseTiming();
            history.Clear();
            state.ResumeTiming();
        }
    }
    if (steps != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a step was not kept");
}
BENCHMARK(BM_PropertyEditStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tandrel::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("a step with 1,000 masks in the store / with none", "BM_PropertyEditStep/1",
                        "BM_PropertyEditStep/0");
    benchmark::Shutdown();
    return 0;
}
