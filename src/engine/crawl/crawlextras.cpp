#include "engine/crawl/crawlextras.h"

#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/fetchsettings.h"
#include "engine/crawl/hostpacer.h"
#include "engine/crawl/linkhandler.h"
#include "engine/crawl/pagefetch.h"
#include "engine/crawl/scanstate.h"
#include "engine/crawl/sitemapreader.h"
#include "net/cookiejar.h"
#include "net/cookieshare.h"

std::string GroupedNumber(long long Number) {
    const std::string digits = std::to_string(Number < 0 ? -Number : Number);
    std::string text = Number < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string CountedText(int Count, const char *One, const char *Many) {
    return GroupedNumber(Count) + " " + (Count == 1 ? One : Many);
}

TCrawlExtras::TCrawlExtras(TImpl &Impl) : Options(Impl.Crawl), m_impl(Impl) {
    m_clock.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: three seconds of a one-minute limit.
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        limitReached(TLimitKind::Minutes, Options.MaxMinutes,
                     "the time limit of " + CountedText(Options.MaxMinutes, "minute", "minutes") +
                         " was reached");
    });
}

TCrawlExtras::~TCrawlExtras() = default;

void TCrawlExtras::loadCookies() {
    const bool give = Options.Cookies && !Options.Cookies->empty();
    if (!give && !m_cookiesLoaded)
        return; // the store stays exactly as the last scan left it
    TCookieShare &store = *m_impl.Fetcher->Cookies;
    // Cookies given for an earlier scan must not outlive it: they may belong to a site
    // the user has since signed out of, or taken away.
    store.clear();
    if (give)
        store.add(*Options.Cookies);
    m_cookiesLoaded = give;
}

void TCrawlExtras::ScanStarted() {
    m_pages = 0;
    m_impl.NotFollowed = 0;
    m_stopLimit.reset();
    loadCookies();
    m_impl.Fetcher->Pacer->Reset();
    m_impl.Fetcher->Pacer->SetDelay(std::chrono::milliseconds(std::max(Options.DelayMs, 0)));
    if (Options.MaxMinutes > 0)
        m_clock.start(Minute * Options.MaxMinutes);
    if (Options.Sitemaps) {
        if (!m_sitemaps) {
            m_sitemaps = std::make_unique<TSitemapReader>();
            m_sitemaps->PageFound = [this](const std::string &Url, const std::string &Sitemap) {
                sitemapPage(Url, Sitemap);
            };
            m_sitemaps->Problem = [this](const std::string &Url, int Status, const std::string &Reason) {
                const TScanEvents &events = *m_impl.Events;
                if (events.OnError && !ApplicationShuttingDown() && !m_impl.Fetcher->StopRequested)
                    events.OnError(*m_impl.Owner, Url, static_cast<std::uint32_t>(Status), "", Reason);
            };
            // A sitemap on a host the scan does not keep to is not read. One whose URL
            // cannot be split is no question of host: its fetch says what is wrong.
            m_sitemaps->InScope = [this](const std::string &Url) {
                TCrackUrl url;
                return !url.Crack(Url) || OnScopeHost(m_impl, url);
            };
            m_sitemaps->ScanStopping = [this] { return m_impl.Fetcher->StopRequested; };
        }
        const TCrackUrl &start = m_impl.StartUrl;
        FetchRequest request;
        request.Agent = QString::fromStdString(m_impl.Fetch.Agent);
        request.TimeOut = m_impl.Fetch.TimeOut;
        request.Cookies = Options.Cookies;
        request.Credentials.UserName = QString::fromStdString(m_impl.Fetch.UserName);
        request.Credentials.Password = QString::fromStdString(m_impl.Fetch.Password);
        request.Credentials.Origin = QString::fromStdString(start.Url());
        request.HostCap = m_impl.Fetch.HostConnectionCap;
        request.Proxy = m_impl.Fetch.Proxy();
        const std::string root = start.Scheme + "://" + start.HostName + ":" + std::to_string(start.Port);
        m_sitemaps->Start(QString::fromStdString(root), request);
    }
}

void TCrawlExtras::PageAnalysed() {
    ++m_pages;
    // A limit reached with the last page of the site stops nothing: the scan ends as done.
    if (Options.MaxPages > 0 && m_pages >= Options.MaxPages && (m_impl.Fetcher->PendingCount() > 0 || Busy()))
        limitReached(TLimitKind::Pages, Options.MaxPages,
                     "the page limit of " + CountedText(Options.MaxPages, "page", "pages") + " was reached");
}

void TCrawlExtras::ScanEnded() {
    m_clock.stop();
    if (m_sitemaps)
        m_sitemaps->Stop();
    m_impl.Fetcher->Pacer->Reset();
    reportNotFollowed();
}

// The queue limit does not stop a scan: it goes on with the URLs already queued, and
// every page it fetches may bring more links the full queue cannot take. Only at the end
// is the count final, so the notice is given once, then, before OnWorking (False).
void TCrawlExtras::reportNotFollowed() {
    const int count = m_impl.NotFollowed;
    m_impl.NotFollowed = 0;
    if (count == 0)
        return;
    TScanLimit limit;
    limit.Kind = TLimitKind::Queue;
    limit.Limit = m_impl.MaxQueueSize;
    limit.Count = count;
    limit.Message = GroupedNumber(count) + (count == 1 ? " link was" : " links were") +
                    " not followed: the queue limit of " + GroupedNumber(limit.Limit) + " was reached";
    const TScanEvents &events = *m_impl.Events;
    if (events.OnLimitReached && !ApplicationShuttingDown())
        events.OnLimitReached(*m_impl.Owner, limit);
}

bool TCrawlExtras::Busy() const {
    return m_sitemaps && m_sitemaps->Busy() && !m_impl.Fetcher->StopRequested;
}

void TCrawlExtras::limitReached(TLimitKind Kind, int Limit, const std::string &Message) {
    if (!m_impl.Working || m_impl.Fetcher->StopRequested || m_stopLimit)
        return;
    m_stopLimit = TScanLimit{Kind, Limit, m_pages, "Scan stopped: " + Message, Message};
    m_impl.Fetcher->RequestStop();
    const TScanEvents &events = *m_impl.Events;
    if (events.OnLimitReached && !ApplicationShuttingDown())
        events.OnLimitReached(*m_impl.Owner, *m_stopLimit);
}

void TCrawlExtras::sitemapPage(const std::string &Url, const std::string &Sitemap) {
    if (!m_impl.Working || m_impl.Fetcher->StopRequested)
        return;
    // The pages a sitemap lists are links of the sitemap: they go through link handling,
    // its filters and its scope rules, and are queued at depth 1.
    TFetchSlot origin;
    origin.Sender = m_impl.Owner;
    origin.Scheduler = m_impl.Fetcher.get();
    origin.Url.Crack(Sitemap);
    origin.Depth = 0;
    TCrackUrl scratch;
    HandleLink(m_impl, Url, ' ', 0, origin, scratch);
}
