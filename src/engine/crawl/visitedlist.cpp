#include "engine/crawl/visitedlist.h"

#include "url/asciitext.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

inline std::uint64_t loadWord(const char *bytes, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

// Equality under TQuickSortStringList::CompareKeys: same length, same bytes once a-z
// are folded.
bool equalKeys(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true; // the usual case: the same bytes
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8)
        if (AsciiUpperWord(loadWord(a.data() + i, 8)) != AsciiUpperWord(loadWord(b.data() + i, 8)))
            return false;
    return AsciiUpperWord(loadWord(a.data() + i, a.size() - i)) ==
           AsciiUpperWord(loadWord(b.data() + i, b.size() - i));
}

// Hash over the bytes with a-z folded to A-Z, so keys equal under CompareKeys collide.
std::uint32_t foldedHash(std::string_view key) {
    // Two independent lanes of eight bytes each halve the chain of dependent multiplies
    // on a long URL.
    constexpr std::uint64_t first = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t second = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t a = 0x243F6A8885A308D3ull ^ (key.size() * first);
    std::uint64_t b = 0x13198A2E03707344ull;
    const char *bytes = key.data();
    std::size_t left = key.size();
    for (; left >= 16; bytes += 16, left -= 16) {
        a = (a ^ AsciiUpperWord(loadWord(bytes, 8))) * first;
        a ^= a >> 29;
        b = (b ^ AsciiUpperWord(loadWord(bytes + 8, 8))) * second;
        b ^= b >> 31;
    }
    if (left >= 8) {
        a = (a ^ AsciiUpperWord(loadWord(bytes, 8))) * first;
        a ^= a >> 29;
        bytes += 8;
        left -= 8;
    }
    b = (b ^ AsciiUpperWord(loadWord(bytes, left))) * second;
    std::uint64_t h = a ^ ((b << 23) | (b >> 41));
    // Final mix (murmur3's finaliser) so the low bits used for the slot are well spread.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

// A second, independent spread of the 32-bit hash for the filter, so that its bits can
// be recomputed from what the slot array keeps.
inline std::uint64_t filterMix(std::uint32_t hash) {
    std::uint64_t m = (std::uint64_t{hash} + 0x632BE59BD9B4E019ull) * 0x9E3779B97F4A7C15ull;
    m ^= m >> 32;
    m *= 0xD6E8FEB86659FD93ull;
    m ^= m >> 32;
    return m;
}

constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Storage for the large arrays of the visited set. Pieces of 2 MB and more are 2 MB
// aligned and offered to the kernel as transparent huge pages: at a million URLs the
// faults on fresh 4 KB pages otherwise cost about as much as the inserts themselves.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(std::size_t bytes, bool zeroed) {
        void *memory;
        if (bytes >= hugePageSize) {
            const std::size_t rounded = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
            memory = std::aligned_alloc(hugePageSize, rounded);
            if (memory)
                madvise(memory, rounded, MADV_HUGEPAGE); // only a hint; plain pages serve too
        } else {
            memory = std::malloc(bytes ? bytes : 1);
        }
        if (!memory)
            throw std::bad_alloc();
        if (zeroed)
            std::memset(memory, 0, bytes);
        m_data.reset(static_cast<char *>(memory));
    }
    char *data() const { return m_data.get(); }

private:
    struct Free {
        void operator()(char *memory) const { std::free(memory); }
    };
    std::unique_ptr<char, Free> m_data;
};

// The key bytes of the set in one address range reserved up front: records are
// appended and addressed by 32-bit offsets, the kernel backs only the pages written,
// and nothing is ever copied to grow. Beyond the first few megabytes the range is
// offered as transparent huge pages.
class KeyArena {
public:
    KeyArena() {
        for (std::size_t size = std::size_t{1} << 32; size >= (std::size_t{1} << 26); size /= 4) {
            void *area = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (area != MAP_FAILED) {
                m_base = static_cast<char *>(area);
                m_reserved = size - 1; // offsets and offsets + 1 both fit 32 bits
                break;
            }
        }
        if (!m_base)
            throw std::bad_alloc();
        if (m_reserved > hugeFrom)
            madvise(m_base + hugeFrom, m_reserved - hugeFrom, MADV_HUGEPAGE); // only a hint
    }
    ~KeyArena() { munmap(m_base, m_reserved + 1); }
    KeyArena(const KeyArena &) = delete;
    KeyArena &operator=(const KeyArena &) = delete;

    bool fits(std::size_t bytes) const { return bytes <= m_reserved - m_used; }
    std::uint32_t used() const { return static_cast<std::uint32_t>(m_used); }
    char *at(std::uint32_t offset) const { return m_base + offset; }
    char *append(std::size_t bytes) {
        char *where = m_base + m_used;
        m_used += bytes;
        return where;
    }
    // Empty again; the pages beyond the first ones go back to the kernel.
    void clear() {
        if (m_used > keptBytes)
            madvise(m_base + keptBytes, m_used - keptBytes, MADV_DONTNEED);
        m_used = 0;
    }

private:
    static constexpr std::size_t hugeFrom = std::size_t{8} << 20;
    static constexpr std::size_t keptBytes = std::size_t{1} << 20;
    char *m_base = nullptr;
    std::size_t m_reserved = 0;
    std::size_t m_used = 0;
};

// "scheme://authority" of a URL, the part most keys of a scan share; empty when the
// text has no "://".
inline std::size_t prefixLength(std::string_view key) {
    const std::size_t scheme = key.find("://");
    if (scheme == std::string_view::npos)
        return 0;
    const std::size_t slash = key.find('/', scheme + 3);
    return slash == std::string_view::npos ? key.size() : slash;
}

inline char *putNumber(char *at, std::uint32_t value) {
    for (; value >= 0x80; value >>= 7)
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
    *at++ = static_cast<char>(value);
    return at;
}

inline const char *getNumber(const char *at, std::uint32_t &value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= std::uint32_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return at;
    }
}

} // namespace

// Open addressing with linear probing over a power-of-two slot array. A slot holds the
// offset + 1 of its key's record (0 = free) and 32 bits of the key's hash: the slot
// position comes from those bits, so growing re-places slots from the old array alone,
// in nearly sequential order, and a probe rejects other keys without touching their text.
//
// A record is the entry's ordinal (its handle), the number of its "scheme://authority"
// in a small table of those, and the rest of the key, all packed into one arena: a scan
// stores little more than the paths it met, and a hit reads one record.
//
// Once the set outgrows the caches, a probe of the slot array costs a trip to main
// memory, several times an in-cache insert. Two things keep a new URL from paying it:
// a blocked Bloom filter of four bits per slot (one cache line per key, small enough to
// stay cached) answers "certainly absent" for nearly every new key, and a new key's slot
// is only prefetched when it is inserted and written sixteen inserts later, when the
// line has arrived. Keys waiting for their slot are searched in that short queue.
struct TVisitedList::Impl {
    struct Slot {
        std::uint32_t record; // offset + 1
        std::uint32_t hash;
    };
    static constexpr std::size_t queueSize = 16;
    static constexpr std::size_t filterBitsPerSlot = 4;
    static constexpr std::uint32_t maxEntries = INT32_MAX / 2;

    KeyArena arena;
    std::size_t entryCount = 0;
    std::vector<std::uint64_t> pageMarks;   // one bit per entry
    std::vector<std::uint64_t> linkMarks;   // one bit per entry
    std::vector<std::string> prefixes;      // "scheme://authority" texts by number
    std::vector<std::uint32_t> prefixSlots; // number + 1 by folded hash, linear probing
    std::uint32_t lastPrefix = 0;           // the number prefixNumber gave last
    PageBuffer slotBuffer;
    std::uint32_t mask = 0;
    PageBuffer filterBuffer; // 64-byte blocks of 512 bits
    std::size_t filterBlockMask = 0;
    Slot queue[queueSize]; // inserted keys whose slot is not yet written, oldest first
    std::size_t queueStart = 0;
    std::size_t queueCount = 0;
    std::size_t initialSlots;

    explicit Impl(std::size_t capacity) {
        // Room for the capacity at a load of four fifths.
        initialSlots = 16;
        while (initialSlots * 4 < std::max<std::size_t>(capacity, 8) * 5 &&
               initialSlots < (std::size_t{1} << 31))
            initialSlots *= 2;
        reset();
    }

    Slot *slots() const { return reinterpret_cast<Slot *>(slotBuffer.data()); }
    std::uint64_t *filter() const { return reinterpret_cast<std::uint64_t *>(filterBuffer.data()); }
    static std::size_t filterBytes(std::size_t slotCount) {
        return std::max<std::size_t>(slotCount * filterBitsPerSlot / 8, 64);
    }

    // Back to the initial room, giving up what a large scan grew into. A set that never
    // outgrew it keeps its memory, so the next scan does not fault it in again.
    void reset() {
        arena.clear();
        entryCount = 0;
        pageMarks.clear();
        linkMarks.clear();
        prefixes.clear();
        prefixSlots.assign(64, 0);
        queueStart = queueCount = 0;
        if (std::size_t{mask} + 1 != initialSlots || !slotBuffer.data()) {
            slotBuffer = PageBuffer(initialSlots * sizeof(Slot), true);
            filterBuffer = PageBuffer(filterBytes(initialSlots), true);
            mask = static_cast<std::uint32_t>(initialSlots - 1);
            filterBlockMask = filterBytes(initialSlots) / 64 - 1;
        } else {
            std::memset(slotBuffer.data(), 0, initialSlots * sizeof(Slot));
            std::memset(filterBuffer.data(), 0, filterBytes(initialSlots));
        }
    }

    // The four filter bits of a hash lie in one 64-byte block.
    std::uint64_t *filterBlock(std::uint64_t mix) const {
        return filter() + ((mix >> 40) & filterBlockMask) * 8;
    }
    void addToFilter(std::uint64_t mix) {
        std::uint64_t *block = filterBlock(mix);
        for (int n = 0; n < 4; ++n, mix >>= 9)
            block[(mix >> 6) & 7] |= std::uint64_t{1} << (mix & 63);
    }
    bool mayContain(std::uint64_t mix) const {
        const std::uint64_t *block = filterBlock(mix);
        bool all = true;
        for (int n = 0; n < 4; ++n, mix >>= 9)
            all &= (block[(mix >> 6) & 7] >> (mix & 63)) & 1;
        return all;
    }

    // The number of a "scheme://authority" text, added when new.
    std::uint32_t prefixNumber(std::string_view prefix) {
        // Links found together mostly share their host: try the one used last first.
        if (lastPrefix < prefixes.size() && prefixes[lastPrefix] == prefix)
            return lastPrefix;
        lastPrefix = findPrefix(prefix);
        return lastPrefix;
    }
    std::uint32_t findPrefix(std::string_view prefix) {
        const std::uint32_t hash = foldedHash(prefix);
        std::size_t pmask = prefixSlots.size() - 1;
        std::size_t i = hash & pmask;
        for (; prefixSlots[i] != 0; i = (i + 1) & pmask)
            if (equalKeys(prefixes[prefixSlots[i] - 1], prefix))
                return prefixSlots[i] - 1;
        prefixes.emplace_back(prefix);
        prefixSlots[i] = static_cast<std::uint32_t>(prefixes.size());
        if (prefixes.size() * 2 > prefixSlots.size()) {
            std::vector<std::uint32_t> larger(prefixSlots.size() * 2, 0);
            pmask = larger.size() - 1;
            for (std::uint32_t n = 0; n < prefixes.size(); ++n) {
                std::size_t j = foldedHash(prefixes[n]) & pmask;
                while (larger[j] != 0)
                    j = (j + 1) & pmask;
                larger[j] = n + 1;
            }
            prefixSlots = std::move(larger);
        }
        return static_cast<std::uint32_t>(prefixes.size() - 1);
    }

    // Whether the record at offset holds key (split after prefix bytes); its ordinal.
    bool recordHolds(std::uint32_t offset, std::string_view key, std::size_t prefix,
                     std::uint32_t &ordinal) const {
        const char *at = arena.at(offset);
        std::memcpy(&ordinal, at, 4);
        std::uint32_t number, length;
        at = getNumber(getNumber(at + 4, number), length);
        return length == key.size() - prefix && equalKeys({at, length}, key.substr(prefix)) &&
               equalKeys(prefixes[number], key.substr(0, prefix));
    }

    void place(Slot slot) {
        Slot *to = slots();
        std::uint32_t i = slot.hash & mask;
        while (to[i].record != 0)
            i = (i + 1) & mask;
        to[i] = slot;
    }

    // Queues a new key's slot and writes the oldest queued one.
    void enqueue(Slot slot) {
        if (queueCount == queueSize) {
            place(queue[queueStart]);
            queueStart = (queueStart + 1) % queueSize;
            --queueCount;
        }
        queue[(queueStart + queueCount++) % queueSize] = slot;
        __builtin_prefetch(slots() + (slot.hash & mask), 1);
    }

    void drainQueue() {
        for (; queueCount > 0; --queueCount, queueStart = (queueStart + 1) % queueSize)
            place(queue[queueStart]);
    }

    // Twice the slots (and filter bits); the filter is rebuilt from the hashes the slots keep.
    void grow() {
        drainQueue();
        const std::size_t oldSize = std::size_t{mask} + 1;
        PageBuffer old = std::exchange(slotBuffer, PageBuffer(oldSize * 2 * sizeof(Slot), true));
        filterBuffer = PageBuffer(filterBytes(oldSize * 2), true);
        filterBlockMask = filterBytes(oldSize * 2) / 64 - 1;
        mask = static_cast<std::uint32_t>(oldSize * 2 - 1);
        const Slot *from = reinterpret_cast<const Slot *>(old.data());
        for (std::size_t n = 0; n < oldSize; ++n) {
            if (from[n].record == 0)
                continue;
            place(from[n]);
            addToFilter(filterMix(from[n].hash));
        }
    }

    // The handle of key when present, otherwise -1.
    int find(std::string_view key, std::size_t prefix, std::uint32_t hash) const {
        std::uint32_t ordinal;
        const Slot *at = slots();
        for (std::uint32_t i = hash & mask; at[i].record != 0; i = (i + 1) & mask)
            if (at[i].hash == hash && recordHolds(at[i].record - 1, key, prefix, ordinal))
                return static_cast<int>(ordinal);
        // Most keys found are older than the few still waiting for their slot.
        for (std::size_t n = 0; n < queueCount; ++n) {
            const Slot &queued = queue[(queueStart + n) % queueSize];
            if (queued.hash == hash && recordHolds(queued.record - 1, key, prefix, ordinal))
                return static_cast<int>(ordinal);
        }
        return -1;
    }

    // Appends the record of a new key; false when the set can take no more.
    bool insert(std::string_view key, std::size_t prefix, std::uint32_t hash, std::uint64_t mix) {
        const std::size_t rest = key.size() - prefix;
        if (entryCount >= maxEntries || rest > UINT32_MAX || !arena.fits(rest + 14))
            return false;
        const std::uint32_t number = prefixNumber(key.substr(0, prefix));
        const std::uint32_t offset = arena.used();
        const auto ordinal = static_cast<std::uint32_t>(entryCount);
        char head[14];
        std::memcpy(head, &ordinal, 4);
        char *end = putNumber(putNumber(head + 4, number), static_cast<std::uint32_t>(rest));
        const auto headSize = static_cast<std::size_t>(end - head);
        char *record = arena.append(headSize + rest);
        std::memcpy(record, head, headSize);
        std::memcpy(record + headSize, key.data() + prefix, rest);
        if (entryCount % 64 == 0) {
            pageMarks.push_back(0);
            linkMarks.push_back(0);
        }
        ++entryCount;
        addToFilter(mix);
        enqueue(Slot{offset + 1, hash});
        // Keep the load at or below four fifths: the filter spares absent keys the probe,
        // and found keys stop at the first matching slot, a few slots on at most.
        if (entryCount * 5 > (std::size_t{mask} + 1) * 4)
            grow();
        return true;
    }
};

TVisitedList::TVisitedList(std::size_t capacity) : m_impl(std::make_unique<Impl>(capacity)) {
}

TVisitedList::~TVisitedList() = default;

bool TVisitedList::FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &Index) {
    Impl &d = *m_impl;
    const std::uint32_t hash = foldedHash(Key);
    const std::uint64_t mix = filterMix(hash);
    const std::size_t prefix = prefixLength(Key);
    if (d.mayContain(mix)) {
        Index = d.find(Key, prefix, hash);
        if (Index >= 0)
            return true;
    }
    const auto ordinal = static_cast<int>(d.entryCount);
    Index = InsertIfAbsent && d.insert(Key, prefix, hash, mix) ? ordinal : -1;
    return false;
}

void TVisitedList::SetIsPage(int Index, bool IsPage) {
    if (Index < 0 || Index >= Count())
        return;
    const std::uint64_t bit = std::uint64_t{1} << (Index % 64);
    if (IsPage)
        m_impl->pageMarks[Index / 64] |= bit;
    else
        m_impl->pageMarks[Index / 64] &= ~bit;
}

bool TVisitedList::IsPage(int Index) const {
    return Index >= 0 && Index < Count() && (m_impl->pageMarks[Index / 64] >> (Index % 64)) & 1;
}

void TVisitedList::SetFromLink(int Index) {
    if (Index >= 0 && Index < Count())
        m_impl->linkMarks[Index / 64] |= std::uint64_t{1} << (Index % 64);
}

bool TVisitedList::FromLink(int Index) const {
    return Index >= 0 && Index < Count() && (m_impl->linkMarks[Index / 64] >> (Index % 64)) & 1;
}

int TVisitedList::Count() const {
    return static_cast<int>(m_impl->entryCount);
}

void TVisitedList::Clear() {
    m_impl->reset();
}
