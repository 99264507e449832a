#pragma once
// The undo history of the open database: every command that edits the
// database, and every write of the property pane, is one step of the core's
// history; the commands whose writes cannot be taken back (the
// instrument's, imports) end it. A save ends it, and answering No to the
// closing question takes back every step since the last save.
#include <QObject>
#include <QString>
#include <memory>

class QMenu;

namespace tandrel {
class EditHistory;
class SideStore;
}  // namespace tandrel

namespace tandrel::gui {

class CommandRouter;
class PropertyPane;
class TreePane;
struct CommandContext;

class UndoCommands : public QObject {
    Q_OBJECT
  public:
    UndoCommands(CommandRouter& router, const CommandContext& context, TreePane& tree,
                 PropertyPane& properties);
    ~UndoCommands() override;

    EditHistory& history() { return *m_history; }

    // The Edit menu of the application menu: its entries name the step they take.
    void addEditMenu(QMenu* menu);
    // The question before closing a changed database names the steps that No takes back.
    QString closingQuestion() const;
    // Takes back every step since the last save; false (and told) when one could not be.
    bool discardSteps();
    // A save or another database ends the history; `why` is the status line's word.
    void endHistory(unsigned why);

  private:
    void undoOrRedo(bool redo);

    CommandRouter& m_router;
    const CommandContext& m_context;
    TreePane& m_tree;
    PropertyPane& m_properties;
    std::shared_ptr<EditHistory> m_history;
    // The open database's store, whose entries go with the steps of the history.
    std::shared_ptr<SideStore> m_store;
};

}  // namespace tandrel::gui
