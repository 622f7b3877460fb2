#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <map>

class QSocketNotifier;

// Drives a libcurl multi handle from the thread's own event loop: socket notifiers
// and a timer tell curl when to move, and nothing ever waits. Any number of easy
// handles run at once; connections, keep-alive and the per-host limits are the multi
// handle's. Finished transfers are handed to OnDone after curl has returned, so the
// handler may add and remove handles freely.
class TCurlLoop : public QObject {
    Q_OBJECT
public:
    TCurlLoop();
    ~TCurlLoop() override;
    TCurlLoop(const TCurlLoop &) = delete;
    TCurlLoop &operator=(const TCurlLoop &) = delete;

    // Connections open at once, to one host and in all (0: no limit). Transfers over
    // the limit wait inside curl until a connection is free.
    void setConnectionLimits(long PerHost, long Total);

    // Starts the transfer of Easy; it runs until OnDone or remove().
    void add(CURL *Easy);
    // Ends the transfer of Easy without OnDone. Not from inside curl callbacks.
    void remove(CURL *Easy);
    // True while curl runs; add() and remove() must wait until it has returned.
    bool insideCurl() const { return m_inCurl; }

    // Called once per finished transfer, with the handle already detached.
    std::function<void(CURL *Easy, CURLcode Result)> OnDone;
    // Called after each round of curl work, when data may have arrived.
    std::function<void()> OnActivity;

private:
    struct Watch {
        QSocketNotifier *Read = nullptr;
        QSocketNotifier *Write = nullptr;
    };

    static int socketCallback(CURL *Easy, curl_socket_t Socket, int What, void *Self, void *SocketData);
    static int timerCallback(CURLM *Multi, long TimeoutMs, void *Self);
    void watchSocket(curl_socket_t Socket, int What);
    void unwatchSocket(curl_socket_t Socket);
    void drive(curl_socket_t Socket, int Events);
    void collectDone();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    bool m_inCurl = false;
};
