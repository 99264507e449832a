#pragma once
// Texts the property pages and the typical measures dialog share: option
// lists of the measure rules as shown, the "Choose one" description of a
// list, and why a typed text does not fit its field.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editing/MeasureRules.h"

namespace tandrel::gui {

// The text of an option or value; the acceleration units "m/s" read "m/s²".
QString OptionText(unsigned textId);
// "Choose one: 'a', 'b', 'c'".
QString ChoiceHelp(const QStringList& names);
QStringList OptionTexts(const std::vector<ChoiceOption>& options);
// The list entry of a stored value; the first entry when none has it.
int OptionIndex(const std::vector<ChoiceOption>& options, uint8_t value);
// Why a text does not fit a field of `width` bytes; empty when it does.
QString TextRefusal(const QString& text, size_t width);
// The value as every number shown to the user is written; "-" when not set.
QString ValueText(float value);

}  // namespace tandrel::gui
