#pragma once

#include "net/fetchprofile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <set>
#include <unordered_map>
#include <utility>

class TFetchJob;
class TFetchService;
struct FetchResult;
struct UrlOrigin;

// The sizes of found links, asked in the background while the crawl goes on: a HEAD
// request per URL, or a one-byte ranged GET where the server refuses HEAD. At most
// MaxRunning requests run at once and at most MaxPerHost to one host (scheme, name and
// port, as connections go); the others wait in the order they were added. A host name
// that did not resolve is not asked again until the next restart. Every answer comes as sizeKnown, -1 when
// the size cannot be known (an error status, no length given, a failed request, a host that could not be
// resolved).
//
// The window's Links Found list and `linkharbor-cli scan --sizes` both size links here.
class TSizeLookups : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxRunning = 8;
    static constexpr int MaxPerHost = 4;
    // While the crawl still fetches pages, the look-ups take one connection per host and
    // leave it idle CrawlGapMs after each answer (at most about 100 a second per host),
    // so that the server spends its time on the pages first.
    static constexpr int MaxPerHostWhileCrawling = 1;
    static constexpr int CrawlGapMs = 10;

    explicit TSizeLookups(TFetchService &Service, QObject *Parent = nullptr);
    ~TSizeLookups() override;

    // A new scan: what is pending is dropped, what was learnt of hosts is forgotten, and
    // later requests go out with these options.
    void restart(const FetchProfile &Options);
    // Asks for the size of Url; a URL already asked for in this scan is not asked again.
    void add(const QString &Url);
    // Ends every request in flight and drops the waiting ones; none of them reports, and
    // URLs added later are not asked for until the next restart (Stop Scan: the links
    // the engine still reports while it stops get no size).
    void cancelAll();

    // Whether the crawl is still fetching pages (MaxPerHostWhileCrawling) or has ended
    // (MaxPerHost). Requests in flight run on; the next ones keep to the new limit.
    void setCrawling(bool Crawling);

    // URLs whose size has not come yet: waiting and in flight.
    int pending() const { return m_pending; }
    // URLs asked for since the last restart, answered or not.
    int asked() const { return static_cast<int>(m_asked.size()); }
    // Requests sent since the last restart (a refused HEAD and its ranged GET count two).
    int requestCount() const { return m_requests; }

signals:
    void sizeKnown(const QString &Url, qint64 Size);
    void pendingChanged(int Pending);

private:
    struct Waiting {
        quint64 Seq = 0;
        QString Url;
    };
    struct Host {
        QString Key;  // "scheme://name:port"
        QString Name; // the host name alone
        std::deque<Waiting> Queue;
        int Running = 0;
        bool HeadRefused = false; // 405 or 501 to HEAD: ask with a ranged GET at once
        bool Ready = false;       // holds an entry in m_ready
        qint64 NotBefore = 0;     // while crawling: no request before this (m_clock ms)
        quint64 ReadySeq = 0;
    };

    Host &hostOf(const UrlOrigin &Origin);
    // Keeps Which's entry in m_ready in step with its queue and running count.
    void refreshReady(Host &Which);
    void startWaiting();
    void startRequest(Host &On, const QString &Url, bool Ranged);
    void requestDone(const QString &Url, Host &On, bool Ranged, bool SinkBegun, const FetchResult &Result);
    // Reports Url's size and counts it off the pending ones.
    void finishUrl(const QString &Url, qint64 Size);
    // Reports Url as unknown from the event loop, without a request.
    void finishLater(const QString &Url);
    void setPending(int Pending);

    TFetchService &m_service;
    FetchProfile m_options;
    std::unordered_map<QString, Host> m_hosts;
    // Hosts with a waiting URL and room for another request, by the sequence number of
    // their first waiting URL: the front is the URL that waited longest.
    std::set<std::pair<quint64, Host *>> m_ready;
    QList<QPointer<TFetchJob>> m_jobs;
    QSet<QString> m_asked;
    QSet<QString> m_unresolved; // host names
    quint64 m_nextSeq = 0;
    bool m_cancelled = false;
    quint64 m_generation = 0; // bumped by cancelAll, so that late reports of dropped URLs are void
    int m_running = 0;
    int m_perHost = MaxPerHost;
    bool m_crawling = false;
    QElapsedTimer m_clock;
    int m_pending = 0;
    int m_requests = 0;
};
