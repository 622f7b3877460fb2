#pragma once

#include "engine/crawl/crawloptions.h"
#include "engine/crawl/scanevents.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct TImpl;

// The crawl engine. All operations are called on the main thread and every event is
// raised there. Texts are 8-bit (UTF-8 in practice). It never throws to its host.
class THttpScan : public QObject, public TScanEvents {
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

    bool Working() const;

    // Cookies, modern markup, politeness delay, page and time limits, sitemaps; negative
    // numbers are ignored and the old values stay. Takes effect at the next Start.
    const TCrawlOptions &CrawlOptions() const;
    void setCrawlOptions(const TCrawlOptions &Value);
    // The limit that stopped the last scan (pages or minutes); none when no limit did.
    std::optional<TScanLimit> StopLimit() const;

    // The events (OnError ... OnProxyAuthenticate) and MessageFunction come from TScanEvents.

    // The private state, for page analysis and tests.
    TImpl &Impl() { return *m_impl; }

private:
    // The scan has ended, finished or stopped: OnWorking (False), the visited list emptied.
    void endOfWork();

    std::unique_ptr<TImpl> m_impl;
};
