/*
 * Maps tree-node and status picture numbers to SVG drawings under ":/icons" and turns them into
 * icons and report images. Each public function first registers the resources through
 * InitPictureResources. Icons are cached per number, including empty icons for missing drawings,
 * so each file is checked only once. Report pictures draw a node picture, with an optional status
 * badge, on a square image, and ReportPicturePng encodes that image as PNG bytes on white.
 */
#include "render/Pictures.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "storage/RecordLabels.h"

// Outside any namespace, as the resource system wants it.
static void InitTandrelPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace tandrel::render {
namespace {

// For example, the name "unit" gives ":/icons/unit.svg".
QString PicturePath(const QString& name) {
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QString PointPictureName(int picture) {
    // Offsets from kPicturePointFirst that have no case of their own get the manual point drawing.
    switch (picture - kPicturePointFirst) {
        case 0:
            return QStringLiteral("point-vertical");
        case 1:
            return QStringLiteral("point-horizontal");
        case 2:
            return QStringLiteral("point-axial");
        case 3:
            return QStringLiteral("point-arbitrary");
        case 5:
            return QStringLiteral("point-electric");
        case 6:
            return QStringLiteral("point-acoustic");
        case 7:
            return QStringLiteral("point-temperature");
        default:
            return QStringLiteral("point-manual");
    }
}

// Offsets past 9, and negative ones, share the measure-other drawing.
QString MeasurePictureName(int offset) {
    switch (offset) {
        case 0:
            return QStringLiteral("measure-manual");
        case 1:
            return QStringLiteral("measure-overall");
        case 2:
            return QStringLiteral("measure-peak-factor");
        case 3:
            return QStringLiteral("measure-excess");
        case 4:
            return QStringLiteral("measure-phase");
        case 5:
            return QStringLiteral("measure-fft");
        case 6:
            return QStringLiteral("measure-envelope-fft");
        case 7:
            return QStringLiteral("measure-octave");
        case 8:
            return QStringLiteral("measure-waveform");
        case 9:
            return QStringLiteral("measure-envelope-waveform");
        default:
            return QStringLiteral("measure-other");
    }
}

QString TreePictureName(int picture) {
    switch (picture) {
        case kPictureFreeData:
            return QStringLiteral("free-data");
        case kPictureUnit:
            return QStringLiteral("unit");
        case kPictureSchemeGroup:
            return QStringLiteral("scheme-group");
        case kPictureScheme:
            return QStringLiteral("scheme");
        case kPictureRouteGroup:
            return QStringLiteral("route-group");
        case kPictureRoute:
            return QStringLiteral("route");
        case kPicturePointGroup:
            return QStringLiteral("point-group");
        case kPictureBalanceJob:
            return QStringLiteral("balance");
        case kPictureBalanceGroup:
            return QStringLiteral("balance-group");
        case kPictureAnalysis:
            return QStringLiteral("analysis");
        case kPictureComparison:
            return QStringLiteral("comparison");
        default:
            break;
    }
    // Pictures that are not named above fall into ranges: point pictures up to
    // kPictureMeasureFirst, measure pictures up to kPictureMeasureSeriesFirst, and 16 series
    // pictures after that, whose names get a "-series" suffix. For example,
    // kPictureMeasureSeriesFirst + 1 gives measure-overall-series, and offsets 10 to 15 give
    // measure-other-series.
    if (picture >= kPicturePointFirst && picture < kPictureMeasureFirst)
        return PointPictureName(picture);
    if (picture >= kPictureMeasureFirst && picture < kPictureMeasureSeriesFirst)
        return MeasurePictureName(picture - kPictureMeasureFirst);
    if (picture >= kPictureMeasureSeriesFirst && picture < kPictureMeasureSeriesFirst + 16)
        return MeasurePictureName(picture - kPictureMeasureSeriesFirst) + QStringLiteral("-series");
    return QStringLiteral("measure-other");
}

// The drawing of a node picture; a series picture that has no drawing of its
// own uses the single one.
QString TreePicturePath(int picture) {
    const QString name = TreePictureName(picture);
    const QString path = PicturePath(name);
    // chopped(7) removes the seven characters of "-series", so a missing
    // measure-overall-series.svg falls back to measure-overall.svg.
    if (!QFile::exists(path) && name.endsWith(QLatin1String("-series")))
        return PicturePath(name.chopped(7));
    return path;
}

QString StatusPicturePath(int status) {
    // The status is padded to two digits: 3 gives status-03.
    return PicturePath(QStringLiteral("status-%1").arg(status, 2, 10, QLatin1Char('0')));
}

void DrawSvg(QPainter& painter, const QString& path, const QRectF& target) {
    QSvgRenderer svg(path);
    // A drawing that cannot be read leaves the target area as it was.
    if (svg.isValid()) svg.render(&painter, target);
}

}  // namespace

void InitPictureResources() {
    // The flag makes every later call skip the registration.
    static bool done = false;
    if (!done) InitTandrelPictures();
    done = true;
}

QIcon StatusIcon(int status) {
    InitPictureResources();
    // Statuses outside 0..15 get an empty icon and are not cached.
    if (status < 0 || status > 15) return {};
    static QHash<int, QIcon> cache;
    auto it = cache.find(status);
    if (it == cache.end()) {
        const QString path = StatusPicturePath(status);
        // A missing drawing is cached as an empty icon, so the file check runs only once per
        // status.
        it = cache.insert(status, QFile::exists(path) ? QIcon(path) : QIcon());
    }
    return *it;
}

QIcon TreePictureIcon(int picture) {
    InitPictureResources();
    static QHash<int, QIcon> cache;
    auto it = cache.find(picture);
    if (it == cache.end()) {
        const QString path = TreePicturePath(picture);
        // As with statuses, a missing drawing is cached as an empty icon, so each picture number
        // is checked only once.
        it = cache.insert(picture, QFile::exists(path) ? QIcon(path) : QIcon());
    }
    return *it;
}

QImage ReportPictureImage(int picture, int status, qreal ratio, const QColor& background) {
    InitPictureResources();
    // The image is kReportPictureSide times ratio pixels on a side, and the device pixel ratio
    // lets the drawing below use logical units of one side: a ratio of 2 doubles the pixels, not
    // the coordinates.
    const int pixels = qRound(kReportPictureSide * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawings fill their squares: a status disc under a whole node
    // picture would be hidden by it. The picture takes the upper left, the
    // disc sits under its lower right corner, as a badge, so both read.
    const qreal side = kReportPictureSide;
    // With a status of 0..15, the picture shrinks to 0.84 of the side and a badge covers 0.44 to
    // 1.0 of it; the disc under the status drawing is inset by 0.04 on each side.
    if (status >= 0 && status <= 15) {
        DrawSvg(painter, TreePicturePath(picture), QRectF(0, 0, side * 0.84, side * 0.84));
        const QRectF badge(side * 0.44, side * 0.44, side * 0.56, side * 0.56);
        painter.setPen(Qt::NoPen);
        // A fully transparent background would leave the disc see-through, so white is used in
        // that case.
        painter.setBrush(background.alpha() ? background : QColor(Qt::white));
        painter.drawEllipse(badge.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04));
        DrawSvg(painter, StatusPicturePath(status), badge);
    } else {
        DrawSvg(painter, TreePicturePath(picture), QRectF(0, 0, side, side));
    }
    // The painter is ended before the image is returned, which finishes drawing on it.
    painter.end();
    return image;
}

std::string ReportPicturePng(int picture, int status) {
    const QImage image = ReportPictureImage(picture, status, 1.0, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Converting to RGB32 drops the alpha channel, which the white background makes harmless; a
    // failed encode returns an empty string.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG")) return {};
    return bytes.toStdString();
}

}  // namespace tandrel::render
