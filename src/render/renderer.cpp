/*
 * Runs one headless browser for a queue of page renders. Render queues a Job, and when no browser
 * runs, open starts the process and asks for a browser context. The context's reply leads to
 * opened, which loads the cookies; only then does m_ready let startNext move Jobs from m_waiting
 * into m_running, each with its own TRenderTab. Browser events go to the tab whose session or
 * target they name. A finished tab frees its slot and hands its result to Done. When the browser
 * ends, every pending Done gets the reason on a later event-loop turn, unless a Stop came first.
 */
#include "render/renderer.h"

#include "render/browserprocess.h"
#include "render/devtoolsclient.h"
#include "render/rendertab.h"

#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <unistd.h>

QStringList BrowserArguments(const QString &ProfileDir, const TRendererSettings &Settings, bool Sandbox) {
    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--user-data-dir=") + ProfileDir,
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--disable-extensions"),
                          QStringLiteral("--disable-default-apps"),
                          QStringLiteral("--disable-breakpad"),
                          QStringLiteral("--mute-audio"),
                          QStringLiteral("--hide-scrollbars")};
    // open passes Sandbox false only when the effective user id is 0.
    if (!Sandbox)
        arguments << QStringLiteral("--no-sandbox");
    // The agent of every request and of navigator.userAgent: one browser serves one scan.
    if (!Settings.Agent.empty())
        arguments << QStringLiteral("--user-agent=") + QString::fromStdString(Settings.Agent);
    // "direct" is a keyword, not an address: it turns proxying off. Any other non-empty value is
    // passed on as the proxy server, and an empty one leaves the browser's own default.
    if (Settings.Proxy == "direct")
        arguments << QStringLiteral("--no-proxy-server");
    else if (!Settings.Proxy.empty())
        arguments << QStringLiteral("--proxy-server=") + QString::fromStdString(Settings.Proxy);
    // The browser starts on a blank page; each render opens a target of its own.
    arguments << QStringLiteral("about:blank");
    return arguments;
}

QJsonArray CookieParams(const std::vector<std::string> &Lines) {
    QJsonArray cookies;
    for (const std::string &line : Lines) {
        QString text = QString::fromStdString(line);
        bool httpOnly = false;
        // The prefix is 10 characters long and is cut off so that the rest parses as an ordinary
        // line.
        if (text.startsWith(QLatin1String("#HttpOnly_"))) {
            httpOnly = true;
            text.remove(0, 10);
        }
        const QStringList fields = text.split(QLatin1Char('\t'));
        // Exactly seven tab-separated fields are needed. A line without tabs yields one field and
        // is skipped, and so is a line with no domain or no cookie name.
        if (fields.size() != 7 || fields[0].isEmpty() || fields[5].isEmpty())
            continue;
        QString domain = fields[0];
        const bool subdomains = fields[1].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        const bool secure = fields[3].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
        QJsonObject cookie{{QStringLiteral("name"), fields[5]},
                           {QStringLiteral("value"), fields[6]},
                           {QStringLiteral("path"), fields[2].isEmpty() ? QStringLiteral("/") : fields[2]},
                           {QStringLiteral("secure"), secure},
                           {QStringLiteral("httpOnly"), httpOnly}};
        // An expiry that does not parse, or is 0, leaves out "expires", which makes a session
        // cookie.
        const qint64 expires = fields[4].toLongLong();
        if (expires > 0)
            cookie.insert(QStringLiteral("expires"), static_cast<double>(expires));
        if (subdomains || domain.startsWith(QLatin1Char('.'))) {
            // A domain cookie: that domain and the hosts below it.
            if (!domain.startsWith(QLatin1Char('.')))
                domain.prepend(QLatin1Char('.'));
            cookie.insert(QStringLiteral("domain"), domain);
        } else {
            // A host cookie: set through a URL of its host, which keeps it to that host.
            cookie.insert(QStringLiteral("url"),
                          (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + domain +
                              cookie.value(QStringLiteral("path")).toString());
        }
        cookies.append(cookie);
    }
    return cookies;
}

TRenderer::TRenderer(TRendererSettings Settings, QObject *Parent)
    : QObject(Parent), m_settings(std::move(Settings)) {
    // Out-of-range counts are pulled in, so 0 becomes 1 and 10 becomes 6.
    m_settings.Tabs = std::clamp(m_settings.Tabs, 1, 6);
}

TRenderer::~TRenderer() {
    // Stop raises the generation and tears down the browser, so no Done is called once the
    // renderer is gone.
    Stop();
}

qint64 TRenderer::BrowserPid() const {
    // Running is checked as well because the process can exit before browserEnded has reset
    // m_browser.
    return m_browser && m_browser->Running() ? m_browser->Pid() : 0;
}

std::uint64_t TRenderer::Render(TRenderRequest Request, TDone Done) {
    const std::uint64_t id = m_nextId++;
    // The job is queued even if open then fails, so the failure path below finds it in m_waiting
    // along with any other waiting job.
    m_waiting.push_back(Job{id, std::move(Request), std::move(Done), nullptr});
    if (!m_browser) {
        std::string error;
        if (!open(error)) {
            std::deque<Job> failed;
            failed.swap(m_waiting);
            // Failures go through deliver, so Done is never called inside Render, as the header
            // promises.
            for (Job &job : failed)
                deliver(std::move(job.Done), TRenderResult{false, {}, {}, error});
            return id;
        }
    }
    // Right after a successful open, m_ready is still false and this returns at once; opened calls
    // startNext again once the context and cookies are in place.
    startNext();
    return id;
}

bool TRenderer::open(std::string &Error) {
    // An explicit Program in the settings wins over the search.
    const std::string program = m_settings.Program.empty() ? FindRenderer() : m_settings.Program;
    if (program.empty()) {
        Error = MissingRendererAdvice();
        return false;
    }
    // Each browser gets a fresh profile directory, which is dropped together with m_profile
    // whenever the browser is closed or fails to start.
    m_profile = std::make_unique<QTemporaryDir>();
    if (!m_profile->isValid()) {
        Error = "cannot make the browser's temporary profile: " + m_profile->errorString().toStdString();
        m_profile.reset();
        return false;
    }
    // The browser's sandbox cannot run as root; it is kept everywhere else.
    const bool sandbox = ::geteuid() != 0;
    m_unsandboxed = !sandbox;
    m_browser = std::make_unique<TBrowserProcess>();
    QString error;
    if (!m_browser->Start(QString::fromStdString(program),
                          BrowserArguments(m_profile->path(), m_settings, sandbox), error)) {
        Error = error.toStdString();
        m_browser.reset();
        m_profile.reset();
        return false;
    }
    // m_noticed is never reset, so Notice fires at most once per renderer, however many browsers
    // it starts.
    if (m_unsandboxed && !m_noticed && Notice) {
        m_noticed = true;
        Notice("the page-script browser runs without its sandbox, as this program runs as root");
    }
    m_client = std::make_unique<TDevToolsClient>(*m_browser);
    connect(m_client.get(), &TDevToolsClient::eventReceived, this, &TRenderer::browserEvent);
    connect(m_browser.get(), &TBrowserProcess::ended, this, &TRenderer::browserEnded);
    // The reply may come after Stop or destruction; the QPointer and the m_browser check then make
    // the callback do nothing.
    QPointer<TRenderer> self(this);
    // One context for the scan: its pages share the cookies their scripts set, and no
    // other scan's.
    m_client->Call(QStringLiteral("Target.createBrowserContext"), {{QStringLiteral("disposeOnDetach"), true}},
                   {}, [self](const QJsonObject &Result, const QString &Failure) {
                       if (!self || !self->m_browser)
                           return;
                       // A refused context is treated as the end of the browser, so every running
                       // and waiting job fails with this text.
                       if (!Failure.isEmpty())
                           return self->browserEnded(QStringLiteral("the browser made no context: ") +
                                                     Failure);
                       self->m_context = Result.value(QStringLiteral("browserContextId")).toString();
                       self->opened();
                   });
    return true;
}

void TRenderer::opened() {
    const QJsonArray cookies = CookieParams(m_settings.CookieLines);
    // With no cookie lines, the renderer is ready as soon as the context exists.
    if (cookies.isEmpty()) {
        m_ready = true;
        return startNext();
    }
    QPointer<TRenderer> self(this);
    m_client->Call(QStringLiteral("Storage.setCookies"),
                   {{QStringLiteral("cookies"), cookies}, {QStringLiteral("browserContextId"), m_context}},
                   {}, [self](const QJsonObject &, const QString &Failure) {
                       if (!self || !self->m_browser)
                           return;
                       if (!Failure.isEmpty())
                           return self->browserEnded(QStringLiteral("the browser took no cookies: ") +
                                                     Failure);
                       self->m_ready = true;
                       self->startNext();
                   });
}

void TRenderer::startNext() {
    if (!m_ready)
        return;
    // With Tabs 2 and five jobs waiting, two start now and three wait until a tab finishes.
    while (!m_waiting.empty() && static_cast<int>(m_running.size()) < m_settings.Tabs) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        job.Tab = std::make_unique<TRenderTab>(*m_client, m_context, m_settings, std::move(job.Request));
        TRenderTab *tab = job.Tab.get();
        // Queued, so that tabFinished, which destroys the tab, runs after the tab's finish has
        // returned instead of inside it.
        connect(
            tab, &TRenderTab::finished, this, [this, tab] { tabFinished(tab); }, Qt::QueuedConnection);
        m_running.push_back(std::move(job));
        tab->Start();
    }
}

void TRenderer::tabFinished(TRenderTab *Tab) {
    const auto found = std::find_if(m_running.begin(), m_running.end(),
                                    [Tab](const Job &job) { return job.Tab.get() == Tab; });
    if (found == m_running.end())
        return;
    Job job = std::move(*found);
    m_running.erase(found);
    TDone done = std::move(job.Done);
    // The result is taken before the tab is destroyed. The next job is started before Done runs,
    // so a Done that calls Render or Stop sees the queue already advanced.
    TRenderResult result = job.Tab->TakeResult();
    job.Tab.reset();
    startNext();
    if (done)
        done(std::move(result));
}

void TRenderer::browserEvent(const QString &Method, const QJsonObject &Params, const QString &SessionId) {
    for (Job &job : m_running) {
        if (!job.Tab)
            continue;
        // Events with a SessionId go to the tab holding that session. Browser-level events have an
        // empty SessionId and are matched on the sessionId or targetId inside Params instead. Only
        // the first matching tab receives the event.
        const bool mine =
            SessionId.isEmpty()
                ? (!job.Tab->SessionId().isEmpty() &&
                   Params.value(QStringLiteral("sessionId")).toString() == job.Tab->SessionId()) ||
                      (!job.Tab->TargetId().isEmpty() &&
                       Params.value(QStringLiteral("targetId")).toString() == job.Tab->TargetId())
                : SessionId == job.Tab->SessionId();
        if (mine)
            return job.Tab->EventArrived(Method, Params);
    }
}

void TRenderer::browserEnded(const QString &Reason) {
    // The pages in the tabs end with the browser; those waiting open a new one when asked.
    std::vector<TDone> ended;
    for (Job &job : m_running)
        ended.push_back(std::move(job.Done));
    for (Job &job : m_waiting)
        ended.push_back(std::move(job.Done));
    m_waiting.clear();
    closeBrowser();
    for (TDone &done : ended)
        deliver(std::move(done), TRenderResult{false, {}, {}, Reason.toStdString()});
}

void TRenderer::deliver(TDone Done, TRenderResult Result) {
    if (!Done)
        return;
    // The lambda carries the generation at hand-off. If Stop runs first, for example raising 3 to
    // 4, the lambda sees 3 ≠ 4 and drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, Done = std::move(Done), Result = std::move(Result)]() mutable {
            if (generation == m_generation)
                Done(std::move(Result));
        },
        Qt::QueuedConnection);
}

void TRenderer::closeBrowser() {
    // Clearing m_running destroys the tabs, whose destructors drop their sessions' pending replies
    // in the client before the client itself is reset.
    m_running.clear();
    // Disconnecting first keeps any signal from the client or browser from reaching this renderer
    // while it tears them down.
    if (m_client)
        m_client->disconnect(this);
    if (m_browser) {
        m_browser->disconnect(this);
        m_browser->Stop();
    }
    // The client is reset before the browser because it holds a reference to it.
    m_client.reset();
    m_browser.reset();
    m_profile.reset();
    m_context.clear();
    m_ready = false;
}

void TRenderer::Stop() {
    ++m_generation; // what was handed on and not yet called is not called
    m_waiting.clear();
    closeBrowser();
}
