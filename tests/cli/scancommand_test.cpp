// linkharbor-cli scan as a user runs it: the real executable against local servers.
#include "sites/siterecord.h"
#include "sites/sitestore.h"
#include "support/localserver.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

struct CliRun {
    int exitCode = -1;
    QList<QJsonObject> lines;
    QString out, err;
};

QString cliPath() {
    return QString(LH_BIN_DIR) + "/linkharbor-cli";
}

QList<QJsonObject> parseLines(const QString &Out) {
    QList<QJsonObject> lines;
    for (const QString &line : Out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        lines.append(doc.object());
    }
    return lines;
}

CliRun runScan(const QStringList &Args,
               const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment()) {
    EXPECT_TRUE(QFileInfo::exists(cliPath())) << "build linkharbor-cli first";
    QProcess process;
    process.setProcessEnvironment(Env);
    process.start(cliPath(), QStringList{"scan"} + Args);
    process.waitForFinished(120000);
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.lines = parseLines(run.out);
    return run;
}

QString eventOf(const QJsonObject &Line) {
    return Line.value("event").toString();
}

TEST(ScanCommand, BadArgumentsExitWithTwo) {
    const QStringList cases[] = {{},
                                 {"--depth"},
                                 {"--depth", "x", "http://h/"},
                                 {"--scan", "sideways", "http://h/"},
                                 {"--frobnicate", "http://h/"},
                                 {"http://a/", "http://b/"},
                                 {"--proxy", "nohostport", "http://h/"}};
    for (const QStringList &args : cases) {
        const CliRun run = runScan(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("usage:")) << run.err.toStdString();
    }
}

TEST(ScanCommand, StartFailureExitsWithOneAndItsMessage) {
    const std::pair<QString, QString> cases[] = {{"", "no URL specified"},
                                                 {"odd://x", "Invalid Url : odd://x"}};
    for (const auto &[url, message] : cases) {
        const CliRun run = runScan({url});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(run.err.trimmed(), message);
    }
}

TEST(ScanCommand, PrintsTheEventsOfAScan) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>hello</html>", "text/html");
    });
    server.start();

    const CliRun run = runScan({QString::fromStdString(server.url("/"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList events;
    for (const auto &line : run.lines)
        events << eventOf(line);
    EXPECT_EQ(events, (QStringList{"stats", "working", "stats", "stats", "page", "stats", "working"}));
    EXPECT_EQ(run.lines[0], QJsonDocument::fromJson(R"({"event":"stats","inQueue":0,"downloading":0,)"
                                                    R"("toAnalyze":0,"done":0,"retries":0,"errors":0})")
                                .object());
    EXPECT_TRUE(run.lines[1].value("working").toBool());
    const QJsonObject page = run.lines[4];
    EXPECT_EQ(page.value("url").toString().toStdString(), server.url("/"));
    EXPECT_EQ(page.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(page.value("bodyLength").toInt(), 18);
    EXPECT_TRUE(page.value("head").toString().startsWith("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(run.lines.back(), QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
}

// The exit status says whether the starting URL could be read; each error line carries
// its cause beside the engine's code and message.
TEST(ScanCommand, ErrorLinesGiveTheirReasonAndAFailedStartExitsWithOne) {
    LocalServer server;
    server.server().Get("/gone", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html>gone</html>", "text/html");
    });
    server.server().Get("/links", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"(<html><a href="/gone">x</a></html>)", "text/html");
    });
    server.start();
    std::string refused;
    {
        LocalServer gone;
        gone.start();
        refused = gone.url("/");
    }
    struct Case {
        std::string url;
        int exitCode;
        int code;
        QString message, reason;
    };
    const Case cases[] = {
        {server.url("/gone"), 1, 404, "ERROR", "404 Not Found"},
        // A missing page behind a good starting page is an error of the scan, not its failure.
        {server.url("/links"), 0, 404, "ERROR", "404 Not Found"},
        {refused, 1, 0, "", "connection refused"},
    };
    for (const Case &c : cases) {
        const CliRun run = runScan({"--retries", "1", QString::fromStdString(c.url)});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.url;
        QList<QJsonObject> errors;
        for (const auto &line : run.lines)
            if (eventOf(line) == "error")
                errors << line;
        ASSERT_EQ(errors.size(), 1) << c.url << run.out.toStdString();
        EXPECT_EQ(errors[0].value("code").toInt(), c.code) << c.url;
        EXPECT_EQ(errors[0].value("message").toString(), c.message) << c.url;
        EXPECT_EQ(errors[0].value("reason").toString(), c.reason) << c.url;
        EXPECT_EQ(run.lines.back(),
                  QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
    }
}

TEST(ScanCommand, PasswordComesFromTheEnvironment) {
    LocalServer server;
    server.server().Get("/private", [](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("Authorization") == "Basic YWxpY2U6c2VjcmV0") {
            res.set_content("<html>welcome</html>", "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"t\"");
        res.set_content("<html>no</html>", "text/html");
    });
    server.start();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINKHARBOR_PASSWORD", "secret");
    const CliRun run = runScan({"--user", "alice", QString::fromStdString(server.url("/private"))}, env);
    ASSERT_EQ(run.exitCode, 0);
    int pages = 0;
    for (const auto &line : run.lines)
        pages += eventOf(line) == "page" ? 1 : 0;
    EXPECT_EQ(pages, 1) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("YWxpY2U6c2VjcmV0"));
}

// --user without a password in the environment is allowed (a server may want only a
// name) but never silent, for scan and get alike; with the password set, nothing is said.
TEST(ScanCommand, AUserWithoutAPasswordIsWarnedAbout) {
    LocalServer server;
    server.server().Get(R"(/.*)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>x</html>", "text/html");
    });
    server.start();
    QTemporaryDir dir;
    const QString url = QString::fromStdString(server.url("/f.html"));
    for (const bool passwordSet : {false, true}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LINKHARBOR_PASSWORD");
        if (passwordSet)
            env.insert("LINKHARBOR_PASSWORD", "pw");
        for (const QStringList &args : {QStringList{"scan", "--user", "alice", url},
                                        QStringList{"get", "--mode", "links", "--out", dir.path(), "--site-url", url, "--user",
                                                    "alice", url}}) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(cliPath(), args);
            ASSERT_TRUE(process.waitForFinished(60000));
            const QString err = QString::fromUtf8(process.readAllStandardError());
            EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
            EXPECT_EQ(err.contains("warning: --user without LINKHARBOR_PASSWORD"), !passwordSet)
                << args.first().toStdString() << ": " << err.toStdString();
        }
    }
}

// A user name and password written in the starting URL answer the site's own challenge
// and appear nowhere else: not in a Referer to another host, an event, the results file
// or the sizes' requests to another host.
TEST(ScanCommand, APasswordInTheStartingUrlIsTheSitesCredentialsOnly) {
    std::mutex mutex;
    QStringList foreignHeaders; // every Referer and Authorization the other host saw
    LocalServer other("127.0.0.2");
    other.server().Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        foreignHeaders << QString::fromStdString(req.get_header_value("Referer"))
                       << QString::fromStdString(req.get_header_value("Authorization"));
        res.set_content("<html>other</html>", "text/html");
    });
    other.start();
    LocalServer server;
    server.server().Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("Authorization") != "Basic Ym9iOlNFQ1JFVA==") { // bob:SECRET
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"t\"");
            res.set_content("<html>no</html>", "text/html");
            return;
        }
        res.set_content("<html><a href=\"" + other.url("/page.html") + "\">p</a><a href=\"" +
                            other.url("/file.zip") + "\">f</a><a href=\"http://eve:PW2@127.0.0.2:" +
                            std::to_string(other.port()) + "/also.zip\">e</a><a href=\"inner.html\">i</a></html>",
                        "text/html");
    });
    server.start();
    QTemporaryDir dir;
    const QString results = dir.filePath("results.txt");
    const QString start = QString::fromStdString(server.url("/")).replace("http://", "http://bob:SECRET@");
    const CliRun run = runScan({"--depth", "2", "--sizes", "--results", results, start});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    int pages = 0;
    for (const auto &line : run.lines)
        pages += eventOf(line) == "page" ? 1 : 0;
    EXPECT_EQ(pages, 3) << run.out.toStdString(); // "/", "/inner.html" and the other host's page
    QFile file(results);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains("/file.zip")) << written.toStdString();
    for (const QString &text : {run.out, run.err, written}) {
        EXPECT_FALSE(text.contains("SECRET")) << text.toStdString();
        EXPECT_FALSE(text.contains("bob:")) << text.toStdString();
        EXPECT_FALSE(text.contains("PW2")) << text.toStdString();
        EXPECT_FALSE(text.contains("eve:")) << text.toStdString();
    }
    std::lock_guard lock(mutex);
    EXPECT_FALSE(foreignHeaders.isEmpty());
    for (const QString &header : foreignHeaders) {
        EXPECT_FALSE(header.contains("SECRET")) << header.toStdString();
        EXPECT_FALSE(header.contains("bob")) << header.toStdString();
        EXPECT_FALSE(header.startsWith("Basic")) << header.toStdString();
    }
}

TEST(ScanCommand, TerminationStopsTheScanAndExitsWith130) {
    std::atomic<bool> release{false};
    LocalServer server;
    server.server().Get("/", [&](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 800 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        res.set_content("<html>late</html>", "text/html");
    });
    server.start();
    QProcess process;
    process.start(cliPath(), {"scan", QString::fromStdString(server.url("/"))});
    QString out;
    // Wait until the fetch runs, then send SIGTERM.
    while (!out.contains(R"("downloading":1)") && process.waitForReadyRead(30000))
        out += QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_TRUE(out.contains(R"("downloading":1)")) << out.toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    release = true;
    out += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    const QList<QJsonObject> lines = parseLines(out);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
    EXPECT_FALSE(out.contains(R"("event":"error")"));
}

// The sizes of the links the window would list, as they come; working false stays last.
TEST(ScanCommand, SizeLinesComeBeforeTheLastWorkingFalse) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><a href=\"a.zip\">a</a><a href=\"b.zip\">b</a><a href=\"gone.zip\">g</a>"
                        "<a href=\"folder/\">f</a></html>",
                        "text/html");
    });
    server.server().Get("/a.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(300, 'a'), "application/zip");
    });
    server.server().Get("/b.zip", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // after the crawl has ended
        res.set_content(std::string(400, 'b'), "application/zip");
    });
    server.start();

    const CliRun run = runScan({"--sizes", "--depth", "1", QString::fromStdString(server.url("/"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QMap<QString, QJsonValue> sizes;
    QSet<QString> linked;
    int workingFalse = 0;
    for (const QJsonObject &line : run.lines) {
        if (eventOf(line) == "link")
            linked.insert(line.value("url").toString());
        if (eventOf(line) == "working" && !line.value("working").toBool())
            ++workingFalse;
        if (eventOf(line) != "size")
            continue;
        const QString url = line.value("url").toString();
        EXPECT_TRUE(linked.contains(url)) << "size before its link: " << url.toStdString();
        EXPECT_FALSE(sizes.contains(url)) << url.toStdString();
        sizes.insert(url, line.value("size"));
    }
    auto url = [&](const char *path) { return QString::fromStdString(server.url(path)); };
    EXPECT_EQ(sizes.value(url("/a.zip")), QJsonValue(300));
    EXPECT_EQ(sizes.value(url("/b.zip")), QJsonValue(400));
    EXPECT_TRUE(sizes.value(url("/gone.zip")).isNull());
    EXPECT_TRUE(sizes.contains(url("/gone.zip")));
    EXPECT_FALSE(sizes.contains(url("/folder/"))); // not a listed link
    EXPECT_TRUE(run.out.contains(R"({"event":"size","url":")" + url("/gone.zip") + R"(","size":null})"));
    EXPECT_EQ(workingFalse, 1);
    EXPECT_EQ(run.lines.back(), QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
}

TEST(ScanCommand, InterruptionCancelsThePendingSizes) {
    std::atomic<bool> release{false};
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><a href=\"held.zip\">h</a></html>", "text/html");
    });
    server.server().Get("/held.zip", [&](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 800 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        res.set_content("late", "application/zip");
    });
    server.start();
    QProcess process;
    process.start(cliPath(), {"scan", "--sizes", "--depth", "1", QString::fromStdString(server.url("/"))});
    QString out;
    while (!out.contains("held.zip") && process.waitForReadyRead(30000))
        out += QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_TRUE(out.contains("held.zip")) << out.toStdString();
    // The crawl ends at once; the command waits for the size until interrupted.
    EXPECT_FALSE(process.waitForFinished(500));
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    release = true;
    out += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 130);
    const QList<QJsonObject> lines = parseLines(out);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
    EXPECT_FALSE(out.contains(R"("event":"size")"));
}

} // namespace

TEST(ScanCommand, EndsWithASummaryForPeople) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"(<a href="/a.zip">a</a> <a href="/gone.html">g</a>)", "text/html");
    });
    server.server().Get("/gone.html", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html>gone</html>", "text/html");
    });
    server.start();

    const CliRun run = runScan({"--retries", "1", QString::fromStdString(server.url("/"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    int pages = 0, links = 0, errors = 0;
    for (const auto &line : run.lines) {
        pages += eventOf(line) == "page";
        links += eventOf(line) == "link";
        errors += eventOf(line) == "error";
    }
    ASSERT_EQ(errors, 1);
    // The summary agrees with the JSON lines and is the last thing on standard error.
    const QRegularExpression summary(
        QStringLiteral("^linkharbor-cli scan: %1 pages?, %2 links?, 1 error in \\d+\\.\\d s\n$")
            .arg(pages)
            .arg(links));
    EXPECT_TRUE(summary.match(run.err).hasMatch()) << run.err.toStdString();
    EXPECT_EQ(run.lines.back(), QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
}

TEST(ScanCommand, WarnsAboutNumbersOutsideTheirRange) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>hello</html>", "text/html");
    });
    server.start();
    const QString url = QString::fromStdString(server.url("/"));

    // Each warning names the option, the range and the value the scan goes on with: the
    // engine's own when it ignored the number, the number itself when it took it.
    const struct {
        QStringList args;
        QString warning;
    } cases[] = {
        {{"--depth", "0"}, "--depth 0 is outside its range (1-50); the scan uses 3"},
        {{"--depth", "999"}, "--depth 999 is outside its range (1-50); the scan uses 999"},
        {{"--retries", "-1"}, "--retries -1 is outside its range (1 or more); the scan uses 3"},
        {{"--timeout", "0"}, "--timeout 0 is outside its range (1 or more); the scan uses 30"},
        {{"--concurrency", "0"}, "--concurrency 0 is outside its range (1 or more); the scan uses 6"},
        {{"--max-queue", "9"}, "--max-queue 9 is outside its range (10 or more); the scan uses 1000000"},
        {{"--depth", "0", "--depth", "2"}, ""},
        {{"--depth", "50", "--max-queue", "10", "--timeout", "1"}, ""},
    };
    for (const auto &c : cases) {
        const CliRun run = runScan(c.args + QStringList{url});
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << what;
        const QStringList warnings = run.err.split('\n').filter("warning:");
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(warnings.isEmpty()) << what << "\n" << run.err.toStdString();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1) << what << "\n" << run.err.toStdString();
        EXPECT_EQ(warnings[0], "linkharbor-cli scan: warning: " + c.warning) << what;
        EXPECT_FALSE(run.lines.isEmpty()) << what; // the scan ran all the same
    }
}

// The crawl options of the command line: modern markup finds a srcset image, a page limit
// ends the scan and the summary names it, a negative number is ignored with a warning,
// and a value that is not a number is a usage error.
TEST(ScanCommand, CrawlOptionsOfTheCommandLine) {
    LocalServer server;
    server.server().Get(R"(/p(\d+)\.html)", [](const httplib::Request &req, httplib::Response &res) {
        const int n = std::stoi(req.matches[1]);
        res.set_content("<img srcset=\"big" + std::to_string(n) + ".jpg 2x\"><a href=\"p" +
                            std::to_string(n + 1) + ".html\">next</a>",
                        "text/html");
    });
    server.start();
    const QString start = QString::fromStdString(server.url("/p0.html"));

    const CliRun limited = runScan({"--modern-markup", "--max-pages", "2", "--delay", "-5", start});
    EXPECT_EQ(limited.exitCode, 0) << limited.err.toStdString();
    int pages = 0;
    for (const QJsonObject &line : limited.lines)
        pages += eventOf(line) == "page";
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(limited.out.contains("big0.jpg")) << limited.out.toStdString();
    EXPECT_TRUE(limited.err.contains("(Scan stopped: the page limit of 2 pages was reached)"))
        << limited.err.toStdString();
    EXPECT_TRUE(limited.err.contains("--delay -5 is outside its range (0 or more); the scan uses 0"))
        << limited.err.toStdString();

    const CliRun classic = runScan({"--depth", "1", start});
    EXPECT_FALSE(classic.out.contains("big0.jpg"));

    for (const char *option : {"--delay", "--max-pages", "--max-minutes"}) {
        const CliRun bad = runScan({option, "soon", start});
        EXPECT_EQ(bad.exitCode, 2) << option;
    }
}

// A limit that shaped the scan is one line before the last, and the summary repeats its
// message. The start page links to 30 pages (each linking deeper than the depth allows);
// with room for 10 in the queue, 20 are not followed. The queue limit comes from the
// user's stored options unless --max-queue is given. Without a limit there is no such
// line (PrintsTheEventsOfAScan).
TEST(ScanCommand, ALimitThatShapedTheScanIsALineBeforeTheLast) {
    LocalServer server;
    server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
        std::string html;
        for (int i = 1; i <= 30; ++i)
            html += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        res.set_content(html, "text/html");
    });
    server.server().Get(R"(/p(\d+)\.html)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("<a href=\"deep" + std::string(req.matches[1]) + ".html\">d</a>", "text/html");
    });
    server.start();
    const QString url = QString::fromStdString(server.url("/"));
    const struct {
        QStringList args;
        int storedQueueLimit; // 0: none stored
        const char *line;
    } cases[] = {
        {{"--depth", "2", "--max-queue", "10"},
         0,
         R"({"event":"limit","kind":"queue","limit":10,"notFollowed":20,)"
         R"("message":"20 links were not followed: the queue limit of 10 was reached"})"},
        {{"--depth", "2"},
         29,
         R"({"event":"limit","kind":"queue","limit":29,"notFollowed":1,)"
         R"("message":"1 link was not followed: the queue limit of 29 was reached"})"},
        {{"--depth", "2", "--max-pages", "3", "--concurrency", "1"},
         0,
         R"({"event":"limit","kind":"pages","limit":3,)"
         R"("message":"Scan stopped: the page limit of 3 pages was reached"})"},
    };
    for (const auto &c : cases) {
        {
            QSettings stored(QStringLiteral("KV"), QStringLiteral("Linkharbor"));
            stored.clear();
            if (c.storedQueueLimit > 0)
                stored.setValue(QStringLiteral("frmMain/spinQueueLimit/Value"), c.storedQueueLimit);
        }
        const CliRun run = runScan(c.args + QStringList{url});
        const std::string what = c.args.join(' ').toStdString();
        ASSERT_EQ(run.exitCode, 0) << what << run.err.toStdString();
        ASSERT_GE(run.lines.size(), 2) << what;
        const QJsonObject expected = QJsonDocument::fromJson(c.line).object();
        EXPECT_EQ(run.lines.count(expected), 1) << what << "\n" << run.out.toStdString();
        EXPECT_EQ(run.out.count(R"("event":"limit")"), 1) << what;
        // The queue's count is final only at the end, right before working false; a page
        // limit is told when it stops the scan, and the stop's last stats may follow it.
        if (expected.value("kind") == "queue")
            EXPECT_EQ(run.lines[run.lines.size() - 2], expected) << what;
        EXPECT_EQ(run.lines.back(),
                  QJsonDocument::fromJson(R"({"event":"working","working":false})").object());
        EXPECT_TRUE(run.err.contains("(" + expected.value("message").toString() + ")\n"))
            << run.err.toStdString();
    }
    QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor")).clear();
}

// Scripts, style sheets and fonts are files, never fetched as pages. A scan of a URL
// reports them only when --types names them; a saved site, when its type list holds the
// "Web page parts" box. A name ending in digits after a dot is a page, not dropped.
TEST(ScanCommand, WebPagePartsAreFilesReportedWhenAskedFor) {
    std::mutex mutex;
    QStringList requested;
    LocalServer server;
    server.server().Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(mutex);
            requested << QString::fromStdString(req.path);
        }
        res.set_content(R"(<a href="app.js">s</a><link href="site.css"><a href="font.woff2">f</a>)"
                        R"(<a href="a.zip">z</a><a href="LICENSE-2.0">l</a>)",
                        "text/html");
    });
    server.start();
    const QString url = QString::fromStdString(server.url("/"));
    QTemporaryDir dir;
    const QString sitesFile = dir.filePath("sites.dat");
    const QString parts = "js,mjs,css,json,map,woff,woff2,ttf,otf,eot,wasm,ico,";
    const QStringList fields{"0", "N", "N", "zip," + parts, "", "", "0", "2", "", ""};
    SaveSites(sitesFile, {SiteRow{url, dir.path(), fields.join(SiteFieldSeparator), {}}});

    const struct {
        QStringList args;
        QMap<QString, QString> reported; // file name -> type
    } cases[] = {
        {{"--depth", "2", url}, {{"a.zip", "zip"}, {"LICENSE-2.0", "htm"}}},
        {{"--depth", "2", "--types", "js,css", url}, {{"app.js", "js"}, {"site.css", "css"}}},
        {{"--site", "1", "--file", sitesFile},
         {{"app.js", "js"},
          {"site.css", "css"},
          {"font.woff2", "woff2"},
          {"a.zip", "zip"},
          {"LICENSE-2.0", "htm"}}},
    };
    for (const auto &c : cases) {
        {
            std::lock_guard lock(mutex);
            requested.clear();
        }
        const CliRun run = runScan(c.args);
        const std::string what = c.args.join(' ').toStdString();
        ASSERT_EQ(run.exitCode, 0) << what << run.err.toStdString();
        QMap<QString, QString> reported;
        for (const QJsonObject &line : run.lines)
            if (eventOf(line) == "link")
                reported.insert(line.value("fileName").toString(), line.value("type").toString());
        EXPECT_EQ(reported, c.reported) << what << "\n" << run.out.toStdString();
        std::lock_guard lock(mutex);
        EXPECT_EQ(requested, (QStringList{"/", "/LICENSE-2.0"})) << what;
    }
}
