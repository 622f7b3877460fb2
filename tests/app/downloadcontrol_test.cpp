#include "support/localserver.h"
#include "support/rununtil.h"

#include "app/downloadcontrol.h"
#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "download/downloadrun.h"
#include "engine/crawl/appstate.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Records each request and answers from folder and yes as they stand when the request comes, so a
// test changes later answers by setting them before download(). Questions are declined until a
// test sets yes.
struct PromptLog {
    QList<Prompts::Request> requests;
    QString folder;   // the answer of the folder dialog
    bool yes = false; // the answer to a question

    // The handler captures this, so it must be removed before the log is destroyed; the destructor
    // below does that.
    PromptLog() {
        Prompts::setHandler([this](const Prompts::Request &r) {
            requests.append(r);
            Prompts::Answer a;
            // An empty folder answers the folder dialog as cancelled, which
            // ListModeRefusalsAndCancelledFolder relies on.
            a.path = folder;
            a.yes = yes;
            return a;
        });
    }
    ~PromptLog() { Prompts::setHandler({}); }
    // The Error boxes' texts in the order they were shown, so tests can compare the whole sequence
    // of refusals.
    QStringList errors() const {
        QStringList out;
        for (const auto &r : requests)
            if (r.kind == Prompts::Kind::Error)
                out.append(r.text);
        return out;
    }
};

// A fixed byte sequence of the given size: the same seed gives the same bytes in every run, so a
// downloaded file can be compared byte for byte with body.
QByteArray pattern(int size) {
    QByteArray data(size, '\0');
    quint32 x = 12345;
    for (char &c : data) {
        // quint32 arithmetic wraps modulo 2^32, so the update never overflows into undefined
        // behaviour.
        x = x * 1103515245u + 12345u;
        // Each byte is the top eight bits of the state after its step.
        c = char(x >> 24);
    }
    return data;
}

// "<missing>" stands in for a file that cannot be opened, so an absent file fails any comparison
// with real content and shows plainly in failure output; tests also compare with it directly to
// assert absence.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString &folder) {
    QStringList out;
    // Hidden files and all subfolders are walked, so no stray file below the folder is overlooked
    // in a count.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted, so the result does not depend on the order the iterator yields.
    out.sort();
    return out;
}

// A server that answers every request with a 404 whose status line carries a reason
// text of its own, and a body.
class ReasonServer {
public:
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname reads
    // back the port actually bound.
    ReasonServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        // sin_port is in network byte order.
        m_port = ntohs(address.sin_port);
        // The thread starts last, after m_listen and m_port are set, since serve() reads the
        // listening socket at once.
        m_thread = std::thread([this] { serve(); });
    }
    // The serve loop sees m_stop within one 20 ms poll; the listening socket is closed only after
    // join, so the thread never polls a closed descriptor.
    ~ReasonServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    // Serves one connection at a time, one reply per connection, whatever path was asked for.
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_listen, POLLIN, 0};
            // The short timeout makes the loop recheck m_stop instead of blocking in accept
            // forever.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int socket = ::accept(m_listen, nullptr, nullptr);
            if (socket < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Reads until the blank line that ends the headers, or until the peer closes or fails;
            // any body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            // HTTP/1.0 with Content-Length 7, the length of "no fish"; the reason "Gone Fishing"
            // is what the row's state and the Error Log line must repeat.
            const std::string reply = "HTTP/1.0 404 Gone Fishing\r\nContent-Type: application/zip\r\n"
                                      "Content-Length: 7\r\n\r\nno fish";
            ::send(socket, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(socket);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    // Atomic because the destructor writes it on the test thread while serve() reads it on its own
    // thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each test gets a fresh temporary folder with an out folder, a window whose sites.dat lives
// there, routes on the local server and one route on the foreign host.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));

        // Every route records the request before answering, so hitPaths() shows exactly which
        // paths were fetched and in what order.
        auto &s = server.server();
        s.Get("/a/b/f.zip", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content(body.constData(), body.size(), "application/zip");
        });
        // The root page; tests expect it stored as index.html in the host folder.
        s.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("root page", "text/html");
        });
        s.Get("/up.zip", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("up", "application/zip");
        });
        // Only ever added unchecked, so a hit on it would show an unchecked row was fetched.
        s.Get("/missing.zip", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Content that differs from /a/b/f.zip, used by the Download List request in
        // SiteCredentialsGoToTheSiteOriginOnly.
        s.Get("/b/f.zip", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("other b", "application/zip");
        });
        // Sends one piece, then holds the connection until the test lets go.
        s.Get("/slow.bin", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            // The first call, at offset 0, writes the 11 bytes of "first piece"; that count is
            // what QuittingDuringADownloadAsksFirst waits for and what the stop message reports as
            // kept.
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink &sink) {
                    if (offset == 0)
                        return sink.write("first piece", 11);
                    // A 10 second cap, so a test that never sets release cannot hold the server
                    // thread forever.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!release && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    sink.done();
                    return true;
                });
        });
        // Started only after all routes are registered.
        server.start();
        foreign.server().Get("/other.zip", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_content("other", "application/zip");
        });
        foreign.start();

        // The window reads and writes its sites.dat inside the temporary folder.
        window = std::make_unique<TfrmMain>(nullptr, dir.filePath("sites.dat"));
        links = linksModelOf(*window->lstLinks());
        ASSERT_NE(links, nullptr);
        // One at a time unless a test says otherwise, and the Download List's folder asked
        // for, whatever an earlier window saved.
        window->findChild<QSpinBox *>(QStringLiteral("spinParallel"))->setValue(1);
        window->txtListFolder()->clear();
    }
    // Lets a slow.bin handler that is still waiting finish before the servers are destroyed.
    void TearDown() override { release = true; }

    // Runs on server threads. Each request appends one entry to each list, so auth[i] and
    // cookies[i] belong to hits[i]; a missing header is recorded as an empty string.
    void record(const httplib::Request &req) {
        std::lock_guard lock(mutex);
        hits.append(QString::fromStdString(req.path));
        auth.append(QString::fromStdString(req.get_header_value("Authorization")));
        cookies.append(QString::fromStdString(req.get_header_value("Cookie")));
    }
    // Returns a copy taken under the lock, so the test never reads the list while a handler
    // appends to it.
    QStringList hitPaths() {
        std::lock_guard lock(mutex);
        return hits;
    }
    QStringList authHeaders() {
        std::lock_guard lock(mutex);
        return auth;
    }

    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    // The server's folder below an output folder: "127.0.0.1_PORT".
    QString folder() const { return QString::fromStdString(server.folder()); }

    // One site whose output folder is out, with credentials u / p, selected.
    void selectSite(const QString &folder, const QString &user = QStringLiteral("u")) {
        // The site's URL is the local server's root, which makes that server the origin the
        // credentials and cookies belong to.
        SiteSettings settings;
        settings.UserName = user;
        settings.Password = QStringLiteral("p");
        window->setSitesRows({{url("/"), folder, BuildSettingsText(settings), {}}});
        window->selectSite(0);
    }
    // Check states are set by row from row 0, so when rows already exist the list covers them too:
    // with up.zip already in row 0 and f.zip added, {false, true} unchecks up.zip and checks
    // f.zip.
    void addLinks(const QStringList &urls, const QList<bool> &checked) {
        for (const QString &u : urls)
            links->addLink(u, QString(), QStringLiteral("           0"), 0);
        links->flush();
        for (int r = 0; r < checked.size(); ++r)
            links->setData(links->index(r, 0), checked[r] ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    void setChecked(int row, bool on) {
        links->setData(links->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    void showPage(TfrmMain::Tab tab) { window->pages()->setCurrentIndex(tab); }
    void download() { window->actions().actDownload->trigger(); }
    TDownloadRun &run() { return window->findChild<DownloadControl *>()->run(); }
    // Runs the event loop until the download run is over.
    void waitForRun() {
        if (!run().Running())
            return;
        QEventLoop loop;
        QObject::connect(&run(), &TDownloadRun::RunningChanged, &loop, [&](bool running) {
            if (!running)
                loop.quit();
        });
        // A 30 second limit; the assertion below then reports a run that never ended instead of
        // hanging the test.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_FALSE(run().Running()) << "the run did not end";
    }
    // Reads the source model, so row numbers are those of addLinks even when a filter hides rows
    // in the view.
    QString state(int row) const { return links->index(row, LinksModel::StateColumn).data().toString(); }
    void stop() { window->actions().actStopDownload->trigger(); }
    // An empty log gives one empty string, not an empty list.
    QStringList log() const { return window->memoErrorlog()->toPlainText().split(u'\n'); }
    // The second status panel; its end texts begin with a space.
    QString status() const { return window->statusText(1); }

    QTemporaryDir dir;
    QString out;
    // Initialised before SetUp registers the route that sends it.
    QByteArray body = pattern(300000);
    LocalServer server;
    LocalServer foreign{"127.0.0.2"};
    // Shared with the slow.bin provider on a server thread.
    std::atomic<bool> release{false};
    std::mutex mutex;
    QStringList hits, auth, cookies;
    // Declared before window, so the window is destroyed first and any box it asks for while
    // closing still reaches the log; the servers likewise outlive it.
    PromptLog prompts;
    std::unique_ptr<TfrmMain> window;
    LinksModel *links = nullptr;
};

// The refusals come in a fixed order: an empty list, then no site, then a site with an empty
// folder, then a folder that does not exist.
TEST_F(DownloadTest, LinksModeChecksComeInOrder) {
    showPage(TfrmMain::TabLinksFound);
    download();
    addLinks({url("/a/b/f.zip")}, {true});
    download(); // no site selected
    selectSite(QString());
    download();
    selectSite(dir.filePath("nowhere"));
    download(); // the offer to create the folder is declined
    EXPECT_EQ(prompts.errors(),
              (QStringList{"List is empty", "No output folder is selected", "No output folder is selected"}));
    // The missing folder is offered as a question whose default answer is Yes; declining it
    // neither logs nor fetches nor enables Stop.
    ASSERT_EQ(prompts.requests.last().kind, Prompts::Kind::Question);
    EXPECT_TRUE(
        prompts.requests.last().text.startsWith("Output folder does not exist:\n" + dir.filePath("nowhere")));
    EXPECT_EQ(prompts.requests.last().defaultButton, Prompts::DefaultButton::Yes);
    EXPECT_TRUE(window->memoErrorlog()->toPlainText().isEmpty());
    EXPECT_TRUE(hitPaths().isEmpty());
    EXPECT_FALSE(window->actions().actStopDownload->isEnabled());

    prompts.yes = true; // now it is accepted: the folder is made and the run goes
    download();
    waitForRun();
    // Files go to output folder / host_port folder / URL path.
    EXPECT_EQ(readFile(dir.filePath("nowhere") + "/" + folder() + "/a/b/f.zip"), body);
}

// The program's own default folder, where a new site saves unless told otherwise, is
// made without a question; the status bar says so.
TEST_F(DownloadTest, TheDefaultFolderIsMadeWithoutAQuestion) {
    // The site's folder equals the program's default folder from the Options tab, which is made
    // without asking.
    const QString own = dir.filePath("Downloads/Linkharbor");
    window->findChild<QWidget *>(QStringLiteral("tabOptions"))
        ->findChild<QLineEdit *>(QStringLiteral("txtOutputFolder"))
        ->setText(own);
    showPage(TfrmMain::TabLinksFound);
    selectSite(own);
    addLinks({url("/a/b/f.zip")}, {true});
    download();
    waitForRun();
    EXPECT_TRUE(prompts.requests.isEmpty());
    EXPECT_EQ(window->statusMessage(), "Created the output folder " + own);
    EXPECT_EQ(readFile(own + "/" + folder() + "/a/b/f.zip"), body);
}

// Here the log is started before the check for checked rows fails, so the old text stays above the
// new "Download started" line.
TEST_F(DownloadTest, NothingCheckedIsRefusedAfterTheLogIsStarted) {
    window->memoErrorlog()->setPlainText(QStringLiteral("old line"));
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/a/b/f.zip"), url("/")}, {false, false});
    download();
    EXPECT_EQ(prompts.errors(), QStringList{"No links are checked to download"});
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "old line") << "what the log held stays";
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Download started "))) << lines[1].toStdString();
    EXPECT_TRUE(hitPaths().isEmpty());
}

TEST_F(DownloadTest, LinksModeStoresCheckedRowsUnderTheHostAndPath) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    // Four of five rows are checked; "/x/../../up.zip" tests that dot segments cannot leave the
    // host folder, and the foreign URL gets its own host folder.
    addLinks({url("/a/b/f.zip"), url("/missing.zip"), url("/"), url("/x/../../up.zip"),
              QString::fromStdString(foreign.url("/other.zip"))},
             {true, false, true, true, true});
    bool barShown = false;
    bool panelShownDuringRun = false;
    // Both handlers note whether the download panel was ever visible while the run was going and
    // whether the bar ever showed.
    QObject::connect(&run(), &TDownloadRun::Progress, window.get(), [&] {
        panelShownDuringRun = panelShownDuringRun || (run().Running() && !window->statusPanel(1)->isHidden());
    });
    QObject::connect(&run(), &TDownloadRun::FiguresChanged, window.get(), [&] {
        barShown = barShown || !window->barDownload()->isHidden();
        panelShownDuringRun = panelShownDuringRun || (run().Running() && !window->statusPanel(1)->isHidden());
    });
    download();
    EXPECT_TRUE(window->actions().actStopDownload->isEnabled());
    waitForRun();

    EXPECT_EQ(readFile(out + "/" + folder() + "/a/b/f.zip"), body);
    EXPECT_EQ(readFile(out + "/" + folder() + "/index.html"), QByteArray("root page"));
    EXPECT_EQ(readFile(out + "/" + QString::fromStdString(foreign.folder()) + "/other.zip"),
              QByteArray("other"));
    // ".." never climbs out of the output folder: the only up.zip lies below it.
    const QStringList files = filesBelow(dir.path());
    EXPECT_EQ(files.filter(QStringLiteral("up.zip")).size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral("up.zip")).first().startsWith("out/" + folder() + "/"));
    // The four checked rows give four files; any other file below the temporary folder, a leftover
    // part included, would change the count.
    EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString();
    EXPECT_FALSE(hitPaths().contains(QStringLiteral("/missing.zip"))); // unchecked

    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 2) << window->memoErrorlog()->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Download started ")));
    EXPECT_EQ(lines[1], QStringLiteral("No errors"));
    EXPECT_EQ(status(), QStringLiteral(" Completed download of selected links"));
    EXPECT_EQ(state(0), "done");
    // An unchecked row gets no state at all.
    EXPECT_EQ(state(1), "");
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(panelShownDuringRun) << "the bar takes the download panel's place";
    EXPECT_FALSE(window->statusPanel(1)->isHidden());
    EXPECT_TRUE(window->barDownload()->isHidden());
    EXPECT_FALSE(window->actions().actStopDownload->isEnabled());

    // A finished row opens its folder.
    window->lstLinks()->doubleClicked(links->index(0, 0));
    ASSERT_EQ(prompts.requests.last().kind, Prompts::Kind::OpenFolder);
    EXPECT_EQ(prompts.requests.last().text, out + "/" + folder() + "/a/b");
}

// The type filter only changes what the list shows: a checked row it hides is
// downloaded with the others.
TEST_F(DownloadTest, CheckedRowsTheTypeFilterHidesAreDownloadedToo) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    // Each link is given a type, which the type filter uses.
    links->addLink(url("/a/b/f.zip"), QString(), QString(), -1, QStringLiteral("zip"));
    links->addLink(url("/up.zip"), QString(), QString(), -1, QStringLiteral("zip"));
    links->addLink(url("/"), QString(), QString(), -1, QStringLiteral("htm"));
    links->flush();
    setChecked(0, true);
    setChecked(2, true);
    window->findChild<QAction *>(QStringLiteral("mnuTypeOther"))->trigger();
    // The filter leaves only the htm row visible, yet the hidden checked zip row is still
    // downloaded below.
    ASSERT_EQ(window->lstLinks()->model()->rowCount(), 1); // only the page is shown

    download();
    waitForRun();
    EXPECT_EQ(readFile(out + "/" + folder() + "/a/b/f.zip"), body);
    EXPECT_EQ(readFile(out + "/" + folder() + "/index.html"), QByteArray("root page"));
    EXPECT_FALSE(hitPaths().contains(QStringLiteral("/up.zip"))); // unchecked
    EXPECT_EQ(state(0), "done");

    // A shown row's double-click opens the folder of its own file.
    window->lstLinks()->doubleClicked(window->lstLinks()->model()->index(0, 0));
    ASSERT_EQ(prompts.requests.last().kind, Prompts::Kind::OpenFolder);
    EXPECT_EQ(prompts.requests.last().text, out + "/" + folder());
}

TEST_F(DownloadTest, AQueueWithOneFailureShowsEachRowsStateAndSaysSo) {
    ReasonServer reasons;
    const QString fishing = QStringLiteral("http://127.0.0.1:%1/fish.zip").arg(reasons.port());
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    // Two at a time, so the failing request runs alongside a good one.
    window->findChild<QSpinBox *>(QStringLiteral("spinParallel"))->setValue(2);
    addLinks({url("/a/b/f.zip"), fishing, url("/up.zip")}, {true, true, true});
    QStringList seen;
    // The states the view is told of for row 0 (several changes may come in one notice).
    QObject::connect(links, &QAbstractItemModel::dataChanged, window.get(),
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         if (from.column() <= LinksModel::StateColumn && to.column() >= LinksModel::StateColumn &&
                             from.row() <= 0 && to.row() >= 0)
                             seen << state(0);
                     });
    download();
    waitForRun();

    EXPECT_EQ(state(0), "done");
    EXPECT_EQ(state(1), "failed: 404 Gone Fishing");
    EXPECT_EQ(state(2), "done");
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), "done") << seen.join(',').toStdString();
    // Row 0 may only ever show queued, downloading with a percentage, or done.
    static const QRegularExpression shown(QStringLiteral("^(queued|downloading \\d+ %|done)$"));
    for (const QString &text : seen)
        EXPECT_TRUE(shown.match(text).hasMatch()) << text.toStdString();
    // An error page is never saved as the file.
    EXPECT_EQ(readFile(out + QStringLiteral("/127.0.0.1_%1/fish.zip").arg(reasons.port())),
              QByteArray("<missing>"));
    EXPECT_EQ(readFile(out + "/" + folder() + "/up.zip"), QByteArray("up"));
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 2) << window->memoErrorlog()->toPlainText().toStdString();
    // The failure line repeats the URL and the server's own status line text.
    EXPECT_EQ(lines[1], "Error downloading " + fishing + " - 404 Gone Fishing");
    // 2 of 3 files done, 1 failed.
    EXPECT_EQ(status(), QStringLiteral(" Download finished: 2 of 3 files, 1 failed (see Error Log)"));
}

TEST_F(DownloadTest, LinksGoToTheFolderOfTheSiteThatWasScanned) {
    showPage(TfrmMain::TabLinksFound);
    const QString other = dir.filePath("other");
    QDir().mkpath(other);
    window->setSitesRows(
        {{url("/"), out, BuildSettingsText(SiteSettings{}), {}},
         {QStringLiteral("http://elsewhere.example/"), other, BuildSettingsText(SiteSettings{}), {}}});
    // The Links Found rows belong to the scanned site, not the selected one: downloads go to site
    // 0's folder while site 1 is selected.
    window->LinksSiteUrl = url("/");
    window->selectSite(1); // another site is selected now
    addLinks({url("/up.zip")}, {true});
    download();
    waitForRun();
    EXPECT_EQ(readFile(out + "/" + folder() + "/up.zip"), QByteArray("up"));
    EXPECT_TRUE(filesBelow(other).isEmpty());

    // Its site was deleted: the user picks the folder.
    window->setSitesRows(
        {{QStringLiteral("http://elsewhere.example/"), other, BuildSettingsText(SiteSettings{}), {}}});
    addLinks({url("/a/b/f.zip")}, {false, true});
    prompts.folder = dir.filePath("picked");
    QDir().mkpath(prompts.folder);
    download();
    waitForRun();
    EXPECT_EQ(prompts.requests.last().kind, Prompts::Kind::ChooseFolder);
    EXPECT_EQ(readFile(dir.filePath("picked") + "/" + folder() + "/a/b/f.zip"), body);
}

TEST_F(DownloadTest, SiteCredentialsGoToTheSiteOriginOnly) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/a/b/f.zip"), QString::fromStdString(foreign.url("/other.zip"))}, {true, true});
    download();
    waitForRun();
    // One at a time, the requests come in row order; only the site's origin gets a Basic
    // Authorization header from the credentials u / p.
    EXPECT_EQ(hitPaths(), (QStringList{"/a/b/f.zip", "/other.zip"}));
    EXPECT_EQ(authHeaders(), (QStringList{"Basic dTpw", ""}));

    // The Download List sends none, even to the site's own origin.
    showPage(TfrmMain::TabDownloadList);
    window->memoDownloadList()->setPlainText(url("/b/f.zip"));
    prompts.folder = out;
    download();
    waitForRun();
    // The third request, the list's /b/f.zip, carries no Authorization header.
    EXPECT_EQ(authHeaders().size(), 3);
    EXPECT_EQ(authHeaders().value(2), QString());
}

// The site's cookies go with the downloads of its links, to its own host only.
TEST_F(DownloadTest, SiteCookiesGoWithItsDownloadsToItsHostOnly) {
    SiteOptions options;
    options.CookieHeader = QStringLiteral("sid=s1");
    // Stored under the site's URL, the same one selectSite uses.
    StoreSiteOptions(url("/"), options);
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/a/b/f.zip"), QString::fromStdString(foreign.url("/other.zip"))}, {true, true});
    download();
    waitForRun();
    // The run is over, so holding the lock to the end of the test blocks no handler.
    std::lock_guard lock(mutex);
    EXPECT_EQ(hits, (QStringList{"/a/b/f.zip", "/other.zip"}));
    EXPECT_EQ(cookies, (QStringList{"sid=s1", ""}));
}

TEST_F(DownloadTest, ListModeTrimsSkipsShortLinesAndStoresHostsAsIndex) {
    showPage(TfrmMain::TabDownloadList);
    window->findChild<QLineEdit *>(QStringLiteral("txtOutputFolder"))->setText(dir.path());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // Blank and whitespace lines, a trimmed URL, the short lines "ab" and "x", and a bare
    // host:port.
    window->memoDownloadList()->setPlainText(
        QStringLiteral("\n  \n  %1  \nab\n   x  \n%2\n\n").arg(url("/a/b/f.zip"), host));
    prompts.folder = out;
    download();
    waitForRun();

    ASSERT_FALSE(prompts.requests.isEmpty());
    EXPECT_EQ(prompts.requests.first().kind, Prompts::Kind::ChooseFolder);
    EXPECT_EQ(prompts.requests.first().title, QStringLiteral("Select download folder"));
    EXPECT_EQ(prompts.requests.first().text, dir.path()); // opened at the default output folder
    // The list is rewritten: blank lines and the URL's spaces go, the short lines stay as written
    // but are not fetched, and the bare host gains a "/".
    EXPECT_EQ(window->memoDownloadList()->toPlainText(),
              QStringLiteral("%1\nab\n   x  \n%2/").arg(url("/a/b/f.zip"), host));
    EXPECT_EQ(hitPaths(), (QStringList{"/a/b/f.zip", "/"}));
    EXPECT_EQ(readFile(out + "/" + folder() + "/a/b/f.zip"), body);
    // A line without a scheme is an http URL: its host and port name the folder.
    EXPECT_EQ(readFile(out + "/" + folder() + "/index.html"), QByteArray("root page"));
    EXPECT_EQ(log().last(), QStringLiteral("No errors"));
    EXPECT_TRUE(prompts.errors().isEmpty());
}

// The Download List says what goes into it, and keeps its folder: the folder picker asks
// for it at the first download, then the tab's box holds it. A folder typed there that is
// not there yet is offered to be made.
TEST_F(DownloadTest, ListModeKeepsItsFolderAndOffersToMakeATypedOne) {
    showPage(TfrmMain::TabDownloadList);
    EXPECT_TRUE(window->memoDownloadList()->placeholderText().contains("one URL per line"));
    QLineEdit *box = window->txtListFolder();
    EXPECT_TRUE(box->text().isEmpty());
    window->memoDownloadList()->setPlainText(url("/up.zip"));
    prompts.folder = out;
    download();
    waitForRun();
    // Only the folder picker was asked; its answer is then kept in the tab's box.
    ASSERT_EQ(prompts.requests.size(), 1);
    EXPECT_EQ(prompts.requests[0].kind, Prompts::Kind::ChooseFolder);
    EXPECT_EQ(box->text(), out);
    EXPECT_EQ(readFile(out + "/" + folder() + "/up.zip"), QByteArray("up"));

    const QString typed = dir.filePath("typed/new");
    box->setText(typed);
    // prompts.yes is still false, so the offer to make the typed folder is declined and no run
    // starts.
    download(); // declined
    ASSERT_EQ(prompts.requests.size(), 2);
    EXPECT_EQ(prompts.requests[1].kind, Prompts::Kind::Question);
    EXPECT_EQ(prompts.requests[1].text, "Output folder does not exist:\n" + typed + "\n\nCreate it?");
    EXPECT_EQ(prompts.requests[1].defaultButton, Prompts::DefaultButton::Yes);
    EXPECT_FALSE(QFileInfo::exists(typed));
    EXPECT_FALSE(run().Running());

    prompts.yes = true;
    download();
    waitForRun();
    // The box already holds a folder, so the picker is not asked again.
    EXPECT_EQ(prompts.requests.size(), 3); // the question once more, no folder picker
    EXPECT_EQ(readFile(typed + "/" + folder() + "/up.zip"), QByteArray("up"));
    EXPECT_EQ(window->statusMessage(), "Created the output folder " + typed);
}

TEST_F(DownloadTest, ListModeRefusalsAndCancelledFolder) {
    showPage(TfrmMain::TabDownloadList);
    // Whitespace only counts as empty, and the list is cleared.
    window->memoDownloadList()->setPlainText(QStringLiteral(" \n\t\n "));
    download();
    EXPECT_EQ(prompts.errors(), QStringList{"List is empty"});
    EXPECT_TRUE(window->memoDownloadList()->toPlainText().isEmpty());

    window->memoDownloadList()->setPlainText(url("/a/b/f.zip"));
    window->memoErrorlog()->setPlainText(QStringLiteral("Error scanning x - 404 Not Found"));
    // The cancelled dialog comes before the log is started, so the old scan error stays the only
    // line.
    prompts.folder.clear(); // the folder dialog is cancelled: nothing runs, nothing is said
    download();
    EXPECT_TRUE(hitPaths().isEmpty());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(log(), QStringList{"Error scanning x - 404 Not Found"})
        << "no \"No errors\" under a scan's error";
    EXPECT_FALSE(window->actions().actStopDownload->isEnabled());
}

// Ctrl+Q or closing the window while a download runs asks first, saying that the parts
// stay for resume (No is the default answer). No leaves the window and the run as they
// were; Yes quits, and the part is there for the next run.
TEST_F(DownloadTest, QuittingDuringADownloadAsksFirst) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/slow.bin")}, {true});
    window->show();
    download();
    const QString part = out + "/" + folder() + "/slow.bin.part";
    // Waits until the first piece has arrived, while the server holds the rest back.
    ASSERT_TRUE(RunUntil([&] { return run().figures().Bytes == 11; }, 20));

    // prompts.yes is false, so quitting is declined and the run goes on.
    window->actions().actExit->trigger(); // declined
    ASSERT_EQ(prompts.requests.size(), 1);
    const Prompts::Request asked = prompts.requests[0];
    EXPECT_EQ(asked.kind, Prompts::Kind::Question);
    EXPECT_TRUE(asked.text.startsWith("A download is in progress. Quit anyway?")) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains("kept as parts")) << asked.text.toStdString();
    EXPECT_EQ(asked.defaultButton, Prompts::DefaultButton::No);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(run().Running());
    window->close(); // the window's own close button asks the same
    EXPECT_EQ(prompts.requests.size(), 2);
    EXPECT_TRUE(window->isVisible());

    // Accepting quits: the window hides while the run is stopped, leaving the part file.
    prompts.yes = true;
    window->actions().actExit->trigger();
    EXPECT_EQ(prompts.requests.size(), 3);
    EXPECT_FALSE(window->isVisible());
    release = true;
    waitForRun();
    EXPECT_TRUE(run().Stopped());
    EXPECT_EQ(readFile(part), QByteArray("first piece"));
    EXPECT_FALSE(QFile::exists(out + "/" + folder() + "/slow.bin"));
    // Closing the window set the shutting-down flag for the whole process; it is cleared so the
    // window can be shown and used again.
    SetApplicationShuttingDown(false);

    // With no download running, nothing is asked.
    window->show();
    window->actions().actExit->trigger();
    // No download runs, so the count of requests stays at 3.
    EXPECT_EQ(prompts.requests.size(), 3);
    EXPECT_FALSE(window->isVisible());
    SetApplicationShuttingDown(false);
}

TEST_F(DownloadTest, StopDuringARequestKeepsThePartForResume) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/slow.bin"), url("/up.zip")}, {true, true});
    QObject::connect(&run(), &TDownloadRun::StateChanged, window.get(),
                     [&](TDownloadRun::ItemSource, const QString &, const ItemState &s) {
                         // Stop comes 300 ms after the first item reports downloading at 0 %,
                         // while the server is still holding slow.bin back.
                         if (s == ItemState::downloading(0))
                             QTimer::singleShot(300, window.get(), [this] { stop(); });
                     });
    download();
    waitForRun();
    release = true;
    EXPECT_FALSE(QFile::exists(out + "/" + folder() + "/slow.bin"));
    EXPECT_EQ(readFile(out + "/" + folder() + "/slow.bin.part"), QByteArray("first piece"));
    // Stop also drops the queued up.zip before it is requested.
    EXPECT_EQ(hitPaths(), QStringList{"/slow.bin"});
    // Stopped, not failed: in the State column, the Error Log and the end text.
    const QStringList lines = log();
    EXPECT_EQ(lines.mid(1),
              QStringList({"Stopped " + url("/slow.bin") + " - 11 bytes kept for resume", "No errors"}))
        << window->memoErrorlog()->toPlainText().toStdString();
    // Stopped items are counted apart from failed ones.
    EXPECT_EQ(status(), QStringLiteral(" Download stopped: 0 of 2 files, 1 stopped"));
    EXPECT_EQ(state(0), "stopped");
    EXPECT_EQ(links->state(0).State, DownloadState::Stopped);
    EXPECT_EQ(state(1), "") << "the row Stop dropped was never fetched";
    EXPECT_FALSE(window->barDownload()->format().startsWith("100 %"))
        << window->barDownload()->format().toStdString();
    EXPECT_FALSE(window->actions().actStopDownload->isEnabled());
}

TEST_F(DownloadTest, DownloadDuringARunAddsNewlyCheckedRowsToTheQueue) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/a/b/f.zip"), url("/up.zip")}, {true, false});
    bool again = false;
    QObject::connect(&run(), &TDownloadRun::StateChanged, window.get(),
                     [&](TDownloadRun::ItemSource, const QString &, const ItemState &s) {
                         // std::exchange makes only the first downloading notice add the row and
                         // trigger the command again.
                         if (s == ItemState::downloading(0) && !std::exchange(again, true)) {
                             setChecked(1, true);
                             download();
                         }
                     });
    download();
    waitForRun();
    EXPECT_TRUE(again);
    EXPECT_TRUE(prompts.errors().isEmpty());
    EXPECT_EQ(hitPaths(), (QStringList{"/a/b/f.zip", "/up.zip"}));
    // The second trigger joins the running queue: no new "Download started" line and no refusal.
    EXPECT_EQ(log().size(), 2);
    EXPECT_EQ(log().last(), QStringLiteral("No errors"));
    EXPECT_EQ(state(1), "done");
}

TEST_F(DownloadTest, OtherPagesDownloadNothing) {
    // Calling the handler directly shows the command itself does nothing on this page.
    showPage(TfrmMain::TabErrorLog); // the command is disabled here; reached through its handler
    window->memoDownloadList()->setPlainText(url("/a/b/f.zip"));
    window->findChild<DownloadControl *>()->actDownloadExecute();
    EXPECT_TRUE(hitPaths().isEmpty());
    EXPECT_TRUE(prompts.requests.isEmpty());
    EXPECT_EQ(status(), QString()) << "nothing was downloaded: no end text";
    EXPECT_TRUE(window->memoErrorlog()->toPlainText().isEmpty());
}

// A Download List run has its own states: the Links Found rows of the same URLs keep
// what their own downloads left, though the list's copy fails.
TEST_F(DownloadTest, ADownloadListRunLeavesTheLinksFoundRowsAlone) {
    showPage(TfrmMain::TabLinksFound);
    selectSite(out);
    addLinks({url("/a/b/f.zip"), url("/up.zip")}, {true, false});
    download();
    waitForRun();
    ASSERT_EQ(state(0), "done");

    QStringList listStates;
    QObject::connect(&run(), &TDownloadRun::StateChanged, window.get(),
                     [&](TDownloadRun::ItemSource Source, const QString &, const ItemState &s) {
                         if (Source == TDownloadRun::ItemSource::DownloadList)
                             listStates << s.text();
                     });
    showPage(TfrmMain::TabDownloadList);
    // Into a file where its folder has to go: the list's copy of f.zip fails.
    QFile(dir.filePath(folder())).open(QIODevice::WriteOnly);
    window->memoDownloadList()->setPlainText(url("/a/b/f.zip") + "\n" + url("/up.zip"));
    prompts.folder = dir.path();
    download();
    waitForRun();
    EXPECT_TRUE(listStates.contains("queued"));
    EXPECT_TRUE(listStates.last().startsWith("failed: can't create folder"))
        << listStates.join(',').toStdString();
    EXPECT_EQ(state(0), "done");
    // The unchecked Links Found row keeps no state, though the list fetched the same URL.
    EXPECT_EQ(state(1), "") << "a row never downloaded stays without a state";
    EXPECT_EQ(readFile(out + "/" + folder() + "/a/b/f.zip"), body);
}

} // namespace
