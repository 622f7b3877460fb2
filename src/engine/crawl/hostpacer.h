#pragma once

#include <chrono>
#include <map>
#include <string>

// Keeps requests to one host apart: each request to a host starts at least Delay after
// the one before it. Each fetch books its turn when it is about to send and waits for it
// on a timer; turns are booked one delay apart, so fetches for one host line up instead
// of all starting together when the first turn comes. Main thread only.
class THostPacer {
public:
    using Clock = std::chrono::steady_clock;

    void SetDelay(std::chrono::milliseconds Delay) { m_delay = Delay; }
    std::chrono::milliseconds Delay() const { return m_delay; }
    // Books Host's next turn and returns when it is (now, or later).
    Clock::time_point Book(const std::string &Host);
    // Forgets the hosts' turns (a new scan).
    void Reset() { m_next.clear(); }

private:
    std::chrono::milliseconds m_delay{0};
    std::map<std::string, Clock::time_point> m_next; // next free turn per host
};
