#pragma once
// A property page as data: its rows in order, each naming its label and
// description by string id, how its value is shown and where a change goes
// in the page's edit copy. PropertyPane::addRows turns a table into grid
// rows and bindings, so a page is its table plus the few rules of its own.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tandrel::gui {

struct PropertyRow {
    enum class Kind : uint8_t {
        Group,       // starts a group; the rows after it belong to it
        ReadOnly,    // shows `shown()`
        Identifier,  // a text that may not be empty, into `field`
        Text,        // a text into `field` (descriptions, units)
        Integer,     // a whole number in [minimum, maximum] through getNumber/setNumber
        Choice,      // one of `options` through getIndex/choose
    };
    Kind kind = Kind::ReadOnly;
    unsigned label = 0;
    unsigned help = 0;  // 0: no description
    QString helpText;   // a description made up from texts; used when not empty
    // Read-only rows; a label of its own (not a string id) when `labelText` is set.
    std::function<QString()> shown;
    QString labelText;
    // Text rows: the zero-terminated field of `width` bytes in the edit copy.
    char* field = nullptr;
    size_t width = 0;
    // Integer rows.
    std::function<int64_t()> getNumber;
    std::function<void(int64_t)> setNumber;
    int64_t minimum = 0;
    int64_t maximum = 0;
    // Choice rows: `choose` stores entry i and says whether the page must be
    // built again (other rows depend on the value).
    QStringList options;
    std::function<int()> getIndex;
    std::function<bool(int)> choose;
};

using PropertyRows = std::vector<PropertyRow>;

inline PropertyRow GroupRow(unsigned label) {
    PropertyRow r;
    r.kind = PropertyRow::Kind::Group;
    r.label = label;
    return r;
}

inline PropertyRow ShownRow(unsigned label, unsigned help, std::function<QString()> shown) {
    PropertyRow r;
    r.label = label;
    r.help = help;
    r.shown = std::move(shown);
    return r;
}

inline PropertyRow IdentifierRow(unsigned label, unsigned help, char* field, size_t width) {
    PropertyRow r;
    r.kind = PropertyRow::Kind::Identifier;
    r.label = label;
    r.help = help;
    r.field = field;
    r.width = width;
    return r;
}

inline PropertyRow TextRow(unsigned label, unsigned help, char* field, size_t width) {
    PropertyRow r = IdentifierRow(label, help, field, width);
    r.kind = PropertyRow::Kind::Text;
    return r;
}

inline PropertyRow IntegerRow(unsigned label, unsigned help, std::function<int64_t()> get,
                              std::function<void(int64_t)> set, int64_t minimum, int64_t maximum) {
    PropertyRow r;
    r.kind = PropertyRow::Kind::Integer;
    r.label = label;
    r.help = help;
    r.getNumber = std::move(get);
    r.setNumber = std::move(set);
    r.minimum = minimum;
    r.maximum = maximum;
    return r;
}

inline PropertyRow ChoiceRow(unsigned label, QString helpText, QStringList options,
                             std::function<int()> getIndex, std::function<bool(int)> choose) {
    PropertyRow r;
    r.kind = PropertyRow::Kind::Choice;
    r.label = label;
    r.helpText = std::move(helpText);
    r.options = std::move(options);
    r.getIndex = std::move(getIndex);
    r.choose = std::move(choose);
    return r;
}

// The same row with a label that is not a string of its own.
inline PropertyRow Labelled(PropertyRow row, QString label) {
    row.labelText = std::move(label);
    return row;
}

}  // namespace tandrel::gui
