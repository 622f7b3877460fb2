/*
 * Tests two containers that treat keys as equal when they differ only in the letter case of a to
 * z. TQuickSortStringList keeps strings in CompareKeys order, and each string can carry an integer
 * object; it is filled by FindOrInsert, Add or SetText and ordered by Sort. TVisitedList gives
 * each new key the next integer handle, keeps a page flag per handle, and can be cleared and
 * refilled. Randomised runs with fixed seeds check both against a byte-by-byte reference, and
 * check the two containers against each other.
 */
#include "engine/crawl/sortedlist.h"
#include "engine/crawl/visitedlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the strings in index order, so a whole list can be checked with one EXPECT_EQ against a
// vector.
std::vector<std::string> contents(const TQuickSortStringList &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

// expected is compared with EXPECT_EQ, so CompareKeys must return exactly -1, 0 or 1 and not just
// any value of that sign.
struct CompareCase {
    std::string a;
    std::string b;
    int expected;
};

TEST(QuickSortStringList, CompareKeysOrdering) {
    // In "_a" against "zzz", 'z' folds to 'Z' (90), and '_' (95) is larger, so the result is 1.
    // The "\x80" case is the one that catches signed bytes: unsigned, 128 > 90 gives 1, but a
    // signed char would be -128 and give -1.
    const std::vector<CompareCase> cases = {
        {"abc", "ABC", 0}, {"", "", 0},
        {"ab", "abc", -1}, // a proper prefix comes first
        {"abc", "ab", 1},  {"", "a", -1},
        {"_a", "zzz", 1},                       // "_" sorts after every letter once a-z is folded
        {"[", "Z", 1},     {"`", "z", 1},       // 96 against the folded "Z", 90
        {"a", "B", -1},    {"\xE9", "\xC9", 1}, // bytes above 127 are neither folded nor signed
        {"\x80", "z", 1},  {"a\xE0", "A\xE0", 0},
    };
    for (const CompareCase &c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(TQuickSortStringList::CompareKeys(c.a, c.b), c.expected);
    }
}

// Long keys are compared eight bytes at a time: the order must stay the byte-by-byte one.
TEST(QuickSortStringList, CompareKeysAgreesWithByteOrderOnLongKeys) {
    // Compares one byte at a time, folding a-z by subtracting 32. When one key is a prefix of the
    // other, the shorter key comes first.
    const auto reference = [](const std::string &a, const std::string &b) {
        const auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            const int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    std::mt19937 random(11);
    // The alphabet holds both cases of letters, the bytes next to the letter ranges ('@', '`',
    // '{') and bytes of 127 and above. A lane-wise fold that touches any non-letter will show up.
    // sizeof minus one leaves out the terminating NUL.
    const char alphabet[] = "aAzZ{`@_/\xE1\xC1\x7F";
    for (int n = 0; n < 20000; ++n) {
        // This 19-byte shared prefix pushes the first difference past the first eight-byte block.
        std::string a = "http://example.com/";
        std::string b = a;
        for (std::size_t i = random() % 30; i > 0; --i)
            a += alphabet[random() % (sizeof alphabet - 1)];
        // b takes a random-length prefix of a, from empty to all of it, and then gets its own
        // suffix. The first difference can land at any offset, and the cases of equal keys and
        // proper prefixes both occur.
        b = a.substr(0, random() % (a.size() + 1));
        for (std::size_t i = random() % 30; i > 0; --i)
            b += alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(TQuickSortStringList::CompareKeys(a, b), reference(a, b)) << a << " " << b;
        // Both argument orders are checked, so the sign must flip when the operands are swapped.
        ASSERT_EQ(TQuickSortStringList::CompareKeys(b, a), reference(b, a)) << a << " " << b;
    }
}

TEST(QuickSortStringList, FindOrInsertOnEmptyList) {
    TQuickSortStringList list;
    // Both outputs start at 7 to show that a miss writes them.
    int found = 7, insert = 7;
    // A miss returns false. found is -1, and insert is the index the key would take. Insert false
    // leaves Count at 0.
    EXPECT_FALSE(list.FindOrInsert("x", false, found, insert));
    EXPECT_EQ(found, -1);
    EXPECT_EQ(insert, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.FindOrInsert("x", true, found, insert));
    EXPECT_EQ(found, -1);
    EXPECT_EQ(insert, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), "x");
    // An inserted string starts with object 0.
    EXPECT_EQ(list.Objects(0), 0);
}

TEST(QuickSortStringList, InsertionKeepsOrderAndIgnoresLetterCase) {
    TQuickSortStringList list;
    int found, insert;
    EXPECT_FALSE(list.FindOrInsert("abc", true, found, insert));
    EXPECT_FALSE(list.FindOrInsert("ab", true, found, insert));
    // "ab" is a proper prefix of "abc", so it goes in ahead of it at index 0. "abd" then lands at
    // index 2.
    EXPECT_EQ(insert, 0);
    EXPECT_FALSE(list.FindOrInsert("abd", true, found, insert));
    EXPECT_EQ(insert, 2);
    // A hit in another letter case returns true with the stored index. insert is set to -1, and
    // the stored spelling stays "abc".
    EXPECT_TRUE(list.FindOrInsert("ABC", true, found, insert));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(insert, -1);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"ab", "abc", "abd"}));
}

TEST(QuickSortStringList, FindWithoutInsertLeavesListAlone) {
    TQuickSortStringList list;
    int found, insert;
    for (const char *key : {"b", "d", "f"})
        list.FindOrInsert(key, true, found, insert);
    // Marks "d" so the last check shows that lookups without insertion leave objects untouched.
    list.SetObject(1, 1);
    const struct {
        const char *key;
        bool found;
        int foundIndex;
        int insertIndex;
    } cases[] = {{"a", false, -1, 0}, {"c", false, -1, 1}, {"e", false, -1, 2},
                 {"g", false, -1, 3}, {"D", true, 1, -1},  {"_", false, -1, 3}};
    // "_" gets insert index 3, after "F" (70), because '_' is 95. "D" is found at index 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(list.FindOrInsert(c.key, false, found, insert), c.found);
        EXPECT_EQ(found, c.foundIndex);
        EXPECT_EQ(insert, c.insertIndex);
    }
    EXPECT_EQ(contents(list), (std::vector<std::string>{"b", "d", "f"}));
    EXPECT_EQ(list.Objects(1), 1);
}

TEST(QuickSortStringList, RandomInsertionsStaySorted) {
    std::mt19937 random(42);
    TQuickSortStringList list;
    std::vector<std::string> keys;
    for (int n = 0; n < 2000; ++n) {
        std::string key;
        // Keys of length 0 to 5 over seven symbols, so duplicates, case variants and the empty key
        // come up often.
        const int length = static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i)
            key += "aAbB_z\xE9"[random() % 7];
        keys.push_back(key);
        int found, insert;
        const bool present = list.FindOrInsert(key, true, found, insert);
        // On a hit, found points at a key equal under folding. On a miss, insert is the index the
        // new key now holds.
        if (present) {
            EXPECT_EQ(TQuickSortStringList::CompareKeys(list.Strings(found), key), 0);
        } else {
            EXPECT_EQ(list.Strings(insert), key);
        }
    }
    // A strictly rising order proves no two equal keys were stored.
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LT(TQuickSortStringList::CompareKeys(list.Strings(i - 1), list.Strings(i)), 0);
    for (const std::string &key : keys) {
        int found, insert;
        EXPECT_TRUE(list.FindOrInsert(key, false, found, insert)) << key;
    }
}

TEST(QuickSortStringList, SortDropsEmptyLinesAndOrders) {
    TQuickSortStringList list;
    // SetText keeps the blank line as an entry, so Count is 4. Sort then drops it by default, and
    // "JPG" follows "gif" because 'J' > 'G'.
    list.SetText("gif\r\n\r\nJPG\r\nbmp\r\n");
    ASSERT_EQ(list.Count(), 4);
    list.Sort();
    EXPECT_EQ(contents(list), (std::vector<std::string>{"bmp", "gif", "JPG"}));
}

TEST(QuickSortStringList, SortKeepsEmptyEntriesWhenAsked) {
    TQuickSortStringList list;
    // With removal off, "" stays and sorts first, since it is a prefix of every key.
    list.RemoveEmptyOnSort = false;
    list.SetText("b\n\na");
    list.Sort();
    EXPECT_EQ(contents(list), (std::vector<std::string>{"", "a", "b"}));
}

TEST(QuickSortStringList, SortMovesObjectsWithTheirStrings) {
    std::mt19937 random(7);
    TQuickSortStringList list;
    // 500 adds of only 100 distinct values: Add keeps duplicates. The string is built from the
    // object, so any string moved without its object fails the check.
    for (int n = 0; n < 500; ++n) {
        const int value = static_cast<int>(random() % 100);
        list.Add(std::string("k").append(std::to_string(value)), value);
    }
    // This empty entry is removed by Sort, which leaves exactly the 500.
    list.Add("", 1000);
    list.Sort();
    ASSERT_EQ(list.Count(), 500);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Strings(i), std::string("k").append(std::to_string(list.Objects(i))));
        if (i > 0) {
            // EXPECT_LE because duplicate keys end up side by side.
            EXPECT_LE(TQuickSortStringList::CompareKeys(list.Strings(i - 1), list.Strings(i)), 0);
        }
    }
}

struct SetTextCase {
    std::string text;
    std::vector<std::string> lines;
};

TEST(QuickSortStringList, SetTextSplitsLines) {
    // "\r\n", "\n" and "\r" each end a line. A final terminator adds no empty line, so
    // "a\r\nb\r\n" gives two lines, while "\n" alone gives one empty line.
    const std::vector<SetTextCase> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"a\n\n", {"a", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
    };
    TQuickSortStringList list;
    for (const SetTextCase &c : cases) {
        // A stale entry is added before each call, to show that SetText replaces the contents and
        // does not append.
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(contents(list), c.lines);
    }
}

TEST(VisitedList, FindsOrInsertsIgnoringLetterCase) {
    TVisitedList visited(4);
    // 99 is overwritten with -1 by a miss made without insertion.
    int index = 99;
    EXPECT_FALSE(visited.FindOrInsert("http://h/A", false, index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(visited.Count(), 0);
    // Inserting returns false, since the key was absent, and sets index to the new handle 0.
    EXPECT_FALSE(visited.FindOrInsert("http://h/A", true, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(visited.IsPage(index));
    visited.SetIsPage(index, true);
    EXPECT_TRUE(visited.FindOrInsert("HTTP://H/a", true, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(visited.IsPage(index));
    // Only a-z fold: bytes above 127 must match exactly.
    EXPECT_FALSE(visited.FindOrInsert("http://h/\xE9", true, index));
    // \xC9 differs from \xE9, so it is a new key and gets handle 2.
    EXPECT_FALSE(visited.FindOrInsert("http://h/\xC9", true, index));
    EXPECT_EQ(index, 2);
    // The empty key is an ordinary key: handle 3 the first time, found the second.
    EXPECT_FALSE(visited.FindOrInsert("", true, index));
    EXPECT_TRUE(visited.FindOrInsert("", true, index));
    // Keys larger than a storage block.
    EXPECT_FALSE(visited.FindOrInsert(std::string(300000, 'q'), true, index));
    EXPECT_TRUE(visited.FindOrInsert(std::string(300000, 'Q'), true, index));
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(visited.FindOrInsert("http://H/A", false, index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(visited.Count(), 5);
}

// Letter case is folded eight bytes at a time; every lane and the tail must agree with
// CompareKeys, and only a-z may fold.
TEST(VisitedList, FoldsOnlyLettersInEveryPosition) {
    const std::vector<std::pair<std::string, std::string>> same = {
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"http://Example.COM/Dir/File.HTML", "HTTP://example.com/dir/file.html"},
        {"aZ", "Az"},
    };
    // '@' and '`' differ by 32, as the two cases of a letter do, but they are not letters. The
    // nine \xE1 bytes fill one eight-byte block and a one-byte tail.
    const std::vector<std::pair<std::string, std::string>> different = {
        {"@@@@@@@@", "````````"}, // 0x40 and 0x60 are not letters
        {"[[[[\\]]", "{{{{||}}"}, // the six characters between Z and a stay apart
        {"\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1", "\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"},
        {"\xFA\xFA", "\xDA\xDA"},
        {"abc", "abc "},
    };
    for (const auto &[a, b] : same) {
        TVisitedList visited;
        int first, second;
        visited.FindOrInsert(a, true, first);
        EXPECT_TRUE(visited.FindOrInsert(b, true, second)) << a;
        EXPECT_EQ(first, second);
    }
    for (const auto &[a, b] : different) {
        TVisitedList visited;
        int index;
        visited.FindOrInsert(a, true, index);
        EXPECT_FALSE(visited.FindOrInsert(b, true, index)) << a;
        // A count of 2 confirms the second key was added as distinct.
        EXPECT_EQ(visited.Count(), 2);
    }
}

TEST(VisitedList, HandlesStayStableAcrossGrowthAndClearEmpties) {
    TVisitedList visited(8);
    int index;
    for (int n = 0; n < 50000; ++n) {
        ASSERT_FALSE(visited.FindOrInsert("http://example.com/page" + std::to_string(n), true, index));
        // Handles follow insertion order, starting at 0.
        ASSERT_EQ(index, n);
        visited.SetIsPage(index, n % 3 == 0);
    }
    for (int n = 0; n < 50000; n += 7) {
        ASSERT_TRUE(visited.FindOrInsert("HTTP://EXAMPLE.COM/PAGE" + std::to_string(n), true, index));
        EXPECT_EQ(index, n);
        EXPECT_EQ(visited.IsPage(index), n % 3 == 0);
    }
    EXPECT_EQ(visited.Count(), 50000);
    visited.Clear();
    EXPECT_EQ(visited.Count(), 0);
    EXPECT_FALSE(visited.FindOrInsert("http://example.com/page1", false, index));
    EXPECT_FALSE(visited.FindOrInsert("http://example.com/page1", true, index));
    EXPECT_EQ(index, 0);
    // Handle 0 had its flag set before Clear (0 % 3 == 0), so a false flag here shows that Clear
    // resets flags.
    EXPECT_FALSE(visited.IsPage(index));
    // Memory kept from the first fill is written again: nothing from before may show.
    for (int n = 0; n < 20000; ++n)
        visited.FindOrInsert("https://other.example/" + std::to_string(n), true, index);
    for (int n = 0; n < 20000; ++n) {
        ASSERT_TRUE(visited.FindOrInsert("https://other.example/" + std::to_string(n), false, index));
        // page1 took handle 0 after Clear, so these keys start at 1.
        ASSERT_EQ(index, n + 1);
    }
    EXPECT_FALSE(visited.FindOrInsert("http://example.com/page2", false, index));
}

// A new key's slot is written some inserts later; until then, and across growth, the
// key must still be found under any letter case.
TEST(VisitedList, FindsKeysRightAfterInsertion) {
    TVisitedList visited(16);
    int index;
    for (int n = 0; n < 3000; ++n) {
        ASSERT_FALSE(visited.FindOrInsert("http://example.com/a" + std::to_string(n), true, index));
        // Up to the 20 most recent keys are looked up in upper case after each insert, including
        // the key just added.
        for (int back = 0; back <= std::min(n, 20); ++back) {
            std::string upper = "HTTP://EXAMPLE.COM/A";
            upper += std::to_string(n - back);
            ASSERT_TRUE(visited.FindOrInsert(upper, true, index));
            ASSERT_EQ(index, n - back);
        }
    }
    EXPECT_EQ(visited.Count(), 3000);
}

TEST(VisitedList, AgreesWithTheSortedList) {
    std::mt19937 random(3);
    TVisitedList visited(16);
    TQuickSortStringList sorted;
    for (int n = 0; n < 5000; ++n) {
        std::string key = "http://h/";
        const int length = static_cast<int>(random() % 4);
        for (int i = 0; i < length; ++i)
            key += "aAbB\xE1\xC1"[random() % 6];
        int index, found, insert;
        // For each key, the two containers must agree on whether it was already present.
        EXPECT_EQ(visited.FindOrInsert(key, true, index), sorted.FindOrInsert(key, true, found, insert))
            << key;
    }
    EXPECT_EQ(visited.Count(), sorted.Count());
}

TEST(VisitedList, OutOfRangeHandlesAreIgnored) {
    TVisitedList visited;
    visited.SetIsPage(-1, true);
    visited.SetIsPage(0, true);
    // An empty list ignores the out-of-range set calls and reports no page flag.
    EXPECT_FALSE(visited.IsPage(-1));
    EXPECT_FALSE(visited.IsPage(0));
}

} // namespace
