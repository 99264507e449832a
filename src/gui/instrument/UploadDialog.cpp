/*
 * Shows the caller's upload units as a flat list with name, data and balancing columns, and writes
 * the ticks back into those same units on acceptance. Each row keeps its index into m_units in the
 * name column's UserRole data, which setAll, setTicks and accept use to find the unit again. A
 * column gets a check box only when the unit has that kind of content, so Ticked treats a cell
 * with no check-state data as unticked. The Upload button is enabled only while some box is
 * ticked.
 */
#include "instrument/UploadDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "instrument/ExchangeDialogs.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

constexpr int kFreeDataPicture = 0;
constexpr int kUnitPicture = 1;

// A check box in the column when the unit has something of that kind;
// otherwise the cell stays empty and cannot be ticked.
void SetCell(QTreeWidgetItem* item, int column, bool present, bool ticked) {
    // A cell left without check-state data shows no box. A present kind with ticked false still
    // gets an unticked box.
    if (!present) return;
    item->setCheckState(column, ticked ? Qt::Checked : Qt::Unchecked);
}

bool Ticked(const QTreeWidgetItem* item, int column) {
    // Cells where SetCell placed no box count as unticked.
    return item->data(column, Qt::CheckStateRole).isValid() &&
           item->checkState(column) == Qt::Checked;
}

}  // namespace

UploadDialog::UploadDialog(std::vector<UploadUnit>& units, QWidget* parent)
    : QDialog(parent), m_units(units), m_list(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("uploadDialog"));
    setWindowTitle(Tr(str::kUploadingText));
    m_list->setObjectName(QStringLiteral("unitList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {Tr(str::kTrainColumn), Tr(str::kDataColumn), Tr(str::kBalancingColumn)});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(kDataColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(kBalancingColumn, QHeaderView::ResizeToContents);

    for (size_t i = 0; i < m_units.size(); ++i) {
        const UploadUnit& unit = m_units[i];
        auto* item = new QTreeWidgetItem(m_list, {FromUtf8(unit.label)});
        item->setIcon(kNameColumn,
                      TreePictureIcon(unit.isFreeData() ? kFreeDataPicture : kUnitPicture));
        // These flags apply to every column of the row; the user-checkable flag is what lets the
        // data and balancing boxes be clicked.
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        // Read back by setAll, setTicks and accept to reach the unit behind a row.
        item->setData(kNameColumn, Qt::UserRole, static_cast<int>(i));
        SetCell(item, kDataColumn, unit.hasData, unit.takeData);
        SetCell(item, kBalancingColumn, unit.hasBalancing, unit.takeBalancing);
    }
    if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));

    auto* selectAllButton = new QPushButton(Tr(str::kSelectAll), this);
    selectAllButton->setObjectName(QStringLiteral("selectAll"));
    auto* deselectAllButton = new QPushButton(Tr(str::kDeselectAll), this);
    deselectAllButton->setObjectName(QStringLiteral("deselectAll"));
    connect(selectAllButton, &QPushButton::clicked, this, &UploadDialog::selectAll);
    connect(deselectAllButton, &QPushButton::clicked, this, &UploadDialog::deselectAll);

    connect(m_list, &QTreeWidget::itemChanged, this, [this] { updateUploadButton(); });

    auto* selection = new QHBoxLayout;
    selection->addWidget(selectAllButton);
    selection->addWidget(deselectAllButton);
    selection->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr(str::kUploadHint), this));
    layout->addWidget(m_list, 1);
    layout->addLayout(selection);
    // What is merged cannot be undone: the user hears it before the merge.
    auto* atOnce = new QLabel(Tr(str::kWrittenAtOnce), this);
    atOnce->setObjectName(QStringLiteral("writtenAtOnce"));
    atOnce->setWordWrap(true);
    layout->addWidget(atOnce);
    // Accepting runs this dialog's own accept(), which keeps the choices.
    m_upload = AddDialogButtons(*this, layout, str::kUploadButton).accept;
    m_upload->setObjectName(QStringLiteral("upload"));
    m_upload->setDefault(true);
    resize(520, 360);
    // Runs after m_upload exists, so Upload starts disabled when no unit came in with takeData or
    // takeBalancing set.
    updateUploadButton();
}

void UploadDialog::setAll(bool checked) {
    // Blocking itemChanged avoids one button update per cell; a single update follows. Cells for
    // absent kinds stay absent because SetCell skips them.
    const QSignalBlocker block(m_list);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        const UploadUnit& unit = m_units[item->data(kNameColumn, Qt::UserRole).toInt()];
        SetCell(item, kDataColumn, unit.hasData, checked);
        SetCell(item, kBalancingColumn, unit.hasBalancing, checked);
    }
    updateUploadButton();
}

void UploadDialog::selectAll() {
    setAll(true);
}
void UploadDialog::deselectAll() {
    setAll(false);
}

bool UploadDialog::setTicks(uint16_t unitId, bool data, bool balancing) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        const UploadUnit& unit = m_units[item->data(kNameColumn, Qt::UserRole).toInt()];
        // Matches on the unit's first ID only, and the first listed unit with that ID wins. A kind
        // the unit lacks ignores its tick: setTicks(id, true, true) on a unit without balancing
        // ticks only its data.
        if (unit.key.ids[0] != unitId) continue;
        SetCell(item, kDataColumn, unit.hasData, data);
        SetCell(item, kBalancingColumn, unit.hasBalancing, balancing);
        updateUploadButton();
        return true;
    }
    return false;
}

bool UploadDialog::anythingTicked() const {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (Ticked(item, kDataColumn) || Ticked(item, kBalancingColumn)) return true;
    }
    return false;
}

void UploadDialog::updateUploadButton() {
    // The null test covers itemChanged calls made before the button exists.
    if (m_upload) m_upload->setEnabled(anythingTicked());
}

void UploadDialog::accept() {
    // The flags are written before QDialog::accept, so the caller reads them once the dialog
    // returns. Only this method writes them, so rejecting leaves the units as they came.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        UploadUnit& unit = m_units[item->data(kNameColumn, Qt::UserRole).toInt()];
        unit.takeData = Ticked(item, kDataColumn);
        unit.takeBalancing = Ticked(item, kBalancingColumn);
    }
    QDialog::accept();
}

}  // namespace tandrel::gui
