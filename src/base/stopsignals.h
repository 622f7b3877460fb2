#pragma once

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

// While it lives, SIGINT and SIGTERM call Stop on the event loop's thread: the signal
// handler only writes a byte into a pipe that the event loop watches. One at a time.
// The command-line tool stops its run with it; the window closes itself.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> Stop);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe could not be set up (the program then runs without it).
    bool active() const { return m_active; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    bool m_active = false;
};
