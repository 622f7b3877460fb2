#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One queued URL with what travels with it.
struct TUrlObject {
    int Area = 0;
    int RetryCount = 0;
    int Depth = 1;
    char LinkKind = ' ';
    std::string Referrer;
    int Hops = 0; // redirects followed to reach this URL
};

// The crawl queue: insertion order, no duplicate check. A large scan holds tens of
// thousands of entries at once, so the texts are packed: URLs and referrers go one after
// another into blocks of bytes, a page's links share one copy of their referrer, and a
// block is given back once no entry refers to it any more.
class TUrlInQueue {
public:
    TUrlInQueue();
    ~TUrlInQueue();

    void Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                const std::string &Referrer, int Hops = 0);
    int Count() const { return static_cast<int>(m_entries.size()); }
    // Valid until the entry is removed.
    std::string_view Url(int Index) const { return text(m_entries[Index].url); }
    TUrlObject Object(int Index) const;
    int Depth(int Index) const { return m_entries[Index].depth; }
    void Remove(int Index);
    void Clear();

private:
    // Where a text lies: block number (counted from the first block ever made), offset
    // and length.
    struct TextRef {
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Entry {
        TextRef url;
        TextRef referrer;
        int area;
        int retryCount;
        std::int16_t depth; // 1-50
        std::int16_t hops;  // a redirect chain stops long before
        char linkKind;
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::uint32_t size = 0;
        std::uint32_t used = 0;
        std::uint32_t users = 0; // texts of entries still queued that lie here
    };

    TextRef store(std::string_view Text);
    std::string_view text(const TextRef &Ref) const;
    void release(const TextRef &Ref);

    std::deque<Entry> m_entries;
    std::deque<Block> m_blocks;
    std::uint32_t m_firstBlock = 0; // the number of m_blocks.front(), counted modulo 2^32
    TextRef m_lastReferrer;
    bool m_haveReferrer = false;
};
