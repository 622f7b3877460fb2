#include "engine/crawl/appstate.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/pageanalysis.h"
#include "engine/crawl/pageparser.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"

#include "support/localserver.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An engine whose events are written down as short texts, and a page slot filled by hand.
struct PageFixture {
    THttpScan scan;
    TFetchSlot slot;
    std::vector<std::string> events;
    std::vector<std::string> froms; // FromUrl of each link event

    PageFixture() {
        scan.OnPageReceived = [this](THttpScan &, const std::string &, const std::string &Url,
                                     const std::string &,
                                     const std::string &) { events.push_back("page " + Url); };
        scan.OnMetaTag = [this](THttpScan &, const std::string &, const std::string &,
                                const std::string &Type, const std::string &A1, const std::string &V1,
                                const std::string &A2, const std::string &V2, const std::string &A3,
                                const std::string &V3) {
            events.push_back("meta " + Type + " " + A1 + "=" + V1 + " " + A2 + "=" + V2 + " " + A3 + "=" +
                             V3);
        };
        scan.OnLinkFound = [this](THttpScan &, const std::string &UrlFound, const std::string &TypeLink,
                                  const std::string &FromUrl, const std::string &, const std::string &,
                                  const std::string &, const std::string &, const std::string &, int,
                                  std::string &, char HrefOrSrc, int, bool &) {
            events.push_back(std::string(1, HrefOrSrc) + " " + TypeLink + " " + UrlFound);
            froms.push_back(FromUrl);
        };
        scan.Impl().StartUrl.Crack("http://h.com/");
        slot.Sender = &scan;
    }

    void analyse(const std::string &body, const std::string &url = "http://h.com/d/p.html", int depth = 1) {
        slot.Url.Crack(url);
        slot.Body = body;
        slot.Depth = depth;
        slot.Referrer = "http://h.com/";
        AnalysePage(scan.Impl(), slot);
    }

    std::vector<std::string> links() const {
        std::vector<std::string> result;
        for (const std::string &e : events)
            if (!e.starts_with("page ") && !e.starts_with("meta "))
                result.push_back(e);
        return result;
    }

    TUrlInQueue &queue() { return scan.Impl().Fetcher->Queue; }
};

using Links = std::vector<std::string>;

} // namespace

TEST(AnalysePage, LinkValuesFromSmallPages) {
    struct Case {
        const char *name;
        const char *body;
        bool allowRedirect;
        Links links;
    } cases[] = {
        {"double quotes", "<a href=\"a.html\">x</a>", true, {"H htm http://h.com/d/a.html"}},
        {"single quotes", "<a href='a.html'>x</a>", true, {"H htm http://h.com/d/a.html"}},
        {"no quotes", "<a href=a.html>x</a>", true, {"H htm http://h.com/d/a.html"}},
        {"blanks around =", "<a href = \"a.html\">x</a>", true, {"H htm http://h.com/d/a.html"}},
        {"line break before HREF", "<a\nhref=\"a.html\">x</a>", true, {"H htm http://h.com/d/a.html"}},
        {"line break inside the tag",
         "<a class=\"c\"\n href=\"a.html\">x</a>",
         true,
         {"H htm http://h.com/d/a.html"}},
        {"SRC", "<img src=\"i.gif\">", true, {"S gif http://h.com/d/i.gif"}},
        {"openWin", "<a href=\"javascript:openWin('w.html','x')\">", true, {"H htm http://h.com/d/w.html"}},
        {"OPENWIN call", "<script>OpenWin( \"o.html\")</script>", true, {"H htm http://h.com/d/o.html"}},
        {"top.window", "<a href=\"javascript:TOP.Window.open('w.html')\">", true, {}},
        {"&amp;", "<a href=\"q.php?a=1&amp;b=2\">", true, {"H htm http://h.com/d/q.php?a=1&b=2"}},
        {"OPTION VALUE",
         "<select><option value=\"/f/a.zip\">A</option><option value=\"plain\">B</option>",
         true,
         {"  zip http://h.com/f/a.zip"}},
        {"location assignment",
         "<script>document.location=\"n.html\";</script>",
         true,
         {"  htm http://h.com/d/n.html"}},
        {"location.replace",
         "<script> location.replace(\"r.html\")</script>",
         true,
         {"  htm http://h.com/d/r.html"}},
        {"location without AllowRedirect", "<script>document.location=\"n.html\";</script>", false, {}},
        {"two absolute URLs",
         "<a href=\"http://a.com/x.html,http://b.com/y.html\">",
         true,
         {"H htm http://a.com/x.html", "H htm http://b.com/y.html"}},
        {"relative address with a comma", "<a href=\"a.html,b.html\">", true, {"H htm http://h.com/d/a.html,b.html"}},
        {"true", "<a href=\"true\">", true, {}},
        {"fragment and case duplicates",
         "<a href=\"a.html#1\"><a href=\"a.html#2\"><a href=\"A.HTML\">",
         true,
         {"H htm http://h.com/d/a.html"}},
        {"mailto and callto",
         "<a href=\"mailto:j@x.com?s=1\"><a href=\"callto:123\">",
         true,
         {"H mail j@x.com", "H call 123"}},
        {"empty value", "<a href=\"\">", true, {}},
        {"a > in the value is part of it", "<a href=\"a.html>b\">", true, {"H htm http://h.com/d/a.html>b"}},
        {"unterminated", "<a href=\"a.html", true, {}},
    };
    for (const Case &c : cases) {
        PageFixture f;
        f.scan.setAllowRedirect(c.allowRedirect);
        f.analyse(c.body);
        EXPECT_EQ(f.links(), c.links) << c.name;
    }
}

// The scan skips a link text it handled before only where the text resolves alike: the
// same relative text in another folder, a query against another page, and every text of
// a new scan are handled again.
TEST(AnalysePage, RepeatedLinkTextsAreHandledWhereverTheyResolveElsewhere) {
    PageFixture f;
    const std::string body = "<a href=x.html><a href=?q=1><a href=/root.html><a href=http://o.com/abs.html>";
    f.analyse(body, "http://h.com/a/p.html");
    f.analyse(body, "http://h.com/a/other.html"); // same folder: only the query is new
    f.analyse(body, "http://h.com/b/p.html");     // another folder
    f.analyse("<base href=\"http://h.com/c/\"><a href=x.html>", "http://h.com/a/p.html");
    EXPECT_EQ(f.links(), (Links{"H htm http://h.com/a/x.html", "H htm http://h.com/a/p.html?q=1",
                                "H htm http://h.com/root.html", "H htm http://o.com/abs.html",
                                "H htm http://h.com/a/other.html?q=1", "H htm http://h.com/b/x.html",
                                "H htm http://h.com/b/p.html?q=1", "  htm http://h.com/c/", "H htm http://h.com/c/x.html"}));
    // A new scan empties the visited list: every link is new again.
    f.scan.Impl().Visited.Clear();
    f.events.clear();
    f.analyse(body, "http://h.com/a/p.html");
    EXPECT_EQ(f.links().size(), 4u);
}

// A page read ahead on the parser's thread gives the events of a page read at its turn,
// base address, mail links and links that do not resolve included.
TEST(AnalysePage, ReadAheadGivesTheSameEvents) {
    const std::string body =
        "<html><head><title>T</title></head><a href=a.html><a href=\"mailto:x@y.z?s=1\"><img src='i.png'>"
        "<base href=\"http://h.com/base/\"><a href=b.html><a href=\"../up.zip\"><a href=\"http://[bad/x.html\">"
        "<script>location='/moved.html'</script>";
    PageFixture inline_;
    inline_.analyse(body);
    PageFixture ahead;
    ahead.slot.Url.Crack("http://h.com/d/p.html");
    ahead.slot.Depth = 1;
    ahead.slot.Referrer = "http://h.com/";
    TImpl &impl = ahead.scan.Impl();
    impl.Parser = std::make_unique<TPageParser>();
    TPageLinkOptions options;
    ahead.slot.Parsed = impl.Parser->Submit(body, ahead.slot.Url.Url(), options);
    AnalysePage(impl, ahead.slot);
    EXPECT_EQ(ahead.events, inline_.events);
    EXPECT_EQ(ahead.froms, inline_.froms);
    EXPECT_EQ(ahead.slot.Body, body); // the page has its body back
    EXPECT_FALSE(ahead.events.empty());
}

TEST(AnalysePage, LinkKindTravelsIntoTheQueue) {
    PageFixture f;
    f.analyse("<a href=\"a.html\"><img src=\"b.php\"><option value=\"/c/\">"
              "<script>location=\"d.html\"</script>");
    ASSERT_EQ(f.queue().Count(), 4);
    const char kinds[] = {MarkHref, MarkSrc, MarkValue, MarkLocation};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.queue().Object(i).LinkKind, kinds[i]) << f.queue().Url(i);
        EXPECT_EQ(f.queue().Object(i).Depth, 2);
        EXPECT_EQ(f.queue().Object(i).Referrer, "http://h.com/d/p.html");
    }
}

TEST(AnalysePage, BaseHrefRetargetsTheRestOfThePage) {
    PageFixture f;
    f.analyse("<a href=\"before.html\"><base href=\"http://b.org/x/\"><a href=\"a.html\">");
    EXPECT_EQ(f.links(), (Links{"H htm http://h.com/d/before.html", "  htm http://b.org/x/",
                                "H htm http://b.org/x/a.html"}));
    EXPECT_EQ(f.froms, (Links{"http://h.com/d/p.html", "http://b.org/x/", "http://b.org/x/"}));
    EXPECT_EQ(f.slot.Url.Url(), "http://b.org/x/"); // the slot keeps the base address
    EXPECT_EQ(f.queue().Object(1).LinkKind, MarkBase);
}

TEST(AnalysePage, HeadEventsComeFirstInOrder) {
    PageFixture f;
    f.analyse("<html><HEAD>\n<Title>Hello\nWorld</Title>\n"
              "<meta name=\"Author\" content=\"Jane Doe\">\n"
              "<meta name = \"a\" content=\"b\" />\n"
              "<meta a=\"1\" b=\"2\" c=\"3\" d=\"4\">\n"
              "<meta a=\"1\" b=\"2\" c=\"3\">\n"
              "</head><body><a href=\"x.zip\">x</a></body>");
    EXPECT_EQ(f.events, (Links{
                            "page http://h.com/d/p.html",
                            "meta TITLE TITLE=Hello World = =",
                            "meta META NAME=Author CONTENT=Jane Doe =",
                            "meta META A=1 B=2 C=3",
                            "H zip http://h.com/d/x.zip",
                        }));
}

TEST(AnalysePage, HeadNeedsBothTags) {
    PageFixture f;
    f.analyse("<head><title>T</title>");
    EXPECT_EQ(f.events, (Links{"page http://h.com/d/p.html"}));
    PageFixture g;
    g.analyse("</head><head><title>T</title>"); // the head is empty when its end comes first
    EXPECT_EQ(g.events, (Links{"page http://h.com/d/p.html"}));
}

TEST(AnalysePage, MetaRefresh) {
    struct Case {
        const char *name;
        const char *head;
        bool allowRedirect;
        const char *queued; // empty: nothing queued
    } cases[] = {
        {"URL in capitals", "<meta http-equiv=\"refresh\" content=\"0; URL=next.html\">", true,
         "http://h.com/d/next.html"},
        {"absolute target", "<meta http-equiv=\"Refresh\" content=\"5;URL=http://o.com/\">", true,
         "http://o.com/"},
        {"XHTML end", "<meta http-equiv=\"refresh\" content=\"0;URL=x.html\" />", true,
         "http://h.com/d/x.html"},
        {"url in lower case", "<meta http-equiv=\"refresh\" content=\"0; url=next.html\">", true, ""},
        {"no AllowRedirect", "<meta http-equiv=\"refresh\" content=\"0; URL=next.html\">", false, ""},
        {"empty target", "<meta http-equiv=\"refresh\" content=\"0; URL=\">", true, ""},
    };
    for (const Case &c : cases) {
        PageFixture f;
        f.scan.setAllowRedirect(c.allowRedirect);
        f.analyse(std::string("<head>") + c.head + "</head>", "http://h.com/d/p.html", 2);
        EXPECT_TRUE(f.links().empty()) << c.name; // a refresh target is never reported
        if (*c.queued == 0) {
            EXPECT_EQ(f.queue().Count(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(f.queue().Count(), 1) << c.name;
        EXPECT_EQ(f.queue().Url(0), c.queued);
        EXPECT_EQ(f.queue().Object(0).Depth, 2) << "the page's own depth";
        EXPECT_EQ(f.queue().Object(0).LinkKind, 'H');
        EXPECT_EQ(f.queue().Object(0).Referrer, "http://h.com/d/p.html");
        // Already visited: not queued again.
        f.analyse(std::string("<head>") + c.head + "</head>", "http://h.com/d/p.html", 2);
        EXPECT_EQ(f.queue().Count(), 1) << c.name;
    }
}

TEST(AnalysePage, RobotsFileReportsItself) {
    PageFixture f;
    f.analyse("User-agent: *\nDisallow: /private/\n", "http://h.com/ROBOTS.TXT");
    EXPECT_EQ(f.links(), (Links{"  txt http://h.com/ROBOTS.TXT"}));
    EXPECT_EQ(f.queue().Count(), 0);
}

TEST(AnalysePage, StopsEarlyOnStopRequestAndShutdown) {
    const std::string body = "<a href=\"1.html\"><a href=\"2.html\"><a href=\"3.html\">";
    PageFixture f;
    f.scan.OnLinkFound = [&f](THttpScan &Sender, const std::string &, const std::string &,
                              const std::string &, const std::string &, const std::string &,
                              const std::string &, const std::string &, const std::string &, int,
                              std::string &, char, int, bool &) {
        f.events.push_back("link");
        Sender.Impl().Fetcher->StopRequested = true;
    };
    f.analyse(body);
    EXPECT_EQ(f.links(), (Links{"link"}));

    PageFixture g;
    g.scan.OnLinkFound = [&g](THttpScan &, const std::string &, const std::string &, const std::string &,
                              const std::string &, const std::string &, const std::string &,
                              const std::string &, const std::string &, int, std::string &, char, int,
                              bool &) {
        g.events.push_back("link");
        SetApplicationShuttingDown(true);
    };
    g.analyse(body);
    SetApplicationShuttingDown(false);
    EXPECT_EQ(g.links(), (Links{"link"}));

    SetApplicationShuttingDown(true);
    PageFixture h;
    h.analyse(body);
    SetApplicationShuttingDown(false);
    EXPECT_TRUE(h.events.empty());
}

TEST(AnalysePage, LogLineOnlyWhenLogsEnabled) {
    for (bool enabled : {false, true}) {
        PageFixture f;
        std::vector<std::string> logs;
        f.scan.OnLog = [&logs](THttpScan &, const std::string &Message) { logs.push_back(Message); };
        f.scan.setLogsEnabled(enabled);
        f.analyse("");
        EXPECT_EQ(logs, enabled ? Links{"page received, processing:http://h.com/d/p.html"} : Links{});
    }
}

TEST(AnalysePage, LogLineHidesThePasswordOfThePageUrl) {
    PageFixture f;
    std::vector<std::string> logs;
    f.scan.OnLog = [&logs](THttpScan &, const std::string &Message) { logs.push_back(Message); };
    f.scan.setLogsEnabled(true);
    f.analyse("", "http://bob:secret@h.com/d/p.html");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].find("secret"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0], "page received, processing:http://bob:***@h.com/d/p.html");
}

// Pathological pages: bounded in what they check, not in time.
TEST(AnalysePagePathological, HugeValuesAndPages) {
    // A value longer than any address is data, however it is written.
    PageFixture f;
    std::string amp;
    for (int i = 0; i < 200000; ++i)
        amp += "&amp;";
    f.analyse("<a href=\"x.php?" + amp + "\"><a href=\"y.php?" + amp.substr(0, 5 * 1000) + "\">");
    ASSERT_EQ(f.links().size(), 1u);
    EXPECT_EQ(f.links()[0].size(), std::string("H htm http://h.com/d/y.php?").size() + 1000);

    // A tag with 100,000 attributes before its href.
    PageFixture g;
    std::string attributes = "<a";
    for (int i = 0; i < 100000; ++i)
        attributes += " x" + std::to_string(i) + "=1";
    g.analyse(attributes + " href=\"last.html\">");
    EXPECT_EQ(g.links(), (Links{"H htm http://h.com/d/last.html"}));

    // About 50 MB of page with a link every 5 KB or so: every distinct link is found once.
    PageFixture h;
    std::string chunk(5000, 'x');
    std::string big;
    big.reserve(51 * 1000 * 1000);
    for (int i = 0; big.size() < 50 * 1000 * 1000; ++i)
        big += "<p>" + chunk + "<a href=\"p" + std::to_string(i % 1000) + ".html\">link</a></p>\n";
    h.analyse(big);
    EXPECT_EQ(h.links().size(), 1000u);
    EXPECT_EQ(h.queue().Count(), 1000);
}

// A whole scan of a small local site: depth, scope and the robots file, end to end.
TEST(ScanEndToEnd, CrawlsALocalSiteWithinDepthAndScope) {
    LocalServer server;
    std::mutex lock;
    std::vector<std::string> requested;
    const auto page = [&](const std::string &path, const std::string &body, const char *type = "text/html") {
        server.server().Get(path, [&, path, body, type](const httplib::Request &, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> guard(lock);
                requested.push_back(path);
            }
            res.set_content(body, type);
        });
    };
    page("/index.html", "<html><head><title>Home</title></head><body>"
                        "<a href=\"a.html\">a</a> <a href=\"/sub/b.html\">b</a> <a href=\"f.zip\">f</a>"
                        "<a href=\"http://other.invalid/x.html\">x</a></body></html>");
    page("/a.html", "<a href=\"c.html\">c</a> <img src=\"pic.jpg\">");
    page("/sub/b.html", "<a href=\"../a.html#top\">a again</a> <a href=\"d.zip\">d</a>");
    page("/c.html", "<a href=\"e.html\">too deep to fetch</a>");
    page("/e.html", "never fetched");
    page("/robots.txt", "User-agent: *\n");
    server.start();

    THttpScan scan;
    scan.setDepthSearchLevel(3);
    scan.setLinkScan(scanInitialSite);
    scan.setSeekRobotsTxt(true);
    scan.setTimeOut(10);
    scan.setFileOfResults("");
    std::vector<std::string> pages, links;
    scan.OnPageReceived = [&](THttpScan &, const std::string &, const std::string &Url, const std::string &,
                              const std::string &) { pages.push_back(Url); };
    scan.OnLinkFound = [&](THttpScan &, const std::string &UrlFound, const std::string &TypeLink,
                           const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &, const std::string &, int, std::string &, char, int,
                           bool &) { links.push_back(TypeLink + " " + UrlFound); };
    QEventLoop loop;
    bool finished = false;
    scan.OnWorking = [&](THttpScan &, bool Working) {
        if (!Working) {
            finished = true;
            loop.quit();
        }
    };
    ASSERT_TRUE(scan.Start(server.url("/index.html")));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec();
    ASSERT_TRUE(finished);

    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(pages),
              sorted({server.url("/index.html"), server.url("/a.html"), server.url("/sub/b.html"),
                      server.url("/c.html"), server.url("/robots.txt")}));
    EXPECT_EQ(sorted(links), sorted({"htm " + server.url("/a.html"), "htm " + server.url("/sub/b.html"),
                                     "zip " + server.url("/f.zip"), "htm http://other.invalid/x.html",
                                     "htm " + server.url("/c.html"), "jpg " + server.url("/pic.jpg"),
                                     "zip " + server.url("/sub/d.zip"), "htm " + server.url("/e.html"),
                                     "txt " + server.url("/robots.txt")}));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/robots.txt"), 1);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "/e.html"), 0);
}
