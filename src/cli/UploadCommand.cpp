// tandrel-cli upload: the recordings on an instrument card into the database,
// as "To upload data" of the desktop program with the named units ticked.
// The card is read only through private copies; its files never change. A
// measure whose metering parameters on the card differ from the database's
// is reported on standard error and its data are left out, unless
// --take-mismatched answers the question the other way.
#include <ostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "editing/DocumentRules.h"
#include "instrument/Detection.h"
#include "instrument/Upload.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

// A unit named on the command line: its ID, or "free" for the free data.
struct Wanted {
    std::string word;
    uint16_t id;
};

// Lines of the report end in CR LF, as the log window shows them; a
// terminal wants LF alone.
std::string WithNewlines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

}  // namespace

int RunUpload(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& path = args.at(0);
    const std::string root = CardRoot(args.at(1));
    std::vector<Wanted> wanted;
    for (size_t k = 2; k < args.positional().size(); ++k) {
        const std::string& word = args.at(k);
        wanted.push_back({word, word == "free" ? kFreeDataUnit : ParseId(word, "UNIT")});
    }
    const bool takeMismatched = args.has("--take-mismatched");

    if (!IsInstrumentCard(root)) {
        err << LoadString(str::kUploadNoInstrumentText) << "\n";
        return kExitFailed;
    }
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }

    UploadOptions options;
    options.onMeteringMismatch = [&](const MeteringMismatch& m) {
        err << FormatText(LoadString(str::kUploadMismatchAt).c_str(), m.message.c_str(),
                          m.unit.c_str(), m.point.c_str(), m.measure.c_str())
            << "\n";
        return takeMismatched;
    };
    CLoadToDatabase upload(doc, options);
    const size_t listed = upload.ReadInstrument(root);
    if (listed == 0) {
        // A card that could not be read, or one without anything for this database.
        err << (upload.error().empty() ? LoadString(str::kUploadNothingText) : upload.error())
            << "\n";
        doc.Close();
        return kExitFailed;
    }
    if (!wanted.empty()) {
        for (UploadUnit& u : upload.units()) u.takeData = u.takeBalancing = false;
        for (const Wanted& w : wanted) {
            bool found = false;
            for (UploadUnit& u : upload.units())
                if (u.key.ids[0] == w.id) u.takeData = u.takeBalancing = found = true;
            if (!found) {
                err << FormatText(LoadString(str::kUploadUnitNotListed).c_str(), w.word.c_str())
                    << "\n";
                doc.Close();
                return kExitFailed;
            }
        }
    }

    const UploadResult result = upload.MergeIntoDatabase();
    if (result.refused) {
        // Nothing changed (no room on the disk): nothing to report or save.
        err << result.error << "\n";
        doc.Close();
        return kExitFailed;
    }
    out << WithNewlines(result.report);
    if (!result.ok) err << result.error << "\n";
    // The tables are on the disk already; the settings file only follows them.
    // When it cannot be written after a complete upload, that is a warning.
    if (!doc.Save())
        err << (result.ok
                    ? FormatText(LoadString(str::kUploadNotSaved).c_str(), doc.LastError().c_str())
                    : doc.LastError())
            << "\n";
    doc.Close();
    return result.ok ? kExitOk : kExitFailed;
}

}  // namespace tandrel::cli
