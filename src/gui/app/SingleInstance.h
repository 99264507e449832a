#pragma once
// Only one copy of the program runs per user: the first copy holds a lock
// file in the user's runtime folder and listens on a local socket beside it;
// a later copy finds either and gives way. A later copy started with a
// database (a double click in the file manager) hands the file to the
// running copy over the socket instead.
//
// Whoever can write the folder can answer in the running copy's place and
// read the paths handed over. Without $XDG_RUNTIME_DIR the folder is one in
// /tmp, where another user may have made it first; such a folder is not
// used. The copy then keeps its lock and socket in a fresh folder of its own
// that no other copy looks in: it runs as if alone, and copies started later
// do the same, so that nothing is ever handed to a stranger.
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
    struct Folder {
        QString path;  // "" when not even a fresh folder could be made
        // The expected folder when it could not be trusted; `path` is then a
        // fresh folder of this copy alone, which goes with this object.
        QString refused;
    };
    // $XDG_RUNTIME_DIR when it names a folder, else PrivateFolder of
    // /tmp/tandrel-<uid>.
    static Folder RuntimeFolder();
    // `expected` when it is a folder of this user that nobody else may enter
    // (owned by the user, mode 0700, not a symbolic link), made so when
    // missing; otherwise a fresh private folder beside it.
    static Folder PrivateFolder(const QString& expected);

    SingleInstance() : SingleInstance(RuntimeFolder()) {}
    // A folder that the caller trusts.
    explicit SingleInstance(const QString& folder) : SingleInstance(Folder{folder, {}}) {}
    explicit SingleInstance(Folder folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the running copy; false when another copy runs.
    bool acquire();
    bool held() const { return m_held; }
    // The expected folder when it was refused: no other copy can be found
    // or find this one. "" when it is in use.
    const QString& refusedFolder() const { return m_refused; }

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
    QString m_refused;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_held = false;
    OpenHandler m_openHandler;
};

}  // namespace tandrel::gui
