/*
 * Shows a scheme point choice as a tree of check boxes and edits only through that choice. A click
 * or either select button changes the choice, and the tree then redraws its states from the
 * choice's nodes. "Apply" asks the choice to write itself and closes the dialog only if that
 * succeeded; "Cancel" closes it without applying.
 */
#include "editing/SchemePointDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/ChoiceTree.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

CSelectPointDlg::CSelectPointDlg(SchemePointChoice& choice, QWidget* parent)
    : QDialog(parent), m_choice(choice), m_tree(new ChoiceTree(QString(), this)) {
    setObjectName(QStringLiteral("selectPointDialog"));
    setWindowTitle(Tr(str::kSchemePointsCaption));
    m_tree->setObjectName(QStringLiteral("pointTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setNodes(m_choice.nodes());
    // The tree keeps no state of its own: each change is made in the choice first, and all node
    // states are then shown again from it.
    connect(m_tree, &ChoiceTree::nodeClicked, this, [this](size_t node) {
        m_choice.Click(node);
        m_tree->showStates(m_choice.nodes());
    });

    m_selectAll = new QPushButton(Tr(str::kChoiceSelectAll), this);
    m_deselectAll = new QPushButton(Tr(str::kChoiceDeselectAll), this);
    for (QPushButton* b : {m_selectAll, m_deselectAll}) b->setAutoDefault(false);
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        m_choice.SetAll(true);
        m_tree->showStates(m_choice.nodes());
    });
    connect(m_deselectAll, &QPushButton::clicked, this, [this] {
        m_choice.SetAll(false);
        m_tree->showStates(m_choice.nodes());
    });

    auto* buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(Tr(str::kApply), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Tr(str::kCancel), QDialogButtonBox::RejectRole);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectPointDlg::apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(m_selectAll);
    row->addWidget(m_deselectAll);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(row);
    layout->addWidget(buttons);
    resize(360, 420);
}

void CSelectPointDlg::apply() {
    m_result = m_choice.Apply();
    // A failed apply keeps the dialog open so the ticks can be changed and applied again; result()
    // then still reports ok as false.
    if (!m_result.ok) {
        ShowError(this, FromUtf8(m_result.error));
        return;
    }
    accept();
}

}  // namespace tandrel::gui
