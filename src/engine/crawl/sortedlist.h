#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The engine's sorted string list: entries kept in CompareKeys order, found by binary
// search and inserted at their place. Each entry carries an integer object.
class TQuickSortStringList {
public:
    explicit TQuickSortStringList(std::size_t capacity = 0);

    // -1, 0 or 1; bytes compared unsigned, a-z folded to A-Z, shorter prefix first.
    static int CompareKeys(const std::string &A, const std::string &B);

    // Found: FoundIndex is the entry's index. Absent: InsertIndex is where Key belongs,
    // and Key is inserted there (object 0) when InsertIfAbsent. Both start at -1.
    bool FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &FoundIndex, int &InsertIndex);

    // Drops empty entries (when RemoveEmptyOnSort) and quicksorts the rest.
    void Sort();

    // Replaces the content with the lines of Text (CR LF, CR or LF; a final break adds
    // no empty line). Callers call Sort afterwards.
    void SetText(const std::string &Text);

    int Count() const { return static_cast<int>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    const std::string &Strings(int Index) const { return m_items[Index].text; }
    int Objects(int Index) const { return m_items[Index].object; }
    void SetObject(int Index, int Object) { m_items[Index].object = Object; }
    void Add(const std::string &Text, int Object = 0);
    void Clear() { m_items.clear(); }

    bool RemoveEmptyOnSort = true;

private:
    struct Item {
        std::string text;
        int object = 0;
    };
    void quickSort(int lo, int hi);
    std::vector<Item> m_items;
};
