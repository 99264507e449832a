#pragma once
// Preparing a scheme's picture from an image file: the image is stretched to
// the picture's 496 x 377 pixels ("Rescale"), or scaled with the slider and
// moved with the mouse under a fixed cutting frame of that size. "Apply"
// takes exactly what the frame shows; "Cancel" takes nothing.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QSlider;

namespace tandrel::gui {

// The image under the cutting frame.
class SchemeImageControl : public QWidget {
    Q_OBJECT
  public:
    explicit SchemeImageControl(QWidget* parent = nullptr);

    // Decodes the file with any image format Qt reads; false, with the
    // reason in `error`, when it cannot, and the control keeps what it had.
    bool load(const QString& path, QString* error);
    bool hasImage() const { return !m_image.isNull(); }

    // "Rescale": the whole image stretched into the frame, whatever its proportions.
    void setFitMode(bool on);
    bool fitMode() const { return m_fit; }
    void setScale(double scale);
    double scale() const { return m_scale; }
    // The unscaled image's top-left corner inside the control.
    QPoint origin() const { return m_origin; }
    // The frame: the picture's size, centred in the control.
    QRect frameRect() const;
    // What the frame shows now, 496 x 377; uncovered parts in the background colour.
    QImage framed() const;

    // Dragging, in control coordinates (the mouse handlers call these too).
    void pressAt(const QPoint& pos);
    void moveTo(const QPoint& pos);
    void release();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // Background and image, without the frame.
    void paintScene(QPainter& p) const;

    QImage m_image;
    bool m_fit = false;
    QPoint m_origin{0, 0};
    bool m_dragging = false;
    QPoint m_grab{0, 0};
    QPoint m_dragOffset{0, 0};  // start minus current position
    double m_scale = 1.0;
};

class SchemeImageDialog : public QDialog {
    Q_OBJECT
  public:
    SchemeImageDialog(const QString& path, QWidget* parent = nullptr);

    // Loads the file; false when it cannot be read (errorText() says why).
    bool load();
    QString errorText() const { return m_error; }

    SchemeImageControl& control() { return *m_control; }
    QCheckBox& rescaleBox() { return *m_rescale; }
    QSlider& slider() { return *m_slider; }
    QLabel& percentLabel() { return *m_percent; }

    // The framed picture as a scheme stores it: 496 x 377 15-bit pixels.
    std::vector<uint16_t> picture() const;

  private:
    void rescaleToggled(bool on);
    void sliderMoved(int position);

    QString m_path;
    QString m_error;
    SchemeImageControl* m_control;
    QCheckBox* m_rescale;
    QSlider* m_slider;
    QLabel* m_percent;
};

}  // namespace tandrel::gui
