/*
 * Each entry point asks a process-wide hook first and falls back to Qt's own modal dialog when
 * none is set. Each hook lives in a function-local static, so it exists on first use; an empty
 * std::function counts as no hook.
 */
#include "instrument/ExchangeDialogs.h"

#include <QDialog>
#include <QFileDialog>

#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

ExchangeDialogHook& DialogHook() {
    static ExchangeDialogHook hook;
    return hook;
}

CardFolderHook& FolderHook() {
    static CardFolderHook hook;
    return hook;
}

}  // namespace

void SetExchangeDialogHook(ExchangeDialogHook hook) {
    DialogHook() = std::move(hook);
}

int RunExchangeDialog(QDialog& dialog) {
    if (DialogHook()) return DialogHook()(dialog);
    return dialog.exec();
}

void SetCardFolderHook(CardFolderHook hook) {
    FolderHook() = std::move(hook);
}

QString AskCardFolder(QWidget* parent) {
    if (FolderHook()) return FolderHook()();
    return QFileDialog::getExistingDirectory(parent, Tr(str::kChooseCardFolder), QString(),
                                             QFileDialog::ShowDirsOnly);
}

}  // namespace tandrel::gui
