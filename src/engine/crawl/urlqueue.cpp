#include "engine/crawl/urlqueue.h"

void TUrlInQueue::Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                         const std::string &Referrer, int Hops) {
    if (!m_lastReferrer || *m_lastReferrer != Referrer)
        m_lastReferrer = std::make_shared<const std::string>(Referrer);
    m_entries.push_back(Entry{Url, m_lastReferrer, Area, RetryCount, Depth, LinkKind, Hops});
}

TUrlObject TUrlInQueue::Object(int Index) const {
    const Entry &entry = m_entries[Index];
    return TUrlObject{entry.area, entry.retryCount, entry.depth, entry.linkKind, *entry.referrer, entry.hops};
}

void TUrlInQueue::Remove(int Index) {
    if (Index < 0 || Index >= Count())
        return;
    m_entries.erase(m_entries.begin() + Index);
}

void TUrlInQueue::Clear() {
    m_entries.clear();
    m_lastReferrer.reset();
}
