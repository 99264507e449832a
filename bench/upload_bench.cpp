// Speed of uploading a card: 10,000 data sets of 1,600-line spectra on two
// channels (one data record, two scalars and fourteen sample arrays each,
// about 83 MB) into a database that already holds 100,000 data sets of the
// same measures (each with its two scalars and one sample array). Measured
// against a plain copy of the card's files in the same run: the counter
// "card_copies" of BM_Upload says how many copies of the card one upload
// costs. BM_Upload/0 gives the card's data sets IDs the database does not
// use; BM_Upload/1 gives them IDs 1..20 of every measure, which the
// database's own data sets hold, so that every one of them moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "instrument/CardFiles.h"
#include "instrument/Upload.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

using namespace tandrel;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kUnits = 10;
constexpr uint16_t kPointsPerUnit = 10;
constexpr uint16_t kMeasuresPerPoint = 5;
constexpr uint32_t kMeasures = kUnits * kPointsPerUnit * kMeasuresPerPoint;  // 500
constexpr uint16_t kHeldPerMeasure = 200;        // 100,000 in the database
constexpr uint16_t kCardPerMeasure = 20;         // 10,000 on the card
constexpr uint16_t kSpectrumTypical = 8;         // 1,600 lines
constexpr int kBlocksPerChannel = 7;             // 1,601 samples in 256-sample blocks
constexpr int64_t kFirstRecording = 1704096000;  // 2024-01-01 08:00

std::string ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tandrel-bench-upload";
    return dir.string();
}

template <typename T>
void Put(std::vector<uint8_t>& file, const T& record, size_t size = sizeof(T)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    file.insert(file.end(), bytes, bytes + size);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

RecordStamp StampOf(int64_t seconds) {
    return StampFromTime(FromEpochSeconds(seconds));
}

// The records of one recording of one measure on both channels.
struct Recording {
    DataRecord data{};
    ScalarRecord scalar[2]{};
    ArrayRecord array{};

    Recording(const MeasureRecord& m, uint16_t id, int64_t when) {
        data.hdr.valid = 1;
        data.hdr.status = 2;
        data.hdr.id = id;
        data.hdr.glid = m.hdr.glid;
        data.hdr.slot[0] = m.hdr.slot[0];
        data.hdr.slot[1] = m.hdr.slot[1];
        data.hdr.slot[2] = m.hdr.id;
        data.hdr.slot[3] = data.hdr.slot[4] = kNoId;
        data.hdr.stamp = StampOf(when);
        data.instrumentCounter = 1;
        data.channelA = data.channelB = 1;
        data.linkedPoint = data.linkedMeasure = data.linkedDataSet = kNoId;
        data.descriptor = m.descriptor;
        for (uint8_t c = 0; c < 2; ++c) {
            ScalarRecord& s = scalar[c];
            s.hdr = data.hdr;
            s.hdr.qualifier = c;
            s.hdr.id = c + 1;
            s.hdr.slot[3] = id;
            s.values.value[0] = 1.0f + c;
            s.scale = 0.001f;
            s.scale2 = 1.0f;
        }
        array.hdr = scalar[0].hdr;
        for (int k = 0; k < kSamplesPerArray; ++k) array.samples[k] = static_cast<int16_t>(k * 7);
    }
    ArrayRecord Block(uint8_t channel, int block) const {
        ArrayRecord a = array;
        a.hdr.qualifier = channel;
        a.hdr.status = 0;
        a.hdr.id = static_cast<uint16_t>(channel * kBlocksPerChannel + block + 1);
        a.hdr.slot[4] = kNoId;
        a.setBlockNumber(block);
        return a;
    }
};

// A database of our plant and a card with its next round of recordings,
// made once per run.
struct Fixture {
    std::string dir = ScratchDir();
    std::string pristine = dir + "/pristine.tdf";
    std::string work = dir + "/work.tdf";
    std::string card = dir + "/card";
    std::string copy = dir + "/copy";

    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void Make(bool collide) {
        fs::remove_all(dir);
        fs::create_directories(card);
        setenv("TANDREL_CONFIG_DIR", dir.c_str(), 1);
        Settings().Reset();
        SetLanguage(Language::English);
        ScopedClockOverride clock(kFirstRecording - 86400);

        CTandrelDoc doc;

        ApplyProgramRules(doc);
        doc.NewDatabase();
        doc.SaveAs(pristine);
        std::vector<uint32_t> measures;
        for (uint16_t u = 1; u <= kUnits; ++u) {
            AddUnit(doc);
            AddRoute(doc, u);
            for (uint16_t p = 1; p <= kPointsPerUnit; ++p) {
                AddPoint(doc, u);
                for (uint16_t m = 1; m <= kMeasuresPerPoint; ++m) {
                    AddMeasure(doc, u, p, kSpectrumTypical, "SP-" + std::to_string(m));
                    measures.push_back(doc.Find(Table::Measure, doc.glid(), {u, p, m}));
                    AssignMeasureToRoute(doc, u, 1, p, m);
                    auto* rec = doc.table(Table::Measure).Get<MeasureRecord>(measures.back());
                    rec->channelA = rec->channelB = 1;
                }
            }
        }
        // Recordings one minute apart, measure after measure, round after round.
        int64_t when = kFirstRecording;
        for (uint16_t n = 1; n <= kHeldPerMeasure; ++n)
            for (uint32_t index : measures) {
                const Recording r(*doc.table(Table::Measure).Get<MeasureRecord>(index), n,
                                  when += 60);
                std::vector<uint8_t> data(sizeof(DataRecord), 0);
                std::memcpy(data.data(), &r.data, sizeof r.data);
                reinterpret_cast<DataRecord*>(data.data())->setDisplayFlags(kDisplayFlagsUploaded);
                doc.table(Table::Data).AppendRecord(data.data());
                for (const ScalarRecord& s : r.scalar) doc.table(Table::Scalar).AppendRecord(&s);
                const ArrayRecord a = r.Block(0, 0);
                doc.table(Table::Array).AppendRecord(&a);
            }
        doc.RecomputeAfterLoad();
        doc.Save();

        // The card: the structure as the loading of routes leaves it, then
        // the next round of recordings.
        std::vector<uint8_t> trains, points, measureFile, routes, assignments, data, scalars,
            arrays;
        auto onCard = [](const uint8_t* record, size_t size, int level) {
            std::vector<uint8_t> image(record, record + size);
            auto* h = reinterpret_cast<RecordHeader*>(image.data());
            for (int k = level; k < 5; ++k) h->slot[k] = kNoId;
            return image;
        };
        const std::pair<Table, std::vector<uint8_t>*> structure[] = {
            {Table::Unit, &trains},
            {Table::Point, &points},
            {Table::Measure, &measureFile},
            {Table::Route, &routes},
            {Table::MeasureInRoute, &assignments}};
        for (const auto& [t, file] : structure) {
            CTableFile& table = doc.table(t);
            for (uint32_t i = 1; i < table.count(); ++i) {
                const auto image = onCard(table.GetRecord(i), table.recordSize(), table.keyLevel());
                file->insert(file->end(), image.begin(), image.end());
            }
        }
        for (uint16_t n = 1; n <= kCardPerMeasure; ++n)
            for (uint32_t index : measures) {
                const uint16_t id = collide ? n : static_cast<uint16_t>(kHeldPerMeasure + n);
                const Recording r(*doc.table(Table::Measure).Get<MeasureRecord>(index), id,
                                  when += 60);
                Put(data, r.data, kInstrumentDataBytes);
                for (uint8_t c = 0; c < 2; ++c) {
                    Put(scalars, r.scalar[c], kInstrumentScalarBytes);
                    for (int b = 0; b < kBlocksPerChannel; ++b) Put(arrays, r.Block(c, b));
                }
            }
        doc.Close();
        const std::pair<CardFile, std::vector<uint8_t>*> files[] = {
            {CardFile::Trains, &trains},
            {CardFile::Points, &points},
            {CardFile::Measures, &measureFile},
            {CardFile::Routes, &routes},
            {CardFile::RouteMeasures, &assignments},
            {CardFile::Data, &data},
            {CardFile::Scalars, &scalars},
            {CardFile::Arrays, &arrays}};
        for (const auto& [f, bytes] : files) WriteFile(CardPath(CardRoot(card), f), *bytes);
        for (CardFile f : {CardFile::Diagrams, CardFile::Fields, CardFile::Balance})
            WriteFile(CardPath(CardRoot(card), f), {});
        WriteFile(CardPath(CardRoot(card), kCardGlobalsFile),
                  std::vector<uint8_t>(kCardGlobalsSize));
    }

    // The database as it was before any upload, under the work name.
    void Restore() const {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("pristine.")) continue;
            fs::copy_file(e.path(), dir + "/work." + name.substr(9),
                          fs::copy_options::overwrite_existing);
        }
    }

    double CopyCardSeconds() const {
        fs::remove_all(copy);
        const auto start = std::chrono::steady_clock::now();
        fs::copy(card, copy);
        const auto end = std::chrono::steady_clock::now();
        fs::remove_all(copy);
        return std::chrono::duration<double>(end - start).count();
    }
};

Fixture& FixtureFor(bool collide) {
    static std::unique_ptr<Fixture> fixture;
    static int made = -1;
    if (!fixture) fixture = std::make_unique<Fixture>();
    if (made != collide) {
        fixture->Make(collide);
        made = collide;
    }
    return *fixture;
}

void BM_CopyCard(benchmark::State& state) {
    Fixture& f = FixtureFor(false);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.copy);
        state.ResumeTiming();
        fs::copy(f.card, f.copy);
    }
    fs::remove_all(f.copy);
}
BENCHMARK(BM_CopyCard)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Upload(benchmark::State& state) {
    Fixture& f = FixtureFor(state.range(0) != 0);
    // The plain copy, timed in the same run: the median of five.
    std::vector<double> copies;
    for (int k = 0; k < 5; ++k) copies.push_back(f.CopyCardSeconds());
    std::sort(copies.begin(), copies.end());
    const double copySeconds = copies[2];

    double uploadSeconds = 0.0;
    uint32_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Restore();
        auto doc = std::make_unique<CTandrelDoc>();
        ApplyProgramRules(*doc);
        doc->Open(f.work);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        {
            CLoadToDatabase upload(*doc);
            upload.ReadInstrument(CardRoot(f.card));
            added = upload.MergeIntoDatabase().added[kUploadDataSets];
        }
        uploadSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        doc->Close();
        state.ResumeTiming();
    }
    if (added != uint32_t{kMeasures} * kCardPerMeasure)
        state.SkipWithError("not every data set was added");
    const double perUpload = uploadSeconds / static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copySeconds * 1000.0;
    state.counters["card_copies"] = perUpload / copySeconds;
    state.counters["data_sets"] = added;
}
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
