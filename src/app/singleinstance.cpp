#include "app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaiseAnswer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString Folder, QObject *Parent)
    : QObject(Parent), m_folder(std::move(Folder)) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // removes the socket file
}

bool SingleInstance::claim(int TimeoutMs) {
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock is stale only when its process is gone, however long the window has run.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return becomeFirst();
    if (m_lock->error() == QLockFile::LockFailedError && askRunningWindow(TimeoutMs))
        return false;
    // The window holding the lock does not answer: it hangs, or its lock cannot be
    // read. Rather than no window at all, this one takes over.
    m_lock->removeStaleLockFile();
    if (!m_lock->tryLock(0))
        qWarning("Linkharbor: cannot take the lock %s; running without it", qPrintable(lockPath()));
    return becomeFirst();
}

bool SingleInstance::askRunningWindow(int TimeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(TimeoutMs))
        return false;
    socket.write(RaiseRequest);
    if (!socket.waitForBytesWritten(std::max<int>(1, TimeoutMs - int(timer.elapsed()))))
        return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        const int left = TimeoutMs - int(timer.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return false;
        answer += socket.readAll();
    }
    return answer == RaiseAnswer;
}

bool SingleInstance::becomeFirst() {
    // A socket file left by a window that crashed would keep the server from listening.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    if (!m_server->listen(socketPath()))
        qWarning("Linkharbor: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(m_server->errorString()));
    return true;
}

void SingleInstance::serveConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one request is understood; anything else closes the connection.
            if (socket->bytesAvailable() < RaiseRequest.size())
                return;
            const bool raise = socket->read(RaiseRequest.size()) == RaiseRequest;
            if (raise) {
                socket->write(RaiseAnswer);
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

void BringToFront(QWidget *Window) {
    if (Window->isMinimized())
        Window->showNormal();
    else
        Window->show();
    Window->raise();
    Window->activateWindow();
}
