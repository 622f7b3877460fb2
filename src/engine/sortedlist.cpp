#include "engine/sortedlist.h"

#include <cstdint>
#include <utility>

namespace {

inline unsigned char foldByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Hash over the bytes with a-z folded to A-Z, so keys equal under CompareKeys collide.
std::uint64_t foldedHash(const std::string &key) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0x243F6A8885A308D3ull ^ (key.size() * multiplier);
    std::uint64_t word = 0;
    int filled = 0;
    for (unsigned char c : key) {
        word = (word << 8) | foldByte(c);
        if (++filled == 8) {
            h = (h ^ word) * multiplier;
            h ^= h >> 29;
            word = 0;
            filled = 0;
        }
    }
    h = (h ^ word) * multiplier;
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

// Open addressing with linear probing over a power-of-two slot array. A slot holds the
// entry's ordinal + 1 (0 = free) and the high half of its hash, so a probe rejects most
// other keys without touching their text.
struct TVisitedList::Impl {
    struct Entry {
        std::string key;
        std::uint64_t hash;
        bool isPage = false;
    };
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t tag = 0;
    };

    std::vector<Entry> entries;
    std::vector<Slot> slots;
    std::size_t mask = 0;
    std::size_t initialCapacity;

    explicit Impl(std::size_t capacity) : initialCapacity(capacity) { reset(); }

    // Back to the initial room, giving up what a large scan grew into.
    void reset() {
        entries = {};
        entries.reserve(initialCapacity);
        const std::size_t capacity = initialCapacity;
        std::size_t size = 16;
        while (size < capacity * 2)
            size *= 2;
        slots = std::vector<Slot>(size);
        mask = size - 1;
    }

    void place(std::uint32_t ordinal, std::uint64_t hash) {
        std::size_t i = hash & mask;
        while (slots[i].entry != 0)
            i = (i + 1) & mask;
        slots[i] = Slot{ordinal + 1, static_cast<std::uint32_t>(hash >> 32)};
    }

    void grow() {
        slots.assign(slots.size() * 2, Slot{});
        mask = slots.size() - 1;
        for (std::size_t n = 0; n < entries.size(); ++n)
            place(static_cast<std::uint32_t>(n), entries[n].hash);
    }
};

TVisitedList::TVisitedList(std::size_t capacity) : m_impl(std::make_unique<Impl>(capacity)) {
}

TVisitedList::~TVisitedList() = default;

bool TVisitedList::FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &Index) {
    Impl &d = *m_impl;
    const std::uint64_t hash = foldedHash(Key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & d.mask;
    for (; d.slots[i].entry != 0; i = (i + 1) & d.mask) {
        const Impl::Slot slot = d.slots[i];
        if (slot.tag == tag && TQuickSortStringList::CompareKeys(d.entries[slot.entry - 1].key, Key) == 0) {
            Index = static_cast<int>(slot.entry - 1);
            return true;
        }
    }
    if (!InsertIfAbsent) {
        Index = -1;
        return false;
    }
    const auto ordinal = static_cast<std::uint32_t>(d.entries.size());
    d.entries.push_back(Impl::Entry{Key, hash, false});
    d.slots[i] = Impl::Slot{ordinal + 1, tag};
    // Keep the load at or below one half so probe runs stay short.
    if (d.entries.size() * 2 > d.slots.size())
        d.grow();
    Index = static_cast<int>(ordinal);
    return false;
}

void TVisitedList::SetIsPage(int Index, bool IsPage) {
    if (Index >= 0 && Index < Count())
        m_impl->entries[Index].isPage = IsPage;
}

bool TVisitedList::IsPage(int Index) const {
    return Index >= 0 && Index < Count() && m_impl->entries[Index].isPage;
}

int TVisitedList::Count() const {
    return static_cast<int>(m_impl->entries.size());
}

void TVisitedList::Clear() {
    m_impl->reset();
}
