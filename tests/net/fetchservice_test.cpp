/*
 * Drives TFetchService against local servers: LocalServer answers through httplib handlers, while
 * RawServer hands a handler the socket and request text so it can send short, stalled, reset or
 * hand-written replies. Each test builds a FetchRequest with get(), starts it to obtain a
 * TFetchJob, and wait() spins a Qt event loop until that job's finished signal brings the
 * FetchResult. Bodies reach a FetchSink; MemorySink keeps them and can refuse a write. The cases
 * cover streaming, failure reasons, redirects, credentials, challenges, cookies, proxies, per-host
 * caps and the text helpers for ranges, origins and document names.
 */
#include "net/cookieshare.h"
#include "net/fetcherror.h"
#include "net/fetchservice.h"
#include "net/urlorigin.h"

#include "net/rawserver.h"
#include "support/localserver.h"
#include "support/rununtil.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Lets gtest print QString values as quoted UTF-8 in failure messages; it stays in the global
// namespace, where QString is declared, so gtest finds it by argument-dependent lookup.
void PrintTo(const QString &Text, std::ostream *Out) {
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

// The i / 251 term shifts the letter cycle every 251 bytes, so a repeated or misplaced chunk
// changes the content: byte 0 is 'a', byte 1 is 'h', and byte 251 is (1757 + 1) % 26 = 16, 'q',
// where the plain cycle would give 'p'.
std::string patternBody(size_t Size) {
    std::string body(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// Collects the body; can be told to fail a write.
class MemorySink : public FetchSink {
public:
    // Returning an empty text lets the transfer go on; begin is called only for a body the sink is
    // to take, which the tests check through begins.
    QString begin(const FetchResult &Head) override {
        ++begins;
        status = Head.Status;
        return {};
    }
    // A write that would carry the body past failAfter bytes is refused whole and its ENOSPC text
    // becomes the job's error, so with failAfter 100000 the body never exceeds 100000 bytes.
    QString write(const char *Data, qint64 Size) override {
        if (failAfter >= 0 && qint64(body.size()) + Size > failAfter)
            return SystemErrorText(ENOSPC);
        body.append(Data, size_t(Size));
        return {};
    }
    std::string body;
    int begins = 0;
    int status = 0;
    // -1 leaves every write accepted.
    qint64 failAfter = -1;
};

// Runs the event loop until Job ends; the result, and the progress reports seen.
struct Finished {
    FetchResult result;
    int progressReports = 0;
    qint64 lastReceived = 0;
};

// Connects to the job's signals, then runs a local event loop until finished fires; the 20 s timer
// ends the loop if it never does, so a stuck request fails the test instead of hanging it.
Finished wait(TFetchJob *Job) {
    Finished out;
    QEventLoop loop;
    bool over = false;
    QObject::connect(Job, &TFetchJob::progress, [&](qint64 received, qint64) {
        ++out.progressReports;
        out.lastReceived = received;
    });
    QObject::connect(Job, &TFetchJob::finished, [&](const FetchResult &result) {
        out.result = result;
        over = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!over)
        loop.exec();
    EXPECT_TRUE(over) << "request did not end";
    return out;
}

// A direct proxy setting keeps requests to the local servers off any proxy; the sink is empty
// unless given.
FetchRequest get(const std::string &Url, std::shared_ptr<FetchSink> Sink = {}) {
    FetchRequest request;
    request.Url = qs(Url);
    request.Proxy.Type = PROXY_DIRECT;
    request.Sink = std::move(Sink);
    return request;
}

TEST(FetchService, StreamsABodyToItsSinkWithProgress) {
    // 3 MiB plus 17 bytes is not a multiple of the 64 KiB the provider writes per call, so the
    // last piece is a short one.
    const std::string body = patternBody(3 * 1024 * 1024 + 17);
    LocalServer server;
    server.server().Get("/files/f.zip", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(body.size(), "application/zip",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // Writing at most 64 KiB per call makes httplib call again
                                     // with a later offset, so the body arrives in many pieces and
                                     // progress can be reported between them.
                                     sink.write(body.data() + offset, std::min<size_t>(length, 64 * 1024));
                                     return true;
                                 });
    });
    server.start();

    TFetchService service;
    auto sink = std::make_shared<MemorySink>();
    const Finished done = wait(service.start(get(server.url("/files/f.zip"), sink)));
    EXPECT_TRUE(done.result.success());
    EXPECT_EQ(done.result.Status, 200);
    EXPECT_EQ(done.result.ContentLength, qint64(body.size()));
    EXPECT_EQ(done.result.Received, qint64(body.size()));
    EXPECT_TRUE(sink->body == body);
    EXPECT_EQ(sink->begins, 1);
    EXPECT_GE(done.progressReports, 1);
    EXPECT_LE(done.lastReceived, qint64(body.size()));
    // A finished job no longer counts as running.
    EXPECT_EQ(service.runningCount(), 0);
}

TEST(FetchService, HeadersAreFoundInAnyCaseAndErrorBodiesNeverReachTheSink) {
    // Lower-case header names and a HEAD answer without a body test the parsing that httplib would
    // otherwise tidy.
    RawServer server([](int socket, const std::string &request) {
        if (request.find("/missing") != std::string::npos)
            RawServer::send(
                socket, "HTTP/1.1 404 Not Found\r\ncontent-length: 9\r\nConnection: close\r\n\r\nnot here!");
        else
            RawServer::send(socket, "HTTP/1.1 200 OK\r\ncontent-length: 512\r\nConnection: close\r\n\r\n");
    });
    TFetchService service;
    FetchRequest head = get(server.url("/f.zip"));
    head.Verb = FetchRequest::Method::Head;
    const FetchResult sized = wait(service.start(head)).result;
    EXPECT_EQ(sized.ContentLength, 512);
    // header() finds the lower-case "content-length" under its usual spelling.
    EXPECT_EQ(sized.header("Content-Length"), "512");

    auto sink = std::make_shared<MemorySink>();
    const FetchResult missing = wait(service.start(get(server.url("/missing"), sink))).result;
    // done() holds for a complete exchange whatever its status, success() only for a wanted one;
    // the 404's body never opens the sink.
    EXPECT_TRUE(missing.done());
    EXPECT_FALSE(missing.success());
    EXPECT_EQ(missing.statusText(), "404 Not Found");
    EXPECT_EQ(sink->begins, 0);
    EXPECT_TRUE(sink->body.empty());
}

TEST(FetchService, EachFailureCarriesItsOwnReason) {
    TFetchService service;
    // A server opened and closed at once leaves a port nothing listens on, so connecting there is
    // refused.
    int closedPort = 0;
    {
        RawServer gone([](int, const std::string &) {});
        closedPort = gone.port();
    }
    RawServer resetting([](int socket, const std::string &) {
        // Sends 10 of 100000 announced bytes, then resets the connection mid-body.
        RawServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789");
        std::this_thread::sleep_for(50ms);
        RawServer::reset(socket);
    });
    RawServer shortBody([](int socket, const std::string &) {
        // Closes after 10 of the 100 announced bytes, which gives the "90 bytes remaining" reason.
        RawServer::send(socket,
                        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    });
    RawServer stalling([](int socket, const std::string &) {
        // Sends a head, then nothing for 3 s, longer than the 1 s time-out given to that case.
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        std::this_thread::sleep_for(3000ms);
    });
    // Only refusedUrl, .invalid and ftp fail before a server is reached; .invalid names never
    // resolve.
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/f.zip";

    // Run in this order on purpose: a reason must never be left over from the one before.
    const struct {
        std::string url;
        int timeOut;
        QString reason;
    } cases[] = {
        {resetting.url("/f.zip"), 0, "Connection reset by peer (Error #104)"},
        {shortBody.url("/f.zip"), 0, "transfer closed with 90 bytes remaining to read"},
        {refusedUrl, 0, "can't connect: Connection refused (Error #111)"},
        {stalling.url("/f.zip"), 1, "time-out after 1 s"},
        {"ftp://127.0.0.1/f.zip", 0, "not an http or https address"},
        {"http://nohost.invalid/f.zip", 0, "can't resolve hostname to IP address"},
    };
    for (const auto &c : cases) {
        FetchRequest request = get(c.url, std::make_shared<MemorySink>());
        // A TimeOut of 0 sets no limit for that case.
        request.TimeOut = c.timeOut;
        const FetchResult result = wait(service.start(request)).result;
        EXPECT_EQ(result.Result, FetchResult::Outcome::Failed) << c.url;
        EXPECT_EQ(result.Error, c.reason) << c.url;
        // Only a name that did not resolve says so; callers skip such a host.
        EXPECT_EQ(result.HostNotFound, c.url.find(".invalid") != std::string::npos) << c.url;
    }
}

TEST(FetchService, AFailingSinkEndsTheTransferWithTheSinksReason) {
    const std::string body = patternBody(2 * 1024 * 1024);
    LocalServer server;
    server.server().Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    TFetchService service;
    auto sink = std::make_shared<MemorySink>();
    // The 2 MiB body fails at the first write that would pass 100000 bytes, well before it is
    // done.
    sink->failAfter = 100000;
    const FetchResult result = wait(service.start(get(server.url("/big.bin"), sink))).result;
    EXPECT_EQ(result.Result, FetchResult::Outcome::Failed);
    // The sink's own text, not a transfer error, is the job's error.
    EXPECT_EQ(result.Error, "No space left on device (Error #28)");
}

TEST(FetchService, RedirectsAreFollowedAndBounded) {
    LocalServer server;
    server.server().Get("/loop",
                        [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop2"); });
    server.server().Get("/loop2",
                        [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
    server.server().Get(R"(/chain/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        // /chain/n redirects n times before reaching content, so /chain/20 takes 20 hops and
        // /chain/25 takes 25; the limit therefore lies between 20 and 24.
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content("end", "text/plain");
        else
            res.set_redirect("/chain/" + std::to_string(n - 1));
    });
    server.server().Get("/toftp", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("ftp://127.0.0.1/f.zip");
    });
    server.server().Get("/tofile", [](const httplib::Request &, httplib::Response &res) {
        // Redirects to other schemes must end the request with the target named rather than be
        // followed.
        res.set_redirect("file:///etc/passwd");
    });
    server.start();

    TFetchService service;
    const struct {
        std::string path;
        QString error; // empty: success
    } cases[] = {
        {"/chain/20", ""},
        {"/chain/25", "too many redirects"},
        {"/loop", "too many redirects"},
        {"/toftp", "redirect to an unsupported protocol: ftp://127.0.0.1/f.zip"},
        {"/tofile", "redirect to an unsupported protocol: file:///etc/passwd"},
    };
    for (const auto &c : cases) {
        auto sink = std::make_shared<MemorySink>();
        const FetchResult result = wait(service.start(get(server.url(c.path), sink))).result;
        EXPECT_EQ(result.Error, c.error) << c.path;
        if (c.error.isEmpty()) {
            EXPECT_TRUE(result.success());
            EXPECT_EQ(sink->body, "end");
            // EffectiveUrl is the address after the last redirect, not the one asked for.
            EXPECT_EQ(result.EffectiveUrl, qs(server.url("/chain/0")));
        }
    }
}

struct AuthLog {
    // Handlers run on the servers' threads, so the log is locked; "-" stands for a request with no
    // Authorization header.
    std::mutex lock;
    std::vector<std::string> seen;
    void add(const httplib::Request &req) {
        std::lock_guard guard(lock);
        seen.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "-");
    }
};

TEST(FetchService, CredentialsGoOnlyToTheirOrigin) {
    AuthLog siteLog, otherPortLog, otherHostLog;
    // otherPort shares the site's host on another port and otherHost has another address, so each
    // differs from the credentials' origin in one part.
    LocalServer site, otherPort, otherHost("127.0.0.2");
    otherPort.server().Get("/f", [&](const httplib::Request &req, httplib::Response &res) {
        otherPortLog.add(req);
        res.set_content("other port", "text/plain");
    });
    otherPort.start();
    otherHost.server().Get("/f", [&](const httplib::Request &req, httplib::Response &res) {
        otherHostLog.add(req);
        res.set_content("other host", "text/plain");
    });
    otherHost.start();
    site.server().Get("/f", [&](const httplib::Request &req, httplib::Response &res) {
        siteLog.add(req);
        res.set_content("site", "text/plain");
    });
    site.server().Get("/here", [&](const httplib::Request &req, httplib::Response &res) {
        siteLog.add(req);
        res.set_redirect("/f");
    });
    site.server().Get("/toport", [&](const httplib::Request &req, httplib::Response &res) {
        siteLog.add(req);
        res.set_redirect(otherPort.url("/f"));
    });
    site.server().Get("/tohost", [&](const httplib::Request &req, httplib::Response &res) {
        siteLog.add(req);
        res.set_redirect(otherHost.url("/f"));
    });
    site.start();

    TFetchService service;
    auto fetch = [&](const QString &Url) {
        FetchRequest request = get(Url.toStdString());
        // The credentials' origin is the site root; the non-ASCII password checks UTF-8 encoding
        // in the Basic header.
        request.Credentials = {"user", "pä:ss", qs(site.url("/"))};
        EXPECT_TRUE(wait(service.start(request)).result.success()) << Url.toStdString();
    };
    // /here redirects within the site, so it logs twice; with /f, /toport and /tohost that gives
    // five site requests, each with the header.
    for (const char *path : {"/f", "/here", "/toport", "/tohost"})
        fetch(qs(site.url(path)));
    // A URL elsewhere gets none, even with a look-alike user part.
    fetch(qs(otherPort.url("/f")));
    fetch(QString("http://127.0.0.1:%1@127.0.0.2:%2/f").arg(site.port()).arg(otherHost.port()));

    const std::string basic = "Basic dXNlcjpww6Q6c3M="; // "user:pä:ss"
    EXPECT_EQ(siteLog.seen, std::vector<std::string>({basic, basic, basic, basic, basic}));
    // Both the redirect from /toport and the direct fetch reach otherPort without a header.
    EXPECT_EQ(otherPortLog.seen, std::vector<std::string>({"-", "-"}));
    ASSERT_EQ(otherHostLog.seen.size(), 2u);
    EXPECT_EQ(otherHostLog.seen[0], "-");
    EXPECT_NE(otherHostLog.seen[1], basic);
}

TEST(FetchService, SendsRangeValidatorsAndDateConditions) {
    std::mutex lock;
    std::string range, ifRange, ifModified;
    LocalServer server;
    server.server().Get("/f.zip", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard guard(lock);
        range = req.get_header_value("Range");
        ifRange = req.get_header_value("If-Range");
        ifModified = req.get_header_value("If-Modified-Since");
        // A 304 needs no body, and the result still carries that status.
        res.status = 304;
    });
    server.start();
    TFetchService service;
    FetchRequest request = get(server.url("/f.zip"));
    request.RangeFrom = 1000;
    request.IfRange = "\"v1\"";
    request.IfModifiedSince = QDateTime::fromSecsSinceEpoch(784111777, Qt::UTC);
    const FetchResult result = wait(service.start(request)).result;
    EXPECT_EQ(result.Status, 304);
    // RangeFrom 1000 asks for everything from byte 1000 to the end; If-Range goes out verbatim and
    // the date in HTTP form in GMT.
    EXPECT_EQ(range, "bytes=1000-");
    EXPECT_EQ(ifRange, "\"v1\"");
    EXPECT_EQ(ifModified, "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(FetchService, RequestsRunSideBySideAndCanBeCancelled) {
    // Each handler waits until both requests are in, so this ends only when they run at once.
    std::atomic<int> arrived{0};
    LocalServer server;
    server.server().Get(R"(/wait/(\d))", [&](const httplib::Request &, httplib::Response &res) {
        ++arrived;
        // Each handler waits up to 300 × 10 ms = 3 s for the other, so "together" proves both
        // requests were open at once.
        for (int i = 0; i < 300 && arrived < 2; ++i)
            std::this_thread::sleep_for(10ms);
        res.set_content(arrived >= 2 ? "together" : "alone", "text/plain");
    });
    server.server().Get("/endless", [](const httplib::Request &, httplib::Response &res) {
        // Sends 10 bytes every 5 ms with no end, so only cancel() can finish the request.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(5ms);
            return sink.write("0123456789", 10);
        });
    });
    server.start();

    TFetchService service;
    auto a = std::make_shared<MemorySink>(), b = std::make_shared<MemorySink>();
    int over = 0;
    QEventLoop loop;
    for (auto sink : {a, b}) {
        TFetchJob *job = service.start(get(server.url("/wait/1"), sink));
        QObject::connect(job, &TFetchJob::finished, [&] {
            if (++over == 2)
                loop.quit();
        });
    }
    // start() counts a job as running at once, before the event loop has turned.
    EXPECT_EQ(service.runningCount(), 2);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(over, 2);
    EXPECT_EQ(a->body, "together");
    EXPECT_EQ(b->body, "together");

    // QPointer turns null if the job is deleted, so the lambda and wait never touch a freed job.
    QPointer<TFetchJob> endless = service.start(get(server.url("/endless"), std::make_shared<MemorySink>()));
    // The job is the receiver's context, so this connection is dropped when the job goes away.
    QObject::connect(endless, &TFetchJob::progress, endless, [&](qint64 received) {
        if (received > 100)
            endless->cancel();
    });
    const FetchResult cancelled = wait(endless).result;
    EXPECT_EQ(cancelled.Result, FetchResult::Outcome::Cancelled);
    // Cancelling keeps what arrived; more than 100 bytes came in before the cancel took effect.
    EXPECT_GT(cancelled.Received, 100);
    EXPECT_EQ(service.runningCount(), 0);
}

TEST(FetchService, ProxyChoiceIsUsed) {
    std::mutex lock;
    std::string requestLine;
    RawServer proxy([&](int socket, const std::string &request) {
        {
            std::lock_guard guard(lock);
            // The first line shows the request form; through an HTTP proxy it carries the absolute
            // URL.
            requestLine = request.substr(0, request.find("\r\n"));
        }
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy");
    });
    TFetchService service;
    FetchRequest request = get("http://files.example/f.zip", std::make_shared<MemorySink>());
    request.Proxy = {PROXY_USEPROXY, "127.0.0.1", proxy.port(), "", ""};
    auto sink = std::static_pointer_cast<MemorySink>(request.Sink);
    EXPECT_TRUE(wait(service.start(request)).result.success());
    EXPECT_EQ(sink->body, "proxy");
    // files.example is never resolved here: the absolute-form line shows the request went to the
    // proxy.
    EXPECT_EQ(requestLine, "GET http://files.example/f.zip HTTP/1.1");
}

// The crawl's kind of request: no redirect followed, every response's body, the head
// judged as it arrives, and the request head kept.
TEST(FetchService, ARequestCanSeeEachResponseAsItCame) {
    RawServer server([](int socket, const std::string &request) {
        if (request.find("/moved") != std::string::npos)
            RawServer::send(socket, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n"
                                    "Connection: close\r\n\r\nmoved");
        else if (request.find("/missing") != std::string::npos)
            RawServer::send(socket,
                            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                            "Connection: close\r\n\r\nnot here!");
        else
            RawServer::send(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 5\r\n"
                            "Connection: close\r\n\r\nPK\x03\x04z");
    });
    // Takes HTML bodies only.
    class PageSink : public MemorySink {
    public:
        // The return value decides whether the body is taken; false stops the transfer after the
        // head, before begin is called.
        bool head(const FetchResult &Head) override {
            heads.push_back(Head.Status);
            return Head.header("Content-Type").startsWith("text/html");
        }
        std::vector<int> heads;
    };
    TFetchService service;
    auto page = [&](const std::string &Path) {
        FetchRequest request = get(server.url(Path), std::make_shared<PageSink>());
        request.FollowRedirects = false;
        request.AnyStatusBody = true;
        // KeepRequestHead stores the sent request text in RequestHead; AnyStatusBody lets a 404's
        // body reach the sink.
        request.KeepRequestHead = true;
        request.Referrer = "http://127.0.0.1/from";
        return std::pair(wait(service.start(request)).result,
                         std::static_pointer_cast<PageSink>(request.Sink));
    };

    const auto [moved, movedSink] = page("/moved");
    EXPECT_TRUE(moved.done());
    EXPECT_EQ(moved.Status, 302);
    // With redirects off the 302 is the result itself, and its Location is found through a
    // lower-case name.
    EXPECT_EQ(moved.header("location"), "/elsewhere");
    EXPECT_EQ(movedSink->heads, std::vector<int>{302});

    const auto [missing, missingSink] = page("/missing");
    EXPECT_TRUE(missing.done());
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missingSink->body, "not here!");
    EXPECT_TRUE(missing.RequestHead.startsWith("GET /missing HTTP/1.1\r\n"))
        << missing.RequestHead.toStdString();
    EXPECT_TRUE(missing.RequestHead.contains("Referer: http://127.0.0.1/from\r\n"));

    const auto [zip, zipSink] = page("/f.zip");
    EXPECT_TRUE(zip.done()) << zip.Error.toStdString();
    // A refused head ends as done with StoppedAtHead, not as a failure, and the sink is never
    // opened.
    EXPECT_TRUE(zip.StoppedAtHead);
    EXPECT_EQ(zip.Status, 200);
    EXPECT_EQ(zipSink->begins, 0);
    EXPECT_TRUE(zipSink->body.empty());
}

// A 401 or a proxy's 407 waits for an answer, which goes out on the same request; a
// declined challenge ends with its own response.
TEST(FetchService, AChallengeWaitsForItsAnswer) {
    const std::string good = "Basic YWxpY2U6c2VjcmV0"; // alice:secret
    std::mutex lock;
    std::vector<std::string> seen;
    // Builds a handler that reads the value after Given up to CRLF, logs it, and answers 200 only
    // for the good credentials, otherwise the challenge status with an Asked header.
    auto guard = [&](const char *Asked, const char *Given, const char *Status) {
        // The three texts are captured by value since the outer call's parameters end with it;
        // lock, seen and good outlive both servers.
        return [&, Asked, Given, Status](int socket, const std::string &request) {
            const size_t at = request.find(Given);
            const std::string auth =
                at == std::string::npos
                    ? ""
                    : request.substr(at + strlen(Given), request.find("\r\n", at) - at - strlen(Given));
            {
                std::lock_guard hold(lock);
                seen.push_back(auth);
            }
            if (auth == good)
                RawServer::send(socket,
                                "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nwelcome");
            else
                RawServer::send(
                    socket, std::string("HTTP/1.1 ") + Status + "\r\n" + Asked +
                                ": Basic realm=\"lh\"\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
        };
    };
    RawServer site(guard("WWW-Authenticate", "Authorization: ", "401 Unauthorized"));
    RawServer proxy(
        guard("Proxy-Authenticate", "Proxy-Authorization: ", "407 Proxy Authentication Required"));
    TFetchService service;

    struct Case {
        const char *name;
        bool viaProxy;
        QString user;
        QString password;
        bool decline;
        int status;
        std::string body;
        std::vector<std::string> seen;
    };
    // seen lists the credential each request carried: the first always goes without, and a
    // declined challenge sends nothing more.
    const Case cases[] = {
        {"server, answered", false, "alice", "secret", false, 200, "welcome", {"", good}},
        {"server, wrong answer", false, "alice", "nope", false, 401, "", {"", "Basic YWxpY2U6bm9wZQ=="}},
        {"server, declined", false, "", "", true, 401, "", {""}},
        {"proxy, answered", true, "alice", "secret", false, 200, "welcome", {"", good}},
    };
    for (const Case &c : cases) {
        seen.clear();
        FetchRequest request =
            get(c.viaProxy ? "http://files.example/f" : site.url("/f"), std::make_shared<MemorySink>());
        if (c.viaProxy)
            request.Proxy = {PROXY_USEPROXY, "127.0.0.1", proxy.port(), "", ""};
        request.FollowRedirects = false;
        request.AnswerChallenges = true;
        TFetchJob *job = service.start(request);
        int challenges = 0;
        QObject::connect(job, &TFetchJob::challenged, [&, job](const FetchResult &result) {
            // Declining the second challenge keeps a wrong password from asking again and again.
            if (++challenges > 1 || c.decline)
                return job->decline();
            EXPECT_EQ(result.Status, c.viaProxy ? 407 : 401) << c.name;
            job->answer(c.user, c.password);
        });
        const FetchResult result = wait(job).result;
        EXPECT_TRUE(result.done()) << c.name << ": " << result.Error.toStdString();
        EXPECT_EQ(result.Status, c.status) << c.name;
        EXPECT_EQ(std::static_pointer_cast<MemorySink>(request.Sink)->body, c.body) << c.name;
        // The lock is held because the servers' threads wrote seen.
        std::lock_guard hold(lock);
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

TEST(FetchService, ACookieStoreCarriesCookiesToLaterRequests) {
    std::mutex lock;
    std::string cookieSent;
    RawServer server([&](int socket, const std::string &request) {
        const size_t at = request.find("Cookie: ");
        {
            std::lock_guard hold(lock);
            // Eight is the length of "Cookie: ", so the substring starts at the value and runs to
            // CRLF.
            cookieSent =
                at == std::string::npos ? "" : request.substr(at + 8, request.find("\r\n", at) - at - 8);
        }
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nSet-Cookie: visit=1; Path=/\r\nContent-Length: 0\r\n"
                                "Connection: close\r\n\r\n");
    });
    TFetchService service;
    auto store = std::make_shared<TCookieShare>();
    FetchRequest request = get(server.url("/a"));
    request.CookieStore = store;
    ASSERT_TRUE(wait(service.start(request)).result.success());
    // The store starts empty, so the first request sends nothing and takes visit=1 from the reply.
    EXPECT_EQ(cookieSent, "");
    request.Url = qs(server.url("/b"));
    ASSERT_TRUE(wait(service.start(request)).result.success());
    EXPECT_EQ(cookieSent, "visit=1");
    // clear() empties the shared store, so the next request goes without the cookie.
    store->clear();
    ASSERT_TRUE(wait(service.start(request)).result.success());
    EXPECT_EQ(cookieSent, "");
    // A request without the store sends none of its cookies.
    ASSERT_TRUE(wait(service.start(request)).result.success());
    // The two requests before left visit=1 in the store again, so an empty Cookie after dropping
    // it shows the store is read only when the request holds it.
    request.CookieStore.reset();
    ASSERT_TRUE(wait(service.start(request)).result.success());
    EXPECT_EQ(cookieSent, "");
}

TEST(FetchResultText, ContentRange) {
    qint64 first = 0, total = 0;
    // Gives the first byte and the full length; "*" for an unknown length gives -1.
    EXPECT_TRUE(ParseContentRange("bytes 100-199/1000", first, total));
    EXPECT_EQ(first, 100);
    EXPECT_EQ(total, 1000);
    EXPECT_TRUE(ParseContentRange("bytes 0-0/*", first, total));
    EXPECT_EQ(total, -1);
    // Rejected: no text, no byte range, an end before its start, an end at or past the length,
    // another unit and a missing length.
    for (const char *bad : {"", "bytes */1000", "bytes 5-4/10", "bytes 0-10/10", "items 0-1/2", "bytes 1-2"})
        EXPECT_FALSE(ParseContentRange(bad, first, total)) << bad;
}

TEST(UrlOrigin, ComparesSchemeHostAndPort) {
    // Scheme and host compare without case, and http's port defaults to 80.
    EXPECT_EQ(ParseOrigin("HTTP://Site.Example/x"), ParseOrigin("http://site.example:80/"));
    // A text without a scheme is read as http.
    EXPECT_EQ(ParseOrigin("site.example/x"), ParseOrigin("http://site.example/"));
    // https and http differ even on port 443.
    EXPECT_FALSE(ParseOrigin("https://site.example") == ParseOrigin("http://site.example:443"));
    // The user part before "@" is not the host.
    EXPECT_EQ(ParseOrigin("http://site.example@evil.example/").Host, "evil.example");
    EXPECT_FALSE(ParseOrigin("").valid());
}

TEST(UrlOrigin, DocumentName) {
    // The name is the last path part, with query and fragment cut off even when they hold "/".
    EXPECT_EQ(DocumentName("http://h/a/f.zip?x=1/y#z", "application/zip"), "f.zip");
    // An empty last part becomes "document", and an HTML type adds ".htm".
    EXPECT_EQ(DocumentName("http://h/a/", "text/html"), "document.htm");
    EXPECT_EQ(DocumentName("http://h", ""), "document.htm");
    // Media types match without case and ignoring parameters; for HTML ".EXE" is replaced with
    // ".htm" while ".php" is kept.
    EXPECT_EQ(DocumentName("http://h/page", "text/html; charset=utf-8"), "page.htm");
    EXPECT_EQ(DocumentName("http://h/page", "text/plain"), "page");
    EXPECT_EQ(DocumentName("http://h/SETUP.EXE", "Text/HTML"), "SETUP.htm");
    EXPECT_EQ(DocumentName("http://h/page.php", "text/html"), "page.php");
}

} // namespace

// A request with a host cap waits in the service while that many requests of any kind
// run to its host, and starts when one ends; other hosts are not held, and a waiting
// request can be cancelled.
TEST(FetchService, AHostCapHoldsRequestsBackUntilTheHostHasRoom) {
    LocalServer server;
    // running counts handlers now in progress; most keeps the highest count seen.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<bool> release{false};
    server.server().Get(R"(/held/(\d+))", [&](const httplib::Request &, httplib::Response &res) {
        const int now = ++running;
        // Raises most to now only if now is larger; a failed compare_exchange_weak reloads seen,
        // so the loop ends once most is at least now.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
            ;
        // Each handler holds its request up to 2000 × 5 ms until release is set.
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        res.set_content("x", "text/plain");
    });
    server.start();
    LocalServer other;
    other.server().Get("/free", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("y", "text/plain");
    });
    other.start();

    TFetchService service;
    // Two requests without a cap take the host; capped ones wait for fewer than two.
    std::vector<QPointer<TFetchJob>> jobs;
    int ended = 0;
    for (int i = 0; i < 5; ++i) {
        FetchRequest request = get(server.url("/held/" + std::to_string(i)));
        // A HostCap of 0 sets no cap: the first two go at once, the other three wait until fewer
        // than two requests run to the host.
        request.HostCap = i < 2 ? 0 : 2;
        jobs.push_back(service.start(request));
        QObject::connect(jobs.back(), &TFetchJob::finished, [&](const FetchResult &) { ++ended; });
    }
    ASSERT_TRUE(RunUntil([&] { return running == 2; }, 10));
    // The three capped ones are held in the service, not sent.
    EXPECT_EQ(service.waitingCount(), 3);
    // Another host is not held behind them.
    FetchRequest free = get(other.url("/free"));
    free.HostCap = 1;
    // A cap of 1 on another host is not held by this host's busy requests.
    EXPECT_TRUE(wait(service.start(free)).result.success());
    // A waiting request can be cancelled.
    jobs[4]->cancel();
    ASSERT_TRUE(RunUntil([&] { return ended == 1; }, 10));
    EXPECT_EQ(service.waitingCount(), 2);

    release = true;
    ASSERT_TRUE(RunUntil([&] { return ended == 5; }, 20));
    // The capped ones ran only after the first two had finished.
    EXPECT_EQ(most, 2); // the capped ones never ran beside the two
    EXPECT_EQ(service.waitingCount(), 0);
}

// Starting a held-back request drives curl at once, and a request that fails there
// (its proxy refuses the connection) ends before the start returns, letting the next
// held-back one start from inside. The queue must come through that whole.
TEST(FetchService, HeldBackRequestsThatEndAsTheyStartLetTheRestStart) {
    LocalServer server;
    std::atomic<bool> release{false};
    server.server().Get("/held", [&](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("x", "text/plain");
    });
    server.start();
    // A port nothing listens on, for a proxy that refuses at once.
    int closedPort = 0;
    {
        // A server started and closed leaves a port nothing listens on, for a proxy that refuses
        // at once.
        LocalServer gone;
        gone.start();
        closedPort = gone.port();
    }

    TFetchService service;
    int ended = 0;
    // Runs uncapped and holds the host, so every capped request waits behind it.
    QPointer<TFetchJob> holder = service.start(get(server.url("/held")));
    QObject::connect(holder, &TFetchJob::finished, [&](const FetchResult &) { ++ended; });
    std::vector<QPointer<TFetchJob>> jobs;
    for (int i = 0; i < 8; ++i) {
        FetchRequest request = get(server.url("/refused/" + std::to_string(i)));
        // With a cap of 1 the eight queue one after another; each fails at once through the
        // refusing proxy.
        request.HostCap = 1;
        request.Proxy.Type = PROXY_USEPROXY;
        request.Proxy.Address = QStringLiteral("127.0.0.1");
        request.Proxy.Port = closedPort;
        jobs.push_back(service.start(request));
        QObject::connect(jobs.back(), &TFetchJob::finished, [&](const FetchResult &result) {
            EXPECT_FALSE(result.success());
            ++ended;
        });
    }
    EXPECT_EQ(service.waitingCount(), 8);
    release = true;
    // Releasing the holder starts the first waiting request, whose failure frees the host for the
    // next, until all nine have ended.
    ASSERT_TRUE(RunUntil([&] { return ended == 9; }, 20));
    EXPECT_EQ(service.waitingCount(), 0);
}
