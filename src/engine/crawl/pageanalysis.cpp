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
#include "engine/crawl/pageparser.h"
#include "engine/crawl/stylesheets.h"
#include "url/asciitext.h"
#include "url/urlsplit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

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
    TakeUserInfo(target);
    int index = -1;
    if (impl.Visited.FindOrInsert(target, true, index))
        return;
    impl.Visited.SetIsPage(index, true);
    impl.Fetcher->Enqueue(target, slot.Url.Url(), 0, KindRedirect, 0, slot.Depth);
}

void parseHead(TImpl &impl, TFetchSlot &slot, const std::string &body) {
    const std::size_t open = findTagNoCase(body, "<HEAD>");
    if (open == std::string::npos)
        return;
    const std::size_t close = findTagNoCase(body, "</HEAD>");
    if (close == std::string::npos)
        return;
    const std::size_t start = open + 6;
    const std::string head = close > start ? body.substr(start, close - start) : std::string();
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

struct PageState {
    TCrackUrl scratch; // the scratch URL of link handling
    TLinkBuffers buffers;
    std::string candidate; // a candidate on its way to link handling
};

// Hands one candidate that the parser resolved to link handling. False when the analysis
// must stop.
bool submitResolved(TImpl &impl, TFetchSlot &slot, PageState &page, std::string_view resolved,
                    std::string_view type, char kind) {
    if (mustStop(impl))
        return false;
    HandleResolvedLink(impl, resolved, type, kind, 0, slot, page.scratch, page.buffers);
    return true;
}

TPageLinkOptions linkOptions(const TImpl &impl) {
    TPageLinkOptions options;
    options.Locations = impl.AllowRedirect;
    options.ModernMarkup = impl.Extras->Options.ModernMarkup;
    return options;
}

// Hands one candidate to link handling. False when the analysis must stop.
bool submitCandidate(TImpl &impl, TFetchSlot &slot, PageState &page, std::string_view candidate, char kind) {
    if (mustStop(impl))
        return false;
    page.candidate.assign(candidate);
    HandleLink(impl, page.candidate, kind, 0, slot, page.scratch, page.buffers);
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
    }
    ~PageScratchLease() {
        if (m_own)
            return;
        // The room of a page of unusual size is given back.
        if (s_cached->links.Links.capacity() > keptLinks)
            s_cached.reset();
        s_busy = false;
    }
    PageScratchLease(const PageScratchLease &) = delete;
    PageScratchLease &operator=(const PageScratchLease &) = delete;
    PageScratch &scratch() { return *m_scratch; }

private:
    static constexpr std::size_t keptLinks = 256 * 1024;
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

void ReadPageAhead(TImpl &Impl, TFetchSlot &Slot) {
    static const bool cores = std::thread::hardware_concurrency() > 1;
    if (!cores)
        return;
    if (!Impl.Parser)
        Impl.Parser = std::make_unique<TPageParser>();
    Slot.Parsed = Impl.Parser->Submit(std::move(Slot.Body), Slot.Url.Url(), linkOptions(Impl));
    Slot.Body.clear();
}

void AnalysePage(TImpl &Impl, TFetchSlot &Slot) {
    if (ApplicationShuttingDown())
        return;
    // A page read ahead: its body is with the parser until the reading is done.
    std::shared_ptr<TParsedPage> parsed = std::move(Slot.Parsed);
    if (parsed)
        Impl.Parser->Wait(*parsed);
    const TPageLinkOptions options = linkOptions(Impl);
    // Read ahead against another address or with other settings: read again now.
    if (parsed && (parsed->PageUrl != Slot.Url.Url() || parsed->Options.Locations != options.Locations ||
                   parsed->Options.ModernMarkup != options.ModernMarkup)) {
        Slot.Body = std::move(parsed->Body);
        parsed.reset();
    }
    const std::string &body = parsed ? parsed->Body : Slot.Body;
    THttpScan &scan = *Impl.Owner;
    TScanEvents &events = *Impl.Events;
    if (events.OnPageReceived)
        events.OnPageReceived(scan, Slot.Url.HostName, Slot.Url.Url(), Slot.Headers, body);
    parseHead(Impl, Slot, body);
    PageScratchLease lease;
    PageState &page = lease.scratch().state;
    if (Impl.LogsEnabled && events.OnLog && !ApplicationShuttingDown())
        events.OnLog(scan, "page received, processing:" + HidePasswords(Slot.Url.Url()));
    TPageLinks &links = parsed ? parsed->Links : lease.scratch().links;
    if (!parsed)
        FindPageLinks(Slot.Body, options, links);
    Impl.AreaCounter += links.AreaStarts;
    const bool robots = endsWithRobots(Slot.Url.Url());
    if (robots && !submitCandidate(Impl, Slot, page, Slot.Url.Url(), KindRobots)) {
        if (parsed)
            Slot.Body = std::move(parsed->Body);
        return;
    }
    std::size_t nextSheet = 0;
    for (std::size_t i = 0; i < links.Links.size(); ++i) {
        const TPageLink &link = links.Links[i];
        // Every later link of the page resolves against the base address and is reported
        // with it as its origin.
        if (link.Kind == MarkBase)
            Slot.Url.Crack(std::string(link.Value));
        // A style sheet is queued before its link is handled, so that link handling finds
        // it queued and does not queue it as a page as well.
        if (nextSheet < links.StyleSheets.size() && IsStyleSheetOf(link, links.StyleSheets[nextSheet])) {
            ++nextSheet;
            QueueStyleSheet(Impl, Slot, link.Value);
        }
        const bool goOn = parsed ? submitResolved(Impl, Slot, page, parsed->ResolvedOf(i),
                                                  parsed->Resolved[i].Type, link.Kind)
                                 : submitCandidate(Impl, Slot, page, link.Value, link.Kind);
        if (!goOn)
            break;
    }
    // What the page's scripts asked for comes after the links of the document they left.
    for (const std::string &requested : Slot.RequestedLinks) {
        if (!submitCandidate(Impl, Slot, page, requested, MarkSrc))
            break;
    }
    if (parsed)
        Slot.Body = std::move(parsed->Body);
}
