#pragma once
// The modeless "Log" window: a result text (of loading routes, of an upload,
// of the instrument's own report files) in a monospace editor. The text can
// be selected and copied; what is typed into it is not kept.
#include <QDialog>

class QPlainTextEdit;

namespace tandrel::gui {

class LogDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LogDialog(QWidget* parent = nullptr);

    // Shows the window with this caption and text, the caret after the last character.
    void Show(const QString& caption, const QString& text);

    QString caption() const { return m_caption; }
    QString text() const { return m_text; }
    QPlainTextEdit* editor() const { return m_edit; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString m_caption;
    QString m_text;
    QPlainTextEdit* m_edit;
};

}  // namespace tandrel::gui
