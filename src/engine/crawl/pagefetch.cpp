#include "engine/crawl/pagefetch.h"

#include "engine/analysis/refusal.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchreason.h"
#include "engine/crawl/hostpacer.h"
#include "engine/crawl/httpheaders.h"
#include "net/curlloop.h"
#include "net/curlsetup.h"

#include <QMetaObject>
#include <QTimer>

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// ---- cookie store ----

TCookieShare::TCookieShare() : m_share(curl_share_init()) {
    if (m_share)
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

TCookieShare::~TCookieShare() {
    if (m_share)
        curl_share_cleanup(m_share);
}

// ---- easy handles ----

TEasyPool::~TEasyPool() {
    for (CURL *easy : m_free)
        curl_easy_cleanup(easy);
}

CURL *TEasyPool::Take() {
    if (m_free.empty())
        return curl_easy_init();
    CURL *easy = m_free.back();
    m_free.pop_back();
    return easy;
}

void TEasyPool::Give(CURL *Easy) {
    // The reset forgets the list of cookie files without freeing it; emptying the list
    // first frees it. The shared cookies themselves stay.
    curl_easy_setopt(Easy, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(Easy);
    m_free.push_back(Easy);
}

// ---- the fetch ----

TPageFetch::TPageFetch(TFetchSlot &Slot, TCurlLoop &Loop, TEasyPool &Easies, CURLSH *Cookies,
                       THostPacer &Pacer)
    : m_slot(&Slot), m_loop(Loop), m_easies(Easies), m_cookies(Cookies), m_pacer(Pacer),
      m_settings(Slot.Settings), m_sender(Slot.Sender), m_url(Slot.Url), m_retryCount(Slot.RetryCount),
      m_password(Slot.Password), m_proxyPassword(m_settings->ProxyPassword),
      m_proxyUser(m_settings->ProxyUser), m_referrer(Slot.Referrer), m_userName(Slot.UserName),
      m_onHttpAuthenticate(Slot.OnHttpAuthenticate), m_onProxyAuthenticate(Slot.OnProxyAuthenticate),
      m_timeOut(m_settings->TimeOut), m_hops(Slot.Hops) {
    m_deadline = Clock::now() + std::chrono::seconds(m_timeOut);
    m_headDeadline = m_deadline + std::chrono::seconds(m_timeOut);
}

TPageFetch::~TPageFetch() {
    stopTransfer();
    if (m_easy)
        m_easies.Give(m_easy);
}

void TPageFetch::Start() {
    m_success = true;
    m_easy = m_easies.Take();
    if (!m_easy) {
        fail("the transfer could not be set up");
        return finish();
    }
    configure(m_easy);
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

void TPageFetch::send() {
    m_phase = Phase::None;
    m_responseStatus = 0;
    m_responseHeaders.clear();
    m_requestHeaders.clear();
    m_running = true;
    // The loop may finish the transfer before add returns (a refused connection).
    m_loop.add(m_easy);
}

void TPageFetch::stopTransfer() {
    if (!m_running)
        return;
    m_running = false;
    m_loop.remove(m_easy);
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
    if (m_running && m_loop.insideCurl()) {
        // Not from inside curl: the transfer is taken out on the next turn of the loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_finished) {
                    stopTransfer();
                    fail();
                    finish();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    const bool wasRunning = m_running;
    stopTransfer();
    // A fetch waiting for an answer to a challenge ends when that answer is asked for.
    if (wasRunning) {
        fail();
        finish();
    }
}

void TPageFetch::CheckDeadline(Clock::time_point Now) {
    if (!m_running || m_finished)
        return;
    if ((m_phase == Phase::Body && Now > m_deadline) || (m_phase == Phase::None && Now > m_headDeadline)) {
        m_timedOut = true;
        stopTransfer();
        afterTransfer(CURLE_OPERATION_TIMEDOUT);
    }
}

void TPageFetch::TransferDone(CURLcode Result) {
    if (!m_running)
        return;
    m_running = false;
    afterTransfer(Result);
}

void TPageFetch::finish() {
    if (m_finished)
        return;
    m_finished = true;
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
        emit headComplete();
    }
    if (m_bodyPending)
        m_slot->Body = std::move(m_body);
    m_slot->Success = m_success;
    m_slot->Final = m_final;
    m_slot->Reason = m_success ? std::string() : m_reason;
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
    long osErrno = 0;
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    fail(TransferReason(Result, osErrno, m_timeOut));
}

void TPageFetch::configure(CURL *Easy) {
    ApplyTransferBasics(Easy);
    curl_easy_setopt(Easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(Easy, CURLOPT_URL, RequestUrl(m_url).c_str());
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(Easy, CURLOPT_USERAGENT, m_settings->Agent.c_str());
    if (!m_referrer.empty())
        curl_easy_setopt(Easy, CURLOPT_REFERER, m_referrer.c_str());
    // The proxy as every transfer of the program uses it; its credentials are not sent
    // up front: a 407 asks the host's handler first (answerChallenge).
    if (m_settings->ProxyType != PROXY_DEFAULT)
        ApplyProxy(Easy, FetchProxyOf(m_settings->ProxyType, m_settings->ProxyAddress, m_settings->ProxyPort,
                                      std::string(), std::string()));
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    // The URL's own credentials go to the URL's own host.
    if (!m_url.UserName.empty() || !m_url.Password.empty()) {
        curl_easy_setopt(Easy, CURLOPT_USERNAME, m_url.UserName.c_str());
        curl_easy_setopt(Easy, CURLOPT_PASSWORD, m_url.Password.c_str());
    }
    if (m_cookies)
        curl_easy_setopt(Easy, CURLOPT_SHARE, m_cookies);
    curl_easy_setopt(Easy, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TPageFetch::headerCallback);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TPageFetch::writeCallback);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
    // The debug callback is the one place curl shows the request header text as sent.
    curl_easy_setopt(Easy, CURLOPT_DEBUGFUNCTION, &TPageFetch::debugCallback);
    curl_easy_setopt(Easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(Easy, CURLOPT_VERBOSE, 1L);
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
        if (Result != CURLE_OK) {
            failTransfer(Result);
            return finish();
        }
        m_bodyPending = true; // handed over with the end of the fetch
        m_refusal = RefusalSign(m_status, m_responseHeaders, m_body);
        // An HTML page without a body may be retried.
        if (m_bytesRead == 0)
            fail(statusOr("empty page"));
        return finish();
    case Phase::None:
        break;
    }

    // No response head was handled while it arrived: a 401 or 407 (their bodies are
    // read to the end, as curl may answer the challenge itself), or no status at all.
    int status = m_responseStatus;
    if (status <= 0) {
        long connectCode = 0;
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407)
            status = 407;
    }
    if (status != 401 && status != 407) {
        if (status > 0)
            fail("invalid response");
        else
            failTransfer(Result);
        return finish();
    }
    m_status = status;
    m_slot->Url = m_url;
    m_slot->Status = m_status;
    m_slot->StatusText = m_statusText;
    if (m_secondPass) {
        fail(StatusReason(status, m_statusText) + " (the user name or password was refused)");
        return finish();
    }
    // The host's handler may show a dialog and run an event loop of its own: it is asked
    // from a turn of the event loop of its own, never from inside a transfer.
    QMetaObject::invokeMethod(
        this, [this, status] { answerChallenge(status); }, Qt::QueuedConnection);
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
        m_success = true; // the slot keeps its 401 or 407, which is reported as an error
        return finish();
    }
    if (m_aborted) {
        fail();
        return finish();
    }
    // Empty credentials are no credentials: nothing is sent rather than an empty login.
    const std::string &user = Status == 401 ? m_userName : m_proxyUser;
    const std::string &password = Status == 401 ? m_password : m_proxyPassword;
    const bool any = !user.empty() || !password.empty();
    if (Status == 401) {
        // The challenge names the schemes the server takes. Naming one scheme lets
        // curl send the credentials with the very next request (a Digest answer uses
        // the challenge curl kept from this response); with several schemes allowed
        // it would first probe the server once more without them.
        const TAuthOffer offer = OfferedAuth(m_responseHeaders, "www-authenticate");
        long method = CURLAUTH_BASIC;
        if (offer.Digest && !offer.Basic)
            method = CURLAUTH_DIGEST;
        else if (offer.Other && !offer.Basic)
            method = CURLAUTH_ANY;
        curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, method);
        curl_easy_setopt(m_easy, CURLOPT_USERNAME, any ? user.c_str() : nullptr);
        curl_easy_setopt(m_easy, CURLOPT_PASSWORD, any ? password.c_str() : nullptr);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, any ? user.c_str() : nullptr);
        curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, any ? password.c_str() : nullptr);
    }
    m_secondPass = true;
    send();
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
    if (m_requestHeaders.size() > HeaderTextLimit) {
        fail("request header too long");
        return false;
    }
    m_headers = HideAuthorization(m_requestHeaders);
    retarget(m_headers, "get");
    const std::optional<std::string> contentType = HeaderValue(m_responseHeaders, "content-type");
    if (!contentType || contentType->size() > ValueLimit) {
        fail(statusOr(contentType ? "content type too long" : "no content type"));
        return false;
    }
    if (contentType->find("text/html") == std::string::npos) {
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

void TPageFetch::redirect() {
    m_slot->Url = m_url;
    m_slot->Status = m_status;
    m_slot->StatusText = m_statusText;
    if (m_responseHeaders.size() > HeaderTextLimit)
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
    retarget(m_responseHeaders, "location");
    const std::optional<std::string> cookie = HeaderValue(m_responseHeaders, "set-cookie");
    if (!cookie) { // the retry fetches the re-targeted URL directly
        m_redirected = true;
        return fail(StatusReason(m_status, m_statusText));
    }
    const std::string line = CookieLineFor(*cookie, m_url);
    if (!line.empty())
        curl_easy_setopt(m_easy, CURLOPT_COOKIELIST, line.c_str());
    m_status = 200;
    m_redirectPending = true; // queued with the end of the fetch
    m_success = true;
}

void TPageFetch::retarget(const std::string &HeaderText, const std::string &Key) {
    const std::optional<std::string> value = RetargetValue(HeaderText, Key);
    if (!value)
        return;
    if (const std::optional<std::string> combined = CombineUrl(m_url.Url(), *value))
        m_url.Crack(*combined);
}

size_t TPageFetch::headerCallback(char *Data, size_t Size, size_t Count, void *User) {
    auto *self = static_cast<TPageFetch *>(User);
    const size_t length = Size * Count;
    if (self->m_aborted)
        return 0;
    const std::string_view line(Data, length);
    if (line.substr(0, 5) == "HTTP/") {
        self->m_responseHeaders.assign(line);
        self->m_responseStatus = StatusOfLine(line);
        self->m_statusText = StatusTextOfLine(line);
        return length;
    }
    self->m_responseHeaders.append(line);
    if (line == "\r\n" || line == "\n")
        return self->headersComplete() ? length : 0;
    return length;
}

size_t TPageFetch::writeCallback(char *Data, size_t Size, size_t Count, void *User) {
    auto *self = static_cast<TPageFetch *>(User);
    const size_t length = Size * Count;
    if (self->m_aborted)
        return 0;
    if (self->m_phase != Phase::Body)
        return length; // the body of a 401 or 407 is not kept
    if (Clock::now() > self->m_deadline) {
        self->m_timedOut = true;
        return 0;
    }
    self->m_bytesRead += static_cast<long long>(length);
    const void *zero = std::memchr(Data, 0, length);
    self->m_body.append(Data, zero ? static_cast<size_t>(static_cast<const char *>(zero) - Data) : length);
    return length;
}

int TPageFetch::debugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *User) {
    if (Type == CURLINFO_HEADER_OUT)
        static_cast<TPageFetch *>(User)->m_requestHeaders.assign(Data, Size);
    return 0;
}
