/*
 * Drives a real headless browser through TRenderer against ScriptedSite, a local site whose pages
 * use scripts, timers, lazy images, navigation and cookies. Each test fetches the page itself and
 * hands its URL and HTML to Render. It then runs the event loop through RunUntil until the
 * callback delivers a TRenderResult. Checks cover the final document, the recorded requests and
 * the counters the site keeps. Tests that need the browser skip when FindRenderer finds none; the
 * missing-browser test always runs.
 */
#include "render/renderer.h"
#include "support/rununtil.h"
#include "support/scriptedsite.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// The if has neither braces nor a closing semicolon, so the caller's semicolon ends the skip
// statement.
#define SKIP_WITHOUT_BROWSER()                                                                               \
    if (FindRenderer().empty())                                                                              \
    GTEST_SKIP() << "no headless browser installed (apt install chromium-headless-shell)"

// Fetches with a client of its own. A failed request or any status other than 200 gives an empty
// string, and Render then receives that as the page's HTML.
std::string fetchPage(ScriptedSite &Site, const std::string &Path) {
    httplib::Client client(Site.server().host(), Site.server().port());
    auto result = client.Get(Path);
    return result && result->status == 200 ? result->body : std::string();
}

// Renders one page of the site and waits for its result.
TRenderResult render(TRenderer &Renderer, ScriptedSite &Site, const std::string &Path,
                     std::chrono::milliseconds Wait = std::chrono::seconds(10)) {
    TRenderRequest request;
    request.Url = Site.url(Path);
    // The HTML fetched here is what the browser is given, which lets
    // ScriptsWriteTheirLinksIntoTheDocument expect the site to serve each page once.
    request.Html = fetchPage(Site, Path);
    request.Wait = Wait;
    std::optional<TRenderResult> result;
    // The callback fires later from the event loop, so its result is stored in an optional.
    // RunUntil keeps pumping events until that optional is set or the limit of 60 runs out.
    Renderer.Render(request, [&](TRenderResult Result) { result = std::move(Result); });
    EXPECT_TRUE(RunUntil([&] { return result.has_value(); }, 60)) << Path;
    // On timeout the EXPECT above has already failed. A default result is returned so the caller's
    // ASSERT on Ok fails too, instead of reading an empty optional.
    return result.value_or(TRenderResult{});
}

// True when any recorded request's URL contains Part; an empty Type matches every resource type.
bool hasRequest(const TRenderResult &Result, const std::string &Part, const std::string &Type = {}) {
    return std::any_of(Result.Requested.begin(), Result.Requested.end(), [&](const TRequestedUrl &r) {
        return r.Url.find(Part) != std::string::npos && (Type.empty() || r.Type == Type);
    });
}

TEST(Renderer, ScriptsWriteTheirLinksIntoTheDocument) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    const TRenderResult json = render(renderer, site, "/jsonlinks.html");
    ASSERT_TRUE(json.Ok) << json.Error;
    EXPECT_NE(json.Html.find("files/report-2024.pdf"), std::string::npos);
    EXPECT_NE(json.Html.find("files/archive.zip"), std::string::npos);
    // The links come from a script reading index.json, so that XHR must appear among the recorded
    // requests.
    EXPECT_TRUE(hasRequest(json, "/index.json", "XHR"));

    const TRenderResult buttons = render(renderer, site, "/buttons.html");
    ASSERT_TRUE(buttons.Ok) << buttons.Error;
    EXPECT_NE(buttons.Html.find("files/track-two.ogg"), std::string::npos);
    // The page was served from what the scan fetched: the server saw each page once.
    const auto pages = site.pagesServed();
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "/jsonlinks.html"), 1);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "/buttons.html"), 1);
}

// The page is not done while a timer it set waits to write its links, even with the network
// quiet; a timer that sets itself again and again does not hold the page up; and the watch
// over the timers leaves no trace in the document.
TEST(Renderer, ThePageIsWaitedForWhileItsTimerRuns) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    const auto started = std::chrono::steady_clock::now();
    const TRenderResult late = render(renderer, site, "/latetimer.html");
    ASSERT_TRUE(late.Ok) << late.Error;
    EXPECT_NE(late.Html.find("href=\"files/after-a-second.pdf\""), std::string::npos);
    EXPECT_TRUE(late.Error.empty()) << late.Error;
    EXPECT_EQ(late.Html.find("linkharbor:timers"), std::string::npos);
    // The bound of 8 seconds is below the default wait of 10. A page whose self-renewing timer
    // held it until the wait ran out would therefore fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST(Renderer, ScrollingWakesLazyImagesWhichAreRecordedButNotDownloaded) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    const TRenderResult gallery = render(renderer, site, "/gallery.html");
    ASSERT_TRUE(gallery.Ok) << gallery.Error;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "img/shown-photo" + std::to_string(i) + ".jpg";
        EXPECT_TRUE(hasRequest(gallery, name, "Image")) << name;
        EXPECT_NE(gallery.Html.find(name), std::string::npos) << name;
    }
    // The images show up in Requested and in the document, yet the site counts no image request at
    // all.
    EXPECT_EQ(site.imageRequests.load(), 0);
}

TEST(Renderer, ANeverQuietPageIsTakenWhenItsWaitIsOver) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    const auto started = std::chrono::steady_clock::now();
    // With a 2000 ms wait, a page that never falls quiet is returned only after the full wait. It
    // still comes back Ok, with a note in Error.
    const TRenderResult busy = render(renderer, site, "/busy.html", std::chrono::milliseconds(2000));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(busy.Ok) << busy.Error;
    EXPECT_NE(busy.Html.find("href=\"files/busy-written.pdf\""), std::string::npos);
    EXPECT_NE(busy.Error.find("did not fall quiet"), std::string::npos) << busy.Error;
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    // More than three pings shows the page kept calling the server during the wait.
    EXPECT_GT(site.pings.load(), 3);
}

TEST(Renderer, ANavigationAwayIsRecordedAndTheDocumentStays) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    const TRenderResult moved = render(renderer, site, "/navigate.html");
    ASSERT_TRUE(moved.Ok) << moved.Error;
    // The move appears as a Document request, but the HTML is still the first page's: its link is
    // there and the landing page's link is not.
    EXPECT_TRUE(hasRequest(moved, "/landing.html", "Document"));
    EXPECT_NE(moved.Html.find("files/before-move.txt"), std::string::npos);
    EXPECT_EQ(moved.Html.find("landing-file.pdf"), std::string::npos);
}

TEST(Renderer, ACookieAScriptSetReachesALaterPage) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    ASSERT_TRUE(render(renderer, site, "/setcookie.html").Ok);
    // Both pages run in the same renderer, so the cookie the first page's script set is present
    // for the second.
    const TRenderResult members = render(renderer, site, "/needscookie.html");
    ASSERT_TRUE(members.Ok) << members.Error;
    EXPECT_NE(members.Html.find("files/members-only.zip"), std::string::npos);
    // A new browser (a new scan) starts without it.
    TRenderer fresh({});
    const TRenderResult stranger = render(fresh, site, "/needscookie.html");
    ASSERT_TRUE(stranger.Ok) << stranger.Error;
    EXPECT_EQ(stranger.Html.find("files/members-only.zip"), std::string::npos);
}

TEST(Renderer, AMissingBrowserFailsEveryPageWithTheAdvice) {
    // No skip here: the program path is made not to exist, so no browser is needed.
    ScriptedSite site;
    TRendererSettings settings;
    settings.Program = "/nonexistent/chromium-headless-shell";
    TRenderer renderer(settings);
    const TRenderResult result = render(renderer, site, "/index.html");
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find("/nonexistent/chromium-headless-shell"), std::string::npos) << result.Error;
}

TEST(Renderer, StopEndsTheBrowserAndItsProfile) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    TRenderer renderer({});
    bool called = false;
    TRenderRequest request;
    request.Url = site.url("/busy.html");
    request.Html = fetchPage(site, "/busy.html");
    renderer.Render(request, [&](TRenderResult) { called = true; });
    // Waits until the browser process exists and the busy page has pinged the site, so Stop meets
    // a render in progress.
    ASSERT_TRUE(RunUntil([&] { return renderer.BrowserPid() != 0 && site.pings.load() > 0; }, 30));
    const qint64 pid = renderer.BrowserPid();
    const auto started = std::chrono::steady_clock::now();
    renderer.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // kill with signal 0 only checks whether the process exists; a nonzero return means it is
    // gone.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the browser still runs";
    // A condition that never holds makes RunUntil simply run the event loop for a while. That
    // gives a late callback the chance to fire, which it must not.
    RunUntil([] { return false; }, 1);
    EXPECT_FALSE(called);
}

} // namespace
