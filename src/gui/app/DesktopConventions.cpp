#include "app/DesktopConventions.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "app/AppSettings.h"
#include "common/FileDialogs.h"
#include "common/GuiText.h"
#include "platform/LockedFile.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

QString AppSettingsPath() {
    const std::string folder = UserConfigFolder();
    if (folder.empty()) return {};
    return QDir(FromUtf8(folder)).filePath(QLatin1String(kAppSettingsFile));
}

bool MigrateSettingsFile(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty() || QFileInfo::exists(to) || !QFileInfo(from).isFile())
        return false;
    const QSettings old(from, QSettings::IniFormat);
    if (old.status() != QSettings::NoError) return false;
    QSettings moved(to, QSettings::IniFormat);
    for (const QString& key : old.allKeys()) moved.setValue(key, old.value(key));
    moved.sync();
    return moved.status() == QSettings::NoError;
}

QString MigrateAppSettings() {
    // Where QSettings put the files of the organisation's name, whatever
    // XDG_CONFIG_HOME says.
    const QString from = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                   QLatin1String(kOrganization), QLatin1String(kApplicationName))
                             .fileName();
    const QString to = AppSettingsPath();
    if (from == to || !MigrateSettingsFile(from, to)) return {};
    return TrF(str::kSettingsMoved, ToUtf8(from).c_str(), ToUtf8(to).c_str());
}

bool ContainsDatabase(const QStringList& paths) {
    const QString extension = DatabaseExtension();
    for (const QString& p : paths)
        if (p.endsWith(extension, Qt::CaseInsensitive)) return true;
    return false;
}

QString UserGuidePath(const QString& programFolder, QString* tried) {
    const QDir bin(programFolder);
    const QString installed =
        QDir::cleanPath(bin.filePath(QStringLiteral("../share/doc/tandrel/guide.md")));
    if (tried) *tried = installed;
    const QString built = QDir::cleanPath(bin.filePath(QStringLiteral("../../docs/guide.md")));
    for (const QString& candidate : {installed, built})
        if (QFileInfo(candidate).isFile()) return candidate;
    return {};
}

QString FolderToTell(const QString& path, const QStringList& recent) {
    if (path.isEmpty()) return {};
    const QFileInfo self(path);
    const QString folder = self.absolutePath();
    for (const QString& other : recent) {
        const QFileInfo info(other);
        if (info.fileName() == self.fileName() && info.absolutePath() != folder)
            return QDir::toNativeSeparators(folder);
    }
    return {};
}

}  // namespace tandrel::gui
