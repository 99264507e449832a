#include "strings/DateText.h"

namespace tandrel {

std::string DateOnlyText(const SystemTime& t, Language language) {
    const unsigned day = t.day, month = t.month, year = t.year;
    return language == Language::Russian ? FormatText("%02u.%02u.%04u", day, month, year)
                                         : FormatText("%02u/%02u/%04u", day, month, year);
}

std::string DateOnlyText(const SystemTime& t) {
    return DateOnlyText(t, CurrentLanguage());
}

std::string DateTimeText(const SystemTime& t, Language language) {
    return DateOnlyText(t, language) +
           FormatText(" %02u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
}

std::string DateTimeText(const SystemTime& t) {
    return DateTimeText(t, CurrentLanguage());
}

}  // namespace tandrel
