#pragma once
// "Severity zones...": the zone class of a unit (machine group and
// support), kept in the store beside the database; optionally the warning
// and alarm levels of its velocity overall measures from the zone boundaries.

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class ZoneCommands {
  public:
    ZoneCommands(CommandRouter& router, const CommandContext& context);

  private:
    void editSeverityZones();

    const CommandContext& m_context;
};

}  // namespace tandrel::gui
