// tandrel-fuzz-seeds FOLDER: writes the seed inputs of the fuzz targets into
// FOLDER/table, FOLDER/database and FOLDER/upload, from real files: the
// base database (the demo plant with a round of recordings) and cards that
// the instrument stand-in recorded for it. Large files are cut to a few
// records so that the fuzzer works on inputs of useful size.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "FuzzSupport.h"
#include "editing/DocumentRules.h"
#include "instrument/CardFiles.h"
#include "instrument/LoadRoutes.h"
#include "sim/Simulator.h"
#include "storage/Database.h"

using namespace tandrel;
using namespace tandrel::fuzz;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTableHeader = 16;
constexpr uint32_t kIndexEntry = sizeof(IndexEntry);

void Write(const fs::path& path, const Bytes& bytes) {
    WriteBytes(path.string(), bytes);
    std::cout << path.string() << " (" << bytes.size() << " bytes)\n";
}

// The first `records` records of a table, or of its index.
Bytes Cut(Bytes bytes, uint32_t unit, uint32_t records) {
    bytes.resize(std::min<size_t>(bytes.size(), kTableHeader + size_t{unit} * records));
    return bytes;
}

// The settings block without its zero tail, which a shorter block reads as.
Bytes TrimZeros(Bytes bytes) {
    while (bytes.size() > 64 && bytes.back() == 0) bytes.pop_back();
    return bytes;
}

// The files as one input; they must come back whole from it.
Bytes Joined(const FileSet& files) {
    Bytes input = JoinFiles(files);
    FUZZ_CHECK(SplitFiles(input.data(), input.size(), files.size()) == files);
    return input;
}

int TableIndex(const TableInfo& info) {
    return static_cast<int>(&info - kTables.data());
}

// The table target's input: the layout byte, then the table and its index.
Bytes TableInput(const TableInfo& info, const std::optional<Bytes>& table,
                 const std::optional<Bytes>& index) {
    int pick = TableIndex(info);
    if (pick > static_cast<int>(Table::Schem)) --pick;
    Bytes input{static_cast<uint8_t>(pick)};
    const Bytes files = Joined({table, index});
    input.insert(input.end(), files.begin(), files.end());
    return input;
}

void WriteTableSeeds(const fs::path& out, const std::string& tdf) {
    const std::string base = tdf.substr(0, tdf.size() - 3);
    for (const TableInfo& info : kTables) {
        if (info.recordSize > 100000) continue;  // the schemes: see table_fuzz.cpp
        const Bytes table = ReadBytes(base + info.name);
        const Bytes index = ReadBytes(base + info.name + "_index");
        const uint32_t records = 6;
        const Bytes cutTable = Cut(table, info.recordSize, records);
        const Bytes cutIndex = Cut(index, kIndexEntry, records);
        Write(out / info.name, TableInput(info, cutTable, cutIndex));
        // The same records with the index of the whole table, and without one.
        Write(out / (std::string(info.name) + "-long-index"),
              TableInput(info, cutTable, Cut(index, kIndexEntry, records + 3)));
        Write(out / (std::string(info.name) + "-no-index"),
              TableInput(info, cutTable, std::nullopt));
    }
}

// A database's files as the database target reads them: the schemes left
// out (they are made empty on opening), the tables cut to `records` records.
FileSet DatabaseInput(const std::string& tdf, uint32_t records) {
    const std::vector<std::string> names = DatabaseFiles(tdf);
    FileSet files(names.size());
    files[0] = TrimZeros(ReadBytes(names[0]));
    files[1] = ReadBytes(names[1]);
    for (int t = 0; t < kTableCount; ++t) {
        if (t == static_cast<int>(Table::Schem)) continue;
        files[2 + 2 * t] = Cut(ReadBytes(names[2 + 2 * t]), kTables[t].recordSize, records);
        files[3 + 2 * t] = Cut(ReadBytes(names[3 + 2 * t]), kIndexEntry, records);
    }
    return files;
}

// A card's files as the upload target reads them, without the schemes and
// their placements, which an upload never reads; the sample arrays cut.
Bytes CardInput(const std::string& folder) {
    const std::string root = CardRoot(folder);
    FileSet files(kCardFileCount + 1);
    for (const CardFileSpec& spec : CardFileSet()) {
        if (spec.file == CardFile::Diagrams || spec.file == CardFile::Fields) continue;
        const std::string path = CardPath(root, spec.file);
        if (!fs::exists(path)) continue;
        Bytes bytes = ReadBytes(path);
        if (spec.file == CardFile::Arrays)
            bytes.resize(std::min<size_t>(bytes.size(), size_t{spec.recordSize} * 24));
        files[static_cast<size_t>(spec.file)] = std::move(bytes);
    }
    const std::string globals = CardPath(root, kCardGlobalsFile);
    if (fs::exists(globals)) files[kCardFileCount] = ReadBytes(globals);
    return Joined(files);
}

bool Check(bool ok, const std::string& what) {
    if (!ok) std::cerr << "tandrel-fuzz-seeds: " << what << "\n";
    return ok;
}

// A card with the base database's routes loaded.
bool LoadedCard(CTandrelDoc& doc, const std::string& folder) {
    const SimOutcome made = MakeEmptyCard(folder);
    if (!Check(made.ok, made.message)) return false;
    const LoadRoutesResult loaded =
        LoadRoutesToInstrument(doc, CardRoot(folder), AllRoutesOf(FillRouteList(doc)));
    return Check(loaded.ok, loaded.error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tandrel-fuzz-seeds FOLDER\n";
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target : {"table", "database", "upload"}) {
        fs::remove_all(out / target);
        fs::create_directories(out / target);
    }

    const std::string tdf = FreshFolder("seeds") + "/base.tdf";
    CTandrelDoc doc;
    std::string error;
    if (!Check(WriteBaseDatabase(doc, tdf, error), error)) return 1;

    // Cards recorded for the base database: more rounds with a developing
    // fault, free data, a balancing job, and a card with routes only.
    const std::string rounds = FreshFolder("card-rounds");
    MeasureOptions options;
    options.seed = 7;
    options.rounds = 2;
    options.start = DefaultSimStart() + 3 * kSimRoundSeconds;
    options.fault = FaultKind::Bearing;
    if (!LoadedCard(doc, rounds)) return 1;
    const SimOutcome measured = MeasureCard(rounds, options);
    if (!Check(measured.ok, measured.message)) return 1;

    const std::string extras = FreshFolder("card-extras");
    if (!LoadedCard(doc, extras)) return 1;
    const SimOutcome free = RecordFreeData(extras, 2, 3);
    const SimOutcome balance = RecordBalancing(extras, 2, 3);
    if (!Check(free.ok, free.message) || !Check(balance.ok, balance.message)) return 1;

    const std::string routes = FreshFolder("card-routes");
    if (!LoadedCard(doc, routes)) return 1;
    doc.Close();

    Write(out / "upload" / "rounds", CardInput(rounds));
    Write(out / "upload" / "extras", CardInput(extras));
    Write(out / "upload" / "routes-only", CardInput(routes));
    // The card the base database's own recordings came from, once more.
    Write(out / "upload" / "uploaded-before", CardInput(ProcessFolder() + "/base-card"));

    WriteTableSeeds(out / "table", tdf);
    Write(out / "database" / "plant", Joined(DatabaseInput(tdf, 8)));
    Write(out / "database" / "plant-small", Joined(DatabaseInput(tdf, 3)));

    // A new database, straight after its first save.
    const std::string fresh = FreshFolder("seeds-new") + "/new.tdf";
    CTandrelDoc empty;
    ApplyProgramRules(empty);
    empty.NewDatabase();
    if (!Check(empty.SaveAs(fresh), empty.LastError())) return 1;
    empty.Close();
    Write(out / "database" / "new", Joined(DatabaseInput(fresh, 8)));
    return 0;
}
