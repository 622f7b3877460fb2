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

inline unsigned char foldByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Equality under CompareKeys: same length, same bytes once a-z are folded.
bool equalKeys(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldByte(static_cast<unsigned char>(a[i])) != foldByte(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Hash over the bytes with a-z folded to A-Z, so keys equal under CompareKeys collide.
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

std::uint64_t foldedHash(const std::string &key) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0x243F6A8885A308D3ull ^ (key.size() * multiplier);
    const char *bytes = key.data();
    std::size_t left = key.size();
    for (; left >= 8; bytes += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        h = (h ^ foldWord(word)) * multiplier;
        h ^= h >> 29;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    h = (h ^ foldWord(word)) * multiplier;
    // Final mix (murmur3's finaliser) so the low bits used for the slot are well spread.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

TQuickSortStringList::TQuickSortStringList(std::size_t capacity) {
    m_items.reserve(capacity);
}

int TQuickSortStringList::CompareKeys(const std::string &A, const std::string &B) {
    const std::size_t common = A.size() < B.size() ? A.size() : B.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char a = foldByte(static_cast<unsigned char>(A[i]));
        const unsigned char b = foldByte(static_cast<unsigned char>(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

bool TQuickSortStringList::FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &FoundIndex,
                                        int &InsertIndex) {
    FoundIndex = -1;
    InsertIndex = -1;
    if (m_items.empty()) {
        InsertIndex = 0;
    } else {
        // Binary search on lo..hi; each step narrows the range or settles one index.
        int lo = 0;
        int hi = Count() - 1;
        for (;;) {
            const int mid = (lo + hi) / 2;
            const int order = CompareKeys(m_items[mid].text, Key);
            if (order < 0) {
                if (mid < hi) {
                    lo = mid + 1;
                    continue;
                }
                InsertIndex = mid + 1;
            } else if (order > 0) {
                if (mid > lo) {
                    hi = mid - 1;
                    continue;
                }
                InsertIndex = mid;
            } else {
                FoundIndex = mid;
            }
            break;
        }
    }
    if (FoundIndex >= 0)
        return true;
    if (InsertIfAbsent)
        m_items.insert(m_items.begin() + InsertIndex, Item{Key, 0});
    return false;
}

void TQuickSortStringList::Sort() {
    if (RemoveEmptyOnSort)
        std::erase_if(m_items, [](const Item &item) { return item.text.empty(); });
    quickSort(0, Count() - 1);
}

void TQuickSortStringList::quickSort(int lo, int hi) {
    // The smaller part is sorted by recursion and the larger one by the loop, so the
    // stack stays logarithmic even for a list of equal entries.
    while (lo < hi) {
        const int middle = (lo + hi) / 2;
        Item pivot = std::move(m_items[middle]);
        if (middle != lo)
            m_items[middle] = std::move(m_items[lo]);
        int i = lo;
        int j = hi;
        do {
            while (i < j && CompareKeys(m_items[j].text, pivot.text) >= 0)
                --j;
            if (j > i)
                m_items[i] = std::move(m_items[j]);
            while (j > i && CompareKeys(m_items[i].text, pivot.text) < 0)
                ++i;
            if (j > i)
                m_items[j] = std::move(m_items[i]);
        } while (j > i);
        m_items[i] = std::move(pivot);
        if (i - lo < hi - i) {
            quickSort(lo, i - 1);
            lo = i + 1;
        } else {
            quickSort(i + 1, hi);
            hi = i - 1;
        }
    }
}

void TQuickSortStringList::SetText(const std::string &Text) {
    m_items.clear();
    std::size_t start = 0;
    while (start < Text.size()) {
        const std::size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            m_items.push_back(Item{Text.substr(start), 0});
            break;
        }
        m_items.push_back(Item{Text.substr(start, end - start), 0});
        start = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
    }
}

void TQuickSortStringList::Add(const std::string &Text, int Object) {
    m_items.push_back(Item{Text, Object});
}

namespace {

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
// into large blocks instead of one allocation each. Each random memory access avoided
// shows once the set outgrows the caches.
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

    PageBuffer entryBuffer;
    std::size_t entryCount = 0;
    std::size_t entryCapacity = 0;
    PageBuffer slotBuffer;
    std::uint32_t mask = 0;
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
            mask = static_cast<std::uint32_t>(size - 1);
        } else {
            std::memset(slotBuffer.data(), 0, size * sizeof(Slot));
        }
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

    void grow() {
        const std::size_t oldSize = std::size_t{mask} + 1;
        PageBuffer old = std::exchange(slotBuffer, PageBuffer(oldSize * 2 * sizeof(Slot), true));
        mask = static_cast<std::uint32_t>(oldSize * 2 - 1);
        const Slot *from = reinterpret_cast<const Slot *>(old.data());
        Slot *to = slots();
        for (std::size_t n = 0; n < oldSize; ++n) {
            if (from[n].entry == 0)
                continue;
            std::uint32_t i = from[n].hash & mask;
            while (to[i].entry != 0)
                i = (i + 1) & mask;
            to[i] = from[n];
        }
    }
};

TVisitedList::TVisitedList(std::size_t capacity) : m_impl(std::make_unique<Impl>(capacity)) {
}

TVisitedList::~TVisitedList() = default;

bool TVisitedList::FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &Index) {
    Impl &d = *m_impl;
    const auto hash = static_cast<std::uint32_t>(foldedHash(Key));
    Impl::Slot *slots = d.slots();
    std::uint32_t i = hash & d.mask;
    for (; slots[i].entry != 0; i = (i + 1) & d.mask) {
        if (slots[i].hash == hash && equalKeys(d.entries()[slots[i].entry - 1].key(), Key)) {
            Index = static_cast<int>(slots[i].entry - 1);
            return true;
        }
    }
    // Handles are ints and key lengths 32 bits wide; a set beyond that takes no more.
    if (!InsertIfAbsent || d.entryCount >= static_cast<std::size_t>(INT32_MAX / 2) ||
        Key.size() > UINT32_MAX) {
        Index = -1;
        return false;
    }
    const auto ordinal = static_cast<std::uint32_t>(d.entryCount);
    d.append(Impl::Entry{d.store(Key), static_cast<std::uint32_t>(Key.size()), false});
    slots[i] = Impl::Slot{ordinal + 1, hash};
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
