#pragma once

#include "engine/crawl/crawloptions.h"
#include "engine/crawl/fetchsettings.h"
#include "engine/crawl/scanevents.h"
#include "engine/crawl/sortedlist.h"
#include "engine/crawl/visitedlist.h"
#include "url/crackurl.h"

#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>

class TCrawlExtras;
class TPageRender;
class TPageParser;
class TFetchScheduler;
class THttpScan;
class QTimer;

// The engine's private state. Touched on the main thread only.
struct TImpl {
    explicit TImpl(THttpScan &Owner);
    ~TImpl();

    // The fetch properties (agent, credentials, proxy, time-out, per-host cap); the
    // scheduler is handed a copy of them whenever one changes.
    FetchSettings Fetch;
    bool AllowRedirect = true;
    TCrackUrl StartUrl;
    // Drives the scheduler while a scan runs: one tick, then 50 ms, then the next.
    std::unique_ptr<QTimer> TickTimer;
    bool Working = false;
    std::string FileOfResults = "thttpscan_results.txt";
    int AreaCounter = 0;
    TQuickSortStringList Hosts{10000};
    std::ofstream ResultsFile; // binary: lines end in CR LF as written
    std::unique_ptr<TFetchScheduler> Fetcher;
    THttpScan *Owner;    // Sender of every event
    TScanEvents *Events; // the handlers, the component's own
    TQuickSortStringList KeywordsFilter;
    bool KeywordsFilterEnabled = false;
    TQuickSortStringList KeywordsLimiter;
    bool KeywordsLimiterEnabled = false;
    TLinkReport LinkReport = reportAllLinks;
    TLinkScan LinkScan = scanAllLinks;
    bool LogsEnabled = false;
    int MaxQueueSize = 5000;
    // Page links of the current scan that were not queued because the queue held
    // MaxQueueSize URLs; each is in Visited, so none is counted twice.
    int NotFollowed = 0;
    int HttpPort = 80;
    std::string Referer;
    bool ResultsFileOpen = false;
    bool SeekRobotsTxt = false;
    std::string StartingUrl;
    bool Starting = false;
    bool Stopping = false;
    TQuickSortStringList TypeFilter;
    bool TypeFilterEnabled = false;
    TVisitedList Visited{32000};
    // The crawl options; link handling reads them here, TCrawlExtras acts on them.
    TCrawlOptions Crawl;
    // The style sheets queued in this scan (resolved addresses), each fetched once; link
    // handling does not queue them again as pages.
    std::unordered_set<std::string> StyleSheetsQueued;
    std::unique_ptr<TCrawlExtras> Extras; // cookies, politeness, limits, sitemaps
    std::unique_ptr<TPageParser> Parser;  // reads pages ahead of their turn
    // Runs the pages' scripts when the crawl options ask for it; made with the engine and
    // gone before the scheduler, whose slots it hands back.
    std::unique_ptr<TPageRender> Render;
};
