#pragma once

#include "render/renderrequest.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

class TDevToolsClient;

// Html with the timer watch put in ahead of the page's own scripts, where it leaves the
// page's mode and character set as they were.
std::string WithTimerWatch(const std::string &Html);

struct TCredentials {
    std::string UserName;
    std::string Password;
};

// What a tab gives a credential challenge for Url: the site's credentials when Url is on
// their origin (scheme, host and port), the proxy's for the proxy; nothing otherwise, and
// nothing to a URL that was given them once already (they were refused). Answered holds
// the URLs given them.
std::optional<TCredentials> AnswerChallenge(const std::string &Url, bool Proxy, const TRenderRequest &Request,
                                            const TRendererSettings &Settings,
                                            std::set<std::string> &Answered);

// One page in one tab of the browser: the tab opens in the scan's browser context, takes
// the fetched document in place of requesting it again, runs the page's scripts until
// the load and a quiet network (bounded by the request's wait), scrolls to the end to
// wake lazy loading, and hands back the document as the scripts left it, with the URLs
// the page requested. Images, media and fonts are recorded and never downloaded;
// credentials are given only to their own origin. Main thread only.
class TRenderTab : public QObject {
    Q_OBJECT
public:
    TRenderTab(TDevToolsClient &Client, const QString &ContextId, const TRendererSettings &Settings,
               TRenderRequest Request, QObject *Parent = nullptr);
    ~TRenderTab() override;

    void Start();
    // An event of the browser for this tab (its session's, or a browser-level one that
    // names its target).
    void EventArrived(const QString &Method, const QJsonObject &Params);
    const QString &SessionId() const { return m_session; }
    const QString &TargetId() const { return m_target; }
    // The browser is gone: the page ends with Reason.
    void BrowserEnded(const QString &Reason);
    bool Done() const { return m_phase == Phase::Done; }
    TRenderResult TakeResult() { return std::move(m_result); }

    // How long the network must be idle, with no short timer of the page waiting, to
    // count as quiet; without word from the timer watch, long enough for a script that
    // fills the page in a moment after it loads.
    static constexpr std::chrono::milliseconds QuietTime{250};
    static constexpr std::chrono::milliseconds UnwatchedQuietTime{500};
    // How long the document may take to come back once asked for.
    static constexpr std::chrono::milliseconds GrabTime{5000};
    // Scroll passes to the end of the page, each after the network fell quiet.
    static constexpr int ScrollPasses = 3;

signals:
    // The result is ready (TakeResult); the tab is being closed.
    void finished();

private:
    enum class Phase { Opening, Loading, Scrolling, Grabbing, Done };

    void call(const QString &Method, const QJsonObject &Params,
              std::function<void(const QJsonObject &Result)> Then = {});
    // Sends a command whose refusal does not end the page.
    void tell(const QString &Method, const QJsonObject &Params);
    void attached();
    void requestPaused(const QJsonObject &Params);
    void authRequired(const QJsonObject &Params);
    void continueRequest(const QString &RequestId);
    void poll();
    void deadlinePassed();
    void scroll();
    void grab();
    void finish(bool Ok, const std::string &Error);
    void networkActive() { m_lastActivity = std::chrono::steady_clock::now(); }
    bool quiet() const;

    TDevToolsClient &m_client;
    QString m_context;
    const TRendererSettings &m_settings;
    TRenderRequest m_request;
    TRenderResult m_result;
    QString m_target;
    QString m_session;
    Phase m_phase = Phase::Opening;
    bool m_loaded = false;
    bool m_served = false; // the fetched document went to the tab
    int m_scrolls = 0;
    bool m_late = false;              // the wait is over: the pass under way is the last
    int m_pendingTimers = 0;          // the page's short timers not yet run
    bool m_timersWatched = false;     // the timer watch has reported
    int m_requestsSeen = 0;           // requests the page has made so far
    std::set<QString> m_inFlight;     // the network's requests not yet over
    std::set<std::string> m_answered; // URLs whose challenge had the credentials once
    std::chrono::steady_clock::time_point m_lastActivity;
    QTimer m_deadline; // the wait for load and quiet
    QTimer m_poll;     // looks for a quiet network
    QTimer m_grabLimit;
};
