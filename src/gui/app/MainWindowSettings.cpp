// Changed settings shown at once by the window's panes, ribbon and view.
#include <QDockWidget>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/GuiText.h"
#include "navigation/FilterPane.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "settings/ProgramSettings.h"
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

}  // namespace tandrel::gui
