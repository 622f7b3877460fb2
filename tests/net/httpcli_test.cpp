/*
 * Tests for the HTTP client THttpCli and the origin and document-name helpers, run against real
 * local servers. LocalServer wraps an httplib server for ordinary replies, while RawServer hands
 * each request's raw text to a callback that writes exact bytes, so malformed or unusual replies
 * can be produced. Each test sets a URL and optionally a receive stream, then calls Get or Head,
 * which blocks until the transfer ends. Signals OnDocData and OnDocEnd are observed through
 * lambdas, and failures are read as the reason text of a thrown EHttpException.
 */
#include "net/httpcli.h"
#include "net/urlorigin.h"

#include "net/rawserver.h"
#include "support/localserver.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

using namespace std::chrono_literals;

QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

// Fills the body with a letter pattern. For example, i=0 gives 'a', i=1 gives 'h' and i=251 gives
// 'q'. The i/251 term shifts the sequence every 251 bytes, so bytes at offsets a multiple of 26
// apart do not generally repeat, and a piece written at the wrong place shows up in the
// comparison.
std::string patternBody(size_t Size) {
    std::string body(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// The reason text of the exception a request raised ("" when it raised none).
template <typename Request> QString failureOf(Request &&Run) {
    try {
        Run();
    } catch (const EHttpException &e) {
        return e.Reason();
    }
    return {};
}

// Blocks a server handler until the test lets it go (or a few seconds pass).
class Gate {
public:
    void open() { m_open = true; }
    void wait() const {
        // Polls every 10 ms at most 500 times, so a gate that is never opened releases its handler
        // after about five seconds instead of hanging the test.
        for (int i = 0; i < 500 && !m_open; ++i)
            std::this_thread::sleep_for(10ms);
    }

private:
    std::atomic<bool> m_open{false};
};

TEST(HttpCli, GetStreamsTheBodyToTheReceiveStream) {
    // The extra 17 bytes keep the size off a 64 KiB boundary, so the last provider call writes a
    // short piece.
    const std::string body = patternBody(3 * 1024 * 1024 + 17);
    LocalServer server;
    httplib::Headers seen;
    std::string version;
    server.server().Get("/files/f.zip", [&](const httplib::Request &req, httplib::Response &res) {
        seen = req.headers;
        version = req.version;
        res.set_content_provider(body.size(), "application/zip",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // Writes at most 64 KiB per call, and httplib calls again at
                                     // the next offset, which makes the client see many separate
                                     // pieces.
                                     sink.write(body.data() + offset, std::min<size_t>(length, 64 * 1024));
                                     return true;
                                 });
    });
    server.start();

    QTemporaryDir dir;
    QFile file(dir.filePath("f.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    THttpCli cli;
    cli.setURL(qs(server.url("/files/f.zip")));
    cli.setRcvdStream(&file);
    int pieces = 0, ends = 0;
    qint64 lastCount = 0;
    bool countsGrow = true, valuesReadable = true;
    QObject::connect(&cli, &THttpCli::OnDocData, [&](THttpCli *sender, const char *, qint64 len) {
        ++pieces;
        // Each piece must raise RcvdCount by exactly its length.
        countsGrow = countsGrow && sender->RcvdCount() == lastCount + len;
        lastCount = sender->RcvdCount();
        // The file size matching the count means the data reached the stream before OnDocData
        // fired.
        valuesReadable = valuesReadable && sender->ContentLength() == qint64(body.size()) &&
                         sender->DocName() == "f.zip" && file.size() == lastCount;
    });
    QObject::connect(&cli, &THttpCli::OnDocEnd, [&](THttpCli *) { ++ends; });
    cli.Get();
    file.close();

    EXPECT_GT(pieces, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(countsGrow);
    EXPECT_TRUE(valuesReadable) << "the file grows piece by piece, the values are set during OnDocData";
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.ReasonPhrase(), "OK");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(body));

    EXPECT_EQ(version, "HTTP/1.0");
    // A missing header maps to "(none)", so its absence can be compared like any value.
    auto header = [&](const char *name) { return seen.count(name) ? seen.find(name)->second : "(none)"; };
    EXPECT_EQ(header("User-Agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(header("Accept"), "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_EQ(header("Pragma"), "no-cache");
    // No username or password was set, so no Authorization header is expected.
    EXPECT_EQ(header("Authorization"), "(none)");
}

TEST(HttpCli, HeadGivesHeaderLinesInTheOrderReceived) {
    std::string method;
    // The method is the request text before its first space.
    RawServer server([&](int socket, const std::string &request) {
        method = request.substr(0, request.find(' '));
        // The reply mixes header spacing and repeats Content-Length in two cases, to check that
        // RcvdHeader trims each line to "Name: value" and keeps order and duplicates.
        RawServer::send(socket, "HTTP/1.0 200 OK\r\nServer: raw\r\nX-B: 2\r\nContent-Length:512\r\n"
                                "content-length: 9\r\nX-A:   1  \r\n\r\n");
    });
    THttpCli cli;
    cli.setURL(qs(server.url("/f.zip")));
    int pieces = 0;
    QObject::connect(&cli, &THttpCli::OnDocData, [&](THttpCli *, const char *, qint64) { ++pieces; });
    cli.Head();
    EXPECT_EQ(method, "HEAD");
    EXPECT_EQ(cli.RcvdHeader(), QStringList({"HTTP/1.0 200 OK", "Server: raw", "X-B: 2",
                                             "Content-Length: 512", "content-length: 9", "X-A: 1"}));
    EXPECT_EQ(cli.ContentLength(), 9); // the last one counts
    // A HEAD reply carries no body, so no data event fires even though a length of 9 is announced.
    EXPECT_EQ(pieces, 0);
}

TEST(HttpCli, FollowsRedirectsWithinTheCall) {
    LocalServer server;
    int redirectBodyRequests = 0;
    server.server().Get("/old", [&](const httplib::Request &, httplib::Response &res) {
        ++redirectBodyRequests;
        res.status = 302;
        res.set_header("Location", "/dir/new.txt?x=1");
        res.set_content("redirect body", "text/plain");
    });
    server.server().Get("/dir/new.txt", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("the document", "text/plain");
    });
    server.server().Get("/loop", [](const httplib::Request &, httplib::Response &res) {
        res.status = 301;
        res.set_header("Location", "/loop");
    });
    server.server().Get("/ftp", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "ftp://127.0.0.1/f");
    });
    server.server().Get("/created", [](const httplib::Request &, httplib::Response &res) {
        res.status = 201;
        res.set_header("Location", "/dir/new.txt");
        res.set_content("created", "text/plain");
    });
    server.start();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    THttpCli cli;
    cli.setRcvdStream(&buffer);
    cli.setURL(qs(server.url("/old")));
    cli.Get();
    EXPECT_EQ(buffer.data(), "the document");
    // The redirect's own body must be requested only once, and it must not land in the buffer.
    EXPECT_EQ(redirectBodyRequests, 1);
    // Location reports the final URL, resolved against the server and keeping its query, while
    // DocName drops the query.
    EXPECT_EQ(cli.Location(), qs(server.url("/dir/new.txt?x=1")));
    EXPECT_EQ(cli.DocName(), "new.txt");

    // Only a redirect status is followed.
    buffer.buffer().clear();
    // Clearing the byte array leaves the position where it was, so seeking to 0 is needed for the
    // next body to start at the beginning.
    buffer.seek(0);
    cli.setURL(qs(server.url("/created")));
    cli.Get();
    EXPECT_EQ(cli.StatusCode(), 201);
    EXPECT_EQ(buffer.data(), "created");

    cli.setURL(qs(server.url("/loop")));
    // /loop points at itself, so the client must give up instead of following it forever.
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "Too many redirects");
    cli.setURL(qs(server.url("/ftp")));
    // Only the reason is checked, and it names the refused target.
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "Redirect to an unsupported protocol: ftp://127.0.0.1/f");
}

TEST(HttpCli, ErrorStatusRaisesWithTheReasonAndKeepsTheBody) {
    // The reply has no Content-Length, so the body ends when the connection closes.
    RawServer server([](int socket, const std::string &) {
        RawServer::send(socket,
                        "HTTP/1.0 404 Gone Fishing\r\nContent-Type: text/html\r\n\r\n<p>partial body");
    });
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    THttpCli cli;
    cli.setRcvdStream(&buffer);
    int ends = 0;
    QString docName;
    QObject::connect(&cli, &THttpCli::OnDocData,
                     [&](THttpCli *s, const char *, qint64) { docName = s->DocName(); });
    QObject::connect(&cli, &THttpCli::OnDocEnd, [&](THttpCli *) { ++ends; });
    for (const char *path : {"/dir/page", "/setup.exe"}) {
        buffer.buffer().clear();
        buffer.seek(0);
        cli.setURL(qs(server.url(path)));
        // The exception reason is the server's reason phrase, yet the body is still written and
        // OnDocEnd still fires, which the count of 2 after the loop confirms.
        EXPECT_EQ(failureOf([&] { cli.Get(); }), "Gone Fishing");
        EXPECT_EQ(cli.StatusCode(), 404);
        EXPECT_EQ(buffer.data(), "<p>partial body");
    }
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(docName, "setup.htm"); // an HTML reply: ".exe" becomes ".htm"
}

TEST(HttpCli, StatusLineWithoutReasonStillExplainsTheFailure) {
    RawServer server(
        [](int socket, const std::string &) { RawServer::send(socket, "HTTP/1.0 503\r\n\r\n"); });
    THttpCli cli;
    cli.setURL(qs(server.url("/")));
    // Without a reason phrase, the reason falls back to the numeric status.
    EXPECT_EQ(failureOf([&] { cli.Head(); }), "HTTP status 503");
}

TEST(HttpCli, TransportFailureTexts) {
    THttpCli cli;
    // A 64-character label is refused by the resolver itself, so no query leaves the machine.
    cli.setURL("http://" + QString(64, 'a') + ".invalid/f.zip");
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "can't resolve hostname to IP address");
    // The test expects StatusCode to read 404 after a failure where no reply arrived.
    EXPECT_EQ(cli.StatusCode(), 404);

    int closedPort = 0;
    {
        RawServer gone([](int, const std::string &) {});
        // The server is destroyed at the end of this block, leaving its port with no listener, so
        // the next connect is refused.
        closedPort = gone.port();
    }
    cli.setURL(QString("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "can't connect: Connection refused (Error #111)");

    RawServer resetting([](int socket, const std::string &) {
        // It announces 100000 bytes but sends only 10. The pause lets those bytes arrive before
        // the reset, so the failure happens in the middle of the body.
        RawServer::send(socket, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789");
        std::this_thread::sleep_for(50ms);
        RawServer::reset(socket);
    });
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    cli.setRcvdStream(&buffer);
    cli.setURL(qs(resetting.url("/f.zip")));
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "Connection reset by peer (Error #104)");

    cli.setURL("ftp://127.0.0.1/f.zip");
    // Only a non-empty reason is required for an unsupported scheme.
    EXPECT_FALSE(failureOf([&] { cli.Get(); }).isEmpty());
}

TEST(HttpCli, EventsRunWhileWaitingAndASecondRequestIsRefused) {
    Gate gate;
    LocalServer server;
    server.server().Get("/slow", [&](const httplib::Request &, httplib::Response &res) {
        gate.wait();
        res.set_content("done", "text/plain");
    });
    server.start();

    THttpCli cli;
    cli.setURL(qs(server.url("/slow")));
    QString secondGet, secondHead;
    bool timerRan = false;
    // A zero-delay timer can only fire once an event loop runs, so timerRan proves that Get
    // processes events while it waits.
    QTimer::singleShot(0, [&] {
        timerRan = true;
        EXPECT_TRUE(cli.Busy());
        secondGet = failureOf([&] { cli.Get(); });
        secondHead = failureOf([&] { cli.Head(); });
        // Opening the gate from inside the timer lets the slow handler answer; without it, Get
        // would wait out the gate's timeout.
        gate.open();
    });
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    cli.setRcvdStream(&buffer);
    cli.Get();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(secondGet, "HTTP component is busy");
    EXPECT_EQ(secondHead, "HTTP component is busy");
    // The refused second calls must not disturb the transfer already under way.
    EXPECT_EQ(buffer.data(), "done"); // the first request went on untouched
    EXPECT_FALSE(cli.Busy());
}

TEST(HttpCli, AbortEndsTheRequestWhileWaitingOrInsideDataEvent) {
    Gate gate;
    LocalServer server;
    server.server().Get("/stall", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(1000000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The first 10 bytes go out at once, and every later piece
                                     // blocks on the gate, so the transfer stalls after one piece.
                                     if (offset > 0)
                                         gate.wait();
                                     sink.write("0123456789", 10);
                                     return true;
                                 });
    });
    server.start();

    THttpCli cli;
    cli.setURL(qs(server.url("/stall")));
    // From the event loop, while the transfer waits for data that does not come.
    QMetaObject::Connection c =
        QObject::connect(&cli, &THttpCli::OnDocData, [&](THttpCli *, const char *, qint64) {
            // The abort is scheduled 20 ms later, so it arrives from the event loop while Get
            // waits for data that is held back.
            QTimer::singleShot(20, [&] { cli.Abort(); });
        });
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "Connection aborted on request");
    EXPECT_EQ(cli.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase(), "Connection aborted on request");
    // Disconnecting stops later data events from scheduling more aborts, and opening the gate
    // releases the stalled handler and lets the next request stream freely.
    QObject::disconnect(c);
    gate.open();

    // From inside the data event itself.
    int piecesAfterAbort = 0;
    bool aborted = false;
    QObject::connect(&cli, &THttpCli::OnDocData, [&](THttpCli *sender, const char *, qint64) {
        if (aborted)
            ++piecesAfterAbort;
        aborted = true;
        sender->Abort();
    });
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "Connection aborted on request");
    // No data event may fire after Abort is called inside one.
    EXPECT_EQ(piecesAfterAbort, 0);

    // Abort with nothing in progress leaves the next request alone.
    cli.Abort();
    EXPECT_FALSE(cli.Busy());
}

TEST(HttpCli, WriteFailureOfTheStreamFailsTheRequest) {
    LocalServer server;
    server.server().Get("/f", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server.start();
    QFile full("/dev/full");
    // Unbuffered, so the write to /dev/full fails at once rather than on a later flush, and the
    // device's error text ends the reason.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    THttpCli cli;
    cli.setURL(qs(server.url("/f")));
    cli.setRcvdStream(&full);
    EXPECT_EQ(failureOf([&] { cli.Get(); }), "can't write received data: No space left on device");
}

// Records the Authorization header of each request a server got.
struct AuthLog {
    // Handlers run on server threads, so each append is guarded.
    std::mutex lock;
    std::vector<std::string> seen;
    void add(const httplib::Request &req) {
        std::lock_guard<std::mutex> guard(lock);
        // "-" records a request that came without the header.
        seen.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "-");
    }
};

TEST(HttpCli, CredentialsGoOnlyToTheirOrigin) {
    AuthLog siteLog, otherPortLog, otherHostLog;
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

    const std::string basic = "Basic dXNlcjpww6Q6c3M="; // "user:pä:ss"
    THttpCli cli;
    cli.setUsername("user");
    cli.setPassword("pä:ss");
    cli.setCredentialOrigin(qs(site.url("/")));
    // The paths cover a direct request, a redirect within the site, and redirects to another port
    // and to another host. The site sees five requests: four starts plus /f after /here.
    for (const char *path : {"/f", "/here", "/toport", "/tohost"}) {
        cli.setURL(qs(site.url(path)));
        cli.Get();
    }
    // A URL elsewhere gets none, even with a look-alike user part.
    cli.setURL(qs(otherPort.url("/f")));
    cli.Get();
    cli.setURL(QString("http://127.0.0.1:%1@127.0.0.2:%2/f").arg(site.port()).arg(otherHost.port()));
    cli.Get();

    EXPECT_EQ(siteLog.seen, std::vector<std::string>({basic, basic, basic, basic, basic}));
    // One entry comes from the /toport redirect and one from the direct request, and both must
    // lack credentials.
    EXPECT_EQ(otherPortLog.seen, std::vector<std::string>({"-", "-"}));
    // (the user part of the URL itself is that URL's own business)
    ASSERT_EQ(otherHostLog.seen.size(), 2u);
    EXPECT_EQ(otherHostLog.seen[0], "-");
    // The second request carries the URL's own user part, so only the absence of the configured
    // credentials is checked.
    EXPECT_NE(otherHostLog.seen[1], basic);

    // Without an origin set, the URL the request starts at is the origin.
    cli.setCredentialOrigin({});
    cli.setURL(qs(site.url("/toport")));
    // The redirect leaves the starting origin, so credentials reach the site but not the other
    // port.
    cli.Get();
    EXPECT_EQ(siteLog.seen.back(), basic);
    EXPECT_EQ(otherPortLog.seen.back(), "-");
}

TEST(UrlOrigin, ComparesSchemeHostAndPort) {
    // Scheme and host compare without case, and the default port 80 equals an explicit one.
    EXPECT_EQ(ParseOrigin("HTTP://Site.Example/x"), ParseOrigin("http://site.example:80/"));
    // A URL without a scheme is read as http.
    EXPECT_EQ(ParseOrigin("site.example/x"), ParseOrigin("http://site.example/"));
    // The port matching https's default does not make the origins equal, because the schemes
    // differ.
    EXPECT_FALSE(ParseOrigin("https://site.example") == ParseOrigin("http://site.example:443"));
    // The part before '@' is user information, and the host is what follows it.
    EXPECT_EQ(ParseOrigin("http://site.example@evil.example/").Host, "evil.example");
    EXPECT_FALSE(ParseOrigin("").valid());
}

TEST(UrlOrigin, DocumentName) {
    // The query and fragment are removed first, so the '/' inside the query does not pick the
    // name.
    EXPECT_EQ(DocumentName("http://h/a/f.zip?x=1/y#z", "application/zip"), "f.zip");
    // An empty last path segment gives "document.htm".
    EXPECT_EQ(DocumentName("http://h/a/", "text/html"), "document.htm");
    EXPECT_EQ(DocumentName("http://h", ""), "document.htm");
    // Parameters after ';' in the content type are ignored.
    EXPECT_EQ(DocumentName("http://h/page", "text/html; charset=utf-8"), "page.htm");
    EXPECT_EQ(DocumentName("http://h/page", "text/plain"), "page");
    // The content type matches without regard to case, and the base name keeps its original case.
    EXPECT_EQ(DocumentName("http://h/SETUP.EXE", "Text/HTML"), "SETUP.htm");
    EXPECT_EQ(DocumentName("http://h/page.php", "text/html"), "page.php");
}

} // namespace
