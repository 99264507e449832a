/*
 * Runs the severity-zones command. The router enables it when a unit, or a point group, point,
 * measure or data set under one, is selected in a saved database. When run, editSeverityZones
 * finds the unit, loads its zone class and shows it in ZoneDialog, then saves the choice under the
 * database path and logs it. It can also apply levels from the zones, and it reshows the view.
 * ZoneDialog offers group 1 or 2, a support kind that includes none, and a box to apply the
 * levels.
 */
#include "zones/ZoneCommands.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analysis/SeverityZones.h"
#include "common/CommandRouter.h"
#include "common/DialogButtons.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/DocumentStore.h"
#include "editing/StructureEditing.h"
#include "platform/CodePage1251.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

class ZoneDialog {
  public:
    // Group 1 is checked only when the current class has group 1, so when there is no class, group
    // 2 is shown. Support shows none when there is no class, else flexible or rigid from the
    // class's flag.
    ZoneDialog(QWidget* parent, const QString& unit, const std::optional<ZoneClass>& current)
        : m_dialog(parent) {
        m_dialog.setObjectName(QStringLiteral("zoneDialog"));
        m_dialog.setWindowTitle(TrF(str::kZoneDialogTitle, ToUtf8(unit).c_str()));
        auto* layout = new QVBoxLayout(&m_dialog);
        auto* form = new QFormLayout;
        m_group1 = Radio(QStringLiteral("zoneGroup1"), Tr(str::kZoneGroup1), m_groups);
        m_group2 = Radio(QStringLiteral("zoneGroup2"), Tr(str::kZoneGroup2), m_groups);
        auto* groups = new QVBoxLayout;
        groups->addWidget(m_group1);
        groups->addWidget(m_group2);
        form->addRow(Tr(str::kZoneGroup) + u':', groups);
        m_none = Radio(QStringLiteral("zoneNone"), Tr(str::kZoneNone), m_supports);
        m_rigid = Radio(QStringLiteral("zoneRigid"), Tr(str::kZoneRigid), m_supports);
        m_flexible = Radio(QStringLiteral("zoneFlexible"), Tr(str::kZoneFlexible), m_supports);
        auto* supports = new QVBoxLayout;
        supports->addWidget(m_none);
        supports->addWidget(m_rigid);
        supports->addWidget(m_flexible);
        form->addRow(Tr(str::kZoneSupport) + u':', supports);
        layout->addLayout(form);
        m_levels = new QCheckBox(Tr(str::kZoneApplyLevels), &m_dialog);
        m_levels->setObjectName(QStringLiteral("zoneApplyLevels"));
        layout->addWidget(m_levels);
        (current && current->group == 1 ? m_group1 : m_group2)->setChecked(true);
        (!current ? m_none : current->flexible ? m_flexible : m_rigid)->setChecked(true);
        // Without a class there is nothing to take the levels from.
        const auto follow = [this] {
            m_levels->setEnabled(!m_none->isChecked());
            m_group1->setEnabled(!m_none->isChecked());
            m_group2->setEnabled(!m_none->isChecked());
        };
        // toggled fires both when none is chosen and when another support button replaces it in
        // the exclusive group, so the group buttons and the levels box are disabled exactly while
        // none is checked. The direct call that follows sets the initial state.
        QObject::connect(m_none, &QRadioButton::toggled, &m_dialog, follow);
        follow();
        AddDialogButtons(m_dialog, layout);
    }

    bool run() { return RunDialog(m_dialog) == QDialog::Accepted; }

    // Choosing none yields no class; otherwise the class holds group 1 or 2, with flexible true
    // and rigid false.
    std::optional<ZoneClass> zoneClass() const {
        if (m_none->isChecked()) return std::nullopt;
        return ZoneClass{m_group1->isChecked() ? 1 : 2, m_flexible->isChecked()};
    }
    // A box left ticked but disabled by choosing none does not count.
    bool applyLevels() const { return m_levels->isEnabled() && m_levels->isChecked(); }

  private:
    // The button is parented to the dialog, which owns it, and is added to the group that makes
    // its choice exclusive.
    QRadioButton* Radio(const QString& name, const QString& text, QButtonGroup& group) {
        auto* button = new QRadioButton(text, &m_dialog);
        button->setObjectName(name);
        group.addButton(button);
        return button;
    }

    QDialog m_dialog;
    QButtonGroup m_groups, m_supports;
    QRadioButton *m_group1, *m_group2, *m_none, *m_rigid, *m_flexible;
    QCheckBox* m_levels;
};

}  // namespace

// The label of "Severity zones..." (its string has no name of its own).
constexpr unsigned kSeverityZonesLabel = 5061;

ZoneCommands::ZoneCommands(CommandRouter& router, const CommandContext& context)
    : m_context(context) {
    router.declare({
        .spec = {cmd::kSeverityZones, "", kSeverityZonesLabel, CommandArea::Analysis,
                 "alarm-levels", "", false},
        .run = [this] { editSeverityZones(); },
        // A unit of a saved database, or a node under one.
        .enabled =
            [](const CommandContext& c) {
                // The command is enabled only for a loaded document that has a file path and a
                // selected node of one of the five kinds. The unit must also be found by FindUnit
                // from the node key's first id and glid; a result of 0 means no unit.
                const auto node = c.selectedNode();
                if (!c.doc->IsLoaded() || c.doc->Path().empty() || !node) return false;
                const int k = node->kind;
                return (k == kNodeUnit || k == kNodePointGroup || k == kNodePoint ||
                        k == kNodeMeasure || k == kNodeDataSet) &&
                       FindUnit(*c.doc, UnitRef(node->key.ids[0], node->key.glid)) != 0;
            },
    });
}

// The node and unit are looked up again, and the method returns quietly when they are gone.
// Cancelling the dialog saves nothing, and a failed save shows the error text and stops before the
// log and the levels.
void ZoneCommands::editSeverityZones() {
    CTandrelDoc& doc = m_context.document();
    QWidget* window = m_context.window;
    const auto node = m_context.selectedNode();
    if (!node) return;
    const uint16_t unit = node->key.ids[0];
    const uint32_t unitIndex = FindUnit(doc, UnitRef(unit, node->key.glid));
    if (!unitIndex) return;
    const std::string db = doc.Path();
    const std::string name =
        cp1251::ToUtf8(ReadText(doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->name));
    ZoneDialog dialog(window, FromUtf8(name), LoadZoneClass(db, unit));
    if (!dialog.run()) return;
    const std::optional<ZoneClass> zone = dialog.zoneClass();
    std::string error;
    if (!SaveZoneClass(db, unit, zone, &error)) {
        ShowError(window, TrF(str::kZoneNotSaved, error.c_str()));
        return;
    }
    doc.Log(LogFormat("Set severity zones of agregat '%s': %s", name.c_str(),
                      zone ? ZoneClassCode(*zone).c_str() : "none"),
            2);
    // Levels are applied only when a class is chosen and the box is ticked; an empty result brings
    // a warning that names the unit number.
    if (zone && dialog.applyLevels()) {
        const std::vector<ZoneLevelsResult> levels = ApplyZoneLevels(doc, unit, *zone);
        if (levels.empty()) ShowWarning(window, TrF(str::kZoneNoMeasures, unsigned{unit}));
    }
    // The value texts, statuses and the trend's bands follow the class.
    m_context.reshow();
}

}  // namespace tandrel::gui
