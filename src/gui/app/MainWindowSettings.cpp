// The settings commands of the main window: the program's settings and the
// open database's settings, each edited live over a copy kept for "Cancel".
#include <QDockWidget>
#include <memory>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "navigation/FilterPane.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "properties/SettingsDialog.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "view/MainView.h"

namespace tandrel::gui {

void MainWindow::refreshForSettings(bool programSettings) {
    if (programSettings) {
        m_propertyPane->applySettingsFont();
        m_treePane->applySettingsFont();
        if (auto* filter = qobject_cast<FilterPane*>(m_filterPane)) filter->Fill();
        m_ribbon->setFont(FromFontDescription(Settings().font(kFontToolbar), font()));
    }
    // The view keeps a picture of its curves; colours, widths and fonts are
    // drawn into it, so it is made again rather than only shown again.
    m_view->stateChanged();
    update();
}

void MainWindow::registerSettingsCommands() {
    const auto refresh = [this](SettingsDialog::Mode mode) {
        refreshForSettings(mode == SettingsDialog::Mode::Program);
    };
    m_router->setHandler(cmd::kProgramSettings, [this, refresh] {
        const ProgramSettings kept = Settings();
        SettingsDialog dialog(*m_doc, SettingsDialog::Mode::Program, refresh, this);
        if (RunDialog(dialog) == QDialog::Accepted) {
            Settings().Save();
            return;
        }
        Settings() = kept;
        refreshForSettings(true);
    });
    m_router->setHandler(
        cmd::kDatabaseSettings,
        [this, refresh] {
            // The block is large; it is kept on the heap for the dialog's life.
            const auto kept = std::make_unique<DbSettings>(m_doc->settings());
            SettingsDialog dialog(*m_doc, SettingsDialog::Mode::Database, refresh, this);
            if (RunDialog(dialog) == QDialog::Accepted) {
                // A new ID was written with everything else at once; the
                // database on disk then matches the one in memory.
                if (!dialog.glidChanged()) m_doc->SetModified();
                FillTree(m_treePane->currentAddress());
                DispatchSelection();
                updateTitle();
                return;
            }
            m_doc->settings() = *kept;
            refreshForSettings(false);
            m_doc->Log("Cancel change DB parameter(s)", 1);
        },
        [this] { return m_doc->IsLoaded(); });
}

}  // namespace tandrel::gui
