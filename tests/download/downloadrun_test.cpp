#include "download/downloadrun.h"
#include "net/httpcli.h"

#include "support/localserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in a quarantine of 256 MiB by default, which would read as growth in
// the memory test below; a small one keeps that test meaningful under the sanitizer.
extern "C" const char *__asan_default_options() {
    return "quarantine_size_mb=8";
}
#endif

namespace {

using namespace std::chrono_literals;

QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

QByteArray readFile(const QString &Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Resident memory of this process in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
    }
    return 0;
}

// A run with its client, output folder and everything it said.
struct RunFixture : ::testing::Test {
    THttpCli client;
    TDownloadRun run{client};
    QTemporaryDir out;
    QStringList log;
    QStringList progress;
    QMap<int, QString> changedLines;
    int cleared = 0;

    RunFixture() {
        QObject::connect(&run, &TDownloadRun::LogCleared, [this] {
            ++cleared;
            log.clear();
        });
        QObject::connect(&run, &TDownloadRun::LogLine, [this](const QString &line) { log << line; });
        QObject::connect(&run, &TDownloadRun::Progress, [this](const QString &text) { progress << text; });
        QObject::connect(&run, &TDownloadRun::LineChanged,
                         [this](int i, const QString &line) { changedLines[i] = line; });
    }
    QString outPath(const QString &Relative) const { return out.path() + "/" + Relative; }
};

TEST_F(RunFixture, DownloadListStoresFilesAndLogsFailuresAndGoesOn) {
    LocalServer server;
    auto &s = server.server();
    s.Get("/a/b/f.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("zip", "application/zip");
    });
    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html>root</html>", "text/html");
    });
    s.Get("/f.txt",
          [](const httplib::Request &, httplib::Response &res) { res.set_content("dots", "text/plain"); });
    s.Get("/page.php", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("id " + req.get_param_value("id"), "text/html");
    });
    s.Get("/missing.zip", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    s.Get("/blocked/f.zip",
          [](const httplib::Request &, httplib::Response &res) { res.set_content("x", "text/plain"); });
    server.start();
    const std::string base = server.url("");
    const QString host = qs(server.host());
    // A file where a folder has to go.
    QDir().mkpath(outPath(host));
    QFile(outPath(host + "/blocked")).open(QIODevice::WriteOnly);

    const QStringList lines = {qs(base + "/a/b/f.zip"),
                               "  ab  ", // too short: skipped
                               qs(base + "/missing.zip"),
                               qs(server.host() + ":" + std::to_string(server.port())), // host only
                               qs(base + "/x/../../f.txt"),
                               qs(base + "/blocked/f.zip"),
                               qs(base + "/" + std::string(300, 'n') + ".zip"),
                               qs(base + "/page.php?id=3")};
    EXPECT_EQ(run.RunList(lines, out.path()), TDownloadRun::Result::Finished);

    EXPECT_EQ(readFile(outPath(host + "/a/b/f.zip")), "zip");
    EXPECT_EQ(readFile(outPath(host + "/missing.zip")), "not here"); // the body of an error stays
    // Without a scheme the first segment names the folder, port and all.
    EXPECT_EQ(readFile(outPath(host + ":" + QString::number(server.port()) + "/index.html")),
              "<html>root</html>");
    EXPECT_EQ(readFile(outPath(host + "/x/f.txt")), "dots");
    EXPECT_EQ(readFile(outPath(host + "/page.php_id=3.html")), "id 3");
    EXPECT_EQ(changedLines.value(1), QString()) << "a skipped line is left alone";
    EXPECT_EQ(changedLines.value(3), lines[3] + "/");

    ASSERT_EQ(log.size(), 4) << log.join("\n").toStdString();
    EXPECT_TRUE(log[0].startsWith("Download started "));
    EXPECT_EQ(log[1], "Error downloading " + lines[2] + " - Not Found");
    EXPECT_TRUE(log[2].startsWith("Cannot create folder " + outPath(host + "/blocked") + ": "))
        << log[2].toStdString();
    EXPECT_TRUE(log[3].startsWith("Cannot create file " + outPath(host + "/" + QString(300, 'n') + ".zip") +
                                  ": File name too long"))
        << log[3].toStdString();
    EXPECT_EQ(run.ErrorCount(), 3);
    EXPECT_EQ(run.TotalItems(), 8);
    EXPECT_EQ(run.CompletedItems(), 5); // the 404 body ended too
    EXPECT_EQ(progress.last(), " Completed download of selected links");
    EXPECT_FALSE(run.Running());
}

TEST_F(RunFixture, CleanRunEndsWithNoErrorsAndShowsProgress) {
    LocalServer server;
    server.server().Get("/d/f.bin", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(5000, 'b'), "application/octet-stream");
    });
    server.start();
    run.RunList({qs(server.url("/d/f.bin"))}, out.path() + "/"); // a trailing "/" is not doubled
    EXPECT_EQ(cleared, 1);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "No errors");
    EXPECT_TRUE(progress.contains(" Downloading f.bin (5000 bytes of 5000 received); 0 of 1 items completed"))
        << progress.join("\n").toStdString();
    EXPECT_EQ(progress.first(), "");
    EXPECT_EQ(readFile(outPath(qs(server.host()) + "/d/f.bin")).size(), 5000);
}

TEST_F(RunFixture, FullDiskIsOneFailedItem) {
    LocalServer server;
    server.server().Get("/f.bin", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(70000, 'b'), "application/octet-stream");
    });
    server.start();
    const QString host = qs(server.host());
    QDir().mkpath(outPath(host));
    ASSERT_TRUE(QFile::link("/dev/full", outPath(host + "/f.bin")));
    run.RunList({qs(server.url("/f.bin"))}, out.path());
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "Error downloading " + qs(server.url("/f.bin")) +
                          " - can't write received data: No space left on device");
}

TEST_F(RunFixture, StopDuringRequestDeletesThePartialFileAndEndsTheRun) {
    std::atomic<bool> release{false};
    std::atomic<int> laterRequests{0};
    LocalServer server;
    server.server().Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(10000000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     for (int i = 0; offset > 0 && i < 500 && !release; ++i)
                                         std::this_thread::sleep_for(10ms);
                                     sink.write(std::string(1000, 'x').data(), 1000);
                                     return !release;
                                 });
    });
    server.server().Get("/next.bin", [&](const httplib::Request &, httplib::Response &res) {
        ++laterRequests;
        res.set_content("n", "text/plain");
    });
    server.start();

    QObject::connect(&run, &TDownloadRun::Progress, [&](const QString &text) {
        if (text.startsWith(" Downloading"))
            QTimer::singleShot(0, &run, [&] { run.Stop(); });
    });
    run.RunList({qs(server.url("/big.bin")), qs(server.url("/next.bin"))}, out.path());
    release = true;

    EXPECT_FALSE(QFile::exists(outPath(qs(server.host()) + "/big.bin")));
    EXPECT_EQ(laterRequests, 0);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "Error downloading " + qs(server.url("/big.bin")) + " - Connection aborted on request");
    EXPECT_EQ(progress.last(), " Completed download of selected links; download stopped");
    EXPECT_TRUE(run.Stopped());
}

TEST_F(RunFixture, StopBetweenRequestsKeepsFinishedFilesAndNoErrors) {
    LocalServer server;
    server.server().Get(R"(/(\w+)\.txt)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(req.matches[1].str(), "text/plain");
    });
    server.start();
    QObject::connect(&client, &THttpCli::OnDocEnd, [&] { QTimer::singleShot(0, &run, [&] { run.Stop(); }); });
    run.RunList({qs(server.url("/one.txt")), qs(server.url("/two.txt"))}, out.path());
    EXPECT_EQ(readFile(outPath(qs(server.host()) + "/one.txt")), "one");
    EXPECT_FALSE(QFile::exists(outPath(qs(server.host()) + "/two.txt")));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "No errors");
    EXPECT_EQ(progress.last(), " Completed download of selected links; download stopped");

    // The next run starts afresh.
    run.RunList({qs(server.url("/two.txt"))}, out.path());
    EXPECT_EQ(progress.last(), " Completed download of selected links");
    EXPECT_EQ(readFile(outPath(qs(server.host()) + "/two.txt")), "two");
}

TEST_F(RunFixture, LargeBodyIsStreamedWithFlatMemory) {
    constexpr size_t size = 192u * 1024 * 1024;
    LocalServer server;
    server.server().Get("/large.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink &sink) {
                                     static const std::string block(256 * 1024, 'L');
                                     (void)offset;
                                     sink.write(block.data(), std::min(length, block.size()));
                                     return true;
                                 });
    });
    server.start();
    const long before = residentKiB();
    long peak = before;
    QObject::connect(&client, &THttpCli::OnDocData, [&] { peak = std::max(peak, residentKiB()); });
    run.RunList({qs(server.url("/large.bin"))}, out.path());
    EXPECT_EQ(QFileInfo(outPath(qs(server.host()) + "/large.bin")).size(), qint64(size));
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_LT(peak - before, 48 * 1024) << "resident memory grew with the body";
}

struct AuthLog {
    std::mutex lock;
    std::vector<std::string> seen;
    void add(const httplib::Request &req) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(req.path + " " +
                       (req.has_header("Authorization") ? req.get_header_value("Authorization") : "-"));
    }
};

TEST_F(RunFixture, LinksFoundTakesCheckedRowsWithCredentialsOnlyForTheSite) {
    AuthLog siteLog, otherLog;
    LocalServer site, other("127.0.0.2");
    site.server().Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        siteLog.add(req);
        res.set_content("site", "text/plain");
    });
    other.server().Get(R"(/.*)", [&](const httplib::Request &req, httplib::Response &res) {
        otherLog.add(req);
        res.set_content("other", "text/plain");
    });
    site.start();
    other.start();

    QStringList urls = {qs(site.url("/my%20dir/a.zip")), qs(site.url("/skip.zip")), qs(other.url("/o.zip")),
                        qs(site.url("/late.zip"))};
    QList<bool> checks = {true, false, true, false};
    LinkRows rows{[&] { return int(urls.size()); }, [&](int i) { return checks[i]; },
                  [&](int i) { return urls[i]; }};
    // A row checked while the run goes counts when the loop reaches it.
    QObject::connect(&client, &THttpCli::OnDocEnd, [&] { checks[3] = true; });
    const DownloadCredentials credentials{"user", "secret", qs(site.url("/"))};
    EXPECT_EQ(run.RunLinks(rows, out.path(), credentials), TDownloadRun::Result::Finished);

    EXPECT_EQ(readFile(outPath(qs(site.host()) + "/my_dir/a.zip")), "site");
    EXPECT_EQ(readFile(outPath(qs(other.host()) + "/o.zip")), "other");
    const std::string basic = "Basic dXNlcjpzZWNyZXQ=";
    EXPECT_EQ(siteLog.seen, std::vector<std::string>({"/my dir/a.zip " + basic, "/late.zip " + basic}));
    EXPECT_EQ(otherLog.seen, std::vector<std::string>({"/o.zip -"}));
    EXPECT_EQ(run.TotalItems(), 2); // counted at the start
    EXPECT_EQ(log.last(), "No errors");

    // The Download List sends no credentials.
    run.RunList({qs(site.url("/list.zip"))}, out.path());
    EXPECT_EQ(siteLog.seen.back(), "/list.zip -");
}

TEST_F(RunFixture, NothingCheckedLeavesOnlyTheStartLine) {
    QStringList urls = {"http://127.0.0.1:1/a.zip"};
    LinkRows rows{[&] { return int(urls.size()); }, [](int) { return false; },
                  [&](int i) { return urls[i]; }};
    EXPECT_EQ(run.RunLinks(rows, out.path(), {}), TDownloadRun::Result::NothingChecked);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Download started "));
    EXPECT_FALSE(run.Running());
}

TEST_F(RunFixture, ASecondRunIsRefusedWhileOneIsInProgress) {
    LocalServer server;
    server.server().Get("/f.txt", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("f", "text/plain");
    });
    server.start();
    TDownloadRun::Result second = TDownloadRun::Result::Finished;
    QObject::connect(&client, &THttpCli::OnDocData,
                     [&] { second = run.RunList({"http://h/x.zip"}, out.path()); });
    EXPECT_EQ(run.RunList({qs(server.url("/f.txt"))}, out.path()), TDownloadRun::Result::Finished);
    EXPECT_EQ(second, TDownloadRun::Result::AlreadyRunning);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(log.last(), "No errors");
}

TEST(DownloadRun, TrimListText) {
    EXPECT_EQ(TDownloadRun::TrimListText("\r\n  http://h/a \r\n http://h/b  \r\n\r\n"),
              "http://h/a \r\n http://h/b");
}

} // namespace
