#include "engine/crawl/pagefetch.h"

#include "engine/analysis/pagetext.h"
#include "engine/analysis/refusal.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchreason.h"
#include "engine/crawl/hostpacer.h"
#include "engine/crawl/httpheaders.h"
#include "url/asciitext.h"
#include "url/urlsplit.h"
#include "net/cookieshare.h"
#include "net/fetchresult.h"
#include "net/fetchservice.h"

#include <QMetaObject>
#include <QTimer>

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// The status line of a response head.
std::string_view statusLine(const std::string &Head) {
    return std::string_view(Head).substr(0, Head.find('\n'));
}

} // namespace

// ---- the sink ----

// Hands the response to its fetch; a fetch that is gone (or has been aborted) ends the
// transfer at the next call.
class TPageFetch::Sink : public FetchSink {
public:
    explicit Sink(TPageFetch *Fetch) : Fetch(Fetch) {}
    bool head(const FetchResult &Head) override { return Fetch && Fetch->headArrived(Head); }
    QString begin(const FetchResult &) override { return Fetch ? QString() : gone(); }
    QString write(const char *Data, qint64 Size) override {
        return Fetch ? Fetch->bodyArrived(Data, Size) : gone();
    }

    TPageFetch *Fetch;

private:
    static QString gone() { return QStringLiteral("Connection aborted on request"); }
};

// ---- the fetch ----

TPageFetch::TPageFetch(TFetchSlot &Slot, TFetchService &Service, std::shared_ptr<TCookieShare> Cookies,
                       THostPacer &Pacer)
    : m_slot(&Slot), m_service(Service), m_cookies(std::move(Cookies)), m_pacer(Pacer),
      m_sink(std::make_shared<Sink>(this)), m_settings(Slot.Settings), m_sender(Slot.Sender), m_url(Slot.Url),
      m_retryCount(Slot.RetryCount), m_password(Slot.Password), m_proxyPassword(m_settings->ProxyPassword),
      m_proxyUser(m_settings->ProxyUser), m_referrer(Slot.Referrer), m_userName(Slot.UserName),
      m_onHttpAuthenticate(Slot.OnHttpAuthenticate), m_onProxyAuthenticate(Slot.OnProxyAuthenticate),
      m_timeOut(m_settings->TimeOut), m_hops(Slot.Hops), m_styleSheet(IsStyleSheetKind(Slot.LinkKind)) {
    m_deadline = Clock::now() + std::chrono::seconds(m_timeOut);
    m_headDeadline = m_deadline + std::chrono::seconds(m_timeOut);
}

TPageFetch::~TPageFetch() {
    m_sink->Fetch = nullptr;
    stopTransfer();
}

void TPageFetch::Start() {
    m_success = true;
    m_secondPass = false;
    if (m_pacer.Delay().count() <= 0)
        return send(); // no politeness delay: nothing to book
    // The turn is read before the clock: the two sides of a subtraction may be evaluated
    // in either order, and a turn of "now" must not come out a moment ahead.
    const Clock::time_point turn = m_pacer.Book(AsciiLower(m_url.HostName));
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(turn - Clock::now());
    if (wait.count() <= 0)
        return send();
    // Not this host's turn yet: the time allowed starts when the request goes out.
    m_turnTimer = new QTimer(this);
    m_turnTimer->setSingleShot(true);
    m_turnTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire a little early
    connect(m_turnTimer, &QTimer::timeout, this, [this] {
        m_deadline = Clock::now() + std::chrono::seconds(m_timeOut);
        m_headDeadline = m_deadline + std::chrono::seconds(m_timeOut);
        send();
    });
    m_turnTimer->start(wait);
}

void TPageFetch::forgetResponse() {
    m_phase = Phase::None;
    m_responseStatus = 0;
    m_responseHeaders.clear();
    m_requestHeaders.clear();
    m_connectStatus = 0;
    m_osErrno = 0;
}

void TPageFetch::send() {
    forgetResponse();
    m_job = m_service.start(request());
    connect(m_job, &TFetchJob::challenged, this, &TPageFetch::challengeArrived);
    connect(m_job, &TFetchJob::finished, this, &TPageFetch::transferEnded);
}

FetchRequest TPageFetch::request() const {
    FetchRequest request;
    request.Url = QString::fromStdString(RequestUrl(m_url));
    request.Agent = QString::fromStdString(m_settings->Agent);
    request.Referrer = QByteArray::fromStdString(m_referrer);
    request.FollowRedirects = false; // the crawl queues a redirect's target itself
    request.Http1 = true;
    request.KeepRequestHead = true; // the head event shows it
    request.AnyStatusBody = true;   // an error page is a page too
    request.ReceiveBuffer = 0;      // pages are small; curl's buffer is enough
    request.FileTime = false;
    request.CookieStore = m_cookies;
    request.Sink = m_sink;
    // Nothing of the service's time-outs: the fetch keeps its own deadlines (CheckDeadline).
    request.TimeOut = 0;
    // A 401 or 407 is answered by the host's handler (challengeArrived).
    request.AnswerChallenges = true;
    // The site's cap on connections to one host counts every request of the program.
    request.HostCap = m_settings->HostConnectionCap;
    // The proxy as every transfer of the program uses it; its credentials are not sent
    // up front: a 407 asks the host's handler first.
    request.Proxy = m_settings->Proxy();
    request.Proxy.User.clear();
    request.Proxy.Password.clear();
    return request;
}

void TPageFetch::stopTransfer() {
    if (!m_job)
        return;
    TFetchJob *job = m_job;
    m_job = nullptr;
    disconnect(job, nullptr, this, nullptr);
    job->cancel();
}

void TPageFetch::Abort() {
    if (m_finished || m_aborted)
        return;
    m_aborted = true;
    if (m_turnTimer && m_turnTimer->isActive()) {
        // Still waiting for its host's turn: nothing went out.
        m_turnTimer->stop();
        fail();
        return finish();
    }
    const bool wasRunning = !m_job.isNull();
    stopTransfer();
    // A fetch whose challenge is being answered by the host's handler ends when the
    // handler returns.
    if (wasRunning) {
        fail();
        finish();
    }
}

void TPageFetch::CheckDeadline(Clock::time_point Now) {
    if (!m_job || m_finished || m_answering)
        return;
    if ((m_phase == Phase::Body && Now > m_deadline) || (m_phase == Phase::None && Now > m_headDeadline)) {
        m_timedOut = true;
        stopTransfer();
        afterTransfer(CURLE_OPERATION_TIMEDOUT);
    }
}

void TPageFetch::transferEnded(const FetchResult &Result) {
    m_job = nullptr;
    m_connectStatus = Result.ConnectStatus;
    m_osErrno = Result.SystemError;
    if (m_phase == Phase::None && m_responseStatus <= 0 && !Result.Head.isEmpty()) {
        // A head that never ended: what it said still names the failure.
        takeHead(Result);
    }
    // This is a turn of the event loop of its own: the outcome may go to the slot at once.
    m_endingNow = true;
    if (Result.done())
        afterTransfer(CURLE_OK);
    else
        afterTransfer(Result.TransportCode ? static_cast<CURLcode>(Result.TransportCode) : CURLE_FAILED_INIT);
    m_endingNow = false;
}

void TPageFetch::finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_endingNow)
        deliver();
    else
        QMetaObject::invokeMethod(this, &TPageFetch::deliver, Qt::QueuedConnection);
}

void TPageFetch::deliver() {
    m_slot->Url = m_url;
    if (m_redirectPending) {
        m_slot->Status = m_status;
        m_slot->StatusText.clear();
        emit redirectFound(m_url.Url(), m_referrer, m_hops + 1);
    }
    if (m_statusPending) {
        m_slot->Status = m_status;
        m_slot->StatusText = m_statusText;
    }
    if (m_headPending) {
        m_slot->Size = m_contentLength;
        m_slot->Headers = m_headers;
        m_slot->ContentType = m_contentType;
        emit headComplete();
    }
    if (m_bodyPending)
        m_slot->Body = std::move(m_body);
    m_slot->Success = m_success;
    m_slot->Final = m_final;
    m_slot->Reason = m_success ? std::string() : m_reason;
    m_slot->Truncation = m_truncation;
    m_slot->Refusal = m_refusal;
    m_slot->GiveUp = m_giveUp;
    m_slot->Redirected = m_redirected;
    m_slot->FetchRunning = false;
    m_slot->Fetch = nullptr;
    m_slot->State = slotFetchFinished;
    m_endHandled = true;
    emit ended();
}

void TPageFetch::fail(std::string Reason) {
    m_success = false;
    if (m_reason.empty())
        m_reason = std::move(Reason);
}

std::string TPageFetch::statusOr(const char *Reason) const {
    // An error status says more than what the response then lacked.
    return m_status >= 200 && m_status <= 299 ? std::string(Reason) : StatusReason(m_status, m_statusText);
}

void TPageFetch::failTransfer(CURLcode Result) {
    if (m_timedOut || Result == CURLE_OPERATION_TIMEDOUT)
        return fail(TimeOutReason(m_timeOut));
    fail(TransferReason(Result, m_osErrno, m_timeOut));
}

void TPageFetch::afterTransfer(CURLcode Result) {
    if (m_aborted) {
        fail();
        return finish();
    }
    switch (m_phase) {
    case Phase::Redirect:
        redirect();
        return finish();
    case Phase::Decided:
        return finish(); // the head was handled while it arrived; the outcome is set
    case Phase::Body:
        // A page or style sheet cut at its limit ended its own transfer.
        if (Result != CURLE_OK && m_truncation.empty()) {
            failTransfer(Result);
            return finish();
        }
        m_bodyPending = true; // handed over with the end of the fetch
        if (m_styleSheet)
            return finish(); // an empty style sheet is a style sheet too
        m_refusal = RefusalSign(m_status, m_responseHeaders, m_body);
        // An HTML page without a body may be retried.
        if (m_bytesRead == 0)
            fail(statusOr("empty page"));
        return finish();
    case Phase::None:
        break;
    }

    // No response head was handled while it arrived.
    if (m_responseStatus > 0)
        fail("invalid response");
    else
        failTransfer(Result);
    finish();
}

void TPageFetch::challengeArrived(const FetchResult &Result) {
    m_connectStatus = Result.ConnectStatus;
    takeHead(Result);
    if (m_aborted) {
        stopTransfer();
        fail();
        return finish();
    }
    int status = m_responseStatus;
    if (status <= 0 && m_connectStatus == 407)
        status = 407;
    m_status = status;
    m_slot->Url = m_url;
    m_slot->Status = m_status;
    m_slot->StatusText = m_statusText;
    if (m_secondPass) {
        stopTransfer();
        fail(StatusReason(status, m_statusText) + " (the user name or password was refused)");
        return finish();
    }
    // The host's handler may show a dialog and run an event loop of its own; this is a
    // turn of the event loop of its own, never inside a transfer. The time it takes is
    // the user's, not the server's.
    m_answering = true;
    answerChallenge(status);
    m_answering = false;
}

void TPageFetch::answerChallenge(int Status) {
    if (m_aborted) {
        fail();
        return finish();
    }
    bool cancel = false;
    if (Status == 401) {
        if (m_onHttpAuthenticate && !ApplicationShuttingDown())
            m_onHttpAuthenticate(*m_sender, m_url.HostName, m_url.Url(), m_userName, m_password, m_retryCount,
                                 cancel);
    } else if (m_onProxyAuthenticate && !ApplicationShuttingDown()) {
        m_onProxyAuthenticate(*m_sender, m_proxyUser, m_proxyPassword, m_retryCount, cancel);
    }
    if (cancel) {
        stopTransfer();
        m_success = true; // the slot keeps its 401 or 407, which is reported as an error
        return finish();
    }
    if (m_aborted || !m_job) {
        stopTransfer();
        fail();
        return finish();
    }
    // The answer goes on the same transfer (empty credentials are none). The challenge
    // names the schemes the server (or proxy) takes. Naming the one scheme lets curl send
    // the credentials with the very next request (a Digest answer uses the challenge curl
    // kept from this response); with several schemes allowed it would first probe once
    // more without them.
    const TAuthOffer offer =
        OfferedAuth(m_responseHeaders, Status == 401 ? "www-authenticate" : "proxy-authenticate");
    FetchCredentials::Scheme scheme = FetchCredentials::Scheme::Basic;
    if (offer.Digest && !offer.Basic)
        scheme = FetchCredentials::Scheme::Digest;
    else if (offer.Other && !offer.Basic)
        scheme = FetchCredentials::Scheme::Any;
    m_secondPass = true;
    m_deadline = Clock::now() + std::chrono::seconds(m_timeOut);
    m_headDeadline = m_deadline + std::chrono::seconds(m_timeOut);
    forgetResponse();
    if (Status == 401)
        m_job->answer(QString::fromStdString(m_userName), QString::fromStdString(m_password), scheme);
    else
        m_job->answer(QString::fromStdString(m_proxyUser), QString::fromStdString(m_proxyPassword), scheme);
}

bool TPageFetch::headersComplete() {
    const int status = m_responseStatus;
    if (status >= 100 && status < 200)
        return true; // an interim response; the real one follows
    if (status == 401 || status == 407)
        return true; // decided once the send has ended
    if (status <= 0) {
        m_phase = Phase::Decided;
        fail("invalid response");
        return false;
    }
    m_status = status;
    if (status == 302 && !m_secondPass) {
        m_phase = Phase::Redirect; // no body is read
        return false;
    }

    m_phase = Phase::Decided;
    m_statusPending = true; // handed over with the end notification
    if (m_aborted) {
        fail();
        return false;
    }
    if (m_requestHeaders.size() > HeadLimit) {
        fail("request header too long");
        return false;
    }
    m_headers = ShownHeaderText(HideAuthorization(m_requestHeaders));
    retarget(m_headers, "get");
    const std::optional<std::string> contentType = HeaderValue(m_responseHeaders, "content-type");
    m_contentType = contentType.value_or(std::string());
    if (m_styleSheet) {
        if (!styleSheetHead(contentType))
            return false;
    } else if (!contentType || contentType->size() > ValueLimit) {
        fail(statusOr(contentType ? "content type too long" : "no content type"));
        return false;
    } else if (contentType->find("text/html") == std::string::npos) {
        // A refusal of automated clients is worth a report even without a page.
        m_refusal = RefusalSign(m_status, m_responseHeaders, {});
        if (!m_refusal.empty()) {
            m_giveUp = true;
            fail(StatusReason(m_status, m_statusText));
            return false;
        }
        m_success = false;
        m_final = true; // only pages are fetched; anything else is dropped silently
        return false;
    }
    const std::optional<std::string> length = HeaderValue(m_responseHeaders, "content-length");
    m_contentLength = length && length->size() <= ValueLimit ? DecimalOf(*length) : 0;
    // The head is handed over together with the end of the fetch: nothing reads the
    // slot's head before the fetch has ended.
    m_headPending = true;
    if (m_aborted) {
        fail();
        return false;
    }
    m_body.clear();
    m_bytesRead = 0;
    m_phase = Phase::Body;
    return true;
}

bool TPageFetch::styleSheetHead(const std::optional<std::string> &ContentType) {
    // Any other status is judged as a page's is (an error, or a retry); its body holds
    // nothing a sheet could use.
    if (m_status != 200)
        return false;
    if (ContentType && ContentType->size() > ValueLimit) {
        m_giveUp = true;
        fail("not a style sheet (content type too long)");
        return false;
    }
    if (ContentType && ContainsNoCase(*ContentType, "TEXT/CSS"))
        return true;
    // Many servers label a sheet text/plain, application/octet-stream or nothing at all,
    // so a .css address is read whatever its label, unless it is HTML: an error or
    // sign-in page sent in the sheet's place.
    const std::string &path = m_url.PathWithFile;
    const bool cssName = path.size() >= 4 && MatchesNoCaseAt(path, path.size() - 4, ".CSS");
    if (cssName && !(ContentType && ContainsNoCase(*ContentType, "TEXT/HTML")))
        return true;
    // The page named it a style sheet, so the user learns that it could not be read; a
    // retry would get the same answer.
    m_giveUp = true;
    fail("not a style sheet (" + (ContentType ? *ContentType : std::string("no content type")) + ")");
    return false;
}

void TPageFetch::redirect() {
    m_slot->Url = m_url;
    m_slot->Status = m_status;
    m_slot->StatusText = m_statusText;
    if (m_responseHeaders.size() > HeadLimit)
        return fail("response header too long");
    // A chain is followed so far and no further, and only to web pages: a server that
    // keeps sending new addresses, or one that points at another kind of address, ends
    // with one error for the URL requested last.
    if (m_hops >= MaxRedirectHops) {
        m_giveUp = true;
        return fail("too many redirects");
    }
    if (const std::optional<std::string> location = RetargetValue(m_responseHeaders, "location")) {
        const std::string scheme = UriScheme(*location);
        if (!scheme.empty() && !IsWebScheme(scheme)) {
            m_giveUp = true;
            return fail("redirect to " + scheme + ": not followed");
        }
    }
    if (!retarget(m_responseHeaders, "location")) {
        m_giveUp = true; // asking again would only be told the same
        return fail("redirect without a target");
    }
    const std::optional<std::string> cookie = HeaderValue(m_responseHeaders, "set-cookie");
    if (!cookie) { // the retry fetches the re-targeted URL directly
        m_redirected = true;
        return fail(StatusReason(m_status, m_statusText));
    }
    // The cookie is in the store already: libcurl's cookie engine took it from this
    // response, for the host that sent it and only as far as that host may set it, before
    // the address moved to the target.
    m_status = 200;
    m_redirectPending = true; // queued with the end of the fetch
    m_success = true;
}

bool TPageFetch::retarget(const std::string &HeaderText, const std::string &Key) {
    const std::optional<std::string> value = RetargetValue(HeaderText, Key);
    if (!value)
        return false;
    std::optional<std::string> combined = CombineUrl(m_url.Url(), *value);
    if (!combined)
        return false;
    TakeUserInfo(*combined); // a redirect's user name and password are not kept
    m_url.Crack(*combined);
    return true;
}

void TPageFetch::takeHead(const FetchResult &Response) {
    m_responseHeaders = Response.Head.toStdString();
    const std::string_view line = statusLine(m_responseHeaders);
    m_responseStatus = StatusOfLine(line);
    m_statusText = StatusTextOfLine(line);
}

bool TPageFetch::headArrived(const FetchResult &Head) {
    if (m_aborted)
        return false;
    takeHead(Head);
    m_requestHeaders = Head.RequestHead.toStdString();
    return headersComplete();
}

QString TPageFetch::bodyArrived(const char *Data, qint64 Size) {
    if (m_aborted)
        return QStringLiteral("Connection aborted on request");
    if (m_phase != Phase::Body)
        return {}; // the body of a 401 or 407 is not kept
    if (Clock::now() > m_deadline) {
        m_timedOut = true;
        return QStringLiteral("timed out");
    }
    auto length = static_cast<size_t>(Size);
    const long long limit = m_styleSheet ? StyleSheetLimit : PageLimit;
    if (m_bytesRead + Size > limit) {
        length = static_cast<size_t>(limit - m_bytesRead);
        m_truncation = m_styleSheet ? "style sheet larger than 2 MB: only its first 2 MB were read"
                                    : "page larger than 16 MB: only its first 16 MB were read";
    }
    m_bytesRead += static_cast<long long>(length);
    const void *zero = std::memchr(Data, 0, length);
    m_body.append(Data, zero ? static_cast<size_t>(static_cast<const char *>(zero) - Data) : length);
    if (!m_truncation.empty())
        return m_styleSheet ? QStringLiteral("style sheet too large") : QStringLiteral("page too large");
    return {};
}
