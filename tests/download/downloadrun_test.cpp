/*
 * Tests TDownloadRun end to end against local HTTP servers. Each test registers handlers, starts a
 * server, hands URLs to the run through the fixture's list(), or through RunList or RunLinks
 * followed by finish(), and then checks the saved files, the log lines, the per-item state strings
 * and the emitted RunFigures. FileServer, built on RawServer, controls bytes, ranges and
 * validators directly for the resume tests, and AuthLog records Authorization headers per request.
 * Process-wide limits such as RLIMIT_FSIZE and the SIGXFSZ handler are changed and put back within
 * a single test. Small pure helpers for list text and part info are tested at the end.
 */
#include "download/downloadrun.h"
#include "download/partfile.h"
#include "net/fetchservice.h"

#include "download/runfixture.h"
#include "net/rawserver.h"
#include "support/localserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in a quarantine of 256 MiB by default, which would read as growth in
// the memory test below; a small one keeps that test meaningful under the sanitizer.
extern "C" const char *__asan_default_options() {
    // The sanitizer reads this at start-up. An 8 MiB quarantine stays well under the 48 MiB growth
    // the memory test allows.
    return "quarantine_size_mb=8";
}
#endif

namespace {

using namespace std::chrono_literals;

// Resident memory of this process in KiB.
long residentKiB() {
    // VmRSS in /proc/self/status is given in kB. The function returns 0 when the line is not
    // found.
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

// One list mixes good and failing lines. The 10 lines lose 2 that are skipped (too short, and a
// comment), which leaves 8 items. Four of them fail (404, a blocked folder, a refused connection
// and a redirect loop), so the run ends at 4 done and 4 failed, and the log holds the heading plus
// four error lines.
TEST_F(RunFixture, DownloadListStoresFilesAndEachFailureNamesItsCause) {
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
    s.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
    server.start();
    int closedPort = 0;
    {
        // The RawServer is destroyed at the end of this scope, so nothing listens on its port when
        // the refused URL is fetched.
        RawServer gone([](int, const std::string &) {});
        closedPort = gone.port();
    }
    const std::string base = server.url("");
    const QString host = qs(server.folder());
    // A file where a folder has to go.
    QDir().mkpath(outPath(host));
    // An empty file named "blocked" sits where the folder for /blocked/f.zip must go, which makes
    // that item fail with "can't create folder".
    QFile(outPath(host + "/blocked")).open(QIODevice::WriteOnly);

    const QString refused = QString("http://127.0.0.1:%1/r.zip").arg(closedPort);
    const QStringList lines = {qs(base + "/a/b/f.zip"),
                               "  ab  ", // too short: skipped
                               qs(base + "/missing.zip"),
                               qs(server.host() + ":" + std::to_string(server.port())), // host only
                               "# a comment line",
                               qs(base + "/x/../../f.txt"),
                               qs(base + "/blocked/f.zip"),
                               refused,
                               qs(base + "/loop"),
                               qs(base + "/page.php?id=3")};
    EXPECT_EQ(run.RunList(lines, out.path()), TDownloadRun::Result::Started);
    finish();

    EXPECT_EQ(readFile(outPath(host + "/a/b/f.zip")), "zip");
    // Without a scheme the line is an http URL: its host and port name the folder.
    EXPECT_EQ(readFile(outPath(host + "/index.html")), "<html>root</html>");
    EXPECT_EQ(readFile(outPath(host + "/x/f.txt")), "dots");
    // The query "?id=3" becomes "_id=3" in the file name, and ".html" is appended.
    EXPECT_EQ(readFile(outPath(host + "/page.php_id=3.html")), "id 3");
    // Nothing under the real name of a failed item, and no part without a body.
    for (const QString &failed :
         {host + "/missing.zip", QString("127.0.0.1_%1/r.zip").arg(closedPort), host + "/loop"}) {
        EXPECT_FALSE(QFile::exists(outPath(failed))) << failed.toStdString();
        EXPECT_FALSE(QFile::exists(outPath(failed + ".part"))) << failed.toStdString();
    }
    // changedLines maps a list index to its rewritten text. The skipped entry at index 1 has none,
    // and the host-only entry at index 3 gains a trailing "/".
    EXPECT_EQ(changedLines.value(1), QString()) << "a skipped line is left alone";
    EXPECT_EQ(changedLines.value(3), lines[3] + "/");

    // Without failures a "No errors" line would end the log, as in the next test. Here the heading
    // is followed by one line per failure, in list order.
    ASSERT_EQ(log.size(), 5) << log.join("\n").toStdString();
    EXPECT_TRUE(log[0].startsWith("Download started "));
    EXPECT_EQ(log[1], "Error downloading " + lines[2] + " - 404 Not Found");
    EXPECT_TRUE(log[2].startsWith("Error downloading " + lines[6] + " - can't create folder " +
                                  outPath(host + "/blocked")))
        << log[2].toStdString();
    EXPECT_EQ(log[3], "Error downloading " + refused + " - can't connect: Connection refused (Error #111)");
    EXPECT_EQ(log[4], "Error downloading " + lines[8] + " - too many redirects");
    EXPECT_EQ(run.ErrorCount(), 4);
    EXPECT_EQ(run.TotalItems(), 8);
    EXPECT_EQ(run.CompletedItems(), 4);
    EXPECT_EQ(progress.last(), " Download finished: 4 of 8 files, 4 failed (see Error Log)");
    EXPECT_EQ(states[lines[2]].last(), "failed: 404 Not Found");
    // A good item passes through queued, downloading 0 %, and done.
    EXPECT_EQ(states[lines[0]], QStringList({"queued", "downloading 0 %", "done"}));
}

// Two files of 5000 and 0 bytes give Bytes 5000 and Percent 100. The empty body still leaves a
// file on disk.
TEST_F(RunFixture, CleanRunEndsWithNoErrorsAndFullFigures) {
    LocalServer server;
    server.server().Get("/d/f.bin", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(5000, 'x'), "application/octet-stream");
    });
    server.server().Get("/empty.txt", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("", "text/plain");
    });
    server.start();
    list({qs(server.url("/d/f.bin")), qs(server.url("/empty.txt"))});
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "No errors");
    EXPECT_EQ(progress.first(), "");
    EXPECT_EQ(progress.last(), " Completed download of selected links");
    EXPECT_EQ(readFile(outPath(qs(server.folder()) + "/d/f.bin")).size(), 5000);
    EXPECT_TRUE(QFileInfo(outPath(qs(server.folder()) + "/empty.txt")).isFile());
    EXPECT_EQ(lastFigures.Percent, 100);
    EXPECT_EQ(lastFigures.Completed, 2);
    EXPECT_EQ(lastFigures.Bytes, 5000);
    // The last 12 characters of the formatted figures are the file count, "2 of 2 files".
    EXPECT_EQ(FormatRunFigures(lastFigures).right(12), "2 of 2 files");
}

// The speed shows nothing for the first second, whatever the first tenths of it brought
// (a local server hands its first hundred kilobytes over at once), and the time left
// with it; a run that is over has no time left.
TEST_F(RunFixture, SpeedAndTimeLeftWaitUntilTheyMeanSomething) {
    std::atomic<bool> release{false};
    LocalServer server;
    server.server().Get("/paced.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(200000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The first call, at offset 0, sends 100000 bytes at once.
                                     // Later calls wait in 10 ms steps until release, for at most
                                     // 300 steps (3 seconds).
                                     for (int i = 0; offset > 0 && i < 300 && !release; ++i)
                                         std::this_thread::sleep_for(10ms);
                                     const std::string piece(100000, 'x');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.start();
    QElapsedTimer clock;
    std::vector<std::pair<qint64, RunFigures>> seen;
    QObject::connect(&run, &TDownloadRun::FiguresChanged,
                     [&](const RunFigures &f) { seen.emplace_back(clock.elapsed(), f); });
    // release comes at 1600 ms, after the 1300 to 1500 ms window checked below. Inside that window
    // only the first 100000 bytes have arrived, so the speed must stay under 200000 per second.
    QTimer::singleShot(1600, [&] { release = true; });
    clock.start();
    list({qs(server.url("/paced.bin"))});
    ASSERT_EQ(log.value(1), "No errors");

    int early = 0, later = 0;
    for (const auto &[ms, figures] : seen) {
        if (ms < 1000) {
            ++early;
            EXPECT_LT(figures.Speed, 0) << ms;
            EXPECT_LT(figures.SecondsLeft, 0) << ms;
            EXPECT_FALSE(FormatRunFigures(figures).contains("/s")) << FormatRunFigures(figures).toStdString();
        } else if (ms >= 1300 && ms < 1500 && figures.Bytes < 200000) {
            ++later;
            EXPECT_GE(figures.Speed, 0) << ms;
            EXPECT_LT(figures.Speed, 200000) << "100 KB over more than a second";
        }
    }
    // More than three reports in the first second show the figures were emitted early, yet held
    // back the speed and time left.
    EXPECT_GT(early, 3);
    EXPECT_GT(later, 0);
    EXPECT_EQ(lastFigures.Percent, 100);
    EXPECT_GT(lastFigures.Speed, 0);
    // Once the run has ended, SecondsLeft is -1 and the text contains no "left".
    EXPECT_EQ(lastFigures.SecondsLeft, -1);
    EXPECT_FALSE(FormatRunFigures(lastFigures).contains("left"))
        << FormatRunFigures(lastFigures).toStdString();
}

// The figures count a failed file as none of it in: a run whose files all failed ends at
// 0 %, one with half of them failed at 50 %, never at 100 %.
TEST_F(RunFixture, FailedFilesAreNoneOfTheRunsPercent) {
    LocalServer server;
    server.server().Get("/here.txt", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("here", "text/plain");
    });
    // The regex serves 404 for gone1.zip and gone2.zip alike.
    server.server().Get(R"(/gone\d\.zip)", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.start();
    const struct {
        QStringList paths;
        int percent;
        const char *files;
    } cases[] = {
        {{"/gone1.zip", "/gone2.zip"}, 0, "0 of 2 files, 2 failed"},
        {{"/here.txt", "/gone1.zip"}, 50, "1 of 2 files, 1 failed"},
        {{"/here.txt"}, 100, "1 of 1 files"},
    };
    for (const auto &c : cases) {
        QStringList urls;
        for (const QString &path : c.paths)
            urls << qs(server.url(path.toStdString()));
        // Each case is a separate run on the same fixture, and lastFigures holds the figures from
        // the end of that run.
        list(urls);
        EXPECT_EQ(lastFigures.Percent, c.percent) << c.files;
        const QString text = FormatRunFigures(lastFigures);
        EXPECT_TRUE(text.startsWith(QString::number(c.percent) + " %, ")) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.files))) << text.toStdString();
    }
}

// A write the system refuses fails its own item alone. Writes past a file size limit fail
// here as they would on a full disk (with "File too large" for "No space left").
TEST_F(RunFixture, FailedWriteIsOneFailedItemAndTheNextRuns) {
    LocalServer server;
    server.server().Get(R"(/(\w+)\.bin)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(std::string(req.matches[1] == "big" ? 300000 : 70000, 'b'),
                        "application/octet-stream");
    });
    server.start();
    const QString host = qs(server.folder());
    // The size limit is 100000 bytes: big.bin at 300000 bytes passes it and fails, while g.bin at
    // 70000 fits. SIGXFSZ is ignored so the write returns an error instead of the signal ending
    // the test process. Both the limit and the handler are restored right after the run.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    list({qs(server.url("/big.bin")), qs(server.url("/g.bin"))});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "Error downloading " + qs(server.url("/big.bin")) +
                          " - can't write received data: File too large (Error #27)");
    // The failed item leaves nothing under its final name.
    EXPECT_FALSE(QFileInfo::exists(outPath(host + "/big.bin")));
    EXPECT_EQ(readFile(outPath(host + "/g.bin")).size(), 70000);
}

TEST_F(RunFixture, UnwritableOutputFolderSaysSoAndTheRunGoesOn) {
    LocalServer server;
    server.server().Get("/f.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("z", "application/zip");
    });
    server.start();
    const QString url = qs(server.url("/f.zip"));
    // Root can write regardless of permissions, so this part runs only for other users. The folder
    // is made read and search only, then given write permission again so the temporary folder can
    // be removed.
    if (geteuid() != 0) {
        QDir().mkpath(outPath(qs(server.folder())));
        QFile::setPermissions(outPath(qs(server.folder())), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        list({url});
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[1], "Error downloading " + url + " - can't create file " +
                              outPath(qs(server.folder()) + "/f.zip.part") +
                              ": Permission denied (Error #13)");
        QFile::setPermissions(outPath(qs(server.folder())),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A folder nobody can write in, root included.
    log.clear();
    // No user can create folders under /proc/self, so the first error names a folder there. The
    // list() that follows uses the normal folder and must finish with no errors.
    run.RunList({url, url + "?again"}, "/proc/self");
    finish();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[1].startsWith("Error downloading " + url + " - can't create folder /proc/self/" +
                                  qs(server.folder()) + ": "))
        << log[1].toStdString();
    list({url});
    EXPECT_EQ(log.last(), "No errors");
}

// A folder is made for a file that comes, not for a request: a failed item leaves no
// empty folders, and a folder removed since an earlier run is made again.
TEST_F(RunFixture, FoldersAreMadeForFilesThatCome) {
    LocalServer server;
    server.server().Get("/deep/er/f.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("zip", "application/zip");
    });
    server.start();
    const QString host = qs(server.folder());
    // A 404 on a nested path must leave no "gone" folder behind.
    list({qs(server.url("/gone/deeper/x.zip"))});
    EXPECT_EQ(log.value(1), "Error downloading " + qs(server.url("/gone/deeper/x.zip")) + " - 404 Not Found");
    EXPECT_FALSE(QFileInfo::exists(outPath(host + "/gone")));

    list({qs(server.url("/deep/er/f.zip"))});
    // Removing the whole host folder after a good run shows that folders are made again on the
    // next run, not remembered from the last one.
    ASSERT_TRUE(QDir(outPath(host)).removeRecursively());
    list({qs(server.url("/deep/er/f.zip"))});
    EXPECT_EQ(log.value(1), "No errors");
    EXPECT_EQ(readFile(outPath(host + "/deep/er/f.zip")), "zip");
}

// A server for resume tests: serves Body, honours "Range: bytes=N-" with a 206 unless
// told to ignore ranges, can break off after Limit bytes, and counts what it sent.
struct FileServer {
    // etag is the validator that If-Range must match. A breakAfter of -1 sends the whole body.
    // bytesSent adds up the body bytes actually sent across requests. ranges and ifRanges record
    // each request's headers, guarded by lock.
    std::string body;
    std::string etag = "\"v1\"";
    std::atomic<long> breakAfter{-1};
    std::atomic<bool> ignoreRanges{false};
    std::atomic<long> bytesSent{0};
    std::mutex lock;
    std::vector<std::string> ranges, ifRanges;
    // server is declared last, so it is built after the fields reply uses and destroyed before
    // them.
    RawServer server{[this](int socket, const std::string &request) { reply(socket, request); }};

    void reply(int socket, const std::string &request) {
        const std::string range = headerOf(request, "Range");
        {
            std::lock_guard guard(lock);
            ranges.push_back(range);
            ifRanges.push_back(headerOf(request, "If-Range"));
        }
        size_t from = 0;
        std::string head;
        // A 206 is sent only when a Range header is present, ranges are not ignored, and If-Range
        // equals the current etag. Otherwise the whole body goes out with a 200.
        if (!range.empty() && !ignoreRanges && headerOf(request, "If-Range") == etag) {
            // substr(6) skips "bytes=" and stoul stops at the '-', so "bytes=120000-" gives from =
            // 120000. For a 300000-byte body the reply carries "Content-Range: bytes
            // 120000-299999/300000" and Content-Length 180000.
            from = std::stoul(range.substr(6));
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                   std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
        } else {
            head = "HTTP/1.1 200 OK\r\n";
        }
        head += "ETag: " + etag + "\r\nContent-Length: " + std::to_string(body.size() - from) +
                "\r\nConnection: close\r\n\r\n";
        RawServer::send(socket, head);
        std::string rest = body.substr(from);
        // Content-Length still announces the full remainder, so a cut body reaches the client as a
        // connection closed early.
        if (breakAfter >= 0 && rest.size() > size_t(breakAfter))
            rest.resize(size_t(breakAfter));
        RawServer::send(socket, rest);
        bytesSent += long(rest.size());
    }
};

// The first run is cut at 120000 of 300000 bytes: it reports 180000 bytes remaining and keeps a
// 120000-byte .part. The second run asks for "bytes=120000-" with If-Range "v1", receives only
// 180000 bytes, and removes both the .part and the .part.info.
TEST_F(RunFixture, BrokenOffBodyKeepsItsPartAndTheNextRunResumesIt) {
    FileServer files;
    files.body = patternBody(300000);
    files.breakAfter = 120000;
    const QString url = qs(files.server.url("/f.bin"));
    const QString target = outPath(qs(files.server.folder()) + "/f.bin");
    list({url});
    EXPECT_EQ(log[1], "Error downloading " + url + " - transfer closed with 180000 bytes remaining to read");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target + ".part").size(), 120000);

    files.breakAfter = -1;
    files.bytesSent = 0;
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(files.body));
    EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    EXPECT_FALSE(QFileInfo::exists(target + ".part.info"));
    EXPECT_EQ(files.bytesSent, 180000) << "only the rest travelled";
    EXPECT_EQ(files.ranges.back(), "bytes=120000-");
    EXPECT_EQ(files.ifRanges.back(), "\"v1\"");
}

TEST_F(RunFixture, APartTheServerWillNotResumeIsStartedOver) {
    FileServer files;
    files.body = patternBody(50000);
    files.breakAfter = 20000;
    const QString url = qs(files.server.url("/f.bin"));
    const QString target = outPath(qs(files.server.folder()) + "/f.bin");
    list({url});
    ASSERT_EQ(QFileInfo(target + ".part").size(), 20000);

    // The file changed: the server answers the range with the whole new file.
    files.body = patternBody(60000);
    files.body[0] = 'Z';
    files.ignoreRanges = true;
    files.breakAfter = -1;
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(files.body));

    // A part without a validator is never resumed.
    QFile::remove(target);
    QFile part(target + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("stale bytes");
    part.close();
    files.ignoreRanges = false;
    list({url});
    EXPECT_EQ(files.ranges.back(), "");
    EXPECT_EQ(readFile(target), QByteArray::fromStdString(files.body));
}

TEST_F(RunFixture, StopKeepsThePartForResumeAndEndsTheRun) {
    std::atomic<bool> release{false};
    std::atomic<int> laterRequests{0};
    LocalServer server;
    server.server().Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_header("ETag", "\"big\"");
        // Each call sends 1000 bytes. After the first call, the provider waits up to 5 seconds for
        // release, and it ends the transfer once release is set.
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

    QObject::connect(&run, &TDownloadRun::StateChanged,
                     [&](TDownloadRun::ItemSource, const QString &, const ItemState &state) {
                         // Stop is queued 300 ms after big.bin reports downloading at 0 %. At that
                         // moment its first 1000 bytes are in and the next chunk is held, so at
                         // least 1000 bytes are kept.
                         if (state == ItemState::downloading(0))
                             QTimer::singleShot(300, &run, [&] { run.Stop(); });
                     });
    list({qs(server.url("/big.bin")), qs(server.url("/next.bin"))});
    // Setting release after the run lets the held provider call return, so the server can shut
    // down.
    release = true;

    const QString target = outPath(qs(server.folder()) + "/big.bin");
    EXPECT_FALSE(QFileInfo::exists(target));
    const qint64 kept = QFileInfo(target + ".part").size();
    EXPECT_GE(kept, 1000);
    EXPECT_EQ(laterRequests, 0);
    // Stopped is not failed: its own line, its own count, and "No errors" when nothing
    // failed. The item Stop dropped stays in the count of files, not done.
    EXPECT_EQ(log.mid(1), QStringList({"Stopped " + qs(server.url("/big.bin")) +
                                           QString(" - %1 bytes kept for resume").arg(kept),
                                       "No errors"}));
    EXPECT_EQ(progress.last(), " Download stopped: 0 of 2 files, 1 stopped");
    EXPECT_EQ(states[qs(server.url("/big.bin"))].last(), "stopped");
    // next.bin never started: after Stop, its state went from queued to empty, and laterRequests
    // stayed 0.
    EXPECT_EQ(states[qs(server.url("/next.bin"))], QStringList({"queued", ""}));
    EXPECT_TRUE(run.Stopped());
    EXPECT_EQ(run.ErrorCount(), 0);
    EXPECT_EQ(run.StoppedItems(), 1);
    EXPECT_EQ(lastFigures.Total, 2);
    EXPECT_EQ(lastFigures.Failed, 0);
    EXPECT_EQ(lastFigures.Stopped, 1);
    EXPECT_EQ(lastFigures.Bytes, kept) << "the part is there and counts";
    EXPECT_LT(lastFigures.Percent, 100);
    EXPECT_EQ(lastFigures.SecondsLeft, -1) << "nothing is left to come of a stopped run";
}

TEST_F(RunFixture, AnUnchangedFileIsKeptUnlessToldToDownloadAgain) {
    std::atomic<int> full{0}, notModified{0};
    std::mutex lock;
    std::string lastIfModified;
    LocalServer server;
    server.server().Get("/f.zip", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string since = req.get_header_value("If-Modified-Since");
        {
            std::lock_guard guard(lock);
            lastIfModified = since;
        }
        // The server answers 304 only when If-Modified-Since repeats the exact date it sent as
        // Last-Modified.
        if (since == "Sun, 06 Nov 1994 08:49:37 GMT") {
            ++notModified;
            res.status = 304;
            return;
        }
        ++full;
        res.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
        res.set_content("zip", "application/zip");
    });
    server.start();
    const QString url = qs(server.url("/f.zip"));
    const QString target = outPath(qs(server.folder()) + "/f.zip");
    list({url});
    // The file takes the server's date, so that the next run can ask whether it changed.
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), QDateTime::fromSecsSinceEpoch(784111777, Qt::UTC));
    list({url});
    EXPECT_EQ(notModified, 1);
    EXPECT_EQ(log[1], "Kept " + url + " - up to date");
    EXPECT_EQ(log[2], "No errors");
    EXPECT_EQ(states[url].last(), "up to date");
    // The kept 3-byte file counts toward Bytes, even though no body was sent.
    EXPECT_EQ(lastFigures.Bytes, 3) << "the file that is kept counts";
    EXPECT_EQ(readFile(target), "zip");

    // With DownloadAgain set, no If-Modified-Since is sent and the server answers with a full 200
    // for the second time.
    DownloadSettings again;
    again.DownloadAgain = true;
    run.setSettings(again);
    list({url});
    EXPECT_EQ(full, 2);
    EXPECT_EQ(lastIfModified, "");
}

TEST_F(RunFixture, ParallelDownloadsKeepToTwoPerHost) {
    std::atomic<int> nowA{0}, nowB{0}, peakA{0}, peakB{0}, peakAll{0};
    // The counters are declared before the servers, so they outlive the handlers that hold
    // references to them. Each request stays open for 100 ms so that requests overlap.
    auto handler = [&](std::atomic<int> &now, std::atomic<int> &peak) {
        return [&](const httplib::Request &, httplib::Response &res) {
            const int mine = ++now;
            peak = std::max(peak.load(), mine);
            peakAll = std::max(peakAll.load(), nowA + nowB);
            std::this_thread::sleep_for(100ms);
            --now;
            res.set_content("data", "application/octet-stream");
        };
    };
    LocalServer a, b("127.0.0.2");
    a.server().Get(R"(/\d+\.bin)", handler(nowA, peakA));
    b.server().Get(R"(/\d+\.bin)", handler(nowB, peakB));
    a.start();
    b.start();
    QStringList lines;
    for (int i = 0; i < 6; ++i)
        lines << qs(a.url("/" + std::to_string(i) + ".bin")) << qs(b.url("/" + std::to_string(i) + ".bin"));
    // There are 12 files, 6 per host, with 4 allowed at once. Each host must peak at exactly 2,
    // while a total of at least 3 shows that both hosts were served at the same time.
    run.setParallel(4);
    list(lines);
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(run.CompletedItems(), 12);
    EXPECT_EQ(peakA, 2);
    EXPECT_EQ(peakB, 2);
    EXPECT_GE(peakAll, 3);
}

TEST_F(RunFixture, TwoUrlsOfOneFileNeverWriteItAtOnce) {
    // "/f.bin" and "/f.bin#top" are one local file: with four downloads at a time they
    // still take turns, so the file is one whole body, not two interleaved.
    std::atomic<int> now{0}, peak{0};
    const std::string body(300000, 'x');
    LocalServer server;
    server.server().Get("/f.bin", [&](const httplib::Request &, httplib::Response &res) {
        peak = std::max(peak.load(), ++now);
        std::this_thread::sleep_for(100ms);
        --now;
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    run.setParallel(4);
    // The fragment does not change the local file, so the two items map to one file and must run
    // one after the other.
    list({qs(server.url("/f.bin")), qs(server.url("/f.bin#top"))});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(run.CompletedItems(), 2);
    EXPECT_EQ(peak, 1);
    EXPECT_EQ(readFile(outPath(qs(server.folder()) + "/f.bin")).size(), body.size());
}

TEST_F(RunFixture, DownloadDuringARunAddsOnlyNewItems) {
    LocalServer server;
    server.server().Get(R"(/(\w+)\.zip)", [](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(50ms);
        res.set_content(req.matches[1].str(), "application/zip");
    });
    server.start();
    const QString a = qs(server.url("/a.zip")), b = qs(server.url("/b.zip"));
    // A second RunLinks with the same link adds nothing. A third one with a new link appends only
    // b.zip to the run already going, which gives one heading and 2 items in all.
    EXPECT_EQ(run.RunLinks({a}, out.path(), {}), TDownloadRun::Result::Started);
    EXPECT_EQ(run.RunLinks({a}, out.path(), {}), TDownloadRun::Result::NothingNew);
    EXPECT_EQ(run.RunLinks({a, b}, out.path(), {}), TDownloadRun::Result::Appended);
    finish();
    EXPECT_EQ(log.filter("Download started ").size(), 1) << "one run, one heading";
    EXPECT_EQ(run.TotalItems(), 2);
    EXPECT_EQ(readFile(outPath(qs(server.folder()) + "/b.zip")), "b");
    EXPECT_EQ(log.last(), "No errors");

    // Nothing checked, no run going: only the start line.
    log.clear();
    // With an empty selection and no run going, only the heading is logged and no run starts.
    EXPECT_EQ(run.RunLinks({}, out.path(), {}), TDownloadRun::Result::NothingChecked);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Download started "));
    EXPECT_FALSE(run.Running());
}

TEST_F(RunFixture, LargeBodyIsStreamedWithFlatMemory) {
    // A 192 MiB body is sent in 256 KiB blocks. Resident memory is sampled at every
    // FiguresChanged, and it may grow by no more than 48 MiB, a quarter of the body.
    constexpr size_t size = 192u * 1024 * 1024;
    LocalServer server;
    server.server().Get("/large.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink &sink) {
                                     static const std::string block(256 * 1024, 'L');
                                     sink.write(block.data(), std::min(length, block.size()));
                                     return true;
                                 });
    });
    server.start();
    const long before = residentKiB();
    long peak = before;
    QObject::connect(&run, &TDownloadRun::FiguresChanged, [&] { peak = std::max(peak, residentKiB()); });
    list({qs(server.url("/large.bin"))});
    EXPECT_EQ(QFileInfo(outPath(qs(server.folder()) + "/large.bin")).size(), qint64(size));
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_LT(peak - before, 48 * 1024) << "resident memory grew with the body";
}

struct AuthLog {
    std::mutex lock;
    std::vector<std::string> seen;
    // Each request is recorded as its path plus the Authorization value, or "-" when there is
    // none, under lock because handlers may run on server threads.
    void add(const httplib::Request &req) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(req.path + " " +
                       (req.has_header("Authorization") ? req.get_header_value("Authorization") : "-"));
    }
};

TEST_F(RunFixture, LinksFoundSendsCredentialsOnlyToTheSite) {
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

    const FetchCredentials credentials{"user", "secret", qs(site.url("/"))};
    run.RunLinks({qs(site.url("/my%20dir/a.zip")), qs(other.url("/o.zip"))}, out.path(), credentials);
    finish();
    // The stored path has "_" where the URL had "%20", while the server sees the decoded space in
    // "/my dir/a.zip".
    EXPECT_EQ(readFile(outPath(qs(site.folder()) + "/my_dir/a.zip")), "site");
    EXPECT_EQ(readFile(outPath(qs(other.folder()) + "/o.zip")), "other");
    EXPECT_EQ(siteLog.seen, std::vector<std::string>({"/my dir/a.zip Basic dXNlcjpzZWNyZXQ="}));
    EXPECT_EQ(otherLog.seen, std::vector<std::string>({"/o.zip -"}));

    // The Download List sends no credentials.
    list({qs(site.url("/list.zip"))});
    EXPECT_EQ(siteLog.seen.back(), "/list.zip -");
}

TEST(DownloadRun, ListTextAndComments) {
    // Blank lines and whitespace at the start and end of the whole text are dropped, while the
    // spaces inside it stay.
    EXPECT_EQ(TDownloadRun::TrimListText("\r\n  http://h/a \r\n http://h/b  \r\n\r\n"),
              "http://h/a \r\n http://h/b");
    // A "Links from:" heading and a line whose first non-space character is '#' count as comments.
    // A '#' inside a URL does not.
    EXPECT_TRUE(TDownloadRun::IsListComment("Links from: http://h/ (12 links)"));
    EXPECT_TRUE(TDownloadRun::IsListComment("  # saved list"));
    EXPECT_FALSE(TDownloadRun::IsListComment("http://h/#anchor"));
}

TEST(PartInfo, RoundTripAndDamage) {
    const PartInfo info{"\"abc\"", 12345};
    const PartInfo back = ParsePartInfo(FormatPartInfo(info));
    EXPECT_EQ(back.Validator, info.Validator);
    EXPECT_EQ(back.FullLength, info.FullLength);
    // A validator containing a bare carriage return is rejected and reads back empty, and a
    // negative length reads as -1.
    EXPECT_TRUE(ParsePartInfo("validator: a\rInjected: b\n").Validator.isEmpty());
    EXPECT_EQ(ParsePartInfo("garbage\nlength: -5\n").FullLength, -1);
    // A weak ETag (prefixed W/) gives way to the Last-Modified date, while a strong ETag is used
    // as it is.
    EXPECT_EQ(ResumeValidator("W/\"weak\"", "Sun, 06 Nov 1994 08:49:37 GMT"),
              "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(ResumeValidator("\"strong\"", "x"), "\"strong\"");
}

} // namespace
