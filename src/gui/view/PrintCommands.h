#pragma once
// Printing the view as it is on screen: the page setup, the print dialog,
// printing at once and the print preview, all on one shared printer.

namespace tandrel::gui {

class CommandRouter;
class MainView;
struct CommandContext;

class PrintCommands {
  public:
    PrintCommands(CommandRouter& router, const CommandContext& context, MainView& view);

  private:
    const CommandContext& m_context;
    MainView& m_view;
};

}  // namespace tandrel::gui
