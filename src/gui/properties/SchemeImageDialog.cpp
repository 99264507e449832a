#include "properties/SchemeImageDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <span>

#include "analysis/SchemePicture.h"
#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "settings/ProgramSettings.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Room around the frame for moving the image under it.
constexpr int kControlWidth = 720;
constexpr int kControlHeight = 460;

QColor Background() {
    return FromColorRef(Settings().color(kColorBack));
}

}  // namespace

SchemeImageControl::SchemeImageControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("schemeImageControl"));
    setFixedSize(kControlWidth, kControlHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool SchemeImageControl::load(const QString& path, QString* error) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = reader.errorString();
        return false;
    }
    m_image = image.convertToFormat(QImage::Format_RGB32);
    const ImageOrigin o = LoadOrigin(width(), height(), m_image.width(), m_image.height());
    m_origin = QPoint(o.x, o.y);
    m_dragOffset = {0, 0};
    m_dragging = false;
    update();
    return true;
}

void SchemeImageControl::setFitMode(bool on) {
    m_fit = on;
    if (on) release();
    update();
}

void SchemeImageControl::setScale(double scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    update();
}

QRect SchemeImageControl::frameRect() const {
    const int cx = width() / 2;
    const int cy = height() / 2;
    return QRect(cx - kPictureWidth / 2, cy - 188, kPictureWidth, kPictureHeight);
}

void SchemeImageControl::paintScene(QPainter& p) const {
    p.fillRect(rect(), Background());
    if (m_image.isNull()) return;
    // Pixels are dropped or repeated, never blended, as the picture is stored.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (m_fit) {
        p.drawImage(frameRect(), m_image);
        return;
    }
    const QSize size(qRound(m_image.width() * m_scale), qRound(m_image.height() * m_scale));
    if (size.isEmpty()) return;
    p.drawImage(QRect(m_origin - m_dragOffset, size), m_image);
}

QImage SchemeImageControl::framed() const {
    QImage scene(size(), QImage::Format_RGB32);
    {
        QPainter p(&scene);
        paintScene(p);
    }
    return scene.copy(frameRect());
}

void SchemeImageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintScene(p);
    // The frame is drawn over the scene; it never enters the picture.
    QPen pen(FromColorRef(Settings().color(kColorCuttingBorder)));
    pen.setWidth(std::max(1, Settings().size(kSizeCuttingBorderWidth)));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(frameRect().adjusted(-1, -1, 0, 0));
}

void SchemeImageControl::pressAt(const QPoint& pos) {
    if (m_fit || m_image.isNull()) return;
    m_dragging = true;
    m_grab = pos;
    m_dragOffset = {0, 0};
}

void SchemeImageControl::moveTo(const QPoint& pos) {
    if (!m_dragging) return;
    m_dragOffset = m_grab - pos;
    update();
}

// The image stays where the last move left it.
void SchemeImageControl::release() {
    if (!m_dragging) return;
    m_origin -= m_dragOffset;
    m_dragOffset = {0, 0};
    m_dragging = false;
    update();
}

void SchemeImageControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt(event->position().toPoint());
}

void SchemeImageControl::mouseMoveEvent(QMouseEvent* event) {
    moveTo(event->position().toPoint());
}

void SchemeImageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) release();
}

void SchemeImageControl::leaveEvent(QEvent*) {
    release();
}

// ---- The dialog ------------------------------------------------------------------------

SchemeImageDialog::SchemeImageDialog(const QString& path, QWidget* parent)
    : QDialog(parent),
      m_path(path),
      m_control(new SchemeImageControl(this)),
      m_rescale(new QCheckBox(Tr(str::kRescale), this)),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_percent(new QLabel(this)) {
    setObjectName(QStringLiteral("schemeImageDialog"));
    setWindowTitle(Tr(str::kSchemeImageCaption));
    m_rescale->setObjectName(QStringLiteral("rescale"));
    m_slider->setObjectName(QStringLiteral("scale"));
    m_percent->setObjectName(QStringLiteral("scalePercent"));
    m_slider->setRange(-kScaleSliderLimit, kScaleSliderLimit);
    m_slider->setValue(0);
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("0000%")));

    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(m_rescale);
    scaleRow->addSpacing(12);
    scaleRow->addWidget(m_slider, 1);
    scaleRow->addWidget(m_percent);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_control, 0, Qt::AlignCenter);
    layout->addLayout(scaleRow);
    AddDialogButtons(*this, layout, str::kApply).accept->setDefault(true);

    connect(m_rescale, &QCheckBox::toggled, this, &SchemeImageDialog::rescaleToggled);
    connect(m_slider, &QSlider::valueChanged, this, &SchemeImageDialog::sliderMoved);
    sliderMoved(0);
}

bool SchemeImageDialog::load() {
    QString reason;
    if (m_control->load(m_path, &reason)) return true;
    m_error = TrF(str::kImageNotReadable, ToUtf8(m_path).c_str(), ToUtf8(reason).c_str());
    return false;
}

void SchemeImageDialog::rescaleToggled(bool on) {
    m_control->setFitMode(on);
    m_slider->setEnabled(!on);
    m_percent->setEnabled(!on);
}

void SchemeImageDialog::sliderMoved(int position) {
    const double scale = SliderScale(position);
    m_control->setScale(scale);
    m_percent->setText(QStringLiteral("%1%").arg(ScalePercent(scale)));
}

std::vector<uint16_t> SchemeImageDialog::picture() const {
    const QImage framed = m_control->framed().convertToFormat(QImage::Format_RGB32);
    std::vector<uint16_t> out(static_cast<size_t>(kPicturePixels));
    const auto* bits = reinterpret_cast<const uint32_t*>(framed.constBits());
    const int stride = static_cast<int>(framed.bytesPerLine() / 4);
    const size_t total = static_cast<size_t>(framed.bytesPerLine() / 4) * framed.height();
    if (!PictureFromRgb32(std::span<const uint32_t>(bits, total), stride,
                          std::span<uint16_t, kPicturePixels>(out.data(), kPicturePixels)))
        return {};
    return out;
}

}  // namespace tandrel::gui
