// Signing in with cookies from the command line: a site that shows its files only to a
// session cookie, scanned, sized and downloaded with the cookies of a cookies.txt file or
// of LINKHARBOR_COOKIE, while a second host never sees them.
#include "support/localserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

// Output of one run of the command-line program; exitCode stays -1 unless the process exits
// normally.
struct CliResult {
    int exitCode = -1;
    QString out, err;
};

// Runs the built program with the given arguments and environment, waiting up to 120 seconds, and
// collects stdout and stderr as UTF-8.
CliResult runCli(const QStringList &Args,
                 const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(Env);
    process.start(QStringLiteral(LH_BIN_DIR "/linkharbor-cli"), Args);
    process.waitForFinished(120000);
    CliResult result;
    // A crash is reported as -1, so it can never pass as a success code of 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The members' site: its page lists the archive (and a link to another host) only to a
// request with the session cookie, and the archive itself needs the cookie too.
class SignedInSite : public ::testing::Test {
protected:
    // Builds both servers. The second host only records the cookies it receives. The members' site
    // serves a page and an archive whose content depends on the session cookie.
    void SetUp() override {
        other.server().Get("/other.html", [this](const httplib::Request &req, httplib::Response &res) {
            record(otherCookies, req);
            res.set_content("<html><body>other</body></html>", "text/html");
        });
        other.start();
        // Handles both "/" and "/login.html": signed in, the page links the archive and the other
        // host; otherwise it shows only a login link.
        auto page = [this](const httplib::Request &req, httplib::Response &res) {
            record(siteCookies, req);
            if (signedIn(req))
                res.set_content("<html><body><a href=\"/files/report.zip\">report</a> <a href=\"" +
                                    other.url("/other.html") + "\">elsewhere</a></body></html>",
                                "text/html");
            else
                res.set_content("<html><body>Please sign in. <a href=\"/login.html\">login</a></body></html>",
                                "text/html");
        };
        site.server().Get("/", page);
        site.server().Get("/login.html", page);
        // Without the cookie the archive answers 403; with it the body is "ZIPDATA", 7 bytes,
        // which is the size the scan test expects.
        auto file = [this](const httplib::Request &req, httplib::Response &res) {
            record(siteCookies, req);
            if (!signedIn(req)) {
                res.status = 403;
                return;
            }
            res.set_content("ZIPDATA", "application/zip");
        };
        site.server().Get("/files/report.zip", file);
        site.start();
        ASSERT_TRUE(dir.isValid());
    }

    // A substring test, so sid=secret counts wherever it stands among other cookies in the header.
    static bool signedIn(const httplib::Request &req) {
        return req.get_header_value("Cookie").find("sid=secret") != std::string::npos;
    }
    // Handlers run on server threads, hence the lock; a request without a Cookie header is
    // recorded as an empty string, so a set of only that means no cookie arrived.
    void record(std::set<std::string> &Into, const httplib::Request &req) {
        std::lock_guard lock(mutex);
        Into.insert(req.get_header_value("Cookie"));
    }
    // Returns a copy taken under the lock, so the caller can iterate while servers still run.
    std::set<std::string> cookiesOf(const std::set<std::string> &Seen) {
        std::lock_guard lock(mutex);
        return Seen;
    }
    QString writeFile(const QString &Name, const QByteArray &Data) {
        const QString path = dir.filePath(Name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Data);
        return path;
    }
    QString cookiesTxt() {
        return writeFile("cookies.txt", "# Netscape HTTP Cookie File\n"
                                        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tsecret\n"
                                        "\n"
                                        "this line is broken\n"
                                        "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\texpired\n"
                                        "example.com\tTRUE\t/\tFALSE\t0\tforeign\tcookie\n");
    }

    LocalServer site{"127.0.0.1"};
    LocalServer other{"127.0.0.2"};
    std::mutex mutex;
    std::set<std::string> siteCookies, otherCookies;
    QTemporaryDir dir;
};

// The scan prints JSON events; the archive is found and sized only if the cookie was sent, and the
// second host is crawled as well.
TEST_F(SignedInSite, ScanAndSizesWithACookiesFileSeeTheMembersPageAndNothingLeaks) {
    const CliResult run =
        runCli({"scan", "--sizes", "--cookies", cookiesTxt(), QString::fromStdString(site.url("/"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("files/report.zip\",\"type\":\"zip\"")) << run.out.toStdString();
    // Sized with the cookie: the look-up got the archive's length.
    EXPECT_TRUE(run.out.contains("\"event\":\"size\",\"url\":\"" +
                                 QString::fromStdString(site.url("/files/report.zip")) + "\",\"size\":7"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("other.html")) << "the second host was crawled";
    // The broken line is named by its number, the rest loaded; no cookie value is printed.
    EXPECT_TRUE(run.err.contains("line 4 skipped")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("secret"));
    EXPECT_FALSE(run.err.contains("secret"));

    // The second host must have seen only requests without cookies, and each request to the site
    // carried only the valid session cookie.
    EXPECT_EQ(cookiesOf(otherCookies), std::set<std::string>{""}) << "a cookie reached the second host";
    for (const std::string &sent : cookiesOf(siteCookies)) {
        EXPECT_EQ(sent, "sid=secret") << "the expired or foreign cookie was sent";
    }
}

// The variable holds a pasted header with its "Cookie:" prefix; it applies only to the host of the
// starting address.
TEST_F(SignedInSite, APastedHeaderGoesToTheStartingHostOnly) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LINKHARBOR_COOKIE", "Cookie: sid=secret; theme=dark");
    const CliResult run = runCli({"scan", QString::fromStdString(site.url("/"))}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("files/report.zip")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("other.html"));
    EXPECT_EQ(cookiesOf(otherCookies), std::set<std::string>{""});
    // curl's cookie engine chooses the order.
    const std::set<std::string> sent = cookiesOf(siteCookies);
    // One distinct header means every request to the site carried the same two cookies.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(*sent.begin() == "sid=secret; theme=dark" || *sent.begin() == "theme=dark; sid=secret")
        << *sent.begin();
    // The request header text in the page events shows that cookies went, not what they are.
    EXPECT_TRUE(run.out.contains("Cookie: ***")) << run.out.toStdString();
}

// Without cookies the archive's 403 makes the download fail with exit code 1; with the cookie file
// the file is saved under the site's folder in the output directory.
TEST_F(SignedInSite, GetDownloadsWithTheCookiesAndFailsWithout) {
    const QString url = QString::fromStdString(site.url("/files/report.zip"));
    const CliResult without = runCli({"get", "--out", dir.path(), url});
    EXPECT_EQ(without.exitCode, 1);

    const CliResult with = runCli({"get", "--out", dir.path(), "--cookies", cookiesTxt(), url});
    EXPECT_EQ(with.exitCode, 0) << with.out.toStdString() << with.err.toStdString();
    QFile file(dir.filePath(QString::fromStdString(site.folder()) + "/files/report.zip"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QDir(dir.path()).entryList().join(' ').toStdString();
    EXPECT_EQ(file.readAll(), "ZIPDATA");

    // A pasted header needs the host it belongs to.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A bare cookie value names no host, so get refuses it with exit code 2 until --site-url
    // supplies one.
    env.insert("LINKHARBOR_COOKIE", "sid=secret");
    const CliResult noHost = runCli({"get", "--out", dir.path(), url}, env);
    EXPECT_EQ(noHost.exitCode, 2);
    EXPECT_TRUE(noHost.err.contains("no site host")) << noHost.err.toStdString();
    const CliResult withHost =
        runCli({"get", "--out", dir.path(), "--site-url", QString::fromStdString(site.url("/")), url}, env);
    EXPECT_EQ(withHost.exitCode, 0) << withHost.out.toStdString() << withHost.err.toStdString();
}

// Each unusable file must stop both commands with exit code 2 and an explanation on stderr, print
// nothing on stdout and send no request.
TEST_F(SignedInSite, UnusableCookieFilesAreRefusedBeforeAnyRequest) {
    const struct {
        const char *name;
        QByteArray data;
        const char *message;
    } cases[] = {
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11), "binary data"},
        {"no cookie line", "just some text\nand more\n", "no usable cookie line"},
        {"empty", "# Netscape HTTP Cookie File\n", "holds no cookies"},
    };
    for (const auto &c : cases) {
        const QString path = writeFile(c.name, c.data);
        for (const char *command : {"scan", "get"}) {
            const CliResult run = runCli({command, "--cookies", path, QString::fromStdString(site.url("/"))});
            EXPECT_EQ(run.exitCode, 2) << c.name << " " << command;
            EXPECT_TRUE(run.out.isEmpty()) << c.name;
            EXPECT_TRUE(run.err.contains(c.message)) << c.name << ": " << run.err.toStdString();
        }
    }
    const CliResult missing =
        runCli({"scan", "--cookies", dir.filePath("none.txt"), QString::fromStdString(site.url("/"))});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("cannot read the cookie file")) << missing.err.toStdString();
    // The site never logged a request, empty header or not, so no request reached it.
    EXPECT_EQ(cookiesOf(siteCookies), std::set<std::string>{}) << "a request went out";
}

} // namespace
