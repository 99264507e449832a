#include "app/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

namespace tandrel::gui {
namespace {
constexpr const char* kLockName = "tandrel.lock";
constexpr const char* kSocketName = "tandrel.socket";

// One request a connection: "open ", the path percent-encoded (a file name
// may hold a line break), a line break. The running copy answers "ok" when
// it takes the file.
constexpr char kOpenRequest[] = "open ";
constexpr char kTaken[] = "ok\n";
constexpr char kRefused[] = "no\n";
// A path is far shorter; a peer that sends more is not a copy of ours.
constexpr qsizetype kLongestRequest = 64 * 1024;
}  // namespace

SingleInstance::Folder SingleInstance::RuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return {runtime, {}};
    return PrivateFolder(QStringLiteral("/tmp/tandrel-%1").arg(::getuid()));
}

SingleInstance::Folder SingleInstance::PrivateFolder(const QString& expected) {
    const QByteArray path = QFile::encodeName(expected);
    // Made just now, it is ours: a umask that took the owner's bits is undone.
    if (::mkdir(path.constData(), 0700) == 0) ::chmod(path.constData(), 0700);
    // Only this user can then rename, remove or enter it, even in /tmp.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) == 0700)
        return {expected, {}};
    QByteArray fresh = path + "-XXXXXX";
    if (!::mkdtemp(fresh.data())) return {{}, expected};
    return {QFile::decodeName(fresh), expected};
}

SingleInstance::SingleInstance(Folder folder)
    : m_folder(std::move(folder.path)), m_refused(std::move(folder.refused)) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    if (m_lock) m_lock->unlock();
    // A fresh folder is of no use to anyone after this copy; empty, it goes.
    if (!m_refused.isEmpty() && !m_folder.isEmpty()) ::rmdir(QFile::encodeName(m_folder));
}

bool SingleInstance::acquire() {
    if (m_held) return true;
    // No folder to hold a lock in: nothing can be shared, this copy runs alone.
    if (m_folder.isEmpty()) {
        m_held = true;
        return true;
    }
    const QString socketPath = QDir(m_folder).filePath(QLatin1String(kSocketName));
    // A copy that answers on the socket is running, whatever the lock says.
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(300)) return false;
    }
    // The lock covers a copy that is still starting; a lock left by a copy
    // that died is taken over (QLockFile knows the holder's process).
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QLatin1String(kLockName)));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    QLocalServer::removeServer(socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(socketPath);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [this] { acceptConnections(); });
    m_held = true;
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { readRequest(socket); });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0) readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kLongestRequest).trimmed();
    QString path;
    if (line.startsWith(kOpenRequest))
        path =
            QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(sizeof kOpenRequest - 1)));
    const bool taken = !path.isEmpty() && QFileInfo(path).isAbsolute() && m_openHandler;
    socket->write(taken ? kTaken : kRefused);
    socket->flush();
    socket->disconnectFromServer();
    if (taken)
        QTimer::singleShot(0, m_server.get(), [handler = m_openHandler, path] { handler(path); });
}

bool SingleInstance::handOver(const QString& path, int waitMs) const {
    if (m_folder.isEmpty()) return false;
    const QString socketPath = QDir(m_folder).filePath(QLatin1String(kSocketName));
    const QByteArray request = QByteArray(kOpenRequest) +
                               QFileInfo(path).absoluteFilePath().toUtf8().toPercentEncoding() +
                               '\n';
    const QDeadlineTimer deadline(waitMs);
    // A copy that holds the lock may not listen yet: try again until the deadline.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(qMax<qint64>(deadline.remainingTime(), 1))) {
            socket.write(request);
            if (!socket.waitForBytesWritten(qMax<qint64>(deadline.remainingTime(), 1)))
                return false;
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState)
                if (!socket.waitForReadyRead(qMax<qint64>(deadline.remainingTime(), 1))) break;
            return socket.readLine() == kTaken;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

}  // namespace tandrel::gui
