#pragma once
// The main view. It draws what the tree has selected inside the plot frame
// of the program settings (background, title block, axes and grid), and,
// while long work runs, nothing but the progress panel. The displays of
// recorded data, schemes and balancing jobs paint into the same frame.
#include <QString>
#include <QWidget>

namespace tandrel::gui {

class MainView : public QWidget {
    Q_OBJECT
  public:
    explicit MainView(QWidget* parent = nullptr);

    // The progress panel: a percent of 0 or more shows a bar, below 0 the
    // text alone. While it is shown the view draws nothing else.
    void setProgress(int percent, const QString& text);
    void endProgress();
    bool progressActive() const { return m_progressActive; }
    int progressPercent() const { return m_progressPercent; }
    QString progressText() const { return m_progressText; }

    // What is selected: the kind's name, the names along its path, and
    // whether the kind is shown as a plot.
    void showSelection(const QString& kindName, const QString& path, bool plot);
    void clearSelection();
    QString heading() const;
    bool showsPlotFrame() const { return m_plot; }

    // Draws the whole view into any painter (the screen, a printer).
    void paintTo(QPainter& painter, const QRect& area) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paintProgress(QPainter& painter, const QRect& area) const;
    int paintTitle(QPainter& painter, const QRect& area) const;
    void paintFrame(QPainter& painter, const QRect& area) const;

    bool m_progressActive = false;
    int m_progressPercent = 0;
    QString m_progressText;
    QString m_kindName;
    QString m_path;
    bool m_plot = false;
};

}  // namespace tandrel::gui
