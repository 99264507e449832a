#pragma once
// Builds a report from the open database. A report only reads: building one
// changes nothing in the database.
#include <functional>

#include "reports/ReportDocument.h"
#include "storage/ObjectKey.h"

namespace tandrel {

class CTandrelDoc;
class ProgramSettings;

// Called with a percentage 0..100 while a report grows.
using ReportProgress = std::function<void(int percent)>;

// kind/scope as the report commands give them; key names the scope object
// (for the whole database only its GLID is filled).
ReportDocument BuildReport(CTandrelDoc& doc, const ProgramSettings& settings, ReportKind kind,
                           ReportScope scope, const ObjectKey& key,
                           const ReportProgress& progress = {});

// The body of a balancing report (the job found from key at level 1), appended
// after the title and identification lines.
void AppendBalancingBody(CTandrelDoc& doc, const ObjectKey& key, ReportText& out);

}  // namespace tandrel
