#pragma once
// The analysis of what the view shows: the cursor pane's channels, the
// picture and the values to the clipboard, the exports, the units of
// spectra, and the bearing geometry with its fault frequencies.
#include <QObject>

namespace tandrel::gui {

class CommandRouter;
class CursorPane;
class MainView;
struct CommandContext;

class AnalysisCommands : public QObject {
    Q_OBJECT
  public:
    AnalysisCommands(CommandRouter& router, const CommandContext& context, MainView& view,
                     CursorPane& cursorPane);

  private:
    void declareCursorPane(CommandRouter& router);
    void declareClipboardAndExports(CommandRouter& router);
    void declareSpectrumUnits(CommandRouter& router);
    void declareBearings(CommandRouter& router);
    void exportData(bool uff);
    void showSpectrumAs(int view);
    // The view of the current spectrum; -1 when it cannot be converted.
    int shownSpectrumView() const;
    void editBearingGeometry();
    void toggleBearingFrequencies();

    const CommandContext& m_context;
    MainView& m_view;
    CursorPane& m_cursorPane;
    int m_spectrumView = 0;  // SpectrumView of the converted spectra
};

}  // namespace tandrel::gui
