#pragma once
// Message boxes of the program: caption "TANDREL" (string 576), the icon the
// situation calls for, and buttons labelled from the string table, so that a
// Russian interface has Russian buttons. Tests answer them through a hook
// instead of a modal loop.
#include <QString>
#include <functional>

class QWidget;

namespace tandrel::gui {

enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

using MessageHook = std::function<MessageAnswer(const MessageRequest&)>;

// While set, every message goes to the hook and no box is shown.
void SetMessageHook(MessageHook hook);

MessageAnswer ShowMessage(QWidget* parent, const QString& text, MessageIcon icon,
                          MessageButtons buttons = MessageButtons::Ok);

inline void ShowError(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, MessageIcon::Error);
}
inline void ShowWarning(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, MessageIcon::Warning);
}
inline bool AskYesNo(QWidget* parent, const QString& text,
                     MessageIcon icon = MessageIcon::Question) {
    return ShowMessage(parent, text, icon, MessageButtons::YesNo) == MessageAnswer::Yes;
}

}  // namespace tandrel::gui
