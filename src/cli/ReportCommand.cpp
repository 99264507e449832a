// tandrel-cli report: the reports of the desktop program's report window,
// printed as plain text or written as RTF (or PDF). Building a report only
// reads the database.
#include <ostream>
#include <string>

#include "Commands.h"
#include "ReportPdf.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportWriters.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

struct KindWord {
    const char* word;
    ReportKind kind;
    size_t fewest, most;  // positional arguments, the database and the kind included
};

constexpr KindWord kKinds[] = {
    {"structure", ReportKind::Structure, 2, 5}, {"status", ReportKind::Status, 2, 5},
    {"data", ReportKind::Data, 2, 5},           {"free", ReportKind::FreeData, 2, 2},
    {"balancing", ReportKind::Balancing, 4, 4},
};

struct Scope {
    ReportScope scope = ReportScope::Database;
    ObjectKey key;
};

std::string NameAt(CTandrelDoc& doc, Table t, uint32_t index, size_t offset, size_t width) {
    const uint8_t* rec = doc.table(t).GetRecord(index);
    return rec ? ReadText(reinterpret_cast<const char*>(rec + offset), width) : std::string();
}

// The balancing job JOB of the free data holder: its jobs come from the
// instrument under any GLID. 0 when there is none.
uint32_t FindFreeBalance(CTandrelDoc& doc, uint16_t job) {
    CTableFile& jobs = doc.table(Table::Balance);
    for (uint32_t i = 1; i < jobs.count(); ++i) {
        const IndexEntry* e = jobs.GetIndexEntry(i);
        if (e && e->flags && e->ids[0] == kFreeDataUnit && e->ids[1] == job) return i;
    }
    return 0;
}

// The scope and key of the named objects; "" when all of them exist, else
// the message naming the first one that does not.
std::string ResolveScope(CTandrelDoc& doc, ReportKind kind, const uint16_t* ids, size_t count,
                         Scope& out) {
    out.key = ObjectKey{};
    out.key.glid = doc.glid();
    if (kind == ReportKind::FreeData) {
        out.scope = ReportScope::Unit;
        out.key.ids[0] = kFreeDataUnit;
        return {};
    }
    if (count == 0) return {};

    const uint16_t unit = ids[0];
    if (kind == ReportKind::Balancing) {
        out.scope = ReportScope::Point;
        uint32_t index = 0;
        if (unit == kFreeDataUnit) {
            index = FindFreeBalance(doc, ids[1]);
        } else if (const uint32_t u = FindUnit(doc, unit)) {
            const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(u)->hdr.glid;
            index = doc.Find(Table::Balance, glid, {unit, ids[1]});
        }
        if (!index)
            return FormatText(LoadString(str::kNoSuchBalance).c_str(), unsigned{unit},
                              unsigned{ids[1]});
        out.key.glid = doc.table(Table::Balance).GetIndexEntry(index)->glid;
        out.key.ids[0] = unit;
        out.key.ids[1] = ids[1];
        return {};
    }

    const uint32_t u = FindUnit(doc, unit);
    if (!u) return FormatText(LoadString(str::kNoSuchUnit).c_str(), unsigned{unit});
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(u)->hdr.glid;
    const std::string unitName = NameAt(doc, Table::Unit, u, offsetof(UnitRecord, name), kNameSize);
    out.key.glid = glid;
    out.key.ids[0] = unit;
    out.scope = ReportScope::Unit;
    if (count == 1) return {};

    const uint32_t p = doc.Find(Table::Point, glid, {unit, ids[1]});
    if (!p)
        return FormatText(LoadString(str::kNoSuchPoint).c_str(), unitName.c_str(),
                          unsigned{ids[1]});
    out.key.ids[1] = ids[1];
    out.scope = ReportScope::Point;
    if (count == 2) return {};

    if (!doc.Find(Table::Measure, glid, {unit, ids[1], ids[2]})) {
        const std::string pointName =
            NameAt(doc, Table::Point, p, offsetof(PointRecord, name), kNameSize);
        return FormatText(LoadString(str::kNoSuchMeasure).c_str(), unitName.c_str(),
                          pointName.c_str(), unsigned{ids[2]});
    }
    out.key.ids[2] = ids[2];
    out.scope = ReportScope::Measure;
    return {};
}

}  // namespace

int RunReport(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& word = args.at(1);
    const KindWord* kind = nullptr;
    for (const auto& k : kKinds)
        if (word == k.word) kind = &k;
    if (!kind)
        throw UsageError("unknown report '" + word +
                         "': structure, status, data, free or "
                         "balancing");
    const size_t given = args.positional().size();
    if (given < kind->fewest || given > kind->most)
        throw UsageError("wrong number of arguments for '" + word + "'");
    const char* names[] = {"UNIT", kind->kind == ReportKind::Balancing ? "JOB" : "POINT",
                           "MEASURE"};
    uint16_t ids[3] = {};
    for (size_t i = 2; i < given; ++i) ids[i - 2] = ParseId(args.at(i), names[i - 2]);
    const bool toRtf = args.has("--rtf"), toPdf = args.has("--pdf");
    if ((toRtf && args.value("--rtf").empty()) || (toPdf && args.value("--pdf").empty()))
        throw UsageError("--rtf and --pdf need a file name");
    for (const char* option : {"--rtf", "--pdf"}) {
        if (!args.has(option)) continue;
        const std::string refused = OutputOverDatabaseProblem(args.at(0), args.value(option));
        if (!refused.empty()) {
            err << refused << "\n";
            return kExitFailed;
        }
    }

    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(args.at(0))) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    Scope scope;
    const std::string missing = ResolveScope(doc, kind->kind, ids, given - 2, scope);
    if (!missing.empty()) {
        err << missing << "\n";
        doc.Close();
        return kExitFailed;
    }
    const ReportDocument report = BuildReport(doc, Settings(), kind->kind, scope.scope, scope.key);
    doc.Close();

    if (!toRtf && !toPdf) {
        out << ReportPlainText(report) << "\n";
        return kExitOk;
    }
    // The PDF first: a build that cannot write one refuses before any file is written.
    if (toPdf) {
        const int code = WritePdfReport(report, args.value("--pdf"), out, err);
        if (code != kExitOk) return code;
    }
    if (toRtf) {
        const std::string path = args.value("--rtf");
        const std::string error = SaveReportFile(path, ReportRtfWithPictures(report));
        if (!error.empty()) {
            err << error << "\n";
            return kExitFailed;
        }
        out << FormatText(LoadString(str::kReportWritten).c_str(), path.c_str()) << "\n";
    }
    return kExitOk;
}

}  // namespace tandrel::cli
