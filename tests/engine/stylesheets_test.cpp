// Linked style sheets: their images and fonts are links of the page that links them; each
// sheet is read once per scan, in the scan's scope, within its size limit, and a sheet
// that cannot be read is reported. Scans against local servers.
#include "engine/crawl/pagefetch.h"
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"
#include "support/rununtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// A site of style sheets: page() serves a page, sheet() a style sheet; the server counts
// the requests per path.
class StyleSheetTest : public ::testing::Test {
protected:
    void page(const std::string &Path, const std::string &Body) { serve(Path, Body, "text/html"); }
    void sheet(const std::string &Path, const std::string &Body, const std::string &Type = "text/css") {
        serve(Path, Body, Type);
    }
    void serve(const std::string &Path, const std::string &Body, const std::string &Type) {
        server.server().Get(Path, [this, Body, Type](const httplib::Request &req, httplib::Response &res) {
            note(req.path);
            res.body = Body;
            if (!Type.empty())
                res.set_header("Content-Type", Type);
        });
    }
    void note(const std::string &Path) {
        std::lock_guard lock(mutex);
        ++requests[Path];
    }
    int requested(const std::string &Path) {
        std::lock_guard lock(mutex);
        return requests.count(Path) ? requests[Path] : 0;
    }

    // Scans from Path with modern markup as given; the links are recorded as
    // "url kind from", the errors as "url reason". Web page parts (the sheets themselves,
    // fonts) are listed.
    void scanFrom(const std::string &Path, bool Modern = true, int Depth = 3) {
        TCrawlOptions options;
        options.ModernMarkup = Modern;
        options.WebPageParts = true;
        scan.setCrawlOptions(options);
        scan.setDepthSearchLevel(Depth);
        scan.setFileOfResults("");
        scan.setRetries(1);
        scan.OnLinkFound = [this](THttpScan &, const std::string &Url, const std::string &,
                                  const std::string &From, const std::string &, const std::string &,
                                  const std::string &, const std::string &, const std::string &, int,
                                  std::string &, char HrefOrSrc, int,
                                  bool &) { links.push_back(Url + " " + HrefOrSrc + " " + From); };
        scan.OnError = [this](THttpScan &, const std::string &Url, std::uint32_t, const std::string &,
                              const std::string &Reason) { errors.push_back(Url + " " + Reason); };
        ASSERT_TRUE(scan.Start(server.url(Path)));
        ASSERT_TRUE(rec.waitEnd());
    }
    std::string url(const std::string &Path) const { return server.url(Path); }
    // The link Path of the site, an image or font of a sheet, as reported from page From.
    std::string fromSheet(const std::string &Path, const std::string &From) const {
        return url(Path) + " S " + url(From);
    }
    bool listed(const std::string &Link) const { return std::ranges::count(links, Link) == 1; }
    bool listedAtAll(const std::string &Url) const {
        return std::ranges::any_of(links, [&](const std::string &l) { return l.starts_with(Url + " "); });
    }

    // What the server's handlers touch, declared before the server so that it outlives
    // their threads.
    std::mutex mutex;
    std::map<std::string, int> requests;
    std::atomic<int> busy{0};
    std::atomic<bool> arrived{false}, release{false};
    LocalServer server;
    THttpScan scan;
    ScanRecorder rec{scan};
    std::vector<std::string> links;
    std::vector<std::string> errors;
};

TEST_F(StyleSheetTest, ASheetsImagesAndFontsAreLinksOfThePageReadOncePerScan) {
    page("/index.html", "<html><head><link rel=stylesheet href=\"css/site.css\"></head>"
                        "<body><a href=\"other.html\">other</a></body></html>");
    // A second page linking the same sheet, and naming it in a plain link too.
    page("/other.html", "<html><head><link rel=\"preload stylesheet\" href=\"/css/site.css\"></head>"
                        "<a href=\"css/site.css\">the sheet</a></html>");
    sheet("/css/site.css", "@import url(\"more.css\");\n"
                           "body { background: url(img/bg.png) }\n"
                           "@font-face { src: url('../fonts/f.woff2') format('woff2') }\n"
                           ".i { background: url(data:image/png;base64,AAAA) } /* url(no.png) */\n"
                           ".j { background: url(img/bg.png#again) }");
    // An imported sheet: its images count, its own imports are not followed.
    sheet("/css/more.css", "@import \"deep.css\"; .m { background-image: url(/img/more.jpg) }");
    sheet("/css/deep.css", ".d { background: url(deep.gif) }");
    server.start();
    scanFrom("/index.html");

    EXPECT_EQ(requested("/css/site.css"), 1);
    EXPECT_EQ(requested("/css/more.css"), 1);
    EXPECT_EQ(requested("/css/deep.css"), 0);
    for (const std::string &link :
         {url("/css/site.css") + " H " + url("/index.html"), fromSheet("/css/more.css", "/index.html"),
          fromSheet("/css/img/bg.png", "/index.html"), fromSheet("/fonts/f.woff2", "/index.html"),
          fromSheet("/img/more.jpg", "/index.html")})
        EXPECT_TRUE(listed(link)) << link;
    EXPECT_FALSE(listedAtAll(url("/css/deep.css")));
    EXPECT_FALSE(listedAtAll(url("/css/deep.gif")));
    // Only the two pages raise page events; no sheet is reported as an error.
    EXPECT_EQ(rec.count("page "), 2);
    EXPECT_TRUE(errors.empty());

    // A new scan reads the sheet again.
    links.clear();
    rec.ended = false;
    scanFrom("/index.html");
    EXPECT_EQ(requested("/css/site.css"), 2);
    EXPECT_TRUE(listed(fromSheet("/css/img/bg.png", "/index.html")));
}

// Sheets are only read with modern markup on, and within the scan's follow scope: the
// pages' rules of site, path and keywords. A sheet is read even on a page of the last depth.
TEST_F(StyleSheetTest, ASheetIsReadOnlyInTheScansScope) {
    LocalServer other("127.0.0.2");
    other.server().Get("/far.css", [this](const httplib::Request &, httplib::Response &res) {
        note("far");
        res.set_content(".f { background: url(far.png) }", "text/css");
    });
    other.start();
    page("/site/", "<link rel=stylesheet href=\"" + other.url("/far.css") +
                       "\"><link rel=stylesheet href=\"/site/near.css\">"
                       "<link rel=stylesheet href=\"/elsewhere/aside.css\">"
                       "<style>@import '/site/stats.css';</style>");
    for (const char *path : {"/site/near.css", "/elsewhere/aside.css", "/site/stats.css"})
        sheet(path, std::string(".x { background: url(") + path + ".png) }");
    server.start();

    struct Case {
        const char *name;
        bool modern;
        TLinkScan scope;
        const char *filter, *limiter; // keyword filter and limiter, none when empty
        std::set<std::string> read;
    } cases[] = {
        {"modern markup off", false, scanAllLinks, "", "", {}},
        {"all links",
         true,
         scanAllLinks,
         "",
         "",
         {"far", "/site/near.css", "/elsewhere/aside.css", "/site/stats.css"}},
        {"initial site",
         true,
         scanInitialSite,
         "",
         "",
         {"/site/near.css", "/elsewhere/aside.css", "/site/stats.css"}},
        {"initial path", true, scanInitialPath, "", "", {"/site/near.css", "/site/stats.css"}},
        {"keyword filter", true, scanInitialSite, "stat", "", {"/site/near.css", "/elsewhere/aside.css"}},
        {"keyword limiter", true, scanAllLinks, "", "aside", {"/elsewhere/aside.css"}},
    };
    for (const Case &c : cases) {
        requests.clear();
        links.clear();
        rec.ended = false;
        scan.setLinkScan(c.scope);
        scan.setKeywordsFilterEnabled(*c.filter != 0);
        scan.SetKeywordsFilter(c.filter);
        scan.setKeywordsLimiterEnabled(*c.limiter != 0);
        scan.SetKeywordsLimiter(c.limiter);
        scanFrom("/site/", c.modern, 1);
        std::set<std::string> read;
        for (const auto &[path, count] : requests)
            if (path != "/site/")
                read.insert(path);
        EXPECT_EQ(read, c.read) << c.name;
        EXPECT_EQ(listed(fromSheet("/site/near.css.png", "/site/")), c.read.contains("/site/near.css"))
            << c.name;
    }
}

// A sheet that cannot be read is reported once, after its retries, and the scan goes on;
// a sheet whose server labels it wrongly is still read when its address says it is one.
TEST_F(StyleSheetTest, SheetsThatCannotBeReadAreReportedAndTheScanGoesOn) {
    server.server().Get("/busy.css", [this](const httplib::Request &, httplib::Response &res) {
        if (busy++ == 0) {
            res.status = 503;
            return;
        }
        res.set_content(".b { background: url(after-retry.png) }", "text/css");
    });
    server.server().Get("/missing.css", [this](const httplib::Request &req, httplib::Response &res) {
        note(req.path);
        res.status = 404;
    });
    sheet("/plain.css", ".p { background: url(plain.png) }", "text/plain");
    sheet("/unlabelled.css", ".u { background: url(unlabelled.png) }", "");
    sheet("/theme", ".t { background: url(theme.png) }", "text/css; charset=utf-8");
    sheet("/signin.css", "<html><a href=\"x\" style=\"background:url(html.png)\">sign in</a></html>",
          "text/html");
    sheet("/logo.svg", "<svg/>", "image/svg+xml");
    page("/index.html", "<link rel=stylesheet href=missing.css><link rel=stylesheet href=busy.css>"
                        "<link rel=stylesheet href=plain.css><link rel=stylesheet href=unlabelled.css>"
                        "<link rel=stylesheet href=theme><link rel=stylesheet href=signin.css>"
                        "<link rel=stylesheet href=logo.svg><a href=next.html>next</a>");
    page("/next.html", "<a href=last.zip>last</a>");
    server.start();
    scanFrom("/index.html");

    EXPECT_EQ(errors, (std::vector<std::string>{url("/missing.css") + " 404 Not Found",
                                                url("/signin.css") + " not a style sheet (text/html)",
                                                url("/logo.svg") + " not a style sheet (image/svg+xml)"}));
    EXPECT_EQ(requested("/missing.css"), 1); // a 404 is not retried, as for a page
    EXPECT_EQ(requested("/signin.css"), 1);
    EXPECT_EQ(busy.load(), 2);
    for (const char *image : {"/after-retry.png", "/plain.png", "/unlabelled.png", "/theme.png"})
        EXPECT_TRUE(listed(fromSheet(image, "/index.html"))) << image;
    EXPECT_FALSE(listedAtAll(url("/html.png")));
    EXPECT_TRUE(listed(url("/last.zip") + " H " + url("/next.html")));
}

// A sheet that is too large, or has no end, is read up to the limit: what came before it
// is used, the cut is reported, and the scan ends.
TEST_F(StyleSheetTest, HugeAndEndlessSheetsAreCutAtTheLimit) {
    const std::string edge = "url(edge.png)";
    std::string huge = ".a { background: url(early.png) }\n";
    huge += std::string(TPageFetch::StyleSheetLimit - huge.size() - edge.size(), ' ');
    huge += edge + "url(late.png)" + std::string(1 << 20, ' ');
    sheet("/huge.css", huge);
    // Exactly at the limit: read whole.
    const std::string full = ".f { background: url(full.png) }";
    sheet("/full.css", full + std::string(TPageFetch::StyleSheetLimit - full.size(), ' '));
    server.server().Get("/endless.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/css", [](size_t Offset, httplib::DataSink &sink) {
            const std::string chunk =
                Offset == 0 ? ".e { background: url(endless.png) }\n" : "/* and on and on and on and on */\n";
            return sink.write(chunk.data(), chunk.size());
        });
    });
    page("/index.html", "<link rel=stylesheet href=huge.css><link rel=stylesheet href=endless.css>"
                        "<link rel=stylesheet href=full.css>");
    server.start();
    scanFrom("/index.html");

    const std::string cut = " style sheet larger than 2 MB: only its first 2 MB were read";
    EXPECT_EQ(errors, (std::vector<std::string>{url("/huge.css") + cut, url("/endless.css") + cut}));
    for (const char *image : {"/early.png", "/edge.png", "/endless.png", "/full.png"})
        EXPECT_TRUE(listed(fromSheet(image, "/index.html"))) << image;
    EXPECT_FALSE(listedAtAll(url("/late.png")));
}

// Sheets wait in the queue as pages do: the queue limit counts them, and Stop ends them.
TEST_F(StyleSheetTest, TheQueueLimitCountsSheetsAndStopEndsThem) {
    std::string many;
    for (int i = 0; i < 15; ++i)
        many += "<link rel=stylesheet href=s" + std::to_string(i) + ".css>";
    page("/many.html", many);
    for (int i = 0; i < 15; ++i)
        sheet("/s" + std::to_string(i) + ".css", ".s { background: url(s" + std::to_string(i) + ".png) }");
    server.server().Get("/slow.css", [this](const httplib::Request &, httplib::Response &res) {
        arrived = true;
        for (int i = 0; i < 600 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(".s { background: url(slow.png) }", "text/css");
    });
    page("/slow.html", "<link rel=stylesheet href=slow.css>");
    server.start();

    scan.setMaxQueueSize(10);
    scanFrom("/many.html");
    int read = 0;
    for (int i = 0; i < 15; ++i)
        read += requested("/s" + std::to_string(i) + ".css");
    EXPECT_EQ(read, 10);
    EXPECT_TRUE(listed(url("/s14.css") + " H " + url("/many.html"))); // listed, though not read

    links.clear();
    rec.ended = false;
    TCrawlOptions options;
    options.ModernMarkup = true;
    scan.setCrawlOptions(options);
    ASSERT_TRUE(scan.Start(url("/slow.html")));
    ASSERT_TRUE(RunUntil([&] { return arrived.load(); }, 30));
    scan.Stop();
    EXPECT_TRUE(rec.waitEnd());
    release = true;
    EXPECT_FALSE(listedAtAll(url("/slow.png")));
}

// A sheet that has moved is read at its new address, with or without a cookie; one that
// redirects to itself ends in one error.
TEST_F(StyleSheetTest, AMovedSheetIsReadWhereItWent) {
    server.server().Get("/moved.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("/new/moved.css");
    });
    server.server().Get("/session.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("/new/session.css");
        res.set_header("Set-Cookie", "sid=1");
    });
    server.server().Get(
        "/loop.css", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop.css"); });
    sheet("/new/moved.css", ".m { background: url(m.png) }");
    sheet("/new/session.css", ".s { background: url(s.png) }");
    page("/index.html", "<link rel=stylesheet href=moved.css><link rel=stylesheet href=session.css>"
                        "<link rel=stylesheet href=loop.css>");
    server.start();
    scanFrom("/index.html");

    EXPECT_TRUE(listed(fromSheet("/new/m.png", "/index.html")));
    EXPECT_TRUE(listed(fromSheet("/new/s.png", "/index.html")));
    EXPECT_EQ(errors, std::vector<std::string>{url("/loop.css") + " too many redirects"});
}

} // namespace
