#pragma once

#include "net/fetchproxy.h"

#include <cstdint>
#include <functional>
#include <string>

// Ordinals are stored in settings; keep the order.
enum TLinkReport { reportAllLinks, reportCurrentSiteLinks, reportCurrentPathLinks };
enum TLinkScan { scanAllLinks, scanInitialSite, scanInitialPath };

class THttpScan;

// A limit that shaped a scan, as the engine reports it.
enum class TLimitKind { Queue, Pages, Minutes };
struct TScanLimit {
    TLimitKind Kind = TLimitKind::Queue;
    // The limit's value: URLs waiting in the queue, pages received, or minutes.
    int Limit = 0;
    // Queue: the page links it kept from being followed. Pages and minutes: the pages
    // received when it stopped the scan.
    int Count = 0;
    // The notice in words, as the Error Log shows it ("3 links were not followed: the
    // queue limit of 10 was reached", "Scan stopped: the page limit of 50 pages was
    // reached").
    std::string Message;
    // What was reached, for a status line of its own ("the page limit of 50 pages was
    // reached").
    std::string Reached;
};

// Event handler types. Reference arguments are "var": the engine reads them back
// right after the call.
// Reason is the cause in words: the status and the server's text ("404 Not Found") or
// the transport failure ("connection refused", "host not found", "too many redirects").
using TOnError = std::function<void(THttpScan &Sender, const std::string &Url, std::uint32_t ErrorCode,
                                    const std::string &ErrorMsg, const std::string &Reason)>;
using TOnLinkFound = std::function<void(
    THttpScan &Sender, const std::string &UrlFound, const std::string &TypeLink, const std::string &FromUrl,
    const std::string &HostName, const std::string &UrlPath, const std::string &UrlPathWithFile,
    const std::string &FileName, const std::string &ExtraInfos, int Port, std::string &WriteToFile,
    char HrefOrSrc, int CountArea, bool &FollowIfHtmlLink)>;
using TOnLog = std::function<void(THttpScan &Sender, const std::string &LogMessage)>;
using TOnMetaTag = std::function<void(
    THttpScan &Sender, const std::string &Url, const std::string &ReferringUrl, const std::string &TagType,
    const std::string &Tag1stAttrib, const std::string &Tag1stValue, const std::string &Tag2ndAttrib,
    const std::string &Tag2ndValue, const std::string &Tag3rdAttrib, const std::string &Tag3rdValue)>;
using TOnPageReceived =
    std::function<void(THttpScan &Sender, const std::string &HostName, const std::string &Url,
                       const std::string &Head, const std::string &Body)>;
using TOnUpdatedStats = std::function<void(THttpScan &Sender, int InQueue, int Downloading, int ToAnalyze,
                                           int Done, int Retries, int Errors)>;
using TOnWorking = std::function<void(THttpScan &Sender, bool Working_)>;
using TOnLimitReached = std::function<void(THttpScan &Sender, const TScanLimit &Limit)>;
using TOnHttpAuthenticate =
    std::function<void(THttpScan &Sender, const std::string &HostName, const std::string &Url,
                       std::string &UserName, std::string &Password, int RetryCount, bool &Cancel)>;
using TOnProxyAuthenticate = std::function<void(THttpScan &Sender, std::string &UserName,
                                                std::string &Password, int RetryCount, bool &Cancel)>;

// How the engine shows a message to the user (the window: a modal box; the
// command-line tool: standard error).
using TMessageFunction = std::function<void(const std::string &Message)>;

// The handlers of the engine's events, as the host assigns them on THttpScan. The crawl
// code raises them with the component as Sender.
struct TScanEvents {
    // Each is raised only when assigned and the application is not shutting down.
    TOnError OnError;
    TOnLinkFound OnLinkFound;
    TOnLog OnLog;
    TOnMetaTag OnMetaTag;
    TOnPageReceived OnPageReceived;
    TOnUpdatedStats OnUpdatedStats;
    TOnWorking OnWorking;
    TOnHttpAuthenticate OnHttpAuthenticate;
    TOnProxyAuthenticate OnProxyAuthenticate;
    // A limit shaped the scan. A page or time limit is reported once, when it asks the
    // scan to stop; the queue limit once, at the end of a scan in which it kept at least
    // one link from being followed. Both come before OnWorking (False).
    TOnLimitReached OnLimitReached;

    // Where Start shows its three failure messages; standard error when unset.
    TMessageFunction MessageFunction;
};
