#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

// Keeps requests to one host apart: each request to a host starts at least Delay after
// the one before it. Shared by every fetch worker of a scheduler; a worker waits here on
// its own thread before it connects.
class THostPacer {
public:
    void SetDelay(std::chrono::milliseconds Delay);
    // Waits for Host's turn; false when Abort was set first.
    bool Wait(const std::string &Host, const std::atomic<bool> &Abort);
    // Forgets the hosts' times (a new scan) and wakes every waiting worker.
    void Reset();
    void Wake() { m_changed.notify_all(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_delay{0};
    std::map<std::string, std::chrono::steady_clock::time_point> m_next; // next free start per host
};
