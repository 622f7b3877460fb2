// The same site and settings give the same answer whatever the number of fetch slots and
// whatever order the server's answers arrive in.
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A site of Pages pages whose links, drawn from a fixed seed, reach most pages by paths
// of several lengths. Every page links two files of its own; some pages link a missing
// page, and one page redirects with a cookie. WithSheets, every page also links one of
// the Sheets style sheets, which import each other and name images and fonts; one of them
// is missing. Each answer is held back for a random 0 to 12 ms, so that with several slots
// the fetches end in a different order each run.
class TangledSite {
public:
    static constexpr int Pages = 90;
    static constexpr int Sheets = 7;

    explicit TangledSite(bool WithSheets = false) : m_withSheets(WithSheets) {
        std::mt19937 draw(7);
        std::uniform_int_distribution<int> page(1, Pages - 1);
        m_links.resize(Pages);
        for (int p = 0; p < Pages; ++p) {
            const int count = p == 0 ? 4 : 5;
            for (int k = 0; k < count; ++k)
                m_links[p].push_back(page(draw));
        }
        server.server().Get(R"(/p(\d+)\.html)", [this](const httplib::Request &req, httplib::Response &res) {
            pause();
            const int p = std::stoi(req.matches[1]);
            if (p == Pages - 1) { // a page that has moved, as some sites do, with a session cookie
                res.status = 302;
                res.set_header("Location", "/p0.html?moved");
                res.set_header("Set-Cookie", "sid=1");
                res.set_content("<html>moved</html>", "text/html");
                return;
            }
            std::string body = "<html><body>";
            if (m_withSheets)
                body += "<link rel=stylesheet href=\"css/s" + std::to_string(p % Sheets) + ".css\">";
            for (int target : m_links[p])
                body += "<a href=\"p" + std::to_string(target) + ".html\">x</a>";
            body += "<a href=\"files/f" + std::to_string(p) + "a.zip\">a</a>";
            body += "<img src=\"files/f" + std::to_string(p) + "b.jpg\">";
            if (p % 9 == 4)
                body += "<a href=\"missing" + std::to_string(p) + ".html\">gone</a>";
            res.set_content(body + "</body></html>", "text/html");
        });
        server.server().Get(R"(/p0\.html\?moved)", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html><a href=\"files/after-move.pdf\">x</a></html>", "text/html");
        });
        server.server().Get(R"(/missing\d+\.html)", [this](const httplib::Request &, httplib::Response &res) {
            pause();
            res.status = 404;
            res.set_content("<html>gone</html>", "text/html");
        });
        server.server().Get(
            R"(/css/s(\d+)\.css)", [this](const httplib::Request &req, httplib::Response &res) {
                pause();
                const int k = std::stoi(req.matches[1]);
                if (k == 3) {
                    res.status = 404;
                    return;
                }
                res.set_content("@import url(s" + std::to_string((k + 1) % Sheets) + ".css);\n" +
                                    ".a { background: url(../files/s" + std::to_string(k) + ".png) }\n" +
                                    "@font-face { src: url(f" + std::to_string(k % 3) + ".woff) }",
                                "text/css");
            });
        server.start();
    }

    LocalServer server;

private:
    void pause() {
        thread_local std::mt19937 jitter(std::random_device{}());
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 12)(jitter)));
    }
    bool m_withSheets;
    std::vector<std::vector<int>> m_links;
};

// What a scan found: its pages, links and errors, in the order they were raised. The
// statistics are left out; they tell how busy the slots were, which is timing.
std::vector<std::string> answer(TangledSite &Site, int Slots, int MaxQueue, bool Modern = false) {
    THttpScan scan;
    ScanRecorder rec(scan);
    std::vector<std::string> found;
    scan.OnPageReceived = [&found](THttpScan &, const std::string &, const std::string &Url,
                                   const std::string &, const std::string &Body) {
        found.push_back("page " + Url + " " + std::to_string(Body.size()));
    };
    scan.OnError = [&found](THttpScan &, const std::string &Url, std::uint32_t Code, const std::string &,
                            const std::string &Reason) {
        found.push_back("error " + Url + " " + std::to_string(Code) + " " + Reason);
    };
    scan.OnLinkFound = [&found](THttpScan &, const std::string &Url, const std::string &Type,
                                const std::string &From, const std::string &, const std::string &,
                                const std::string &, const std::string &, const std::string &, int,
                                std::string &, char HrefOrSrc, int, bool &) {
        found.push_back("link " + Url + " " + Type + " " + HrefOrSrc + " " + From);
    };
    TCrawlOptions options;
    options.ModernMarkup = Modern;
    scan.setCrawlOptions(options);
    scan.setConcurrentDownloads(Slots);
    scan.setDepthSearchLevel(3);
    scan.setMaxQueueSize(MaxQueue);
    scan.setRetries(1);
    scan.setFileOfResults("");
    EXPECT_TRUE(scan.Start(Site.server.url("/p0.html")));
    EXPECT_TRUE(rec.waitEnd(120));
    return found;
}

TEST(Determinism, SixSlotsGiveTheSingleSlotAnswerEveryRun) {
    TangledSite site;
    const std::vector<std::string> single = answer(site, 1, 5000);
    // The scan really does reach pages by paths of different lengths and stops at the
    // depth limit: some pages are linked but never fetched.
    ASSERT_GT(single.size(), 60u);
    for (int run = 0; run < 20; ++run)
        ASSERT_EQ(answer(site, 6, 5000), single) << "run " << run;
}

TEST(Determinism, TheQueueLimitCountsPagesFetchedAhead) {
    TangledSite site;
    const std::vector<std::string> single = answer(site, 1, 10);
    for (int run = 0; run < 5; ++run)
        ASSERT_EQ(answer(site, 6, 10), single) << "run " << run;
}

// Style sheets are fetched ahead like pages and handled in the same order: their links,
// their imports and the error of the missing one come out the same every run.
TEST(Determinism, StyleSheetsKeepTheSingleSlotAnswer) {
    TangledSite site(true);
    const std::vector<std::string> single = answer(site, 1, 5000, true);
    const std::string image =
        "link " + site.server.url("/files/s0.png") + " png S " + site.server.url("/p0.html");
    ASSERT_EQ(std::ranges::count(single, image), 1);
    ASSERT_EQ(std::ranges::count(single, "error " + site.server.url("/css/s3.css") + " 404 404 Not Found"),
              1);
    for (int run = 0; run < 10; ++run)
        ASSERT_EQ(answer(site, 6, 5000, true), single) << "run " << run;
    const std::vector<std::string> limited = answer(site, 1, 10, true);
    for (int run = 0; run < 5; ++run)
        ASSERT_EQ(answer(site, 6, 10, true), limited) << "run " << run;
}

} // namespace
