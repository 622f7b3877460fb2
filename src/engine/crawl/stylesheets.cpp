#include "engine/crawl/stylesheets.h"

#include "engine/analysis/linktype.h"
#include "engine/analysis/pagelinks.h"
#include "engine/analysis/pagetext.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/linkhandler.h"
#include "engine/crawl/scanstate.h"

namespace {

// Resolves Link against Base as link handling resolves a page's links; empty for a link
// that cannot be resolved, and for a mail or call link, which names no image or font.
std::string resolved(std::string_view Link, const TUrlBase &Base) {
    std::string out;
    std::string type = "0";
    ResolveLink(std::string(Link), Base, out, type);
    return type == "0" ? out : std::string();
}

void queueSheet(TImpl &Impl, const std::string &Url, const std::string &Referrer, char Kind, int Depth) {
    if (Url.empty() || Impl.StyleSheetsQueued.contains(Url))
        return;
    TCrackUrl cracked;
    if (!cracked.Crack(Url) || !IsWebScheme(cracked.Scheme) || !PassesKeywords(Impl, Url) || !InFollowScope(Impl, Url, cracked))
        return;
    TFetchScheduler &fetcher = *Impl.Fetcher;
    // A sheet waits in the queue as a page does, so the queue limit counts it.
    if (fetcher.StopRequested || fetcher.PendingCount() >= Impl.MaxQueueSize)
        return;
    Impl.StyleSheetsQueued.insert(Url);
    // At the page's own depth: a sheet is part of its page, and is read even on a page of
    // the last depth, whose links are not followed.
    fetcher.Enqueue(Url, Referrer, 0, Kind, 0, Depth);
}

bool mustStop(const TImpl &Impl) {
    return ApplicationShuttingDown() || Impl.Fetcher->StopRequested;
}

} // namespace

void QueueStyleSheet(TImpl &Impl, const TFetchSlot &Page, std::string_view Link) {
    TUrlBase base;
    base.Set(Page.Url.Url());
    queueSheet(Impl, resolved(Link, base), Page.Url.Url(), KindStyleSheet, Page.Depth);
}

void QueueStyleSheetTarget(TImpl &Impl, const std::string &Url, const std::string &Referrer, char Kind,
                           int Depth, int Hops) {
    if (!Impl.StyleSheetsQueued.insert(Url).second)
        return;
    Impl.Fetcher->Enqueue(Url, Referrer, 0, Kind, 0, Depth, Hops);
}

void AnalyseStyleSheet(TImpl &Impl, TFetchSlot &Sheet) {
    if (mustStop(Impl))
        return;
    const TScanEvents &events = *Impl.Events;
    if (Impl.LogsEnabled && events.OnLog)
        events.OnLog(*Impl.Owner, "style sheet received, processing:" + HidePasswords(Sheet.Url.Url()));
    TPageLinks links;
    FindStyleSheetLinks(Sheet.Body, links);
    // The links are the page's: they are reported from it, and judged against its address
    // by the report scope.
    TFetchSlot page;
    page.Sender = Sheet.Sender;
    page.Scheduler = Sheet.Scheduler;
    page.Depth = Sheet.Depth;
    if (!page.Url.Crack(Sheet.Referrer))
        return;
    TUrlBase base;
    base.Set(Sheet.Url.Url());
    TCrackUrl scratch;
    TLinkBuffers buffers;
    std::size_t nextImport = 0;
    for (const TPageLink &link : links.Links) {
        if (mustStop(Impl))
            return;
        const bool import =
            nextImport < links.StyleSheets.size() && IsStyleSheetOf(link, links.StyleSheets[nextImport]);
        if (import) {
            ++nextImport;
            // An import of an imported sheet is neither fetched nor listed: link handling
            // would queue it as a page.
            if (Sheet.LinkKind == KindImportedSheet)
                continue;
        }
        const std::string url = resolved(link.Value, base);
        if (url.empty())
            continue;
        if (import)
            queueSheet(Impl, url, Sheet.Referrer, KindImportedSheet, Sheet.Depth);
        HandleLink(Impl, url, MarkSrc, 0, page, scratch, buffers);
    }
}
