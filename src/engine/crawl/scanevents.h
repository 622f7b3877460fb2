#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Ordinals are stored in settings; keep the order.
enum TLinkReport { reportAllLinks, reportCurrentSiteLinks, reportCurrentPathLinks };
enum TLinkScan { scanAllLinks, scanInitialSite, scanInitialPath };
enum TProxyType { PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT };

class THttpScan;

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
    // A page or time limit stopped the scan; the message names the limit. Raised once,
    // when the stop is asked for; OnWorking (False) follows as for every stop.
    TOnLog OnLimitReached;

    // Where Start shows its three failure messages; standard error when unset.
    TMessageFunction MessageFunction;
};
