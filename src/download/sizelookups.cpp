#include "download/sizelookups.h"

#include "net/fetchresult.h"
#include "net/fetchservice.h"
#include "net/urlorigin.h"

#include <QTimer>

namespace {

// Takes the answer to a one-byte ranged GET without its body: a 206 brings the byte
// asked for, which is kept so that the connection can be used again; any other answer
// (a 200 with the whole file) is cut off as soon as its headers are in.
class HeadOnlySink : public FetchSink {
public:
    QString begin(const FetchResult &Head) override {
        m_begun = true;
        if (Head.Status != 206)
            return QStringLiteral("the size is known; the body is not wanted");
        return {};
    }
    QString write(const char *, qint64 Size) override {
        m_received += Size;
        if (m_received > MaxKept)
            return QStringLiteral("the server sent more than the byte asked for");
        return {};
    }
    bool begun() const { return m_begun; }

private:
    static constexpr qint64 MaxKept = 64;
    bool m_begun = false;
    qint64 m_received = 0;
};

// The size an answer gives; -1 when it gives none.
qint64 sizeOfAnswer(const FetchResult &Result, bool Ranged) {
    if (Ranged && Result.Status == 206) {
        qint64 first = 0, total = -1;
        return ParseContentRange(Result.header("Content-Range"), first, total) ? total : -1;
    }
    if (Result.Status >= 200 && Result.Status < 300)
        return Result.ContentLength;
    return -1;
}

bool refusesHead(int Status) {
    return Status == 405 || Status == 501;
}

} // namespace

TSizeLookups::TSizeLookups(TFetchService &Service, QObject *Parent) : QObject(Parent), m_service(Service) {
}

TSizeLookups::~TSizeLookups() {
    // Only the jobs are touched: the service may have gone first, its jobs with it.
    for (const QPointer<TFetchJob> &job : std::as_const(m_jobs)) {
        if (job) {
            job->disconnect(this);
            job->cancel();
        }
    }
}

void TSizeLookups::restart(const FetchProfile &Options) {
    cancelAll();
    m_options = Options;
    m_hosts.clear();
    m_asked.clear();
    m_unresolved.clear();
    m_requests = 0;
    m_perHost = MaxPerHost;
    m_crawling = false;
    m_cancelled = false;
}

void TSizeLookups::cancelAll() {
    m_cancelled = true;
    ++m_generation;
    const QList<QPointer<TFetchJob>> jobs = std::exchange(m_jobs, {});
    for (const QPointer<TFetchJob> &job : jobs) {
        if (job) {
            job->disconnect(this);
            job->cancel();
        }
    }
    m_ready.clear();
    for (auto &[name, host] : m_hosts) {
        host.Queue.clear();
        host.Running = 0;
        host.Ready = false;
    }
    m_running = 0;
    setPending(0);
}

TSizeLookups::Host &TSizeLookups::hostOf(const UrlOrigin &Origin) {
    const QString key =
        Origin.Scheme + QStringLiteral("://") + Origin.Host + QLatin1Char(':') + QString::number(Origin.Port);
    Host &host = m_hosts[key];
    if (host.Key.isEmpty()) {
        host.Key = key;
        host.Name = Origin.Host;
    }
    return host;
}

void TSizeLookups::add(const QString &Url) {
    if (m_cancelled || m_asked.contains(Url))
        return;
    m_asked.insert(Url);
    setPending(m_pending + 1);

    const UrlOrigin origin = IsHttpUrl(Url) ? ParseOrigin(Url) : UrlOrigin();
    if (!origin.valid()) {
        finishLater(Url);
        return;
    }
    if (m_unresolved.contains(origin.Host)) {
        finishLater(Url);
        return;
    }
    Host &host = hostOf(origin);
    host.Queue.push_back({m_nextSeq++, Url});
    refreshReady(host);
    startWaiting();
}

void TSizeLookups::setCrawling(bool Crawling) {
    const int perHost = Crawling ? MaxPerHostWhileCrawling : MaxPerHost;
    if (perHost == m_perHost && Crawling == m_crawling)
        return;
    m_perHost = perHost;
    m_crawling = Crawling;
    if (!m_clock.isValid())
        m_clock.start();
    for (auto &[key, host] : m_hosts)
        refreshReady(host);
    startWaiting();
}

void TSizeLookups::refreshReady(Host &Which) {
    const bool ready = !Which.Queue.empty() && Which.Running < m_perHost &&
                       (!m_crawling || m_clock.elapsed() >= Which.NotBefore);
    if (Which.Ready && (!ready || Which.ReadySeq != Which.Queue.front().Seq)) {
        m_ready.erase({Which.ReadySeq, &Which});
        Which.Ready = false;
    }
    if (ready && !Which.Ready) {
        Which.ReadySeq = Which.Queue.front().Seq;
        m_ready.insert({Which.ReadySeq, &Which});
        Which.Ready = true;
    }
}

void TSizeLookups::startWaiting() {
    while (m_running < MaxRunning && !m_ready.empty()) {
        Host &host = *m_ready.begin()->second;
        const QString url = host.Queue.front().Url;
        host.Queue.pop_front();
        startRequest(host, url, host.HeadRefused);
        refreshReady(host);
    }
}

void TSizeLookups::startRequest(Host &On, const QString &Url, bool Ranged) {
    FetchRequest request;
    request.Url = Url;
    request.Agent = m_options.Agent;
    request.Proxy = m_options.Proxy;
    request.TimeOut = m_options.TimeOut;
    request.Credentials = m_options.Credentials;
    request.Cookies = m_options.Credentials.Cookies;
    // A size waits while the host's connections are taken (by the crawl's pages, or by
    // downloads): it fills the gaps and never holds a page up behind it.
    request.HostCap = static_cast<int>(TFetchService::SharedPerHost);
    std::shared_ptr<HeadOnlySink> sink;
    if (Ranged) {
        request.Verb = FetchRequest::Method::Get;
        request.RangeFrom = 0;
        request.RangeTo = 0;
        // A sink of its own, so that a 200 answer's body is cut off instead of read.
        sink = std::make_shared<HeadOnlySink>();
        request.Sink = sink;
    } else {
        request.Verb = FetchRequest::Method::Head;
    }

    ++On.Running;
    ++m_running;
    ++m_requests;
    TFetchJob *job = m_service.start(std::move(request));
    m_jobs.append(job);
    connect(job, &TFetchJob::finished, this,
            [this, job, Url, host = &On, Ranged, sink](const FetchResult &Result) {
                m_jobs.removeOne(job);
                requestDone(Url, *host, Ranged, sink && sink->begun(), Result);
            });
}

void TSizeLookups::requestDone(const QString &Url, Host &On, bool Ranged, bool SinkBegun,
                               const FetchResult &Result) {
    // A refused HEAD is asked again at once, in the same place; so is every later URL of
    // that host, without the HEAD.
    if (!Ranged && Result.done() && refusesHead(Result.Status)) {
        On.HeadRefused = true;
        --On.Running;
        --m_running;
        startRequest(On, Url, true);
        return;
    }
    --On.Running;
    --m_running;

    qint64 size = -1;
    // A ranged GET whose body was turned away by its sink has failed, but its head is whole.
    if (Result.done() || (Ranged && SinkBegun))
        size = sizeOfAnswer(Result, Ranged);
    if (!Result.done() && Result.HostNotFound && !m_unresolved.contains(On.Name)) {
        // The URLs of that name on every port and scheme wait for the same answer.
        m_unresolved.insert(On.Name);
        for (auto &[key, other] : m_hosts) {
            if (other.Name != On.Name)
                continue;
            for (const Waiting &waiting : other.Queue)
                finishLater(waiting.Url);
            other.Queue.clear();
            refreshReady(other);
        }
    }
    if (m_crawling) {
        // The host's connection rests a moment; the host is looked at again after it.
        On.NotBefore = m_clock.elapsed() + CrawlGapMs;
        const QString key = On.Key;
        const quint64 generation = m_generation;
        QTimer::singleShot(CrawlGapMs, this, [this, key, generation] {
            const auto host = m_hosts.find(key);
            if (generation != m_generation || host == m_hosts.end())
                return;
            refreshReady(host->second);
            startWaiting();
        });
    }
    refreshReady(On);
    finishUrl(Url, size);
    startWaiting();
}

void TSizeLookups::finishUrl(const QString &Url, qint64 Size) {
    emit sizeKnown(Url, Size);
    setPending(m_pending - 1);
}

void TSizeLookups::finishLater(const QString &Url) {
    QMetaObject::invokeMethod(
        this,
        [this, Url, generation = m_generation] {
            if (generation == m_generation)
                finishUrl(Url, -1);
        },
        Qt::QueuedConnection);
}

void TSizeLookups::setPending(int Pending) {
    if (Pending == m_pending)
        return;
    m_pending = Pending;
    emit pendingChanged(m_pending);
}
