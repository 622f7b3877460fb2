#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

// One window per user. Two windows would each save their own sites list on closing, and
// the one closed last would lose what was added in the other. The first start holds a
// lock file and listens on a local socket, both in the user's runtime folder; a later
// start asks it through the socket to show itself and ends. A lock left by a window that
// crashed, or held by one that no longer answers, is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Folder holds the lock and the socket; empty means the user's runtime folder.
    explicit SingleInstance(QString Folder = QString(), QObject *Parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one window (it answers later starts from then
    // on); false when a running window was asked to show itself and this process should
    // end. Waits at most TimeoutMs for a running window to answer.
    bool claim(int TimeoutMs = 3000);

    QString lockPath() const { return m_folder + QStringLiteral("/linkharbor.lock"); }
    QString socketPath() const { return m_folder + QStringLiteral("/linkharbor.socket"); }

signals:
    // A later start asked this window to show itself.
    void activationRequested();

private:
    bool askRunningWindow(int TimeoutMs) const;
    bool becomeFirst();
    void serveConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// Brings Window to the front: shown, not minimised, raised and activated.
void BringToFront(QWidget *Window);
