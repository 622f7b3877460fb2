// Link handling: one candidate link of a page is resolved, filtered, typed, checked
// against the visited list and the scope settings, reported and, for pages, queued.

#include "engine/crawl/linkhandler.h"

#include "engine/analysis/filetypes.h"
#include "engine/analysis/pagetext.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchscheduler.h"
#include "url/asciitext.h"
#include "url/urlsplit.h"

#include <string_view>

namespace {

int defaultPort(const std::string &scheme) {
    return scheme == "https" ? 443 : 80;
}

// The robots file of the server that a link points at. The link's scheme and port are
// kept so that a site served on another port or over TLS is asked, not port 80.
std::string robotsUrl(const TCrackUrl &link) {
    std::string scheme = link.Scheme;
    for (char &c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (scheme != "https")
        scheme = "http";
    std::string url = scheme;
    url.append("://").append(link.HostName);
    if (link.Port != 0 && link.Port != defaultPort(scheme))
        url.append(1, ':').append(std::to_string(link.Port));
    return url.append("/robots.txt");
}

// Writes one line of the results file. A failed write closes the file and is reported
// once through OnError, so that a full disk neither stops the scan nor goes unnoticed.
void writeResultsLine(TImpl &Impl, const std::string &line) {
    Impl.ResultsFile.write(line.data(), static_cast<std::streamsize>(line.size()));
    Impl.ResultsFile.write("\r\n", 2);
    if (Impl.ResultsFile)
        return;
    Impl.ResultsFile.close();
    Impl.ResultsFile.clear();
    Impl.ResultsFileOpen = false;
    if (Impl.Fetcher)
        ++Impl.Fetcher->ErrorCount;
    THttpScan &scan = *Impl.Owner;
    TScanEvents &events = *Impl.Events;
    if (events.OnError && !ApplicationShuttingDown())
        events.OnError(scan, Impl.FileOfResults, 0, "unable to write file: " + Impl.FileOfResults,
                       "unable to write file: " + Impl.FileOfResults);
}

} // namespace

namespace {
void handleResolved(TImpl &Impl, char Kind, int Area, TFetchSlot &Slot, TCrackUrl &Scratch, TLinkBuffers &Buffers);
} // namespace

void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, TFetchSlot &Slot, TCrackUrl &Scratch,
                TLinkBuffers &Buffers) {
    Buffers.TypeLink.assign(1, '0');
    Buffers.Page.Set(Slot.Url.Url());
    ResolveLink(Link, Buffers.Page, Buffers.Resolved, Buffers.TypeLink);
    handleResolved(Impl, Kind, Area, Slot, Scratch, Buffers);
}

void HandleResolvedLink(TImpl &Impl, std::string_view Resolved, std::string_view TypeLink, char Kind, int Area,
                        TFetchSlot &Slot, TCrackUrl &Scratch, TLinkBuffers &Buffers) {
    Buffers.Resolved = Resolved;
    Buffers.TypeLink = TypeLink;
    handleResolved(Impl, Kind, Area, Slot, Scratch, Buffers);
}

namespace {

// Link handling once the link is resolved (Buffers.Resolved, Buffers.TypeLink).
void handleResolved(TImpl &Impl, char Kind, int Area, TFetchSlot &Slot, TCrackUrl &Scratch,
                    TLinkBuffers &Buffers) {
    std::string &typeLink = Buffers.TypeLink;
    std::string &scheme = Buffers.Scheme;
    std::string &resolved = Buffers.Resolved;
    scheme.clear();
    bool isHttp = true;
    int visitedIndex = -1;
    bool newHost = false;
    bool accept = true;

    // A link never carries a user name or password on: not to the list, the results
    // file, a Referer or a folder name. Only the starting URL's become credentials.
    TakeUserInfo(resolved);
    if (resolved.empty())
        accept = false;
    if (accept && !PassesKeywords(Impl, resolved))
        accept = false;
    // A URL that link handling met before changes nothing: typing it, splitting it and
    // noting its host again would give what they gave then.
    if (accept && typeLink == "0") {
        int known = -1;
        if (Impl.Visited.FindOrInsert(resolved, false, known) && Impl.Visited.FromLink(known))
            return;
    }
    if (accept) {
        if (typeLink == "mail")
            isHttp = false;
        else if (typeLink == "0")
            LinkTypeOf(resolved, scheme, typeLink);
        if (typeLink != "0")
            Scratch.Crack(resolved);
        else
            accept = false;
        if (!scheme.starts_with("http"))
            isHttp = false; // mail and call links have no scheme here
    }
    if (accept && isHttp) {
        int found = -1, insertAt = -1;
        newHost = !Impl.Hosts.FindOrInsert(Scratch.HostName, true, found, insertAt);
    }
    if (!accept || resolved.empty())
        return;
    // A URL is handled once per scan.
    if (Impl.Visited.FindOrInsert(resolved, true, visitedIndex))
        return;
    Impl.Visited.SetFromLink(visitedIndex);

    const bool sameSite = Scratch.SiteHost == Impl.StartUrl.SiteHost;
    const bool followScope = InFollowScope(Impl, resolved, Scratch);
    bool reportScope = true;
    if (Impl.LinkReport == reportCurrentSiteLinks)
        reportScope = sameSite;
    else if (Impl.LinkReport == reportCurrentPathLinks)
        reportScope = sameSite && resolved.find(Slot.Url.Path) != std::string::npos;

    std::string writeToFile = "x";
    const char hrefOrSrc = Kind == MarkHref ? 'H' : (Kind == MarkSrc ? 'S' : ' ');
    if (reportScope) {
        int found = -1, insertAt = -1;
        // Scripts, styles and fonts are asked for by name when the type filter is on, and
        // through the crawl option when it is off: most sites link hundreds of them.
        const bool typeAllowed = Impl.TypeFilterEnabled
                                     ? Impl.TypeFilter.FindOrInsert(typeLink, false, found, insertAt)
                                     : Impl.Crawl.WebPageParts || !IsWebPagePart(typeLink);
        THttpScan &scan = *Impl.Owner;
        TScanEvents &events = *Impl.Events;
        if (typeAllowed && events.OnLinkFound && !ApplicationShuttingDown()) {
            static const std::string none;
            if (isHttp) {
                Buffers.UrlPath.assign(Scratch.Path).push_back('/');
                events.OnLinkFound(scan, resolved, typeLink, Slot.Url.Url(), Scratch.HostName,
                                   Buffers.UrlPath, Scratch.PathWithFile, Scratch.FileName, Scratch.ExtraInfo,
                                   Scratch.Port, writeToFile, hrefOrSrc, Area, accept);
            } else {
                events.OnLinkFound(scan, resolved, typeLink, Slot.Url.Url(), none, none, none, none, none, 0,
                                   writeToFile, hrefOrSrc, Area, accept);
            }
        }
        if (Impl.ResultsFileOpen) {
            if (writeToFile == "x")
                writeResultsLine(Impl, "\"" + typeLink + "\";\"" + resolved + "\"");
            else if (!writeToFile.empty())
                writeResultsLine(Impl, writeToFile);
        }
    }

    if (accept && isHttp) {
        if (typeLink == "htm") {
            Impl.Visited.SetIsPage(visitedIndex, true);
            TFetchScheduler &fetcher = *Impl.Fetcher;
            if (followScope) {
                if (newHost && Impl.SeekRobotsTxt)
                    fetcher.Enqueue(robotsUrl(Scratch), std::string(), Area, Kind, Impl.Fetcher->Retries,
                                    Slot.Depth + 1);
                if (Slot.Depth < fetcher.DepthSearchLevel && !fetcher.StopRequested &&
                    !Impl.StyleSheetsQueued.contains(resolved)) {
                    if (fetcher.PendingCount() < Impl.MaxQueueSize)
                        fetcher.Enqueue(resolved, Slot.Url.Url(), Area, Kind, 0, Slot.Depth + 1);
                    else
                        ++Impl.NotFollowed; // reported once, when the scan ends
                }
            }
        } else {
            Impl.Visited.SetIsPage(visitedIndex, false);
        }
    }
    return;
}

} // namespace

void HandleLink(TImpl &Impl, const std::string &Link, char Kind, int Area, TFetchSlot &Slot,
                TCrackUrl &Scratch) {
    TLinkBuffers buffers;
    HandleLink(Impl, Link, Kind, Area, Slot, Scratch, buffers);
}
bool PassesKeywords(const TImpl &Impl, const std::string &Resolved) {
    if (Impl.KeywordsFilterEnabled && !Impl.KeywordsFilter.Empty() && ContainsAnyWord(Impl.KeywordsFilter, Resolved))
        return false;
    return !(Impl.KeywordsLimiterEnabled && !Impl.KeywordsLimiter.Empty() &&
             !ContainsAnyWord(Impl.KeywordsLimiter, Resolved));
}

bool InFollowScope(const TImpl &Impl, const std::string &Resolved, const TCrackUrl &Url) {
    if (!OnScopeHost(Impl, Url))
        return false;
    return Impl.LinkScan != scanInitialPath || Resolved.find(Impl.StartUrl.Path) != std::string::npos;
}

bool OnScopeHost(const TImpl &Impl, const TCrackUrl &Url) {
    return Impl.LinkScan == scanAllLinks || Url.SiteHost == Impl.StartUrl.SiteHost;
}

bool ContainsAnyWord(const TQuickSortStringList &List, const std::string &Text) {
    // The words are lower case: compare each against the text lowered on the fly.
    for (int i = 0; i < List.Count(); ++i) {
        const std::string &word = List.Strings(i);
        if (word.empty() || word.size() > Text.size())
            continue;
        for (std::size_t at = 0; at + word.size() <= Text.size(); ++at) {
            std::size_t k = 0;
            while (k < word.size() && AsciiLower(Text[at + k]) == word[k])
                ++k;
            if (k == word.size())
                return true;
        }
    }
    return false;
}
