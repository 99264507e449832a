#pragma once
// The key bits that the tree pane and the view consume on their timers: an
// application-wide event filter records navigation and function keys as they
// arrive, whichever widget they go to.
#include <QObject>
#include <cstdint>

namespace tandrel::gui {

namespace keyflag {
inline constexpr uint32_t kLeft = 0x1;
inline constexpr uint32_t kUp = 0x2;
inline constexpr uint32_t kRight = 0x4;
inline constexpr uint32_t kDown = 0x8;
inline constexpr uint32_t kEnter = 0x10;
inline constexpr uint32_t kPageDown = 0x20;
inline constexpr uint32_t kPageUp = 0x40;
inline constexpr uint32_t kDelete = 0x80;
inline constexpr uint32_t kInsert = 0x100;
inline constexpr uint32_t kShift = 0x200;
inline constexpr uint32_t kAltS = 0x2000000;
inline constexpr uint32_t kF2 = 0x4000000;
inline constexpr uint32_t kF3 = 0x8000000;
}  // namespace keyflag

// The process-wide word.
uint32_t& KeyFlags();
// Returns the word and clears it.
uint32_t TakeKeyFlags();

// The word after one key press (Qt key code and modifiers).
uint32_t ApplyKeyPress(uint32_t flags, int key, Qt::KeyboardModifiers modifiers);

// Installed on the application, it sees every key press before any widget.
// A press that no widget takes passes the filter again on its way up through
// the parents; that does no harm, as applying a press twice changes nothing.
class KeyFlagsFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tandrel::gui
