// The page of a measure: its names and links, then the parameter rows that
// the typical measures dialog shows too; Save brings the measure into line
// with its point, its typical measure and its linked twin.
#include <QTreeWidgetItem>
#include <cstring>

#include "common/GuiText.h"
#include "common/Messages.h"
#include "common/PropertyGrid.h"
#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "editing/ObjectSaving.h"
#include "navigation/DatabaseTreeRules.h"
#include "properties/MeasureParameterRows.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {}  // namespace

// Builds the page from the edit copy, which is first brought into line with
// the rules, so that a change of type or range shows its presets at once.
void PropertyPane::loadMeasurePage() {
    if (m_doc) m_doc->Log("Load/Reload measure parameters", 2);
    const bool hasPoint = m_pointIndex != 0;
    MakeMeasureConsistent(m_measure, hasPoint ? &m_point : nullptr);
    m_grid->clearProperties();
    m_bindings.clear();

    MeasureRecord& m = m_measure;
    QString typical;
    const uint16_t ref = m.typicalMeasure();
    if (m_doc && ref != 0 && ref != kNoId)
        if (const auto* t = m_doc->table(Table::Favorite).Get<MeasureRecord>(ref))
            typical = FromUtf8(ReadText(t->name));
    PropertyRows rows = {
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kCreatedHelp,
                 [&m] { return FromUtf8(StampLabel(m.hdr.stamp)); }),
        ShownRow(str::kTypicalMeasure, str::kTypicalMeasureHelp, [typical] { return typical; }),
        ShownRow(str::kDataSets, str::kDataSetsHelp,
                 [&m] { return QString::number(m.dataSetCount); }),
        IdentifierRow(str::kIdentifier, str::kIdentifierHelp, m.name, kNameSize),
        TextRow(str::kDescription, str::kDescriptionHelp, m.description, kDescriptionSize),
    };
    if (m.linkedPoint != kNoId && m.linkedMeasure != kNoId && m_doc) {
        QString linked = Tr(str::kLinkNotFound);
        const uint64_t glid = m.hdr.glid;
        const uint16_t unit = m.hdr.slot[0];
        const uint32_t p = m_doc->Find(Table::Point, glid, {unit, m.linkedPoint});
        const uint32_t t =
            m_doc->Find(Table::Measure, glid, {unit, m.linkedPoint, m.linkedMeasure});
        if (p && t)
            linked = FromUtf8(ReadText(m_doc->table(Table::Point).Get<PointRecord>(p)->name)) +
                     QStringLiteral(" / ") +
                     FromUtf8(ReadText(m_doc->table(Table::Measure).Get<MeasureRecord>(t)->name));
        rows.push_back(
            ShownRow(str::kLinkedMeasure, str::kLinkedMeasureHelp, [linked] { return linked; }));
    }
    QTreeWidgetItem* main = addRows(rows);

    MeasureRowsContext context;
    context.pointKind = hasPoint ? m_point.kind : uint8_t{kPointVibration};
    context.stored = &m_stored;
    context.point = hasPoint ? &m_point : nullptr;
    AddMeasureParameterRows(*m_grid, main, m, context, [this](int id, MeasureBinding b) {
        bindRow(id, [this, b = std::move(b)](const QVariant& v) { return b(m_measure, v); });
    });
    m_grid->expandGroups();
}

bool PropertyPane::saveMeasure() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveMeasure(*m_doc, m_measureIndex, m_measure, m_pointIndex,
                                        m_pointIndex ? &m_point : nullptr);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(str::kMeasureNotUnique));
    if (out != SaveOutcome::Saved) return false;
    m_stored = m_measure;
    return true;
}

}  // namespace tandrel::gui
