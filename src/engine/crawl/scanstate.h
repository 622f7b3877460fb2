#pragma once

#include "engine/crawl/scanevents.h"
#include "engine/crawl/sortedlist.h"
#include "engine/crawl/visitedlist.h"
#include "engine/url/crackurl.h"

#include <fstream>
#include <memory>
#include <string>

class THttpDwnld;
class THttpScan;
class TDwnldThread;

// The engine's private state. Touched on the main thread only.
struct TImpl {
    explicit TImpl(THttpScan &Owner);
    ~TImpl();

    std::string Agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
    bool AllowRedirect = true;
    TCrackUrl StartUrl;
    TDwnldThread *TickThread = nullptr; // frees itself when it ends
    bool Working = false;
    std::string FileOfResults = "thttpscan_results.txt";
    int AreaCounter = 0;
    TQuickSortStringList Hosts{10000};
    std::ofstream ResultsFile; // binary: lines end in CR LF as written
    std::unique_ptr<THttpDwnld> Fetcher;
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
    std::string Password;
    int HttpPort = 80;
    std::string ProxyAddress;
    std::string ProxyPassword;
    int ProxyPort = 80;
    TProxyType ProxyType = PROXY_DEFAULT;
    std::string ProxyUser;
    std::string Referer;
    bool ResultsFileOpen = false;
    int Retries = 3;
    bool SeekRobotsTxt = false;
    std::string StartingUrl;
    bool Starting = false;
    bool Stopping = false;
    int TimeOut = 300;
    TQuickSortStringList TypeFilter;
    bool TypeFilterEnabled = false;
    TVisitedList Visited{32000};
    std::string UserName;
};
