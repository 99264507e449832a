#pragma once
// The application's own settings section (recent databases, window and pane
// layout, the look), the same whatever the application object was named.
#include <QSettings>

namespace tandrel::gui {

inline constexpr const char* kOrganization = "Korvane";
inline constexpr const char* kApplicationName = "Tandrel";

class AppSettings : public QSettings {
  public:
    AppSettings() : QSettings(QLatin1String(kOrganization), QLatin1String(kApplicationName)) {}
};

}  // namespace tandrel::gui
