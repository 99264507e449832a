#pragma once
// The exchange with the instrument's card: loading routes onto it, uploading
// its recordings, choosing a card folder the system does not report as
// removable, and showing the card's own reports. Each tells the user of
// every failure in a message box.
#include <QString>
#include <functional>
#include <string>

namespace tandrel::gui {

class CommandRouter;
struct CommandContext;

class ExchangeCommands {
  public:
    struct Card {
        // The card's folder as last detected; "" when there is none.
        std::function<const std::string&()> root;
        // A card folder the user chose: kept with the others and looked at at once.
        std::function<void(const QString& root)> addFolder;
    };
    ExchangeCommands(CommandRouter& router, const CommandContext& context, Card card);

    void loadRoutes();
    void uploadData();
    void openCardFolder();
    // F2 / F3 on the tree: the card's Report.txt or DBReport.txt in the log window.
    void showInstrumentReport(bool dbReport);

  private:
    const CommandContext& m_context;
    Card m_card;
};

}  // namespace tandrel::gui
