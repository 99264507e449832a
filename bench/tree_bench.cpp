// Speed of the database tree on large databases: the rebuild after every
// change, and opening a measure that holds tens of thousands of data sets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "editing/DocumentRules.h"
#include "navigation/DatabaseTree.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

using bench::ScratchDir;

// A saved database of one unit with `points` x `measures` overall-level
// measures, each with `dataSets` single-channel recordings, appended directly
// as an upload would leave them.
class TreeDatabase {
  public:
    TreeDatabase(const std::string& name, uint16_t points, uint16_t measures, uint32_t dataSets)
        : m_dir(ScratchDir(name)) {
        setenv("TANDREL_CONFIG_DIR", m_dir.c_str(), 1);
        ApplyProgramRules(m_doc);
        m_doc.NewDatabase();
        m_doc.SaveAs(m_dir + "/plant.tdf");
        const Glid glid = m_doc.glid();
        m_doc.CreateUnit(nullptr, glid);
        CTableFile& data = m_doc.table(Table::Data);
        for (uint16_t p = 1; p <= points; ++p) {
            m_doc.CreatePoint(nullptr, glid, 1);
            for (uint16_t m = 1; m <= measures; ++m) {
                const uint32_t mi = m_doc.CreateMeasure(nullptr, glid, 1, p);
                auto* mr = m_doc.table(Table::Measure).Get<MeasureRecord>(mi);
                mr->descriptor.measureType = kMeasureOverall;
                mr->descriptor.quantity = kQuantityVelocity;
                DataRecord d{};
                d.hdr.glid = glid;
                d.hdr.slot[0] = 1;
                d.hdr.slot[1] = p;
                d.hdr.slot[2] = m;
                d.hdr.slot[4] = 0xFF01;
                d.channelA = 1;
                d.descriptor = mr->descriptor;
                for (uint32_t k = 1; k <= dataSets; ++k) {
                    d.hdr.id = static_cast<uint16_t>(k);
                    d.result[0].value[0] = static_cast<float>(k % 1000) * 0.01f;
                    const uint32_t di = data.AppendRecord(&d);
                    data.Get<DataRecord>(di)->hdr.status = static_cast<uint8_t>(k % 12);
                }
                m_doc.RecountMeasure(mi);
            }
        }
    }
    ~TreeDatabase() {
        m_doc.Close();
        fs::remove_all(m_dir);
    }

    CTandrelDoc& doc() { return m_doc; }

  private:
    std::string m_dir;
    CTandrelDoc m_doc;
};

ObjectAddress MeasureAddress(CTandrelDoc& doc, uint16_t point, uint16_t measure) {
    ObjectAddress a;
    a.kind = kNodeMeasure;
    a.key = MakeKeyFromIds(2, doc.glid(), {1, point, measure});
    return a;
}

// The rows a tree view shows at once: their labels are made when first read.
constexpr int kScreenRows = 40;

// One measure with 60,000 data sets: the rebuild alone, and the rebuild
// followed by opening the measure and showing its first screen of rows.
TreeDatabase& BigMeasure() {
    static TreeDatabase db("tree-measure", 1, 1, 60000);
    return db;
}

void BM_RebuildWithBigMeasure(benchmark::State& state) {
    DatabaseTree tree(BigMeasure().doc());
    for (auto _ : state) {
        tree.Rebuild();
        benchmark::DoNotOptimize(tree.NodesMade());
    }
}
BENCHMARK(BM_RebuildWithBigMeasure)->Unit(benchmark::kMillisecond);

void BM_RebuildAndOpenBigMeasure(benchmark::State& state) {
    CTandrelDoc& doc = BigMeasure().doc();
    DatabaseTree tree(doc);
    const ObjectAddress measure = MeasureAddress(doc, 1, 1);
    for (auto _ : state) {
        tree.Rebuild();
        const NodeId node = tree.Find(measure);
        const int rows = tree.childCount(node);
        for (int r = 0; r < kScreenRows && r < rows; ++r)
            benchmark::DoNotOptimize(tree.info(tree.child(node, r)).label.size());
    }
    state.counters["nodes"] = static_cast<double>(tree.NodesMade());
}
BENCHMARK(BM_RebuildAndOpenBigMeasure)->Unit(benchmark::kMillisecond);

// Labels of data sets are the costly part of a node: reading every row once,
// as scrolling from top to bottom would.
void BM_LabelsOfBigMeasure(benchmark::State& state) {
    CTandrelDoc& doc = BigMeasure().doc();
    DatabaseTree tree(doc);
    const ObjectAddress measure = MeasureAddress(doc, 1, 1);
    for (auto _ : state) {
        state.PauseTiming();
        tree.Rebuild();
        const NodeId node = tree.Find(measure);
        const int rows = tree.childCount(node);
        state.ResumeTiming();
        for (int r = 0; r < rows; ++r)
            benchmark::DoNotOptimize(tree.info(tree.child(node, r)).label.size());
    }
}
BENCHMARK(BM_LabelsOfBigMeasure)->Unit(benchmark::kMillisecond);

// 100,000 data sets across 100 measures (10 points x 10 measures x 1000).
TreeDatabase& HundredThousand() {
    static TreeDatabase db("tree-100k", 10, 10, 1000);
    return db;
}

void BM_RebuildHundredThousand(benchmark::State& state) {
    DatabaseTree tree(HundredThousand().doc());
    for (auto _ : state) {
        tree.Rebuild();
        benchmark::DoNotOptimize(tree.NodesMade());
    }
}
BENCHMARK(BM_RebuildHundredThousand)->Unit(benchmark::kMillisecond);

// Every node made, as if the user opened the whole tree (labels not read).
void BM_RebuildAndOpenEverything(benchmark::State& state) {
    DatabaseTree tree(HundredThousand().doc());
    for (auto _ : state) {
        tree.Rebuild();
        std::vector<NodeId> open{tree.root()};
        while (!open.empty()) {
            const NodeId n = open.back();
            open.pop_back();
            for (NodeId c : tree.children(n))
                if (tree.hasChildren(c)) open.push_back(c);
        }
    }
    state.counters["nodes"] = static_cast<double>(tree.NodesMade());
}
BENCHMARK(BM_RebuildAndOpenEverything)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
