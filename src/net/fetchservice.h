#pragma once

#include "net/fetchrequest.h"
#include "net/fetchresult.h"

#include <QObject>

#include <deque>
#include <memory>
#include <unordered_map>

class TCurlLoop;
class TFetchService;

// One request in flight. Its progress and its end arrive as queued signals on the
// service's thread, never from inside a transfer; after finished the job deletes
// itself (hold it in a QPointer).
class TFetchJob : public QObject {
    Q_OBJECT
public:
    ~TFetchJob() override;

    const FetchRequest &request() const { return m_request; }
    // Ends the request; finished follows with Outcome Cancelled. Nothing happens once
    // the request is over.
    void cancel();

    // For a challenged request: asks again on the same transfer, so that what curl
    // learned from the challenge (a Digest nonce) is used, offering these credentials to
    // the server (a 401) or to the proxy (a 407) in Scheme (naming the one scheme the
    // challenge offers sends them at once). Empty ones are none: nothing is sent.
    void answer(const QString &User, const QString &Password,
                FetchCredentials::Scheme Scheme = FetchCredentials::Scheme::Basic);
    // Ends a challenged request; finished follows with the challenge as the response.
    void decline();

    // Body bytes received so far, and the length the response announced (-1: unknown).
    qint64 received() const { return m_result.Received; }
    qint64 expected() const { return m_result.ContentLength; }

signals:
    void progress(qint64 Received, qint64 Expected);
    // A 401 or 407 of a request with AnswerChallenges: Result holds its head (Status 0
    // and ConnectStatus 407 when a proxy refused the tunnel). answer() or decline() next.
    void challenged(const FetchResult &Result);
    void finished(const FetchResult &Result);

private:
    friend class TFetchService;
    struct Transfer;

    TFetchJob(TFetchService &Service, FetchRequest Request);

    TFetchService &m_service;
    const FetchRequest m_request;
    std::unique_ptr<Transfer> m_transfer;
    FetchResult m_result;
    bool m_over = false;
    bool m_challenged = false; // waits for answer() or decline(), out of the loop
    QString m_hostKey;         // scheme://host:port, counted while the request runs
    bool m_counted = false;
};

// The program's HTTP stack for downloads, size look-ups and the crawl's pages: libcurl's multi interface
// on the event loop of the thread that owns the service (TCurlLoop). Requests run side
// by side; connections are kept alive and reused per host, and at most PerHost of them
// are open to one host (requests over that wait their turn inside curl). A request with
// a HostCap of its own waits in the service, in the order started, until fewer requests
// than that run to its host.
//
// The program runs one service (Shared): the window's and the command-line tool's
// scans, size look-ups, sitemaps and downloads all share its connections and its
// per-host limit, so that their caps never add up.
class TFetchService : public QObject {
    Q_OBJECT
public:
    // The limits of the shared service: a browser's six connections to one host.
    static constexpr long SharedPerHost = 6;
    static constexpr long SharedTotal = 24;

    explicit TFetchService(QObject *Parent = nullptr);
    ~TFetchService() override;

    // The process's service, created on first use on the main thread and owned by the
    // application object (it goes when that goes).
    static TFetchService &Shared();

    void setConnectionLimits(long PerHost, long Total);

    // Starts the request. The job belongs to the service.
    TFetchJob *start(FetchRequest Request);
    int runningCount() const { return static_cast<int>(m_running.size()); }
    // Requests held back by their HostCap.
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    friend class TFetchJob;
    class EasyPool;

    // Puts the job's transfer (of handle Easy) in the loop.
    void run(void *Easy, TFetchJob &Job);
    void cancel(TFetchJob &Job);
    void answer(TFetchJob &Job, const QString &User, const QString &Password,
                FetchCredentials::Scheme Scheme);
    void transferDone(void *Easy, int Code);
    void reportProgress();
    void finish(TFetchJob &Job);
    // Starts the held-back requests whose host has room now.
    void startWaiting();
    bool hostHasRoom(const TFetchJob &Job) const;

    std::unique_ptr<TCurlLoop> m_loop;
    std::unique_ptr<EasyPool> m_easies;
    std::unordered_map<void *, TFetchJob *> m_running; // by easy handle
    std::deque<TFetchJob *> m_waiting;                  // held back by HostCap, in order
    std::unordered_map<QString, int> m_perHost;         // requests running (or answering) per host
};
