// Speed of uploading a card: 4,000 data sets of 1,600-line spectra on two
// channels (one data record, two scalars and fourteen sample arrays each,
// about 33 MB), measured against the physical limit of a durable upload: a
// copy of the card's files, each synced (the counter "durable_copies" says how
// many such copies one upload costs; "plain_copies" the same against a copy
// without syncing).
//
// BM_Upload goes into a database that already holds 100,000 data sets of the
// same measures (each with its two scalars and one sample array):
// BM_Upload/0 gives the card's data sets IDs the database does not use;
// BM_Upload/1 gives them IDs 1..8 of every measure, which the database's own
// data sets hold, so that every one of them moves. BM_UploadBatches uploads
// five cards, one after the other, into a database that starts without data:
// "fifth_over_first" is the time of the fifth upload over the first, which
// stays near 1 when the cost follows the card and not the database.
// Every ratio is taken between medians of the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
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
constexpr uint16_t kCardPerMeasure = 8;          // 4,000 on a card
constexpr int kBatches = 5;                      // cards uploaded one after the other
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// What was written to the file, on the disk.
void SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

// Appends the images (back to back) and puts back the stamps the append overwrites.
void AppendAll(CTableFile& table, const std::vector<uint8_t>& images) {
    const uint32_t n = static_cast<uint32_t>(images.size() / table.recordSize());
    const uint32_t first = table.AppendRecords(images.data(), n);
    for (uint32_t k = 0; k < n; ++k) {
        auto* r = table.Get<RecordHeader>(first + k);
        const auto* from =
            reinterpret_cast<const RecordHeader*>(images.data() + size_t{k} * table.recordSize());
        r->status = from->status;
        r->stamp = from->stamp;
    }
}

// A database of our plant, and cards with its next rounds of recordings;
// made once per run for each kind.
struct Fixture {
    std::string dir = ScratchDir();
    std::string pristine = dir + "/pristine.tdf";
    std::string work = dir + "/work.tdf";
    std::string copy = dir + "/copy";
    std::vector<std::string> cards;

    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // held: data sets already in the database per measure; collide: the
    // card's data sets take IDs the database's hold; batches: cards made.
    void Make(uint16_t held, bool collide, int batches) {
        fs::remove_all(dir);
        fs::create_directories(dir);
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
        for (uint16_t n = 1; n <= held; ++n) {
            std::vector<uint8_t> data, scalars, arrays;
            for (uint32_t index : measures) {
                const Recording r(*doc.table(Table::Measure).Get<MeasureRecord>(index), n,
                                  when += 60);
                DataRecord d{};
                std::memcpy(&d, &r.data, sizeof d);
                d.setDisplayFlags(kDisplayFlagsUploaded);
                Put(data, d);
                for (const ScalarRecord& s : r.scalar) Put(scalars, s);
                Put(arrays, r.Block(0, 0));
            }
            AppendAll(doc.table(Table::Data), data);
            AppendAll(doc.table(Table::Scalar), scalars);
            AppendAll(doc.table(Table::Array), arrays);
        }
        doc.RecomputeAfterLoad();
        doc.Save();

        // The cards: the structure as the loading of routes leaves it, then
        // the next rounds of recordings.
        std::vector<uint8_t> trains, points, measureFile, routes, assignments;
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
        cards.clear();
        for (int b = 0; b < batches; ++b) {
            const std::string card = dir + "/card" + std::to_string(b);
            fs::create_directories(card);
            std::vector<uint8_t> data, scalars, arrays;
            for (uint16_t n = 1; n <= kCardPerMeasure; ++n)
                for (uint32_t index : measures) {
                    const uint16_t id =
                        collide ? n : static_cast<uint16_t>(held + b * kCardPerMeasure + n);
                    const Recording r(*doc.table(Table::Measure).Get<MeasureRecord>(index), id,
                                      when += 60);
                    Put(data, r.data, kInstrumentDataBytes);
                    for (uint8_t c = 0; c < 2; ++c) {
                        Put(scalars, r.scalar[c], kInstrumentScalarBytes);
                        for (int k = 0; k < kBlocksPerChannel; ++k) Put(arrays, r.Block(c, k));
                    }
                }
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
            cards.push_back(card);
        }
        doc.Close();
    }

    // The database as it was before any upload, under the work name.
    void Restore() const {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("pristine.")) continue;
            const std::string to = dir + "/work." + name.substr(9);
            fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
            // On the disk before the upload starts, as a database the
            // program has opened is: the upload's own syncs then write what
            // the upload wrote, not this copy.
            SyncFile(to);
        }
    }

    // The restored database, opened as the program opens it.
    std::unique_ptr<CTandrelDoc> OpenRestored() const {
        Restore();
        auto doc = std::make_unique<CTandrelDoc>();
        ApplyProgramRules(*doc);
        doc->Open(work);
        return doc;
    }

    // A copy of the first card's files; with `durable` each copy is synced
    // before it counts, as an upload that must survive a power cut needs.
    double CopyCardSeconds(bool durable) const {
        fs::remove_all(copy);
        fs::create_directories(copy);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& e : fs::directory_iterator(cards.front())) {
            const std::string to = copy + "/" + e.path().filename().string();
            fs::copy_file(e.path(), to);
            if (!durable) continue;
            SyncFile(to);
        }
        const double seconds = Seconds(start);
        fs::remove_all(copy);
        return seconds;
    }

    // The same copy by the programs: cp of the card's folder, sync of its files.
    double CpSyncSeconds() const {
        fs::remove_all(copy);
        const std::string command =
            "cp -r '" + cards.front() + "' '" + copy + "' && sync '" + copy + "'/*";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds = Seconds(start);
        fs::remove_all(copy);
        return status == 0 ? seconds : 0.0;
    }
};

enum class Kind { Fresh, Collide, Batches };

Fixture& FixtureFor(Kind kind) {
    static std::unique_ptr<Fixture> fixture;
    static int made = -1;
    if (!fixture) fixture = std::make_unique<Fixture>();
    if (made != static_cast<int>(kind)) {
        if (kind == Kind::Batches)
            fixture->Make(0, false, kBatches);
        else
            fixture->Make(kHeldPerMeasure, kind == Kind::Collide, 1);
        made = static_cast<int>(kind);
    }
    return *fixture;
}

// The two copies of the card, timed in the same run as the uploads, and
// the durable copy as a user makes it from outside: cp, then sync of each file.
void CountCopies(benchmark::State& state, const Fixture& f, double uploadSeconds) {
    std::vector<double> plain, durable, outside;
    for (int k = 0; k < 5; ++k) {
        plain.push_back(f.CopyCardSeconds(false));
        durable.push_back(f.CopyCardSeconds(true));
        outside.push_back(f.CpSyncSeconds());
    }
    state.counters["copy_ms"] = Median(plain) * 1000.0;
    state.counters["durable_copy_ms"] = Median(durable) * 1000.0;
    state.counters["cp_sync_ms"] = Median(outside) * 1000.0;
    state.counters["plain_copies"] = uploadSeconds / Median(plain);
    state.counters["durable_copies"] = uploadSeconds / Median(durable);
    state.counters["cp_sync_copies"] = uploadSeconds / Median(outside);
}

// One upload of the card into the open database: its time, and the data sets added.
double UploadOnce(CTandrelDoc& doc, const std::string& card, uint32_t& added) {
    const auto start = std::chrono::steady_clock::now();
    CLoadToDatabase upload(doc);
    upload.ReadInstrument(CardRoot(card));
    added = upload.MergeIntoDatabase().added[kUploadDataSets];
    return Seconds(start);
}

void BM_CopyCard(benchmark::State& state) {
    Fixture& f = FixtureFor(Kind::Batches);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.copy);
        state.ResumeTiming();
        fs::copy(f.cards.front(), f.copy);
    }
    fs::remove_all(f.copy);
}
BENCHMARK(BM_CopyCard)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Upload(benchmark::State& state) {
    Fixture& f = FixtureFor(state.range(0) != 0 ? Kind::Collide : Kind::Fresh);
    std::vector<double> uploads;
    uint32_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = f.OpenRestored();
        state.ResumeTiming();
        uploads.push_back(UploadOnce(*doc, f.cards.front(), added));
        state.PauseTiming();
        doc->Close();
        state.ResumeTiming();
    }
    if (added != uint32_t{kMeasures} * kCardPerMeasure)
        state.SkipWithError("not every data set was added");
    CountCopies(state, f, Median(uploads));
    state.counters["data_sets"] = added;
}
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UploadBatches(benchmark::State& state) {
    Fixture& f = FixtureFor(Kind::Batches);
    std::vector<double> first, fifth;
    uint32_t added = 0;
    bool allAdded = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = f.OpenRestored();
        state.ResumeTiming();
        for (int b = 0; b < kBatches; ++b) {
            const double seconds = UploadOnce(*doc, f.cards[b], added);
            allAdded = allAdded && added == uint32_t{kMeasures} * kCardPerMeasure;
            if (b == 0) first.push_back(seconds);
            if (b == kBatches - 1) fifth.push_back(seconds);
        }
        state.PauseTiming();
        doc->Close();
        state.ResumeTiming();
    }
    if (!allAdded) state.SkipWithError("not every data set was added");
    state.counters["first_ms"] = Median(first) * 1000.0;
    state.counters["fifth_ms"] = Median(fifth) * 1000.0;
    state.counters["fifth_over_first"] = Median(fifth) / Median(first);
    CountCopies(state, f, Median(first));
}
BENCHMARK(BM_UploadBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
