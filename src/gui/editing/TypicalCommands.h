#pragma once
// "Typical measures" and "Add typical measure": both open the typical
// measures dialog, the second one with only the selected node's unit on
// offer. The dialog writes as it goes; afterwards a change rebuilds the tree
// around the unit the user was on and leaves one log line.

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class TypicalCommands {
  public:
    TypicalCommands(CommandRouter& router, const CommandContext& context);

  private:
    void run(bool selectedUnitOnly);

    const CommandContext& m_context;
};

}  // namespace tandrel::gui
