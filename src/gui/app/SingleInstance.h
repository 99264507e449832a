#pragma once
// Only one copy of the program runs per user: the first copy holds a lock
// file in the user's runtime folder and listens on a local socket beside it;
// a later copy finds either and gives way.
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tandrel::gui {

class SingleInstance {
  public:
    // $XDG_RUNTIME_DIR when it names a folder, else /tmp/tandrel-<uid> (made private).
    static QString RuntimeFolder();

    explicit SingleInstance(const QString& folder = RuntimeFolder());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the running copy; false when another copy runs.
    bool acquire();
    bool held() const { return m_held; }

  private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_held = false;
};

}  // namespace tandrel::gui
