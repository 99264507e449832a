// Speed of the data deletions on plant-sized tables: all data of a unit that
// holds 100,000 data sets, each with one scalar and four arrays.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "editing/DataDeletion.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDataSets = 100000;
constexpr uint16_t kPoints = 10;
constexpr uint16_t kMeasuresPerPoint = 10;
constexpr uint32_t kPerMeasure = kDataSets / (kPoints * kMeasuresPerPoint);

using bench::ScratchDir;

// Records of data set n of a measure: the data record, one scalar and four
// arrays, appended as an upload would leave them.
void AppendDataSet(CTandrelDoc& doc, uint16_t unit, uint16_t point, uint16_t measure, uint16_t id) {
    const uint16_t path[4] = {unit, point, measure, id};
    DataRecord d{};
    d.hdr.glid = doc.glid();
    d.hdr.id = id;
    std::memcpy(d.hdr.slot, path, 3 * sizeof(uint16_t));
    d.setDisplayFlags(kDisplayFlagsUploaded);
    doc.table(Table::Data).AppendRecord(&d);
    ScalarRecord s{};
    s.hdr.glid = doc.glid();
    s.hdr.id = 1;
    std::memcpy(s.hdr.slot, path, sizeof path);
    doc.table(Table::Scalar).AppendRecord(&s);
    for (uint16_t a = 1; a <= 4; ++a) {
        ArrayRecord r{};
        r.hdr.glid = doc.glid();
        r.hdr.id = a;
        r.hdr.qualifier = static_cast<uint8_t>((a - 1) / 2);
        std::memcpy(r.hdr.slot, path, sizeof path);
        r.setBlockNumber((a - 1) % 2);
        doc.table(Table::Array).AppendRecord(&r);
    }
}

// Two units: the one whose data are deleted, and a second one with a tenth
// as many data sets that must stay.
void BuildPlant(CTandrelDoc& doc) {
    for (uint16_t unit : {1, 2}) {
        AddUnit(doc);
        for (uint16_t p = 1; p <= kPoints; ++p) {
            AddPoint(doc, unit);
            for (uint16_t m = 1; m <= kMeasuresPerPoint; ++m) {
                AddMeasure(doc, unit, p);
                const uint32_t count = unit == 1 ? kPerMeasure : kPerMeasure / 10;
                for (uint32_t n = 1; n <= count; ++n)
                    AppendDataSet(doc, unit, p, m, static_cast<uint16_t>(n));
            }
        }
    }
    doc.RecomputeAfterLoad();
}

// Gives the unit's data back between runs, as if they had been uploaded again.
void Revive(CTandrelDoc& doc, uint16_t unit) {
    const ObjectKey key = MakeKeyFromIds(0, doc.glid(), {unit});
    for (Table t : {Table::Data, Table::Scalar, Table::Array}) {
        CTableFile& tf = doc.table(t);
        tf.ForEachInGroup(1, key, [&](uint32_t i) { tf.SetValidFlag(i, 1); });
    }
    doc.RecomputeAfterLoad();
}

// Arg 0: the lookup chains of the tables are built already (a database that
// has been worked with); 1: they are built by the deletion itself (the first
// deletion after opening the database).
void BM_DeleteAllDataOfAUnit(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    const std::string dir = ScratchDir("deletion");
    setenv("TANDREL_CONFIG_DIR", dir.c_str(), 1);
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    doc.NewDatabase();
    if (!doc.SaveAs(dir + "/plant.tdf")) {
        state.SkipWithError(doc.LastError().c_str());
        return;
    }
    doc.settings().logLevel = 1;  // the log line is not what is measured
    BuildPlant(doc);
    if (cold)
        for (Table t : {Table::Data, Table::Scalar, Table::Array}) doc.table(t).RebuildIndex();
    for (auto _ : state) {
        const EditResult r = DeleteUnitData(doc, 1);
        if (!r.ok || r.removed[static_cast<int>(Table::Array)] != 4 * kDataSets)
            state.SkipWithError("the deletion did not clear the unit's data");
        state.PauseTiming();
        Revive(doc, 1);
        if (cold)
            for (Table t : {Table::Data, Table::Scalar, Table::Array}) doc.table(t).RebuildIndex();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDataSets);
    doc.Close();
    fs::remove_all(dir);
}
BENCHMARK(BM_DeleteAllDataOfAUnit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
