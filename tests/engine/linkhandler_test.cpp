#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/linkhandler.h"
#include "engine/crawl/pageanalysis.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct LinkEvent {
    std::string url, type, from, host, path, pathWithFile, fileName, extra;
    int port = 0;
    char hrefOrSrc = 0;
};

// An engine with a started-looking scan (its starting URL cracked) and a page slot, and
// the link events written down.
struct LinkFixture {
    THttpScan scan;
    TImpl &impl = scan.Impl();
    TFetchSlot slot;
    TCrackUrl scratch;
    std::vector<LinkEvent> events;
    std::string writeToFile = "x"; // what the handler leaves in WriteToFile
    bool follow = true;            // what the handler leaves in FollowIfHtmlLink

    explicit LinkFixture(const std::string &start = "http://h.com/",
                         const std::string &page = "http://h.com/d/p.html", int depth = 1) {
        scan.OnLinkFound = [this](THttpScan &, const std::string &UrlFound, const std::string &TypeLink,
                                  const std::string &FromUrl, const std::string &HostName,
                                  const std::string &UrlPath, const std::string &UrlPathWithFile,
                                  const std::string &FileName, const std::string &ExtraInfos, int Port,
                                  std::string &WriteToFile, char HrefOrSrc, int, bool &FollowIfHtmlLink) {
            events.push_back({UrlFound, TypeLink, FromUrl, HostName, UrlPath, UrlPathWithFile, FileName,
                              ExtraInfos, Port, HrefOrSrc});
            EXPECT_EQ(WriteToFile, "x");
            EXPECT_TRUE(FollowIfHtmlLink);
            WriteToFile = writeToFile;
            FollowIfHtmlLink = follow;
        };
        impl.StartUrl.Crack(start);
        slot.Url.Crack(page);
        slot.Depth = depth;
        slot.Sender = &scan;
    }

    void handle(const std::string &link, char kind = MarkHref) {
        HandleLink(impl, link, kind, 0, slot, scratch);
    }

    std::vector<std::string> reported() const {
        std::vector<std::string> urls;
        for (const LinkEvent &e : events)
            urls.push_back(e.url);
        return urls;
    }
    std::vector<std::string> queued() {
        std::vector<std::string> urls;
        for (int i = 0; i < impl.Fetcher->Queue.Count(); ++i)
            urls.emplace_back(impl.Fetcher->Queue.Url(i));
        return urls;
    }
};

using Urls = std::vector<std::string>;

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(HandleLink, ReportsHttpLinkWithItsParts) {
    LinkFixture f;
    f.handle("../files/a.zip?v=1", MarkSrc); // a query: a page
    f.handle("/d/b.ZIP");
    f.handle("http://h.com/c.pdf");
    ASSERT_EQ(f.events.size(), 3u);
    const LinkEvent &q = f.events[0];
    EXPECT_EQ(q.url, "http://h.com/files/a.zip?v=1");
    EXPECT_EQ(q.type, "htm");
    EXPECT_EQ(q.hrefOrSrc, 'S');
    EXPECT_EQ(q.extra, "?v=1");
    const LinkEvent &z = f.events[1];
    EXPECT_EQ(z.url, "http://h.com/d/b.ZIP");
    EXPECT_EQ(z.type, "zip");
    EXPECT_EQ(z.from, "http://h.com/d/p.html");
    EXPECT_EQ(z.host, "h.com");
    EXPECT_EQ(z.path, "/d/b.ZIP/"); // the whole path, file name included, and one more "/"
    EXPECT_EQ(z.pathWithFile, "/d/b.ZIP");
    EXPECT_EQ(z.fileName, "b.ZIP");
    EXPECT_EQ(z.port, 80);
    EXPECT_EQ(z.hrefOrSrc, 'H');
    EXPECT_EQ(f.events[2].path, "//"); // a link at the root of its site
    EXPECT_EQ(f.queued(), (Urls{"http://h.com/files/a.zip?v=1"}));
}

TEST(HandleLink, MailCallAndFtpAreReportedWithoutPartsAndNotFollowed) {
    LinkFixture f;
    f.handle("mailto:joe@x.com?subject=hi");
    f.handle("CALLTO:+49123");
    f.handle("ftp://files.h.com/pub/a.zip");
    f.handle("ftp://files.h.com/pub/"); // a page of scheme ftp: reported, never queued
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[0].url, "joe@x.com");
    EXPECT_EQ(f.events[0].type, "mail");
    EXPECT_EQ(f.events[1].url, "+49123");
    EXPECT_EQ(f.events[1].type, "call");
    EXPECT_EQ(f.events[2].type, "zip");
    EXPECT_EQ(f.events[3].type, "htm");
    for (const LinkEvent &e : f.events) {
        EXPECT_EQ(e.host + e.path + e.pathWithFile + e.fileName + e.extra, "") << e.url;
        EXPECT_EQ(e.port, 0) << e.url;
    }
    EXPECT_TRUE(f.queued().empty());
}

TEST(HandleLink, EachUrlOncePerScan) {
    LinkFixture f;
    f.handle("a.html");
    f.handle("a.html#part");           // the "#" part is cut
    f.handle("A.HTML");                // letter case of the path
    f.handle("http://H.COM/d/a.html"); // letter case of the host
    f.handle("HTTP://h.com/d/x.zip");  // capitals in the scheme: taken as written
    f.handle("http://localhost/x");    // no "." anywhere: dropped
    f.handle("http://h.com/file.");    // ends in ".": dropped
    EXPECT_EQ(f.reported(), (Urls{"http://h.com/d/a.html", "HTTP://h.com/d/x.zip"}));
    // A dropped link is not remembered; a handled one is, even when not followed.
    f.follow = false;
    f.handle("b.html");
    f.handle("b.html");
    EXPECT_EQ(f.reported().size(), 3u);
    EXPECT_EQ(f.queued(), (Urls{"http://h.com/d/a.html"}));
}

TEST(HandleLink, KeywordFilterAndLimiter) {
    struct Case {
        const char *name;
        bool filterOn;
        const char *filter; // nullptr: the engine's initial list
        bool limiterOn;
        const char *limiter;
        Urls reported;
    } cases[] = {
        {"initial filter", true, nullptr, false, "", {"http://h.com/d/a.zip", "http://h.com/d/B.zip"}},
        {"filter off",
         false,
         nullptr,
         false,
         "",
         {"http://h.com/static/x.zip", "http://h.com/d/a.zip", "http://h.com/d/B.zip",
          "http://h.com/d/CountMe.zip"}},
        {"empty filter",
         true,
         "",
         false,
         "",
         {"http://h.com/static/x.zip", "http://h.com/d/a.zip", "http://h.com/d/B.zip",
          "http://h.com/d/CountMe.zip"}},
        {"limiter",
         false,
         nullptr,
         true,
         "b.zip\nSTATIC",
         {"http://h.com/static/x.zip", "http://h.com/d/B.zip"}},
        {"empty limiter",
         false,
         nullptr,
         true,
         "",
         {"http://h.com/static/x.zip", "http://h.com/d/a.zip", "http://h.com/d/B.zip",
          "http://h.com/d/CountMe.zip"}},
    };
    for (const Case &c : cases) {
        LinkFixture f;
        f.scan.setKeywordsFilterEnabled(c.filterOn);
        if (c.filter)
            f.scan.SetKeywordsFilter(c.filter);
        f.scan.setKeywordsLimiterEnabled(c.limiterOn);
        f.scan.SetKeywordsLimiter(c.limiter);
        for (const char *link : {"/static/x.zip", "a.zip", "B.zip", "CountMe.zip"})
            f.handle(link);
        EXPECT_EQ(f.reported(), c.reported) << c.name;
    }
}

TEST(HandleLink, ScopeSettings) {
    struct Case {
        const char *name;
        TLinkScan scan;
        TLinkReport report;
        const char *start;
        const char *page;
        Urls reported;
        Urls queued;
    } cases[] = {
        {"all",
         scanAllLinks,
         reportAllLinks,
         "http://h.com/d/",
         "http://h.com/d/p.html",
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"},
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"}},
        {"initial site",
         scanInitialSite,
         reportAllLinks,
         "http://h.com/d/",
         "http://h.com/d/p.html",
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"},
         {"http://h.com/d/e/y.html", "http://h.com/z.html"}}, // the host's letter case counts
        {"initial path, directory",
         scanInitialPath,
         reportAllLinks,
         "http://h.com/d/",
         "http://h.com/d/p.html",
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"},
         {"http://h.com/d/e/y.html"}},
        {"initial path, file",
         scanInitialPath,
         reportAllLinks,
         "http://h.com/d/e/y.html",
         "http://h.com/d/p.html",
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"},
         {"http://h.com/d/e/y.html"}},
        {"report site",
         scanAllLinks,
         reportCurrentSiteLinks,
         "http://h.com/",
         "http://h.com/d/p.html",
         {"http://h.com/d/e/y.html", "http://h.com/z.html"},
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"}},
        {"report page path",
         scanAllLinks,
         reportCurrentPathLinks,
         "http://h.com/",
         "http://h.com/d/e/",
         {"http://h.com/d/e/y.html"},
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"}},
        // The path of a page whose last segment holds a "." is the whole path.
        {"report file page path",
         scanAllLinks,
         reportCurrentPathLinks,
         "http://h.com/",
         "http://h.com/d/e/p.html",
         {},
         {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html", "http://H.com/d/w.html"}},
    };
    for (const Case &c : cases) {
        LinkFixture f(c.start, c.page);
        f.scan.setLinkScan(c.scan);
        f.scan.setLinkReport(c.report);
        for (const char *link : {"http://o.com/x.html", "http://h.com/d/e/y.html", "http://h.com/z.html",
                                 "http://H.com/d/w.html"})
            f.handle(link);
        EXPECT_EQ(f.reported(), c.reported) << c.name;
        EXPECT_EQ(f.queued(), c.queued) << c.name;
    }
}

TEST(HandleLink, TypeFilterHidesEventsButNotFollowingOrResultLines) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("results.txt").toStdString();
    LinkFixture f;
    f.impl.ResultsFile.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    f.impl.ResultsFileOpen = true;
    f.scan.setTypeFilterEnabled(true);
    f.scan.SetTypeFilter("ZIP\ngif");
    f.handle("a.html");
    f.handle("b.zip");
    f.handle("c.pdf");
    f.impl.ResultsFile.close();
    EXPECT_EQ(f.reported(), (Urls{"http://h.com/d/b.zip"}));
    EXPECT_EQ(f.queued(), (Urls{"http://h.com/d/a.html"}));
    EXPECT_EQ(readFile(path), "\"htm\";\"http://h.com/d/a.html\"\r\n"
                              "\"zip\";\"http://h.com/d/b.zip\"\r\n"
                              "\"pdf\";\"http://h.com/d/c.pdf\"\r\n");
}

// Scripts, style sheets and fonts are files of their own types: reported when the crawl
// option asks for them or, with the type filter on, when the filter names them; never
// queued as pages; in the visited list either way, so a page that repeats them costs
// nothing more.
TEST(HandleLink, WebPagePartsAreReportedOnlyWhenAskedForAndNeverFollowed) {
    const struct {
        const char *name;
        bool option;
        const char *filter; // nullptr: filter off
        Urls reported;
    } cases[] = {
        {"off by default", false, nullptr, {"http://h.com/d/a.zip", "http://h.com/d/page.html"}},
        {"the option",
         true,
         nullptr,
         {"http://h.com/d/app.js", "http://h.com/d/site.css", "http://h.com/d/font.woff2",
          "http://h.com/d/a.zip", "http://h.com/d/page.html"}},
        {"named by the filter", false, "js\nzip", {"http://h.com/d/app.js", "http://h.com/d/a.zip"}},
        {"the filter decides over the option", true, "zip", {"http://h.com/d/a.zip"}},
    };
    for (const auto &c : cases) {
        LinkFixture f;
        TCrawlOptions options;
        options.WebPageParts = c.option;
        f.scan.setCrawlOptions(options);
        if (c.filter) {
            f.scan.setTypeFilterEnabled(true);
            f.scan.SetTypeFilter(c.filter);
        }
        for (const char *link : {"app.js", "site.css", "font.woff2", "a.zip", "page.html"})
            f.handle(link);
        EXPECT_EQ(f.reported(), c.reported) << c.name;
        EXPECT_EQ(f.queued(), (Urls{"http://h.com/d/page.html"})) << c.name;
        int index = -1;
        EXPECT_TRUE(f.impl.Visited.FindOrInsert("http://h.com/d/app.js", false, index)) << c.name;
        EXPECT_FALSE(f.impl.Visited.IsPage(index)) << c.name;
    }
}

TEST(HandleLink, HandlerDecidesResultLineAndFollowing) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("results.txt").toStdString();
    LinkFixture f;
    f.impl.ResultsFile.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    f.impl.ResultsFileOpen = true;
    f.writeToFile = "";
    f.handle("a.html"); // no line
    f.writeToFile = "my own line";
    f.follow = false;
    f.handle("b.html"); // replaced line, not followed
    f.writeToFile = "x";
    f.follow = true;
    f.handle("c.html");
    f.handle("b.html"); // handled already
    f.impl.ResultsFile.close();
    EXPECT_EQ(readFile(path), "my own line\r\n\"htm\";\"http://h.com/d/c.html\"\r\n");
    EXPECT_EQ(f.queued(), (Urls{"http://h.com/d/a.html", "http://h.com/d/c.html"}));
    EXPECT_EQ(f.reported().size(), 3u);
}

TEST(HandleLink, FailedResultsWriteClosesTheFileAndIsReportedOnce) {
    LinkFixture f;
    std::vector<std::string> errors;
    f.scan.OnError = [&errors](THttpScan &, const std::string &Url, std::uint32_t Code,
                               const std::string &Message, const std::string &) {
        errors.push_back(Url + "|" + std::to_string(Code) + "|" + Message);
    };
    f.scan.setFileOfResults("/dev/full");
    f.impl.ResultsFile.open("/dev/full", std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.impl.ResultsFile.is_open());
    f.impl.ResultsFileOpen = true;
    // Enough lines to fill the stream's buffer several times.
    for (int i = 0; i < 2000; ++i)
        f.handle("file" + std::to_string(i) + ".zip");
    EXPECT_EQ(f.events.size(), 2000u); // the scan goes on
    EXPECT_EQ(errors, (Urls{"/dev/full|0|unable to write file: /dev/full"}));
    EXPECT_FALSE(f.impl.ResultsFileOpen);
    EXPECT_FALSE(f.impl.ResultsFile.is_open());
    EXPECT_EQ(f.impl.Fetcher->ErrorCount, 1);
}

TEST(HandleLink, RobotsOfANewHostOnceWithinFollowScope) {
    LinkFixture f("http://h.com/", "http://h.com/d/p.html", 3); // at the depth limit
    f.scan.setSeekRobotsTxt(true);
    f.scan.setLinkScan(scanInitialSite);
    f.handle("http://o.com/a.zip");  // not a page: the host is met, no robots request
    f.handle("http://o.com/p.html"); // the host is no longer new
    f.handle("a.html");              // first page link of h.com: robots, link itself too deep
    f.handle("b.html");
    f.handle("https://s.h.com:8443/x/y.html"); // outside the follow scope: nothing
    EXPECT_EQ(f.queued(), (Urls{"http://h.com/robots.txt"}));
    const TUrlObject &robots = f.impl.Fetcher->Queue.Object(0);
    EXPECT_EQ(robots.Depth, 4);
    EXPECT_EQ(robots.RetryCount, f.scan.Retries()); // a failed robots file is not retried
    EXPECT_EQ(robots.Referrer, "");

    LinkFixture g("http://127.0.0.1:8080/", "http://127.0.0.1:8080/p.html");
    g.scan.setSeekRobotsTxt(true);
    g.handle("https://127.0.0.1:8443/a.html"); // the robots file of that server: scheme and port kept
    EXPECT_EQ(g.queued(), (Urls{"https://127.0.0.1:8443/robots.txt", "https://127.0.0.1:8443/a.html"}));
}

TEST(HandleLink, DepthAndQueueLimits) {
    LinkFixture deep("http://h.com/", "http://h.com/p.html", 3);
    deep.handle("a.html");
    EXPECT_EQ(deep.reported().size(), 1u);
    EXPECT_TRUE(deep.queued().empty());  // a page at DepthSearchLevel: reported, not queued
    EXPECT_EQ(deep.impl.NotFollowed, 0); // and not for want of room in the queue

    LinkFixture f("http://h.com/", "http://h.com/p.html", 2);
    f.scan.setMaxQueueSize(10);
    for (int i = 0; i < 50; ++i) {
        std::string name = "p";
        name.append(std::to_string(i)).append(".html");
        f.handle(name);
    }
    EXPECT_EQ(f.reported().size(), 50u);
    EXPECT_EQ(f.queued().size(), 10u);
    EXPECT_EQ(f.impl.NotFollowed, 40);
    EXPECT_EQ(f.impl.Fetcher->Queue.Object(0).Depth, 3);
    EXPECT_EQ(f.impl.Fetcher->Queue.Object(0).Referrer, "http://h.com/p.html");
    // Even once the queue drains, the links seen are not queued again.
    f.impl.Fetcher->Queue.Clear();
    f.handle("p20.html");
    EXPECT_TRUE(f.queued().empty());
    EXPECT_EQ(f.impl.NotFollowed, 40); // a link is counted once
}

// A closing parenthesis is part of many real addresses (/wiki/Name_(thing)).
TEST(HandleLink, ClosingParenthesisIsKept) {
    LinkFixture f;
    f.handle("http://h.com/a.html)");
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].url, "http://h.com/a.html)");
    EXPECT_EQ(f.events[0].fileName, "a.html)");
}
