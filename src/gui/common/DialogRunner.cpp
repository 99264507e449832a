#include "common/DialogRunner.h"

#include "common/KeyFlags.h"

namespace tandrel::gui {
namespace {

DialogHook& Hook() {
    static DialogHook hook;
    return hook;
}

}  // namespace

void SetDialogHook(DialogHook hook) {
    Hook() = std::move(hook);
}

int RunDialog(QDialog& dialog) {
    int result = QDialog::Rejected;
    if (Hook()) {
        dialog.setResult(QDialog::Rejected);
        Hook()(dialog);
        result = dialog.result();
    } else {
        result = dialog.exec();
    }
    // The Enter or Escape that closed the dialog must not act on the tree as well.
    TakeKeyFlags();
    return result;
}

}  // namespace tandrel::gui
