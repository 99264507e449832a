#include "app/RecentFiles.h"

#include <QFileInfo>
#include "app/AppSettings.h"

namespace tandrel::gui {
namespace {
constexpr const char* kGroup = "Recent File List";
}

RecentFiles::RecentFiles() {
    load();
}

void RecentFiles::load() {
    AppSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    m_entries.clear();
    for (int i = 0; i < kSize; ++i)
        m_entries << settings.value(QStringLiteral("File%1").arg(i + 1)).toString();
    // Empty places sit at the end only.
    while (!m_entries.isEmpty() && m_entries.last().isEmpty()) m_entries.removeLast();
}

void RecentFiles::save() const {
    AppSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    for (int i = 0; i < kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < m_entries.size() && !m_entries[i].isEmpty())
            settings.setValue(key, m_entries[i]);
        else
            settings.remove(key);
    }
}

void RecentFiles::add(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_entries.removeAll(full);
    m_entries.prepend(full);
    while (m_entries.size() > kSize) m_entries.removeLast();
    save();
}

void RecentFiles::remove(int index) {
    if (index < 0 || index >= m_entries.size()) return;
    m_entries.removeAt(index);
    save();
}

void RecentFiles::prune() {
    bool changed = false;
    for (int i = 0; i < m_entries.size();) {
        if (m_entries[i].isEmpty()) break;
        if (QFileInfo::exists(m_entries[i])) {
            ++i;
        } else {
            m_entries.removeAt(i);
            changed = true;
        }
    }
    if (changed) save();
}

}  // namespace tandrel::gui
