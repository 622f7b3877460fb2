#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

struct NormaliseCase {
    std::string input, expected;
};

TEST(HttpScanProperties, StartingUrlIsNormalised) {
    const NormaliseCase cases[] = {
        {"  www.example.com/dir/page.htm\r\nmore text", "http://www.example.com/dir/page.htm"},
        {"ftp://files.example.com/a  ", "ftp://files.example.com/a"},
        {"  odd://x y ", "odd://x y"},
        {"host\tafter-tab", "http://host"},
        {"   ", ""},
        {"\r\nhttp://never.read", ""},
    };
    for (const auto &c : cases) {
        THttpScan scan;
        scan.setStartingUrl("http://previous/");
        scan.setStartingUrl(c.input);
        EXPECT_EQ(scan.StartingUrl(), c.expected) << c.input;
    }
}

TEST(HttpScanProperties, OutOfRangeValuesKeepThePreviousOne) {
    THttpScan scan;
    scan.setMaxQueueSize(9);
    EXPECT_EQ(scan.MaxQueueSize(), 5000);
    scan.setMaxQueueSize(10);
    EXPECT_EQ(scan.MaxQueueSize(), 10);
    scan.setDepthSearchLevel(0);
    EXPECT_EQ(scan.DepthSearchLevel(), 3);
    scan.setDepthSearchLevel(1);
    EXPECT_EQ(scan.DepthSearchLevel(), 1);
    scan.setRetries(0);
    EXPECT_EQ(scan.Retries(), 3);
    scan.setTimeOut(0);
    EXPECT_EQ(scan.TimeOut(), 300);
    scan.setTimeOut(7);
    EXPECT_EQ(scan.TimeOut(), 7);
    EXPECT_EQ(scan.Impl().Fetcher->Settings->TimeOut, 7);
    EXPECT_EQ(scan.Version(), "THttpScan v4.7 build 110, June 29, 2006");
    // Settings that fetching needs reach the scheduler's value at once; a value already
    // handed to a fetch does not change under it.
    const FetchSettingsPtr before = scan.Impl().Fetcher->Settings;
    scan.setAgent("agent/1");
    scan.setUserName("u");
    scan.setPassword("p");
    scan.setProxyType(PROXY_DIRECT);
    const FetchSettings &now = *scan.Impl().Fetcher->Settings;
    EXPECT_EQ(now.Agent, "agent/1");
    EXPECT_EQ(now.UserName, "u");
    EXPECT_EQ(now.Password, "p");
    EXPECT_EQ(now.ProxyType, PROXY_DIRECT);
    EXPECT_EQ(before->Agent, "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    EXPECT_EQ(before->ProxyType, PROXY_DEFAULT);
}

// The per-host connection cap travels with the fetch settings; the engine never writes
// the user's settings file (a scan from the command line must leave it alone).
TEST(HttpScanProperties, ConcurrentDownloadsCapsConnectionsPerHostWithoutTouchingSettings) {
    const QString file = QSettings("KV", "Linkharbor").fileName();
    QFile::remove(file);
    THttpScan scan;
    EXPECT_EQ(scan.Impl().Fetcher->Settings->HostConnectionCap, 0); // the constructor's default caps nothing
    scan.setConcurrentDownloads(0);
    EXPECT_EQ(scan.ConcurrentDownloads(), 6);
    EXPECT_EQ(scan.Impl().Fetcher->Settings->HostConnectionCap, 0);
    scan.setConcurrentDownloads(4);
    EXPECT_EQ(scan.ConcurrentDownloads(), 4);
    EXPECT_EQ(scan.Impl().Fetcher->Settings->HostConnectionCap, 4);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(HttpScanProperties, FileOfResultsBareNameGetsTheCurrentFolder) {
    THttpScan scan;
    scan.setFileOfResults("results.txt");
    EXPECT_EQ(scan.FileOfResults(), QDir::currentPath().toStdString() + "/results.txt");
    scan.setFileOfResults("out/results.txt");
    EXPECT_EQ(scan.FileOfResults(), "out/results.txt");
    scan.setFileOfResults("");
    EXPECT_EQ(scan.FileOfResults(), "");
}

struct StartFailure {
    std::string url, results, message;
};

TEST(HttpScanStart, FailuresShowTheirMessageAndRaiseNoEvent) {
    const StartFailure cases[] = {
        {"", "", "no URL specified"},
        {"odd://host/", "", "Invalid Url : odd://host/"},
        {"http://127.0.0.1/", "/no/such/folder/r.txt", "unable to create file: /no/such/folder/r.txt"},
    };
    for (const auto &c : cases) {
        THttpScan scan;
        ScanRecorder rec(scan);
        std::vector<std::string> messages;
        scan.MessageFunction = [&](const std::string &m) { messages.push_back(m); };
        scan.setFileOfResults(c.results);
        EXPECT_FALSE(scan.Start(c.url));
        ASSERT_EQ(messages.size(), 1u) << c.url;
        EXPECT_EQ(messages[0], c.message);
        EXPECT_TRUE(rec.events.empty());
        EXPECT_FALSE(scan.Working());
    }
}

TEST(HttpScanStart, StopAndStartGuards) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>one page</html>", "text/html");
    });
    server.start();

    THttpScan scan;
    ScanRecorder rec(scan);
    EXPECT_FALSE(scan.Stop()); // idle
    ASSERT_TRUE(scan.Start(server.url("/")));
    EXPECT_TRUE(scan.Working());
    EXPECT_FALSE(scan.Start(server.url("/other")));
    EXPECT_TRUE(scan.Stop());
    EXPECT_FALSE(scan.Stop()); // already stopping
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_FALSE(scan.Working());
    // A new scan starts afresh once the last one ended.
    rec.events.clear();
    rec.ended = false;
    ASSERT_TRUE(scan.Start(server.url("/")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.count("page "), 1);
}

TEST(HttpScanStart, ResultsFileIsCreatedAndClosedAtTheEnd) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>x</html>", "text/html");
    });
    server.start();
    QTemporaryDir dir;
    const std::string path = dir.filePath("results.txt").toStdString();
    {
        std::ofstream old(path);
        old << "old content";
    }
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setFileOfResults(path);
    ASSERT_TRUE(scan.Start(server.url("/")));
    EXPECT_TRUE(scan.Impl().ResultsFileOpen);
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_FALSE(scan.Impl().ResultsFileOpen);
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), 0); // emptied, no links on the page
}

TEST(HttpScanStart, HttpPortReplacesTheDefaultPortOfTheStartingUrl) {
    LocalServer server;
    server.server().Get("/start.htm", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>moved port</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setHttpPort(server.port());
    ASSERT_TRUE(scan.Start("http://127.0.0.1/start.htm"));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.pages.size(), 1u);
    EXPECT_EQ(rec.pages[0].body, "<html>moved port</html>");
}

TEST(HttpScanLifetime, DestructionDuringAScanReturnsAfterItEnded) {
    std::atomic<bool> release{false};
    LocalServer server;
    server.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 400 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        res.set_content("<html>late</html>", "text/html");
    });
    server.start();
    std::vector<std::string> events;
    {
        auto scan = std::make_unique<THttpScan>();
        scan->OnWorking = [&](THttpScan &, bool w) { events.push_back(w ? "working 1" : "working 0"); };
        scan->OnError = [&](THttpScan &, const std::string &, std::uint32_t, const std::string &,
                            const std::string &) { events.push_back("error"); };
        ASSERT_TRUE(scan->Start(server.url("/")));
        RunUntil([&] { return scan->Impl().Fetcher->LastReported[1] == 1; });
        scan.reset();
    }
    release = true;
    EXPECT_EQ(events, (std::vector<std::string>{"working 1", "working 0"}));
}

} // namespace
