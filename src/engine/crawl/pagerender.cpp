/*
 * Hands fetched HTML pages to an external renderer so their scripts run, and takes back the
 * rendered markup and the resources each page requested. Take starts a render and records the slot
 * in m_pages; pageBack or Stop hands it back to the scheduler through RenderEnded. The renderer is
 * built on a scan's first rendered page from that slot's settings and kept until ScanEnded.
 */
#include "engine/crawl/pagerender.h"

#include "engine/analysis/pagetext.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/hostpacer.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/scanstate.h"
#include "net/cookiejar.h"
#include "render/renderer.h"
#include "url/urlsplit.h"

#include <algorithm>

namespace {

// Whether the last segment of a URL's path has a file name extension.
bool hasExtension(const std::string &Url) {
    std::string path = Url;
    const std::size_t end = path.find_first_of("?#");
    if (end != std::string::npos)
        path.resize(end);
    const std::size_t scheme = path.find("://");
    const std::size_t slash = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    // No slash after the host means the URL names only a host, which has no file name.
    if (slash == std::string::npos)
        return false;
    const std::size_t last = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > last && dot + 1 < path.size();
}

std::string proxyOf(const FetchSettings &Settings) {
    switch (Settings.ProxyType) {
    case PROXY_DIRECT:
        return "direct";
    case PROXY_USEPROXY:
        return Settings.ProxyAddress.empty()
                   ? std::string()
                   : "http://" + Settings.ProxyAddress + ":" + std::to_string(Settings.ProxyPort);
    case PROXY_DEFAULT:
        break;
    }
    return {};
}

} // namespace

std::vector<std::string> RequestedLinksOf(const std::vector<TRequestedUrl> &Requested,
                                          const std::string &PageUrl) {
    std::vector<std::string> links;
    for (const TRequestedUrl &request : Requested) {
        if (request.Url == PageUrl)
            continue;
        const bool shown = request.Type == "Image" || request.Type == "Media" || request.Type == "Font" ||
                           request.Type == "Document";
        // Images, media, fonts and documents are kept whatever their address; other request types
        // only when the path ends in a file name extension.
        if (shown || hasExtension(request.Url))
            links.push_back(request.Url);
    }
    // Sorted and deduplicated, so a resource requested several times is listed once.
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    return links;
}

TPageRender::TPageRender(TImpl &Impl) : m_impl(Impl) {
}

TPageRender::~TPageRender() = default;

void TPageRender::error(const TFetchSlot &Slot, const std::string &Reason) {
    TFetchScheduler &fetcher = *m_impl.Fetcher;
    ++fetcher.ErrorCount;
    if (fetcher.Error)
        fetcher.Error(Slot.Url.Url(), Slot.Status, "", Slot.Referrer, Reason);
}

bool TPageRender::Take(TFetchSlot &Slot) {
    const TCrawlOptions &options = m_impl.Crawl;
    // False lets the caller read the page as fetched.
    if (!options.RenderPages || IsStyleSheetKind(Slot.LinkKind) || ApplicationShuttingDown())
        return false;
    const FetchSettings &settings = *Slot.Settings;
    if (!m_renderer) {
        TRendererSettings browser;
        browser.Program = FindRenderer();
        if (browser.Program.empty()) {
            // Said once a scan; its pages are read as fetched.
            if (!m_missingReported) {
                m_missingReported = true;
                error(Slot, MissingRendererAdvice());
            }
            return false;
        }
        browser.Tabs = options.RenderTabs;
        browser.Agent = settings.Agent;
        if (options.Cookies)
            browser.CookieLines = options.Cookies->Lines;
        browser.Proxy = proxyOf(settings);
        browser.ProxyUser = settings.ProxyUser;
        browser.ProxyPassword = settings.ProxyPassword;
        THostPacer *pacer = m_impl.Fetcher->Pacer.get();
        // The tabs' requests take their turns under the politeness delay with the scan's.
        browser.TurnDelay = [pacer](const std::string &Url) -> long long {
            if (pacer->Delay().count() <= 0)
                return 0;
            TCrackUrl url;
            if (!url.Crack(Url))
                return 0;
            const auto turn = pacer->Book(AsciiLower(url.HostName));
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(turn - THostPacer::Clock::now());
            return std::max<long long>(wait.count(), 0);
        };
        m_renderer = std::make_unique<TRenderer>(std::move(browser));
        // Notices are reported under the URL of the slot whose Take built the renderer.
        m_renderer->Notice = [this, url = Slot.Url.Url()](const std::string &Line) {
            TFetchScheduler &fetcher = *m_impl.Fetcher;
            if (fetcher.Error)
                fetcher.Error(url, 0, "", "", Line);
        };
    }
    TRenderRequest request;
    request.Url = Slot.Url.Url();
    request.Html = Slot.Body;
    if (!Slot.ContentType.empty())
        request.ContentType = Slot.ContentType;
    // Credentials go only with the origin they belong to, and only when a name or password is set.
    if (!settings.UserName.empty() || !settings.Password.empty()) {
        request.CredentialsOrigin = settings.CredentialsOrigin.Url();
        request.UserName = settings.UserName;
        request.Password = settings.Password;
    }
    // Clamped to at least 100 ms and at most the time-out: RenderWaitMs 50 with TimeOut 30 waits
    // 100 ms; RenderWaitMs 60000 with TimeOut 20 waits 20000 ms.
    const long long wait = std::min<long long>(std::max(options.RenderWaitMs, 100),
                                               static_cast<long long>(std::max(settings.TimeOut, 1)) * 1000);
    request.Wait = std::chrono::milliseconds(wait);
    // The slot's address is kept until pageBack or Stop, so the slot must outlive the render.
    TFetchSlot *slot = &Slot;
    m_pages.push_back(slot);
    m_renderer->Render(std::move(request),
                       [this, slot](TRenderResult Result) { pageBack(*slot, std::move(Result)); });
    return true;
}

void TPageRender::pageBack(TFetchSlot &Slot, TRenderResult Result) {
    std::erase(m_pages, &Slot);
    if (Result.Ok) {
        Slot.Body = std::move(Result.Html);
        Slot.RequestedLinks = RequestedLinksOf(Result.Requested, Slot.Url.Url());
        Slot.Rendered = true;
        // Ok with an Error means the markup was taken as it stood at that point, which is logged.
        if (!Result.Error.empty() && m_impl.LogsEnabled && m_impl.Fetcher->Log)
            m_impl.Fetcher->Log("page rendered as it was when " + Result.Error + ": " + Slot.Url.Url());
    } else if (!m_impl.Fetcher->StopRequested) {
        error(Slot, "the page's scripts did not run (" + Result.Error + "); its links were read as fetched");
    }
    m_impl.Fetcher->RenderEnded(Slot);
}

void TPageRender::Stop() {
    if (m_renderer)
        m_renderer->Stop();
    // The pages go back as they were fetched; a stopping scan analyses none of them.
    std::vector<TFetchSlot *> pages;
    // Swapped out first, so the member list is already empty while RenderEnded runs.
    pages.swap(m_pages);
    for (TFetchSlot *slot : pages)
        m_impl.Fetcher->RenderEnded(*slot);
}

void TPageRender::ScanEnded() {
    m_renderer.reset();
    m_pages.clear();
    m_missingReported = false;
}
