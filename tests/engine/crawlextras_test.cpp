// Politeness and limits, and a refusal explained: scans against local servers.
#include "engine/analysis/refusal.h"
#include "engine/crawl/crawlextras.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A site without end: every page links to the next two.
class CrawlExtrasTest : public ::testing::Test {
protected:
    void endlessSite(std::chrono::milliseconds Wait = 0ms) {
        server.server().Get(
            R"(/p(\d+)\.html)", [this, Wait](const httplib::Request &req, httplib::Response &res) {
                note(req.path);
                std::this_thread::sleep_for(Wait);
                const int n = std::stoi(req.matches[1]);
                res.set_content("<html><a href=\"p" + std::to_string(2 * n + 1) + ".html\">a</a><a href=\"p" +
                                    std::to_string(2 * n + 2) + ".html\">b</a></html>",
                                "text/html");
            });
        server.start();
    }
    void note(const std::string &Path) {
        std::lock_guard lock(mutex);
        requests.push_back({Path, Clock::now()});
    }
    std::vector<std::pair<std::string, Clock::time_point>> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
    void start(const TCrawlOptions &Options, const std::string &Path = "/p0.html", int Depth = 50) {
        scan.setCrawlOptions(Options);
        scan.setDepthSearchLevel(Depth);
        scan.OnLimitReached = [this](THttpScan &, const TScanLimit &Limit) {
            limits.push_back(Limit.Message);
            notices.push_back(Limit);
            rec.events.push_back("limit");
        };
        ASSERT_TRUE(scan.Start(server.url(Path)));
        ASSERT_TRUE(rec.waitEnd());
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> requests;
    // After what its handlers touch: it is destroyed first, and its threads with it.
    LocalServer server;
    THttpScan scan;
    ScanRecorder rec{scan};
    std::vector<std::string> limits;
    std::vector<TScanLimit> notices;
};

TEST_F(CrawlExtrasTest, APageLimitStopsTheScanAndSaysWhich) {
    endlessSite();
    TCrawlOptions options;
    options.MaxPages = 5;
    start(options);
    EXPECT_EQ(rec.count("page "), 5);
    EXPECT_EQ(limits, std::vector<std::string>{"Scan stopped: the page limit of 5 pages was reached"});
    EXPECT_EQ(notices.front().Kind, TLimitKind::Pages);
    EXPECT_EQ(notices.front().Limit, 5);
    EXPECT_EQ(notices.front().Count, 5);
    ASSERT_TRUE(scan.StopLimit());
    EXPECT_EQ(scan.StopLimit()->Kind, TLimitKind::Pages);
    EXPECT_EQ(scan.StopLimit()->Message, limits.front());
    EXPECT_EQ(scan.StopLimit()->Reached, "the page limit of 5 pages was reached");
    EXPECT_EQ(rec.events.back(), "working 0");

    // The next scan without a limit has no stop reason.
    limits.clear();
    rec.ended = false;
    options.MaxPages = 0;
    start(options, "/p0.html", 3);
    EXPECT_TRUE(limits.empty());
    EXPECT_FALSE(scan.StopLimit());
}

TEST_F(CrawlExtrasTest, ATimeLimitStopsTheScanAndSaysWhich) {
    endlessSite(50ms);
    scan.Impl().Extras->Minute = 400ms; // a minute of the limit, shortened for the test
    TCrawlOptions options;
    options.MaxMinutes = 1;
    const auto began = Clock::now();
    start(options);
    EXPECT_EQ(limits, std::vector<std::string>{"Scan stopped: the time limit of 1 minute was reached"});
    EXPECT_EQ(notices.front().Kind, TLimitKind::Minutes);
    EXPECT_EQ(notices.front().Limit, 1);
    EXPECT_GE(Clock::now() - began, 400ms);
    EXPECT_GT(rec.count("page "), 0);
}

// The start page links to 30 pages, each of which links deeper than the depth allows, and
// to a page of another site that the scope excludes. When the start page is analysed
// nothing else waits, so a queue limit of N takes N of the 30 and leaves 30 - N; the
// links beyond the depth or the scope are no fault of the queue and are not counted.
TEST_F(CrawlExtrasTest, TheQueueLimitSaysOnceHowManyLinksItLeftAtTheEnd) {
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        std::string html;
        for (int i = 1; i <= 30; ++i)
            html += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        html += "<a href=\"http://other.example/x.html\">x</a>";
        res.set_content(html, "text/html");
    });
    server.server().Get(R"(/p(\d+)\.html)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("<a href=\"deep" + std::string(req.matches[1]) + ".html\">d</a>", "text/html");
    });
    server.start();
    scan.setLinkScan(scanInitialSite);
    const struct {
        int limit;
        int notFollowed; // 0: no notice
        const char *message;
    } cases[] = {
        {10, 20, "20 links were not followed: the queue limit of 10 was reached"},
        {29, 1, "1 link was not followed: the queue limit of 29 was reached"},
        {30, 0, ""},
    };
    for (const auto &c : cases) {
        notices.clear();
        rec.events.clear();
        rec.ended = false;
        scan.setMaxQueueSize(c.limit);
        start(TCrawlOptions{}, "/", 2);
        EXPECT_EQ(rec.count("page "), 1 + std::min(c.limit, 30)) << c.limit;
        if (c.notFollowed == 0) {
            EXPECT_TRUE(notices.empty()) << c.limit;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.limit;
        EXPECT_EQ(notices[0].Kind, TLimitKind::Queue);
        EXPECT_EQ(notices[0].Limit, c.limit);
        EXPECT_EQ(notices[0].Count, c.notFollowed);
        EXPECT_EQ(notices[0].Message, c.message);
        // At the end, after the last page, and before the end of work.
        const auto at = std::find(rec.events.begin(), rec.events.end(), "limit");
        EXPECT_EQ(std::count(at, rec.events.end(), std::string("working 0")), 1);
        EXPECT_EQ(
            std::count_if(at, rec.events.end(), [](const std::string &e) { return e.starts_with("page "); }),
            0);
        EXPECT_FALSE(scan.StopLimit()); // the scan went on with what it had queued
    }
}

TEST(CrawlExtras, NumbersInNoticesHaveTheirThousandsGrouped) {
    const std::pair<long long, const char *> cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {12345, "12,345"}, {1000000, "1,000,000"}, {-4500, "-4,500"}};
    for (const auto &[number, text] : cases)
        EXPECT_EQ(GroupedNumber(number), text);
    EXPECT_EQ(CountedText(1, "page", "pages"), "1 page");
    EXPECT_EQ(CountedText(2500, "page", "pages"), "2,500 pages");
}

// With a delay, no two requests to the host start closer together than the delay, though
// six fetches may run at once.
TEST_F(CrawlExtrasTest, TheDelayKeepsRequestsToOneHostApart) {
    endlessSite();
    TCrawlOptions options;
    options.DelayMs = 150;
    options.MaxPages = 6;
    start(options);
    const auto times = seen();
    ASSERT_GE(times.size(), 6u);
    // Seen by the server, one late arrival shortens the gap after it: the requests as a
    // whole are one delay apart, and no two arrive together.
    EXPECT_GE(times.back().second - times.front().second, (times.size() - 1) * 140ms);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i].second - times[i - 1].second, 50ms) << times[i].first;
}

TEST_F(CrawlExtrasTest, AStartingPageThatRefusesAutomatedClientsIsExplained) {
    server.server().Get("/challenge", [](const httplib::Request &, httplib::Response &res) {
        res.status = 403;
        res.set_content("<html><title>Just a moment...</title><a href=\"/elsewhere\">x</a></html>",
                        "text/html");
    });
    server.server().Get("/busy", [](const httplib::Request &, httplib::Response &res) {
        res.status = 429;
        res.set_header("Retry-After", "120");
        res.set_content("slow down", "text/plain");
    });
    server.server().Get("/forbidden", [](const httplib::Request &, httplib::Response &res) {
        res.status = 403;
        res.set_content("<html>no</html>", "text/html");
    });
    server.server().Get("/links", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><a href=\"/challenge\">c</a></html>", "text/html");
    });
    server.start();
    const struct {
        const char *path;
        bool explained;
    } cases[] = {{"/challenge", true}, {"/busy", true}, {"/forbidden", false}, {"/links", false}};
    for (const auto &c : cases) {
        THttpScan one;
        one.setRetries(1);
        ScanRecorder r(one);
        ASSERT_TRUE(one.Start(server.url(c.path)));
        ASSERT_TRUE(r.waitEnd());
        ASSERT_EQ(r.reasons.size(), 1u) << c.path; // /links: the challenge page it links to
        const bool explained = r.reasons[0].find("refuses automated clients") != std::string::npos;
        EXPECT_EQ(explained, c.explained) << c.path << ": " << r.reasons[0];
        if (explained) {
            EXPECT_NE(r.reasons[0].find("cookies"), std::string::npos);
        }
    }
}

TEST(Refusal, SignsOfABotCheck) {
    const struct {
        int status;
        const char *headers;
        const char *body;
        bool refused;
    } cases[] = {
        {403, "HTTP/1.1 403 Forbidden\r\ncf-mitigated: challenge\r\n", "", true},
        {503, "HTTP/1.1 503 x\r\nRetry-After: 5\r\n", "", true},
        {403, "", "<div class=\"g-recaptcha\">Verify you are human</div>", true},
        {403, "", "<h1>Forbidden</h1>", false},
        {404, "HTTP/1.1 404 x\r\nRetry-After: 5\r\n", "captcha", false},
        {200, "", "captcha", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!RefusalSign(c.status, c.headers, c.body).empty(), c.refused) << c.status << " " << c.body;
}

} // namespace
