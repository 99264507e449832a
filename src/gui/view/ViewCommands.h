#pragma once
// The analysis view's commands: displays, cursor tools, zoom, channels,
// alarm levels, and the steps of the cursor, the marker and the recordings
// that its menus and keys give too.
#include <functional>

namespace tandrel::gui {

class CommandRouter;
class MainView;
class ViewInput;
struct CommandContext;

class ViewCommands {
  public:
    // What the panes beside the view do when its state changes.
    struct Panes {
        // The property pane shows the recording of an item's channel.
        std::function<void(int item, int channel)> showData;
        // The cursor pane's rows anew after a load; its values after a cursor step.
        std::function<void()> rebuildCursorPane;
        std::function<void()> refreshCursorPane;
    };
    ViewCommands(CommandRouter& router, const CommandContext& context, MainView& view,
                 ViewInput& input, Panes panes);

  private:
    void declareDisplays(CommandRouter& router);
    void declareSteps(CommandRouter& router);
    void declareCursorTools(CommandRouter& router);
    void declareChannels(CommandRouter& router);

    const CommandContext& m_context;
    MainView& m_view;
    ViewInput& m_input;
    Panes m_panes;
};

}  // namespace tandrel::gui
