#include "reports/ReportFeature.h"

#include <QApplication>

#include "common/CommandRouter.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportCommands.h"
#include "reports/ReportWindow.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// The labels run from 3316 in the order of the rows.
CommandSpec Report(int id, const char* symbol, unsigned label) {
    return {id, symbol, label, CommandArea::Reports, "report", "", false};
}

const CommandSpec kReports[] = {
    Report(cmd::kReportUnitStatus, "ID_PROTOCOL_AGREGAT_STATUS", 3316),
    Report(cmd::kReportUnitStructure, "ID_PROTOCOL_AGREGAT_STRUCTURE", 3317),
    Report(cmd::kReportUnitData, "ID_PROTOCOL_AGREGAT_DATA", 3318),
    Report(cmd::kReportDbStructure, "ID_PROTOCOL_DB_STRUCTURE", 3319),
    Report(cmd::kReportDbStatus, "ID_PROTOCOL_DB_STATUS", 3320),
    Report(cmd::kReportDbData, "ID_PROTOCOL_DB_DATA", 3321),
    Report(cmd::kReportPointStructure, "ID_PROTOCOL_POINT_STRUCTURE", 3322),
    Report(cmd::kReportPointStatus, "ID_PROTOCOL_POINT_STATUS", 3323),
    Report(cmd::kReportPointData, "ID_PROTOCOL_POINT_DATA", 3324),
    Report(cmd::kReportMeasureStructure, "ID_PROTOCOL_MEASURE_STRUCTURE", 3325),
    Report(cmd::kReportMeasureStatus, "ID_PROTOCOL_MEASURE_STATUS", 3326),
    Report(cmd::kReportMeasureData, "ID_PROTOCOL_MEASURE_DATA", 3327),
    Report(cmd::kReportFreeData, "ID_PROTOCOL_FREE_DATA", 3328),
    Report(cmd::kReportBalancing, "ID_PROTOCOL_BALANCE", 3329),
};

int SelectedKind(const CommandContext& context) {
    const std::optional<NodeInfo> node = context.selectedNode();
    return node ? int{node->kind} : kNoSelection;
}

}  // namespace

ReportFeature::ReportFeature(CommandRouter& router, const CommandContext& context,
                             ReportWindow& window)
    : m_context(context), m_window(window) {
    for (const CommandSpec& spec : kReports) {
        const int id = spec.id;
        router.declare({
            .spec = spec,
            .run = [this, id] { run(id); },
            .enabled =
                [id](const CommandContext& c) {
                    return ReportCommandEnabled(id, c.doc->IsLoaded(), SelectedKind(c));
                },
        });
    }
}

void ReportFeature::run(int id) {
    const std::optional<ReportCommand> command = FindReportCommand(id);
    if (!command) return;
    CTandrelDoc& doc = m_context.document();
    const std::optional<NodeInfo> node = m_context.selectedNode();
    const ObjectKey key = ReportScopeKey(*command, doc.glid(), SelectedKind(m_context),
                                         node ? node->key : ObjectKey{});
    // The window shows again once the new report is whole.
    if (m_window.isVisible()) m_window.hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = LoadString(str::kReportProgress);
    m_context.progress(0, text);
    ReportDocument report =
        BuildReport(doc, Settings(), command->kind, command->scope, key,
                    [this, &text](int percent) { m_context.progress(percent, text); });
    m_context.progress(101, {});
    QApplication::restoreOverrideCursor();
    m_window.ShowReport(std::move(report));
}

}  // namespace tandrel::gui
