// A database whose .tdf, track, tables and indexes come from the input
// (FuzzSupport.h; the files in the order of DatabaseFiles). It is opened as
// the programs open it; whatever the bytes, nothing may crash, and a
// database that opened opens again after it was closed, with as many live
// records in every table as before.
#include "FuzzSupport.h"
#include "editing/DocumentRules.h"
#include "storage/Database.h"

using namespace tandrel;
using namespace tandrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FreshFolder("database") + "/fuzz.tdf";
    const std::vector<std::string> names = DatabaseFiles(path);
    const FileSet files = SplitFiles(data, size, names.size());
    for (size_t k = 0; k < names.size(); ++k) WriteBytes(names[k], files[k]);

    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(path)) return 0;
    const std::vector<uint32_t> before = LiveCounts(doc);
    doc.Close();

    FUZZ_CHECK(doc.Open(path));
    FUZZ_CHECK(LiveCounts(doc) == before);
    doc.Close();
    return 0;
}
