/*
 * Helper functions that turn option lists, stored values and text-fit checks into the strings the
 * property rows show. OptionTexts and OptionIndex walk the same option vector, so an index from
 * one names the matching entry of the other.
 */
#include "properties/PropertyPageText.h"

#include "analysis/ValueFormat.h"
#include "common/GuiText.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {}  // namespace

QString OptionText(unsigned textId) {
    // The string table keeps the units without their square.
    return textId == str::kAccelerationUnits ? Tr(textId) + QChar(0x00B2) : Tr(textId);
}

QString ChoiceHelp(const QStringList& names) {
    // An empty list still yields the prefix and a pair of empty quotes.
    return Tr(str::kChooseOne) + QStringLiteral(": '") + names.join(QStringLiteral("', '")) +
           QStringLiteral("'");
}

QStringList OptionTexts(const std::vector<ChoiceOption>& options) {
    QStringList out;
    // One text per option, in the vector's order, so list positions match option positions.
    for (const ChoiceOption& o : options) out << OptionText(o.textId);
    return out;
}

// The first matching option wins, so duplicate values always select the earlier entry.
int OptionIndex(const std::vector<ChoiceOption>& options, uint8_t value) {
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return static_cast<int>(i);
    return 0;
}

QString TextRefusal(const QString& text, size_t width) {
    switch (CheckText(ToUtf8(text), width)) {
        case TextFit::Ok:
            return {};
        case TextFit::TooLong:
            // The limit quoted is one less than the field width: a 16-byte field reports 15.
            return TrF(str::kTextTooLong, static_cast<int>(width - 1));
        case TextFit::NotInCodePage:
            return Tr(str::kTextNotInCodePage);
    }
    // Reached only when CheckText returns something other than the three handled results.
    return {};
}

QString ValueText(float value) {
    return IsSet(value) ? FromUtf8(FormatValue(value)) : QStringLiteral("-");
}

}  // namespace tandrel::gui
