#include "reports/ReportCommands.h"

#include <algorithm>
#include <iterator>

#include "strings/CommandIds.h"

namespace tandrel::gui {
namespace {

using K = ReportKind;
using S = ReportScope;

constexpr ReportCommand kCommands[] = {
    {cmd::kReportUnitStatus, K::Status, S::Unit},
    {cmd::kReportUnitStructure, K::Structure, S::Unit},
    {cmd::kReportUnitData, K::Data, S::Unit},
    {cmd::kReportDbStructure, K::Structure, S::Database},
    {cmd::kReportDbStatus, K::Status, S::Database},
    {cmd::kReportDbData, K::Data, S::Database},
    {cmd::kReportPointStructure, K::Structure, S::Point},
    {cmd::kReportPointStatus, K::Status, S::Point},
    {cmd::kReportPointData, K::Data, S::Point},
    {cmd::kReportMeasureStructure, K::Structure, S::Measure},
    {cmd::kReportMeasureStatus, K::Status, S::Measure},
    {cmd::kReportMeasureData, K::Data, S::Measure},
    // A free-data report walks no unit; its scope number is the unit's.
    {cmd::kReportFreeData, K::FreeData, S::Unit},
    // Scope 1 of a balancing report is one balancing job.
    {cmd::kReportBalancing, K::Balancing, S::Point},
};

bool IsBalancingJob(int kind) {
    return kind == kNodeBalance || kind == kNodeFreeBalance;
}

}  // namespace

std::optional<ReportCommand> FindReportCommand(int id) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [id](const ReportCommand& c) { return c.id == id; });
    if (it == std::end(kCommands)) return std::nullopt;
    return *it;
}

const ReportCommand* ReportCommandsBegin() {
    return std::begin(kCommands);
}
const ReportCommand* ReportCommandsEnd() {
    return std::end(kCommands);
}

bool ReportCommandEnabled(int id, bool databaseLoaded, int selectedKind) {
    const std::optional<ReportCommand> c = FindReportCommand(id);
    if (!c || !databaseLoaded) return false;
    if (c->kind == K::Balancing) return true;  // it stands only where a job is selected
    if (c->kind == K::FreeData)
        return selectedKind == kNodeFreeDataRoot || selectedKind == kNodeFreeDataSet;
    switch (c->scope) {
        case S::Database:
            return true;
        case S::Unit:
            return selectedKind == kNodeUnit;
        case S::Point:
            return selectedKind == kNodePoint;
        case S::Measure:
            return selectedKind == kNodeMeasure;
    }
    return false;
}

int ReportCommandFor(ReportKind kind, int selectedKind) {
    if (kind == K::FreeData) return cmd::kReportFreeData;
    if (kind == K::Balancing) return cmd::kReportBalancing;
    S scope = S::Database;
    if (selectedKind == kNodeUnit) scope = S::Unit;
    if (selectedKind == kNodePoint) scope = S::Point;
    if (selectedKind == kNodeMeasure) scope = S::Measure;
    for (const ReportCommand& c : kCommands)
        if (c.kind == kind && c.scope == scope) return c.id;
    return 0;
}

ObjectKey ReportScopeKey(const ReportCommand& command, uint64_t databaseGlid, int selectedKind,
                         const ObjectKey& selectedKey) {
    ObjectKey key{};
    key.glid = databaseGlid;
    if (command.scope == S::Database) return key;  // all IDs 0
    if (command.kind == K::Balancing && !IsBalancingJob(selectedKind)) {
        for (int slot = 0; slot < 6; ++slot) key.ids[slot] = kNoId;
        return key;
    }
    return selectedKey;
}

}  // namespace tandrel::gui
