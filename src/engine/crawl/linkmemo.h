#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A set of 128-bit fingerprints of texts in one flat table: 16 bytes a text, whatever
// its length, and one probe usually decides. Two texts share a fingerprint with a
// chance of about one in 2^128 per pair, which no site comes near. The hashes are
// seeded per process, as the texts are outside input.
class TFingerprintSet {
public:
    struct Print {
        std::uint64_t A = 0, B = 0;
        bool operator==(const Print &) const = default;
    };
    static Print printOf(std::string_view Text);
    void clear();
    std::size_t size() const { return m_count; }
    bool contains(const Print &P) const;
    void insert(const Print &P); // P must be absent

private:
    void grow();
    std::vector<Print> m_slots; // {0, 0}: free
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

// Link texts of this scan that got as far as the visited list, each as read against a
// page address. Handling such a text again against an address that resolves it alike
// gives a URL already there and changes nothing, so it is skipped; on a site whose pages
// share a navigation of hundreds of links, most links of every page are such repeats. A
// "#" part does not change what a link resolves to (it is cut after resolving), so it is
// left out. What is kept is forgotten when the visited list is emptied (a new generation),
// and when it grows past a bound (it is only a shortcut, and its memory stays small).
class TLinkMemo {
public:
    // One page's side of the memo: the address its links are read against (its own, or its
    // base address) and the key of its last candidate. Each analysis has its own, so a page
    // analysed inside an event handler of another does not disturb it.
    class TPage {
    public:
        void SetPage(std::string_view PageUrl);

    private:
        friend class TLinkMemo;
        bool keyOf(std::string_view Candidate);
        std::string m_page; // without its "#" part
        std::size_t m_dir = 0, m_origin = 0; // lengths of its folder and of scheme and host
        std::string m_key;  // the key of the last candidate asked about
        TFingerprintSet::Print m_print;
        bool m_keyed = false;
    };

    // Whether Candidate, read on Page, reached the visited list of this generation
    // before. False for a text that must always be handled.
    bool Known(TPage &Page, std::string_view Candidate, unsigned Generation);
    // The last candidate asked about on Page reached the visited list.
    void Remember(const TPage &Page, unsigned Generation);

private:
    void sync(unsigned Generation);

    TFingerprintSet m_set;
    unsigned m_generation = 0;
    bool m_live = false;
};
