#pragma once
// Save and Cancel of the property pane's edits, on the pane's own tool bar
// and on the ribbon.
#include <QObject>

namespace tandrel::gui {

class CommandRouter;
class PropertyPane;
struct CommandContext;

class PropertyCommands : public QObject {
    Q_OBJECT
  public:
    PropertyCommands(CommandRouter& router, const CommandContext& context, PropertyPane& pane);

  private:
    const CommandContext& m_context;
    PropertyPane& m_pane;
};

}  // namespace tandrel::gui
