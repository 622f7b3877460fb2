/*
 * Implements the sorted string list: CompareKeys orders keys by unsigned bytes with ASCII letters
 * folded to upper case, FindOrInsert binary-searches that order and inserts at the place found,
 * and Sort restores the order after SetText or Add filled the list unordered. FindOrInsert's
 * answer holds only while the entries are sorted, so Sort must come between filling and searching.
 */
#include "engine/crawl/sortedlist.h"

#include "url/asciitext.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Only a-z is folded; bytes from 128 up are left as they are.
inline unsigned char foldByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

} // namespace

TQuickSortStringList::TQuickSortStringList(std::size_t capacity) {
    m_items.reserve(capacity);
}

int TQuickSortStringList::CompareKeys(const std::string &A, const std::string &B) {
    const std::size_t common = A.size() < B.size() ? A.size() : B.size();
    std::size_t i = 0;
    // Eight bytes at a time; the first byte that differs once folded decides.
    static_assert(std::endian::native == std::endian::little, "the lowest byte of a word comes first");
    for (; i + 8 <= common; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, A.data() + i, 8);
        std::memcpy(&b, B.data() + i, 8);
        // Unequal words may still match once folded, e.g. "abc" against "ABC".
        if (a == b)
            continue;
        a = AsciiUpperWord(a);
        b = AsciiUpperWord(b);
        if (a != b) {
            // E.g. "abcdefgh" against "abcdefgx" first differ in byte 7, so the lowest set bit of
            // a ^ b lies in bits 56-63, shift is 56, and 'H' (0x48) < 'X' (0x58) gives -1.
            const int shift = __builtin_ctzll(a ^ b) & ~7; // the lowest address comes first
            return ((a >> shift) & 0xFF) < ((b >> shift) & 0xFF) ? -1 : 1;
        }
    }
    for (; i < common; ++i) {
        const unsigned char a = foldByte(static_cast<unsigned char>(A[i]));
        const unsigned char b = foldByte(static_cast<unsigned char>(B[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    // Equal prefix: the shorter key comes first, so "ab" < "ABC".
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
        // lo moves only while mid < hi and hi only while mid > lo, so lo never passes hi and mid
        // stays in range. E.g. ["A","C"] and "B": mid 0 gives lo 1, then mid 1 finds "C" above
        // with mid == lo, so InsertIndex is 1.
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
    // A match under folding counts: "abc" finds "ABC", and no second entry is inserted.
    if (FoundIndex >= 0)
        return true;
    if (InsertIfAbsent)
        m_items.insert(m_items.begin() + InsertIndex, Item{Key, 0});
    return false;
}

void TQuickSortStringList::Sort() {
    // Drops, among others, the empty lines SetText keeps between two breaks.
    if (RemoveEmptyOnSort)
        std::erase_if(m_items, [](const Item &item) { return item.text.empty(); });
    // With no entries hi is -1 and quickSort does nothing.
    quickSort(0, Count() - 1);
}

void TQuickSortStringList::quickSort(int lo, int hi) {
    // The smaller part is sorted by recursion and the larger one by the loop, so the
    // stack stays logarithmic even for a list of equal entries.
    while (lo < hi) {
        // The middle entry is the pivot, so an already sorted list splits in halves. It is moved
        // out, leaving a hole at lo that the two scans pass between them: j brings down an entry
        // below the pivot, i takes up one not below it.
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
        // The last hole takes the pivot: every entry left of i is below it, every entry right of
        // it equal or above.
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
        // CR LF is one break, and CR or LF alone is one each: "a\r\n\r\nb" gives "a", "", "b",
        // while a final break ends the loop with no empty entry.
        start = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
    }
}

void TQuickSortStringList::Add(const std::string &Text, int Object) {
    // Appends without keeping the order; Sort must follow before FindOrInsert is used.
    m_items.push_back(Item{Text, Object});
}
