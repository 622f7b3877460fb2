#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The set of URLs met in one scan. It behaves as FindOrInsert on a
// TQuickSortStringList (found or inserted, letter case of a-z ignored, one page mark
// per entry) but inserts in constant time, so a scan that meets a million URLs stays
// fast. Index is an entry's handle, stable until Clear.
class TVisitedList {
public:
    explicit TVisitedList(std::size_t capacity = 32000);
    ~TVisitedList();
    TVisitedList(const TVisitedList &) = delete;
    TVisitedList &operator=(const TVisitedList &) = delete;

    // True when Key is present; Index is then its handle. When absent and
    // InsertIfAbsent, Key is inserted (not a page) and Index is its new handle,
    // otherwise Index is -1.
    bool FindOrInsert(const std::string &Key, bool InsertIfAbsent, int &Index);
    void SetIsPage(int Index, bool IsPage);
    bool IsPage(int Index) const;
    // Whether the entry was entered by link handling (which also noted its host), rather
    // than as a starting URL, a refresh or a redirect target.
    void SetFromLink(int Index);
    bool FromLink(int Index) const;
    int Count() const;
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl; // kept opaque so the hash table stays out of this header
};
