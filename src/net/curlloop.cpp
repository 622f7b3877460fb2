/*
 * Runs libcurl's multi interface on the Qt event loop. curl reports sockets and time-outs through
 * socketCallback and timerCallback, which map them onto QSocketNotifiers and a single-shot QTimer.
 * Each notifier or timer event calls drive, which lets curl do its work, calls OnActivity, and
 * then collects the finished transfers. m_inCurl marks the span inside curl, during which add and
 * remove must not be called.
 */
#include "net/curlloop.h"

#include <QSocketNotifier>

#include <vector>

namespace {

void initCurlOnce() {
    // A function-local static is initialised only once, even across threads. The result is
    // ignored.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

} // namespace

TCurlLoop::TCurlLoop() {
    initCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TCurlLoop::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TCurlLoop::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    // When curl's time-out expires, curl is driven with no socket so it can handle its timers.
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlLoop::~TCurlLoop() {
    // Owners remove their handles before the loop goes (TFetchService does).
    curl_multi_cleanup(m_multi);
}

void TCurlLoop::setConnectionLimits(long PerHost, long Total) {
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, PerHost);
    curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, Total);
}

void TCurlLoop::add(CURL *Easy) {
    Q_ASSERT(!m_inCurl);
    curl_multi_add_handle(m_multi, Easy);
    // Start at once rather than on the next turn of the event loop: a reused
    // connection sends the request right now.
    drive(CURL_SOCKET_TIMEOUT, 0);
}

void TCurlLoop::remove(CURL *Easy) {
    Q_ASSERT(!m_inCurl);
    curl_multi_remove_handle(m_multi, Easy);
}

int TCurlLoop::socketCallback(CURL *, curl_socket_t Socket, int What, void *Self, void *) {
    auto *self = static_cast<TCurlLoop *>(Self);
    if (What == CURL_POLL_REMOVE)
        self->unwatchSocket(Socket);
    else
        self->watchSocket(Socket, What);
    return 0;
}

int TCurlLoop::timerCallback(CURLM *, long TimeoutMs, void *Self) {
    auto *self = static_cast<TCurlLoop *>(Self);
    if (TimeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(static_cast<int>(TimeoutMs));
    return 0;
}

void TCurlLoop::watchSocket(curl_socket_t Socket, int What) {
    // operator[] creates an empty Watch on the first call for a socket.
    Watch &watch = m_watches[Socket];
    const bool wantRead = What == CURL_POLL_IN || What == CURL_POLL_INOUT;
    const bool wantWrite = What == CURL_POLL_OUT || What == CURL_POLL_INOUT;
    // Notifiers are created lazily and then kept. Later calls only switch them on or off:
    // CURL_POLL_IN after CURL_POLL_INOUT disables the write notifier.
    if (wantRead && !watch.Read) {
        watch.Read = new QSocketNotifier(Socket, QSocketNotifier::Read, this);
        connect(watch.Read, &QSocketNotifier::activated, this,
                [this, Socket] { drive(Socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch.Write) {
        watch.Write = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
        connect(watch.Write, &QSocketNotifier::activated, this,
                [this, Socket] { drive(Socket, CURL_CSELECT_OUT); });
    }
    if (watch.Read)
        watch.Read->setEnabled(wantRead);
    if (watch.Write)
        watch.Write->setEnabled(wantWrite);
}

void TCurlLoop::unwatchSocket(curl_socket_t Socket) {
    auto it = m_watches.find(Socket);
    if (it == m_watches.end())
        return;
    // The notifier may be the one whose signal is being delivered right now.
    for (QSocketNotifier *notifier : {it->second.Read, it->second.Write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_watches.erase(it);
}

void TCurlLoop::drive(curl_socket_t Socket, int Events) {
    int running = 0;
    // m_inCurl stays true only while curl runs, which is when its callbacks can fire.
    m_inCurl = true;
    curl_multi_socket_action(m_multi, Socket, Events, &running);
    m_inCurl = false;
    if (OnActivity)
        OnActivity();
    // Done transfers are collected after OnActivity, so any data delivered in this round is seen
    // first.
    collectDone();
}

void TCurlLoop::collectDone() {
    std::vector<std::pair<CURL *, CURLcode>> done;
    int queued = 0;
    // All messages are read before any is handled, so OnDone can add or remove handles without
    // disturbing curl's message queue.
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            done.emplace_back(message->easy_handle, message->data.result);
    }
    for (const auto &[easy, result] : done) {
        // The handle is detached before OnDone, so the handler gets it free to re-add or clean up.
        curl_multi_remove_handle(m_multi, easy);
        if (OnDone)
            OnDone(easy, result);
    }
}
