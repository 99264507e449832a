#include "app/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace tandrel::gui {
namespace {
constexpr const char* kLockName = "tandrel.lock";
constexpr const char* kSocketName = "tandrel.socket";
}  // namespace

QString SingleInstance::RuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    const QString own = QStringLiteral("/tmp/tandrel-%1").arg(::getuid());
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

SingleInstance::SingleInstance(const QString& folder) : m_folder(folder) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    if (m_lock) m_lock->unlock();
}

bool SingleInstance::acquire() {
    if (m_held) return true;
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
    m_held = true;
    return true;
}

}  // namespace tandrel::gui
