#pragma once
// Comparisons and tags: the selected recording added to a comparison,
// comparisons and their entries deleted, the colours of entry positions,
// and the tags of the view's current recording. Each change of the database
// rebuilds the tree around what it changed.

namespace tandrel::gui {

class CommandRouter;
class MainView;
struct CommandContext;

class CompareCommands {
  public:
    CompareCommands(CommandRouter& router, const CommandContext& context, MainView& view);

  private:
    void declareComparisons(CommandRouter& router);
    void declareTags(CommandRouter& router);

    const CommandContext& m_context;
    MainView& m_view;
};

}  // namespace tandrel::gui
