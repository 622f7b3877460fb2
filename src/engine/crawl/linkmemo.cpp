#include "engine/crawl/linkmemo.h"

#include "engine/url/asciitext.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Past these the memo starts again: a site of millions of distinct links gains little
// from it, and its memory stays bounded.
constexpr std::size_t MaxEntries = 1u << 18; // at most 8 MB of table

bool startsWithNoCase(std::string_view Text, std::string_view Lower) {
    if (Text.size() < Lower.size())
        return false;
    for (std::size_t k = 0; k < Lower.size(); ++k)
        if (AsciiLower(Text[k]) != Lower[k])
            return false;
    return true;
}

} // namespace

TFingerprintSet::Print TFingerprintSet::printOf(std::string_view Text) {
    static const std::uint64_t seed = [] {
        static int anchor;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor)) ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    // Two multiply-mix hashes with different constants over the same words.
    constexpr std::uint64_t ka = 0x9E3779B97F4A7C15ull, kb = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t a = (seed ^ Text.size()) * ka, b = (~seed + Text.size()) * kb;
    std::size_t i = 0;
    for (; i + 8 <= Text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, Text.data() + i, 8);
        a = (a ^ word) * ka;
        a ^= a >> 29;
        b = (b ^ word) * kb;
        b ^= b >> 31;
    }
    if (i < Text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, Text.data() + i, Text.size() - i);
        a = (a ^ word) * ka;
        b = (b ^ word) * kb;
    }
    a ^= a >> 32;
    a *= 0xD6E8FEB86659FD93ull;
    a ^= a >> 32;
    b ^= b >> 33;
    b *= 0xFF51AFD7ED558CCDull;
    b ^= b >> 33;
    if (a == 0 && b == 0)
        b = 1; // {0, 0} marks a free slot
    return {a, b};
}

void TFingerprintSet::clear() {
    if (m_count == 0)
        return;
    std::fill(m_slots.begin(), m_slots.end(), Print{});
    m_count = 0;
}

bool TFingerprintSet::contains(const Print &P) const {
    if (m_count == 0)
        return false;
    for (std::size_t s = P.A & m_mask;; s = (s + 1) & m_mask) {
        if (m_slots[s] == P)
            return true;
        if (m_slots[s] == Print{})
            return false;
    }
}

void TFingerprintSet::insert(const Print &P) {
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    std::size_t s = P.A & m_mask;
    while (!(m_slots[s] == Print{}))
        s = (s + 1) & m_mask;
    m_slots[s] = P;
    ++m_count;
}

void TFingerprintSet::grow() {
    std::vector<Print> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Print{});
    m_mask = m_slots.size() - 1;
    m_count = 0;
    for (const Print &p : old)
        if (!(p == Print{}))
            insert(p);
}

void TLinkMemo::TPage::SetPage(std::string_view PageUrl) {
    m_page.assign(PageUrl.substr(0, PageUrl.find('#')));
    const std::string_view page = m_page;
    // The folder: up to the last "/" (a "/" of a query only makes the prefix longer and
    // still tells pages apart that resolve a relative link differently).
    const std::size_t slash = page.rfind('/');
    m_dir = slash == std::string_view::npos ? page.size() : slash + 1;
    const std::size_t scheme = page.find("://");
    m_origin = scheme == std::string_view::npos ? page.size()
                                                : std::min(page.find('/', scheme + 3), page.size());
}

bool TLinkMemo::TPage::keyOf(std::string_view Candidate) {
    if (Candidate.find(':') != std::string_view::npos &&
        (ContainsNoCase(Candidate, "MAILTO:") || ContainsNoCase(Candidate, "CALLTO:")))
        return false; // these keep their "#" part
    const std::size_t hash = Candidate.find('#');
    const std::string_view text = (hash != std::string_view::npos && hash >= 1) ? Candidate.substr(0, hash) : Candidate;
    // The part of the page address that decides what the text resolves to.
    std::string_view prefix;
    if (startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://"))
        prefix = {};
    else if (text.starts_with("//"))
        prefix = std::string_view(m_page).substr(0, std::min(m_page.find(':'), m_page.size()));
    else if (text.starts_with("/"))
        prefix = std::string_view(m_page).substr(0, m_origin);
    else if (text.empty() || text[0] == '?' || text[0] == '#')
        prefix = m_page;
    else
        prefix = std::string_view(m_page).substr(0, m_dir);
    m_key.assign(prefix);
    m_key.push_back('\n'); // in no URL text: prefix and text cannot run into each other
    m_key.append(text);
    return true;
}

void TLinkMemo::sync(unsigned Generation) {
    if (m_live && Generation == m_generation && m_set.size() < MaxEntries)
        return;
    m_set.clear();
    m_generation = Generation;
    m_live = true;
}

bool TLinkMemo::Known(TPage &Page, std::string_view Candidate, unsigned Generation) {
    Page.m_keyed = Page.keyOf(Candidate);
    if (!Page.m_keyed)
        return false;
    sync(Generation);
    Page.m_print = TFingerprintSet::printOf(Page.m_key);
    return m_set.contains(Page.m_print);
}

void TLinkMemo::Remember(const TPage &Page, unsigned Generation) {
    if (!Page.m_keyed)
        return;
    sync(Generation);
    if (!m_set.contains(Page.m_print))
        m_set.insert(Page.m_print);
}
