// `sync` and `fleet`: a copy of the database on a PostgreSQL server, and the
// alarm list across every plant synced there.
#include <ostream>
#include <string>

#include "Commands.h"
#include "editing/DocumentRules.h"
#include "fleet/AlarmList.h"
#include "fleet/Sync.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {

int RunSync(const Arguments& args, std::ostream& out, std::ostream& err) {
    if (!args.has("--to")) throw UsageError("--to CONNINFO is required");
    fleet::SyncOptions options;
    options.conninfo = args.value("--to");
    if (args.has("--schema")) options.schema = args.value("--schema");
    options.samples = args.has("--samples");
    options.moved = args.has("--moved");
    if (!fleet::IsPlainIdentifier(options.schema))
        throw UsageError("--schema must be a plain identifier (a-z, 0-9, _), not '" +
                         options.schema + "'");
    if (fleet::IsServerSchema(options.schema)) {
        err << "sync: " << fleet::ServerSchemaRefusal(options.schema) << "\n";
        return kExitFailed;
    }
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(args.at(0))) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const fleet::SyncReport report = fleet::SyncDatabase(doc, options);
    doc.Close();
    if (!report.ok) {
        err << "sync: " << report.error << "\n";
        if (report.samePlantElsewhere) err << LoadString(str::kFleetSyncMovedHint) << "\n";
        return kExitFailed;
    }
    for (const std::string& line : report.SummaryLines()) out << line << "\n";
    return kExitOk;
}

int RunFleet(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string schema =
        args.has("--schema") ? args.value("--schema") : fleet::kDefaultSchema;
    if (!fleet::IsPlainIdentifier(schema))
        throw UsageError("--schema must be a plain identifier (a-z, 0-9, _), not '" + schema + "'");
    try {
        out << fleet::FormatAlarmTable(fleet::ReadAlarmList(args.at(0), schema));
    } catch (const fleet::PgError& e) {
        err << "fleet: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace tandrel::cli
