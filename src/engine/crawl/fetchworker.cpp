#include "engine/crawl/fetchworker.h"

#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchreason.h"
#include "engine/crawl/fetchscheduler.h"

#include <QMetaObject>

#include <condition_variable>
#include <cstring>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

// The per-host connection cap of the settings, shared by every worker of the process.
// A worker waits here before it connects while the host already has Cap connections.
class HostGate {
public:
    bool acquire(const std::string &Host, int Cap, const std::atomic<bool> &Abort) {
        std::unique_lock lock(m_mutex);
        while (Cap > 0 && m_open[Host] >= Cap) {
            if (Abort)
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        ++m_open[Host];
        return true;
    }
    void release(const std::string &Host) {
        {
            std::lock_guard lock(m_mutex);
            if (--m_open[Host] <= 0)
                m_open.erase(Host);
        }
        m_changed.notify_all();
    }
    void wake() { m_changed.notify_all(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_open;
};

HostGate &hostGate() {
    static HostGate gate;
    return gate;
}

class HostTicket {
public:
    HostTicket(std::string Host, int Cap, const std::atomic<bool> &Abort) : m_host(std::move(Host)) {
        m_held = hostGate().acquire(m_host, Cap, Abort);
    }
    ~HostTicket() {
        if (m_held)
            hostGate().release(m_host);
    }
    HostTicket(const HostTicket &) = delete;
    HostTicket &operator=(const HostTicket &) = delete;
    bool held() const { return m_held; }

private:
    std::string m_host;
    bool m_held = false;
};

struct EasyCleanup {
    void operator()(CURL *Handle) const { curl_easy_cleanup(Handle); }
};
struct MultiCleanup {
    void operator()(CURLM *Handle) const { curl_multi_cleanup(Handle); }
};

} // namespace

// ---- cookie store ----

TCookieShare::TCookieShare() : m_share(curl_share_init()) {
    if (!m_share)
        return;
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &TCookieShare::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &TCookieShare::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

TCookieShare::~TCookieShare() {
    if (m_share)
        curl_share_cleanup(m_share);
}

void TCookieShare::lock(CURL *, curl_lock_data Data, curl_lock_access, void *User) {
    auto *self = static_cast<TCookieShare *>(User);
    if (Data >= 0 && Data < CURL_LOCK_DATA_LAST)
        self->m_locks[Data].lock();
}

void TCookieShare::unlock(CURL *, curl_lock_data Data, void *User) {
    auto *self = static_cast<TCookieShare *>(User);
    if (Data >= 0 && Data < CURL_LOCK_DATA_LAST)
        self->m_locks[Data].unlock();
}

// ---- the pool ----

TFetchPool::~TFetchPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void TFetchPool::Run(std::function<void()> Job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(Job));
        if (m_idle < static_cast<int>(m_jobs.size()))
            m_threads.emplace_back([this] { serve(); });
    }
    m_wake.notify_one();
}

void TFetchPool::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        if (m_jobs.empty())
            return; // stopping
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

// ---- the worker ----

THttpThread::THttpThread(THttpGet &Slot, std::shared_ptr<TCookieShare> Cookies)
    : m_slot(&Slot), m_scheduler(Slot.Scheduler), m_sender(Slot.Sender), m_cookies(std::move(Cookies)),
      m_settings(Slot.Settings), m_url(Slot.Url), m_retryCount(Slot.RetryCount), m_password(Slot.Password),
      m_proxyPassword(m_settings->ProxyPassword), m_proxyUser(m_settings->ProxyUser),
      m_referrer(Slot.Referrer), m_userName(Slot.UserName), m_onHttpAuthenticate(Slot.OnHttpAuthenticate),
      m_onProxyAuthenticate(Slot.OnProxyAuthenticate), m_timeOut(m_settings->TimeOut), m_hops(Slot.Hops) {
    Deadline = Clock::now() + std::chrono::seconds(m_timeOut);
}

THttpThread::~THttpThread() {
    // The scheduler deletes a worker only after its end notification; the pool thread
    // has nothing left to do but mark it returned.
    while (!Returned())
        std::this_thread::yield();
}

template <typename F> void THttpThread::onMainThread(F &&Call) {
    // The blocking call already orders the two threads; the release/acquire pair states
    // that ordering in C++ terms too, so race checkers that cannot see inside Qt see it.
    std::atomic<int> handoff{0};
    handoff.store(1, std::memory_order_release);
    QMetaObject::invokeMethod(
        m_scheduler,
        [&] {
            (void)handoff.load(std::memory_order_acquire);
            Call();
            handoff.store(2, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    (void)handoff.load(std::memory_order_acquire);
}

void THttpThread::Abort() {
    m_abort = true;
    {
        // The worker clears m_multi under this lock before it closes the handle, so a
        // wake-up never reaches a closed handle. Only the worker ever closes its handles,
        // which makes each of them closed exactly once.
        std::lock_guard lock(m_multiLock);
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }
    hostGate().wake();
}

void THttpThread::Run() {
    fetch();
    // The end is posted rather than waited for: the worker has nothing left to do, and
    // its pool thread is free for the next fetch at once. The scheduler deletes the
    // worker only once both the end has been handled and this thread has let go of it.
    m_ended.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(
        m_scheduler,
        [this] {
            (void)m_ended.load(std::memory_order_acquire);
            m_slot->Url = m_url;
            if (m_statusPending) {
                m_slot->Status = m_status;
                m_slot->StatusText = m_statusText;
            }
            if (m_headPending) {
                m_slot->Size = m_contentLength;
                m_slot->Headers = m_headers;
                if (m_scheduler->HeadComplete)
                    m_scheduler->HeadComplete(*m_slot);
            }
            if (m_bodyPending)
                m_slot->Body = std::move(m_body);
            m_slot->Success = m_success;
            m_slot->Final = m_final;
            m_slot->Reason = m_success ? std::string() : m_reason;
            m_slot->GiveUp = m_giveUp;
            m_slot->Redirected = m_redirected;
            m_slot->ThreadRunning = false;
            m_slot->Thread = nullptr;
            m_slot->State = slotFetchFinished;
            m_endHandled = true;
            m_scheduler->RequestTick();
        },
        Qt::QueuedConnection);
    m_returned.store(true, std::memory_order_release);
}

void THttpThread::fail(std::string Reason) {
    m_success = false;
    if (m_reason.empty())
        m_reason = std::move(Reason);
}

std::string THttpThread::statusOr(const char *Reason) const {
    // An error status says more than what the response then lacked.
    return m_status >= 200 && m_status <= 299 ? std::string(Reason) : StatusReason(m_status, m_statusText);
}

void THttpThread::failTransfer(CURL *Easy, CURLcode Result) {
    if (m_timedOut || Result == CURLE_OPERATION_TIMEDOUT)
        return fail(TimeOutReason(m_timeOut));
    long osErrno = 0;
    curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &osErrno);
    fail(TransferReason(Result, osErrno, m_timeOut));
}

void THttpThread::configure(CURL *Easy) {
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_URL, RequestUrl(m_url).c_str());
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(Easy, CURLOPT_USERAGENT, m_settings->Agent.c_str());
    if (!m_referrer.empty())
        curl_easy_setopt(Easy, CURLOPT_REFERER, m_referrer.c_str());
    // Certificates are checked against the system's authorities (curl's defaults, set
    // here so that nothing else can turn them off).
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
    switch (m_settings->ProxyType) {
    case PROXY_DIRECT:
        curl_easy_setopt(Easy, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
        break;
    case PROXY_USEPROXY: {
        const std::string proxy = m_settings->ProxyAddress + ":" + std::to_string(m_settings->ProxyPort);
        curl_easy_setopt(Easy, CURLOPT_PROXY, proxy.c_str());
        break;
    }
    case PROXY_DEFAULT:
        break; // curl reads http_proxy, https_proxy and no_proxy
    }
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    // The URL's own credentials go to the URL's own host.
    if (!m_url.UserName.empty() || !m_url.Password.empty()) {
        curl_easy_setopt(Easy, CURLOPT_USERNAME, m_url.UserName.c_str());
        curl_easy_setopt(Easy, CURLOPT_PASSWORD, m_url.Password.c_str());
    }
    if (m_cookies && m_cookies->Handle())
        curl_easy_setopt(Easy, CURLOPT_SHARE, m_cookies->Handle());
    curl_easy_setopt(Easy, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &THttpThread::headerCallback);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &THttpThread::writeCallback);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
    // The debug callback is the one place curl shows the request header text as sent.
    curl_easy_setopt(Easy, CURLOPT_DEBUGFUNCTION, &THttpThread::debugCallback);
    curl_easy_setopt(Easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(Easy, CURLOPT_VERBOSE, 1L);
}

CURLcode THttpThread::perform(CURLM *Multi, CURL *Easy) {
    m_phase = Phase::None;
    m_responseStatus = 0;
    m_responseHeaders.clear();
    m_requestHeaders.clear();
    if (curl_multi_add_handle(Multi, Easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    const auto headerDeadline = Deadline + std::chrono::seconds(m_timeOut);
    CURLcode result = CURLE_OK;
    for (;;) {
        if (aborted()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(Multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(Multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        // While the body is read, the deadline ends a stalled transfer. Before the
        // response head, a slow connect is given a second time-out's worth, so that a
        // server that never answers cannot hold a slot for ever.
        const auto now = Clock::now();
        if ((m_phase == Phase::Body && now > Deadline) || (m_phase == Phase::None && now > headerDeadline)) {
            m_timedOut = true;
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(Multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(Multi, Easy);
    return result;
}

void THttpThread::fetch() {
    m_success = true;
    HostTicket ticket(AsciiLower(m_url.HostName), m_settings->HostConnectionCap, m_abort);
    if (!ticket.held() || aborted())
        return fail();

    // Each pool thread keeps one multi handle and one easy handle for all its fetches
    // (setting up a multi handle costs a socket pair and several system calls, an easy
    // handle its buffers); both are closed when the thread ends. Every fetch starts from
    // the easy handle's defaults.
    static thread_local std::unique_ptr<CURLM, MultiCleanup> threadMulti;
    static thread_local std::unique_ptr<CURL, EasyCleanup> threadEasy;
    if (!threadMulti)
        threadMulti.reset(curl_multi_init());
    if (threadEasy) {
        // The reset forgets the list of cookie files without freeing it; emptying the
        // list first frees it. The shared cookies themselves stay.
        curl_easy_setopt(threadEasy.get(), CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(threadEasy.get());
    } else {
        threadEasy.reset(curl_easy_init());
    }
    CURLM *multi = threadMulti.get();
    CURL *easy = threadEasy.get();
    if (!easy || !multi)
        return fail("the transfer could not be set up");
    {
        std::lock_guard lock(m_multiLock);
        m_multi = multi;
    }
    // Runs before the multi handle is closed: Abort no longer sees it from then on.
    struct Unpublish {
        THttpThread *self;
        ~Unpublish() {
            std::lock_guard lock(self->m_multiLock);
            self->m_multi = nullptr;
        }
    } unpublish{this};

    configure(easy);
    m_secondPass = false;
    for (;;) {
        const CURLcode result = perform(multi, easy);
        if (aborted())
            return fail();
        switch (m_phase) {
        case Phase::Redirect:
            return redirect(easy);
        case Phase::Decided:
            return; // the head was handled while it arrived; the outcome is set
        case Phase::Body:
            if (result != CURLE_OK)
                return failTransfer(easy, result);
            m_bodyPending = true; // handed over with the end notification
            // An HTML page without a body may be retried.
            if (m_bytesRead == 0)
                fail(statusOr("empty page"));
            return;
        case Phase::None:
            break;
        }

        // No response head was handled while it arrived: a 401 or 407 (their bodies are
        // read to the end, as curl may answer the challenge itself), or no status at all.
        int status = m_responseStatus;
        if (status <= 0) {
            long connectCode = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (connectCode == 407)
                status = 407;
        }
        if (status != 401 && status != 407)
            return status > 0 ? fail("invalid response") : failTransfer(easy, result);
        m_status = status;
        onMainThread([this] {
            m_slot->Url = m_url;
            m_slot->Status = m_status;
            m_slot->StatusText = m_statusText;
        });
        if (m_secondPass)
            return fail(StatusReason(status, m_statusText) + " (the user name or password was refused)");

        m_cancel = false;
        if (status == 401) {
            onMainThread([this] {
                if (m_onHttpAuthenticate && !ApplicationShuttingDown())
                    m_onHttpAuthenticate(*m_sender, m_url.HostName, m_url.Url(), m_userName, m_password,
                                         m_retryCount, m_cancel);
            });
        } else {
            onMainThread([this] {
                if (m_onProxyAuthenticate && !ApplicationShuttingDown())
                    m_onProxyAuthenticate(*m_sender, m_proxyUser, m_proxyPassword, m_retryCount, m_cancel);
            });
        }
        if (m_cancel) {
            m_success = true; // the slot keeps its 401 or 407, which is reported as an error
            return;
        }
        if (aborted())
            return fail();
        // Empty credentials are no credentials: nothing is sent rather than an empty login.
        const std::string &user = status == 401 ? m_userName : m_proxyUser;
        const std::string &password = status == 401 ? m_password : m_proxyPassword;
        const bool any = !user.empty() || !password.empty();
        if (status == 401) {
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
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, method);
            curl_easy_setopt(easy, CURLOPT_USERNAME, any ? user.c_str() : nullptr);
            curl_easy_setopt(easy, CURLOPT_PASSWORD, any ? password.c_str() : nullptr);
        } else {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, any ? user.c_str() : nullptr);
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, any ? password.c_str() : nullptr);
        }
        m_secondPass = true;
    }
}

bool THttpThread::headersComplete() {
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
    if (aborted()) {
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
        m_success = false;
        m_final = true; // only pages are fetched; anything else is dropped silently
        return false;
    }
    m_contentType = *contentType;
    const std::optional<std::string> length = HeaderValue(m_responseHeaders, "content-length");
    m_contentLength = length && length->size() <= ValueLimit ? DecimalOf(*length) : 0;
    m_continue = true;
    // The head is handed over together with the end of the fetch: nothing reads the
    // slot's head before the fetch has ended, and the head-complete handling always lets
    // the body be read, so one round trip to the main thread per page is enough.
    m_headPending = true;
    if (!m_continue) {
        m_success = false;
        m_final = true;
        return false;
    }
    if (aborted()) {
        fail();
        return false;
    }
    m_body.clear();
    m_bytesRead = 0;
    m_phase = Phase::Body;
    return true;
}

void THttpThread::redirect(CURL *Easy) {
    onMainThread([this] {
        m_slot->Url = m_url;
        m_slot->Status = m_status;
        m_slot->StatusText = m_statusText;
    });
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
        curl_easy_setopt(Easy, CURLOPT_COOKIELIST, line.c_str());
    m_status = 200;
    onMainThread([this] {
        m_slot->Url = m_url;
        m_slot->Status = m_status;
        m_slot->StatusText.clear();
        m_scheduler->RedirectFound(*m_slot, m_url.Url(), m_referrer, m_hops + 1);
    });
    m_success = true;
}

void THttpThread::retarget(const std::string &HeaderText, const std::string &Key) {
    const std::optional<std::string> value = RetargetValue(HeaderText, Key);
    if (!value)
        return;
    if (const std::optional<std::string> combined = CombineUrl(m_url.Url(), *value))
        m_url.Crack(*combined);
}

size_t THttpThread::headerCallback(char *Data, size_t Size, size_t Count, void *User) {
    auto *self = static_cast<THttpThread *>(User);
    const size_t length = Size * Count;
    if (self->aborted())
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

size_t THttpThread::writeCallback(char *Data, size_t Size, size_t Count, void *User) {
    auto *self = static_cast<THttpThread *>(User);
    const size_t length = Size * Count;
    if (self->aborted())
        return 0;
    if (self->m_phase != Phase::Body)
        return length; // the body of a 401 or 407 is not kept
    if (Clock::now() > self->Deadline) {
        self->m_timedOut = true;
        return 0;
    }
    self->m_lastRead = static_cast<long long>(length);
    self->m_bytesRead += self->m_lastRead;
    const void *zero = std::memchr(Data, 0, length);
    self->m_body.append(Data, zero ? static_cast<size_t>(static_cast<const char *>(zero) - Data) : length);
    return length;
}

int THttpThread::debugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *User) {
    if (Type == CURLINFO_HEADER_OUT)
        static_cast<THttpThread *>(User)->m_requestHeaders.assign(Data, Size);
    return 0;
}
