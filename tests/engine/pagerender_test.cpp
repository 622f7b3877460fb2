// Scans of the scripted site with the pages' scripts run in a headless browser, and
// without: what rendering adds, what it never downloads, its order and its end.
#include "engine/crawl/pagerender.h"
#include "engine/httpscan.h"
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
