#pragma once
// Only one copy of the program runs per user: the first copy holds a lock
// file in the user's runtime folder and listens on a local socket beside it;
// a later copy finds either and gives way. A later copy started with a
// database (a double click in the file manager) hands the file to the
// running copy over the socket instead.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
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

    // The running copy: what to do with a file a later copy hands over. It
    // is called from the event loop after the later copy has its answer, so
    // that the later copy never waits on a question the user is asked.
    using OpenHandler = std::function<void(const QString& path)>;
    void setOpenHandler(OpenHandler handler) { m_openHandler = std::move(handler); }

    // A later copy: hands the database at `path` (made absolute here) to the
    // running copy. True once the running copy took it; false when no copy
    // answers within `waitMs` (one still starting is given that long).
    bool handOver(const QString& path, int waitMs = 3000) const;

  private:
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_held = false;
    OpenHandler m_openHandler;
};

}  // namespace tandrel::gui
