#include "app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaiseAnswer = QByteArrayLiteral("ok\n");

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why Path is no folder private to the user, or an empty text when it is one. A runtime
// folder must have mode 0700 exactly; a folder of the program's own must at least be
// closed to writes by others. A symbolic link is no folder here: what it points to could
// change under the program.
QString notPrivate(const QString &Path, bool Runtime) {
    struct stat st {};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return QStringLiteral("it cannot be read (%1)").arg(systemError());
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if (Runtime && (st.st_mode & 0777) != 0700)
        return QStringLiteral("its mode is %1, not 700").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (!Runtime && (st.st_mode & 022) != 0)
        return QStringLiteral("others may write to it");
    return {};
}

// Makes Path with mode 0700 unless it is there; false, with the reason in Error, when it
// can be neither made nor found.
bool makeFolder(const QString &Path, QString &Error) {
    if (::mkdir(QFile::encodeName(Path).constData(), 0700) == 0 || errno == EEXIST)
        return true;
    Error = QStringLiteral("the folder %1 cannot be made (%2)").arg(Path, systemError());
    return false;
}

// Whether the process at the other end of Socket runs as this process's user.
bool sameUser(const QLocalSocket &Socket) {
    const qintptr fd = Socket.socketDescriptor();
    ucred peer{};
    socklen_t size = sizeof peer;
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace

QString SingleInstance::PrivateFolder(QString &Error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString why = notPrivate(runtime, true);
        if (why.isEmpty())
            return QDir::cleanPath(runtime);
        qWarning("Linkharbor: the runtime folder %s is not used: %s", qPrintable(runtime), qPrintable(why));
    }
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    state = QDir::cleanPath(state);
    const QString folder = state + QStringLiteral("/linkharbor");
    if (!QDir().mkpath(state)) {
        Error = QStringLiteral("the folder %1 cannot be made").arg(state);
        return {};
    }
    if (!makeFolder(folder, Error))
        return {};
    if (const QString why = notPrivate(folder, false); !why.isEmpty()) {
        Error = QStringLiteral("the folder %1 for its lock is not private to you: %2").arg(folder, why);
        return {};
    }
    return folder;
}

SingleInstance::SingleInstance(QString Folder, QObject *Parent)
    : QObject(Parent), m_folder(std::move(Folder)) {
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // removes the socket file
}

SingleInstance::Claim SingleInstance::claim(int TimeoutMs) {
    m_message.clear();
    QString error;
    if (m_folder.isEmpty()) {
        m_folder = PrivateFolder(error);
    } else if (makeFolder(m_folder, error)) {
        if (const QString why = notPrivate(m_folder, false); !why.isEmpty())
            error = QStringLiteral("the folder %1 for its lock is not private to you: %2").arg(m_folder, why);
    }
    if (!error.isEmpty()) {
        m_folder.clear();
        m_message = QStringLiteral("Linkharbor cannot start: %1.").arg(error);
        return Claim::Refused;
    }

    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock is stale only when its process is gone, however long the window has run:
    // tryLock takes such a lock over by itself.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        becomeFirst();
        return Claim::First;
    }
    switch (askRunningWindow(TimeoutMs)) {
    case Answer::Shown:
        m_message = QStringLiteral("Linkharbor is already running; its window is shown.");
        return Claim::Shown;
    case Answer::Stranger:
        m_message =
            QStringLiteral("Linkharbor cannot start: the socket %1, where its running window answers, "
                           "belongs to another user.")
                .arg(socketPath());
        return Claim::Untrusted;
    case Answer::Silent:
        break;
    }
    qint64 pid = 0;
    QString host, application;
    if (!m_lock->getLockInfo(&pid, &host, &application)) {
        // A lock that names no process (cut short while it was written) is held by none.
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
            becomeFirst();
            return Claim::First;
        }
        pid = 0;
    }
    m_message =
        QStringLiteral("Linkharbor is already running%1 but does not answer; close that window, or end "
                       "its process, and start Linkharbor again.")
            .arg(pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString());
    return Claim::NotAnswering;
}

SingleInstance::Answer SingleInstance::askRunningWindow(int TimeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    const auto left = [&] { return std::max<int>(1, TimeoutMs - static_cast<int>(timer.elapsed())); };
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(left()))
            break;
        // A window that has just taken the lock may not listen yet.
        socket.abort();
        if (timer.elapsed() + 100 >= TimeoutMs)
            return Answer::Silent;
        QThread::msleep(100);
    }
    if (!sameUser(socket))
        return Answer::Stranger;
    socket.write(RaiseRequest);
    if (!socket.waitForBytesWritten(left()))
        return Answer::Silent;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (timer.elapsed() >= TimeoutMs || !socket.waitForReadyRead(left()))
            return Answer::Silent;
        answer += socket.readAll();
    }
    return answer == RaiseAnswer ? Answer::Shown : Answer::Silent;
}

void SingleInstance::becomeFirst() {
    // A socket file left by a window that crashed would keep the server from listening.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    if (!m_server->listen(socketPath()))
        qWarning("Linkharbor: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(m_server->errorString()));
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
