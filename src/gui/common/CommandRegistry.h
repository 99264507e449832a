#pragma once
// How a feature of the desktop program brings its commands: it declares
// each one (what the command table says of it, what it does, and when it
// may run) with the CommandRouter of the window, which makes the action
// that the ribbon, the application menu, the context menus and the keys
// share. The window hands every feature one CommandContext: the open
// database, the tree's selection and the few operations of the shell that
// features need, so that a feature knows nothing of the window itself.
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "common/CommandTable.h"
#include "navigation/DatabaseTree.h"
#include "storage/ObjectKey.h"

class QDockWidget;
class QWidget;

namespace tandrel {
class CTandrelDoc;
class Workbench;
}  // namespace tandrel

namespace tandrel::gui {

struct CommandContext {
    QWidget* window = nullptr;  // the parent of the features' dialogs
    CTandrelDoc* doc = nullptr;
    Workbench* workbench = nullptr;
    // The tree's selection: the address of its current node, and the node.
    std::function<ObjectAddress()> selection;
    std::function<std::optional<NodeInfo>()> selectedNode;
    // The property pane holds edits that are not saved yet.
    std::function<bool()> editsPending;
    // Before a step that rewrites the records: what to do with those edits;
    // false when the user keeps them unsaved and the step must not run.
    std::function<bool()> resolveEdits;
    // Rebuilds the tree and selects the node of the address; then the
    // selection is shown anew on the ribbon, the property pane and the view.
    std::function<void(const ObjectAddress&)> fillTree;
    std::function<void()> dispatchSelection;
    // Percent 0..100 shows the progress of a task, above 100 ends it.
    std::function<void(int percent, const std::string& text)> progress;
    std::function<void(const QString& caption, const QString& text)> showLog;
    std::function<void(const QString& text)> showStatus;
    // Asks every command's enabled and checked rule again.
    std::function<void()> refresh;
    // The window's title follows the database's name and its changes.
    std::function<void()> updateTitle;
    // Shows a hidden pane (and gives it the focus) or hides a shown one.
    std::function<void(QDockWidget*)> togglePane;

    CTandrelDoc& document() const { return *doc; }
    // After a feature changed the database: the tree around the same
    // selection, and the selection shown again.
    void reshow() const {
        fillTree(selection());
        dispatchSelection();
    }
};

using CommandRule = std::function<bool(const CommandContext&)>;

// One command as its feature declares it.
struct CommandDeclaration {
    CommandSpec spec;
    std::function<void()> run = {};
    CommandRule enabled = {};  // empty: always enabled
    CommandRule checked = {};  // empty: never checked
};

}  // namespace tandrel::gui
