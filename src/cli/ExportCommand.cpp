// tandrel-cli export: the data of one data set (both channels of its
// recording) as the clipboard text of the desktop program, or written as CSV
// or universal-file records.
#include <algorithm>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "analysis/AnalysisLoading.h"
#include "analysis/DataExport.h"
#include "analysis/Uff58.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "platform/FileIo.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

struct DataSetIds {
    uint16_t unit, point, measure, dataSet;
};

bool Matches(const DataRecord& d, Glid glid, bool anyGlid, uint16_t unit, uint16_t point,
             uint16_t measure, uint16_t dataSet) {
    return d.hdr.valid != 0 && (anyGlid || d.hdr.glid == glid) && d.hdr.slot[0] == unit &&
           d.hdr.slot[1] == point && d.hdr.slot[2] == measure && d.hdr.id == dataSet;
}

// The data records of the data set (one per recorded channel) and those of
// the recording made together with it on the linked point.
std::vector<uint32_t> RecordingIndexes(CTandrelDoc& doc, const DataSetIds& ids) {
    const uint32_t unitIndex = FindUnit(doc, ids.unit);
    // Free data has no unit record; its data sets are matched by IDs alone.
    const bool anyGlid = unitIndex == 0;
    const Glid glid = anyGlid ? 0 : doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    CTableFile& data = doc.table(Table::Data);
    std::vector<uint32_t> own;
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (d && Matches(*d, glid, anyGlid, ids.unit, ids.point, ids.measure, ids.dataSet))
            own.push_back(i);
    }
    std::vector<uint32_t> all = own;
    for (uint32_t i : own) {
        const DataRecord linked = *data.Get<DataRecord>(i);
        if (!linked.hasLinked()) continue;
        for (uint32_t j = 1; j < data.count(); ++j) {
            const auto* d = data.Get<DataRecord>(j);
            if (d &&
                Matches(*d, linked.hdr.glid, false, ids.unit, linked.linkedPoint,
                        linked.linkedMeasure, linked.linkedDataSet) &&
                std::find(all.begin(), all.end(), j) == all.end())
                all.push_back(j);
        }
    }
    return all;
}

bool WriteFile(const std::string& path, const std::string& text, std::ostream& out,
               std::ostream& err) {
    int code = 0;
    if (!ReplaceFileContents(path, text.data(), text.size(), &code)) {
        err << FormatText(LoadString(str::kCannotWriteFile).c_str(), path.c_str(),
                          std::generic_category().message(code).c_str())
            << "\n";
        return false;
    }
    out << FormatText(LoadString(str::kExportWritten).c_str(), path.c_str()) << "\n";
    return true;
}

}  // namespace

int RunExport(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.at(0);
    const DataSetIds ids{ParseId(args.at(1), "UNIT"), ParseId(args.at(2), "POINT"),
                         ParseId(args.at(3), "MEASURE"), ParseId(args.at(4), "DATASET")};
    const bool toCsv = args.has("--csv"), toUff = args.has("--uff");
    if ((toCsv && args.value("--csv").empty()) || (toUff && args.value("--uff").empty()))
        throw UsageError("--csv and --uff need a file name");
    for (const char* option : {"--csv", "--uff"}) {
        if (!args.has(option)) continue;
        const std::string refused = OutputOverDatabaseProblem(path, args.value(option));
        if (!refused.empty()) {
            err << refused << "\n";
            return kExitFailed;
        }
    }

    CTandrelDoc doc;

    ApplyProgramRules(doc);
    if (!doc.Open(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const std::vector<uint32_t> indexes = RecordingIndexes(doc, ids);
    if (indexes.empty()) {
        err << FormatText(LoadString(str::kExportNoDataSet).c_str(), unsigned{ids.unit},
                          unsigned{ids.point}, unsigned{ids.measure}, unsigned{ids.dataSet})
            << "\n";
        doc.Close();
        return kExitFailed;
    }
    DrawState s;
    LoadRecordings(doc, indexes, s);

    // Everything is built before anything is written, so that a refused UFF
    // does not leave a CSV of a half-done export behind.
    const std::string csv = toCsv ? DataCsv(s, &doc) : std::string();
    const std::string uff = toUff ? Uff58(s, &doc) : std::string();
    const std::string text = !toCsv && !toUff ? DataText(s, &doc) : std::string();
    doc.Close();
    if (toUff && uff.empty()) {
        err << LoadString(str::kExportNothingForUff) << "\n";
        return kExitFailed;
    }
    if (!toCsv && !toUff) {
        out << text;
        return kExitOk;
    }
    if (toCsv && !WriteFile(args.value("--csv"), csv, out, err)) return kExitFailed;
    if (toUff && !WriteFile(args.value("--uff"), uff, out, err)) return kExitFailed;
    return kExitOk;
}

}  // namespace tandrel::cli
