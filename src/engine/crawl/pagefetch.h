#pragma once

#include "engine/crawl/fetchsettings.h"
#include "engine/crawl/fetchslot.h"
#include "engine/crawl/scanevents.h"
#include "url/crackurl.h"

#include "net/fetchrequest.h"

#include <QObject>
#include <QPointer>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TCookieShare;
class TFetchJob;
class TFetchService;
class THostPacer;
class QTimer;
struct FetchResult;

// Fetches one URL for one fetch slot, as requests of the scheduler's fetch service on the
// main thread's event loop: redirects are not followed (the crawl queues their targets),
// the head is judged as it arrives (only HTML pages are read, and only CSS for a style
// sheet's slot), and a 401 or 407 is answered by the host's handler and asked again. It
// works on copies of the slot's fields and hands the outcome to the slot in one step, from
// a queued call after the transfer: the slot only ever changes between two turns of the
// event loop.
class TPageFetch : public QObject {
    Q_OBJECT
public:
    // Copies every setting from Slot.
    // Pacer keeps requests to one host apart by the politeness delay.
    TPageFetch(TFetchSlot &Slot, TFetchService &Service, std::shared_ptr<TCookieShare> Cookies,
               THostPacer &Pacer);
    ~TPageFetch() override;

    // Starts the transfer; the end always follows as the signal ended.
    void Start();
    // Asks the fetch to end; ended follows as usual, the fetch failed.
    void Abort();
    // Ends the fetch when it has run past its time (called from the scheduler's ticks).
    void CheckDeadline(std::chrono::steady_clock::time_point Now);

    // True once ended has been emitted; the fetch may then be deleted.
    bool EndHandled() const { return m_endHandled; }

    // A style sheet is read this far and no further: a server that sends one without end
    // costs the scan this much memory and time, and what was read is still used.
    static constexpr long long StyleSheetLimit = 2 * 1024 * 1024;
    // The same for a page: no web page a person reads comes near it, and a server that
    // streams one without end is cut here, not at the time-out.
    static constexpr long long PageLimit = 16 * 1024 * 1024;

signals:
    // The slot holds the response head (status, request header text, length).
    void headComplete();
    // The response re-targeted the slot to Url with a cookie; the target is to be queued.
    void redirectFound(const std::string &Url, const std::string &Referrer, int Hops);
    // The slot holds the outcome and is in the state slotFetchFinished.
    void ended();

private:
    enum class Phase { None, Redirect, Decided, Body };
    class Sink;

    void send();
    // Clears what the last response told, before a request goes out.
    void forgetResponse();
    FetchRequest request() const;
    // The response head, its status and status text, as the page fetch reads them.
    void takeHead(const FetchResult &Response);
    bool headArrived(const FetchResult &Head);
    QString bodyArrived(const char *Data, qint64 Size);
    void transferEnded(const FetchResult &Result);
    void challengeArrived(const FetchResult &Result);
    void afterTransfer(CURLcode Result);
    void answerChallenge(int Status);
    bool headersComplete();
    // The head of a style sheet's response: true when its body is to be read.
    bool styleSheetHead(const std::optional<std::string> &ContentType);
    void redirect();
    // Moves the fetch's URL to the address under Key in HeaderText; false when there is
    // none it could move to.
    bool retarget(const std::string &HeaderText, const std::string &Key);
    void fail() { m_success = false; }
    // Fails with Reason as the cause, unless an earlier step already named one.
    void fail(std::string Reason);
    void failTransfer(CURLcode Result);
    // Reason for a response of status 2xx, the status itself for any other.
    std::string statusOr(const char *Reason) const;
    void stopTransfer();
    // The fetch is over: the outcome goes to the slot on the next turn of the event loop
    // (at once when the request's end is being handled, a turn of its own).
    void finish();
    void deliver();

    TFetchSlot *m_slot;
    TFetchService &m_service;
    std::shared_ptr<TCookieShare> m_cookies;
    THostPacer &m_pacer;
    std::shared_ptr<Sink> m_sink;
    QPointer<TFetchJob> m_job; // the request in flight
    // Holds the first send until the host's turn under the politeness delay.
    QTimer *m_turnTimer = nullptr;
    std::string m_refusal; // see TFetchSlot::Refusal
    FetchSettingsPtr m_settings;
    THttpScan *m_sender;
    bool m_finished = false;  // finish() has run
    bool m_endingNow = false; // the request's end is being handled; finish() delivers at once
    bool m_endHandled = false;
    bool m_aborted = false;

    // The time allowed: the body must be in by m_deadline; before the response head a
    // slow connect is given a second time-out's worth, so that a server that never
    // answers cannot hold a slot for ever.
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_headDeadline;

    bool m_final = false;
    long long m_bytesRead = 0;
    long long m_contentLength = 0;
    TCrackUrl m_url; // the slot's URL as this fetch re-targets it
    int m_retryCount;
    std::string m_body;
    bool m_success = false;
    std::string m_headers;
    std::string m_contentType; // the response's, for a page that is rendered
    std::string m_password;
    std::string m_proxyPassword;
    std::string m_proxyUser;
    std::string m_referrer;
    int m_status = 0;
    // What deliver() hands to the slot besides the outcome.
    bool m_statusPending = false;
    bool m_headPending = false;
    bool m_bodyPending = false;
    bool m_redirectPending = false;
    std::string m_userName;
    TOnHttpAuthenticate m_onHttpAuthenticate;
    TOnProxyAuthenticate m_onProxyAuthenticate;
    int m_timeOut;
    int m_hops;                // redirects followed to reach m_url
    std::string m_statusText;  // the status line's text, for the error's reason
    std::string m_reason;      // why the fetch failed; empty when the status says it
    bool m_giveUp = false;     // a failure to report without a retry
    bool m_redirected = false; // ended at a 302 without a cookie, which re-targeted m_url
    bool m_timedOut = false;   // the fetch went on past its time
    bool m_styleSheet;         // the slot's URL is a style sheet: CSS is read, not HTML
    std::string m_truncation;  // see TFetchSlot::Truncation

    // State of the current send.
    Phase m_phase = Phase::None;
    bool m_secondPass = false;
    bool m_answering = false; // the host's handler is answering a challenge
    int m_connectStatus = 0;  // a proxy's answer to a tunnel request
    long m_osErrno = 0;       // the system error of a failed transfer
    int m_responseStatus = 0;
    std::string m_responseHeaders;
    std::string m_requestHeaders;
};
