#include "common/KeyFlags.h"

#include <QKeyEvent>

namespace tandrel::gui {

uint32_t& KeyFlags() {
    static uint32_t flags = 0;
    return flags;
}

uint32_t TakeKeyFlags() {
    const uint32_t flags = KeyFlags();
    KeyFlags() = 0;
    return flags;
}

uint32_t ApplyKeyPress(uint32_t flags, int key, Qt::KeyboardModifiers modifiers) {
    // With Alt held a key is a system key: only Alt+S counts.
    if (modifiers & Qt::AltModifier) return key == Qt::Key_S ? flags | keyflag::kAltS : flags;
    const uint32_t shift = (modifiers & Qt::ShiftModifier) ? keyflag::kShift : 0;
    // A page key replaces an earlier page key and its Shift, but keeps the
    // arrow and other keys of the same tick: they are acted on as well.
    const uint32_t withoutPage = flags & ~(keyflag::kPageUp | keyflag::kPageDown | keyflag::kShift);
    switch (key) {
        case Qt::Key_PageUp:
            return withoutPage | keyflag::kPageUp | shift;
        case Qt::Key_PageDown:
            return withoutPage | keyflag::kPageDown | shift;
        case Qt::Key_Left:
            return flags | keyflag::kLeft;
        case Qt::Key_Up:
            return flags | keyflag::kUp;
        case Qt::Key_Right:
            return flags | keyflag::kRight;
        case Qt::Key_Down:
            return flags | keyflag::kDown;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return flags | keyflag::kEnter;
        case Qt::Key_Delete:
            return flags | keyflag::kDelete;
        case Qt::Key_Insert:
            return flags | keyflag::kInsert;
        case Qt::Key_F2:
            return flags | keyflag::kF2;
        case Qt::Key_F3:
            return flags | keyflag::kF3;
        default:
            return flags;
    }
}

bool KeyFlagsFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        KeyFlags() = ApplyKeyPress(KeyFlags(), key->key(), key->modifiers());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tandrel::gui
