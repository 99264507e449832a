#pragma once
// The list of the four databases opened last, kept in the application's
// settings section the way the original program kept it in its registry
// section ("Recent File List", File1..File4).
#include <QStringList>

namespace tandrel::gui {

class RecentFiles {
  public:
    static constexpr int kSize = 4;

    RecentFiles();

    const QStringList& entries() const { return m_entries; }
    // Puts the path first (moving it up when it is already listed) and saves.
    void add(const QString& path);
    void remove(int index);
    // From the first entry on: an entry whose file is gone is removed (the
    // following ones move up and the same place is tested again), and the walk
    // stops at the first empty entry.
    void prune();

  private:
    void load();
    void save() const;

    QStringList m_entries;
};

}  // namespace tandrel::gui
