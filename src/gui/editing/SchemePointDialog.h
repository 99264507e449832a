#pragma once
// "Assign points": the points of the scheme's unit with check boxes; the
// ticked ones are the points the scheme shows once "Apply" is pressed.
#include <QDialog>

#include "editing/RouteAssignment.h"

class QPushButton;

namespace tandrel::gui {

class ChoiceTree;

class CSelectPointDlg : public QDialog {
    Q_OBJECT
  public:
    // The choice must be open.
    CSelectPointDlg(SchemePointChoice& choice, QWidget* parent = nullptr);

    ChoiceTree* tree() const { return m_tree; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* deselectAllButton() const { return m_deselectAll; }
    QPushButton* applyButton() const { return m_apply; }
    const EditResult& result() const { return m_result; }

  private:
    void apply();

    SchemePointChoice& m_choice;
    ChoiceTree* m_tree;
    QPushButton* m_selectAll;
    QPushButton* m_deselectAll;
    QPushButton* m_apply;
    EditResult m_result;
};

}  // namespace tandrel::gui
