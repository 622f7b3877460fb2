/*
 * Turns SIGINT and SIGTERM into a call on the event loop's thread through a pipe. The handler
 * writes one byte, a QSocketNotifier on the read end wakes the loop, and the slot drains the pipe
 * and calls Stop. The pipe is a file-scope array shared by every instance.
 */
#include "base/stopsignals.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // write is async-signal-safe. The pipe is non-blocking, so when it is full the byte is dropped
    // rather than the handler blocking.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(std::function<void()> Stop) {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [Stop = std::move(Stop)] {
        char buffer[16];
        // Every pending byte is drained, so signals that arrive before the loop wakes lead to one
        // Stop call.
        while (::read(stopPipe[0], buffer, sizeof buffer) > 0) {
        }
        Stop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
    m_active = true;
}

StopSignals::~StopSignals() {
    if (!m_active)
        return;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    m_notifier.reset();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
}
