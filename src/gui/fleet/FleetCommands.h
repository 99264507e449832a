#pragma once
// "Sync to server...": the open database copied to the fleet's PostgreSQL
// server, with progress in the status bar and the summary in the Log window.
// The connection text is kept in the program settings; a password never is.
// A database whose plant the server holds for another file is synced only
// when the user confirms that it was moved.

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class FleetCommands {
  public:
    FleetCommands(CommandRouter& router, const CommandContext& context);

  private:
    void syncToServer();

    const CommandContext& m_context;
};

}  // namespace tandrel::gui
