#pragma once

#include <deque>
#include <memory>
#include <string>

// One queued URL with what travels with it.
struct TUrlObject {
    int Area = 0;
    int RetryCount = 0;
    int Depth = 1;
    char LinkKind = ' ';
    std::string Referrer;
    int Hops = 0; // redirects followed to reach this URL
};

// The crawl queue: insertion order, no duplicate check. A page queues many links at
// once, all with that page as their referrer: consecutive entries share one copy of it.
class TUrlInQueue {
public:
    void Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                const std::string &Referrer, int Hops = 0);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::string &Url(int Index) const { return m_entries[Index].url; }
    TUrlObject Object(int Index) const;
    int Depth(int Index) const { return m_entries[Index].depth; }
    void Remove(int Index);
    void Clear();

private:
    struct Entry {
        std::string url;
        std::shared_ptr<const std::string> referrer;
        int area;
        int retryCount;
        int depth;
        char linkKind;
        int hops;
    };
    std::deque<Entry> m_entries;
    std::shared_ptr<const std::string> m_lastReferrer;
};
