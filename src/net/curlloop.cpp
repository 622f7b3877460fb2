#include "net/curlloop.h"

#include <QEventLoop>
#include <QSocketNotifier>

namespace {

void initCurlOnce() {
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
    connect(&m_timer, &QTimer::timeout, this, [this] { onActivity(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlLoop::~TCurlLoop() {
    if (m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    curl_multi_cleanup(m_multi);
}

std::optional<CURLcode> TCurlLoop::perform(CURL *Easy) {
    m_easy = Easy;
    m_result.reset();
    m_cancelled = false;
    m_deferred.clear();
    curl_multi_add_handle(m_multi, Easy);

    QEventLoop loop;
    m_loop = &loop;
    while (!m_result && !m_cancelled)
        loop.exec();
    m_loop = nullptr;

    m_inCurl = true;
    curl_multi_remove_handle(m_multi, Easy);
    m_inCurl = false;
    m_easy = nullptr;
    m_timer.stop();
    if (m_cancelled && !m_result)
        return std::nullopt;
    return m_result;
}

void TCurlLoop::cancel() {
    m_cancelled = true;
    if (m_loop)
        m_loop->quit();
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
    Watch &watch = m_watches[Socket];
    const bool wantRead = What == CURL_POLL_IN || What == CURL_POLL_INOUT;
    const bool wantWrite = What == CURL_POLL_OUT || What == CURL_POLL_INOUT;
    if (wantRead && !watch.Read) {
        watch.Read = new QSocketNotifier(Socket, QSocketNotifier::Read, this);
        connect(watch.Read, &QSocketNotifier::activated, this,
                [this, Socket] { onActivity(Socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch.Write) {
        watch.Write = new QSocketNotifier(Socket, QSocketNotifier::Write, this);
        connect(watch.Write, &QSocketNotifier::activated, this,
                [this, Socket] { onActivity(Socket, CURL_CSELECT_OUT); });
    }
    watch.WantRead = wantRead;
    watch.WantWrite = wantWrite;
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

void TCurlLoop::onActivity(curl_socket_t Socket, int Events) {
    if (!m_easy)
        return;
    if (m_inCurl) {
        // Reached from inside a curl callback (a handler ran the event loop): note the
        // event and silence the notifier so that it does not fire again meanwhile.
        m_deferred.emplace_back(Socket, Events);
        auto it = m_watches.find(Socket);
        if (it != m_watches.end()) {
            if (it->second.Read && (Events & CURL_CSELECT_IN))
                it->second.Read->setEnabled(false);
            if (it->second.Write && (Events & CURL_CSELECT_OUT))
                it->second.Write->setEnabled(false);
        }
        return;
    }
    drive(Socket, Events);
    while (!m_deferred.empty() && m_easy && !m_result) {
        const auto deferred = std::exchange(m_deferred, {});
        for (const auto &[socket, events] : deferred) {
            auto it = m_watches.find(socket);
            if (it != m_watches.end()) {
                if (it->second.Read)
                    it->second.Read->setEnabled(it->second.WantRead);
                if (it->second.Write)
                    it->second.Write->setEnabled(it->second.WantWrite);
            }
            drive(socket, events);
        }
    }
}

void TCurlLoop::drive(curl_socket_t Socket, int Events) {
    int running = 0;
    m_inCurl = true;
    curl_multi_socket_action(m_multi, Socket, Events, &running);
    m_inCurl = false;
    collectResult();
}

void TCurlLoop::collectResult() {
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_result = message->data.result;
            if (m_loop)
                m_loop->quit();
        }
    }
}
