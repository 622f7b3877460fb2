#include "net/fetchservice.h"

#include "net/cookiejar.h"
#include "net/credentialgate.h"
#include "net/curlloop.h"
#include "net/curlsetup.h"
#include "net/fetcherror.h"
#include "net/urlorigin.h"

#include <QLocale>

#include <curl/curl.h>

namespace {

constexpr long ReceiveBufferSize = 256 * 1024;

struct EasyDeleter {
    void operator()(CURL *Easy) const { curl_easy_cleanup(Easy); }
};
struct ListDeleter {
    void operator()(curl_slist *List) const { curl_slist_free_all(List); }
};

bool isRedirect(int Status) {
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray httpDate(const QDateTime &Time) {
    return QLocale::c().toString(Time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
           " GMT";
}

} // namespace

struct TFetchJob::Transfer {
    std::unique_ptr<CURL, EasyDeleter> Easy{curl_easy_init()};
    std::unique_ptr<curl_slist, ListDeleter> Headers;
    char ErrorText[CURL_ERROR_SIZE] = {};
    std::shared_ptr<FetchSink> Sink;
    QString SinkError;
    bool SinkBegun = false;
    bool HasLocation = false;
    bool ProgressDirty = false;
    bool ProgressPosted = false;
    int Hops = 0;

    static size_t headerCallback(char *Data, size_t Size, size_t Count, void *Self);
    static size_t writeCallback(char *Data, size_t Size, size_t Count, void *Self);
};

TFetchJob::TFetchJob(TFetchService &Service, FetchRequest Request)
    : QObject(&Service), m_service(Service), m_request(std::move(Request)),
      m_transfer(std::make_unique<Transfer>()) {
    m_result.EffectiveUrl = m_request.Url;
}

TFetchJob::~TFetchJob() = default;

void TFetchJob::cancel() {
    m_service.cancel(*this);
}

size_t TFetchJob::Transfer::headerCallback(char *Data, size_t Size, size_t Count, void *Self) {
    auto *job = static_cast<TFetchJob *>(Self);
    FetchResult &result = job->m_result;
    QByteArray line(Data, static_cast<qsizetype>(Size * Count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response: an interim one, or the next hop of a redirect.
        if (isRedirect(result.Status) && job->m_transfer->HasLocation)
            ++job->m_transfer->Hops;
        result.Status = 0;
        result.ReasonPhrase.clear();
        result.HeaderLines.clear();
        result.ContentLength = -1;
        job->m_transfer->HasLocation = false;
        const QList<QByteArray> words = line.split(' ');
        result.Status = words.size() > 1 ? words[1].toInt() : 0;
        const qsizetype reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
        result.ReasonPhrase =
            reasonStart < 0 ? QString() : QString::fromUtf8(line.mid(reasonStart + 1)).trimmed();
        result.HeaderLines.append(QString::fromUtf8(line));
        return Size * Count;
    }
    if (line.isEmpty())
        return Size * Count;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        result.HeaderLines.append(QString::fromUtf8(line));
        return Size * Count;
    }
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    result.HeaderLines.append(QString::fromUtf8(name + ": " + value));
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        result.ContentLength = ok && length >= 0 ? length : -1;
    } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
        job->m_transfer->HasLocation = !value.isEmpty();
    }
    return Size * Count;
}

size_t TFetchJob::Transfer::writeCallback(char *Data, size_t Size, size_t Count, void *Self) {
    auto *job = static_cast<TFetchJob *>(Self);
    Transfer &transfer = *job->m_transfer;
    FetchResult &result = job->m_result;
    const size_t bytes = Size * Count;
    // The body of a redirect that is being followed, or of an error status, is not
    // the document.
    if (isRedirect(result.Status) && transfer.HasLocation && transfer.Hops < job->m_request.MaxRedirects)
        return bytes;
    if (result.Status < 200 || result.Status >= 300)
        return bytes;
    if (transfer.Sink) {
        if (!transfer.SinkBegun) {
            transfer.SinkBegun = true;
            transfer.SinkError = transfer.Sink->begin(result);
            if (!transfer.SinkError.isEmpty())
                return 0;
        }
        transfer.SinkError = transfer.Sink->write(Data, static_cast<qint64>(bytes));
        if (!transfer.SinkError.isEmpty())
            return 0;
    }
    result.Received += static_cast<qint64>(bytes);
    transfer.ProgressDirty = true;
    return bytes;
}

TFetchService::TFetchService(QObject *Parent) : QObject(Parent), m_loop(std::make_unique<TCurlLoop>()) {
    m_loop->OnDone = [this](CURL *Easy, CURLcode Code) { transferDone(Easy, Code); };
    m_loop->OnActivity = [this] { reportProgress(); };
}

TFetchService::~TFetchService() {
    for (auto &[easy, job] : m_running) {
        m_loop->remove(easy);
        job->m_transfer.reset();
    }
    m_running.clear();
}

void TFetchService::setConnectionLimits(long PerHost, long Total) {
    m_loop->setConnectionLimits(PerHost, Total);
}

TFetchJob *TFetchService::start(FetchRequest Request) {
    auto *job = new TFetchJob(*this, std::move(Request));
    const FetchRequest &request = job->m_request;
    TFetchJob::Transfer &transfer = *job->m_transfer;
    CURL *easy = transfer.Easy.get();
    transfer.Sink = request.Sink;

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.ErrorText);
    curl_easy_setopt(easy, CURLOPT_URL, EncodeUrlForRequest(RequestUrl(request.Url)).constData());
    ApplyTransferBasics(easy);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.MaxRedirects));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    ApplyProxy(easy, request.Proxy);
    if (request.Verb == FetchRequest::Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (!request.Agent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.Agent.toUtf8().constData());

    curl_slist *headers = nullptr;
    for (const QByteArray &line : request.Headers)
        headers = curl_slist_append(headers, line.constData());
    if (request.RangeFrom >= 0) {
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
    const FetchCredentials &credentials = request.Credentials;
    if (!credentials.empty()) {
        if (CredentialsMayGo(request.Url, credentials.Origin)) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(easy, CURLOPT_USERNAME, credentials.UserName.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials.Password.toUtf8().constData());
        }
    }
    if (request.Cookies && !request.Cookies->empty())
        AddCookies(easy, *request.Cookies);
    if (request.TimeOut > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.TimeOut));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.TimeOut));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TFetchJob::Transfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, job);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TFetchJob::Transfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, job);

    m_running.emplace(easy, job);
    if (m_loop->insideCurl())
        QMetaObject::invokeMethod(
            this,
            [this, easy] {
                if (m_running.count(easy))
                    m_loop->add(easy);
            },
            Qt::QueuedConnection);
    else
        m_loop->add(easy);
    return job;
}

void TFetchService::cancel(TFetchJob &Job) {
    if (Job.m_over)
        return;
    if (m_loop->insideCurl()) {
        QMetaObject::invokeMethod(
            &Job, [this, &Job] { cancel(Job); }, Qt::QueuedConnection);
        return;
    }
    CURL *easy = Job.m_transfer->Easy.get();
    m_loop->remove(easy);
    m_running.erase(easy);
    Job.m_result.Result = FetchResult::Outcome::Cancelled;
    Job.m_result.Error = QStringLiteral("Connection aborted on request");
    finish(Job);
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

    char *effective = nullptr;
    if (curl_easy_getinfo(Easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.EffectiveUrl = QString::fromUtf8(effective);
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(Easy, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
        result.LastModified = QDateTime::fromSecsSinceEpoch(fileTime, Qt::UTC);

    if (code == CURLE_OK) {
        result.Result = FetchResult::Outcome::Done;
    } else {
        result.Result = FetchResult::Outcome::Failed;
        result.HostNotFound = code == CURLE_COULDNT_RESOLVE_HOST;
        long osErrno = 0;
        curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &osErrno);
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
    finish(job);
}

void TFetchService::reportProgress() {
    for (auto &[easy, job] : m_running) {
        if (!job->m_transfer->ProgressDirty)
            continue;
        job->m_transfer->ProgressDirty = false;
        // One report waits at a time; it tells the figures of the moment it is read.
        if (job->m_transfer->ProgressPosted)
            continue;
        job->m_transfer->ProgressPosted = true;
        QMetaObject::invokeMethod(
            job,
            [job = job] {
                if (job->m_transfer)
                    job->m_transfer->ProgressPosted = false;
                emit job->progress(job->m_result.Received, job->m_result.ContentLength);
            },
            Qt::QueuedConnection);
    }
}

void TFetchService::finish(TFetchJob &Job) {
    Job.m_over = true;
    Job.m_transfer->Sink.reset();
    Job.m_transfer.reset();
    // Queued, so that a handler that starts or cancels requests never runs inside curl.
    QMetaObject::invokeMethod(
        &Job,
        [job = &Job] {
            emit job->finished(job->m_result);
            job->deleteLater();
        },
        Qt::QueuedConnection);
}
