#pragma once
// The row of buttons that closes a dialog: the accepting one (OK, Apply...)
// accepts it, Cancel rejects it, and the row goes under the dialog's fields.
#include "strings/StringIds.h"

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QPushButton;

namespace tandrel::gui {

struct DialogButtons {
    QDialogButtonBox* box;
    QPushButton* accept;
    QPushButton* reject;  // nullptr when the dialog has none
};

// `rejectText` 0: the accepting button alone (a message that is only read).
DialogButtons AddDialogButtons(QDialog& dialog, QBoxLayout* layout, unsigned acceptText = str::kOk,
                               unsigned rejectText = str::kCancel);
DialogButtons AddDialogButtons(QDialog& dialog, QFormLayout* layout, unsigned acceptText = str::kOk,
                               unsigned rejectText = str::kCancel);

}  // namespace tandrel::gui
