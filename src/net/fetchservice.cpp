/*
 * Runs HTTP requests as jobs on a libcurl multi loop. start takes a pooled easy handle, sets it up
 * from the request's options, headers, credentials and cookies, then runs it or queues it while
 * its host is at its HostCap. While data arrives, curl's callbacks fill the job's FetchResult,
 * count redirect hops and hand only the final document's body to the sink. When the loop reports a
 * transfer done, transferDone records the outcome and either holds the job for an answer to a
 * challenge or calls finish. finish releases the host count, starts waiting jobs, gives the handle
 * back and queues finished, after which the job deletes itself.
 */
#include "net/fetchservice.h"

#include "net/cookiejar.h"
#include "net/cookieshare.h"
#include "net/credentialgate.h"
#include "net/curlloop.h"
#include "net/curlsetup.h"
#include "net/fetcherror.h"
#include "net/urlorigin.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>

#include <curl/curl.h>

#include <algorithm>

namespace {

// Lets a unique_ptr free a whole header list with one call.
struct ListDeleter {
    void operator()(curl_slist *List) const { curl_slist_free_all(List); }
};

// The statuses that count as redirects here; 300 and 304 are not among them.
bool isRedirect(int Status) {
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// Basic, and any scheme not listed, maps to CURLAUTH_BASIC.
long curlScheme(FetchCredentials::Scheme Scheme) {
    switch (Scheme) {
    case FetchCredentials::Scheme::Digest:
        return CURLAUTH_DIGEST;
    case FetchCredentials::Scheme::Any:
        return CURLAUTH_ANY;
    case FetchCredentials::Scheme::Basic:
        break;
    }
    return CURLAUTH_BASIC;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray httpDate(const QDateTime &Time) {
    // The C locale gives English day and month names whatever the system's locale, and converting
    // to UTC first makes the " GMT" suffix true.
    return QLocale::c().toString(Time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
           " GMT";
}

} // namespace

// Easy handles kept from one request to the next: setting one up costs its buffers, and
// a crawl makes one request per page. Each comes back reset to curl's defaults.
class TFetchService::EasyPool {
public:
    EasyPool() = default;
    // Only idle handles are cleaned up here; a handle that has been taken comes back through its
    // Transfer's destructor.
    ~EasyPool() {
        for (CURL *easy : m_free)
            curl_easy_cleanup(easy);
    }
    EasyPool(const EasyPool &) = delete;
    EasyPool &operator=(const EasyPool &) = delete;

    // curl_easy_init can return null, which start checks before it uses the handle.
    CURL *take() {
        if (m_free.empty())
            return curl_easy_init();
        CURL *easy = m_free.back();
        m_free.pop_back();
        return easy;
    }
    void give(CURL *Easy) {
        if (!Easy)
            return;
        // The reset forgets the list of cookie files without freeing it; emptying the
        // list first frees it. A shared cookie store keeps its cookies.
        curl_easy_setopt(Easy, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(Easy);
        // At most MaxKept (16) idle handles are kept; any beyond that are cleaned up.
        if (m_free.size() < MaxKept)
            m_free.push_back(Easy);
        else
            curl_easy_cleanup(Easy);
    }

private:
    static constexpr size_t MaxKept = 16;
    std::vector<CURL *> m_free;
};

struct TFetchJob::Transfer {
    // The handle is taken when the Transfer is built and given back when it is destroyed, so
    // resetting a job's m_transfer returns the handle to the pool.
    explicit Transfer(TFetchService::EasyPool &Pool) : Pool(Pool), Easy(Pool.take()) {}
    ~Transfer() { Pool.give(Easy); }
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    TFetchService::EasyPool &Pool;
    CURL *Easy;
    std::unique_ptr<curl_slist, ListDeleter> Headers;
    // start registers this as CURLOPT_ERRORBUFFER, and transferDone passes it on to
    // TransportFailureText.
    char ErrorText[CURL_ERROR_SIZE] = {};
    std::shared_ptr<FetchSink> Sink;
    QString SinkError;
    // Makes sure the sink's begin runs only once per transfer, before the first body bytes.
    bool SinkBegun = false;
    bool HasLocation = false;
    bool ProgressDirty = false;
    bool ProgressPosted = false;
    bool HeadJudged = false; // the sink has seen the current response's head
    bool StoppedAtHead = false;
    // The redirects followed so far; headerCallback counts one whenever a new response follows a
    // redirect that had a Location.
    int Hops = 0;

    // The current response is a redirect that curl follows: its body is not the document.
    bool followingRedirect(const TFetchJob &Job) const {
        // Once Hops reaches MaxRedirects, a redirect is no longer one being followed, so its body
        // is treated like that of any final response.
        return Job.m_request.FollowRedirects && isRedirect(Job.m_result.Status) && HasLocation &&
               Hops < Job.m_request.MaxRedirects;
    }
    bool bodyGoesToSink(const TFetchJob &Job) const {
        const int status = Job.m_result.Status;
        // With AnswerChallenges, the body of a 401 or 407 is withheld, since the request may be
        // asked again.
        if (Job.m_request.AnswerChallenges && (status == 401 || status == 407))
            return false;
        return !followingRedirect(Job) &&
               (Job.m_request.AnyStatusBody ? status >= 200 : status >= 200 && status < 300);
    }
    // What one response set; cleared before the request is sent again.
    void forgetResponse(FetchResult &Result) {
        Result.Status = 0;
        Result.Head.clear();
        Result.ContentLength = -1;
        Result.ConnectStatus = 0;
        HasLocation = false;
        HeadJudged = false;
    }

    static size_t headerCallback(char *Data, size_t Size, size_t Count, void *Self);
    static size_t writeCallback(char *Data, size_t Size, size_t Count, void *Self);
    static int debugCallback(CURL *Easy, curl_infotype Type, char *Data, size_t Size, void *Self);
};

TFetchJob::TFetchJob(TFetchService &Service, FetchRequest Request)
    : QObject(&Service), m_service(Service), m_request(std::move(Request)),
      m_transfer(std::make_unique<Transfer>(*Service.m_easies)) {
    m_result.EffectiveUrl = m_request.Url;
}

TFetchJob::~TFetchJob() = default;

void TFetchJob::cancel() {
    m_service.cancel(*this);
}

void TFetchJob::answer(const QString &User, const QString &Password, FetchCredentials::Scheme Scheme) {
    m_service.answer(*this, User, Password, Scheme);
}

void TFetchJob::decline() {
    if (!m_challenged || m_over)
        return;
    m_challenged = false;
    m_service.finish(*this);
}

// Curl calls this once per header line, status lines included, for every response of the transfer.
// Returning anything other than bytes makes curl abort the transfer.
size_t TFetchJob::Transfer::headerCallback(char *Data, size_t Size, size_t Count, void *Self) {
    auto *job = static_cast<TFetchJob *>(Self);
    Transfer &transfer = *job->m_transfer;
    FetchResult &result = job->m_result;
    const size_t bytes = Size * Count;
    QByteArrayView line(Data, static_cast<qsizetype>(bytes));
    if (line.startsWith("HTTP/")) {
        // A new response: an interim one, or the next hop of a redirect.
        if (isRedirect(result.Status) && transfer.HasLocation)
            ++transfer.Hops;
        result.Head.resize(0); // keeps its buffer
        result.Head.reserve(512);
        result.Head.append(line);
        result.ContentLength = -1;
        transfer.HasLocation = false;
        transfer.HeadJudged = false;
        // Each status line replaces Status, so an interim 100 gives way to the final code.
        result.Status = StatusCodeOfLine(line);
        return bytes;
    }
    result.Head.append(line);
    if (line == "\r\n" || line == "\n" || line.trimmed().isEmpty()) {
        // The head is whole. A sink that judges heads may end the transfer here.
        if (transfer.Sink && !transfer.HeadJudged && result.Status >= 200 && transfer.bodyGoesToSink(*job)) {
            transfer.HeadJudged = true;
            if (!transfer.Sink->head(result)) {
                transfer.StoppedAtHead = true;
                // Returning 0 aborts the transfer. transferDone counts a transfer stopped this way
                // as Done and not as Failed.
                return 0;
            }
        }
        return bytes;
    }
    // Only two headers are read here; the rest stay in the head for header().
    const char first = static_cast<char>(line.front() | 0x20);
    if (first != 'c' && first != 'l')
        return bytes;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return bytes;
    const QByteArrayView name = line.first(colon).trimmed();
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        // A value that does not parse or is negative, such as "abc" or "-5", leaves the length
        // unknown (-1).
        result.ContentLength = ok && length >= 0 ? length : -1;
    } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
        // An empty Location does not count, so a 3xx without a target is not treated as a redirect
        // being followed.
        transfer.HasLocation = !value.isEmpty();
    }
    return bytes;
}

// A body that is withheld is still acknowledged in full, so curl goes on reading it.
size_t TFetchJob::Transfer::writeCallback(char *Data, size_t Size, size_t Count, void *Self) {
    auto *job = static_cast<TFetchJob *>(Self);
    Transfer &transfer = *job->m_transfer;
    FetchResult &result = job->m_result;
    const size_t bytes = Size * Count;
    // The body of a redirect that is being followed, or of an error status, is not
    // the document (unless the request asked for every body).
    if (!transfer.bodyGoesToSink(*job))
        return bytes;
    if (transfer.Sink) {
        if (!transfer.SinkBegun) {
            transfer.SinkBegun = true;
            // A non-empty text from begin or write aborts the transfer; curl then reports
            // CURLE_WRITE_ERROR, and transferDone uses this text as the error.
            transfer.SinkError = transfer.Sink->begin(result);
            if (!transfer.SinkError.isEmpty())
                return 0;
        }
        transfer.SinkError = transfer.Sink->write(Data, static_cast<qint64>(bytes));
        if (!transfer.SinkError.isEmpty())
            return 0;
    }
    // Counts the bytes accepted for the document, also when there is no sink.
    result.Received += static_cast<qint64>(bytes);
    // reportProgress clears this flag when it turns the change into a progress report.
    transfer.ProgressDirty = true;
    return bytes;
}

// Installed only with KeepRequestHead. Each outgoing head replaces the last one, so after
// redirects or a challenge answer RequestHead holds the head sent last.
int TFetchJob::Transfer::debugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *Self) {
    // The one place curl shows the request head as it was sent.
    if (Type == CURLINFO_HEADER_OUT)
        static_cast<TFetchJob *>(Self)->m_result.RequestHead = QByteArray(Data, static_cast<qsizetype>(Size));
    return 0;
}

TFetchService::TFetchService(QObject *Parent)
    : QObject(Parent), m_loop(std::make_unique<TCurlLoop>()), m_easies(std::make_unique<EasyPool>()) {
    // The loop reports finished transfers and any transfer activity back to the service through
    // these two hooks.
    m_loop->OnDone = [this](CURL *Easy, CURLcode Code) { transferDone(Easy, Code); };
    m_loop->OnActivity = [this] { reportProgress(); };
}

TFetchService::~TFetchService() {
    // Running transfers leave the loop before their handles go back to the pool.
    for (auto &[easy, job] : m_running) {
        m_loop->remove(easy);
        job->m_transfer.reset();
    }
    m_running.clear();
    m_waiting.clear();
    // Jobs not yet deleted (finished, or waiting on a challenge) give their handles back
    // now; the pool goes before the loop.
    for (TFetchJob *job : findChildren<TFetchJob *>(Qt::FindDirectChildrenOnly))
        job->m_transfer.reset();
    m_easies.reset();
}

// If the application object is destroyed, the QPointer becomes null and the next call creates a
// new service. Without an application object, the function-local unique_ptr owns the service.
TFetchService &TFetchService::Shared() {
    static QPointer<TFetchService> shared;
    static std::unique_ptr<TFetchService> withoutApplication;
    if (!shared) {
        if (QCoreApplication *application = QCoreApplication::instance()) {
            shared = new TFetchService(application);
        } else {
            withoutApplication = std::make_unique<TFetchService>();
            shared = withoutApplication.get();
        }
        shared->setObjectName(QStringLiteral("FetchService"));
        shared->setConnectionLimits(SharedPerHost, SharedTotal);
    }
    return *shared;
}

void TFetchService::setConnectionLimits(long PerHost, long Total) {
    m_loop->setConnectionLimits(PerHost, Total);
}

TFetchJob *TFetchService::start(FetchRequest Request) {
    // The job exists before any check, so even a failed setup returns a job whose finished signal
    // arrives later, queued.
    auto *job = new TFetchJob(*this, std::move(Request));
    const FetchRequest &request = job->m_request;
    TFetchJob::Transfer &transfer = *job->m_transfer;
    CURL *easy = transfer.Easy;
    transfer.Sink = request.Sink;
    if (!easy) {
        job->m_result.Error = QStringLiteral("the transfer could not be set up");
        finish(*job);
        return job;
    }

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.ErrorText);
    curl_easy_setopt(easy, CURLOPT_URL, EncodeUrlForRequest(RequestUrl(request.Url)).constData());
    ApplyTransferBasics(easy);
    if (request.FollowRedirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.MaxRedirects));
    }
    if (request.Http1)
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.ReceiveBuffer > 0)
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(request.ReceiveBuffer));
    if (request.FileTime)
        curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    ApplyProxy(easy, request.Proxy);
    if (request.Verb == FetchRequest::Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (!request.Agent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.Agent.toUtf8().constData());
    if (const QByteArray referrer = ReferrerToSend(request.Referrer); !referrer.isEmpty())
        curl_easy_setopt(easy, CURLOPT_REFERER, referrer.constData()); // curl keeps a copy

    // Curl does not copy the header list, so the list is kept in the Transfer for as long as the
    // transfer runs.
    curl_slist *headers = nullptr;
    for (const QByteArray &line : request.Headers)
        headers = curl_slist_append(headers, line.constData());
    if (request.RangeFrom >= 0) {
        // RangeFrom 100 with RangeTo 199 gives "Range: bytes=100-199"; a RangeTo below RangeFrom
        // gives the open range "bytes=100-".
        QByteArray range = "Range: bytes=" + QByteArray::number(request.RangeFrom) + '-';
        if (request.RangeTo >= request.RangeFrom)
            range += QByteArray::number(request.RangeTo);
        headers = curl_slist_append(headers, range.constData());
        if (!request.IfRange.isEmpty())
            headers = curl_slist_append(headers, ("If-Range: " + request.IfRange).constData());
    }
    if (request.IfModifiedSince.isValid())
        headers = curl_slist_append(headers,
                                    ("If-Modified-Since: " + httpDate(request.IfModifiedSince)).constData());
    transfer.Headers.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // Credentials go only to their own origin; curl drops them itself on a redirect
    // to another host, port or scheme.
    if (request.AnswerChallenges && !request.FollowRedirects) {
        // curl keeps what a challenge offers only for the schemes it may use.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    const FetchCredentials &credentials = request.Credentials;
    if (!credentials.empty()) {
        // The credentials are set only when CredentialsMayGo allows them for the request's URL and
        // their Origin; otherwise the request goes out without them.
        if (CredentialsMayGo(request.Url, credentials.Origin)) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, curlScheme(credentials.Auth));
            curl_easy_setopt(easy, CURLOPT_USERNAME, credentials.UserName.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials.Password.toUtf8().constData());
        }
    }
    if (request.CookieStore && request.CookieStore->handle()) {
        curl_easy_setopt(easy, CURLOPT_SHARE, request.CookieStore->handle());
        // The cookie store's share handle is attached; give() empties this setting again before it
        // resets the handle.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
    }
    if (request.Cookies && !request.Cookies->empty())
        AddCookies(easy, *request.Cookies);
    // The key counts requests per scheme, host and port for HostCap; when the URL has no valid
    // origin it stays empty.
    if (const UrlOrigin origin = ParseOrigin(request.Url); origin.valid())
        job->m_hostKey = origin.Scheme + QStringLiteral("://") + origin.Host + QLatin1Char(':') +
                         QString::number(origin.Port);
    // TimeOut bounds both the connect and any stall: a transfer slower than one byte per second
    // for TimeOut seconds is aborted.
    if (request.TimeOut > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.TimeOut));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.TimeOut));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TFetchJob::Transfer::headerCallback);
    // The callbacks get the job as their data pointer and reach its Transfer and FetchResult
    // through it.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, job);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TFetchJob::Transfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, job);
    if (request.KeepRequestHead) {
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &TFetchJob::Transfer::debugCallback);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, job);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }

    if (!hostHasRoom(*job)) {
        m_waiting.push_back(job);
        return job;
    }
    run(easy, *job);
    return job;
}

// A HostCap of 0 or less means no cap. With HostCap 2 and two requests running to the host, 2 is
// not less than 2, so the job waits.
bool TFetchService::hostHasRoom(const TFetchJob &Job) const {
    if (Job.m_request.HostCap <= 0)
        return true;
    const auto found = m_perHost.find(Job.m_hostKey);
    return found == m_perHost.end() || found->second < Job.m_request.HostCap;
}

void TFetchService::startWaiting() {
    // Starting a transfer drives curl at once, which can finish others and come back
    // here: the queue is searched afresh after each start, never with an old iterator.
    for (;;) {
        const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                          [this](const TFetchJob *job) { return hostHasRoom(*job); });
        if (waiting == m_waiting.end())
            return;
        TFetchJob *job = *waiting;
        m_waiting.erase(waiting);
        run(job->m_transfer->Easy, *job);
    }
}

// Counts the job for its host before the loop sees it; m_counted lets finish take the count back
// exactly once.
void TFetchService::run(void *Easy, TFetchJob &Job) {
    m_running.emplace(Easy, &Job);
    ++m_perHost[Job.m_hostKey];
    Job.m_counted = true;
    // Not from inside curl: the transfer goes in on the next turn of the event loop.
    if (m_loop->insideCurl())
        QMetaObject::invokeMethod(
            this,
            [this, Easy] {
                // A cancel that runs before this queued call has already taken the handle out of
                // m_running, so it is not added.
                if (m_running.count(Easy))
                    m_loop->add(Easy);
            },
            Qt::QueuedConnection);
    else
        m_loop->add(Easy);
}

void TFetchService::cancel(TFetchJob &Job) {
    if (Job.m_over)
        return;
    // From inside a curl callback the cancel is deferred to the event loop, since removing a
    // transfer from there is not done.
    if (m_loop->insideCurl()) {
        QMetaObject::invokeMethod(
            &Job, [this, &Job] { cancel(Job); }, Qt::QueuedConnection);
        return;
    }
    CURL *easy = Job.m_transfer->Easy;
    // A waiting job never entered the loop, and a challenged job has already left it, so only a
    // running transfer is removed.
    if (const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), &Job); waiting != m_waiting.end())
        m_waiting.erase(waiting);
    else if (!Job.m_challenged)
        m_loop->remove(easy);
    Job.m_challenged = false;
    m_running.erase(easy);
    Job.m_result.Result = FetchResult::Outcome::Cancelled;
    Job.m_result.Error = QStringLiteral("Connection aborted on request");
    finish(Job);
}

void TFetchService::answer(TFetchJob &Job, const QString &User, const QString &Password,
                           FetchCredentials::Scheme Scheme) {
    if (!Job.m_challenged || Job.m_over)
        return;
    // A 407 from the server side of a response means the proxy; so does a refused tunnel, which
    // leaves no response status but a ConnectStatus of 407.
    const bool proxy =
        Job.m_result.Status == 407 || (Job.m_result.Status <= 0 && Job.m_result.ConnectStatus == 407);
    CURL *easy = Job.m_transfer->Easy;
    const QByteArray user = User.toUtf8();
    const QByteArray password = Password.toUtf8();
    // When both are empty, null clears any credentials set earlier, so none are sent.
    const bool any = !user.isEmpty() || !password.isEmpty();
    if (proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, curlScheme(Scheme));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, any ? user.constData() : nullptr);
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, any ? password.constData() : nullptr);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, curlScheme(Scheme));
        curl_easy_setopt(easy, CURLOPT_USERNAME, any ? user.constData() : nullptr);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, any ? password.constData() : nullptr);
    }
    Job.m_challenged = false;
    // Clears what the challenge response left, so the next attempt starts from an empty head and
    // status.
    Job.m_transfer->forgetResponse(Job.m_result);
    Job.m_result.Error.clear();
    Job.m_result.TransportCode = 0;
    Job.m_result.SystemError = 0;
    // The same handle runs again, so curl reuses what it learned from the challenge.
    run(easy, Job);
}

void TFetchService::transferDone(void *Easy, int Code) {
    auto found = m_running.find(Easy);
    if (found == m_running.end())
        return;
    TFetchJob &job = *found->second;
    m_running.erase(found);
    TFetchJob::Transfer &transfer = *job.m_transfer;
    FetchResult &result = job.m_result;
    const auto code = static_cast<CURLcode>(Code);

    // Without redirects followed the request's own URL is the one that answered.
    char *effective = nullptr;
    // Without redirects followed, EffectiveUrl keeps the request's URL, set when the job was
    // built.
    if (job.m_request.FollowRedirects &&
        curl_easy_getinfo(Easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.EffectiveUrl = QString::fromUtf8(effective);
    curl_off_t fileTime = -1;
    // Curl reports -1 when the server gave no time, which leaves LastModified invalid.
    if (job.m_request.FileTime && curl_easy_getinfo(Easy, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK &&
        fileTime >= 0)
        result.LastModified = QDateTime::fromSecsSinceEpoch(fileTime, Qt::UTC);

    long connectStatus = 0;
    if (curl_easy_getinfo(Easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK)
        result.ConnectStatus = static_cast<int>(connectStatus);

    // A transfer stopped at the head ends in an error from curl but counts as Done.
    if (code == CURLE_OK || transfer.StoppedAtHead) {
        result.Result = FetchResult::Outcome::Done;
        result.StoppedAtHead = transfer.StoppedAtHead;
    } else {
        result.Result = FetchResult::Outcome::Failed;
        result.HostNotFound = code == CURLE_COULDNT_RESOLVE_HOST;
        long osErrno = 0;
        curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &osErrno);
        result.TransportCode = static_cast<int>(code);
        result.SystemError = osErrno;
        // The sink's own error text takes the place of curl's generic write error.
        if (code == CURLE_WRITE_ERROR && !transfer.SinkError.isEmpty()) {
            result.Error = transfer.SinkError;
        } else if (code == CURLE_UNSUPPORTED_PROTOCOL && isRedirect(result.Status)) {
            const QByteArray target = result.header("Location");
            result.Error = QStringLiteral("redirect to an unsupported protocol") +
                           (target.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(target));
        } else {
            result.Error = TransportFailureText(code, osErrno, transfer.ErrorText, job.m_request.TimeOut);
        }
    }
    const bool challenge =
        result.Status == 401 || result.Status == 407 || (result.Status <= 0 && result.ConnectStatus == 407);
    // The job leaves m_running but keeps its handle and its host count while it waits for answer
    // or decline.
    if (job.m_request.AnswerChallenges && !job.m_request.FollowRedirects && challenge) {
        // The transfer keeps its handle, out of the loop, until answered or declined.
        job.m_challenged = true;
        QMetaObject::invokeMethod(
            &job,
            [job = &job] {
                // answer, decline or cancel may run before this queued call; the check keeps the
                // signal from coming after them.
                if (job->m_challenged)
                    emit job->challenged(job->m_result);
            },
            Qt::QueuedConnection);
        return;
    }
    finish(job);
}

// Called on loop activity; each job has at most one progress report queued at a time.
void TFetchService::reportProgress() {
    static const QMetaMethod progressSignal = QMetaMethod::fromSignal(&TFetchJob::progress);
    for (auto &[easy, job] : m_running) {
        if (!job->m_transfer->ProgressDirty)
            continue;
        job->m_transfer->ProgressDirty = false;
        // The dirty flag is still cleared, so a job with no listener builds up no pending reports.
        if (!job->isSignalConnected(progressSignal))
            continue;
        // One report waits at a time; it tells the figures of the moment it is read.
        if (job->m_transfer->ProgressPosted)
            continue;
        job->m_transfer->ProgressPosted = true;
        QMetaObject::invokeMethod(
            job,
            [job = job] {
                // The job may have finished by now, which leaves m_transfer null.
                if (job->m_transfer)
                    job->m_transfer->ProgressPosted = false;
                emit job->progress(job->m_result.Received, job->m_result.ContentLength);
            },
            Qt::QueuedConnection);
    }
}

void TFetchService::finish(TFetchJob &Job) {
    Job.m_over = true;
    if (Job.m_counted) {
        Job.m_counted = false;
        // A host's entry is erased when its count reaches zero, so the map holds only hosts with
        // requests running.
        if (--m_perHost[Job.m_hostKey] <= 0)
            m_perHost.erase(Job.m_hostKey);
        if (!m_waiting.empty())
            startWaiting();
    }
    // The sink is released before the transfer, which then gives its handle back to the pool.
    Job.m_transfer->Sink.reset();
    Job.m_transfer.reset();
    // Queued, so that a handler that starts or cancels requests never runs inside curl.
    QMetaObject::invokeMethod(
        &Job,
        [job = &Job] {
            emit job->finished(job->m_result);
            // The job is deleted only after finished has been emitted, so handlers can still read
            // it.
            job->deleteLater();
        },
        Qt::QueuedConnection);
}
