// The shell's own commands: panes, status line, looks, about, exit.
#include <QDockWidget>
#include <QStatusBar>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

CommandSpec Shell(int id, const char* symbol, unsigned label, const char* icon, bool checkable) {
    return {id, symbol, label, CommandArea::Shell, icon, "", checkable};
}

// The looks of the original program; the label ids run from 3204 with the ids.
struct Look {
    int id;
    const char* symbol;
    unsigned label;
    const char* icon;
};
constexpr Look kLooks[] = {
    {cmd::kLookClassicFirst, "", 3204, ""},
    {cmd::kLookClassicFirst + 1, "", 3205, ""},
    {cmd::kLookClassicFirst + 2, "", 3206, ""},
    {cmd::kLookClassicFirst + 3, "", 3207, ""},
    {cmd::kLookClassicFirst + 4, "", 3208, ""},
    {cmd::kLookClassicLast, "", 3209, ""},
    {cmd::kLookBlue, "ID_VIEW_APPLOOK_OFF_2007_BLUE", 3210, "look-blue"},
    {cmd::kLookBlue + 1, "ID_VIEW_APPLOOK_OFF_2007_BLACK", 3211, "look-black"},
    {cmd::kLookBlue + 2, "ID_VIEW_APPLOOK_OFF_2007_SILVER", 3212, "look-silver"},
    {cmd::kLookBlue + 3, "ID_VIEW_APPLOOK_OFF_2007_AQUA", 3213, "look-aqua"},
    {cmd::kLookWindows7, "ID_VIEW_APPLOOK_WINDOWS_7", 3214, "look-windows"},
};

}  // namespace

void MainWindow::registerShellCommands() {
    CommandRouter& r = *m_router;
    const auto pane = [this, &r](const CommandSpec& spec, QDockWidget* dock) {
        r.declare({
            .spec = spec,
            .run = [this, dock] { togglePane(dock); },
            .checked = [dock](const CommandContext&) { return dock->isVisible(); },
        });
    };
    pane(Shell(cmd::kViewTree, "ID_VIEW_CLASSVIEW", 3200, "panel-tree", true), m_treePane);
    pane(Shell(cmd::kViewFilter, "ID_VIEW_FILTER_MEASURE", 3202, "panel-filter", true),
         m_filterPane);
    pane(Shell(cmd::kViewProperties, "ID_VIEW_PROPERTIESWND", 3203, "panel-properties", true),
         m_propertyPane);
    pane(Shell(cmd::kViewCursors, "ID_VIEW_CURSORWND", 3215, "panel-cursors", true), m_cursorPane);
    r.declare({
        .spec = Shell(cmd::kViewStatusBar, "ID_VIEW_STATUS_BAR", 3231, "status-bar", true),
        .run = [this] { statusBar()->setVisible(!statusBar()->isVisible()); },
        .checked = [this](const CommandContext&) { return statusBar()->isVisible(); },
    });
    // Two commands of the original menus that do nothing and stay enabled.
    r.declare({.spec = Shell(cmd::kInert136, "", 3201, "", false), .run = [] {}});
    r.declare({.spec = Shell(cmd::kInert32820, "", 3216, "", false), .run = [] {}});

    for (const Look& look : kLooks) {
        const int id = look.id;
        r.declare({
            .spec = Shell(id, look.symbol, look.label, look.icon, true),
            .run = [this, id] { setApplicationLook(id); },
            .checked = [this, id](const CommandContext&) { return m_look == id; },
        });
    }

    r.declare({
        .spec = Shell(cmd::kAbout, "ID_APP_ABOUT", 3229, "about", false),
        .run = [this] { showAbout(); },
    });
    r.declare({
        .spec = {cmd::kExit, "ID_APP_EXIT", 3230, CommandArea::Shell, "exit", "Ctrl+Q", false},
        .run = [this] { close(); },
    });
}

}  // namespace tandrel::gui
