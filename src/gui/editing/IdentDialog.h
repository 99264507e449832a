#pragma once
// The identifier dialogs of the copy commands: a prompt and an identifier of
// at most eight characters, and for a point also its direction. "Apply" stays
// disabled while the identifier is empty or could not be stored.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel::gui {

class CIdentDlg : public QDialog {
    Q_OBJECT
  public:
    CIdentDlg(const QString& caption, const QString& prompt, const QString& identifier,
              QWidget* parent = nullptr);

    QString identifier() const;
    QLineEdit* identifierEdit() const { return m_edit; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* promptLabel() const { return m_prompt; }

  protected:
    // Where a derived dialog puts its own rows, above the buttons.
    QVBoxLayout* fieldsLayout() const { return m_fields; }

  private:
    void updateApply();

    QLabel* m_prompt;
    QLineEdit* m_edit;
    QPushButton* m_apply;
    QVBoxLayout* m_fields;
};

class CIdentPointDlg : public CIdentDlg {
    Q_OBJECT
  public:
    // direction: the point direction code, 0 arbitrary .. 3 axial.
    CIdentPointDlg(const QString& caption, const QString& prompt, const QString& identifier,
                   int direction, QWidget* parent = nullptr);

    int direction() const;
    QComboBox* directionBox() const { return m_direction; }

  private:
    QComboBox* m_direction;
};

}  // namespace tandrel::gui
