/*
 * Shows a modal message box with a translated caption, an icon and translated buttons, and turns
 * the clicked button into a MessageAnswer. While a hook set by SetMessageHook is present, every
 * request goes to it instead, and no box is built.
 */
#include "common/Messages.h"

#include <QMessageBox>
#include <QPushButton>

#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// A function-local static, so the hook exists before first use; an empty hook means real boxes are
// shown.
MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

void SetMessageHook(MessageHook hook) {
    Hook() = std::move(hook);
}

MessageAnswer ShowMessage(QWidget* parent, const QString& text, MessageIcon icon,
                          MessageButtons buttons) {
    if (Hook()) return Hook()(MessageRequest{text, icon, buttons});

    QMessageBox box(BoxIcon(icon), Tr(str::kCaption), text, QMessageBox::NoButton, parent);
    QPushButton* ok = nullptr;
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QPushButton* cancel = nullptr;
    switch (buttons) {
        case MessageButtons::Ok:
            ok = box.addButton(Tr(str::kOk), QMessageBox::AcceptRole);
            box.setDefaultButton(ok);
            break;
        case MessageButtons::YesNoCancel:
            yes = box.addButton(Tr(str::kYes), QMessageBox::YesRole);
            no = box.addButton(Tr(str::kNo), QMessageBox::NoRole);
            cancel = box.addButton(Tr(str::kCancel), QMessageBox::RejectRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(cancel);
            break;
        case MessageButtons::YesNo:
            yes = box.addButton(Tr(str::kYes), QMessageBox::YesRole);
            no = box.addButton(Tr(str::kNo), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.setEscapeButton(no);
            break;
    }
    box.exec();
    const auto* clicked = box.clickedButton();
    // The null test matters because unused button pointers stay null: with Ok buttons and no
    // click, a null clickedButton would otherwise equal the null yes and answer Yes.
    if (clicked && clicked == yes) return MessageAnswer::Yes;
    if (clicked && clicked == no) return MessageAnswer::No;
    if (clicked && clicked == ok) return MessageAnswer::Ok;
    // With no matching click, YesNo counts as No, Ok as Ok and YesNoCancel as Cancel; a click on
    // the cancel button also ends here, as Cancel.
    if (buttons == MessageButtons::YesNo) return MessageAnswer::No;
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

}  // namespace tandrel::gui
