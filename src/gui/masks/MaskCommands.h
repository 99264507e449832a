#pragma once
// The spectral mask on the desktop: made from the recordings shown (or the
// measure's first ones) with a small dialog for its margins, taken away
// again, and drawn over the spectrum it judges with the lines over it.
#include <QObject>
#include <cstdint>
#include <string>
#include <tuple>

namespace tandrel::gui {

class CommandRouter;
class MainView;
struct CommandContext;

class MaskCommands : public QObject {
    Q_OBJECT
  public:
    MaskCommands(CommandRouter& router, const CommandContext& context, MainView& view);

  private:
    void makeSpectralMask();
    void removeSpectralMask();
    void updateMaskOverlay();

    const CommandContext& m_context;
    MainView& m_view;
    int m_generation = 0;  // counts masks made and removed, so the overlay is read anew
    std::tuple<uint32_t, std::string, int> m_read;  // record, database, generation shown
};

}  // namespace tandrel::gui
