#pragma once

#include "engine/crawl/crawloptions.h"
#include "engine/crawl/scanevents.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct TImpl;
class TSitemapReader;

// What the engine does for the crawl options beyond the classic settings: the cookies
// the user brought, the politeness delay, the page and time limits, and sitemap reading.
// Owned by the engine's private state; main thread only.
class TCrawlExtras : public QObject {
    Q_OBJECT
public:
    explicit TCrawlExtras(TImpl &Impl);
    ~TCrawlExtras() override;

    // The engine's crawl options (TImpl::Crawl), which link handling reads as well.
    TCrawlOptions &Options;
    // How long a minute of the time limit lasts (tests shorten it).
    std::chrono::milliseconds Minute{60000};

    // The engine's hooks: a scan has just started (its starting URL is queued), a page
    // was analysed, the scan has ended (the queue limit is reported here, before
    // OnWorking (False)).
    void ScanStarted();
    void PageAnalysed();
    void ScanEnded();
    // Work the scheduler must wait for before the scan may end (sitemaps being read).
    bool Busy() const;

    // The limit that stopped the last scan, in words; empty when none did.
    const std::optional<TScanLimit> &StopLimit() const { return m_stopLimit; }

private:
    void loadCookies();
    void limitReached(TLimitKind Kind, int Limit, const std::string &Message);
    void reportNotFollowed();
    void sitemapPage(const std::string &Url, const std::string &Sitemap);

    TImpl &m_impl;
    int m_pages = 0;
    bool m_cookiesLoaded = false; // the shared store holds cookies the user gave
    QTimer m_clock;
    std::unique_ptr<TSitemapReader> m_sitemaps;
    std::optional<TScanLimit> m_stopLimit;
};

// "50 pages", "1 minute", "90 seconds".
std::string CountedText(int Count, const char *One, const char *Many);
// "1,000,000": a number with its thousands grouped, as the notices show it.
std::string GroupedNumber(long long Number);
