#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QProcess;
class QSocketNotifier;

// A file descriptor, closed when its owner goes.
class TOwnedFd {
public:
    TOwnedFd() = default;
    explicit TOwnedFd(int Fd) : m_fd(Fd) {}
    ~TOwnedFd() { reset(); }
    TOwnedFd(TOwnedFd &&Other) noexcept : m_fd(Other.release()) {}
    TOwnedFd &operator=(TOwnedFd &&Other) noexcept;
    TOwnedFd(const TOwnedFd &) = delete;
    TOwnedFd &operator=(const TOwnedFd &) = delete;
    int get() const { return m_fd; }
    int release();
    void reset(int Fd = -1);

private:
    int m_fd = -1;
};

// The browser as a child process that speaks DevTools on a pipe: it reads commands on its
// fd 3 and writes replies and events on its fd 4, one JSON message per NUL-ended frame.
// No port is opened. The child is killed when this process dies (a parent-death signal
// set before exec) and exits by itself when the pipe closes. Main thread only.
class TBrowserProcess : public QObject {
    Q_OBJECT
public:
    explicit TBrowserProcess(QObject *Parent = nullptr);
    ~TBrowserProcess() override;

    // Starts Program with Arguments; false with Error set when it cannot be started.
    bool Start(const QString &Program, const QStringList &Arguments, QString &Error);
    // Queues one JSON message for the browser.
    void Send(const QByteArray &Json);
    // Ends the browser: the pipe is closed, then it is terminated and, if it still runs
    // half a second later, killed. Returns once it is gone.
    void Stop();
    bool Running() const;
    qint64 Pid() const;

signals:
    void messageReceived(const QByteArray &Json);
    // The browser is gone or its pipe broke; Reason says which. Emitted once.
    void ended(const QString &Reason);

private:
    void readReady();
    void writeReady();
    void fail(const QString &Reason);
    void closePipe();

    std::unique_ptr<QProcess> m_process;
    TOwnedFd m_toBrowser;   // our end of the browser's fd 3
    TOwnedFd m_fromBrowser; // our end of the browser's fd 4
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::string m_in; // bytes read that do not end a message yet
    QByteArray m_out; // frames not written yet
    bool m_ended = false;
};
