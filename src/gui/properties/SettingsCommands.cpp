/*
 * Registers two commands with the router, program settings and database settings, and runs each
 * one as a modal SettingsDialog that edits the live values in place. A copy of the settings is
 * taken before the dialog is built. On Accept, the program settings are saved or the document is
 * marked modified. Any other result writes the copy back and calls showSettings so that the
 * restored values are shown again. While the dialog is open, it reports each change through
 * shown(), which forwards to that same callback.
 */
#include "properties/SettingsCommands.h"

#include <memory>

#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "properties/SettingsDialog.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"

namespace tandrel::gui {

SettingsCommands::SettingsCommands(CommandRouter& router, const CommandContext& context,
                                   std::function<void(bool programSettings)> showSettings)
    : m_context(context), m_showSettings(std::move(showSettings)) {
    router.declare({
        .spec = {cmd::kProgramSettings, "ID_TOOLS_TUNE", 3262, CommandArea::Settings, "settings",
                 "Ctrl+T", false},
        .run = [this] { editProgramSettings(); },
    });
    // Enabled only while the document reports it is loaded; the program command declares no
    // enabled test and so has no such condition.
    router.declare({
        .spec = {cmd::kDatabaseSettings, "ID_TOOLS_TUNE_DB", 3263, CommandArea::Settings,
                 "db-settings", "Ctrl+B", false},
        .run = [this] { editDatabaseSettings(); },
        .enabled = [](const CommandContext& c) { return c.doc->IsLoaded(); },
    });
}

std::function<void(SettingsDialog::Mode)> SettingsCommands::shown() const {
    // Captures this, so the function must not outlive the SettingsCommands object; Program mode
    // becomes true and Database mode becomes false.
    return [this](SettingsDialog::Mode mode) {
        m_showSettings(mode == SettingsDialog::Mode::Program);
    };
}

void SettingsCommands::editProgramSettings() {
    const ProgramSettings kept = Settings();
    SettingsDialog dialog(m_context.document(), SettingsDialog::Mode::Program, shown(),
                          m_context.window);
    if (RunDialog(dialog) == QDialog::Accepted) {
        Settings().Save();
        return;
    }
    // The copy was taken before the dialog existed, so edits made live through store() are all
    // undone here.
    Settings() = kept;
    m_showSettings(true);
}

void SettingsCommands::editDatabaseSettings() {
    CTandrelDoc& doc = m_context.document();
    // The block is large; it is kept on the heap for the dialog's life.
    const auto kept = std::make_unique<DbSettings>(doc.settings());
    SettingsDialog dialog(doc, SettingsDialog::Mode::Database, shown(), m_context.window);
    if (RunDialog(dialog) == QDialog::Accepted) {
        // A new ID was written with everything else at once; the database
        // on disk then matches the one in memory.
        if (!dialog.glidChanged()) doc.SetModified();
        m_context.reshow();
        m_context.updateTitle();
        return;
    }
    doc.settings() = *kept;
    m_showSettings(false);
    doc.Log("Cancel change DB parameter(s)", 1);
}

}  // namespace tandrel::gui
