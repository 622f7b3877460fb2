#include "render/rendertab.h"

#include "render/devtoolsclient.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrl>

namespace {

// Scrolls down a screen at a time to the end of the page, so that everything that loads
// when it comes into view comes into view; gives the page's height before and after.
const char *const scrollScript = R"((async () => {
  const height = () => document.documentElement ? document.documentElement.scrollHeight : 0;
  const first = height();
  // A page that fits the window has nothing to bring into view.
  if (first <= (window.innerHeight || 0) + window.scrollY) return [first, first];
  const step = Math.max(window.innerHeight || 0, 300);
  for (let i = 0; i < 60; ++i) {
    const before = window.scrollY;
    window.scrollBy(0, step);
    await new Promise(resolve => setTimeout(resolve, 60));
    if (window.scrollY === before) break;
  }
  return [first, height()];
})())";

// Put into the served document ahead of the page's own scripts: counts the page's pending
// short timers (a script that fills the page in "after 300 ms" is not done while its timer
// waits) and reports each change on the console, then takes itself out of the document.
// Only a timer of at most 2 s set by the page's code, or from one such timer's callback,
// counts: an animation or a polling loop, timers setting timers for ever, would never end.
const char *const timerWatch = R"(<script>(() => {
  const say = console.debug.bind(console);
  const pending = new Set();
  const setTimer = window.setTimeout.bind(window);
  const clearTimer = window.clearTimeout.bind(window);
  let depth = 0;
  const changed = () => say('linkharbor:timers', pending.size);
  window.setTimeout = function (callback, delay, ...args) {
    if (typeof callback !== 'function')
      return setTimer(callback, delay, ...args);
    const level = depth + 1;
    const counted = level <= 2 && !(Number(delay) > 2000);
    const id = setTimer(function () {
      if (counted && pending.delete(id)) changed();
      const outer = depth;
      depth = level;
      try { return callback.apply(this, args); } finally { depth = outer; }
    }, delay);
    if (counted) {
      pending.add(id);
      changed();
    }
    return id;
  };
  window.clearTimeout = function (id) {
    if (pending.delete(id)) changed();
    return clearTimer(id);
  };
  changed();
  if (document.currentScript) document.currentScript.remove();
})();</script>)";

// Where in a document's text a tag ends, after From; npos when it does not.
std::size_t tagEnd(const std::string &Html, std::size_t From) {
    return From == std::string::npos ? std::string::npos : Html.find('>', From);
}

std::string lowerHead(const std::string &Html) {
    std::string head = Html.substr(0, 4096);
    for (char &c : head)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return head;
}

// "scheme://host:port" of a URL, for the credential check; empty when it has no host.
QString originOf(const QString &Url) {
    const QUrl url(Url);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https")  ? 443
                              : scheme == QLatin1String("http") ? 80
                                                                : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

QString seconds(std::chrono::milliseconds Time) {
    return QString::number(static_cast<double>(Time.count()) / 1000.0, 'g', 3);
}

} // namespace

std::string WithTimerWatch(const std::string &Html) {
    // After the character set's meta tag, which must stay within the first 1024 bytes;
    // else after the head's or the html's start tag or the doctype, which keeps the page's
    // mode; else first.
    const std::string head = lowerHead(Html);
    std::size_t at = std::string::npos;
    const std::size_t charset = head.find("charset");
    if (charset != std::string::npos && charset < 1024) {
        const std::size_t meta = head.rfind("<meta", charset);
        if (meta != std::string::npos)
            at = tagEnd(head, meta);
    }
    for (const char *tag : {"<head", "<html", "<!doctype"}) {
        if (at != std::string::npos)
            break;
        at = tagEnd(head, head.find(tag));
    }
    const std::size_t insert = at == std::string::npos ? 0 : at + 1;
    return Html.substr(0, insert) + timerWatch + Html.substr(insert);
}

std::optional<TCredentials> AnswerChallenge(const std::string &Url, bool Proxy, const TRenderRequest &Request,
                                            const TRendererSettings &Settings,
                                            std::set<std::string> &Answered) {
    const std::string key = (Proxy ? "proxy " : "") + Url;
    // Each URL is given the credentials once: a second challenge means they were refused.
    if (Answered.contains(key))
        return std::nullopt;
    TCredentials given;
    if (Proxy) {
        given = {Settings.ProxyUser, Settings.ProxyPassword};
    } else {
        const QString origin = originOf(QString::fromStdString(Url));
        if (Request.CredentialsOrigin.empty() || origin.isEmpty() ||
            origin != originOf(QString::fromStdString(Request.CredentialsOrigin)))
            return std::nullopt;
        given = {Request.UserName, Request.Password};
    }
    if (given.UserName.empty() && given.Password.empty())
        return std::nullopt;
    Answered.insert(key);
    return given;
}

TRenderTab::TRenderTab(TDevToolsClient &Client, const QString &ContextId, const TRendererSettings &Settings,
                       TRenderRequest Request, QObject *Parent)
    : QObject(Parent), m_client(Client), m_context(ContextId), m_settings(Settings),
      m_request(std::move(Request)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TRenderTab::deadlinePassed);
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, &TRenderTab::poll);
    m_grabLimit.setSingleShot(true);
    connect(&m_grabLimit, &QTimer::timeout, this, [this] {
        finish(false,
               "the browser did not hand back the page within " + seconds(GrabTime).toStdString() + " s");
    });
}

TRenderTab::~TRenderTab() {
    if (!m_session.isEmpty())
        m_client.DropSession(m_session);
}

void TRenderTab::call(const QString &Method, const QJsonObject &Params,
                      std::function<void(const QJsonObject &Result)> Then) {
    QPointer<TRenderTab> self(this);
    m_client.Call(Method, Params, m_session,
                  [self, Method, Then](const QJsonObject &Result, const QString &Error) {
                      if (!self || self->Done())
                          return;
                      if (!Error.isEmpty())
                          return self->finish(false, (Method + QStringLiteral(": ") + Error).toStdString());
                      if (Then)
                          Then(Result);
                  });
}

void TRenderTab::tell(const QString &Method, const QJsonObject &Params) {
    // The page may have dropped the request meanwhile (a navigation, a closed frame): a
    // refusal then concerns a request that no longer matters.
    m_client.Call(Method, Params, m_session, {});
}

void TRenderTab::Start() {
    m_deadline.start(m_request.Wait);
    networkActive();
    QJsonObject create{{QStringLiteral("url"), QStringLiteral("about:blank")}};
    if (!m_context.isEmpty())
        create.insert(QStringLiteral("browserContextId"), m_context);
    call(QStringLiteral("Target.createTarget"), create, [this](const QJsonObject &Result) {
        m_target = Result.value(QStringLiteral("targetId")).toString();
        call(QStringLiteral("Target.attachToTarget"),
             {{QStringLiteral("targetId"), m_target}, {QStringLiteral("flatten"), true}},
             [this](const QJsonObject &Attached) {
                 m_session = Attached.value(QStringLiteral("sessionId")).toString();
                 attached();
             });
    });
}

void TRenderTab::attached() {
    call(QStringLiteral("Network.enable"), {});
    call(QStringLiteral("Page.enable"), {});
    // The timer watch reports on the console, whose calls come as events.
    call(QStringLiteral("Runtime.enable"), {});
    const QJsonArray patterns{QJsonObject{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                          {QStringLiteral("requestStage"), QStringLiteral("Request")}}};
    // The tab navigates once all of the above is in force: the browser may answer a
    // command before its effect reaches the page's process, but not before its own reply.
    call(QStringLiteral("Fetch.enable"),
         {{QStringLiteral("patterns"), patterns}, {QStringLiteral("handleAuthRequests"), true}},
         [this](const QJsonObject &) {
             call(QStringLiteral("Page.navigate"),
                  {{QStringLiteral("url"), QString::fromStdString(m_request.Url)}},
                  [this](const QJsonObject &Result) {
                      const QString error = Result.value(QStringLiteral("errorText")).toString();
                      if (!error.isEmpty())
                          return finish(false, "the tab could not open the page: " + error.toStdString());
                      m_phase = Phase::Loading;
                      m_poll.start();
                  });
         });
}

void TRenderTab::EventArrived(const QString &Method, const QJsonObject &Params) {
    if (Done())
        return;
    if (Method == QLatin1String("Fetch.requestPaused"))
        return requestPaused(Params);
    if (Method == QLatin1String("Fetch.authRequired"))
        return authRequired(Params);
    const bool mainFrame = Params.value(QStringLiteral("frameId")).toString() == m_target;
    if (Method == QLatin1String("Network.requestWillBeSent")) {
        // The page's own document ends with its load; the browser does not always report
        // the end of a document it was handed.
        if (!(mainFrame && Params.value(QStringLiteral("type")).toString() == QLatin1String("Document")))
            m_inFlight.insert(Params.value(QStringLiteral("requestId")).toString());
        ++m_requestsSeen;
        return networkActive();
    }
    if (Method == QLatin1String("Network.loadingFinished") ||
        Method == QLatin1String("Network.loadingFailed")) {
        m_inFlight.erase(Params.value(QStringLiteral("requestId")).toString());
        return networkActive();
    }
    if (Method == QLatin1String("Network.dataReceived"))
        return networkActive();
    if (Method == QLatin1String("Runtime.consoleAPICalled")) {
        const QJsonArray args = Params.value(QStringLiteral("args")).toArray();
        if (args.size() == 2 && args[0].toObject().value(QStringLiteral("value")).toString() ==
                                    QLatin1String("linkharbor:timers")) {
            m_timersWatched = true;
            m_pendingTimers = args[1].toObject().value(QStringLiteral("value")).toInt();
            networkActive();
        }
        return;
    }
    // The blank page the tab opens with loads too; only the page's own load counts.
    if ((Method == QLatin1String("Page.loadEventFired") ||
         (Method == QLatin1String("Page.frameStoppedLoading") && mainFrame)) &&
        m_served) {
        m_loaded = true;
        return networkActive();
    }
    if (Method == QLatin1String("Inspector.targetCrashed") || Method == QLatin1String("Target.targetCrashed"))
        return finish(false, "the page's tab crashed");
    if (Method == QLatin1String("Target.detachedFromTarget"))
        return finish(false, "the page's tab was closed");
}

void TRenderTab::requestPaused(const QJsonObject &Params) {
    const QString id = Params.value(QStringLiteral("requestId")).toString();
    const QString url =
        Params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    const QString type = Params.value(QStringLiteral("resourceType")).toString();
    const bool mainFrame =
        type == QLatin1String("Document") && Params.value(QStringLiteral("frameId")).toString() == m_target;
    networkActive();
    if (mainFrame && !m_served) {
        // The page itself, as the scan fetched it: the server is not asked twice.
        m_served = true;
        const QJsonArray headers{
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Content-Type")},
                        {QStringLiteral("value"), QString::fromStdString(m_request.ContentType)}}};
        const QByteArray body = QByteArray::fromStdString(WithTimerWatch(m_request.Html)).toBase64();
        tell(QStringLiteral("Fetch.fulfillRequest"), {{QStringLiteral("requestId"), id},
                                                      {QStringLiteral("responseCode"), 200},
                                                      {QStringLiteral("responseHeaders"), headers},
                                                      {QStringLiteral("body"), QString::fromLatin1(body)}});
        return;
    }
    if (url.startsWith(QLatin1String("data:")) || url.startsWith(QLatin1String("blob:"))) {
        continueRequest(id);
        return;
    }
    m_result.Requested.push_back({url.toStdString(), type.toStdString()});
    if (mainFrame) {
        // A script sending the page elsewhere: the target is a link of the page, and the
        // tab stays on the page (an aborted navigation leaves the document as it is).
        tell(QStringLiteral("Fetch.failRequest"),
             {{QStringLiteral("requestId"), id}, {QStringLiteral("errorReason"), QStringLiteral("Aborted")}});
        return;
    }
    if (type == QLatin1String("Image") || type == QLatin1String("Media") || type == QLatin1String("Font")) {
        tell(QStringLiteral("Fetch.failRequest"),
             {{QStringLiteral("requestId"), id},
              {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}});
        return;
    }
    // The request waits for its host's turn under the politeness delay, as the scan's own
    // requests do.
    const long long wait = m_settings.TurnDelay ? m_settings.TurnDelay(url.toStdString()) : 0;
    if (wait <= 0) {
        continueRequest(id);
        return;
    }
    QPointer<TRenderTab> self(this);
    QTimer::singleShot(std::chrono::milliseconds(wait), this, [self, id] {
        if (self && !self->Done())
            self->continueRequest(id);
    });
}

void TRenderTab::continueRequest(const QString &RequestId) {
    tell(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), RequestId}});
}

void TRenderTab::authRequired(const QJsonObject &Params) {
    const QString id = Params.value(QStringLiteral("requestId")).toString();
    const QString url =
        Params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    const QJsonObject challenge = Params.value(QStringLiteral("authChallenge")).toObject();
    const bool proxy = challenge.value(QStringLiteral("source")).toString() == QLatin1String("Proxy");
    const std::optional<TCredentials> given =
        AnswerChallenge(url.toStdString(), proxy, m_request, m_settings, m_answered);
    QJsonObject answer{{QStringLiteral("response"), QStringLiteral("CancelAuth")}};
    if (given)
        answer = {{QStringLiteral("response"), QStringLiteral("ProvideCredentials")},
                  {QStringLiteral("username"), QString::fromStdString(given->UserName)},
                  {QStringLiteral("password"), QString::fromStdString(given->Password)}};
    tell(QStringLiteral("Fetch.continueWithAuth"),
         {{QStringLiteral("requestId"), id}, {QStringLiteral("authChallengeResponse"), answer}});
}

bool TRenderTab::quiet() const {
    // Without word from the timer watch (a page's policy may refuse inline scripts), the
    // network is given longer, as a script's timer may still be waiting.
    const auto idle = m_timersWatched ? QuietTime : UnwatchedQuietTime;
    return m_loaded && m_inFlight.empty() && m_pendingTimers == 0 &&
           std::chrono::steady_clock::now() - m_lastActivity >= idle;
}

void TRenderTab::poll() {
    if (m_phase == Phase::Loading && quiet()) {
        m_poll.stop();
        scroll();
    } else if (m_phase == Phase::Scrolling && m_scrolls > 0 && quiet()) {
        m_poll.stop();
        scroll();
    }
}

void TRenderTab::deadlinePassed() {
    if (m_phase == Phase::Opening || (m_phase == Phase::Loading && !m_loaded))
        return finish(false, "the page did not load within " + seconds(m_request.Wait).toStdString() + " s");
    // A page whose network never falls quiet is taken as it is when the wait is over,
    // after one last pass to its end (bounded as the reading of the document is).
    if (m_phase == Phase::Loading || m_phase == Phase::Scrolling) {
        m_result.Error =
            "the network did not fall quiet within " + seconds(m_request.Wait).toStdString() + " s";
        m_late = true;
        m_poll.stop();
        m_grabLimit.start(GrabTime);
        if (m_phase == Phase::Loading)
            scroll();
    }
}

void TRenderTab::scroll() {
    if (m_scrolls >= ScrollPasses && !m_late)
        return grab();
    m_phase = Phase::Scrolling;
    ++m_scrolls;
    const int pass = m_scrolls;
    const int requestsBefore = m_requestsSeen;
    call(QStringLiteral("Runtime.evaluate"),
         {{QStringLiteral("expression"), QString::fromLatin1(scrollScript)},
          {QStringLiteral("awaitPromise"), true},
          {QStringLiteral("returnByValue"), true}},
         [this, pass, requestsBefore](const QJsonObject &Result) {
             if (m_phase != Phase::Scrolling || pass != m_scrolls)
                 return;
             if (m_late)
                 return grab();
             const QJsonArray heights =
                 Result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toArray();
             // Nothing grew and scrolling asked for nothing: the page has shown all it has.
             if (heights.size() == 2 && heights[0].toDouble() == heights[1].toDouble() &&
                 m_requestsSeen == requestsBefore && m_inFlight.empty())
                 return grab();
             networkActive();
             m_poll.start();
         });
}

void TRenderTab::grab() {
    if (m_phase == Phase::Grabbing || Done())
        return;
    m_phase = Phase::Grabbing;
    m_poll.stop();
    m_deadline.stop();
    m_grabLimit.start(GrabTime);
    call(QStringLiteral("Runtime.evaluate"),
         {{QStringLiteral("expression"), QStringLiteral("document.documentElement ? "
                                                        "document.documentElement.outerHTML : ''")},
          {QStringLiteral("returnByValue"), true}},
         [this](const QJsonObject &Result) {
             const QJsonObject value = Result.value(QStringLiteral("result")).toObject();
             if (Result.contains(QStringLiteral("exceptionDetails")) ||
                 !value.value(QStringLiteral("value")).isString())
                 return finish(false, "the page's document could not be read");
             m_result.Html = value.value(QStringLiteral("value")).toString().toStdString();
             finish(true, m_result.Error);
         });
}

void TRenderTab::BrowserEnded(const QString &Reason) {
    finish(false, Reason.toStdString());
}

void TRenderTab::finish(bool Ok, const std::string &Error) {
    if (Done())
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    m_poll.stop();
    m_grabLimit.stop();
    m_result.Ok = Ok;
    m_result.Error = Error;
    if (!Ok)
        m_result.Html.clear();
    if (!m_target.isEmpty())
        m_client.Call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_target}}, {});
    emit finished();
}
