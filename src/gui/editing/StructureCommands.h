#pragma once
// Adding, copying and deleting objects and their assignments, and deleting
// recorded data: each command acts on the tree's current node, asks what the
// core asks (through a dialog first where it needs a name or a choice),
// shows what the core refuses, and then rebuilds the tree around the object
// the core names.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QWidget;

namespace tandrel {
struct EditResult;
}

namespace tandrel::gui {

class CommandRouter;
class PropertyPane;
struct CommandContext;

class StructureCommands : public QObject {
    Q_OBJECT
  public:
    // New points and measures are made after the ones the property pane holds.
    StructureCommands(CommandRouter& router, const CommandContext& context, PropertyPane& pane);

    // The drop-down of "Add measure": one entry per kind of measure it adds.
    struct CommandMenu {
        int command;
        QMenu* menu;
    };
    CommandMenu makeMeasureGallery(QWidget* parent);

  private:
    void declareEdits();
    // The copies, the add-measure button and the route and scheme choices:
    // the commands that ask through a dialog first.
    void declareDialogCommands();
    // What the core refused is shown; a change rebuilds the tree around the object it names.
    void applyEdit(const EditResult& result);
    // Opens the identifier dialog (a point's when direction >= 0) until the
    // copy succeeds or the user cancels; a refusal is shown and the dialog
    // comes back with the user's text.
    void copyWithIdentifier(unsigned caption, unsigned prompt, const std::string& name,
                            int direction,
                            const std::function<EditResult(const std::string&, uint8_t)>& copy);
    void addMeasureFromGallery(int item);

    CommandRouter& m_router;
    const CommandContext& m_context;
    PropertyPane& m_pane;
};

}  // namespace tandrel::gui
