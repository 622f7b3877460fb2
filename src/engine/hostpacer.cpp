#include "engine/hostpacer.h"

void THostPacer::SetDelay(std::chrono::milliseconds Delay) {
    std::lock_guard lock(m_mutex);
    m_delay = Delay;
}

bool THostPacer::Wait(const std::string &Host, const std::atomic<bool> &Abort) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    if (m_delay.count() <= 0)
        return !Abort;
    // The turn is taken at once, so workers that wait for the same host line up one
    // delay apart instead of all starting together when the first turn comes.
    const Clock::time_point now = Clock::now();
    auto found = m_next.find(Host);
    const Clock::time_point turn = found == m_next.end() || found->second < now ? now : found->second;
    m_next[Host] = turn + m_delay;
    while (Clock::now() < turn) {
        if (Abort)
            return false;
        m_changed.wait_until(lock, std::min(turn, Clock::now() + std::chrono::milliseconds(100)));
    }
    return !Abort;
}

void THostPacer::Reset() {
    {
        std::lock_guard lock(m_mutex);
        m_next.clear();
    }
    m_changed.notify_all();
}
