#pragma once
// The registry of the window's commands: one action per command, shared by
// the ribbon, the application menu, the context menus and the keyboard. The
// shell's own commands come from the command table; a feature declares its
// own (CommandRegistry.h), and its enabled and checked rules are asked of
// the window's CommandContext. A command runs its handler; its enable and
// check tests are asked again by refresh(). A command whose handler is not
// there yet stays disabled, so that no button ever does nothing.
#include <QHash>
#include <QObject>
#include <functional>

#include "common/CommandRegistry.h"

class QAction;
class QWidget;

namespace tandrel::gui {

class CommandRouter : public QObject {
    Q_OBJECT
  public:
    using Run = std::function<void()>;
    using Test = std::function<bool()>;

    // The actions with shortcuts are added to `owner`, whose window they serve.
    explicit CommandRouter(QWidget* owner);

    QAction* action(int id) const;
    bool has(int id) const { return m_entries.contains(id); }
    QList<int> ids() const { return m_order; }

    // `enabled` empty: always enabled; `checked` empty: never checked.
    void setHandler(int id, Run run, Test enabled = {}, Test checked = {});
    bool hasHandler(int id) const;

    // What the features' rules are asked of; it must outlive the router's use.
    void setContext(const CommandContext* context) { m_context = context; }
    // A feature's command: its action is made (or the one made before for
    // the same id is taken) and runs `declaration.run`.
    void declare(const CommandDeclaration& declaration);

    // What runs every handler: given the command's id and its handler, it
    // calls the handler with whatever belongs around it (an undo step).
    using Around = std::function<void(int id, const Run& run)>;
    void setAround(Around around) { m_around = std::move(around); }

    // Runs the command when it is enabled; false when it is not (or unknown).
    bool trigger(int id);

    // Asks every enable and check test again.
    void refresh();

  Q_SIGNALS:
    void commandFinished(int id);

  private:
    struct Entry {
        QAction* action = nullptr;
        Run run;
        Test enabled;
        Test checked;
    };
    void updateEntry(Entry& entry) const;
    Entry& makeEntry(const CommandSpec& spec);
    Test bound(const CommandRule& rule) const;

    QHash<int, Entry> m_entries;
    Around m_around;
    QWidget* m_owner;
    const CommandContext* m_context = nullptr;
    QList<int> m_order;
};

}  // namespace tandrel::gui
