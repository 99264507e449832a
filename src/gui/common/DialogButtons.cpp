#include "common/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include "common/GuiText.h"

namespace tandrel::gui {
namespace {

DialogButtons MakeButtons(QDialog& dialog, unsigned acceptText, unsigned rejectText) {
    auto* box = new QDialogButtonBox(&dialog);
    QPushButton* accept = box->addButton(Tr(acceptText), QDialogButtonBox::AcceptRole);
    QPushButton* reject =
        rejectText ? box->addButton(Tr(rejectText), QDialogButtonBox::RejectRole) : nullptr;
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return {box, accept, reject};
}

}  // namespace

DialogButtons AddDialogButtons(QDialog& dialog, QBoxLayout* layout, unsigned acceptText,
                               unsigned rejectText) {
    DialogButtons buttons = MakeButtons(dialog, acceptText, rejectText);
    layout->addWidget(buttons.box);
    return buttons;
}

DialogButtons AddDialogButtons(QDialog& dialog, QFormLayout* layout, unsigned acceptText,
                               unsigned rejectText) {
    DialogButtons buttons = MakeButtons(dialog, acceptText, rejectText);
    layout->addRow(buttons.box);
    return buttons;
}

}  // namespace tandrel::gui
