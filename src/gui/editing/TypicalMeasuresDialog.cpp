/*
 * Edits typical measures and applies them to points in one dialog that writes to the document as
 * it goes. The left tree lists units with their points and measures, where points can be ticked.
 * The middle tree lists typical measures, each with a tick, and its current item's name,
 * description and parameters are edited on the right-hand page. Each edit passes through
 * afterEdit, which shows refusals, marks the dialog changed and refills the trees, and refills
 * keep the user's ticks. "Add" applies the ticked typical measures to the ticked points and is
 * enabled only when both sides have a tick.
 */
#include "editing/TypicalMeasuresDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "common/Messages.h"
#include "common/PropertyGrid.h"
#include "editing/IdentDialog.h"
#include "editing/MeasureRules.h"
#include "navigation/DatabaseTreeRules.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/ObjectKey.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Stored under kKindRole to tell apart the levels of the point tree; kIndexRole holds the table
// record index of the unit, point, measure or typical measure.
enum NodeKind { kUnitItem = 1, kPointItem = 2, kMeasureItem = 3 };
constexpr int kIndexRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

QTreeWidget* MakeTree(const QString& heading, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderLabel(heading);
    tree->setIconSize(QSize(25, 25));
    tree->setMinimumWidth(240);
    return tree;
}

// Only records whose valid field is 1 are listed.
bool IsLive(const RecordHeader& h) {
    return h.valid == 1;
}

}  // namespace

// A unitFilter of 0 lists every live unit except the free data unit; any other value lists only
// the unit with that id.
CFavoriteDlg::CFavoriteDlg(CTandrelDoc& doc, uint16_t unitFilter, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_unitFilter(unitFilter) {
    setWindowTitle(Tr(str::kTypicalMeasuresCaption));

    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    // Points, with their select buttons below.
    auto* pointsColumn = new QVBoxLayout;
    m_points = MakeTree(Tr(str::kTypicalPointsHeading), this);
    pointsColumn->addWidget(m_points, 1);
    auto* pointButtons = new QHBoxLayout;
    auto* pointsAll = new QPushButton(Tr(str::kChoiceSelectAll), this);
    auto* pointsNone = new QPushButton(Tr(str::kChoiceDeselectAll), this);
    pointButtons->addWidget(pointsAll);
    pointButtons->addWidget(pointsNone);
    pointsColumn->addLayout(pointButtons);
    columns->addLayout(pointsColumn, 1);

    m_add = new QPushButton(Tr(str::kTypicalAddButton), this);
    m_add->setToolTip(Tr(str::kTypicalAddTip));
    columns->addWidget(m_add, 0, Qt::AlignVCenter);

    // The typical measures, with theirs.
    auto* typicalColumn = new QVBoxLayout;
    m_typical = MakeTree(Tr(str::kTypicalMeasuresCaption), this);
    m_typical->setRootIsDecorated(false);
    typicalColumn->addWidget(m_typical, 1);
    auto* typicalButtons = new QHBoxLayout;
    auto* typicalAll = new QPushButton(Tr(str::kChoiceSelectAll), this);
    auto* typicalNone = new QPushButton(Tr(str::kChoiceDeselectAll), this);
    typicalButtons->addWidget(typicalAll);
    typicalButtons->addWidget(typicalNone);
    typicalColumn->addLayout(typicalButtons);
    columns->addLayout(typicalColumn, 2);

    // The chosen typical measure's parameters.
    auto* page = new QGroupBox(Tr(str::kTypicalParametersHeading), this);
    auto* form = new QFormLayout(page);
    m_name = new QLineEdit(page);
    m_description = new QLineEdit(page);
    m_grid = new PropertyGrid(page);
    m_grid->setObjectName(QStringLiteral("typicalParameterGrid"));
    m_grid->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), font()));
    form->addRow(Tr(str::kIdentifier), m_name);
    form->addRow(Tr(str::kDescription), m_description);
    form->addRow(m_grid);
    page->setMinimumWidth(340);
    columns->addWidget(page, 2);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(Tr(str::kCancel), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, [this] { addChecked(); });
    connect(pointsAll, &QPushButton::clicked, this, [this] { setAllChecked(m_points, true); });
    connect(pointsNone, &QPushButton::clicked, this, [this] { setAllChecked(m_points, false); });
    connect(typicalAll, &QPushButton::clicked, this, [this] { setAllChecked(m_typical, true); });
    connect(typicalNone, &QPushButton::clicked, this, [this] { setAllChecked(m_typical, false); });
    // Any tick change in either tree recomputes whether Add may be pressed.
    connect(m_points, &QTreeWidget::itemChanged, this, [this] { updateAdd(); });
    connect(m_typical, &QTreeWidget::itemChanged, this, [this] { updateAdd(); });
    // Changing the current typical measure loads its page. Refills set the current item with
    // signals blocked and under m_refilling, so no page load happens while a refill is under way.
    connect(m_typical, &QTreeWidget::currentItemChanged, this, [this] { onSelection(); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { commitName(); });
    connect(m_description, &QLineEdit::editingFinished, this, [this] { commitDescription(); });
    connect(m_grid, &PropertyGrid::valueChanged, this,
            [this](int id, const QVariant& value) { commitParameter(id, value); });

    // Both trees are filled before updateAdd, which reads their ticks.
    fillPoints();
    fillTypical(std::nullopt);
    loadPage();
    updateAdd();
    resize(1280, 620);
}

// Searches the top level linearly by stored record index and returns nullptr when the record is no
// longer listed.
QTreeWidgetItem* CFavoriteDlg::typicalItem(uint32_t recordIndex) const {
    for (int i = 0; i < m_typical->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_typical->topLevelItem(i);
        if (item->data(0, kIndexRole).toUInt() == recordIndex) return item;
    }
    return nullptr;
}

// Searches only the point level under each unit, so a measure's index never matches.
QTreeWidgetItem* CFavoriteDlg::pointItem(uint32_t recordIndex) const {
    for (int u = 0; u < m_points->topLevelItemCount(); ++u) {
        QTreeWidgetItem* unit = m_points->topLevelItem(u);
        for (int p = 0; p < unit->childCount(); ++p)
            if (unit->child(p)->data(0, kIndexRole).toUInt() == recordIndex) return unit->child(p);
    }
    return nullptr;
}

// Only point ticks are saved and restored, by record index; a point that no longer exists simply
// loses its tick.
void CFavoriteDlg::fillPoints() {
    // Ticks survive a refill, so that an edit does not undo the user's choice.
    QSet<uint32_t> ticked;
    for (int u = 0; u < m_points->topLevelItemCount(); ++u) {
        QTreeWidgetItem* unit = m_points->topLevelItem(u);
        for (int p = 0; p < unit->childCount(); ++p)
            if (unit->child(p)->checkState(0) == Qt::Checked)
                ticked.insert(unit->child(p)->data(0, kIndexRole).toUInt());
    }

    // Signals stay blocked while the items are built, so setting check states does not run
    // updateAdd once per item.
    const QSignalBlocker blocker(m_points);
    m_points->clear();
    CTableFile& units = m_doc.table(Table::Unit);
    CTableFile& points = m_doc.table(Table::Point);
    CTableFile& measures = m_doc.table(Table::Measure);
    // Record indices start at 1 in every table walked here.
    for (uint32_t u = 1; u < units.count(); ++u) {
        const auto* unit = units.Get<UnitRecord>(u);
        if (!unit || !IsLive(unit->hdr) || unit->hdr.id == kFreeDataUnit) continue;
        if (m_unitFilter != 0 && unit->hdr.id != m_unitFilter) continue;
        auto* unitItem = new QTreeWidgetItem(m_points);
        unitItem->setText(0, FromUtf8(ShownText(unit->name)));
        unitItem->setIcon(0, TreePictureIcon(1));
        unitItem->setData(0, kIndexRole, u);
        unitItem->setData(0, kKindRole, kUnitItem);
        // A unit's state comes from its points, so one ticked point out of three leaves the unit
        // partly checked, and updateAdd counts that as a tick.
        unitItem->setFlags(unitItem->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        unitItem->setCheckState(0, Qt::Unchecked);
        for (uint32_t p = 1; p < points.count(); ++p) {
            const auto* point = points.Get<PointRecord>(p);
            // Each level scans its whole table and keeps the live records whose glid and slots
            // name the parent: a point needs slot[0] equal to the unit id, and a measure also
            // needs slot[1] equal to the point id.
            if (!point || !IsLive(point->hdr) || point->hdr.glid != unit->hdr.glid ||
                point->hdr.slot[0] != unit->hdr.id)
                continue;
            auto* pointItem = new QTreeWidgetItem(unitItem);
            pointItem->setText(0, FromUtf8(ShownText(point->name)));
            pointItem->setIcon(0, TreePictureIcon(PointPicture(point->kind, point->direction)));
            pointItem->setData(0, kIndexRole, p);
            pointItem->setData(0, kKindRole, kPointItem);
            pointItem->setFlags(pointItem->flags() | Qt::ItemIsUserCheckable);
            pointItem->setCheckState(0, ticked.contains(p) ? Qt::Checked : Qt::Unchecked);
            for (uint32_t m = 1; m < measures.count(); ++m) {
                const auto* measure = measures.Get<MeasureRecord>(m);
                if (!measure || !IsLive(measure->hdr) || measure->hdr.glid != unit->hdr.glid ||
                    measure->hdr.slot[0] != unit->hdr.id || measure->hdr.slot[1] != point->hdr.id)
                    continue;
                // Measures get no check box; they only show what each point already has.
                auto* measureItem = new QTreeWidgetItem(pointItem);
                measureItem->setText(0, FromUtf8(ShownText(measure->name)));
                measureItem->setIcon(0, TreePictureIcon(MeasurePicture(measure->descriptor)));
                measureItem->setData(0, kIndexRole, m);
                measureItem->setData(0, kKindRole, kMeasureItem);
            }
        }
    }
    m_points->expandAll();
    m_points->setCurrentItem(nullptr);
}

// select names the record to make current again; the typical measures' ticks are kept across the
// refill by record index.
void CFavoriteDlg::fillTypical(std::optional<uint32_t> select) {
    QSet<uint32_t> ticked;
    for (int i = 0; i < m_typical->topLevelItemCount(); ++i)
        if (m_typical->topLevelItem(i)->checkState(0) == Qt::Checked)
            ticked.insert(m_typical->topLevelItem(i)->data(0, kIndexRole).toUInt());

    // m_refilling makes onSelection ignore selection changes while the list is rebuilt, in
    // addition to the signal blocker.
    m_refilling = true;
    {
        const QSignalBlocker blocker(m_typical);
        m_typical->clear();
        CTableFile& favorites = m_doc.table(Table::Favorite);
        for (const TypicalMeasureItem& t : ReadTypicalMeasures(m_doc)) {
            auto* item = new QTreeWidgetItem(m_typical);
            item->setText(0, FromUtf8(TypicalMeasureLabel(t)));
            // A typical measure whose record cannot be read from the Favorite table gets no icon.
            if (const auto* record = favorites.Get<MeasureRecord>(t.index))
                item->setIcon(0, TreePictureIcon(MeasurePicture(record->descriptor)));
            item->setData(0, kIndexRole, t.index);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, ticked.contains(t.index) ? Qt::Checked : Qt::Unchecked);
        }
        // The current item is restored without signals, so m_current stays as it was instead of
        // being set by onSelection.
        m_typical->setCurrentItem(select ? typicalItem(*select) : nullptr);
    }
    m_refilling = false;
    // If the selected record has gone, m_current is cleared so the next page load shows nothing.
    if (select && !typicalItem(*select)) m_current.reset();
}

// The rows are built from a copy made consistent as the core will store
// it; every change then goes to the record itself (commitParameter).
void CFavoriteDlg::loadPage() {
    // With no current record, or a missing one, the fields are cleared and disabled and the grid
    // stays empty.
    const MeasureRecord* record =
        m_current ? m_doc.table(Table::Favorite).Get<MeasureRecord>(*m_current) : nullptr;
    // Signals are blocked while the fields are filled, so loading values does not commit them
    // back.
    const QSignalBlocker b1(m_name), b2(m_description), b3(m_grid);
    m_name->setEnabled(record != nullptr);
    m_description->setEnabled(record != nullptr);
    m_grid->clearProperties();
    m_rowBindings.clear();
    if (!record) {
        m_name->clear();
        m_description->clear();
        return;
    }
    m_name->setText(FromUtf8(ReadText(record->name)));
    m_description->setText(FromUtf8(ReadText(record->description)));
    MeasureRecord shown = *record;
    MakeMeasureConsistent(shown, nullptr);
    MeasureRowsContext context;
    context.typical = true;
    QTreeWidgetItem* main = m_grid->addGroup(Tr(str::kMainGroup));
    AddMeasureParameterRows(*m_grid, main, shown, context, [this](int id, MeasureBinding b) {
        // Bindings are kept by row id, and the vector grows as needed: a first binding for id 5
        // resizes an empty vector to 6 entries. Gaps stay empty and are rejected by
        // commitParameter.
        if (static_cast<int>(m_rowBindings.size()) <= id) m_rowBindings.resize(id + 1);
        m_rowBindings[id] = std::move(b);
    });
    m_grid->expandGroups();
}

void CFavoriteDlg::onSelection() {
    // Ignores changes caused by a refill, which restores the current item itself.
    if (m_refilling) return;
    QTreeWidgetItem* item = m_typical->currentItem();
    if (item)
        m_current = item->data(0, kIndexRole).toUInt();
    else
        m_current.reset();
    loadPage();
    updateAdd();
}

// On a refusal, restore reloads the page so the stored values replace what the user typed. A
// success that changed nothing returns early without marking the dialog changed.
void CFavoriteDlg::afterEdit(const TypicalEditResult& result, bool restore) {
    if (!result.ok) {
        ShowError(this, FromUtf8(result.error));
        if (restore) loadPage();
        return;
    }
    if (!result.changed) return;
    m_changed = true;
    // Measures made from it follow its kind, and so do their pictures.
    if (result.measuresUsing != 0 && result.kindChanged) fillPoints();
    // The typical list is refilled with the same record current, which updates its label, and the
    // page is rebuilt from the stored record.
    fillTypical(m_current);
    loadPage();
}

void CFavoriteDlg::commitName() {
    // m_committing stops a second commit when showing an error takes focus from the field and the
    // field finishes editing again.
    if (!m_current || m_committing) return;
    const MeasureRecord* record = m_doc.table(Table::Favorite).Get<MeasureRecord>(*m_current);
    // Text that matches the stored name is not sent to the core, so leaving the field without
    // typing writes nothing.
    if (!record || m_name->text() == FromUtf8(ReadText(record->name))) return;
    m_committing = true;
    // An empty identifier gets its previous value back; any other refusal
    // leaves the user's text to be corrected.
    afterEdit(RenameTypicalMeasure(m_doc, *m_current, ToUtf8(m_name->text())),
              m_name->text().isEmpty());
    m_committing = false;
}

void CFavoriteDlg::commitDescription() {
    if (!m_current || m_committing) return;
    const MeasureRecord* record = m_doc.table(Table::Favorite).Get<MeasureRecord>(*m_current);
    if (!record || m_description->text() == FromUtf8(ReadText(record->description))) return;
    m_committing = true;
    // A refused description keeps the user's text in the field, because no reload is asked for.
    afterEdit(SetTypicalMeasureDescription(m_doc, *m_current, ToUtf8(m_description->text())),
              false);
    m_committing = false;
}

void CFavoriteDlg::commitParameter(int id, const QVariant& value) {
    // Edits are ignored when there is no current typical measure, when the id lies beyond the
    // vector, or when the row has no binding.
    if (!m_current || id < 0 || id >= static_cast<int>(m_rowBindings.size()) || !m_rowBindings[id])
        return;
    const MeasureBinding binding = m_rowBindings[id];
    // The values the page derived when it was built belong to the edit, as on
    // a measure's page.
    const TypicalEditResult result = EditTypicalMeasure(m_doc, *m_current, [&](MeasureRecord& m) {
        ApplyPageBandValues(m.descriptor);
        binding(m, value);
    });
    afterEdit(result, true);
    // A value the rules took back shows the stored one again.
    if (result.ok && !result.changed) loadPage();
}

void CFavoriteDlg::updateAdd() {
    bool typical = false, points = false;
    // Typical measures count only when fully checked, units when checked or partly checked; each
    // loop stops at the first hit.
    for (int i = 0; i < m_typical->topLevelItemCount() && !typical; ++i)
        typical = m_typical->topLevelItem(i)->checkState(0) == Qt::Checked;
    for (int i = 0; i < m_points->topLevelItemCount() && !points; ++i)
        points = m_points->topLevelItem(i)->checkState(0) != Qt::Unchecked;
    m_add->setEnabled(typical && points);
}

// Sets top-level items and their direct children, which covers units and points but not measures.
// Signals are blocked during the batch, so the view is repainted and updateAdd runs once
// afterwards.
void CFavoriteDlg::setAllChecked(QTreeWidget* tree, bool checked) {
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    {
        const QSignalBlocker blocker(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            top->setCheckState(0, state);
            for (int c = 0; c < top->childCount(); ++c) top->child(c)->setCheckState(0, state);
        }
        tree->expandAll();
    }
    tree->viewport()->update();
    updateAdd();
}

void CFavoriteDlg::addChecked() {
    // The enabled state is recomputed first, so Add does nothing unless both trees have a tick
    // right now.
    updateAdd();
    if (!m_add->isEnabled()) return;
    if (!AskYesNo(this, Tr(str::kAskAddTypicalMeasures))) return;

    std::vector<uint32_t> typical, points;
    for (int i = 0; i < m_typical->topLevelItemCount(); ++i)
        if (m_typical->topLevelItem(i)->checkState(0) == Qt::Checked)
            typical.push_back(m_typical->topLevelItem(i)->data(0, kIndexRole).toUInt());
    // Only fully ticked points are collected; unit items themselves are never sent.
    for (int u = 0; u < m_points->topLevelItemCount(); ++u) {
        QTreeWidgetItem* unit = m_points->topLevelItem(u);
        for (int p = 0; p < unit->childCount(); ++p)
            if (unit->child(p)->checkState(0) == Qt::Checked)
                points.push_back(unit->child(p)->data(0, kIndexRole).toUInt());
    }

    // The core calls this with a name already in use; the dialog's identifier becomes the new
    // name, and cancelling gives the core nullopt.
    const AskNewMeasureName ask = [this](const std::string& used) -> std::optional<std::string> {
        CIdentDlg dialog(Tr(str::kTypicalNameUsedCaption),
                         Tr(str::kTypicalNameUsedPrompt) + QLatin1Char(':'), FromUtf8(used), this);
        if (RunDialog(dialog) != QDialog::Accepted) return std::nullopt;
        return ToUtf8(dialog.identifier());
    };
    const TypicalApplyResult result = ApplyTypicalMeasures(m_doc, typical, points, ask);
    // A failure as a whole shows the error and leaves both trees and the changed flag as they
    // were.
    if (!result.ok) {
        ShowError(this, FromUtf8(result.error));
        return;
    }
    if (result.changed()) m_changed = true;
    // The points tree is rebuilt so that new measures appear, with point ticks kept; names the
    // core refused are listed one per line in a single warning.
    fillPoints();
    if (!result.refusals.empty()) {
        QStringList lines;
        for (const std::string& r : result.refusals) lines << FromUtf8(r);
        const std::string text = ToUtf8(lines.join(QLatin1Char('\n')));
        ShowWarning(this, TrF(str::kTypicalRefusedNames, text.c_str()));
    }
    updateAdd();
}

}  // namespace tandrel::gui
