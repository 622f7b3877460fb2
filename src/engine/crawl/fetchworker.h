#pragma once

#include "engine/crawl/fetchslot.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/scanevents.h"
#include "engine/url/crackurl.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class THttpDwnld;

// The engine-wide cookie store: one curl share that every fetch worker of a scheduler
// attaches to, so a cookie set on one fetch is sent by all later ones. Connections and
// host names stay with each pool thread's multi handle, which keeps them alive from one
// fetch to the next; sharing those too would make every fetch contend for their locks.
class TCookieShare {
public:
    TCookieShare();
    ~TCookieShare();
    TCookieShare(const TCookieShare &) = delete;
    TCookieShare &operator=(const TCookieShare &) = delete;

    CURLSH *Handle() const { return m_share; }

private:
    static void lock(CURL *, curl_lock_data Data, curl_lock_access, void *User);
    static void unlock(CURL *, curl_lock_data Data, void *User);
    CURLSH *m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

// The threads fetch workers run on. A thread that has finished one fetch waits for the
// next instead of ending, so a crawl does not pay for a new thread per page; a new thread
// is started only when every existing one is busy.
class TFetchPool {
public:
    TFetchPool() = default;
    ~TFetchPool();
    TFetchPool(const TFetchPool &) = delete;
    TFetchPool &operator=(const TFetchPool &) = delete;

    void Run(std::function<void()> Job);

private:
    void serve();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

// Fetches one URL for one fetch slot on a pool thread. It touches only its own fields
// and its curl handles; everything it has to tell the slot, the scheduler or the host
// runs on the main thread through a blocking queued call while the worker waits, except
// the end notification, which is posted as the worker's last act.
class THttpThread {
public:
    // Copies every setting from Slot; called on the main thread.
    THttpThread(THttpGet &Slot, std::shared_ptr<TCookieShare> Cookies);
    ~THttpThread();
    THttpThread(const THttpThread &) = delete;
    THttpThread &operator=(const THttpThread &) = delete;

    // Pool thread: the whole fetch, ending with the end notification on the main thread.
    void Run();

    // Main thread: asks the worker to end. A transfer blocked in connect or read wakes up
    // at once and fails; the worker's end notification follows as usual.
    void Abort();

    // True once the worker has nothing left to do but return; it may then be deleted.
    bool Returned() const { return m_returned.load(std::memory_order_acquire); }
    // Main thread: true once the end notification has run on the main thread.
    bool EndHandled() const { return m_endHandled; }

    // Set before start: the end of the time allowed for this fetch.
    std::chrono::steady_clock::time_point Deadline;

private:
    enum class Phase { None, Redirect, Decided, Body };

    void fetch();
    void configure(CURL *Easy);
    CURLcode perform(CURLM *Multi, CURL *Easy);
    bool headersComplete();
    void redirect(CURL *Easy);
    void retarget(const std::string &HeaderText, const std::string &Key);
    void fail() { m_success = false; }
    // Fails with Reason as the cause, unless an earlier step already named one.
    void fail(std::string Reason);
    void failTransfer(CURL *Easy, CURLcode Result);
    // Reason for a response of status 2xx, the status itself for any other.
    std::string statusOr(const char *Reason) const;
    bool aborted() const { return m_abort.load(); }
    template <typename F> void onMainThread(F &&Call);

    static size_t headerCallback(char *Data, size_t Size, size_t Count, void *User);
    static size_t writeCallback(char *Data, size_t Size, size_t Count, void *User);
    static int debugCallback(CURL *, curl_infotype Type, char *Data, size_t Size, void *User);

    THttpGet *m_slot;
    THttpDwnld *m_scheduler;
    THttpScan *m_sender;
    std::shared_ptr<TCookieShare> m_cookies;
    FetchSettingsPtr m_settings;

    bool m_final = false;
    long long m_bytesRead = 0;
    long long m_lastRead = 0;
    long long m_contentLength = 0;
    TCrackUrl m_url; // the slot's URL as this worker re-targets it; copied back on every notification
    int m_retryCount;
    std::string m_body;
    bool m_success = false;
    std::string m_headers;
    bool m_continue = true;
    std::string m_password;
    std::string m_proxyPassword;
    std::string m_proxyUser;
    std::string m_referrer;
    int m_status = 0;
    // Told to the slot with the end notification, which saves round trips to the main
    // thread per page.
    bool m_statusPending = false;
    bool m_headPending = false;
    bool m_bodyPending = false;
    std::string m_contentType;
    std::string m_userName;
    bool m_cancel = false;
    TOnHttpAuthenticate m_onHttpAuthenticate;
    TOnProxyAuthenticate m_onProxyAuthenticate;
    int m_timeOut;
    int m_hops;                // redirects followed to reach m_url
    std::string m_statusText;  // the status line's text, for the error's reason
    std::string m_reason;      // why the fetch failed; empty when the status says it
    bool m_giveUp = false;     // a failure to report without a retry
    bool m_redirected = false; // ended at a 302 without a cookie, which re-targeted m_url
    bool m_timedOut = false;   // the body went on past the deadline

    // State of the current send.
    Phase m_phase = Phase::None;
    bool m_secondPass = false;
    int m_responseStatus = 0;
    std::string m_responseHeaders;
    std::string m_requestHeaders;

    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_returned{false};
    std::atomic<bool> m_ended{false};
    bool m_endHandled = false; // main thread only
    std::mutex m_multiLock;    // guards m_multi against the worker closing it during Abort
    CURLM *m_multi = nullptr;
};
