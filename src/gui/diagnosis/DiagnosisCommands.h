#pragma once
// The diagnosis on the desktop: the pane that shows what fault the current
// recording shows, its evidence lines marked on the spectrum, and waveforms
// shown as their spectrum or envelope spectrum so that those lines can be
// seen where the verdict read them.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnalysisItem.h"

namespace tandrel::gui {

class CommandRouter;
class DiagnosisPane;
class MainView;
struct CommandContext;

class DiagnosisCommands : public QObject {
    Q_OBJECT
  public:
    // `rebuildCursorPane` shows the cursor pane's rows anew after the view's
    // recordings were replaced.
    DiagnosisCommands(CommandRouter& router, const CommandContext& context, MainView& view,
                      DiagnosisPane& pane, std::function<void()> rebuildCursorPane);

    // The tree's selection changed: the data may have changed since the
    // verdict was read.
    void selectionChanged();

  private:
    // The pane follows the current recording; its evidence is marked on the spectrum.
    void update();
    void showWaveformAs(int view);
    int shownWaveformView() const;

    const CommandContext& m_context;
    MainView& m_view;
    DiagnosisPane& m_pane;
    std::function<void()> m_rebuildCursorPane;
    uint32_t m_diagnosedRecord = 0;        // data record the pane shows; 0 none
    std::string m_diagnosedPath;           // of the database it was read from
    std::vector<MarkerFamily> m_evidence;  // the pane's findings as marker lines
    // While waveforms are shown as spectra: the WaveformView and the waveforms.
    int m_waveformView = -1;
    std::vector<AnalysisItem> m_waveformItems;
};

}  // namespace tandrel::gui
