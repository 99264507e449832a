/*
 * Splits a fuzz input into several files and joins files back into one input, reads and writes
 * those files, and keeps one scratch folder per process; the first use of that folder also points
 * the settings folder into it. WriteBaseDatabase builds the base database through the programs'
 * own steps: a new database, the demo plant, a card loaded with every route, measured by the
 * simulator and uploaded. The remaining functions list a database's file names and report its live
 * records. JoinFiles writes chunks in the layout that SplitFiles reads, which the seed program
 * checks for each input it writes.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "demo/DemoPlant.h"
#include "editing/DocumentRules.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "platform/FileIo.h"
#include "sim/Simulator.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"

namespace tandrel::fuzz {
namespace fs = std::filesystem;

FileSet SplitFiles(const uint8_t* data, size_t size, size_t fileCount) {
    FileSet files(fileCount);
    size_t at = 0;
    // A chunk needs all five header bytes, so a shorter tail of the input is ignored; with
    // fileCount 0 nothing is read and the set is empty.
    while (fileCount && at + 5 <= size) {
        // Example: with three files, byte 0x83 has low bits 3, and 3 % 3 picks file 0; its top bit
        // is set, so the chunk adds zeros.
        const size_t which = (data[at] & 0x7F) % fileCount;
        const bool zeros = (data[at] & 0x80) != 0;
        uint32_t length = 0;
        for (int k = 0; k < 4; ++k) length |= static_cast<uint32_t>(data[at + 1 + k]) << (8 * k);
        at += 5;
        // The first chunk that names a file makes it present, even when its length is 0.
        if (!files[which]) files[which].emplace();
        Bytes& file = *files[which];
        if (zeros) {
            // A zero chunk carries no bytes of its own, so the read position stays after its
            // header.
            file.resize(std::min<size_t>(file.size() + length, kMaxFileSize), 0);
            continue;
        }
        // Copies no more than the input still holds and no more than keeps the file within
        // kMaxFileSize; for example, length 100 with 30 bytes left copies 30.
        const size_t n = std::min({size_t{length}, size - at, kMaxFileSize - file.size()});
        file.insert(file.end(), data + at, data + at + n);
        // Skips the chunk's whole length, clipped only to the input's end, even when the size cap
        // kept fewer bytes, so the next header is read where JoinFiles put it.
        at += std::min<size_t>(length, size - at);
    }
    return files;
}

Bytes JoinFiles(const FileSet& files) {
    Bytes out;
    // Writes one header (the file number, with the top bit set for zeros, and the length
    // little-endian), then the bytes themselves for a data chunk.
    auto chunk = [&](size_t which, bool zeros, const uint8_t* bytes, size_t length) {
        out.push_back(static_cast<uint8_t>(which | (zeros ? 0x80 : 0)));
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(length >> (8 * k)));
        if (!zeros) out.insert(out.end(), bytes, bytes + length);
    };
    constexpr size_t kLongRun = 64;  // shorter runs of zeros stay in the bytes
    for (size_t which = 0; which < files.size(); ++which) {
        if (!files[which]) continue;
        const Bytes& body = *files[which];
        // An empty file still gets one chunk, so that SplitFiles makes it present rather than
        // absent.
        if (body.empty()) chunk(which, false, nullptr, 0);
        size_t start = 0;  // of the bytes not yet put out
        size_t k = 0;
        while (k < body.size()) {
            if (body[k] != 0) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < body.size() && body[end] == 0) ++end;
            // Shorter runs stay in the pending bytes. A run of 10 zeros is copied as bytes, while
            // a run of 200 first flushes the bytes before it and then becomes one five-byte zero
            // chunk.
            if (end - k >= kLongRun) {
                if (k > start) chunk(which, false, &body[start], k - start);
                chunk(which, true, nullptr, end - k);
                start = end;
            }
            k = end;
        }
        // Flushes whatever follows the last long run, or the whole file when it has no long run.
        if (body.size() > start) chunk(which, false, &body[start], body.size() - start);
    }
    return out;
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::optional<Bytes>& bytes) {
    std::error_code ec;
    // The old file is removed first, so an absent file leaves nothing behind from an earlier
    // input; an error is ignored when there was nothing to remove.
    fs::remove(path, ec);
    if (!bytes) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    // A failed write aborts, so it is reported as a failed check.
    FUZZ_CHECK(out.good());
}

namespace {

// Made on first use; the settings folder points into it before any code
// reads the program's settings.
struct ProcessScratch {
    ProcessScratch() : folder(TemporaryParent(), "tandrel-fuzz-") {
        FUZZ_CHECK(!folder.path().empty());
        const std::string config = folder.path() + "/config";
        fs::create_directories(config);
        ::setenv("TANDREL_CONFIG_DIR", config.c_str(), 1);
    }
    TemporaryFolder folder;
};

}  // namespace

const std::string& ProcessFolder() {
    // A function-local static, built on the first call only; that call also sets the settings
    // folder, so callers that need the settings call this first.
    static ProcessScratch scratch;
    return scratch.folder.path();
}

std::string FreshFolder(const std::string& name) {
    const std::string path = ProcessFolder() + "/" + name;
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(path);
    return path;
}

bool WriteBaseDatabase(CTandrelDoc& doc, const std::string& path, std::string& error) {
    // Called first so that the settings folder is set before the program rules or the new database
    // read any settings.
    ProcessFolder();
    ApplyProgramRules(doc);
    doc.NewDatabase();
    // The GLID is fixed before anything is made: the change of GLID rewrites
    // the records' own GLIDs, not the ones they name (an assignment's measure).
    if (!doc.SaveAs(path)) {
        error = doc.LastError();
        return false;
    }
    doc.ReplaceGlid(kBaseGlid);
    demo::PlantSummary plant;
    if (!doc.Save() || !demo::BuildDemoPlant(doc, plant, error) || !doc.Save()) {
        // BuildDemoPlant may fill in error itself; the document's last error is used only when it
        // did not.
        if (error.empty()) error = doc.LastError();
        return false;
    }
    // One round of recordings, uploaded as the desktop program would.
    const std::string card = FreshFolder("base-card");
    const SimOutcome made = MakeEmptyCard(card);
    // Each step runs only when the step before it succeeded; a skipped step leaves a default
    // result with ok unset, so the test below reports the first step that failed.
    const LoadRoutesResult loaded =
        made.ok ? LoadRoutesToInstrument(doc, card + "/", AllRoutesOf(FillRouteList(doc)))
                : LoadRoutesResult{};
    MeasureOptions options;
    const SimOutcome measured = loaded.ok ? MeasureCard(card, options) : SimOutcome{};
    if (!measured.ok) {
        // Example: when the card was made and the routes were loaded but measuring failed, the
        // simulator's message is the one reported.
        error = !made.ok ? made.message : !loaded.ok ? loaded.error : measured.message;
        return false;
    }
    UploadOptions uploadOptions;
    uploadOptions.temporaryParent = ProcessFolder();
    CLoadToDatabase upload(doc, uploadOptions);
    // A read that returns 0 is taken as a failure, and the upload's own error is reported.
    if (upload.ReadInstrument(card + "/") == 0) {
        error = upload.error();
        return false;
    }
    const UploadResult result = upload.MergeIntoDatabase();
    if (!result.ok || !doc.Save()) {
        error = result.ok ? doc.LastError() : result.error;
        return false;
    }
    return true;
}

std::vector<std::string> DatabaseFiles(const std::string& tdfPath) {
    // Drops the last three characters of the path, so "x/fuzz.tdf" gives "x/fuzz." and files such
    // as "x/fuzz.track"; the path must end in "tdf".
    const std::string base = tdfPath.substr(0, tdfPath.size() - 3);
    std::vector<std::string> files = {tdfPath, base + "track"};
    for (const TableInfo& t : kTables) {
        files.push_back(base + t.name);
        files.push_back(base + t.name + "_index");
    }
    return files;
}

std::vector<uint32_t> LiveCounts(CTandrelDoc& doc) {
    std::vector<uint32_t> counts(kTableCount, 0);
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& table = doc.table(static_cast<Table>(t));
        for (uint32_t i = 0; i < table.count(); ++i) {
            const uint8_t* record = table.GetRecord(i);
            FUZZ_CHECK(record != nullptr);
            // A record's first byte is its valid byte; 0 marks a record that is not counted.
            if (record[0] != 0) ++counts[t];
        }
    }
    return counts;
}

std::vector<ObjectKey> LiveDataSets(CTandrelDoc& doc) {
    std::vector<ObjectKey> keys;
    CTableFile& data = doc.table(Table::Data);
    // Starts at record 1, so record 0 of the data table is never listed.
    for (uint32_t i = 1; i < data.count(); ++i) {
        const uint8_t* record = data.GetRecord(i);
        FUZZ_CHECK(record != nullptr);
        // Builds the key at level 3, which gives the GLID and the four IDs that the upload target
        // later looks up.
        if (record[0] != 0) keys.push_back(MakeKey(record, 3, 0));
    }
    return keys;
}

}  // namespace tandrel::fuzz
