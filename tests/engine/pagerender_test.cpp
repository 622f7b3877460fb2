// Scans of the scripted site with the pages' scripts run in a headless browser, and
// without: what rendering adds, what it never downloads, its order and its end.
#include "engine/crawl/pagerender.h"
#include "engine/httpscan.h"
#include "net/cookiejar.h"
#include "render/renderer.h"
#include "scanrecorder.h"
#include "support/scriptedsite.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace {

#define SKIP_WITHOUT_BROWSER()                                                                               \
    if (FindRenderer().empty())                                                                              \
    GTEST_SKIP() << "no headless browser installed (apt install chromium-headless-shell)"

struct Scan {
    std::vector<std::string> links;   // "URL from", in the order found
    std::vector<std::string> answer;  // pages, links and errors in order
    std::vector<std::string> reasons; // of the errors
};

Scan scanSite(ScriptedSite &Site, bool Render, int Slots = 6, int Tabs = 2, const std::string &Start = "/",
              int WaitMs = 4000) {
    THttpScan scan;
    ScanRecorder rec(scan);
    Scan result;
    scan.OnPageReceived = [&](THttpScan &, const std::string &, const std::string &Url, const std::string &,
                              const std::string &) { result.answer.push_back("page " + Url); };
    scan.OnError = [&](THttpScan &, const std::string &Url, std::uint32_t, const std::string &,
                       const std::string &Reason) {
        result.answer.push_back("error " + Url + " " + Reason);
        result.reasons.push_back(Reason);
    };
    scan.OnWorking = [&rec](THttpScan &, bool Working) { rec.ended = !Working; };
    scan.OnLinkFound = [&](THttpScan &, const std::string &Url, const std::string &Type,
                           const std::string &From, const std::string &, const std::string &,
                           const std::string &, const std::string &, const std::string &, int, std::string &,
                           char HrefOrSrc, int, bool &) {
        result.links.push_back(Url + " " + From);
        result.answer.push_back("link " + Url + " " + Type + " " + HrefOrSrc + " " + From);
    };
    TCrawlOptions options;
    options.RenderPages = Render;
    options.RenderTabs = Tabs;
    options.RenderWaitMs = WaitMs;
    scan.setCrawlOptions(options);
    scan.setConcurrentDownloads(Slots);
    scan.setDepthSearchLevel(3);
    scan.setRetries(1);
    scan.setFileOfResults("");
    scan.setTypeFilterEnabled(false);
    EXPECT_TRUE(scan.Start(Site.url(Start)));
    EXPECT_TRUE(rec.waitEnd(120));
    return result;
}

std::vector<std::string> unsandboxedNotice() {
    if (::geteuid() != 0)
        return {};
    return {"the page-script browser runs without its sandbox, as this program runs as root"};
}

bool found(const Scan &S, const std::string &Url) {
    return std::any_of(S.links.begin(), S.links.end(),
                       [&](const std::string &l) { return l.rfind(Url + " ", 0) == 0; });
}

TEST(PageRender, LinksThatScriptsMakeAreFoundOnlyWhenRendered) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    const Scan plain = scanSite(site, false);
    const Scan rendered = scanSite(site, true);
    const char *scripted[] = {
        "/files/report-2024.pdf",  "/files/archive.zip",    // written from a JSON index
        "/img/shown-photo1.jpg",   "/img/shown-photo4.jpg", // shown when scrolled to
        "/files/track-one.mp3",    "/files/track-two.ogg",  // buttons from a fetch()
        "/files/busy-written.pdf",                          // on a page that never falls quiet
        "/files/members-only.zip",                          // needs the cookie a script set
    };
    for (const char *path : scripted) {
        EXPECT_TRUE(found(rendered, site.url(path))) << path << " with rendering";
        EXPECT_FALSE(found(plain, site.url(path))) << path << " without";
    }
    // What the page had before its scripts ran is still found.
    for (const char *path : {"/files/static-notes.txt", "/files/before-move.txt", "/landing.html"})
        EXPECT_TRUE(found(rendered, site.url(path))) << path;
    // The photos were named, never downloaded.
    EXPECT_EQ(site.imageRequests.load(), 0);
    // A request the page made is a link of that page.
    EXPECT_NE(std::find(rendered.links.begin(), rendered.links.end(),
                        site.url("/img/shown-photo1.jpg") + " " + site.url("/gallery.html")),
              rendered.links.end());
    // The one error line a scan as root has: the browser's sandbox cannot run as root.
    EXPECT_EQ(rendered.reasons, unsandboxedNotice());
}

TEST(PageRender, TheAnswerKeepsItsOrderWhateverTheTabsAndSlots) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    const Scan single = scanSite(site, true, 1, 1);
    ASSERT_GT(single.answer.size(), 20u);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(scanSite(site, true, 6, 3).answer, single.answer) << "run " << run;
}

TEST(PageRender, APageThatDoesNotLoadInTimeIsReadAsFetched) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    const Scan stalled = scanSite(site, true, 6, 2, "/stalled.html", 1500);
    EXPECT_TRUE(found(stalled, site.url("/files/stalled-static.txt")));
    ASSERT_EQ(stalled.reasons.size(), 1u + unsandboxedNotice().size());
    EXPECT_NE(stalled.reasons.back().find("did not load within 1.5 s"), std::string::npos)
        << stalled.reasons[0];
    EXPECT_NE(stalled.reasons.back().find("read as fetched"), std::string::npos) << stalled.reasons.back();
}

// The browsers this process started that still run.
int browsersOfThisProcess() {
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // "pid (comm) state ppid ..."
        const int close = text.lastIndexOf(')');
        const QStringList rest = text.mid(close + 2).split(' ');
        if (text.contains("(chromium") && rest.size() > 1 && rest[1] == self)
            ++count;
    }
    return count;
}

TEST(PageRender, StopEndsTheBrowserWithinASecond) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    THttpScan scan;
    ScanRecorder rec(scan);
    TCrawlOptions options;
    options.RenderPages = true;
    scan.setCrawlOptions(options);
    scan.setFileOfResults("");
    ASSERT_TRUE(scan.Start(site.url("/busy.html")));
    ASSERT_TRUE(RunUntil([&] { return site.pings.load() > 0; }, 60));
    EXPECT_EQ(browsersOfThisProcess(), 1);
    const auto asked = std::chrono::steady_clock::now();
    scan.Stop();
    EXPECT_TRUE(RunUntil([] { return browsersOfThisProcess() == 0; }, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_TRUE(rec.waitEnd(30));
}

// The tab sends the site's agent, the cookies only to their own host and the credentials
// to the site's origin.
TEST(PageRender, AgentCookiesAndCredentialsGoOnlyWhereTheyBelong) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    // Another origin on the same host (a page's scripts may not reach another local
    // address at all: the browser refuses that itself).
    ScriptedSite other;
    THttpScan scan;
    ScanRecorder rec(scan);
    std::vector<std::string> links;
    scan.OnLinkFound = [&](THttpScan &, const std::string &Url, const std::string &, const std::string &,
                           const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &, int, std::string &, char, int,
                           bool &) { links.push_back(Url); };
    TCrawlOptions options;
    options.RenderPages = true;
    options.RenderWaitMs = 4000;
    auto jar = std::make_shared<CookieJar>();
    jar->Lines = {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tA-only",
                  "127.0.0.2\tFALSE\t/\tFALSE\t0\tstranger\tB-only"};
    options.Cookies = jar;
    scan.setCrawlOptions(options);
    scan.setAgent("LinkharborTest/1.0");
    scan.setUserName(ScriptedSite::PrivateUser);
    scan.setPassword(ScriptedSite::PrivatePassword);
    scan.setDepthSearchLevel(1);
    scan.setFileOfResults("");
    ASSERT_TRUE(scan.Start(site.url("/crosssite.html?other=") + other.url("")));
    ASSERT_TRUE(rec.waitEnd(120));

    EXPECT_NE(std::find(links.begin(), links.end(), site.url("/files/private-report.pdf")), links.end())
        << "the tab did not sign in to the site";
    const auto carried = site.carried();
    const auto sent = [&](const std::string &Line) {
        return std::find(carried.begin(), carried.end(), Line) != carried.end();
    };
    EXPECT_TRUE(sent("/private/list.json cookie=session=A-only auth=Basic dXNlcjpzZWNyZXQ="));
    // Outside the protection space no credentials go, asked or not.
    EXPECT_TRUE(sent("/api/probe cookie=session=A-only auth="));
    for (const std::string &line : carried)
        EXPECT_EQ(line.find("B-only"), std::string::npos) << line;
    for (const std::string &agent : site.agents())
        EXPECT_EQ(agent, "LinkharborTest/1.0");
    // The browser itself keeps a page's scripts from other local origins; should one get
    // through, it is given no credentials (AnswerChallenge is tested on its own).
    for (const std::string &line : other.carried())
        EXPECT_TRUE(line.ends_with(" auth=")) << line;
}

// The politeness delay holds the tab's requests too: each request to the host, the scan's or
// the page's own, starts a delay after the one before it.
TEST(PageRender, TheTabsRequestsKeepThePolitenessDelay) {
    SKIP_WITHOUT_BROWSER();
    ScriptedSite site;
    THttpScan scan;
    ScanRecorder rec(scan);
    TCrawlOptions options;
    options.RenderPages = true;
    options.DelayMs = 400;
    scan.setCrawlOptions(options);
    scan.setDepthSearchLevel(1);
    scan.setFileOfResults("");
    ASSERT_TRUE(scan.Start(site.url("/crosssite.html")));
    ASSERT_TRUE(rec.waitEnd(120));
    const auto arrivals = site.arrivals();
    ASSERT_GE(arrivals.size(), 3u); // the page, then its scripts' two requests
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::milliseconds(350)) << "request " << i;
}

TEST(RequestedLinksOf, KeepsWhatThePageShowedOrNamedAsAFile) {
    const std::vector<TRequestedUrl> requested = {
        {"http://h/page.html", "Document"}, // the page itself
        {"http://h/b.jpg", "Image"},
        {"http://h/api/list", "XHR"}, // no file name: no link
        {"http://h/data/list.zip?x=1", "Fetch"},
        {"http://h/a.jpg", "Image"},
        {"http://h/b.jpg", "Image"},   // twice
        {"http://h/next", "Document"}, // where a script sent the page
        {"http://h/font", "Font"},
        {"http://h.example/", "Script"},
    };
    EXPECT_EQ(RequestedLinksOf(requested, "http://h/page.html"),
              (std::vector<std::string>{"http://h/a.jpg", "http://h/b.jpg", "http://h/data/list.zip?x=1",
                                        "http://h/font", "http://h/next"}));
}

} // namespace
