#pragma once
// The report builder with a choice of how it finds the children of a unit,
// point or measure. The program always walks the key index; the plain scan
// of whole tables is kept as the reference that the index walk must equal
// (tests) and as the yardstick of its speed (benchmarks).
#include "reports/ReportBuilder.h"

namespace tandrel::report_detail {

enum class ChildWalk {
    KeyIndex,   // the groups of the tables' key index, in table order
    TableScan,  // every record of the child table, tested against its parent
};

ReportDocument BuildReport(CTandrelDoc& doc, const ProgramSettings& settings, ReportKind kind,
                           ReportScope scope, const ObjectKey& key, const ReportProgress& progress,
                           ChildWalk walk);

}  // namespace tandrel::report_detail
