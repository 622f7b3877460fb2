// Page analysis: events for a received page and its head, then the link values that
// the pattern pass marked, each handed to link handling.

#include "engine/pageanalysis.h"

#include "engine/appstate.h"
#include "engine/asciitext.h"
#include "engine/httpdwnld.h"
#include "engine/httpthread.h"
#include "engine/linkhandler.h"

#include <cstring>
#include <optional>
#include <unordered_set>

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

void raiseMetaTag(TImpl &impl, THttpGet &slot, const std::string &tagType, const std::string (&names)[3],
                  const std::string (&values)[3]) {
    THttpScan &scan = *impl.Owner;
    if (scan.OnMetaTag && !ApplicationShuttingDown())
        scan.OnMetaTag(scan, slot.Url.Url(), slot.Referrer, tagType, names[0], values[0], names[1], values[1],
                       names[2], values[2]);
}

// A refresh target is only queued, at the page's own depth: no report, no filter.
void queueRefresh(TImpl &impl, THttpGet &slot, std::string target) {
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

void parseHead(TImpl &impl, THttpGet &slot) {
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

// Candidates of this page that got as far as the visited list. Handling such a link text
// again from the same page finds its URL there and changes nothing, so it is skipped; on
// an index page most links repeat one another. A "#" part does not change what a link
// resolves to (it is cut after resolving), so it is left out of the key. The memory is
// forgotten when the page names a new base address or the visited list was emptied.
struct SeenCandidates {
    std::unordered_set<std::string> keys;
    std::string base;
    int visitedCount = 0;

    // The key of a candidate, or nothing when it must always be handled.
    static std::optional<std::string> keyOf(const std::string &candidate) {
        if (ContainsNoCase(candidate, "MAILTO:") || ContainsNoCase(candidate, "CALLTO:"))
            return std::nullopt; // these keep their "#" part
        const std::size_t hash = candidate.find('#');
        return (hash != std::string::npos && hash >= 1) ? candidate.substr(0, hash) : candidate;
    }

    void sync(const TImpl &impl, const THttpGet &slot) {
        if (slot.Url.Url() != base || impl.Visited.Count() < visitedCount) {
            keys.clear();
            base = slot.Url.Url();
        }
        visitedCount = impl.Visited.Count();
    }
};

struct PageState {
    TCrackUrl scratch;
    SeenCandidates seen;
};

void submitCandidates(TImpl &impl, THttpGet &slot, PageState &page, const std::string &text, char kind) {
    for (const std::string &candidate : SplitCandidates(text)) {
        if (mustStop(impl))
            return;
        page.seen.sync(impl, slot);
        std::optional<std::string> key = SeenCandidates::keyOf(candidate);
        if (key && page.seen.keys.contains(*key))
            continue;
        if (HandleLinkReachedVisited(impl, candidate, kind, 0, slot, page.scratch) && key) {
            page.seen.sync(impl, slot);
            page.seen.keys.insert(std::move(*key));
        }
    }
}

void processValue(TImpl &impl, THttpGet &slot, PageState &page, std::string &value, char kind) {
    if (!CleanLinkValue(value, kind))
        return;
    // Every later link of the page resolves against the base address and is reported
    // with it as its origin.
    if (kind == MarkBase)
        slot.Url.Crack(value);
    const std::size_t first = value.find_first_not_of(' ');
    const std::size_t last = value.find_last_not_of(' ');
    submitCandidates(impl, slot, page,
                     first == std::string::npos ? std::string() : value.substr(first, last - first + 1),
                     kind);
}

bool isValueStop(unsigned char c) {
    return c == '"' || c == '>' || c < 32;
}

void extractLinks(TImpl &impl, THttpGet &slot, PageState &page, const std::string &text) {
    const std::size_t n = text.size();
    bool collecting = false, quoted = false;
    char kind = 0;
    std::string value;
    std::size_t i = 0;
    while (i < n) {
        if (!collecting) {
            // Outside a value only markers matter.
            i = FindMarker(text, i);
            if (i >= n)
                break;
        }
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 32) {
            if (mustStop(impl))
                return;
            if (c == MarkAreaOpen) {
                ++impl.AreaCounter;
                collecting = false;
            } else if (c == MarkAreaClose) {
                collecting = false;
            } else if (c <= MarkBase || (c == MarkLocation && impl.AllowRedirect)) {
                kind = c;
                collecting = true;
                value.clear();
            }
            ++i;
            continue;
        }
        // Collecting: take the run up to the next quote, ">" or marker at once.
        std::size_t j = i;
        while (j < n && !isValueStop(static_cast<unsigned char>(text[j])))
            ++j;
        if (quoted)
            value.append(text, i, j - i);
        i = j;
        if (i >= n || static_cast<unsigned char>(text[i]) < 32)
            continue;
        bool complete = false;
        if (text[i] == '"') {
            if (quoted && !value.empty())
                complete = true;
            quoted = !quoted;
        } else { // ">"
            if (!quoted && !value.empty())
                complete = true;
            quoted = false;
        }
        ++i;
        if (complete) {
            processValue(impl, slot, page, value, kind);
            if (mustStop(impl))
                return;
            collecting = false;
            value.clear();
        }
    }
}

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

void AnalysePage(TImpl &Impl, THttpGet &Slot) {
    if (ApplicationShuttingDown())
        return;
    THttpScan &scan = *Impl.Owner;
    if (scan.OnPageReceived)
        scan.OnPageReceived(scan, Slot.Url.HostName, Slot.Url.Url(), Slot.Headers, Slot.Body);
    parseHead(Impl, Slot);
    PageState page; // the scratch URL of link handling and what this page already handled
    if (Impl.LogsEnabled && scan.OnLog && !ApplicationShuttingDown())
        scan.OnLog(scan, "page received, processing:" + HidePasswords(Slot.Url.Url()));
    std::string text = CompactText(Slot.Body, false);
    if (endsWithRobots(Slot.Url.Url()))
        submitCandidates(Impl, Slot, page, Slot.Url.Url(), KindRobots);
    if (MarkPatterns(text)) {
        CloseOpenAreas(text);
        extractLinks(Impl, Slot, page, text);
    }
}
