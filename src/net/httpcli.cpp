/*
 * Runs one HTTP/1.0 GET or HEAD at a time through a libcurl easy handle driven by TCurlLoop,
 * following redirects itself within the call. perform clears the per-request state, then loops one
 * hop at a time: setUpHop sets every option afresh, startResponse clears the response fields, and
 * the loop runs the transfer while libcurl feeds headerCallback and writeCallback. headerLine
 * parses the status and headers and decides whether the response is a redirect to follow. bodyData
 * streams the final response's body to the receive stream and emits OnDocData. Failures record a
 * reason and throw EHttpException, and the busy flag is cleared on every way out.
 */
#include "net/httpcli.h"

#include "net/curlloop.h"
#include "net/urlorigin.h"

#include <QIODevice>
#include <QScopeGuard>

#include <curl/curl.h>

#include <cstring>

namespace {

// Counts followed redirects: with 20, the 21st redirect response of one request fails, since hop
// is then 20.
constexpr int MaxRedirects = 20;
constexpr long ReceiveBufferSize = 256 * 1024;

// Only these statuses are followed, and only when a non-empty Location came with them; 300, 304
// and the rest end the request as they are.
bool isFollowedRedirect(int Status) {
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

QString systemErrorText(long Errno) {
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(Errno))) + QStringLiteral(" (Error #") +
           QString::number(Errno) + QLatin1Char(')');
}

} // namespace

EHttpException::EHttpException(const QString &Reason)
    : std::runtime_error(Reason.toStdString()), m_reason(Reason) {
}

// Owns the easy handle and the header list set on it. libcurl keeps using the list, so it is held
// here until the next hop replaces it. ErrorText receives libcurl's detailed message.
struct THttpCli::Transfer {
    struct EasyDeleter {
        void operator()(CURL *Easy) const { curl_easy_cleanup(Easy); }
    };
    struct ListDeleter {
        void operator()(curl_slist *List) const { curl_slist_free_all(List); }
    };
    std::unique_ptr<CURL, EasyDeleter> Easy{curl_easy_init()};
    std::unique_ptr<curl_slist, ListDeleter> Headers;
    char ErrorText[CURL_ERROR_SIZE] = {};
};

THttpCli::THttpCli(QObject *Parent)
    : QObject(Parent), m_loop(std::make_unique<TCurlLoop>()), m_transfer(std::make_unique<Transfer>()) {
}

THttpCli::~THttpCli() = default;

void THttpCli::Get() {
    perform(false);
}

void THttpCli::Head() {
    perform(true);
}

// Does nothing when idle. The flag is set before cancelling, so perform sees the abort when the
// loop returns, and bodyData refuses the next piece.
void THttpCli::Abort() {
    if (!m_busy)
        return;
    m_aborted = true;
    m_loop->cancel();
}

void THttpCli::fail(const QString &Reason) {
    m_statusCode = 404;
    m_reason = Reason;
    throw EHttpException(Reason);
}

void THttpCli::perform(bool Head) {
    // A call made while one is running, for example from a slot run during OnDocData, is refused
    // before any state is touched.
    if (m_busy)
        throw EHttpException(QStringLiteral("HTTP component is busy"));
    m_busy = true;
    const auto notBusy = qScopeGuard([this] { m_busy = false; });
    m_aborted = false;
    m_streamError.clear();
    m_rcvdCount = 0;
    m_bodySeen = false;
    m_docNameTaken = false;
    m_docName.clear();

    QString url = RequestUrl(m_url);
    // The credential origin is fixed once per request, from CredentialOrigin when set, else from
    // the starting URL, so redirects cannot move it.
    const UrlOrigin credentialOrigin = ParseOrigin(m_credentialOrigin.isEmpty() ? url : m_credentialOrigin);
    for (int hop = 0;; ++hop) {
        const bool sendCredentials =
            !m_username.isEmpty() && credentialOrigin.valid() && ParseOrigin(url) == credentialOrigin;
        setUpHop(url, Head, sendCredentials);
        startResponse();
        // takeDocName names the document from this hop's URL; after the loop it holds the final
        // URL.
        m_location = url;
        const std::optional<CURLcode> result = m_loop->perform(m_transfer->Easy.get());
        if (m_aborted || !result)
            fail(QStringLiteral("Connection aborted on request"));
        // A failed stream write causes libcurl's own error, so it is reported first.
        if (!m_streamError.isEmpty())
            fail(m_streamError);
        // libcurl still works out the absolute target of a redirect for CURLINFO_REDIRECT_URL,
        // though it follows nothing itself.
        if (*result == CURLE_OK && m_redirecting) {
            char *target = nullptr;
            curl_easy_getinfo(m_transfer->Easy.get(), CURLINFO_REDIRECT_URL, &target);
            if (!target)
                fail(QStringLiteral("Invalid redirect location"));
            if (hop + 1 > MaxRedirects)
                fail(QStringLiteral("Too many redirects"));
            url = QString::fromUtf8(target);
            if (!IsHttpUrl(url))
                fail(QStringLiteral("Redirect to an unsupported protocol: ") + url);
            continue;
        }
        // A server that sent an error status and then broke off is reported by its
        // status; any other failure by what went wrong on the way.
        if (*result != CURLE_OK && m_statusCode < 400)
            fail(transportFailureText(*result));
        if (*result == CURLE_OK && m_bodySeen)
            emit OnDocEnd(this);
        break;
    }
    // An error status throws only after its body has been streamed and OnDocEnd sent.
    if (m_statusCode >= 400)
        throw EHttpException(m_reason);
}

// curl_easy_reset clears every option, callbacks included, so each hop sets all of them again and
// no credentials from an earlier hop carry over.
void THttpCli::setUpHop(const QString &Url, bool Head, bool SendCredentials) {
    CURL *easy = m_transfer->Easy.get();
    curl_easy_reset(easy);
    m_transfer->ErrorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_transfer->ErrorText);
    curl_easy_setopt(easy, CURLOPT_URL, EncodeUrlForRequest(Url).constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Direct connection whatever the environment says.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Redirects are left to perform, which checks the hop count, the scheme and the credential
    // origin for each one.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    if (Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.toUtf8().constData());

    // The old list is freed only after the reset above, so the handle never points at a freed
    // list.
    curl_slist *list = curl_slist_append(nullptr, ("Accept: " + m_accept.toUtf8()).constData());
    if (m_noCache)
        list = curl_slist_append(list, "Pragma: no-cache");
    m_transfer->Headers.reset(list);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (SendCredentials) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_username.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.toUtf8().constData());
    }
    // With TimeOut 30, connecting may take 30 seconds, and a transfer slower than 1 byte per
    // second for 30 seconds is ended by libcurl.
    if (m_timeOut > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_timeOut));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_timeOut));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpCli::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpCli::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

void THttpCli::startResponse() {
    m_statusCode = 0;
    m_reason.clear();
    m_header.clear();
    m_contentType.clear();
    m_contentLength = -1;
    m_hasLocationHeader = false;
    m_redirecting = false;
}

void THttpCli::headerLine(const QByteArray &Raw) {
    QByteArray line = Raw;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response (an interim one, or the next hop) starts from scratch.
        startResponse();
        // "HTTP/1.1 404 Not Found" gives status 404 and, from past the second space, reason "Not
        // Found"; "HTTP/1.0 200" has no second space and gets "HTTP status 200".
        const QList<QByteArray> words = line.split(' ');
        m_statusCode = words.size() > 1 ? words[1].toInt() : 0;
        const qsizetype reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
        m_reason = reasonStart < 0 ? QString() : QString::fromUtf8(line.mid(reasonStart + 1)).trimmed();
        if (m_reason.isEmpty())
            m_reason = QStringLiteral("HTTP status ") + QString::number(m_statusCode);
        m_header.append(QString::fromUtf8(line));
        return;
    }
    // The blank line closes the header block, so the redirect decision is made once status and
    // Location are both known.
    if (line.isEmpty()) {
        m_redirecting = isFollowedRedirect(m_statusCode) && m_hasLocationHeader;
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        m_header.append(QString::fromUtf8(line));
        return;
    }
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    m_header.append(QString::fromUtf8(name + ": " + value));
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        m_contentLength = ok && length >= 0 ? length : -1;
    } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
        m_contentType = QString::fromUtf8(value);
    } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
        // An empty Location does not count, so such a 3xx is treated as the final response.
        m_hasLocationHeader = !value.isEmpty();
    }
}

// Returning anything but Size makes libcurl end the transfer with a write error; perform then
// reports the abort or the stream error.
size_t THttpCli::bodyData(const char *Data, size_t Size) {
    if (m_aborted)
        return 0;
    if (m_redirecting)
        return Size; // the body of a redirect is not the document
    if (!m_docNameTaken)
        takeDocName();
    if (m_stream) {
        const qint64 written = m_stream->write(Data, static_cast<qint64>(Size));
        if (written != static_cast<qint64>(Size)) {
            m_streamError = QStringLiteral("can't write received data: ") + m_stream->errorString();
            return 0;
        }
    }
    m_rcvdCount += static_cast<qint64>(Size);
    m_bodySeen = true;
    emit OnDocData(this, Data, static_cast<qint64>(Size));
    // Checked again because an OnDocData handler may have called Abort.
    return m_aborted ? 0 : Size;
}

void THttpCli::takeDocName() {
    m_docNameTaken = true;
    m_docName = DocumentName(m_location, m_contentType);
}

// The OS error number, when libcurl has one, wins over libcurl's text; the error buffer's detailed
// text wins over curl_easy_strerror's generic one.
QString THttpCli::transportFailureText(int Code) const {
    long osErrno = 0;
    curl_easy_getinfo(m_transfer->Easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    const QString curlText = m_transfer->ErrorText[0] ? QString::fromUtf8(m_transfer->ErrorText)
                                                      : QString::fromUtf8(curl_easy_strerror(CURLcode(Code)));
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("can't resolve hostname to IP address");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("can't connect: ") + (osErrno != 0 ? systemErrorText(osErrno) : curlText);
    default:
        return osErrno != 0 ? systemErrorText(osErrno) : curlText;
    }
}

size_t THttpCli::headerCallback(char *Data, size_t Size, size_t Count, void *Self) {
    static_cast<THttpCli *>(Self)->headerLine(QByteArray(Data, static_cast<qsizetype>(Size * Count)));
    return Size * Count;
}

size_t THttpCli::writeCallback(char *Data, size_t Size, size_t Count, void *Self) {
    return static_cast<THttpCli *>(Self)->bodyData(Data, Size * Count);
}
