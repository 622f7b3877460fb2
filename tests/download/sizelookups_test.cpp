/*
 * Tests TSizeLookups, which asks servers for file sizes through a TFetchService and reports each
 * one through sizeKnown, while pendingChanged reports how many URLs are still waiting. Each test
 * calls restart with direct options before add, then runs the Qt event loop through settle until
 * nothing is pending. The tests compare the reported sizes with what the local servers answered.
 * The RawServer tests send hand-written replies to check header case, refused HEAD requests and a
 * body cut off early. CappedServers counts the requests held at once on each loopback host to
 * check the MaxRunning, MaxPerHost and crawl-time caps.
 */
#include "download/sizelookups.h"
#include "net/fetchservice.h"

#include "net/rawserver.h"
#include "support/localserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

// No proxy, so every request goes straight to the local test servers.
FetchProfile directOptions() {
    FetchProfile options;
    options.Proxy.Type = PROXY_DIRECT;
    options.TimeOut = 10;
    return options;
}

// The sizes as they arrive, and the pending counts reported.
struct SizeLog {
    // Sizes are keyed by URL, so a second report for one URL would replace the first. The counts
    // test below checks that the map holds exactly as many URLs as were added. The counts vector
    // keeps every pendingChanged value in order, so a test can check that the last one is 0.
    explicit SizeLog(TSizeLookups &Sizes) {
        QObject::connect(&Sizes, &TSizeLookups::sizeKnown,
                         [this](const QString &Url, qint64 Size) { sizes.insert(Url, Size); });
        QObject::connect(&Sizes, &TSizeLookups::pendingChanged,
                         [this](int Pending) { counts.push_back(Pending); });
    }
    QHash<QString, qint64> sizes;
    std::vector<int> counts;
};

// Runs the event loop until nothing is pending (or for Ms at least when Always).
bool settle(TSizeLookups &Sizes, int Ms = 20000, bool Always = false) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // With Always set, the loop keeps running for the whole Ms even after pending reaches 0,
        // so that any late report would still arrive and be logged; the result is then only
        // whether pending ended at 0.
        if (!Always && Sizes.pending() == 0)
            return true;
    }
    return Sizes.pending() == 0;
}

// The search starts at the "\r\n" before the name, so the request line can never match. Names are
// matched case-sensitively; an absent header gives an empty string, and the log line then ends in
// " | ".
std::string header(const std::string &Request, const std::string &Name) {
    const size_t at = Request.find("\r\n" + Name + ": ");
    if (at == std::string::npos)
        return {};
    // Skips the two-character line break and the two-character ": ". For "\r\nRange:
    // bytes=0-0\r\n" found at position p, start is p + 5 + 4, and the value is "bytes=0-0".
    const size_t start = at + Name.size() + 4;
    return Request.substr(start, Request.find("\r\n", start) - start);
}

// Every request is logged as its request line plus its Range value, so the counts at the end can
// tell HEAD requests from ranged GETs.
TEST(SizeLookups, SizesFromHeadOrARangedGetInAnyHeaderCase) {
    std::mutex lock;
    std::vector<std::string> requests;
    std::atomic<bool> bodyCutOff{false};
    std::atomic<bool> wholeServed{false};
    RawServer server([&](int socket, const std::string &request) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // The lock guards requests, which the test thread reads at the end.
            requests.push_back(request.substr(0, request.find("\r\n")) + " | " + header(request, "Range"));
        }
        auto reply = [&](const std::string &Text) { RawServer::send(socket, Text); };
        if (request.find(" /upper.zip ") != std::string::npos) {
            reply("HTTP/1.1 200 OK\r\nContent-Length: 512\r\nConnection: close\r\n\r\n");
        } else if (request.find(" /lower.zip ") != std::string::npos) {
            // Same reply shape as upper.zip but with lower-case header names; the size must still
            // come out as 777.
            reply("HTTP/1.1 200 OK\r\ncontent-length: 777\r\nconnection: close\r\n\r\n");
        } else if (request.find(" /nolength.zip ") != std::string::npos) {
            // No Content-Length at all: the size is expected to be reported as -1.
            reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        } else if (request.find(" /missing.zip ") != std::string::npos) {
            // A 404 also gives -1, the same as an unknown length.
            reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (request.find(" /empty.zip ") != std::string::npos) {
            // Content-Length 0 gives the size 0, which must stay distinct from -1.
            reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
    });
    // Refuses HEAD; answers a ranged GET with 206 for one file and with the whole file for
    // the other, whose body must be cut off and not waited for.
    RawServer refusing([&](int socket, const std::string &request) {
        {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(request.substr(0, request.find("\r\n")) + " | " + header(request, "Range"));
        }
        // whole.zip gets 501 and every other path gets 405; either refusal must lead to the ranged
        // GET.
        if (request.rfind("HEAD ", 0) == 0) {
            const bool notImplemented = request.find(" /whole.zip ") != std::string::npos;
            RawServer::send(socket, std::string(notImplemented ? "HTTP/1.1 501 Not Implemented"
                                                               : "HTTP/1.1 405 Method Not Allowed") +
                                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (request.find(" /ranged.zip ") != std::string::npos) {
            // The size comes from the total after the slash in Content-Range, 123456, and not from
            // Content-Length, which is 1 here.
            RawServer::send(socket, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/123456\r\n"
                                    "Content-Length: 1\r\nConnection: close\r\n\r\nx");
            return;
        }
        // Announces 50000000 bytes but sends only ten, with no Connection: close. The size must be
        // taken from the headers alone.
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n0123456789");
        // The client must close without reading on; a reader would wait here.
        pollfd closed{socket, POLLIN, 0};
        char byte = 0;
        // poll waits up to 10 s for the socket to become readable. A recv of 0 or less then means
        // the client closed without reading on; if poll times out, bodyCutOff stays false.
        if (::poll(&closed, 1, 10000) == 1 && ::recv(socket, &byte, 1, 0) <= 0)
            bodyCutOff = true;
        // Set in every case, so the test thread's wait below ends even when the body was not cut
        // off.
        wholeServed = true;
    });

    TFetchService service;
    TSizeLookups sizes(service);
    sizes.restart(directOptions());
    SizeLog log(sizes);
    // Every URL here names a port.
    const struct {
        std::string url;
        qint64 size;
    } cases[] = {
        {server.url("/upper.zip"), 512},        {server.url("/lower.zip"), 777},
        {server.url("/nolength.zip"), -1},      {server.url("/missing.zip"), -1},
        {server.url("/empty.zip"), 0},          {refusing.url("/ranged.zip"), 123456},
        {refusing.url("/whole.zip"), 50000000},
    };
    for (const auto &c : cases)
        sizes.add(qs(c.url));
    // A URL that was already added adds no pending item and no request, so pending stays at the
    // seven cases.
    sizes.add(qs(server.url("/upper.zip"))); // once per URL
    EXPECT_EQ(sizes.pending(), int(std::size(cases)));
    ASSERT_TRUE(settle(sizes));
    for (const auto &c : cases)
        EXPECT_EQ(log.sizes.value(qs(c.url), -2), c.size) << c.url;
    EXPECT_EQ(log.sizes.size(), int(std::size(cases)));
    EXPECT_EQ(log.counts.back(), 0);
    // The server sees the connection end a moment after the size has come.
    for (int i = 0; i < 1500 && !wholeServed; ++i)
        std::this_thread::sleep_for(10ms);
    // The test has waited up to 15 s (1500 × 10 ms) for wholeServed before this check.
    EXPECT_TRUE(bodyCutOff);

    // HEAD everywhere first; a refused one is asked again with a one-byte range.
    std::lock_guard<std::mutex> guard(lock);
    int heads = 0, ranged = 0;
    for (const std::string &request : requests) {
        if (request.rfind("HEAD ", 0) == 0)
            ++heads;
        else if (request.rfind("GET ", 0) == 0 && request.find(" | bytes=0-0") != std::string::npos)
            ++ranged;
        else
            ADD_FAILURE() << request;
    }
    // One HEAD for each of the seven URLs.
    EXPECT_EQ(heads, 7);
    // The ranged GETs go to ranged.zip and whole.zip, the two URLs whose HEAD was refused.
    EXPECT_EQ(ranged, 2);
    // 7 HEADs + 2 ranged GETs = 9, so requestCount counts the retries too.
    EXPECT_EQ(sizes.requestCount(), 9);
}

TEST(SizeLookups, AHostThatDoesNotResolveIsAskedNoMore) {
    TFetchService service;
    TSizeLookups sizes(service);
    sizes.restart(directOptions());
    SizeLog log(sizes);

    // The .invalid name is reserved and never resolves.
    sizes.add("http://nohost.invalid/a.zip");
    ASSERT_TRUE(settle(sizes));
    EXPECT_EQ(log.sizes.value("http://nohost.invalid/a.zip", -2), -1);
    EXPECT_EQ(sizes.requestCount(), 1);

    // Later URLs of that name, on any port or scheme, are unknown without a request.
    for (const char *url : {"http://nohost.invalid/b.zip", "http://NoHost.invalid:8080/c.zip",
                            "https://nohost.invalid/d.zip"}) {
        sizes.add(url);
        // Zero running requests right after add shows the answer came from the remembered failure.
        // The host is matched regardless of letter case, port or scheme.
        EXPECT_EQ(service.runningCount(), 0) << url;
    }
    ASSERT_TRUE(settle(sizes));
    EXPECT_EQ(sizes.requestCount(), 1);
    EXPECT_EQ(log.sizes.value("http://NoHost.invalid:8080/c.zip", -2), -1);
    // The first URL plus the three later ones.
    EXPECT_EQ(log.sizes.size(), 4);

    // Six at once: four go out, the two that wait end with the first failure.
    for (int i = 0; i < 6; ++i)
        sizes.add(QStringLiteral("http://other.invalid/%1.zip").arg(i));
    ASSERT_TRUE(settle(sizes));
    // MaxPerHost requests go out for the six URLs; the others are answered when the first failure
    // on that host arrives, so only 1 + MaxPerHost requests were made in all.
    EXPECT_EQ(sizes.requestCount(), 1 + TSizeLookups::MaxPerHost);
    // 4 earlier sizes + 6 new ones.
    EXPECT_EQ(log.sizes.size(), 10);

    // A new scan asks again.
    sizes.restart(directOptions());
    sizes.add("http://nohost.invalid/a.zip");
    ASSERT_TRUE(settle(sizes));
    // Still 1 after restart: restart resets requestCount and forgets the failed host, so this URL
    // is asked again.
    EXPECT_EQ(sizes.requestCount(), 1);
}

// Three servers on three loopback addresses count the requests they hold at once.
class CappedServers {
public:
    explicit CappedServers(std::chrono::milliseconds Hold) {
        for (int i = 0; i < 3; ++i) {
            auto server = std::make_unique<LocalServer>("127.0.0." + std::to_string(i + 1));
            // A pool of 16 threads per server, so the server itself caps nothing below the
            // look-ups' own limits.
            server->server().new_task_queue = [] { return new httplib::ThreadPool(16); };
            server->server().Get(R"(/f/(\d+)\.zip)",
                                 [this, i, Hold](const httplib::Request &, httplib::Response &res) {
                                     // The Hold ms between enter and leave let overlapping
                                     // requests be counted.
                                     enter(i);
                                     std::this_thread::sleep_for(Hold);
                                     leave(i);
                                     // The body length tells which server answered: 100, 101 or
                                     // 102 bytes.
                                     res.set_content(std::string(100 + i, 'x'), "application/zip");
                                 });
            server->start();
            m_servers.push_back(std::move(server));
        }
    }
    QString url(int Server, int File) const {
        return qs(m_servers[size_t(Server)]->url("/f/" + std::to_string(File) + ".zip"));
    }
    int maxTotal() const { return m_maxTotal; }
    int maxOn(int Server) const { return m_maxOn[Server]; }
    int served() const { return m_served; }

private:
    void enter(int Server) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The peak is taken after the increment, so it includes the request just entered.
        m_maxOn[Server] = std::max(m_maxOn[Server], ++m_on[Server]);
        m_maxTotal = std::max(m_maxTotal, ++m_total);
        ++m_served;
    }
    void leave(int Server) {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_on[Server];
        --m_total;
    }

    std::vector<std::unique_ptr<LocalServer>> m_servers;
    std::mutex m_lock;
    // All these counters are changed only under m_lock.
    int m_on[3] = {}, m_maxOn[3] = {}, m_total = 0, m_maxTotal = 0, m_served = 0;
};

TEST(SizeLookups, AtMostEightAtOnceAndFourPerHost) {
    CappedServers servers(150ms);
    TFetchService service;
    TSizeLookups sizes(service);
    sizes.restart(directOptions());
    SizeLog log(sizes);
    for (int server = 0; server < 3; ++server)
        for (int file = 0; file < 10; ++file)
            sizes.add(servers.url(server, file));
    // The requests start synchronously inside add: right after the 30 adds, exactly MaxRunning are
    // running.
    EXPECT_EQ(service.runningCount(), TSizeLookups::MaxRunning);
    EXPECT_EQ(sizes.pending(), 30);
    ASSERT_TRUE(settle(sizes, 60000));

    EXPECT_EQ(servers.served(), 30);
    // The peak across all three servers reaches the overall cap but never goes past it.
    EXPECT_EQ(servers.maxTotal(), TSizeLookups::MaxRunning);
    for (int server = 0; server < 3; ++server)
        EXPECT_LE(servers.maxOn(server), TSizeLookups::MaxPerHost) << server;
    // The first two hosts had their URLs added first and filled their four places.
    EXPECT_EQ(servers.maxOn(0), TSizeLookups::MaxPerHost);
    EXPECT_EQ(servers.maxOn(1), TSizeLookups::MaxPerHost);
    // 100 + server index 2.
    EXPECT_EQ(log.sizes.value(servers.url(2, 9)), 102);
    EXPECT_EQ(log.sizes.size(), 30);
}

// While the crawl fetches pages the look-ups take one connection per host; when it ends
// they take their four again, and the waiting URLs start at once.
TEST(SizeLookups, OneConnectionPerHostWhileTheCrawlRuns) {
    CappedServers servers(100ms);
    TFetchService service;
    TSizeLookups sizes(service);
    sizes.restart(directOptions());
    // Set before the adds, so the crawl limit applies from the first request.
    sizes.setCrawling(true);
    SizeLog log(sizes);
    for (int file = 0; file < 6; ++file)
        sizes.add(servers.url(0, file));
    // Six URLs on one host, but only the crawl-time cap of requests is running.
    EXPECT_EQ(service.runningCount(), TSizeLookups::MaxPerHostWhileCrawling);
    QElapsedTimer clock;
    clock.start();
    while (log.sizes.size() < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(servers.maxOn(0), TSizeLookups::MaxPerHostWhileCrawling);
    sizes.setCrawling(false);
    // Leaving crawl mode starts the waiting URLs at once, up to MaxPerHost or however many are
    // still pending.
    EXPECT_EQ(service.runningCount(), std::min(TSizeLookups::MaxPerHost, sizes.pending()));
    ASSERT_TRUE(settle(sizes, 60000));
    EXPECT_EQ(log.sizes.size(), 6);
    // Once crawling ends, the peak on that host rises above the crawl cap.
    EXPECT_GT(servers.maxOn(0), TSizeLookups::MaxPerHostWhileCrawling);
}

TEST(SizeLookups, CancelAllEndsEverythingAndReportsNothing) {
    // A 1500 ms hold keeps the requests in flight when cancelAll runs.
    CappedServers servers(1500ms);
    TFetchService service;
    TSizeLookups sizes(service);
    sizes.restart(directOptions());
    SizeLog log(sizes);
    for (int file = 0; file < 10; ++file)
        sizes.add(servers.url(0, file));
    sizes.add("http://nohost.invalid/x.zip");
    sizes.add("ftp://127.0.0.1/x.zip"); // never asked: reported unknown from the event loop
    // Ten URLs on server 0, plus the unresolvable one, plus the ftp one.
    EXPECT_EQ(sizes.pending(), 12);
    // MaxPerHost requests to server 0 plus one to nohost.invalid; the ftp URL makes none.
    EXPECT_EQ(sizes.requestCount(), TSizeLookups::MaxPerHost + 1);

    sizes.cancelAll();
    EXPECT_EQ(sizes.pending(), 0);
    EXPECT_EQ(log.counts.back(), 0);
    sizes.add(servers.url(1, 0)); // after Stop Scan: not asked
    EXPECT_EQ(sizes.pending(), 0);
    // Runs the full 500 ms so that any late report from a cancelled request would show up.
    settle(sizes, 500, true);
    EXPECT_TRUE(log.sizes.isEmpty());
    EXPECT_EQ(service.runningCount(), 0);
    // Unchanged: cancelAll and the add after it made no new requests.
    EXPECT_EQ(sizes.requestCount(), TSizeLookups::MaxPerHost + 1);

    // The next scan sizes again, the same URLs included.
    sizes.restart(directOptions());
    // Asked again even though this URL was added before the cancel.
    sizes.add(servers.url(0, 0));
    ASSERT_TRUE(settle(sizes));
    EXPECT_EQ(log.sizes.value(servers.url(0, 0)), 100);
}

TEST(SizeLookups, CredentialsGoOnlyToTheScannedSite) {
    LocalServer site;
    site.server().Get("/f.zip", [](const httplib::Request &req, httplib::Response &res) {
        // Answers 401 unless the Authorization header carries exactly this value. The expected
        // size of 5 therefore shows that the site's credentials were sent to it.
        if (req.get_header_value("Authorization") != "Basic YWxpY2U6c2VjcmV0") {
            res.status = 401;
            return;
        }
        res.set_content("12345", "application/zip");
    });
    site.start();
    std::atomic<bool> foreignGotCredentials{false};
    LocalServer foreign("127.0.0.2");
    foreign.server().Get("/g.zip", [&](const httplib::Request &req, httplib::Response &res) {
        foreignGotCredentials = req.has_header("Authorization");
        res.set_content("123", "application/zip");
    });
    foreign.start();

    TFetchService service;
    TSizeLookups sizes(service);
    FetchProfile options = directOptions();
    // The credentials are tied to the site's root URL.
    options.Credentials = {"alice", "secret", qs(site.url("/"))};
    sizes.restart(options);
    SizeLog log(sizes);
    sizes.add(qs(site.url("/f.zip")));
    sizes.add(qs(foreign.url("/g.zip")));
    ASSERT_TRUE(settle(sizes));
    EXPECT_EQ(log.sizes.value(qs(site.url("/f.zip"))), 5);
    EXPECT_EQ(log.sizes.value(qs(foreign.url("/g.zip"))), 3);
    // The foreign host answers 3 whether or not credentials arrive; this check shows that none
    // did.
    EXPECT_FALSE(foreignGotCredentials);
}

} // namespace
