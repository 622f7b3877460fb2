#pragma once

#include "engine/crawloptions.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Ordinals are stored in settings; keep the order.
enum TLinkReport { reportAllLinks, reportCurrentSiteLinks, reportCurrentPathLinks };
enum TLinkScan { scanAllLinks, scanInitialSite, scanInitialPath };
enum TProxyType { PROXY_DIRECT, PROXY_USEPROXY, PROXY_DEFAULT };

class THttpScan;
struct TImpl;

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

// The crawl engine. All operations are called on the main thread and every event is
// raised there. Texts are 8-bit (UTF-8 in practice). It never throws to its host.
class THttpScan : public QObject {
    Q_OBJECT
public:
    explicit THttpScan(QObject *Owner = nullptr);
    ~THttpScan() override;

    bool Start(const std::string &Url = {});
    bool Stop();
    void SetTypeFilter(const std::string &Types);
    void SetKeywordsFilter(const std::string &Words);
    void SetKeywordsLimiter(const std::string &Words);

    // Properties: each getter reads back the value last stored; setters ignore
    // values outside their range.
    std::string Agent() const;
    void setAgent(const std::string &Value);
    bool AllowRedirect() const;
    void setAllowRedirect(bool Value);
    int ConcurrentDownloads() const;
    void setConcurrentDownloads(int Value);
    int DepthSearchLevel() const;
    void setDepthSearchLevel(int Value);
    std::string FileOfResults() const;
    void setFileOfResults(const std::string &Value);
    int HttpPort() const;
    void setHttpPort(int Value);
    bool KeywordsFilterEnabled() const;
    void setKeywordsFilterEnabled(bool Value);
    bool KeywordsLimiterEnabled() const;
    void setKeywordsLimiterEnabled(bool Value);
    bool LeavesFirst() const;
    void setLeavesFirst(bool Value);
    TLinkReport LinkReport() const;
    void setLinkReport(TLinkReport Value);
    TLinkScan LinkScan() const;
    void setLinkScan(TLinkScan Value);
    bool LogsEnabled() const;
    void setLogsEnabled(bool Value);
    int MaxQueueSize() const;
    void setMaxQueueSize(int Value);
    std::string Password() const;
    void setPassword(const std::string &Value);
    std::string ProxyAddress() const;
    void setProxyAddress(const std::string &Value);
    std::string ProxyPassword() const;
    void setProxyPassword(const std::string &Value);
    int ProxyPort() const;
    void setProxyPort(int Value);
    TProxyType ProxyType() const;
    void setProxyType(TProxyType Value);
    std::string ProxyUser() const;
    void setProxyUser(const std::string &Value);
    std::string Referer() const;
    void setReferer(const std::string &Value);
    int Retries() const;
    void setRetries(int Value);
    bool SeekRobotsTxt() const;
    void setSeekRobotsTxt(bool Value);
    std::string StartingUrl() const;
    void setStartingUrl(const std::string &Value);
    int TimeOut() const;
    void setTimeOut(int Value);
    bool TypeFilterEnabled() const;
    void setTypeFilterEnabled(bool Value);
    std::string UserName() const;
    void setUserName(const std::string &Value);
    std::string Version() const;
    void setVersion(const std::string &Value);

    bool Working() const;

    // Cookies, modern markup, politeness delay, page and time limits, sitemaps; negative
    // numbers are ignored and the old values stay. Takes effect at the next Start.
    const TCrawlOptions &CrawlOptions() const;
    void setCrawlOptions(const TCrawlOptions &Value);
    // Which limit stopped the last scan, in words ("Scan stopped: the page limit of 50
    // pages was reached"); empty when none did.
    std::string StopReason() const;

    // Events; each is raised only when assigned and the application is not shutting down.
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

    // The private state, for page analysis and tests.
    TImpl &Impl() { return *m_impl; }

private:
    std::unique_ptr<TImpl> m_impl;
};
