#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

// One window per user. Two windows would each save their own sites list on closing, and
// the one closed last would lose what was added in the other. The first start holds a
// lock file and listens on a local socket, both in a folder private to the user (see
// PrivateFolder); a later start asks it through the socket to show itself and ends.
//
// Nothing another user can make counts: the folder must be the user's own and closed to
// others, and a socket that answers is believed only when the process behind it is the
// user's (SO_PEERCRED). Only a lock left by a process that is gone is taken over: a
// window that is alive but does not answer keeps it, and the later start says so.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,        // this process is now the one window; it answers later starts
        Shown,        // a running window was asked to show itself: end this process
        NotAnswering, // a window is running (it holds the lock) but does not answer
        Untrusted,    // the lock is held, and the socket belongs to another user
        Refused,      // no folder private to the user could be had
    };

    // Folder holds the lock and the socket; empty means PrivateFolder().
    explicit SingleInstance(QString Folder = QString(), QObject *Parent = nullptr);
    ~SingleInstance() override;

    // Waits at most TimeoutMs for a running window to answer.
    Claim claim(int TimeoutMs = 3000);
    // For any claim but First: what happened, as one line for the user.
    const QString &message() const { return m_message; }

    QString lockPath() const { return m_folder + QStringLiteral("/linkharbor.lock"); }
    QString socketPath() const { return m_folder + QStringLiteral("/linkharbor.socket"); }

    // The user's runtime folder (XDG_RUNTIME_DIR) when it is set and is a folder of the
    // user's own with mode 0700; else "linkharbor" in the user's state folder
    // ($XDG_STATE_HOME, or ~/.local/state), made with mode 0700 when missing. Empty, with
    // the reason in Error, when that folder is not a folder of the user's own that only
    // the user may write to.
    static QString PrivateFolder(QString &Error);

signals:
    // A later start asked this window to show itself.
    void activationRequested();

private:
    enum class Answer { Shown, Silent, Stranger };
    Answer askRunningWindow(int TimeoutMs) const;
    void becomeFirst();
    void serveConnection();

    QString m_folder;
    QString m_message;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// Brings Window to the front: shown, not minimised, raised and activated.
void BringToFront(QWidget *Window);
