#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class QEventLoop;
class QSocketNotifier;

// Runs one libcurl transfer at a time on the calling (main) thread through a multi
// handle, driven by socket notifiers and a timer inside a local event loop, so the
// application's events keep being handled while the transfer waits.
class TCurlLoop : public QObject {
    Q_OBJECT
public:
    TCurlLoop();
    ~TCurlLoop() override;
    TCurlLoop(const TCurlLoop &) = delete;
    TCurlLoop &operator=(const TCurlLoop &) = delete;

    // Performs the transfer of Easy to its end and returns its result, or nothing when
    // cancel() ended it first. The handle is detached again before returning.
    std::optional<CURLcode> perform(CURL *Easy);

    // Ends the transfer in progress; safe from curl callbacks and event handlers.
    void cancel();

private:
    struct Watch {
        QSocketNotifier *Read = nullptr;
        QSocketNotifier *Write = nullptr;
        bool WantRead = false;
        bool WantWrite = false;
    };

    static int socketCallback(CURL *Easy, curl_socket_t Socket, int What, void *Self, void *SocketData);
    static int timerCallback(CURLM *Multi, long TimeoutMs, void *Self);
    void watchSocket(curl_socket_t Socket, int What);
    void unwatchSocket(curl_socket_t Socket);
    void onActivity(curl_socket_t Socket, int Events);
    void drive(curl_socket_t Socket, int Events);
    void collectResult();

    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    QEventLoop *m_loop = nullptr;
    std::optional<CURLcode> m_result;
    bool m_cancelled = false;
    // Set while a curl call runs: an event handler reached from a curl callback could
    // otherwise call back into the multi handle, which libcurl forbids.
    bool m_inCurl = false;
    std::vector<std::pair<curl_socket_t, int>> m_deferred;
};
