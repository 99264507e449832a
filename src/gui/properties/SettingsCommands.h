#pragma once
// The program's settings and the open database's settings, each edited live
// over a copy kept for "Cancel".
#include <functional>

#include "properties/SettingsDialog.h"

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class SettingsCommands {
  public:
    // `showSettings(programSettings)` shows changed settings at once (the
    // program's: the fonts of the panes and the ribbon too).
    SettingsCommands(CommandRouter& router, const CommandContext& context,
                     std::function<void(bool programSettings)> showSettings);

  private:
    // What the dialog calls as its values change.
    std::function<void(SettingsDialog::Mode)> shown() const;
    void editProgramSettings();
    void editDatabaseSettings();

    const CommandContext& m_context;
    std::function<void(bool)> m_showSettings;
};

}  // namespace tandrel::gui
