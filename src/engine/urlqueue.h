#pragma once

#include <deque>
#include <string>

// One queued URL with what travels with it.
struct TUrlObject {
    int Area = 0;
    int RetryCount = 0;
    int Depth = 1;
    char LinkKind = ' ';
    std::string Referrer;
};

// The crawl queue: insertion order, no duplicate check.
class TUrlInQueue {
public:
    void Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                const std::string &Referrer);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::string &Url(int Index) const { return m_entries[Index].url; }
    const TUrlObject &Object(int Index) const { return m_entries[Index].object; }
    void Remove(int Index);
    void Clear() { m_entries.clear(); }

private:
    struct Entry {
        std::string url;
        TUrlObject object;
    };
    std::deque<Entry> m_entries;
};
