#pragma once
// The "Diagnosis" pane: the faults the selected recording shows, each with
// its severity, confidence, the sentence that says why and the lines that
// prove it; or one line saying that nothing was found or why nothing could
// be read. The verdict comes from the core (DiagnoseDataSet); the pane only
// shows it.
#include <QDockWidget>
#include <QStringList>

#include "diagnosis/RecordingDiagnosis.h"

class QLabel;

namespace tandrel::gui {

class PropertyGrid;

class DiagnosisPane : public QDockWidget {
    Q_OBJECT
  public:
    explicit DiagnosisPane(QWidget* parent = nullptr);

    // Shows the verdict on a recording; nullptr: no recording is selected.
    void showDiagnosis(const RecordingDiagnosis* diagnosis);

    // The line above the findings (the recording, its speed, or why nothing
    // is shown).
    QString headline() const;
    // "label\tvalue" per row as shown, group titles as "[title]" lines.
    QStringList rows() const;

  private:
    QLabel* m_headline;
    PropertyGrid* m_grid;
};

}  // namespace tandrel::gui
