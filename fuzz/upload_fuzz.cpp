// A card from the input (FuzzSupport.h; the files in the order of
// CardFileSet, then GLOBALS.DAT) uploaded into the small base database as
// tandrel-cli upload does it, every unit ticked. Whatever the card holds,
// nothing may crash, the database is saved and opens again, and every data
// set that was live before the upload still is.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "editing/DocumentRules.h"
#include "instrument/CardFiles.h"
#include "instrument/Detection.h"
#include "instrument/Upload.h"
#include "storage/Database.h"

using namespace tandrel;
using namespace tandrel::fuzz;

namespace {

// The base database's files, made once per process.
struct Base {
    Base() {
        const std::string path = FreshFolder("base") + "/base.tdf";
        std::string error;
        {
            CTandrelDoc doc;
            if (!WriteBaseDatabase(doc, path, error)) {
                std::fprintf(stderr, "base database: %s\n", error.c_str());
                std::abort();
            }
            doc.Close();
            CTandrelDoc again;
            FUZZ_CHECK(again.Open(path));
            dataSets = LiveDataSets(again);
            FUZZ_CHECK(!dataSets.empty());
        }
        for (const std::string& name : DatabaseFiles(path)) files.push_back(ReadBytes(name));
    }
    FileSet files;
    std::vector<ObjectKey> dataSets;
};

const Base& TheBase() {
    static const Base base;
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Base& base = TheBase();
    const std::string folder = FreshFolder("upload");
    const std::string path = folder + "/fuzz.tdf";
    const std::vector<std::string> names = DatabaseFiles(path);
    for (size_t k = 0; k < names.size(); ++k) WriteBytes(names[k], base.files[k]);

    const std::string root = CardRoot(folder + "/card");
    std::filesystem::create_directories(root);
    const FileSet card = SplitFiles(data, size, kCardFileCount + 1);
    for (const CardFileSpec& spec : CardFileSet())
        WriteBytes(CardPath(root, spec.file), card[static_cast<size_t>(spec.file)]);
    WriteBytes(CardPath(root, kCardGlobalsFile), card[kCardFileCount]);
    if (!IsInstrumentCard(root)) return 0;

    CTandrelDoc doc;
    ApplyProgramRules(doc);
    FUZZ_CHECK(doc.Open(path));
    {
        UploadOptions options;
        options.temporaryParent = folder;
        // Half the inputs take the data of measures whose metering differs.
        const bool takeMismatched = size % 2 == 1;
        options.onMeteringMismatch = [&](const MeteringMismatch&) { return takeMismatched; };
        CLoadToDatabase upload(doc, options);
        if (upload.ReadInstrument(root) != 0) {
            upload.MergeIntoDatabase();
            FUZZ_CHECK(doc.Save());
        }
    }
    doc.Close();

    FUZZ_CHECK(doc.Open(path));
    for (const ObjectKey& k : base.dataSets)
        FUZZ_CHECK(doc.Find(Table::Data, k.glid, {k.ids[0], k.ids[1], k.ids[2], k.ids[3]}) != 0);
    doc.Close();
    return 0;
}
