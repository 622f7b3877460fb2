// Sitemaps: their formats, read piece by piece as they arrive, and the reader beside a
// scan against local servers (two files at a time, pages in the order listed, nothing
// outside the scan's scope, every file bounded).
#include "engine/analysis/gzipstream.h"
#include "engine/analysis/sitemapparse.h"
#include "engine/crawl/crawloptions.h"
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string gzipped(const std::string &Data) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, Data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    s.avail_in = static_cast<uInt>(Data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string urlset(const std::vector<std::string> &Urls) {
    std::string xml = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const std::string &url : Urls)
        xml += "<url><loc>" + url + "</loc></url>\n";
    return xml + "</urlset>";
}

// What a stream gives for Bytes fed in pieces of Piece bytes: the URLs, then its end.
std::pair<std::vector<std::string>, std::string> streamed(const std::string &Bytes, std::size_t Piece) {
    TSitemapStream stream;
    std::vector<std::string> urls;
    std::string end;
    for (std::size_t at = 0; at < Bytes.size() && end.empty(); at += Piece)
        end = stream.Feed(std::string_view(Bytes).substr(at, Piece), urls);
    if (end.empty())
        end = stream.Finish(urls);
    return {urls, end};
}

TEST(SitemapFormats, ParsedFromTheirFormats) {
    const TSitemapContent set = ParseSitemap(
        "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<url><loc> http://h/a?x=1&amp;y=2 </loc></url><url><LOC><![CDATA[http://h/b]]></LOC></url>"
        "<url><loc></loc></url></urlset>");
    EXPECT_FALSE(set.Index);
    EXPECT_EQ(set.Urls, (std::vector<std::string>{"http://h/a?x=1&y=2", "http://h/b"}));
    const TSitemapContent index =
        ParseSitemap("<sitemapindex><sitemap><loc>http://h/s1.xml</loc></sitemap></sitemapindex>");
    EXPECT_TRUE(index.Index);
    EXPECT_EQ(index.Urls, std::vector<std::string>{"http://h/s1.xml"});
    EXPECT_TRUE(ParseSitemap("<html><loc>http://h/x</loc></html>").Urls.empty());

    EXPECT_EQ(RobotsSitemaps("User-agent: *\nDisallow: /x\nSitemap: http://h/s.xml # main\r\n"
                             "sitemap:http://h/t.xml.gz\nSitemaps: http://h/no.xml\n"),
              (std::vector<std::string>{"http://h/s.xml", "http://h/t.xml.gz"}));

    std::string out;
    EXPECT_EQ(Gunzip(gzipped("hello"), 100, out), "");
    EXPECT_EQ(out, "hello");
    const std::string bomb = gzipped(std::string(20 * 1024 * 1024, '\0'));
    EXPECT_LT(bomb.size(), 100u * 1024);
    EXPECT_NE(Gunzip(bomb, 1024 * 1024, out).find("larger than 1 MB"), std::string::npos);
    EXPECT_EQ(out.size(), 1024u * 1024);
    const std::string whole = gzipped("some sitemap text");
    EXPECT_EQ(Gunzip(whole.substr(0, whole.size() / 2), 100, out), "the gzip data ends too early");
    EXPECT_EQ(Gunzip("\x1f\x8bnot really gzip", 100, out), "the gzip data is damaged");
}

// A file cut anywhere, a tag or an entity or the gzip header split in two, reads as the
// whole file does; what the parser keeps between pieces is at most one unfinished <loc>.
TEST(SitemapFormats, PiecesOfAnySizeReadAsTheWholeFile) {
    std::vector<std::string> many;
    for (std::size_t i = 0; i <= MaxSitemapUrls; ++i)
        many.push_back("http://h/p" + std::to_string(i));
    const struct {
        const char *name;
        std::string xml;
        std::size_t urls;
        bool truncated;
    } cases[] = {
        {"entities and CDATA", urlset({"http://h/a?x=1&amp;y=2", "<![CDATA[ http://h/b ]]>", " http://h/c "}),
         3, false},
        {"an index", "<SitemapIndex><sitemap><LOC>http://h/s.xml</LOC></sitemap></SitemapIndex>", 1, false},
        // A <loc> longer than a URL may be is dropped, and the one after it still read.
        {"a loc too long",
         urlset({"http://h/" + std::string(MaxSitemapLocBytes - 9, 'a'),
                 "http://h/" + std::string(MaxSitemapLocBytes - 8, 'b'), "http://h/after"}),
         2, false},
        {"a <loc> before the root and none after", "<loc>http://h/x</loc><urlset></urlset>", 0, false},
        {"one URL too many", urlset(many), MaxSitemapUrls, true},
    };
    for (const auto &c : cases) {
        const TSitemapContent whole = ParseSitemap(c.xml);
        EXPECT_EQ(whole.Urls.size(), c.urls) << c.name;
        EXPECT_EQ(whole.Truncated, c.truncated) << c.name;
        for (const std::size_t piece : {1, 2, 5, 6, 4096}) {
            TSitemapParser parser;
            std::vector<std::string> urls;
            for (std::size_t at = 0; at < c.xml.size(); at += piece)
                parser.Feed(std::string_view(c.xml).substr(at, piece), urls);
            EXPECT_EQ(urls, whole.Urls) << c.name << ", pieces of " << piece;
            EXPECT_EQ(parser.Truncated(), whole.Truncated) << c.name << ", pieces of " << piece;
            EXPECT_EQ(parser.Known() && parser.Index(), whole.Index) << c.name << ", pieces of " << piece;
        }
        const auto [plain, plainEnd] = streamed(c.xml, 7);
        const auto [packed, packedEnd] = streamed(gzipped(c.xml), 1);
        EXPECT_EQ(plain, whole.Urls) << c.name;
        EXPECT_EQ(packed, whole.Urls) << c.name;
        EXPECT_EQ(plainEnd, c.truncated ? "it lists more than 50000 URLs" : "") << c.name;
        EXPECT_EQ(packedEnd, plainEnd) << c.name;
    }
}

// The 50 MB bounds hold as fetched and once unpacked, and what came before a bound, or
// before damage, stays read.
TEST(SitemapFormats, AStreamEndsAtItsBoundsAndKeepsWhatCameBefore) {
    const std::string head = "<urlset><url><loc>http://h/first</loc></url>";
    const std::string big = head + std::string(MaxSitemapBytes, ' ') + "<url><loc>http://h/late</loc></url>";
    const std::string bomb = gzipped(big);
    const std::string packed = gzipped(head + "<url><loc>http://h/second</loc></url></urlset>");
    std::string damaged = packed;
    damaged[damaged.size() - 8] ^= 0x5a; // the CRC-32 of the trailer
    const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> urls;
        const char *end;
    } cases[] = {
        {"plain, too large", big, {"http://h/first"}, "larger than 50 MB"},
        {"gzip, too large unpacked", bomb, {"http://h/first"}, "larger than 50 MB unpacked"},
        {"gzip cut short",
         packed.substr(0, packed.size() - 4),
         {"http://h/first", "http://h/second"},
         "the gzip data ends too early"},
        {"gzip with a wrong check sum",
         damaged,
         {"http://h/first", "http://h/second"},
         "the gzip data is damaged"},
        {"one byte", "<", {}, ""},
    };
    for (const auto &c : cases) {
        const auto [urls, end] = streamed(c.bytes, 64 * 1024);
        EXPECT_EQ(urls, c.urls) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
    TSitemapStream stream;
    std::vector<std::string> urls;
    const std::string piece(1024 * 1024, ' ');
    while (stream.Feed(piece, urls).empty())
        ;
    EXPECT_EQ(stream.Fetched(), MaxSitemapBytes);
}

// A scan with sitemaps read, its links recorded with the page they came from.
class SitemapScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        scan.OnLinkFound = [this](THttpScan &, const std::string &Url, const std::string &,
                                  const std::string &From, const std::string &, const std::string &,
                                  const std::string &, const std::string &, const std::string &, int,
                                  std::string &, char, int, bool &) {
            links.push_back({Url, From});
        };
    }
    void run(const std::string &Path, TLinkScan Scope = scanInitialSite, int Depth = 2) {
        scan.setLinkScan(Scope);
        scan.setDepthSearchLevel(Depth);
        TCrawlOptions options;
        options.Sitemaps = true;
        scan.setCrawlOptions(options);
        ASSERT_TRUE(scan.Start(server.url(Path)));
        ASSERT_TRUE(rec.waitEnd());
    }
    std::vector<std::string> linksFrom(const std::string &Sitemap) const {
        std::vector<std::string> out;
        for (const auto &[url, from] : links)
            if (from == Sitemap)
                out.push_back(url);
        return out;
    }
    void note(const std::string &Path) {
        std::lock_guard lock(mutex);
        requests.push_back(Path);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
    void servePages(LocalServer &Server) {
        Server.server().Get(R"(/(hidden/)?\w+\.html)",
                            [this](const httplib::Request &req, httplib::Response &res) {
                                note(req.path);
                                res.set_content("<html><a href=\"deeper.html\">d</a></html>", "text/html");
                            });
        Server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>no links here</html>", "text/html");
        });
    }

    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::pair<std::string, std::string>> links;
    // After what its handlers touch: destroyed first, and its threads with it.
    LocalServer server;
    THttpScan scan;
    ScanRecorder rec{scan};
};

// robots.txt names a gzip sitemap index that lists itself and a sitemap of pages (one of
// them on another host, outside the scan's scope), a gzip bomb and a plain sitemap larger
// than a sitemap may be. The listed pages of the site are crawled at depth 1, the loop
// ends, and the two files too large are read up to their bound and reported, in the order
// robots.txt lists them.
TEST_F(SitemapScanTest, PagesAreQueuedWithinScopeAndFilesAreBounded) {
    auto &s = server.server();
    servePages(server);
    s.Get("/robots.txt", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content("User-agent: *\nSitemap: " + server.url("/maps/index.xml.gz") +
                            "\nSitemap: " + server.url("/maps/bomb.xml.gz") +
                            "\nSitemap: " + server.url("/maps/big.xml") + "\n",
                        "text/plain");
    });
    s.Get("/maps/index.xml.gz", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(gzipped("<sitemapindex><sitemap><loc>" + server.url("/maps/index.xml.gz") +
                                "</loc></sitemap><sitemap><loc>" + server.url("/maps/pages.xml") +
                                "</loc></sitemap></sitemapindex>"),
                        "application/gzip");
    });
    s.Get("/maps/pages.xml", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(urlset({server.url("/hidden/one.html"), server.url("/hidden/two.html"),
                                "http://other.invalid/x.html"}),
                        "application/xml");
    });
    s.Get("/maps/bomb.xml.gz", [](const httplib::Request &, httplib::Response &res) {
        static const std::string bomb = gzipped("<urlset>" + std::string(60 * 1024 * 1024, ' '));
        res.set_content(bomb, "application/gzip");
    });
    s.Get("/maps/big.xml", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(urlset({server.url("/hidden/big.html")}) + std::string(MaxSitemapBytes, ' '),
                        "application/xml");
    });
    server.start();
    run("/");

    std::vector<std::string> paths = seen();
    std::sort(paths.begin(), paths.end());
    // Depth 1 for the listed pages: their links (depth 2) are fetched too, and no further.
    EXPECT_EQ(paths, (std::vector<std::string>{"/hidden/big.html", "/hidden/deeper.html", "/hidden/one.html",
                                               "/hidden/two.html"}));
    EXPECT_EQ(rec.withPrefix("error "),
              (std::vector<std::string>{"error " + server.url("/maps/bomb.xml.gz") + " 200 ",
                                        "error " + server.url("/maps/big.xml") + " 200 "}));
    EXPECT_EQ(rec.reasons, (std::vector<std::string>{"sitemap read in part: larger than 50 MB unpacked",
                                                     "sitemap read in part: larger than 50 MB"}));
}

// An index lists six sitemaps, each answered after a while, the first one last. Two are
// fetched side by side and never more, and their pages reach the scan in the order the
// index lists them all the same.
TEST_F(SitemapScanTest, TwoFilesAtATimeAndPagesInTheOrderListed) {
    std::atomic<int> running{0}, most{0};
    auto &s = server.server();
    servePages(server);
    s.Get("/sitemap.xml", [this](const httplib::Request &, httplib::Response &res) {
        std::string xml = "<sitemapindex>";
        for (int i = 0; i < 6; ++i)
            xml += "<sitemap><loc>" + server.url("/maps/s" + std::to_string(i) + ".xml") + "</loc></sitemap>";
        res.set_content(xml + "</sitemapindex>", "application/xml");
    });
    s.Get(R"(/maps/s(\d)\.xml)", [&](const httplib::Request &req, httplib::Response &res) {
        const int now = ++running;
        int before = most.load();
        while (now > before && !most.compare_exchange_weak(before, now))
            ;
        const std::string n = req.matches[1];
        std::this_thread::sleep_for(n == "0" ? 400ms : 100ms);
        res.set_content(urlset({server.url("/s" + n + "a.html"), server.url("/s" + n + "b.html")}),
                        "application/xml");
        --running;
    });
    server.start();
    run("/", scanInitialSite, 1);

    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i)
        for (const auto &page : linksFrom(server.url("/maps/s" + std::to_string(i) + ".xml")))
            order.push_back(page);
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i)
        for (const char *side : {"a", "b"})
            expected.push_back(server.url("/s" + std::to_string(i) + side + ".html"));
    EXPECT_EQ(order, expected);
    std::vector<std::string> fromSitemaps;
    for (const auto &[url, from] : links)
        if (from.find("/maps/s") != std::string::npos)
            fromSitemaps.push_back(url);
    EXPECT_EQ(fromSitemaps, expected); // not only per file: file after file
    EXPECT_EQ(most.load(), 2);
    EXPECT_TRUE(rec.reasons.empty());
}

// A sitemap's first page reaches the scan while the server still holds the rest back: it
// is read as it arrives, not once whole.
TEST_F(SitemapScanTest, PagesArriveWhileTheSitemapIsStillComing) {
    std::mutex m;
    std::condition_variable changed;
    bool firstSeen = false, seenBeforeTheEnd = false;
    auto &s = server.server();
    servePages(server);
    s.Get("/sitemap.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/xml", [&](size_t, httplib::DataSink &sink) {
            const std::string first = "<urlset><url><loc>" + server.url("/first.html") + "</loc></url>";
            sink.write(first.data(), first.size());
            std::unique_lock lock(m);
            // A bound against a hung test: without reading as it arrives, the page never comes.
            seenBeforeTheEnd = changed.wait_for(lock, 20s, [&] { return firstSeen; });
            lock.unlock();
            const std::string rest = "<url><loc>" + server.url("/second.html") + "</loc></url></urlset>";
            sink.write(rest.data(), rest.size());
            sink.done();
            return true;
        });
    });
    server.start();
    scan.OnLinkFound = [&](THttpScan &, const std::string &Url, const std::string &, const std::string &From,
                           const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &, int, std::string &, char, int, bool &) {
        links.push_back({Url, From});
        if (Url == server.url("/first.html")) {
            std::lock_guard lock(m);
            firstSeen = true;
            changed.notify_all();
        }
    };
    run("/", scanInitialSite, 1);
    EXPECT_TRUE(seenBeforeTheEnd);
    EXPECT_EQ(linksFrom(server.url("/sitemap.xml")),
              (std::vector<std::string>{server.url("/first.html"), server.url("/second.html")}));
}

// robots.txt on the scan's host lists a sitemap on another host (127.0.0.2) and an index
// of its own, which lists another sitemap of that host. Kept to the starting site, the
// scan reads neither file of the other host and says so; following all links, it reads
// both, and the page of the starting site they list is found.
TEST_F(SitemapScanTest, SitemapsOnAnotherHostAreReadOnlyWhenTheScopeTakesIt) {
    LocalServer other("127.0.0.2");
    std::atomic<int> otherRequests{0};
    auto &s = server.server();
    servePages(server);
    other.server().Get(R"(/far\d\.xml)", [&](const httplib::Request &, httplib::Response &res) {
        ++otherRequests;
        res.set_content(urlset({server.url("/listed.html")}), "application/xml");
    });
    other.start();
    s.Get("/robots.txt", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("Sitemap: " + other.url("/far1.xml") + "\nSitemap: " + server.url("/index.xml") +
                            "\n",
                        "text/plain");
    });
    s.Get("/index.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<sitemapindex><sitemap><loc>" + other.url("/far2.xml") +
                            "</loc></sitemap></sitemapindex>",
                        "application/xml");
    });
    server.start();
    const struct {
        TLinkScan scope;
        int otherRequests;
        std::vector<std::string> reasons;
    } cases[] = {
        {scanInitialSite, 0, {"sitemap on another host: not read", "sitemap on another host: not read"}},
        {scanInitialPath, 0, {"sitemap on another host: not read", "sitemap on another host: not read"}},
        {scanAllLinks, 2, {}},
    };
    for (const auto &c : cases) {
        otherRequests = 0;
        links.clear();
        rec.events.clear();
        rec.reasons.clear();
        rec.ended = false;
        run("/", c.scope, 1);
        EXPECT_EQ(otherRequests.load(), c.otherRequests) << c.scope;
        EXPECT_EQ(rec.reasons, c.reasons) << c.scope;
        if (c.otherRequests == 0)
            EXPECT_EQ(rec.withPrefix("error "),
                      (std::vector<std::string>{"error " + other.url("/far1.xml") + " 0 ",
                                                "error " + other.url("/far2.xml") + " 0 "}));
        else
            EXPECT_EQ(linksFrom(other.url("/far1.xml")),
                      std::vector<std::string>{server.url("/listed.html")});
    }
}

} // namespace
