/*
 * Holds two dialogs of the route measure choice. CFilterMeasureDlg ticks measure kinds whose
 * values add up to a mask and closes with Insert, Delete or Cancel as its result code.
 * CSelectMeasureDlg shows the train's and the route's nodes side by side in two ChoiceTrees; each
 * click, select-all, filter or move goes to the RouteMeasureChoice, which decides the ticks, and
 * the dialog then shows them again. Apply hands the whole choice to Apply() and closes only when
 * that succeeds.
 */
#include "editing/RouteMeasureDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "common/Messages.h"
#include "editing/ChoiceTree.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

// ---- The kind filter ----------------------------------------------------------------

CFilterMeasureDlg::CFilterMeasureDlg(uint32_t initialMask, QWidget* parent)
    : QDialog(parent), m_kinds(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("filterMeasureDialog"));
    setWindowTitle(Tr(str::kKindFilterCaption));
    m_kinds->setObjectName(QStringLiteral("kindTree"));
    m_kinds->setHeaderHidden(true);
    m_kinds->setRootIsDecorated(false);
    m_kinds->setIconSize(QSize(25, 25));
    m_kinds->setFont(FromFontDescription(Settings().font(kFontTreesTab), font()));
    for (const FilterItem& kind : MeasureKindItems()) {
        auto* item = new QTreeWidgetItem(m_kinds);
        item->setText(0, Tr(kind.labelId));
        item->setIcon(0, TreePictureIcon(kind.picture));
        // The kind's value is its bit in the mask; mask() and setMask() read it back from here.
        item->setData(0, Qt::UserRole, kind.value);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }
    // Called after the items exist, since it only ticks items already in the tree.
    setMask(initialMask);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    m_insert = buttons->addButton(Tr(str::kKindFilterInsert), QDialogButtonBox::ActionRole);
    m_delete = buttons->addButton(Tr(str::kKindFilterDelete), QDialogButtonBox::ActionRole);
    QPushButton* cancel = buttons->addButton(Tr(str::kCancel), QDialogButtonBox::RejectRole);
    m_insert->setObjectName(QStringLiteral("insertButton"));
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_insert->setDefault(true);
    // The button's enum value becomes the dialog's result code; ResultOf() turns it back.
    connect(m_insert, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(KindFilterResult::Insert)); });
    connect(m_delete, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(KindFilterResult::Delete)); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_kinds, 1);
    layout->addWidget(buttons);
    resize(360, 320);
}

uint32_t CFilterMeasureDlg::mask() const {
    uint32_t sum = 0;
    for (int i = 0; i < m_kinds->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_kinds->topLevelItem(i);
        // Adds the values of the ticked kinds: with kinds of value 1 and 4 ticked the mask is 5.
        if (item->checkState(0) == Qt::Checked) sum += item->data(0, Qt::UserRole).toUInt();
    }
    return sum;
}

void CFilterMeasureDlg::setMask(uint32_t mask) {
    for (int i = 0; i < m_kinds->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_kinds->topLevelItem(i);
        const uint32_t value = item->data(0, Qt::UserRole).toUInt();
        // A kind is ticked when any bit of its value is set in the mask.
        item->setCheckState(0, (mask & value) ? Qt::Checked : Qt::Unchecked);
    }
}

// Only the two button codes map to Insert and Delete; every other code becomes Cancel.
KindFilterResult CFilterMeasureDlg::ResultOf(int dialogResult) {
    switch (dialogResult) {
        case static_cast<int>(KindFilterResult::Insert):
            return KindFilterResult::Insert;
        case static_cast<int>(KindFilterResult::Delete):
            return KindFilterResult::Delete;
        default:
            return KindFilterResult::Cancel;
    }
}

// ---- The route's measures -------------------------------------------------------------

CSelectMeasureDlg::CSelectMeasureDlg(RouteMeasureChoice& choice, QWidget* parent)
    : QDialog(parent), m_choice(choice) {
    setObjectName(QStringLiteral("selectMeasureDialog"));
    setWindowTitle(Tr(str::kRouteMeasuresCaption));

    QWidget* left = makeSide(ChoiceSide::Train, str::kTrainMeasuresHeading, m_train);
    QWidget* right = makeSide(ChoiceSide::Route, str::kRouteMeasuresHeading, m_route);

    m_toRoute = new QPushButton(QStringLiteral("->"), this);
    m_toTrain = new QPushButton(QStringLiteral("<-"), this);
    m_toRoute->setObjectName(QStringLiteral("toRouteButton"));
    m_toTrain->setObjectName(QStringLiteral("toTrainButton"));
    m_toRoute->setToolTip(Tr(str::kToRouteTip));
    m_toTrain->setToolTip(Tr(str::kToTrainTip));
    // Without auto-default, Enter does not press a move button that has focus.
    for (QPushButton* b : {m_toRoute, m_toTrain}) {
        b->setAutoDefault(false);
        b->setFixedWidth(48);
    }
    // A move changes which nodes each side holds, so both trees are rebuilt, and only when the
    // choice reports that something moved.
    connect(m_toRoute, &QPushButton::clicked, this, [this] {
        if (m_choice.MoveToRoute()) fill();
    });
    connect(m_toTrain, &QPushButton::clicked, this, [this] {
        if (m_choice.MoveToTrain()) fill();
    });
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(m_toRoute);
    middle->addWidget(m_toTrain);
    middle->addStretch(1);

    auto* trees = new QHBoxLayout;
    trees->addWidget(left, 1);
    trees->addLayout(middle);
    trees->addWidget(right, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(Tr(str::kApply), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Tr(str::kCancel), QDialogButtonBox::RejectRole);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Accepted goes to apply() instead of accept(), so the dialog stays open until the choice
    // applies.
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectMeasureDlg::apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(trees, 1);
    layout->addWidget(buttons);
    resize(720, 480);
    fill();
}

// Builds one side and stores its widgets in out, which is m_train or m_route; the handlers capture
// the side, so both sides run the same code against their own half of the choice.
QWidget* CSelectMeasureDlg::makeSide(ChoiceSide s, unsigned heading, Side& out) {
    auto* box = new QWidget(this);
    out.tree = new ChoiceTree(Tr(heading), box);
    out.tree->setObjectName(s == ChoiceSide::Train ? QStringLiteral("trainTree")
                                                   : QStringLiteral("routeTree"));
    out.selectAll = new QPushButton(Tr(str::kChoiceSelectAll), box);
    out.deselectAll = new QPushButton(Tr(str::kChoiceDeselectAll), box);
    out.filter =
        new QPushButton(CommandIcon(QStringLiteral("panel-filter")), Tr(str::kChoiceFilter), box);
    out.filter->setToolTip(Tr(str::kChoiceFilterTip));
    for (QPushButton* b : {out.selectAll, out.deselectAll, out.filter}) b->setAutoDefault(false);

    connect(out.tree, &ChoiceTree::nodeClicked, this, [this, s](size_t node) {
        // Only this side is shown again after the choice decides the ticks; showStates() rebuilds
        // the tree should the node count have changed.
        m_choice.Click(s, node);
        showStates(s);
    });
    connect(out.selectAll, &QPushButton::clicked, this, [this, s] {
        m_choice.SetAll(s, true);
        showStates(s);
    });
    connect(out.deselectAll, &QPushButton::clicked, this, [this, s] {
        m_choice.SetAll(s, false);
        showStates(s);
    });
    connect(out.filter, &QPushButton::clicked, this, [this, s] { runFilter(s); });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(out.selectAll);
    row->addWidget(out.deselectAll);
    row->addStretch(1);
    row->addWidget(out.filter);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(out.tree, 1);
    column->addLayout(row);
    return box;
}

ChoiceTree* CSelectMeasureDlg::tree(ChoiceSide s) const {
    return side(s).tree;
}
QPushButton* CSelectMeasureDlg::selectAllButton(ChoiceSide s) const {
    return side(s).selectAll;
}
QPushButton* CSelectMeasureDlg::deselectAllButton(ChoiceSide s) const {
    return side(s).deselectAll;
}
QPushButton* CSelectMeasureDlg::filterButton(ChoiceSide s) const {
    return side(s).filter;
}

// Rebuilds both trees from the choice's current nodes, at start and after a move.
void CSelectMeasureDlg::fill() {
    for (ChoiceSide s : {ChoiceSide::Train, ChoiceSide::Route})
        side(s).tree->setNodes(m_choice.nodes(s));
}

void CSelectMeasureDlg::showStates(ChoiceSide s) {
    side(s).tree->showStates(m_choice.nodes(s));
}

void CSelectMeasureDlg::runFilter(ChoiceSide s) {
    // The filter opens with the remembered kinds ticked; its result and mask reach the choice
    // whatever the result, Cancel included, and only this side is shown again.
    CFilterMeasureDlg filter(RememberedMeasureKinds(), this);
    const KindFilterResult result = CFilterMeasureDlg::ResultOf(RunDialog(filter));
    m_choice.Filter(s, result, filter.mask());
    showStates(s);
}

void CSelectMeasureDlg::apply() {
    m_result = m_choice.Apply();
    if (!m_result.ok) {
        // The choice stays as it is, so that the user may try again or cancel.
        ShowError(this, FromUtf8(m_result.error));
        return;
    }
    accept();
}

}  // namespace tandrel::gui
