#pragma once
// What the two exchange dialogs and the card-folder command share: the
// places where tests take the user's part (ticking and pressing the buttons
// of a dialog, choosing a folder) without a modal loop.
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tandrel::gui {

// Runs a dialog for its answer (QDialog::Accepted or Rejected): the hook
// when one is set, the dialog's modal loop otherwise.
using ExchangeDialogHook = std::function<int(QDialog& dialog)>;
void SetExchangeDialogHook(ExchangeDialogHook hook);
int RunExchangeDialog(QDialog& dialog);

// Asks for a card folder; "" when the user cancelled. Tests answer through the hook.
using CardFolderHook = std::function<QString()>;
void SetCardFolderHook(CardFolderHook hook);
QString AskCardFolder(QWidget* parent);

}  // namespace tandrel::gui
