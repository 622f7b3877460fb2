// Page analysis: events for a received page and its head, then the candidate links the
// page names (analysis/pagelinks), each handed to link handling.

#include "engine/crawl/pageanalysis.h"

#include "engine/analysis/headtag.h"
#include "engine/analysis/pagelinks.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/crawlextras.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/linkhandler.h"
#include "engine/crawl/stylesheets.h"
#include "engine/url/asciitext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

std::string upperCopy(const std::string &text) {
    std::string result = text;
    for (char &c : result)
        c = AsciiUpper(c);
    return result;
}

// First position of UpperWord (which starts with "<") in Text, ignoring the case of a-z.
std::size_t findTagNoCase(const std::string &text, std::string_view upperWord) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    for (const char *p = begin; p < end;) {
        p = static_cast<const char *>(std::memchr(p, upperWord[0], static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            break;
        if (static_cast<std::size_t>(end - p) < upperWord.size())
            break;
        std::size_t k = 1;
        while (k < upperWord.size() && AsciiUpper(p[k]) == upperWord[k])
            ++k;
        if (k == upperWord.size())
            return static_cast<std::size_t>(p - begin);
        ++p;
    }
    return std::string::npos;
}

bool mustStop(const TImpl &impl) {
    return ApplicationShuttingDown() || (impl.Fetcher && impl.Fetcher->StopRequested);
}

void raiseMetaTag(TImpl &impl, TFetchSlot &slot, const std::string &tagType, const std::string (&names)[3],
                  const std::string (&values)[3]) {
    THttpScan &scan = *impl.Owner;
    TScanEvents &events = *impl.Events;
    if (events.OnMetaTag && !ApplicationShuttingDown())
        events.OnMetaTag(scan, slot.Url.Url(), slot.Referrer, tagType, names[0], values[0], names[1],
                         values[1], names[2], values[2]);
}

// A refresh target is only queued, at the page's own depth: no report, no filter.
void queueRefresh(TImpl &impl, TFetchSlot &slot, std::string target) {
    if (target.empty())
        return;
    if (upperCopy(target.substr(0, 4)) != "HTTP") {
        if (auto combined = CombineUrl(slot.Url.Url(), target))
            target = std::move(*combined);
    }
    int index = -1;
    if (impl.Visited.FindOrInsert(target, true, index))
        return;
    impl.Visited.SetIsPage(index, true);
    impl.Fetcher->Enqueue(target, slot.Url.Url(), 0, KindRedirect, 0, slot.Depth);
}

void parseHead(TImpl &impl, TFetchSlot &slot) {
    const std::size_t open = findTagNoCase(slot.Body, "<HEAD>");
    if (open == std::string::npos)
        return;
    const std::size_t close = findTagNoCase(slot.Body, "</HEAD>");
    if (close == std::string::npos)
        return;
    const std::size_t start = open + 6;
    const std::string head = close > start ? slot.Body.substr(start, close - start) : std::string();
    const std::string n = CompactText(head, true);
    const std::string nu = upperCopy(n);

    const std::size_t title = nu.find("<TITLE>");
    const std::size_t titleEnd = nu.find("</TITLE>");
    if (title != std::string::npos && titleEnd != std::string::npos) {
        const std::size_t from = title + 7;
        const std::string names[3] = {"TITLE", {}, {}};
        const std::string values[3] = {
            titleEnd > from ? n.substr(from, titleEnd - from) : std::string(), {}, {}};
        raiseMetaTag(impl, slot, "TITLE", names, values);
    }

    // Every tag whose name has four letters and a blank (META, LINK, BASE, ...).
    std::string t, tu;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '<') {
            t.clear();
            tu.clear();
        } else if (n[i] == '>') {
            if (tu.size() > 5 && tu[4] == ' ') {
                const THeadTag tag = ParseHeadTag(t, tu);
                if (tag.Complete)
                    raiseMetaTag(impl, slot, tag.TagType, tag.Names, tag.Values);
                if (impl.AllowRedirect)
                    queueRefresh(impl, slot, MetaRefreshTarget(tag));
            }
            t.clear();
            tu.clear();
        } else {
            t += n[i];
            tu += nu[i];
        }
    }
}

// A set of texts in one flat table: one probe usually decides, and nothing is allocated
// per text. A short text is kept inside its slot, so a look-up reads one cache line.
// Page text is outside input, so the hash is seeded per process.
class TextSet {
public:
    // Empties the set and keeps its room. A generation number marks the live slots, so
    // emptying a large table costs nothing.
    void clear() {
        m_bytes.clear();
        m_count = 0;
        if (++m_current == 0) {
            std::fill(m_generation.begin(), m_generation.end(), std::uint16_t{0});
            m_current = 1;
        }
    }

    std::size_t capacity() const { return m_slots.size(); }

    // Starts reading the slot where a text of this hash would be.
    void prefetch(std::uint32_t hash) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & m_mask]);
    }

    // Hash is hashOf(key).
    bool contains(std::string_view key, std::uint32_t hash) const {
        if (m_count == 0)
            return false;
        for (std::size_t s = hash & m_mask;; s = (s + 1) & m_mask) {
            if (m_generation[s] != m_current)
                return false;
            const Slot &slot = m_slots[s];
            if (slot.hash == hash && slot.length == key.size() &&
                std::memcmp(textOf(slot), key.data(), key.size()) == 0)
                return true;
        }
    }

    // Key must be absent; hash is hashOf(key).
    void insert(std::string_view key, std::uint32_t hash) {
        if (key.size() > UINT32_MAX)
            return; // only costs the skip of a later copy
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        Slot slot;
        slot.hash = hash;
        slot.length = static_cast<std::uint32_t>(key.size());
        if (key.size() <= sizeof slot.text) {
            std::memcpy(slot.text, key.data(), key.size());
        } else {
            const std::size_t offset = m_bytes.size();
            std::memcpy(slot.text, &offset, sizeof offset);
            m_bytes.append(key);
        }
        place(slot);
        ++m_count;
    }

    static std::uint32_t hashOf(std::string_view key) {
        static const std::uint64_t seed = [] {
            static int anchor;
            return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor)) ^
                   static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }();
        constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = (seed ^ key.size()) * k;
        std::size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, key.data() + i, 8);
            h = (h ^ word) * k;
            h ^= h >> 29;
        }
        if (i < key.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, key.data() + i, key.size() - i);
            h = (h ^ word) * k;
        }
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t length = 0;
        char text[24]; // the text itself, or the offset of a longer one in m_bytes
    };

    const char *textOf(const Slot &slot) const {
        if (slot.length <= sizeof slot.text)
            return slot.text;
        std::size_t offset;
        std::memcpy(&offset, slot.text, sizeof offset);
        return m_bytes.data() + offset;
    }

    void place(const Slot &slot) {
        std::size_t s = slot.hash & m_mask;
        while (m_generation[s] == m_current)
            s = (s + 1) & m_mask;
        m_slots[s] = slot;
        m_generation[s] = m_current;
    }

    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        std::vector<std::uint16_t> oldGeneration = std::move(m_generation);
        m_slots.resize(old.empty() ? 256 : old.size() * 2);
        m_generation.assign(m_slots.size(), 0);
        m_mask = m_slots.size() - 1;
        for (std::size_t s = 0; s < old.size(); ++s)
            if (oldGeneration[s] == m_current)
                place(old[s]);
    }

    std::vector<Slot> m_slots;
    std::vector<std::uint16_t> m_generation; // a slot is live when it holds m_current
    std::uint16_t m_current = 1;
    std::size_t m_mask = 0;
    std::string m_bytes;
    std::size_t m_count = 0;
};

// Candidates of this page that got as far as the visited list. Handling such a link text
// again from the same page finds its URL there and changes nothing, so it is skipped; on
// an index page most links repeat one another. A "#" part does not change what a link
// resolves to (it is cut after resolving), so it is left out of the key. The memory is
// forgotten when the page names a new base address or the visited list was emptied.
struct SeenCandidates {
    TextSet keys;
    std::string base;
    int visitedCount = 0;

    // The key of a candidate; false when it must always be handled.
    static bool keyOf(std::string_view candidate, std::string_view &key) {
        if (candidate.find(':') != std::string_view::npos &&
            (ContainsNoCase(candidate, "MAILTO:") || ContainsNoCase(candidate, "CALLTO:")))
            return false; // these keep their "#" part
        const std::size_t hash = candidate.find('#');
        key = (hash != std::string_view::npos && hash >= 1) ? candidate.substr(0, hash) : candidate;
        return true;
    }

    // Only link handling (with the events it raises) and a base address change the page's
    // address or the visited list, so a check is due only after one of them ran.
    bool checkDue = true;

    void sync(const TImpl &impl, const TFetchSlot &slot) {
        if (!checkDue)
            return;
        checkDue = false;
        if (slot.Url.Url() != base || impl.Visited.Count() < visitedCount) {
            keys.clear();
            base = slot.Url.Url();
        }
        visitedCount = impl.Visited.Count();
    }
};

struct PageState {
    TCrackUrl scratch; // the scratch URL of link handling
    TLinkBuffers buffers;
    SeenCandidates seen;   // what this page already handled
    std::string candidate; // a candidate on its way to link handling
};

// Hands one candidate to link handling unless this page handled it already. False when
// the analysis must stop.
bool submitCandidate(TImpl &impl, TFetchSlot &slot, PageState &page, std::string_view candidate, char kind) {
    std::string_view key;
    const bool keyed = SeenCandidates::keyOf(candidate, key);
    const std::uint32_t hash = keyed ? TextSet::hashOf(key) : 0;
    if (keyed)
        page.seen.keys.prefetch(hash); // on a long page the set is seldom in cache
    if (mustStop(impl))
        return false;
    page.seen.sync(impl, slot);
    if (keyed && page.seen.keys.contains(key, hash))
        return true;
    page.candidate.assign(candidate);
    key = std::string_view(page.candidate).substr(0, key.size());
    const bool reached =
        HandleLinkReachedVisited(impl, page.candidate, kind, 0, slot, page.scratch, page.buffers);
    page.seen.checkDue = true;
    if (reached && keyed) {
        page.seen.sync(impl, slot);
        page.seen.keys.insert(key, hash);
    }
    return true;
}

// The working state of the page being analysed, kept from page to page so that its
// buffers and tables are not allocated and faulted in again for every page. An event
// handler may run a nested event loop in which another page is analysed: that one gets
// a state of its own.
struct PageScratch {
    TPageLinks links;
    PageState state;
};

class PageScratchLease {
public:
    PageScratchLease() {
        if (!s_busy) {
            s_busy = true;
            if (!s_cached)
                s_cached = std::make_unique<PageScratch>();
            m_scratch = s_cached.get();
        } else {
            m_own = std::make_unique<PageScratch>();
            m_scratch = m_own.get();
        }
        PageState &state = m_scratch->state;
        state.seen.keys.clear();
        state.seen.base.clear();
        state.seen.visitedCount = 0;
        state.seen.checkDue = true;
    }
    ~PageScratchLease() {
        if (m_own)
            return;
        // The room of a page of unusual size is given back.
        if (s_cached->links.Links.capacity() > keptLinks || s_cached->state.seen.keys.capacity() > keptSlots)
            s_cached.reset();
        s_busy = false;
    }
    PageScratchLease(const PageScratchLease &) = delete;
    PageScratchLease &operator=(const PageScratchLease &) = delete;
    PageScratch &scratch() { return *m_scratch; }

private:
    static constexpr std::size_t keptLinks = 256 * 1024;
    static constexpr std::size_t keptSlots = 256 * 1024;
    static thread_local std::unique_ptr<PageScratch> s_cached;
    static thread_local bool s_busy;
    PageScratch *m_scratch = nullptr;
    std::unique_ptr<PageScratch> m_own;
};
thread_local std::unique_ptr<PageScratch> PageScratchLease::s_cached;
thread_local bool PageScratchLease::s_busy = false;

bool endsWithRobots(const std::string &url) {
    static constexpr std::string_view name = "robots.txt";
    if (url.size() < name.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        char c = url[url.size() - name.size() + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != name[k])
            return false;
    }
    return true;
}

} // namespace

void AnalysePage(TImpl &Impl, TFetchSlot &Slot) {
    if (ApplicationShuttingDown())
        return;
    THttpScan &scan = *Impl.Owner;
    TScanEvents &events = *Impl.Events;
    if (events.OnPageReceived)
        events.OnPageReceived(scan, Slot.Url.HostName, Slot.Url.Url(), Slot.Headers, Slot.Body);
    parseHead(Impl, Slot);
    PageScratchLease lease;
    PageState &page = lease.scratch().state;
    TPageLinks &links = lease.scratch().links;
    if (Impl.LogsEnabled && events.OnLog && !ApplicationShuttingDown())
        events.OnLog(scan, "page received, processing:" + HidePasswords(Slot.Url.Url()));
    TPageLinkOptions options;
    options.Locations = Impl.AllowRedirect;
    options.ModernMarkup = Impl.Extras->Options.ModernMarkup;
    FindPageLinks(Slot.Body, options, links);
    Impl.AreaCounter += links.AreaStarts;
    if (endsWithRobots(Slot.Url.Url()) && !submitCandidate(Impl, Slot, page, Slot.Url.Url(), KindRobots))
        return;
    std::size_t nextSheet = 0;
    for (const TPageLink &link : links.Links) {
        // Every later link of the page resolves against the base address and is reported
        // with it as its origin.
        if (link.Kind == MarkBase) {
            Slot.Url.Crack(std::string(link.Value));
            page.seen.checkDue = true;
        }
        // A style sheet is queued before its link is handled, so that link handling finds
        // it queued and does not queue it as a page as well.
        if (nextSheet < links.StyleSheets.size() && IsStyleSheetOf(link, links.StyleSheets[nextSheet])) {
            ++nextSheet;
            QueueStyleSheet(Impl, Slot, link.Value);
        }
        if (!submitCandidate(Impl, Slot, page, link.Value, link.Kind))
            return;
    }
}
