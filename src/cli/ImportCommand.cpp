// tandrel-cli import: recordings made elsewhere (universal files, CSV, WAV,
// MATLAB files) into free data or a measure, or a trend CSV into an
// overall-level measure. Nothing is written when any part of the file is
// refused.
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "Commands.h"
#include "editing/DocumentRules.h"
#include "recordings_in/Recordings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

double ParsePositive(const std::string& text, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !std::isfinite(v) || v <= 0.0)
        throw UsageError(std::string(what) + " must be a positive number, not '" + text + "'");
    return v;
}

}  // namespace

int RunImport(const Arguments& args, std::ostream& out, std::ostream& err) {
    ImportRequest request;
    const std::string& path = args.at(0);
    request.path = args.at(1);
    const bool free = args.has("--free");
    if (free == args.has("--to")) throw UsageError("give either --free or --to UNIT/POINT/MEASURE");
    if (!free) {
        const std::string to = args.value("--to");
        const size_t a = to.find('/'), b = a == std::string::npos ? a : to.find('/', a + 1);
        if (b == std::string::npos || to.find('/', b + 1) != std::string::npos)
            throw UsageError("--to must be UNIT/POINT/MEASURE, not '" + to + "'");
        request.toFree = false;
        request.unit = ParseId(to.substr(0, a), "UNIT");
        request.point = ParseId(to.substr(a + 1, b - a - 1), "POINT");
        request.measure = ParseId(to.substr(b + 1), "MEASURE");
    }
    request.trend = args.has("--trend");
    request.variable = args.value("--variable");
    if (args.has("--rate")) request.rate = ParsePositive(args.value("--rate"), "--rate");
    if (args.has("--rpm")) request.rpm = ParsePositive(args.value("--rpm"), "--rpm");
    if (args.has("--unit")) {
        request.unitText = args.value("--unit");
        if (!ParseValueUnit(request.unitText))
            throw UsageError("--unit must be g, m/s2, mm/s or um, not '" + request.unitText + "'");
    }
    if (args.has("--time")) {
        request.start = ParseLocalTime(args.value("--time"));
        if (!request.start)
            throw UsageError("--time must be YYYY-MM-DD HH:MM:SS, not '" + args.value("--time") +
                             "'");
    }

    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const ImportResult result = ImportRecordings(doc, request);
    for (const std::string& note : result.notes) err << note << "\n";
    if (!result.ok) {
        err << result.error << "\n";
        // Nothing new is in the tables; a failed append leaves at most
        // records no data set owns, which the settings file need not follow.
        if (doc.IsModified()) doc.Save();
        doc.Close();
        return kExitFailed;
    }
    for (const ImportedDataSet& d : result.made)
        out << "DATASET " << d.unit << " " << d.point << " " << d.measure << " " << d.id << "\n";
    if (!doc.Save())
        err << FormatText(LoadString(str::kUploadNotSaved).c_str(), doc.LastError().c_str())
            << "\n";
    doc.Close();
    return kExitOk;
}

}  // namespace tandrel::cli
