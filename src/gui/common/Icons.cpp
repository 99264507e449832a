#include "common/Icons.h"

#include <QFile>
#include <QHash>

#include "navigation/DatabaseTreeRules.h"

// Outside any namespace, as the resource system wants it.
static void InitTandrelIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace tandrel::gui {
namespace {

// Our pictures that a freedesktop icon theme names as well; the theme's
// stand in where the desktop has them, so that the program fits in.
const QHash<QString, QString>& ThemeNames() {
    static const QHash<QString, QString> names = {
        {QStringLiteral("new-db"), QStringLiteral("document-new")},
        {QStringLiteral("open-db"), QStringLiteral("document-open")},
        {QStringLiteral("save"), QStringLiteral("document-save")},
        {QStringLiteral("save-as"), QStringLiteral("document-save-as")},
        {QStringLiteral("print"), QStringLiteral("document-print")},
        {QStringLiteral("preview"), QStringLiteral("document-print-preview")},
        {QStringLiteral("print-setup"), QStringLiteral("document-page-setup")},
        {QStringLiteral("exit"), QStringLiteral("application-exit")},
        {QStringLiteral("about"), QStringLiteral("help-about")},
        {QStringLiteral("copy"), QStringLiteral("edit-copy")},
        {QStringLiteral("delete"), QStringLiteral("edit-delete")},
    };
    return names;
}

QIcon OwnIcon(const QString& name) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QString PointPictureName(int picture) {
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
    if (picture >= kPicturePointFirst && picture < kPictureMeasureFirst)
        return PointPictureName(picture);
    if (picture >= kPictureMeasureFirst && picture < kPictureMeasureSeriesFirst)
        return MeasurePictureName(picture - kPictureMeasureFirst);
    if (picture >= kPictureMeasureSeriesFirst && picture < kPictureMeasureSeriesFirst + 16)
        return MeasurePictureName(picture - kPictureMeasureSeriesFirst) + QStringLiteral("-series");
    return QStringLiteral("measure-other");
}

}  // namespace

void InitIconResources() {
    static bool done = false;
    if (!done) InitTandrelIcons();
    done = true;
}

QIcon CommandIcon(const QString& name) {
    InitIconResources();
    const QIcon own = OwnIcon(name);
    const auto theme = ThemeNames().find(name);
    if (theme != ThemeNames().end()) return QIcon::fromTheme(*theme, own);
    return own;
}

QIcon ApplicationIcon() {
    InitIconResources();
    return OwnIcon(QStringLiteral("tandrel"));
}

QIcon StatusIcon(int frame) {
    InitIconResources();
    if (frame < 0 || frame > 15) return {};
    static QHash<int, QIcon> cache;
    auto it = cache.find(frame);
    if (it == cache.end())
        it = cache.insert(frame,
                          OwnIcon(QStringLiteral("status-%1").arg(frame, 2, 10, QLatin1Char('0'))));
    return *it;
}

QIcon TreePictureIcon(int picture) {
    InitIconResources();
    static QHash<int, QIcon> cache;
    auto it = cache.find(picture);
    if (it == cache.end()) {
        const QString name = TreePictureName(picture);
        QIcon icon = OwnIcon(name);
        // A series picture that has no drawing of its own uses the single one.
        if (icon.isNull() && name.endsWith(QLatin1String("-series")))
            icon = OwnIcon(name.chopped(7));
        it = cache.insert(picture, icon);
    }
    return *it;
}

}  // namespace tandrel::gui
