// Scans against local servers: what the fetch workers and the scheduler make of each
// kind of response.
#include "engine/crawl/crawloptions.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/pagefetch.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"
#include "net/cookiejar.h"
#include "net/rawserver.h"
#include "scanrecorder.h"
#include "support/localserver.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

class FetchTest : public ::testing::Test {
protected:
    void TearDown() override { release = true; }

    void hit(const httplib::Request &Req) {
        std::lock_guard lock(mutex);
        ++hits[Req.path];
    }
    int hitsOf(const std::string &Path) {
        std::lock_guard lock(mutex);
        return hits[Path];
    }
    // A handler that holds its answer back until the test releases it (bounded).
    void stall() {
        for (int i = 0; i < 800 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    std::atomic<bool> release{false};
    std::mutex mutex;
    std::map<std::string, int> hits;
    LocalServer server;
};

TEST_F(FetchTest, OnePageScanRaisesItsEventsInOrder) {
    server.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>hello</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start(server.url("/")));
    ASSERT_TRUE(rec.waitEnd());
    const std::vector<std::string> expected{"stats 0 0 0 0 0 0",
                                            "working 1",
                                            "stats 0 1 0 0 0 0",
                                            "stats 0 0 1 0 0 0",
                                            "page " + server.url("/") + " 18",
                                            "stats 0 0 0 1 0 0",
                                            "working 0"};
    EXPECT_EQ(rec.events, expected);
}

TEST_F(FetchTest, NotFoundPageIsReportedOnceWithError) {
    server.server().Get("/missing", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start(server.url("/missing")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.withPrefix("error "),
              std::vector<std::string>{"error " + server.url("/missing") + " 404 ERROR"});
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"404 Not Found"});
    EXPECT_EQ(rec.count("page "), 0);
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 0 0 1");
    EXPECT_EQ(hitsOf("/missing"), 1);
}

TEST_F(FetchTest, OnlyLowerCaseTextHtmlIsRead) {
    const std::map<std::string, std::string> types{{"/charset", "text/html; charset=utf-8"},
                                                   {"/capitals", "TEXT/HTML"},
                                                   {"/plain", "text/plain"},
                                                   {"/zip", "application/zip"}};
    for (const auto &[path, type] : types) {
        server.server().Get(path, [&, type](const httplib::Request &req, httplib::Response &res) {
            hit(req);
            res.set_content("<html>body</html>", type);
        });
    }
    server.start();
    for (const auto &[path, type] : types) {
        THttpScan scan;
        ScanRecorder rec(scan);
        ASSERT_TRUE(scan.Start(server.url(path)));
        ASSERT_TRUE(rec.waitEnd());
        const bool html = path == "/charset";
        EXPECT_EQ(rec.count("page "), html ? 1 : 0) << type;
        EXPECT_EQ(rec.count("error "), 0) << type;
        EXPECT_EQ(hitsOf(path), 1) << type; // a dropped response is not retried
        EXPECT_EQ(rec.lastStats(), html ? "stats 0 0 0 1 0 0" : "stats 0 0 0 0 0 0") << type;
    }
}

TEST_F(FetchTest, RefusedConnectionIsTriedFourTimesThenReportedWithCodeZero) {
    std::string url;
    {
        LocalServer gone;
        gone.start();
        url = gone.url("/");
    } // nothing listens there any more
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setLogsEnabled(true);
    ASSERT_TRUE(scan.Start(url));
    ASSERT_TRUE(rec.waitEnd());
    int attempts = 0;
    for (const auto &line : rec.logs)
        attempts += line == "HTML: starting download for " + url;
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(rec.withPrefix("error "), std::vector<std::string>{"error " + url + " 0 "});
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"connection refused"});
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 0 3 1");
}

TEST_F(FetchTest, ServiceUnavailableIsRetriedThenReportedWithoutMessage) {
    server.server().Get("/busy", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.status = 503;
        res.set_content("<html>try later</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setRetries(1);
    ASSERT_TRUE(scan.Start(server.url("/busy")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(hitsOf("/busy"), 2);
    EXPECT_EQ(rec.withPrefix("error "), std::vector<std::string>{"error " + server.url("/busy") + " 503 "});
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"503 Service Unavailable"});
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 0 1 1");
}

TEST_F(FetchTest, RedirectWithCookieQueuesTheTargetOnceAndSendsTheCookieThere) {
    std::string cookieSeen;
    server.server().Get("/target", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        std::lock_guard lock(mutex);
        cookieSeen = req.get_header_value("Cookie");
        res.set_content("<html>target</html>", "text/html");
    });
    server.server().Get("/r", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.status = 302;
        res.set_header("Location", server.url("/target"));
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        res.set_content("<html>moved</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start(server.url("/r")));
    ASSERT_TRUE(rec.waitEnd());
    // The redirecting fetch counts as a page with an empty body under the target's URL;
    // the target itself is fetched once.
    ASSERT_EQ(rec.pages.size(), 2u);
    EXPECT_EQ(rec.pages[0].url, server.url("/target"));
    EXPECT_EQ(rec.pages[0].body, "");
    EXPECT_EQ(rec.pages[1].url, server.url("/target"));
    EXPECT_EQ(rec.pages[1].body, "<html>target</html>");
    EXPECT_EQ(hitsOf("/r"), 1);
    EXPECT_EQ(hitsOf("/target"), 1);
    EXPECT_EQ(cookieSeen, "sid=abc123");
    EXPECT_EQ(rec.count("error "), 0);
}

// A cookie set by a redirect belongs to the host that sent it, never to the host the
// redirect names: a hostile host cannot plant a session on the site the user signed in
// to, nor learn the site's cookie by being its redirect's target.
TEST_F(FetchTest, ARedirectsCookieStaysWithItsSender) {
    struct Case {
        const char *name;
        bool startOnOther;     // the redirect comes from 127.0.0.2 to the site, or back
        const char *setCookie; // on the redirect
        const char *expectAtTarget;
        const char *expectAtSenderAgain; // the sender's own page, linked from the target
    };
    const Case cases[] = {
        {"another host plants a cookie on the site", true, "sess=planted; Path=/", "", "sess=planted"},
        {"the site's cookie does not follow to another host", false, "own=1; Path=/", "", "own=1"},
        {"a cookie naming a domain its sender is not in", true, "sess=planted; Path=/; Domain=127.0.0.1", "",
         ""},
    };
    for (const Case &c : cases) {
        LocalServer site;
        LocalServer other("127.0.0.2");
        LocalServer &sender = c.startOnOther ? other : site;
        LocalServer &target = c.startOnOther ? site : other;
        std::mutex seenMutex;
        std::map<std::string, std::string> cookieAt; // "host path" -> Cookie header
        auto record = [&](const std::string &Key, const httplib::Request &Req) {
            std::lock_guard lock(seenMutex);
            cookieAt[Key] = Req.get_header_value("Cookie");
        };
        target.server().Get("/home", [&](const httplib::Request &req, httplib::Response &res) {
            record("target /home", req);
            res.set_content("<html><head><meta http-equiv=\"refresh\" content=\"0; URL=" + sender.url("/back") +
                                "\"></head></html>",
                            "text/html");
        });
        sender.server().Get("/r", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", target.url("/home"));
            res.set_header("Set-Cookie", c.setCookie);
            res.set_content("<html>moved</html>", "text/html");
        });
        sender.server().Get("/back", [&](const httplib::Request &req, httplib::Response &res) {
            record("sender /back", req);
            res.set_content("<html>back</html>", "text/html");
        });
        site.start();
        other.start();
        THttpScan scan;
        ScanRecorder rec(scan);
        scan.setAllowRedirect(true); // the target's refresh leads back to the sender
        ASSERT_TRUE(scan.Start(sender.url("/r"))) << c.name;
        ASSERT_TRUE(rec.waitEnd()) << c.name;
        std::lock_guard lock(seenMutex);
        ASSERT_EQ(cookieAt.count("target /home"), 1u) << c.name;
        EXPECT_EQ(cookieAt["target /home"], c.expectAtTarget) << c.name;
        ASSERT_EQ(cookieAt.count("sender /back"), 1u) << c.name;
        EXPECT_EQ(cookieAt["sender /back"], c.expectAtSenderAgain) << c.name;
    }
}

TEST_F(FetchTest, RedirectWithoutCookieFailsAndTheRetryFetchesTheTarget) {
    server.server().Get("/r", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.status = 302;
        res.set_header("Location", "/target");
        res.set_content("<html>moved</html>", "text/html");
    });
    server.server().Get("/target", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.set_content("<html>target</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start(server.url("/r")));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.pages.size(), 1u);
    EXPECT_EQ(rec.pages[0].url, server.url("/target"));
    EXPECT_EQ(hitsOf("/r"), 1);
    EXPECT_EQ(hitsOf("/target"), 1);
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 1 1 0");
}

TEST_F(FetchTest, CancelledAuthenticationIsReportedOnce) {
    server.server().Get("/private", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("<html>no</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    std::vector<int> retryCounts;
    scan.OnHttpAuthenticate = [&](THttpScan &, const std::string &, const std::string &, std::string &,
                                  std::string &, int RetryCount, bool &Cancel) {
        retryCounts.push_back(RetryCount);
        Cancel = true;
    };
    ASSERT_TRUE(scan.Start(server.url("/private")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(retryCounts, std::vector<int>{0});
    EXPECT_EQ(rec.withPrefix("error "),
              std::vector<std::string>{"error " + server.url("/private") + " 401 ERROR"});
    EXPECT_EQ(hitsOf("/private"), 1);
}

TEST_F(FetchTest, RefusedCredentialsAreAskedForOncePerAttempt) {
    std::atomic<int> authorised{0};
    server.server().Get("/private", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        if (req.get_header_value("Authorization") == "Basic Ym9iOndyb25n") // bob:wrong
            ++authorised;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("<html>no</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    std::vector<int> retryCounts;
    scan.OnHttpAuthenticate = [&](THttpScan &, const std::string &, const std::string &, std::string &User,
                                  std::string &Password, int RetryCount, bool &) {
        retryCounts.push_back(RetryCount);
        User = "bob";
        Password = "wrong";
    };
    ASSERT_TRUE(scan.Start(server.url("/private")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(retryCounts, (std::vector<int>{0, 1, 2, 3}));
    // Each attempt: the request without credentials, then one with them.
    EXPECT_EQ(authorised.load(), 4);
    EXPECT_EQ(hitsOf("/private"), 8);
    EXPECT_EQ(rec.withPrefix("error "),
              std::vector<std::string>{"error " + server.url("/private") + " 401 "});
    EXPECT_EQ(rec.reasons,
              std::vector<std::string>{"401 Unauthorized (the user name or password was refused)"});
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 0 3 1");
}

// A server that wants alice:secret; it remembers every Authorization header it saw.
void requireAlice(httplib::Server &Server, std::vector<std::string> &Seen, std::mutex &Mutex) {
    Server.Get("/private", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string auth = req.get_header_value("Authorization");
        {
            std::lock_guard lock(Mutex);
            Seen.push_back(auth);
        }
        if (auth == "Basic YWxpY2U6c2VjcmV0") {
            res.set_content("<html>welcome</html>", "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("<html>no</html>", "text/html");
    });
}

TEST_F(FetchTest, SiteCredentialsAnswerTheStartingSitesChallenge) {
    std::vector<std::string> seen;
    requireAlice(server.server(), seen, mutex);
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setUserName("alice");
    scan.setPassword("secret");
    ASSERT_TRUE(scan.Start(server.url("/private")));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.pages.size(), 1u);
    EXPECT_EQ(rec.pages[0].body, "<html>welcome</html>");
    // The head as sent shows that credentials went along, never the credentials.
    EXPECT_NE(rec.pages[0].head.find("Authorization: Basic ***"), std::string::npos) << rec.pages[0].head;
    EXPECT_EQ(rec.pages[0].head.find("YWxpY2U6c2VjcmV0"), std::string::npos);
}

// The value of one parameter of a Digest Authorization header, quoted or not.
std::string digestParam(const std::string &Header, const std::string &Name) {
    const size_t at = Header.find(" " + Name + "=") != std::string::npos ? Header.find(" " + Name + "=")
                                                                         : Header.find("," + Name + "=");
    if (at == std::string::npos)
        return {};
    size_t from = at + Name.size() + 2;
    const bool quoted = Header[from] == '"';
    from += quoted ? 1 : 0;
    const size_t to = Header.find(quoted ? '"' : ',', from);
    return Header.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string md5Hex(const std::string &Text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(Text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// A page of the site behind Basic or Digest authentication: after its challenge comes
// exactly one request, and it carries the site's credentials in the scheme the server
// asked for.
TEST_F(FetchTest, AChallengeIsAnsweredByOneRequestWithTheCredentials) {
    for (const bool digest : {false, true}) {
        LocalServer site;
        std::vector<std::string> seen;
        site.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"(<html><a href="/private">p</a></html>)", "text/html");
        });
        site.server().Get("/private", [&](const httplib::Request &req, httplib::Response &res) {
            const std::string auth = req.get_header_value("Authorization");
            {
                std::lock_guard lock(mutex);
                seen.push_back(auth);
            }
            bool good = false;
            if (digest && auth.rfind("Digest ", 0) == 0) {
                const std::string ha1 = md5Hex("alice:lh:secret");
                const std::string ha2 = md5Hex("GET:" + digestParam(auth, "uri"));
                good =
                    digestParam(auth, "username") == "alice" &&
                    digestParam(auth, "response") == md5Hex(ha1 + ":n0nce:" + digestParam(auth, "nc") + ":" +
                                                            digestParam(auth, "cnonce") + ":auth:" + ha2);
            } else if (!digest) {
                good = auth == "Basic YWxpY2U6c2VjcmV0";
            }
            if (good) {
                res.set_content("<html>welcome</html>", "text/html");
                return;
            }
            res.status = 401;
            if (digest)
                res.set_header("WWW-Authenticate", R"(Digest realm="lh", nonce="n0nce", qop="auth")");
            else
                res.set_header("WWW-Authenticate", R"(Basic realm="lh")");
            res.set_content("<html>no</html>", "text/html");
        });
        site.start();
        THttpScan scan;
        ScanRecorder rec(scan);
        scan.setUserName("alice");
        scan.setPassword("secret");
        ASSERT_TRUE(scan.Start(site.url("/")));
        ASSERT_TRUE(rec.waitEnd());
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 2u) << "digest: " << digest;
        EXPECT_EQ(seen[0], "");
        EXPECT_EQ(seen[1].rfind(digest ? "Digest " : "Basic ", 0), 0u) << seen[1];
        ASSERT_EQ(rec.pages.size(), 2u);
        EXPECT_EQ(rec.pages[1].body, "<html>welcome</html>") << "digest: " << digest;
        EXPECT_EQ(rec.count("error "), 0);
    }
}

TEST_F(FetchTest, AForeignHostNeverReceivesTheSiteCredentials) {
    for (const bool withHandler : {false, true}) {
        std::vector<std::string> seen; // outlives the server that fills it
        LocalServer foreign("127.0.0.2");
        requireAlice(foreign.server(), seen, mutex);
        foreign.start();
        LocalServer site;
        site.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", foreign.url("/private"));
            res.set_header("Set-Cookie", "k=v");
            res.set_content("<html>elsewhere</html>", "text/html");
        });
        site.start();

        THttpScan scan;
        ScanRecorder rec(scan);
        scan.setUserName("alice");
        scan.setPassword("secret");
        scan.setRetries(1);
        std::vector<std::string> presets;
        if (withHandler)
            scan.OnHttpAuthenticate = [&](THttpScan &, const std::string &Host, const std::string &,
                                          std::string &User, std::string &Password, int, bool &) {
                presets.push_back(Host + " [" + User + "] [" + Password + "]");
            };
        ASSERT_TRUE(scan.Start(site.url("/")));
        ASSERT_TRUE(rec.waitEnd());
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        for (const auto &auth : seen)
            EXPECT_EQ(auth, "") << "with handler: " << withHandler;
        if (withHandler) {
            EXPECT_EQ(presets, (std::vector<std::string>{"127.0.0.2 [] []", "127.0.0.2 [] []"}));
        }
        EXPECT_EQ(rec.withPrefix("error "),
                  std::vector<std::string>{"error " + foreign.url("/private") + " 401 "});
    }
}

TEST_F(FetchTest, BodyStalledPastTheTimeOutFailsTheAttempt) {
    server.server().Get("/slow", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink &sink) {
            sink.write("<html>start", 11);
            stall();
            return false;
        });
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setTimeOut(1);
    scan.setRetries(1);
    ASSERT_TRUE(scan.Start(server.url("/slow")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(hitsOf("/slow"), 2);
    EXPECT_EQ(rec.count("page "), 0);
    EXPECT_EQ(rec.withPrefix("error "), std::vector<std::string>{"error " + server.url("/slow") + " 200 "});
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"time-out after 1 s"});
}

// A server that streams a page without end costs the scan 16 MB and one error, not its
// memory or the time-out, and the page is not asked for again.
TEST_F(FetchTest, AnEndlessPageIsCutAtItsLimitAndNotRetried) {
    std::atomic<long long> sent{0};
    server.server().Get("/endless", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink &sink) {
            static const std::string block = [] {
                std::string text;
                while (text.size() < 64 * 1024)
                    text += "<p>more and more text</p>\n";
                return text;
            }();
            sent += static_cast<long long>(block.size());
            // A bound of the test's own, should the scan never stop reading.
            return sent < 200LL * 1024 * 1024 && sink.write(block.data(), block.size());
        });
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setTimeOut(30);
    ASSERT_TRUE(scan.Start(server.url("/endless")));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(hitsOf("/endless"), 1);
    ASSERT_EQ(rec.pages.size(), 1u);
    EXPECT_EQ(rec.pages[0].body.size(), static_cast<size_t>(TPageFetch::PageLimit));
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"page larger than 16 MB: only its first 16 MB were read"});
    EXPECT_LT(sent.load(), 200LL * 1024 * 1024);
}

// Login cookies of today's size go with the page request: twenty of 150 bytes, or 8 KB in
// all (libcurl's most) beside a Referer of 50 KB, which goes as its origin, as browsers
// send it. A request head of 40 KB (a long address) is sent too. The head an event shows
// stays short, its cookies hidden.
TEST_F(FetchTest, BrowserSizedRequestHeadsGoWithThePage) {
    struct Case {
        const char *name;
        int count;
        int valueSize;
        size_t refererSize;
        size_t pathSize;
        const char *refererSeen;
    };
    const Case cases[] = {
        {"twenty cookies of 150 bytes", 20, 150, 0, 0, nullptr},
        {"8 KB of cookies and a Referer of 50 KB", 4, 1900, 50000, 0, "http://ref.example/"},
        {"a request line of 40 KB", 0, 0, 0, 40000, nullptr},
    };
    for (const Case &c : cases) {
        std::mutex seenMutex;
        std::string cookieSeen, refererSeen;
        size_t requestSize = 0;
        RawServer raw([&](int Socket, const std::string &Request) {
            const auto header = [&](const std::string &Name) {
                const size_t start = Request.find("\r\n" + Name + ": ");
                if (start == std::string::npos)
                    return std::string();
                const size_t value = start + Name.size() + 4;
                return Request.substr(value, Request.find("\r\n", value) - value);
            };
            {
                std::lock_guard lock(seenMutex);
                cookieSeen = header("Cookie");
                refererSeen = header("Referer");
                requestSize = Request.size();
            }
            RawServer::send(Socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 14\r\n"
                                    "Connection: close\r\n\r\n<html>in</html>");
        });
        auto jar = std::make_shared<CookieJar>();
        std::string expected;
        for (int i = 0; i < c.count; ++i) {
            const std::string name = "c" + std::to_string(i);
            const std::string value(static_cast<size_t>(c.valueSize), static_cast<char>('a' + i % 26));
            jar->Lines.push_back("127.0.0.1\tFALSE\t/\tFALSE\t0\t" + name + "\t" + value);
            expected += (expected.empty() ? "" : "; ") + name + "=" + value;
        }
        THttpScan scan;
        ScanRecorder rec(scan);
        TCrawlOptions options = scan.CrawlOptions();
        options.Cookies = jar;
        scan.setCrawlOptions(options);
        if (c.refererSize)
            scan.setReferer("http://ref.example/" + std::string(c.refererSize, 'r'));
        ASSERT_TRUE(scan.Start(raw.url("/" + std::string(c.pathSize, 'p')))) << c.name;
        ASSERT_TRUE(rec.waitEnd()) << c.name;
        EXPECT_EQ(rec.count("error "), 0) << c.name << ": " << (rec.reasons.empty() ? "" : rec.reasons[0]);
        ASSERT_EQ(rec.pages.size(), 1u) << c.name;
        const std::string &head = rec.pages[0].head;
        EXPECT_LE(head.size(), 2048u) << c.name;
        if (c.count)
            EXPECT_NE(head.find("Cookie: ***\r\n"), std::string::npos) << c.name << ": " << head;
        std::lock_guard lock(seenMutex);
        // curl sends a host's cookies in an order of its own; every one arrives whole.
        EXPECT_EQ(cookieSeen.size(), expected.size()) << c.name;
        if (c.refererSeen)
            EXPECT_EQ(refererSeen, c.refererSeen) << c.name;
        EXPECT_GT(requestSize, c.pathSize) << c.name;
    }
}

TEST_F(FetchTest, BodyIsKeptUpToItsZeroByte) {
    server.server().Get("/zero", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string("<html>abc\0def</html>", 20), "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start(server.url("/zero")));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.pages.size(), 1u);
    EXPECT_EQ(rec.pages[0].body, "<html>abc");
}

TEST_F(FetchTest, HeadIsTheRequestAsSent) {
    server.server().Get("/h", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>h</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setAgent("TestAgent/1.0");
    scan.setReferer("http://ref.example/");
    ASSERT_TRUE(scan.Start(server.url("/h?q=1")));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_EQ(rec.pages.size(), 1u);
    const std::string &head = rec.pages[0].head;
    EXPECT_EQ(head.rfind("GET /h?q=1 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("User-Agent: TestAgent/1.0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Referer: http://ref.example/\r\n"), std::string::npos) << head;
}

TEST_F(FetchTest, SchedulerLogLinesArePrefixedAndNeverShowAPassword) {
    server.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>x</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setLogsEnabled(true);
    const std::string url = "http://user:s3cr3tpw@127.0.0.1:" + std::to_string(server.port()) + "/";
    ASSERT_TRUE(scan.Start(url));
    ASSERT_TRUE(rec.waitEnd());
    ASSERT_FALSE(rec.logs.empty());
    bool headComplete = false;
    for (const auto &line : rec.logs) {
        if (line.rfind("HTML: ", 0) != 0)
            continue; // page analysis writes its own lines
        EXPECT_EQ(line.find("s3cr3tpw"), std::string::npos) << line;
        if (line.rfind("HTML: html head complete (200):", 0) == 0)
            headComplete = true;
    }
    EXPECT_TRUE(headComplete);
}

TEST_F(FetchTest, StopDuringAFullQueueEndsQuietly) {
    server.server().Get(R"(/s/(\d+))", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        stall();
        res.set_content("<html>late</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setConcurrentDownloads(2);
    ASSERT_TRUE(scan.Start(server.url("/s/0")));
    for (int i = 1; i <= 20; ++i)
        scan.Impl().Fetcher->Enqueue(server.url("/s/" + std::to_string(i)), "", 0, 4, 0, 2);
    ASSERT_TRUE(RunUntil([&] { return scan.Impl().Fetcher->LastReported[1] == 2; }));
    const size_t before = rec.events.size();
    ASSERT_TRUE(scan.Stop());
    ASSERT_TRUE(rec.waitEnd());
    const std::vector<std::string> after(rec.events.begin() + static_cast<long>(before), rec.events.end());
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.back(), "working 0");
    for (const auto &e : after) {
        EXPECT_NE(e.rfind("error ", 0), 0u) << e;
        EXPECT_NE(e.rfind("page ", 0), 0u) << e;
    }
    EXPECT_EQ(after.front().rfind("stats 0 ", 0), 0u) << after.front(); // the queue is emptied
    EXPECT_EQ(rec.lastStats(), "stats 0 0 0 0 0 0");
}

TEST_F(FetchTest, LoweringConcurrentDownloadsShrinksOnlyIdleSlots) {
    server.server().Get(R"(/s/(\d+))", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        stall();
        res.set_content("<html>done</html>", "text/html");
    });
    server.start();
    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setConcurrentDownloads(3);
    ASSERT_TRUE(scan.Start(server.url("/s/0")));
    for (int i = 1; i <= 2; ++i)
        scan.Impl().Fetcher->Enqueue(server.url("/s/" + std::to_string(i)), "", 0, 4, 0, 2);
    TFetchScheduler &fetcher = *scan.Impl().Fetcher;
    ASSERT_TRUE(RunUntil([&] { return fetcher.LastReported[1] == 3; }));
    scan.setConcurrentDownloads(1);
    RunUntil([] { return false; }, 1); // several ticks while every slot is busy
    EXPECT_EQ(fetcher.Slots.size(), 3u);
    release = true;
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(fetcher.Slots.size(), 1u);
    EXPECT_EQ(rec.count("page "), 3);
}

TEST_F(FetchTest, UntrustedCertificateFailsTheFetch) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                   "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    httplib::SSLServer tls(cert.toStdString().c_str(), key.toStdString().c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/", [&](const httplib::Request &req, httplib::Response &res) {
        hit(req);
        res.set_content("<html>secret</html>", "text/html");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    THttpScan scan;
    ScanRecorder rec(scan);
    scan.setRetries(1);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(scan.Start(url));
    const bool ended = rec.waitEnd();
    tls.stop();
    listener.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(hitsOf("/"), 0);
    EXPECT_EQ(rec.count("page "), 0);
    EXPECT_EQ(rec.withPrefix("error "), std::vector<std::string>{"error " + url + " 0 "});
}

// A proxy the user named carries every page, whatever the environment's no_proxy says
// (downloads keep to the same rule).
// One try, through the proxy on 127.0.0.1:Port.
void useProxy(THttpScan &Scan, int Port) {
    Scan.setRetries(1);
    Scan.setProxyType(PROXY_USEPROXY);
    Scan.setProxyAddress("127.0.0.1");
    Scan.setProxyPort(Port);
}

TEST_F(FetchTest, NamedProxyCarriesThePagesWhateverNoProxySays) {
    std::mutex lock;
    std::vector<std::string> requestLines;
    RawServer proxy([&](int Socket, const std::string &Request) {
        {
            std::lock_guard guard(lock);
            requestLines.push_back(Request.substr(0, Request.find("\r\n")));
        }
        RawServer::send(Socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 18\r\n"
                                "Connection: close\r\n\r\n<html>hello</html>");
    });
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    qputenv("no_proxy", "*");
    THttpScan scan;
    ScanRecorder rec(scan);
    useProxy(scan, proxy.port());
    ASSERT_TRUE(scan.Start("http://site.example/index.html"));
    const bool ended = rec.waitEnd();
    if (savedNoProxy.isNull())
        qunsetenv("no_proxy");
    else
        qputenv("no_proxy", savedNoProxy);
    ASSERT_TRUE(ended);
    EXPECT_EQ(rec.withPrefix("page "), std::vector<std::string>{"page http://site.example/index.html 18"});
    std::lock_guard guard(lock);
    ASSERT_EQ(requestLines.size(), 1u);
    EXPECT_EQ(requestLines[0], "GET http://site.example/index.html HTTP/1.1");
}

// A starting URL the engine cannot fetch is reported, so that the scan does not end
// looking like one that found nothing.
TEST_F(FetchTest, AStartingUrlOfAnotherSchemeIsReported) {
    THttpScan scan;
    ScanRecorder rec(scan);
    ASSERT_TRUE(scan.Start("ftp://files.example/pub/index.html"));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(rec.withPrefix("error "),
              std::vector<std::string>{"error ftp://files.example/pub/index.html 0 "});
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"only http and https pages can be scanned, not ftp"});
    EXPECT_EQ(rec.withPrefix("page ").size(), 0u);
}

// A proxy that asks for credentials: the host's handler is asked once, and its answer
// goes with exactly one more request.
TEST_F(FetchTest, AProxysChallengeIsAnsweredByTheHandler) {
    std::mutex lock;
    std::vector<std::string> seen;
    RawServer proxy([&](int Socket, const std::string &Request) {
        const std::string key = "Proxy-Authorization: ";
        const size_t at = Request.find(key);
        const std::string auth =
            at == std::string::npos
                ? ""
                : Request.substr(at + key.size(), Request.find("\r\n", at) - at - key.size());
        {
            std::lock_guard guard(lock);
            seen.push_back(auth);
        }
        if (auth == "Basic cHJveHk6cGFzcw==") // proxy:pass
            RawServer::send(Socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 18\r\n"
                                    "Connection: close\r\n\r\n<html>hello</html>");
        else
            RawServer::send(Socket, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n");
    });
    THttpScan scan;
    ScanRecorder rec(scan);
    useProxy(scan, proxy.port());
    int asked = 0;
    scan.OnProxyAuthenticate = [&](THttpScan &, std::string &User, std::string &Password, int, bool &) {
        ++asked;
        User = "proxy";
        Password = "pass";
    };
    ASSERT_TRUE(scan.Start("http://site.example/index.html"));
    ASSERT_TRUE(rec.waitEnd());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rec.withPrefix("page "), std::vector<std::string>{"page http://site.example/index.html 18"});
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "Basic cHJveHk6cGFzcw=="}));
}

} // namespace
