/*
 * Keeps the crawl queue's entries in insertion order, adding each URL with its crawl data at the
 * back and removing entries by position.
 */
#include "engine/urlqueue.h"

void TUrlInQueue::Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                         const std::string &Referrer) {
    m_entries.push_back(Entry{Url, TUrlObject{Area, RetryCount, Depth, LinkKind, Referrer}});
}

void TUrlInQueue::Remove(int Index) {
    // An index outside 0..Count()-1 does nothing.
    if (Index < 0 || Index >= Count())
        return;
    m_entries.erase(m_entries.begin() + Index);
}
