#pragma once

#include "render/renderrequest.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTemporaryDir;
class TBrowserProcess;
class TDevToolsClient;
class TRenderTab;

// The browser arguments for a private profile in ProfileDir: no first-run work, no
// background traffic of its own, and the sandbox unless Sandbox is false.
QStringList BrowserArguments(const QString &ProfileDir, const TRendererSettings &Settings, bool Sandbox);

// The DevTools cookie parameters of cookie-file lines: a domain cookie keeps its domain, a
// host cookie goes to its host alone. Lines of another shape are left out.
QJsonArray CookieParams(const std::vector<std::string> &Lines);

// Renders pages in one headless browser, started at the first page and kept for the
// next, with at most Settings.Tabs pages at once and the others waiting their turn in
// order. The browser's profile is a temporary folder, removed when it ends. Main thread.
class TRenderer : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(TRenderResult Result)>;

    explicit TRenderer(TRendererSettings Settings, QObject *Parent = nullptr);
    ~TRenderer() override;

    // Queues a page; Done is called once, from the event loop, never inside Render.
    std::uint64_t Render(TRenderRequest Request, TDone Done);
    // Ends the browser at once; no page waiting or being rendered is called back.
    void Stop();
    // Pages are waiting or being rendered.
    bool Busy() const { return !m_waiting.empty() || !m_running.empty(); }
    // The browser runs without its sandbox (this process runs as root).
    bool Unsandboxed() const { return m_unsandboxed; }
    // The browser's process id while it runs; 0 otherwise.
    qint64 BrowserPid() const;

    // Called once, with a line for the error log, when the browser runs without sandbox.
    std::function<void(const std::string &Line)> Notice;

private:
    struct Job {
        std::uint64_t Id = 0;
        TRenderRequest Request;
        TDone Done;
        std::unique_ptr<TRenderTab> Tab;
    };

    bool open(std::string &Error);
    void opened();
    void startNext();
    void tabFinished(TRenderTab *Tab);
    void browserEvent(const QString &Method, const QJsonObject &Params, const QString &SessionId);
    void browserEnded(const QString &Reason);
    // Hands Result to Done on the next turn of the event loop.
    void deliver(TDone Done, TRenderResult Result);
    void closeBrowser();

    TRendererSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<TBrowserProcess> m_browser;
    std::unique_ptr<TDevToolsClient> m_client;
    QString m_context;
    bool m_ready = false; // the browser context is made and holds the cookies
    bool m_unsandboxed = false;
    bool m_noticed = false;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_generation = 0; // counts the stops, so that no stopped page is called back
    std::deque<Job> m_waiting;
    std::vector<Job> m_running;
};
