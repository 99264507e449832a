#pragma once
// The report commands of the ribbon and the tree's menus: what each builds
// (kind and scope) and when it can run.
#include <cstdint>
#include <optional>

#include "reports/ReportDocument.h"
#include "storage/ObjectKey.h"

namespace tandrel::gui {

struct ReportCommand {
    int id;
    ReportKind kind;
    ReportScope scope;
};

// The report command with this id; nothing for any other command.
std::optional<ReportCommand> FindReportCommand(int id);

// All of them, in the order of their ids.
const ReportCommand* ReportCommandsBegin();
const ReportCommand* ReportCommandsEnd();

// Whether the command can run with a database loaded or not and the tree's
// selected node of `selectedKind` (kNoSelection when none).
inline constexpr int kNoSelection = -1;
bool ReportCommandEnabled(int id, bool databaseLoaded, int selectedKind);

// The command that builds a report of `kind` for the selection: of the
// selected unit, point or measure, else of the whole database; the free-data
// and balancing reports have one command each.
int ReportCommandFor(ReportKind kind, int selectedKind);

// The key a report names its scope object with: the database's GLID alone for
// the whole database, else the selected node's key. A balancing report names
// the selected balancing job, and no job when another node is selected (its
// key would name a job that happens to share the point's ID).
ObjectKey ReportScopeKey(const ReportCommand& command, uint64_t databaseGlid, int selectedKind,
                         const ObjectKey& selectedKey);

}  // namespace tandrel::gui
