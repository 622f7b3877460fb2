#include "net/useragent.h"
#include "sites/optionsstore.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include "support/localserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Turns the std::string values from the server helpers into QString so they can be compared with
// the program's output.
QString qs(const std::string &Text) {
    return QString::fromStdString(Text);
}

// exitCode stays -1 when the child did not exit normally, so a test expecting 0, 1, 2 or 130 fails
// instead of reading a meaningless code.
struct CliResult {
    int exitCode = -1;
    QStringList out; // standard output, line by line
    QString err;
};

// Blocks until the child finishes, waiting up to 60 seconds. Any action needed during the run,
// such as sending a signal, must come through WhileRunning, which is called after start and before
// the wait. Both output streams are read only after the child has ended.
CliResult runGet(const QStringList &Args,
                 const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment(),
                 const std::function<void(QProcess &)> &WhileRunning = {}) {
    QProcess process;
    process.setProcessEnvironment(Env);
    // The binary's folder comes from the LH_BIN_DIR macro at build time. "get" is put in front so
    // that callers pass only the subcommand's own arguments.
    process.start(QStringLiteral(LH_BIN_DIR "/linkharbor-cli"), QStringList{"get"} + Args);
    EXPECT_TRUE(process.waitForStarted());
    if (WhileRunning)
        WhileRunning(process);
    EXPECT_TRUE(process.waitForFinished(60000));
    CliResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // SkipEmptyParts drops blank lines and the empty piece after the final newline, so out.size()
    // counts only the lines actually printed.
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns the marker "(missing)" rather than an empty array, so a file that was never written and
// an empty file give different failure messages.
QByteArray readFile(const QString &Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

struct GetCommand : ::testing::Test {
    LocalServer server;
    QTemporaryDir out;
    std::mutex lock;
    // One entry per request, in the order requests reached the server, as "path header". The
    // header part is "-" when no Authorization was sent.
    std::vector<std::string> auth; // path and Authorization of each request

    void SetUp() override {
        // The capture group drops the leading slash, and the body echoes it. The body therefore
        // shows which decoded path was served, for example "text of my dir/a.txt" for a %20 in the
        // URL.
        server.server().Get(R"(/(.*\.txt))", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // Guarded because httplib calls handlers on its own threads, and parallel runs can
                // have several requests in progress at once.
                std::lock_guard<std::mutex> guard(lock);
                auth.push_back(
                    req.path + " " +
                    (req.has_header("Authorization") ? req.get_header_value("Authorization") : "-"));
            }
            res.set_content("text of " + req.matches[1].str(), "text/plain");
        });
        // An HTML root page. The list test expects a bare host:port line to fetch it and store it
        // as index.html.
        server.server().Get("/", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("root", "text/html");
        });
        // A 404 that still has a body, so the tests can check that the program does not save an
        // error page as the file.
        server.server().Get("/missing.zip", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("nothing", "text/plain");
        });
        server.start();
    }
    QString url(const std::string &Path) const { return qs(server.url(Path)); }
    // Downloads land under the output folder, then the server's folder name from
    // LocalServer::folder(), then the URL path.
    QString stored(const QString &Relative) const {
        return out.path() + "/" + qs(server.folder()) + "/" + Relative;
    }
};

TEST_F(GetCommand, BadArgumentsExitTwo) {
    const QString dir = out.path();
    // Every case is a usage error: no URL at all; an unknown option; a missing output folder; an
    // unknown mode; a list file that does not exist; a list given together with a URL; a user with
    // no site; credentials outside links mode; a missing sites file; a blank URL; and --parallel
    // of 0 or 7.
    const QList<QStringList> cases = {
        {},
        {"--out", dir},
        {"--out", dir, "--bogus", url("/a.txt")},
        {"--out", dir + "/nonexistent", url("/a.txt")},
        {"--out", dir, "--mode", "tree", url("/a.txt")},
        {"--out", dir, "--list", dir + "/nonexistent.txt"},
        {"--out", dir, "--list", dir + "/l.txt", url("/a.txt")},
        {"--out", dir, "--mode", "links", "--user", "u", url("/a.txt")},
        {"--out", dir, "--user", "u", "--site-url", url("/"), url("/a.txt")}, // credentials need links mode
        {"--out", dir, "--mode", "links", "--site", "1", "--file", dir + "/nonexistent.dat", url("/a.txt")},
        {"--out", dir, "   "},
        {"--out", dir, "--parallel", "0", url("/a.txt")},
        {"--out", dir, "--parallel", "7", url("/a.txt")},
    };
    for (const QStringList &args : cases) {
        const CliResult r = runGet(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage:")) << r.err.toStdString();
    }
    // No request reached the server, so all of these arguments are rejected before any download
    // starts.
    EXPECT_TRUE(auth.empty());
}

TEST_F(GetCommand, DownloadsUrlsAndPrintsTheErrorLog) {
    // Standard output holds only the error log: the start line, then "No errors" when nothing
    // failed. The completion message goes to standard error.
    const CliResult ok = runGet({"--out", out.path(), url("/d/a.txt"), url("/b.txt")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    ASSERT_EQ(ok.out.size(), 2);
    EXPECT_TRUE(ok.out[0].startsWith("Download started "));
    EXPECT_EQ(ok.out[1], "No errors");
    EXPECT_TRUE(ok.err.contains("Completed download of selected links"));
    EXPECT_EQ(readFile(stored("d/a.txt")), "text of d/a.txt");
    EXPECT_EQ(readFile(stored("b.txt")), "text of b.txt");

    // One 404 among two files gives exit code 1 and one error line. The other file is still
    // downloaded.
    const CliResult failed = runGet({"--out", out.path(), url("/missing.zip"), url("/c.txt")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out.mid(1),
              QStringList{"Error downloading " + url("/missing.zip") + " - 404 Not Found"});
    EXPECT_FALSE(QFile::exists(stored("missing.zip"))) << "an error page is not the file";
    EXPECT_EQ(readFile(stored("c.txt")), "text of c.txt");
    EXPECT_TRUE(failed.err.contains("Download finished: 1 of 2 files, 1 failed (see Error Log)"))
        << failed.err.toStdString();
    // Progress goes to standard error as plain lines when it is not a terminal.
    EXPECT_TRUE(failed.err.contains("2 of 2 files") || failed.err.contains("1 of 2 files, 1 failed"))
        << failed.err.toStdString();

    // Several at once: the same files, the same log.
    QDir().mkpath(out.path() + "/p");
    // Writes into a fresh subfolder, so files left by the earlier runs cannot satisfy the check.
    const CliResult parallel = runGet(
        {"--out", out.path() + "/p", "--parallel", "3", url("/d/a.txt"), url("/b.txt"), url("/c.txt")});
    EXPECT_EQ(parallel.exitCode, 0) << parallel.err.toStdString();
    EXPECT_EQ(parallel.out.mid(1), QStringList{"No errors"});
    EXPECT_EQ(readFile(out.path() + "/p/" + qs(server.folder()) + "/c.txt"), "text of c.txt");
}

TEST_F(GetCommand, ListFileGoesThroughTheDownloadListSteps) {
    QFile list(out.path() + "/list.txt");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The list mixes CRLF and LF line endings and holds a "Links from:" header, a "#" comment, a
    // URL padded with spaces, the too-short line "ab", a bare host:port, a path containing ".."
    // and a blank line. Only three of these lines should lead to a request.
    list.write(("Links from: " + url("/") + "\r\n# saved for later\r\n  " + url("/my%20dir/a.txt") +
                "  \r\nab\r\n" + qs(server.host()) + ":" + QString::number(server.port()) + "\n" +
                url("/x/../e.txt") + "\r\n\r\n")
                   .toUtf8());
    list.close();
    QDir().mkpath(out.path() + "/o");
    const CliResult r = runGet({"--out", out.path() + "/o", "--list", list.fileName()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.join('\n').toStdString();
    const QString base = out.path() + "/o/" + qs(server.folder());
    // The %20 in the URL becomes "_20" in the folder name, while the server receives the decoded
    // path "my dir".
    EXPECT_EQ(readFile(base + "/my_20dir/a.txt"), "text of my dir/a.txt");
    EXPECT_EQ(readFile(base + "/index.html"), "root");       // a line without a scheme is an http URL
    EXPECT_EQ(readFile(base + "/x/e.txt"), "text of e.txt"); // ".." left out of the folders
    // The root request does not match the .txt route, so it is not recorded. Neither recorded
    // request carries a header, and "/x/../e.txt" reaches the server as "/e.txt".
    EXPECT_EQ(auth, std::vector<std::string>({"/my dir/a.txt -", "/e.txt -"}));
}

TEST_F(GetCommand, LinksModeSendsCredentialsOnlyToTheSite) {
    LocalServer other("127.0.0.2");
    std::atomic<int> otherWithAuth{0};
    other.server().Get("/o.txt", [&](const httplib::Request &req, httplib::Response &res) {
        otherWithAuth += req.has_header("Authorization") ? 1 : 0;
        res.set_content("other", "text/plain");
    });
    other.start();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password is passed through the environment rather than on the command line, so it never
    // appears in the child's arguments.
    env.insert("LINKHARBOR_PASSWORD", "secret");
    const CliResult r = runGet({"--out", out.path(), "--mode", "links", "--user", "user", "--site-url",
                                url("/"), url("/my%20dir/a.txt"), qs(other.url("/o.txt"))},
                               env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(stored("my_dir/a.txt")), "text of my dir/a.txt");
    EXPECT_EQ(readFile(out.path() + "/" + qs(other.folder()) + "/o.txt"), "other");
    // Exactly one request, the one on the site's host, carries an Authorization header. The value
    // is compared as a literal.
    EXPECT_EQ(auth, std::vector<std::string>({"/my dir/a.txt Basic dXNlcjpzZWNyZXQ="}));
    EXPECT_EQ(otherWithAuth, 0);
    // The password must appear in neither output stream.
    EXPECT_FALSE(r.out.join('\n').contains("secret"));
    EXPECT_FALSE(r.err.contains("secret"));
}

TEST_F(GetCommand, SiteGivesFolderAndCredentials) {
    QDir().mkpath(out.path() + "/site");
    SiteSettings settings;
    settings.UserName = "siteuser";
    settings.Password = "sitepass";
    const QString sitesFile = out.path() + "/sites.dat";
    // The first row points at a host that cannot resolve. The second row points at the fixture
    // server, with its own folder and stored credentials.
    SaveSites(sitesFile,
              {SiteRow{"http://elsewhere.invalid/", out.path(), BuildSettingsText(SiteSettings{}), {}},
               SiteRow{url("/"), out.path() + "/site", BuildSettingsText(settings), {}}});

    // --site takes either a 1-based row number ("2" here) or the site's URL, and both pick the
    // same row. auth is cleared on each pass so that each choice is checked on its own.
    for (const QString &which : {QString("2"), url("/")}) {
        auth.clear();
        const CliResult r = runGet({"--mode", "links", "--site", which, "--file", sitesFile, url("/s.txt")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(out.path() + "/site/" + qs(server.folder()) + "/s.txt"), "text of s.txt");
        EXPECT_EQ(auth, std::vector<std::string>({"/s.txt Basic c2l0ZXVzZXI6c2l0ZXBhc3M="}));
    }
    // "3" names no row, which is a usage error with exit code 2.
    EXPECT_EQ(runGet({"--mode", "links", "--site", "3", "--file", sitesFile, url("/s.txt")}).exitCode, 2);
}

// Files from two hosts, several at a time: the run may go in lanes on threads of their
// own, and tells as one run does.
TEST_F(GetCommand, SeveralHostsAtOnceTellAsOneRun) {
    LocalServer other("127.0.0.2");
    other.server().Get(R"(/(o\d)\.txt)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content("other " + req.matches[1].str(), "text/plain");
    });
    other.start();
    const auto otherUrl = [&](const std::string &Path) { return qs(other.url(Path)); };
    // The URLs alternate between the two hosts, so the planner has two host groups to split into
    // lanes.
    const QStringList urls = {url("/a.txt"),       otherUrl("/o1.txt"), url("/b.txt"),
                              otherUrl("/o2.txt"), url("/c.txt"),       otherUrl("/o3.txt")};

    QDir().mkpath(out.path() + "/ok");
    const CliResult ok = runGet(QStringList{"--out", out.path() + "/ok", "--parallel", "4"} + urls);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    ASSERT_EQ(ok.out.size(), 2) << ok.out.join('\n').toStdString();
    EXPECT_TRUE(ok.out[0].startsWith("Download started "));
    EXPECT_EQ(ok.out[1], "No errors");
    // 63 bytes is three "text of x.txt" bodies of 13 bytes each (39) plus three "other oN" bodies
    // of 8 bytes each (24).
    EXPECT_TRUE(ok.err.contains("100 %, 63 bytes of 63 bytes")) << ok.err.toStdString();
    // The final "6 of 6 files" progress line comes directly before the completion message, even
    // when the run was split across lanes.
    EXPECT_TRUE(ok.err.contains("6 of 6 files\nCompleted download of selected links"))
        << ok.err.toStdString();
    EXPECT_EQ(readFile(out.path() + "/ok/" + qs(server.folder()) + "/c.txt"), "text of c.txt");
    EXPECT_EQ(readFile(out.path() + "/ok/" + qs(other.folder()) + "/o3.txt"), "other o3");

    QDir().mkpath(out.path() + "/failed");
    // The missing file is on the second host, so the failure comes from that host's lane and is
    // reported in the single combined log.
    const CliResult failed = runGet(QStringList{"--out", out.path() + "/failed", "--parallel", "4"} + urls +
                                    QStringList{otherUrl("/missing.zip")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out.mid(1),
              QStringList{"Error downloading " + otherUrl("/missing.zip") + " - 404 Not Found"});
    EXPECT_TRUE(failed.err.contains("Download finished: 6 of 7 files, 1 failed (see Error Log)"))
        << failed.err.toStdString();
    EXPECT_EQ(readFile(out.path() + "/failed/" + qs(other.folder()) + "/o1.txt"), "other o1");
}

// The last progress line tells the run as it ended: files that failed are not in, so a
// run whose files all failed never ends on "100 %"; the same with one lane or several.
TEST_F(GetCommand, TheLastProgressLineOfARunWithFailuresIsTrue) {
    LocalServer other("127.0.0.2");
    // No routes are registered, so every request to this server gets a 404.
    other.start(); // answers 404 to everything
    // Each case gives the expected start of the last progress line and its expected end. In the
    // third case one 13-byte file succeeded and one failed, so the line shows 50 % rather than 100
    // %.
    const struct {
        QStringList args;
        const char *figures;
        const char *end;
    } cases[] = {
        {{url("/missing.zip"), url("/gone.zip")}, "0 %, 0 bytes", "0 of 2 files, 2 failed"},
        {{"--parallel", "2", url("/missing.zip"), qs(other.url("/gone.zip"))},
         "0 %, 0 bytes",
         "0 of 2 files, 2 failed"},
        {{url("/c.txt"), url("/missing.zip")}, "50 %, 13 bytes of 13 bytes", "1 of 2 files, 1 failed"},
    };
    for (const auto &c : cases) {
        const CliResult r = runGet(QStringList{"--out", out.path()} + c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(err.size(), 2) << r.err.toStdString();
        EXPECT_TRUE(err.last().startsWith("Download finished: ")) << r.err.toStdString();
        // The last line on standard error is the finish summary, so the line before it is the
        // final progress line.
        const QString last = err[err.size() - 2];
        EXPECT_TRUE(last.startsWith(QLatin1String(c.figures))) << last.toStdString();
        EXPECT_TRUE(last.endsWith(QLatin1String(c.end))) << last.toStdString();
        // A run that is over shows no time-left estimate.
        EXPECT_FALSE(last.contains(" left")) << last.toStdString();
    }
}

// SIGINT (Ctrl+C) and SIGTERM act as Stop Download: the file in flight keeps its part,
// is "stopped" and no error, and the command exits 130 as `scan` does.
TEST(GetCommandStop, SignalsStopTheRunAndKeepThePartForResume) {
    // Each signal gets a fresh server and a fresh output folder, so no part file from the first
    // pass is carried into the second.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        std::atomic<bool> sent{false}, release{false};
        LocalServer server;
        server.server().Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
            // The response declares 10,000,000 bytes and is sent in 1000-byte chunks. From the
            // second chunk on, the provider sets sent and waits up to 10 seconds for release. This
            // holds the client mid-file with a part already on disk.
            res.set_content_provider(10000000, "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0) {
                                             sent = true;
                                             for (int i = 0; i < 1000 && !release; ++i)
                                                 std::this_thread::sleep_for(10ms);
                                         }
                                         sink.write(std::string(1000, 'x').data(), 1000);
                                         // After release, returning false ends the transfer so the
                                         // server stops sending.
                                         return !release;
                                     });
        });
        server.start();
        QTemporaryDir out;
        // The finished name. While the file is in flight, its bytes sit in the same name with
        // ".part" appended.
        const QString partial = out.path() + "/" + qs(server.folder()) + "/big.bin";
        const CliResult r =
            runGet({"--out", out.path(), qs(server.url("/big.bin")), qs(server.url("/next.bin"))},
                   QProcessEnvironment::systemEnvironment(), [&](QProcess &process) {
                       // Waits up to 10 seconds for both the stall and the .part file before
                       // signalling, so the stop always lands on a file in flight.
                       for (int i = 0; i < 1000 && !(sent && QFile::exists(partial + ".part")); ++i)
                           std::this_thread::sleep_for(10ms);
                       ::kill(pid_t(process.processId()), signal);
                   });
        // Set only after the child has exited, which unblocks the stalled handler.
        release = true;
        EXPECT_EQ(r.exitCode, 130);
        EXPECT_FALSE(QFile::exists(partial));
        // This size must equal the byte count printed in the Stopped line.
        const qint64 kept = QFileInfo(partial + ".part").size();
        EXPECT_GT(kept, 0);
        // Stopped, not failed: its own line, then "No errors" as nothing failed.
        EXPECT_EQ(r.out.mid(1), QStringList({"Stopped " + qs(server.url("/big.bin")) +
                                                 QString(" - %1 bytes kept for resume").arg(kept),
                                             "No errors"}));
        // The last progress line tells the run as it ended: short of its end, the file
        // Stop dropped still counted, the one in flight stopped.
        const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(err.size(), 2) << r.err.toStdString();
        // next.bin never started. It counts toward the total of 2 but is neither stopped nor
        // failed, so the summary shows 0 done and 1 stopped.
        EXPECT_EQ(err.last(), "Download stopped: 0 of 2 files, 1 stopped") << r.err.toStdString();
        EXPECT_FALSE(err[err.size() - 2].startsWith("100 %")) << r.err.toStdString();
        EXPECT_TRUE(err[err.size() - 2].endsWith("0 of 2 files, 1 stopped")) << r.err.toStdString();
    }
}

// Stopped with files of two hosts in flight at once: each keeps its part, and the run
// tells one end.
TEST(GetCommandStop, SigtermStopsEveryHostsDownloads) {
    // started counts providers that reached their stall. Once it reaches 2, both hosts have a file
    // in flight at the same time.
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    const auto stalling = [&](httplib::Server &Server) {
        Server.Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(10000000, "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0) {
                                             ++started;
                                             for (int i = 0; i < 1000 && !release; ++i)
                                                 std::this_thread::sleep_for(10ms);
                                         }
                                         sink.write(std::string(1000, 'x').data(), 1000);
                                         return !release;
                                     });
        });
    };
    LocalServer one, two("127.0.0.2");
    stalling(one.server());
    stalling(two.server());
    one.start();
    two.start();
    QTemporaryDir out;
    const CliResult r =
        runGet({"--out", out.path(), "--parallel", "4", qs(one.url("/big.bin")), qs(two.url("/big.bin"))},
               QProcessEnvironment::systemEnvironment(), [&](QProcess &process) {
                   for (int i = 0; i < 1000 && started < 2; ++i)
                       std::this_thread::sleep_for(10ms);
                   // Gives the first chunks time to be written into both .part files before the
                   // stop.
                   std::this_thread::sleep_for(100ms); // the first pieces reach the parts
                   // On Unix, QProcess::terminate sends SIGTERM.
                   process.terminate();
               });
    release = true;
    EXPECT_EQ(r.exitCode, 130);
    // Four lines: the start line, one Stopped line per host, then "No errors". The two Stopped
    // lines may come in either order, so each is looked up with contains.
    ASSERT_EQ(r.out.size(), 4) << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.out[0].startsWith("Download started "));
    for (const LocalServer *server : {&one, &two}) {
        const QString partial = out.path() + "/" + qs(server->folder()) + "/big.bin";
        EXPECT_FALSE(QFile::exists(partial));
        EXPECT_TRUE(
            r.out.contains("Stopped " + qs(server->url("/big.bin")) +
                           QString(" - %1 bytes kept for resume").arg(QFileInfo(partial + ".part").size())))
            << r.out.join('\n').toStdString();
    }
    EXPECT_EQ(r.out.last(), "No errors");
    const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(err.size(), 2) << r.err.toStdString();
    EXPECT_EQ(err.last(), "Download stopped: 0 of 2 files, 2 stopped") << r.err.toStdString();
    EXPECT_FALSE(err[err.size() - 2].startsWith("100 %")) << r.err.toStdString();
}

// A user name and password written in a URL go to that URL's own server only, and are
// neither a folder nor part of any line shown.
TEST(GetCommandUserInfo, IsNeverShownNorAFolder) {
    std::mutex lock;
    std::vector<std::string> siteAuth, otherAuth;
    // Returns a handler that records into the given vector. get_header_value gives an empty string
    // when the header is absent, which is why an entry can end in a bare space.
    const auto record = [&](std::vector<std::string> &Seen) {
        return [&](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> guard(lock);
                Seen.push_back(req.path + " " + req.get_header_value("Authorization"));
            }
            res.set_content("text of " + req.path, "text/plain");
        };
    };
    LocalServer site, other("127.0.0.2");
    site.server().Get("/dir/f.txt", record(siteAuth));
    // Redirects to the second server, so the test can check whether the URL's credentials follow a
    // redirect.
    site.server().Get("/away.txt", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(other.url("/moved.txt"));
    });
    other.server().Get("/moved.txt", record(otherAuth));
    site.start();
    other.start();
    QTemporaryDir out;
    // Builds a URL whose user-info part carries a user name and password for the site server.
    const auto withUser = [&](const std::string &Path) {
        return qs("http://bob:SECRET@" + site.host() + ":" + std::to_string(site.port()) + Path);
    };
    const CliResult r =
        runGet({"--out", out.path(), withUser("/dir/f.txt"), withUser("/gone.zip"), withUser("/away.txt")});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.out.size(), 2) << r.out.join('\n').toStdString();
    // The error line shows the URL with the user-info part removed, identical to the plain site
    // URL.
    EXPECT_EQ(r.out[1], "Error downloading " + qs(site.url("/gone.zip")) + " - 404 Not Found");
    for (const QString &text : {r.out.join('\n'), r.err}) {
        EXPECT_FALSE(text.contains("SECRET")) << text.toStdString();
        EXPECT_FALSE(text.contains("bob")) << text.toStdString();
    }
    const QString host = out.path() + "/" + qs(site.folder());
    EXPECT_EQ(readFile(host + "/dir/f.txt"), "text of /dir/f.txt");
    // The redirected file is stored under the original host's folder and the original name, with
    // the body from the other server.
    EXPECT_EQ(readFile(host + "/away.txt"), "text of /moved.txt");
    // Only the site's folder exists: the user info produced no folder, and the redirect target
    // produced none either.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{qs(site.folder())});
    // The URL's own credentials answer its own server, and only it.
    EXPECT_EQ(siteAuth, std::vector<std::string>({"/dir/f.txt Basic Ym9iOlNFQ1JFVA=="}));
    // The request that followed the redirect to the other server carried no Authorization header.
    EXPECT_EQ(otherAuth, std::vector<std::string>({"/moved.txt "}));
}

} // namespace

// `get` and `scan` introduce themselves alike: with the agent the user chose on the
// Options tab (a current browser when nothing is kept), or with --agent.
TEST(GetCommandAgent, GetAndScanSendTheUsersAgent) {
    LocalServer server;
    std::mutex lock;
    std::vector<std::string> agents;
    // Records the User-Agent header of every request for the root page, from both scan and get.
    server.server().Get("/", [&](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard<std::mutex> guard(lock);
            agents.push_back(req.get_header_value("User-Agent"));
        }
        res.set_content("<a href=\"f.zip\">f</a>", "text/html");
    });
    server.start();
    QTemporaryDir out;
    // Runs scan at depth 1 and then get against the root page, and returns the agents both sent.
    // Only "/" has a route, so each case expects exactly two entries, one from each command.
    const auto agentsOf = [&](const QStringList &Extra) {
        {
            std::lock_guard<std::mutex> guard(lock);
            agents.clear();
        }
        QProcess scan;
        scan.start(QStringLiteral(LH_BIN_DIR "/linkharbor-cli"),
                   QStringList{"scan", "--depth", "1"} + Extra + QStringList{qs(server.url("/"))});
        EXPECT_TRUE(scan.waitForFinished(60000));
        EXPECT_EQ(runGet(QStringList{"--out", out.path()} + Extra + QStringList{qs(server.url("/"))}).exitCode, 0);
        std::lock_guard<std::mutex> guard(lock);
        return agents;
    };
    // With no stored choice, the expected agent is the current browser string.
    const std::string browser = BrowserAgent().toStdString();
    const std::string classic = ClassicAgentText;
    const struct {
        std::optional<AgentChoice> stored;
        QStringList extra;
        std::string expected;
    } cases[] = {
        {std::nullopt, {}, browser},
        {AgentChoice::Classic, {}, classic},
        {AgentChoice::Linkharbor, {}, LinkharborAgent().toStdString()},
        {AgentChoice::Classic, {"--agent", "Scripted/3"}, "Scripted/3"},
    };
    for (const auto &c : cases) {
        // Resets the stored options first, so a choice left by the previous case cannot carry
        // over. A choice is saved only when the case has one.
        OptionsStore::Save(UserOptions());
        if (c.stored) {
            UserOptions options;
            options.Agent = *c.stored;
            OptionsStore::Save(options);
        }
        EXPECT_EQ(agentsOf(c.extra), (std::vector<std::string>{c.expected, c.expected})) << c.expected;
    }
    // Leaves the stored options at their defaults once the cases are done.
    OptionsStore::Save(UserOptions());
}
