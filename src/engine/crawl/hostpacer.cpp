/*
 * Gives a host the later of now and its stored turn, storing that plus the delay; a delay of zero
 * or less just returns now.
 */
#include "engine/crawl/hostpacer.h"

THostPacer::Clock::time_point THostPacer::Book(const std::string &Host) {
    const Clock::time_point now = Clock::now();
    if (m_delay.count() <= 0)
        return now;
    auto found = m_next.find(Host);
    const Clock::time_point turn = found == m_next.end() || found->second < now ? now : found->second;
    m_next[Host] = turn + m_delay;
    return turn;
}
