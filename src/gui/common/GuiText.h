#pragma once
// The bridge between the core's UTF-8 texts and settings and Qt's types.
#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "settings/ProgramSettings.h"

namespace tandrel::gui {

// The string table's text in the current language.
QString Tr(unsigned id);
// The same, with printf-style arguments filled in by the core's FormatText.
template <typename... Args>
QString TrF(unsigned id, Args... args);

inline QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string ToUtf8(const QString& s) {
    return s.toStdString();
}

// Menu texts carry '&' for the mnemonic; plain labels drop it ("&&" stays one '&').
QString WithoutMnemonic(const QString& text);

// A colour of the program settings (0x00BBGGRR).
QColor FromColorRef(uint32_t bgr);

// A font of the program settings over a base font: the face when the machine
// has it, the pixel height, weight and italics.
QFont FromFontDescription(const FontDescription& f, const QFont& base);

}  // namespace tandrel::gui

#include "strings/StringTable.h"

template <typename... Args>
QString tandrel::gui::TrF(unsigned id, Args... args) {
    return FromUtf8(FormatText(LoadString(id).c_str(), args...));
}
