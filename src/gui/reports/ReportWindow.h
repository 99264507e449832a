#pragma once
// The report window: a modeless, resizable window that shows the last report
// built, read-only, and copies it to the clipboard, saves it as RTF or PDF,
// shows the pages as they will print, or prints it. "Close", Enter and Escape hide it; the report
// stays until the next one replaces it.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "reports/ReportDocument.h"

class QPrinter;
class QPrintPreviewDialog;
class QPushButton;
class QTextBrowser;
class QTextDocument;

namespace tandrel::gui {

class ReportWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ReportWindow(QWidget* parent = nullptr);
    ~ReportWindow() override;

    // Replaces the text by `report` and shows the window with the top of it.
    void ShowReport(ReportDocument report);
    const ReportDocument& report() const { return m_report; }
    QTextBrowser& textView() { return *m_text; }

    // The buttons' work.
    void CopyToClipboard();
    void SaveToFile();
    void Print();
    void PrintPreview();

    // Writes the report to `path`, PDF when the name ends in ".pdf", else RTF.
    // The file is replaced only by a complete new one: on failure the old one
    // is left as it was and `error` says why.
    bool SaveTo(const QString& path, QString& error) const;

    // Asks for the file to save to; "" when the user cancels. `filters` are
    // those of a file dialog, RTF first. Tests answer instead of a person.
    using PathAsker = std::function<QString(QWidget* parent, const QStringList& filters)>;
    void setPathAsker(PathAsker asker) { m_askPath = std::move(asker); }

    // The path of the open database ("" for none), whose files a save never
    // writes over.
    using DatabasePath = std::function<std::string()>;
    void setDatabasePath(DatabasePath path) { m_databasePath = std::move(path); }

    // Called with the preview dialog before it is shown (tests look at it and
    // close it instead of a person).
    using PreviewHook = std::function<void(QPrintPreviewDialog& preview)>;
    void setPreviewHook(PreviewHook hook) { m_previewHook = std::move(hook); }

    // The file dialog's filters: RTF (the default) and PDF.
    static QStringList SaveFilters();

    // Paints the report on the pages of `printer`, turned as the report
    // needs; the print button and the preview draw through it.
    void PaintOn(QPrinter& printer) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ReportDocument m_report;
    QTextBrowser* m_text;
    QPushButton* m_copy;
    QPushButton* m_save;
    QPushButton* m_print;
    QPushButton* m_preview;
    QPushButton* m_close;
    PathAsker m_askPath;
    DatabasePath m_databasePath;
    PreviewHook m_previewHook;
};

}  // namespace tandrel::gui
