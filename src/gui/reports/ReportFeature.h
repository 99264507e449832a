#pragma once
// The report commands of the ribbon, the application menu and the tree's
// menus: each builds its report from the open database for the tree's
// selection and shows it in the report window.

namespace tandrel::gui {

class CommandRouter;
class ReportWindow;
struct CommandContext;

class ReportFeature {
  public:
    ReportFeature(CommandRouter& router, const CommandContext& context, ReportWindow& window);

  private:
    void run(int id);

    const CommandContext& m_context;
    ReportWindow& m_window;
};

}  // namespace tandrel::gui
