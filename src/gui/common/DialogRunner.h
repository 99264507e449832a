#pragma once
// Runs the editing dialogs modally, or hands them to a test, which fills them
// in and presses their buttons instead of a person.
#include <QDialog>
#include <functional>

namespace tandrel::gui {

// While set, RunDialog calls the hook with the prepared dialog instead of
// running its loop; the dialog's result is whatever the hook left it with.
using DialogHook = std::function<void(QDialog&)>;
void SetDialogHook(DialogHook hook);

// QDialog::Accepted or QDialog::Rejected.
int RunDialog(QDialog& dialog);

}  // namespace tandrel::gui
