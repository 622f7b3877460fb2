#include "engine/sortedlist.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace {

// Eight bytes with every a-z turned into A-Z, all lanes at once: a lane is a lower-case
// letter when its low seven bits lie in 'a'..'z' and its top bit is clear.
inline std::uint64_t foldWord(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highBits = 0x80 * ones;
    const std::uint64_t low7 = word & ~highBits;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * ones;
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * ones;
    const std::uint64_t lower = atLeastA & ~aboveZ & ~word & highBits;
    return word ^ (lower >> 2); // 0x80 >> 2 is the case bit 0x20
}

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
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8)
        if (foldWord(loadWord(a.data() + i, 8)) != foldWord(loadWord(b.data() + i, 8)))
            return false;
    return foldWord(loadWord(a.data() + i, a.size() - i)) == foldWord(loadWord(b.data() + i, b.size() - i));
}

// Hash over the bytes with a-z folded to A-Z, so keys equal under CompareKeys collide.
std::uint32_t foldedHash(const std::string &key) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0x243F6A8885A308D3ull ^ (key.size() * multiplier);
    const char *bytes = key.data();
    std::size_t left = key.size();
    for (; left >= 8; bytes += 8, left -= 8) {
        h = (h ^ foldWord(loadWord(bytes, 8))) * multiplier;
        h ^= h >> 29;
    }
    h = (h ^ foldWord(loadWord(bytes, left))) * multiplier;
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

} // namespace

// Open addressing with linear probing over a power-of-two slot array. A slot holds the
// entry's ordinal + 1 (0 = free) and 32 bits of its hash: the slot position comes from
// those bits, so growing re-places slots from the old array alone, in nearly sequential
// order, and a probe rejects other keys without touching their text. Key bytes are packed
// into large blocks instead of one allocation each.
//
// Once the set outgrows the caches, a probe of the slot array costs a trip to main
// memory, several times an in-cache insert. Two things keep a new URL from paying it:
// a blocked Bloom filter of four bits per slot (one cache line per key, small enough to
// stay cached) answers "certainly absent" for nearly every new key, and a new key's slot
// is only prefetched when it is inserted and filled in sixteen inserts later, when the
// line has arrived. Keys waiting for their slot are searched in that short queue.
struct TVisitedList::Impl {
    struct Entry {
        const char *text;
        std::uint32_t length;
        bool isPage;
        std::string_view key() const { return {text, length}; }
    };
    struct Slot {
        std::uint32_t entry;
        std::uint32_t hash;
    };
    static constexpr std::size_t firstBlockSize = 64 * 1024;
    static constexpr std::size_t queueSize = 16;
    static constexpr std::size_t filterBitsPerSlot = 4;

    PageBuffer entryBuffer;
    std::size_t entryCount = 0;
    std::size_t entryCapacity = 0;
    PageBuffer slotBuffer;
    std::uint32_t mask = 0;
    PageBuffer filterBuffer; // 64-byte blocks of 512 bits
    std::size_t filterBlockMask = 0;
    Slot queue[queueSize]; // inserted keys whose slot is not yet written, oldest first
    std::size_t queueStart = 0;
    std::size_t queueCount = 0;
    struct Block {
        PageBuffer buffer;
        std::size_t size;
    };
    std::vector<Block> blocks; // packed key bytes, filled in order, growing in size
    std::size_t current = 0;   // the block being filled
    std::size_t blockUsed = 0; // bytes used of the current block
    std::size_t initialCapacity;

    explicit Impl(std::size_t capacity) : initialCapacity(std::max<std::size_t>(capacity, 16)) { reset(); }

    Entry *entries() const { return reinterpret_cast<Entry *>(entryBuffer.data()); }
    Slot *slots() const { return reinterpret_cast<Slot *>(slotBuffer.data()); }
    std::uint64_t *filter() const { return reinterpret_cast<std::uint64_t *>(filterBuffer.data()); }
    static std::size_t filterBytes(std::size_t slotCount) {
        return std::max<std::size_t>(slotCount * filterBitsPerSlot / 8, 64);
    }

    // Back to the initial room, giving up what a large scan grew into. A set that never
    // outgrew it keeps its memory, so the next scan does not fault it in again.
    void reset() {
        std::size_t size = 16;
        while (size < initialCapacity * 2 && size < (std::size_t{1} << 31))
            size *= 2;
        if (entryCapacity != initialCapacity) {
            entryBuffer = PageBuffer(initialCapacity * sizeof(Entry), false);
            entryCapacity = initialCapacity;
        }
        entryCount = 0;
        queueStart = queueCount = 0;
        // The first blocks, up to 2 MB, are kept and filled again.
        std::size_t kept = 0, keptBytes = 0;
        while (kept < blocks.size() && keptBytes + blocks[kept].size <= hugePageSize)
            keptBytes += blocks[kept++].size;
        blocks.resize(kept);
        blocks.shrink_to_fit();
        current = 0;
        blockUsed = 0;
        if (std::size_t{mask} + 1 != size || !slotBuffer.data()) {
            slotBuffer = PageBuffer(size * sizeof(Slot), true);
            filterBuffer = PageBuffer(filterBytes(size), true);
            mask = static_cast<std::uint32_t>(size - 1);
            filterBlockMask = filterBytes(size) / 64 - 1;
        } else {
            std::memset(slotBuffer.data(), 0, size * sizeof(Slot));
            std::memset(filterBuffer.data(), 0, filterBytes(size));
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

    const char *store(const std::string &key) {
        while (current < blocks.size() && key.size() > blocks[current].size - blockUsed) {
            ++current;
            blockUsed = 0;
        }
        if (current == blocks.size()) {
            const std::size_t last = blocks.empty() ? 0 : blocks.back().size;
            const std::size_t size = std::max({key.size(), firstBlockSize, std::min(last * 2, hugePageSize)});
            blocks.push_back(Block{PageBuffer(size, false), size});
        }
        char *at = blocks[current].buffer.data() + blockUsed;
        key.copy(at, key.size());
        blockUsed += key.size();
        return at;
    }

    void append(const Entry &entry) {
        if (entryCount == entryCapacity) {
            PageBuffer larger(entryCapacity * 2 * sizeof(Entry), false);
            std::memcpy(larger.data(), entryBuffer.data(), entryCount * sizeof(Entry));
            entryBuffer = std::move(larger);
            entryCapacity *= 2;
        }
        entries()[entryCount++] = entry;
    }

    void place(Slot slot) {
        Slot *to = slots();
        std::uint32_t i = slot.hash & mask;
        while (to[i].entry != 0)
            i = (i + 1) & mask;
        to[i] = slot;
    }

    // Queues a new key's slot and fills in the oldest queued one.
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
            if (from[n].entry == 0)
                continue;
            place(from[n]);
            addToFilter(filterMix(from[n].hash));
        }
    }

    // The handle of Key when present, otherwise -1.
    int find(const std::string &key, std::uint32_t hash) const {
        for (std::size_t n = 0; n < queueCount; ++n) {
            const Slot &queued = queue[(queueStart + n) % queueSize];
            if (queued.hash == hash && equalKeys(entries()[queued.entry - 1].key(), key))
                return static_cast<int>(queued.entry - 1);
        }
        const Slot *at = slots();
        for (std::uint32_t i = hash & mask; at[i].entry != 0; i = (i + 1) & mask)
            if (at[i].hash == hash && equalKeys(entries()[at[i].entry - 1].key(), key))
                return static_cast<int>(at[i].entry - 1);
        return -1;
    }
};

TVisitedList::TVisitedList(std::size_t capacity) : m_impl(std::make_unique<Impl>(capacity)) {
}

TVisitedList::~TVisitedList() = default;

bool TVisitedList::FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &Index) {
    Impl &d = *m_impl;
    const std::uint32_t hash = foldedHash(Key);
    const std::uint64_t mix = filterMix(hash);
    if (d.mayContain(mix)) {
        Index = d.find(Key, hash);
        if (Index >= 0)
            return true;
    }
    // Handles are ints and key lengths 32 bits wide; a set beyond that takes no more.
    if (!InsertIfAbsent || d.entryCount >= static_cast<std::size_t>(INT32_MAX / 2) ||
        Key.size() > UINT32_MAX) {
        Index = -1;
        return false;
    }
    const auto ordinal = static_cast<std::uint32_t>(d.entryCount);
    d.append(Impl::Entry{d.store(Key), static_cast<std::uint32_t>(Key.size()), false});
    d.addToFilter(mix);
    d.enqueue(Impl::Slot{ordinal + 1, hash});
    // Keep the load at or below one half so probe runs stay short.
    if (d.entryCount * 2 > std::size_t{d.mask} + 1)
        d.grow();
    Index = static_cast<int>(ordinal);
    return false;
}

void TVisitedList::SetIsPage(int Index, bool IsPage) {
    if (Index >= 0 && Index < Count())
        m_impl->entries()[Index].isPage = IsPage;
}

bool TVisitedList::IsPage(int Index) const {
    return Index >= 0 && Index < Count() && m_impl->entries()[Index].isPage;
}

int TVisitedList::Count() const {
    return static_cast<int>(m_impl->entryCount);
}

void TVisitedList::Clear() {
    m_impl->reset();
}
