/*
 * Runs a browser as a child process and exchanges framed messages with it over two pipes, which
 * the child finds on fds 3 (incoming) and 4 (outgoing). Start makes the pipes, starts the process
 * and arms socket notifiers. Send frames and queues a message, and writeReady drains the queue
 * with non-blocking writes, the write notifier enabled only while bytes wait. readReady drains the
 * read pipe, splits complete frames off and emits each one. A broken pipe, an ended process or an
 * oversized message goes through fail, which closes the pipes and emits ended once; Stop ends the
 * process without emitting it.
 */
#include "render/browserprocess.h"

#include "render/devtoolsframe.h"

#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

// The self-check keeps a self-move from closing the descriptor it would then keep.
TOwnedFd &TOwnedFd::operator=(TOwnedFd &&Other) noexcept {
    if (this != &Other)
        reset(Other.release());
    return *this;
}

int TOwnedFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Negative means empty, so resetting an empty holder closes nothing.
void TOwnedFd::reset(int Fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = Fd;
}

namespace {

// A pipe whose two ends are closed on exec; the child's end is put on its fd 3 or 4.
bool makePipe(TOwnedFd &Read, TOwnedFd &Write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    Read.reset(fds[0]);
    Write.reset(fds[1]);
    return true;
}

} // namespace

TBrowserProcess::TBrowserProcess(QObject *Parent) : QObject(Parent) {
}

TBrowserProcess::~TBrowserProcess() {
    Stop();
}

bool TBrowserProcess::Start(const QString &Program, const QStringList &Arguments, QString &Error) {
    // childIn/toBrowser carry data to the browser, fromBrowser/childOut carry it back; any end not
    // handed on is closed by its TOwnedFd on an early return.
    TOwnedFd childIn, toBrowser, fromBrowser, childOut;
    if (!makePipe(childIn, toBrowser) || !makePipe(fromBrowser, childOut)) {
        Error = tr("cannot make a pipe for the browser: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(Program);
    m_process->setArguments(Arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Read before the fork, so the child can compare its parent's pid with it.
    const pid_t parent = ::getpid();
    const int in = childIn.get();
    const int out = childOut.get();
    // Runs in the child between fork and exec: only async-signal-safe calls. The ends are
    // first copied above the low numbers, so that putting one on 3 cannot close the other.
    m_process->setChildProcessModifier([parent, in, out] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int highIn = ::fcntl(in, F_DUPFD, 10);
        const int highOut = ::fcntl(out, F_DUPFD, 10);
        // dup2 leaves the close-on-exec flag off the new descriptor, so 3 and 4 survive exec while
        // the pipe2 ends are closed there.
        if (highIn < 0 || highOut < 0 || ::dup2(highIn, 3) != 3 || ::dup2(highOut, 4) != 4)
            ::_exit(127);
        ::close(highIn);
        ::close(highOut);
    });
    // An unexpected end of the process is reported like a broken pipe; Stop disconnects this
    // before ending the process itself.
    connect(m_process.get(), &QProcess::finished, this, [this](int Code, QProcess::ExitStatus Status) {
        fail(Status == QProcess::CrashExit ? tr("the browser crashed")
                                           : tr("the browser ended (exit code %1)").arg(Code));
    });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        Error = tr("cannot start %1: %2").arg(Program, m_process->errorString());
        m_process.reset();
        return false;
    }
    // The child holds its own copies now.
    childIn.reset();
    childOut.reset();
    m_toBrowser = std::move(toBrowser);
    m_fromBrowser = std::move(fromBrowser);
    ::fcntl(m_toBrowser.get(), F_SETFL, ::fcntl(m_toBrowser.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fromBrowser.get(), F_SETFL, ::fcntl(m_fromBrowser.get(), F_GETFL) | O_NONBLOCK);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fromBrowser.get(), QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { readReady(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_toBrowser.get(), QSocketNotifier::Write);
    // Enabled only while writeReady leaves bytes queued, since a pipe with room would otherwise
    // wake the loop constantly.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { writeReady(); });
    m_ended = false;
    return true;
}

bool TBrowserProcess::Running() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 TBrowserProcess::Pid() const {
    return m_process ? m_process->processId() : 0;
}

void TBrowserProcess::Send(const QByteArray &Json) {
    if (m_toBrowser.get() < 0)
        return;
    const std::string frame =
        FrameMessage(std::string_view(Json.constData(), static_cast<size_t>(Json.size())));
    if (frame.empty())
        return;
    m_out.append(frame.data(), static_cast<qsizetype>(frame.size()));
    // Writes at once what the pipe takes; the rest waits for the write notifier.
    writeReady();
}

void TBrowserProcess::writeReady() {
    while (!m_out.isEmpty() && m_toBrowser.get() >= 0) {
        const ssize_t written =
            ::write(m_toBrowser.get(), m_out.constData(), static_cast<size_t>(m_out.size()));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail(tr("the pipe to the browser broke: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        // A partial write drops only the bytes taken; the rest is retried.
        m_out.remove(0, written);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

void TBrowserProcess::readReady() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_fromBrowser.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail(tr("the pipe from the browser broke: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        // End of file: the browser has closed its end.
        if (got == 0) {
            fail(tr("the browser closed its pipe"));
            return;
        }
        m_in.append(buffer, static_cast<size_t>(got));
    }
    const TFrameSplit split = SplitFrames(m_in);
    // Only complete frames are consumed; a partial one stays in m_in until more bytes arrive.
    m_in.erase(0, split.Consumed);
    if (split.TooLong) {
        fail(tr("the browser sent a message over %1 MB").arg(MaxDevToolsMessage / (1024 * 1024)));
        return;
    }
    // A handler may stop the browser while the messages are handed on.
    for (const std::string &message : split.Messages) {
        if (m_ended)
            return;
        emit messageReceived(QByteArray(message.data(), static_cast<qsizetype>(message.size())));
    }
}

// The notifiers go first, so none is left watching a descriptor being closed.
void TBrowserProcess::closePipe() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_toBrowser.reset();
    m_fromBrowser.reset();
    m_out.clear();
    m_in.clear();
}

void TBrowserProcess::fail(const QString &Reason) {
    // Reports only the first failure; later ones, and any after Stop, are dropped.
    if (m_ended)
        return;
    m_ended = true;
    closePipe();
    emit ended(Reason);
}

void TBrowserProcess::Stop() {
    if (!m_process)
        return;
    m_ended = true; // a stop is no failure to report
    closePipe();
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        // The closed pipe alone makes it exit; a browser that hangs is not waited for.
        m_process->terminate();
        // Up to half a second for a clean exit after terminate, then kill and another half second.
        if (!m_process->waitForFinished(500)) {
            m_process->kill();
            m_process->waitForFinished(500);
        }
    }
    m_process.reset();
}
