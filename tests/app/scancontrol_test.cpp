/*
 * Tests the main window's scan controls against a local HTTP server. The fixture serves a small
 * site with held, slow and missing pages, records every prompt instead of showing it, and builds a
 * window whose sites file lives in a temporary folder. A typical test picks a site with setSite,
 * starts a scan with the Scan Site action or F5, and runs the event loop until the status text
 * shows an ending and the engine is idle. It then checks the listed links, the status text, the
 * Error Log and which actions are enabled. Some tests compare the window with the command-line
 * program's JSON output. The two ScanControlLimits tests clear stored settings and run their own
 * server.
 */
#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "app/scanstatus.h"
#include "download/sizelookupthread.h"
#include "download/timestamp.h"
#include "download/urisplit.h"
#include "engine/httpscan.h"
#include "net/fetchservice.h"
#include "net/useragent.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include "support/localserver.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The tests read the returned list by position, so each index must keep the meaning PlainFields
// gives it.
QString Settings(const QStringList &Fields) {
    return Fields.join(SiteFieldSeparator);
}

// All files, no keywords, all links, depth 3.
QStringList PlainFields() {
    // The positions as the tests use them: 0 is the only-selected-types switch ("1" on), 1 and 2
    // are the include and exclude switches ("Y" on), 3 is the comma-separated type list, 4 and 5
    // are the include and exclude words, and 7 is the search depth, which the error prompt calls
    // field 8 because it counts from one.
    return {"0", "N", "N", "", "", "", "0", "3", "", ""};
}

// The handler takes html by value because the server calls it on its own threads long after this
// function has returned; a captured reference would dangle.
void Page(httplib::Server &server, const std::string &path, const std::string &html) {
    server.Get(path, [html](const httplib::Request &, httplib::Response &res) {
        res.set_content(html, "text/html");
    });
}

// A small site:
//   /index.html     -> files/a.zip, files/b.pdf, docs/readme.txt, images/pic.jpg,
//                      sub/page2.html, folder/, and an ftp link
//   /sub/page2.html -> ../files/c.gz, report.doc
//   /broken.html    -> files/a.zip and two pages that answer 404
//   /slow.html      -> answers after a while
class ScanControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here stops SetUp, and gtest then skips the test body, so no test runs
        // without a folder for its sites file.
        ASSERT_TRUE(m_dir.isValid());
        httplib::Server &s = m_server.server();
        // With depth 3 this page yields five listed links (a.zip, b.pdf, readme.txt, the img src
        // pic.jpg and page2.html), and page2 adds two more (c.gz and sub/report.doc), making the
        // seven rows that the F5 test expects. folder/ and the ftp link are followed or seen but
        // not listed.
        Page(s, "/index.html",
             "<html><body><a href=\"files/a.zip\">a</a> <a href=\"files/b.pdf\">b</a>"
             "<a href=\"docs/readme.txt\">r</a><img src=\"images/pic.jpg\">"
             "<a href=\"sub/page2.html\">next</a><a href=\"folder/\">folder</a>"
             "<a href=\"ftp://ftp.example.com/pub/x.zip\">ftp</a></body></html>");
        Page(s, "/sub/page2.html",
             "<html><body><a href=\"../files/c.gz\">c</a> <a href=\"report.doc\">d</a></body></html>");
        // The folder page answers with an empty page, so following it adds no rows, and its own
        // URL still must not appear in the list.
        Page(s, "/folder/", "<html><body>nothing here</body></html>");
        // No route serves missing1.html or missing2.html, so the server answers both with 404,
        // which produces the two Error Log lines.
        Page(s, "/broken.html",
             "<html><body><a href=\"files/a.zip\">a</a><a href=\"missing1.html\">1</a>"
             "<a href=\"missing2.html\">2</a></body></html>");
        Page(s, "/sized.html",
             "<html><body><a href=\"held/one.zip\">1</a><a href=\"held/two.zip\">2</a></body></html>");
        // Each held response polls m_release every 5 ms, for at most 4000 turns (20 s), so a size
        // lookup stays pending until the test releases it. The bodies are 1000 bytes for "one" and
        // 2000 otherwise, which the size column shows as 1,000 and 2,000 in US English.
        s.Get(R"(/held/\w+\.zip)", [this](const httplib::Request &req, httplib::Response &res) {
            // Held until the test lets go (or for 20 s at most).
            for (int i = 0; i < 4000 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(std::string(req.path.find("one") != std::string::npos ? 1000 : 2000, 'x'),
                            "application/zip");
        });
        // The 1.5 s delay keeps a scan running long enough for a test to press Stop, F5 or Scan
        // Site while the engine is still working.
        s.Get("/slow.html", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("<html><body><a href=\"late.zip\">late</a></body></html>", "text/html");
        });
        m_server.start();
        m_host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());

        // Every prompt is recorded and answered with a default Answer, so no dialog blocks the
        // test; tests check m_prompts to see what would have been shown.
        Prompts::setHandler([this](const Prompts::Request &r) {
            m_prompts.append(r);
            return Prompts::Answer{};
        });
        m_window = std::make_unique<TfrmMain>(nullptr, m_dir.filePath(QStringLiteral("sites.dat")));
        AttachScanFeatures(*m_window);
    }
    // m_release is set first, so any handler still holding a response returns within one 5 ms
    // poll. The window is then destroyed while the prompt handler is still installed. The server
    // is declared before m_window, so it outlives the window.
    void TearDown() override {
        m_release = true;
        m_window.reset();
        Prompts::setHandler({});
    }

    // Replaces all rows with a single site and selects it, because Scan Site scans the selected
    // row.
    void setSite(const QString &url, const QStringList &fields) {
        m_window->setSitesRows({SiteRow{url, m_dir.path(), Settings(fields), {}}});
        m_window->selectSite(0);
    }
    // A scan counts as over only when the status shows one of its three endings and the engine has
    // stopped working, because either can come before the other. A limit ending such as "stopped:
    // ... reached." matches none of the three, so the limit tests use their own loops. The
    // function returns false on a timeout.
    bool waitUntilDone(int ms = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QString status = m_window->statusText(0);
            const bool ended = status.endsWith(QStringLiteral("done.")) ||
                               status.endsWith(QStringLiteral("stopped.")) ||
                               status.endsWith(QStringLiteral("(see Error Log)."));
            if (ended && !m_window->Scan1().Working())
                return true;
        }
        return false;
    }
    // Scans the selected site to its end and gives the listed URLs.
    QSet<QString> scan(const QString &url, const QStringList &fields) {
        setSite(url, fields);
        m_window->actions().actScanSite->trigger();
        EXPECT_TRUE(waitUntilDone());
        return listed();
    }
    // Only column 0, the URL, is collected. A set makes the comparisons ignore row order.
    QSet<QString> listed() {
        QSet<QString> urls;
        QAbstractItemModel *model = m_window->lstLinks()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            urls.insert(model->index(r, 0).data().toString());
        return urls;
    }
    QString url(const char *path) const {
        return QStringLiteral("http://%1/%2").arg(m_host, QLatin1String(path));
    }
    QStringList errorLog() const {
        // SkipEmptyParts drops the empty entry that a trailing newline would otherwise add, so the
        // log sizes checked below count only real lines.
        return m_window->memoErrorlog()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The attribute check tells a cursor set on the view apart from the default arrow the view
    // reports when no cursor is set.
    bool waitCursor() const {
        const QTreeView *links = m_window->lstLinks();
        return links->testAttribute(Qt::WA_SetCursor) && links->cursor().shape() == Qt::WaitCursor;
    }

    // Lets the event loop run until Done holds or Ms have passed.
    template <typename Condition> bool waitFor(Condition &&Done, int Ms = 30000) {
        // Done() is evaluated once more after the loop, so the caller gets the final state even on
        // a timeout. Called with a condition that is always false, the function works as a pause
        // that keeps the event loop running.
        QElapsedTimer timer;
        timer.start();
        while (!Done() && timer.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Done();
    }
    // "(no row)" lets a missing row be told apart from a row whose size is still empty.
    QString sizeOf(const char *path) const {
        QAbstractItemModel *model = m_window->lstLinks()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == url(path))
                return model->index(r, LinksModel::SizeColumn).data().toString();
        return QStringLiteral("(no row)");
    }

    QTemporaryDir m_dir;
    // The flag is written by the test thread and read by the server's handler threads, so it is
    // atomic. It is declared before m_server so it outlives the handlers.
    std::atomic<bool> m_release{false};
    LocalServer m_server;
    QString m_host;
    QList<Prompts::Request> m_prompts;
    std::unique_ptr<TfrmMain> m_window;
};

TEST_F(ScanControlTest, CleanScanOfASiteStoredWithoutScheme) {
    const QString stored = m_host + QStringLiteral("/index.html");
    // Timestamps taken before and after the scan bracket the "Scan started" stamp, so the check
    // holds even if the clock ticks over during the start.
    const QDateTime before = QDateTime::currentDateTime();
    setSite(stored, PlainFields());
    // The scan panel as it stands while the scan runs, looked at every few milliseconds.
    QStringList panels;
    // Sampling every 5 ms, and only while the engine is working, collects the texts shown mid-scan
    // and none of the final "done" texts.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, m_window.get(), [&] {
        if (m_window->Scan1().Working())
            panels << m_window->statusText(0);
    });
    look.start();
    // The checks that follow run without the event loop, so the tab switch, the action states and
    // the wait cursor must all be set within trigger itself.
    m_window->actions().actScanSite->trigger();

    // While scanning.
    EXPECT_EQ(m_window->pages()->currentIndex(), TfrmMain::TabLinksFound);
    EXPECT_FALSE(m_window->actions().actScanSite->isEnabled());
    EXPECT_TRUE(m_window->actions().actStopScan->isEnabled());
    EXPECT_TRUE(waitCursor());
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("lblLinkSiteName"))->text(),
              "Links from: " + stored);

    ASSERT_TRUE(waitUntilDone());
    const QDateTime after = QDateTime::currentDateTime();
    const QSet<QString> rows = listed();
    // These are the seven links that index.html and page2.html yield; report.doc resolves against
    // sub/.
    for (const char *path : {"files/a.zip", "files/b.pdf", "docs/readme.txt", "images/pic.jpg",
                             "sub/page2.html", "files/c.gz", "sub/report.doc"})
        EXPECT_TRUE(rows.contains(url(path))) << path;
    // Not listed: a folder without "." in its path, and a protocol other than http(s).
    EXPECT_FALSE(rows.contains(url("folder/")));
    EXPECT_FALSE(rows.contains(QStringLiteral("ftp://ftp.example.com/pub/x.zip")));

    // The status counter matches the rows exactly, so no link was counted twice or left out.
    EXPECT_EQ(m_window->scanStatus().linksFound(), rows.size());
    EXPECT_EQ(m_window->statusText(0), QStringLiteral("  %1 links found, done.").arg(rows.size()));
    // During the scan the panel showed the scan's figures.
    ASSERT_FALSE(panels.isEmpty());
    // A running scan shows either "Scanning" before its first figures or "N of M pages, K links
    // found", with comma grouping. It never shows "done".
    static const QRegularExpression progressText(
        QStringLiteral("^  (Scanning|[\\d,]+ of [\\d,]+ pages, [\\d,]+ links found)$"));
    for (const QString &panel : panels)
        EXPECT_TRUE(progressText.match(panel).hasMatch()) << panel.toStdString();
    const QStringList log = errorLog();
    // A clean scan leaves exactly two lines: the start stamp and "No errors".
    ASSERT_EQ(log.size(), 2) << m_window->memoErrorlog()->toPlainText().toStdString();
    EXPECT_TRUE(log[0] == "Scan started " + FormatTimeStamp(before) ||
                log[0] == "Scan started " + FormatTimeStamp(after))
        << log[0].toStdString();
    EXPECT_EQ(log[1], "No errors");
    EXPECT_TRUE(m_window->actions().actScanSite->isEnabled());
    EXPECT_FALSE(m_window->actions().actStopScan->isEnabled());
    EXPECT_TRUE(m_window->actions().actDownload->isEnabled());
    EXPECT_FALSE(waitCursor());
    EXPECT_TRUE(m_prompts.isEmpty());
}

TEST_F(ScanControlTest, SizesComeAfterTheRowsAndTheStatusCountsThemDown) {
    // US English grouping makes 1000 appear as "1,000". The default locale is restored at the end
    // of the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_window->findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(true);
    setSite(url("sized.html"), PlainFields());
    m_window->actions().actScanSite->trigger();
    // The crawl ends while both sizes are still held by the server.
    ASSERT_TRUE(waitFor([&] { return m_window->actions().actScanSite->isEnabled(); }));
    EXPECT_EQ(m_window->statusText(0), "  2 links found, done, 2 sizes pending");
    EXPECT_EQ(sizeOf("held/one.zip"), "");
    EXPECT_EQ(sizeOf("held/two.zip"), "");
    EXPECT_EQ(errorLog().last(), "No errors");
    // Stop stays enabled while sizes are pending, because it also ends the size look-ups.
    EXPECT_TRUE(m_window->actions().actStopScan->isEnabled()); // it can stop the look-ups

    // Once released, the server answers the size requests, the sizes fill in, and the "pending"
    // clause leaves the status.
    m_release = true;
    ASSERT_TRUE(waitFor([&] { return m_window->statusText(0) == "  2 links found, done."; }));
    // The size column right-aligns to 12 characters: seven spaces plus "1,000".
    EXPECT_EQ(sizeOf("held/one.zip"), "       1,000");
    EXPECT_EQ(sizeOf("held/two.zip"), "       2,000");
    EXPECT_FALSE(m_window->actions().actStopScan->isEnabled());
    QLocale::setDefault(QLocale::system());
}

// The status bar follows the scan's figures a few times a second, not once per link:
// pages done of pages known so far, links found and sizes pending, beside a bar of the
// pages done.
TEST_F(ScanControlTest, ProgressShowsPagesDoneOfPagesKnownAFewTimesASecond) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // This test drives ScanControl and ScanStatus directly, so no crawl is needed to produce the
    // figures.
    auto *scans = m_window->findChild<ScanControl *>();
    ScanStatus &status = m_window->scanStatus();
    scans->Scan1Working(true);
    // Pages known is the sum of all four figures: 4000 + 6 + 1 + 1234 = 5241, shown as "1,234 of
    // 5,241 pages".
    scans->Scan1UpdatedStats(4000, 6, 1, 1234); // queued, fetching, to read, done
    int refreshes = 0;
    int links = 0;
    QString last = m_window->statusText(0);
    QElapsedTimer clock;
    clock.start();
    // For one second a link is added on each turn, which comes to many thousands of changes. The
    // text may change only 2 to 11 times, so the status must be refreshed on a timer rather than
    // once per link.
    while (clock.elapsed() < 1000) {
        status.addLink();
        ++links;
        QCoreApplication::processEvents();
        if (m_window->statusText(0) != last) {
            last = m_window->statusText(0);
            ++refreshes;
        }
    }
    EXPECT_GE(refreshes, 2);
    EXPECT_LE(refreshes, 11);
    status.setSizesPending(3000);
    // Waiting two refresh intervals makes sure at least one refresh picks up the 3,000 pending
    // sizes.
    waitFor([] { return false; }, 2 * ScanControl::StatusIntervalMs);
    EXPECT_EQ(m_window->statusText(0),
              QStringLiteral("  1,234 of 5,241 pages, %1 links found, 3,000 sizes pending")
                  .arg(QLocale().toString(links)));
    const QProgressBar *bar = m_window->barScan();
    EXPECT_TRUE(bar->isVisibleTo(m_window.get()));
    // The bar's maximum is the pages known and its value is the pages done, the same figures as
    // the text.
    EXPECT_EQ(bar->maximum(), 5241);
    EXPECT_EQ(bar->value(), 1234);
    // Switching the scan off leaves the window idle before TearDown destroys it.
    scans->Scan1Working(false);
    QLocale::setDefault(QLocale::system());
}

TEST_F(ScanControlTest, StopScanAfterTheCrawlEndsThePendingSizes) {
    m_window->findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(true);
    setSite(url("sized.html"), PlainFields());
    m_window->actions().actScanSite->trigger();
    ASSERT_TRUE(waitFor([&] { return m_window->statusText(0).endsWith("2 sizes pending"); }));
    // Stopping after the crawl ends the pending look-ups. The status drops the pending clause at
    // once, without waiting for the event loop.
    m_window->actions().actStopScan->trigger();
    EXPECT_EQ(m_window->statusText(0), "  2 links found, done.");
    EXPECT_FALSE(m_window->actions().actStopScan->isEnabled());
    EXPECT_TRUE(m_window->actions().actScanSite->isEnabled());
    m_release = true;
    // Releasing the server and then waiting 300 ms shows that no stopped look-up still writes a
    // size into its row.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(sizeOf("held/one.zip"), "");
    EXPECT_EQ(m_window->findChild<TSizeLookupThread *>(QStringLiteral("SizeLookups"))->requestsInFlight(), 0);
}

// F5 is the scan key on every tab, whichever control has the focus; where it cannot scan,
// the status bar says why.
TEST_F(ScanControlTest, F5ScansFromEveryTabOrSaysWhyNot) {
    setSite(url("index.html"), PlainFields());
    // The key clicks act as shortcuts only in an active window, so the test stops here if the
    // window never becomes active.
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    const struct {
        TfrmMain::Tab tab;
        const char *focus;
    } tabs[] = {
        {TfrmMain::TabOptions, "spinTimeout"},
        {TfrmMain::TabErrorLog, "memoErrorlog"},
        {TfrmMain::TabDownloadList, "memoDownloadList"},
        {TfrmMain::TabLinksFound, "lstLinks"}, // after a trip to Sites, where it used to stop working
        {TfrmMain::TabSites, "txtSearchSites"},
    };
    for (const auto &t : tabs) {
        // Each pass comes from the Sites tab before reaching its target tab, so every tab is
        // entered the same way.
        m_window->pages()->setCurrentIndex(TfrmMain::TabSites);
        m_window->pages()->setCurrentIndex(t.tab);
        QWidget *focus = m_window->findChild<QWidget *>(QLatin1String(t.focus));
        focus->setFocus();
        // The key goes to the control that has the focus, so F5 must work as a window-wide
        // shortcut and not depend on which widget holds the focus.
        QTest::keyClick(focus, Qt::Key_F5);
        EXPECT_TRUE(m_window->Scan1().Working()) << t.focus;
        ASSERT_TRUE(waitUntilDone()) << t.focus;
        // Every scan lists the same seven links.
        EXPECT_EQ(listed().size(), 7) << t.focus;
    }

    // During a scan, from any tab, even the Sites tab where Scan Site is on.
    setSite(url("slow.html"), PlainFields());
    // The slow page keeps this scan running while F5 is pressed again below.
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_TRUE(m_window->Scan1().Working());
    for (TfrmMain::Tab tab : {TfrmMain::TabOptions, TfrmMain::TabSites}) {
        m_window->pages()->setCurrentIndex(tab);
        // The message is cleared first, so the check sees only the message left by this key press.
        m_window->showStatusMessage(QString());
        QTest::keyClick(m_window->pages()->currentWidget(), Qt::Key_F5);
        EXPECT_EQ(m_window->statusMessage(), "A scan is running: Stop Scan (Esc) ends it first") << tab;
        // An unchanged tab shows that the refused F5 did not begin a new scan, which would have
        // switched to Links Found.
        EXPECT_EQ(m_window->pages()->currentIndex(), tab); // nothing of a new scan began
    }
    ASSERT_TRUE(waitUntilDone());
    EXPECT_EQ(listed(), (QSet<QString>{url("late.zip")}));

    // With no selection, F5 explains in the status bar. The Scan Site action instead shows a
    // prompt, as the NoSiteSelected test checks.
    m_window->lstSites()->clearSelection();
    m_window->pages()->setCurrentIndex(TfrmMain::TabOptions);
    QTest::keyClick(m_window->pages()->currentWidget(), Qt::Key_F5);
    EXPECT_EQ(m_window->statusMessage(), "No site is selected: choose one on the Sites tab");
    // With no rows at all, the message changes to point at New Site.
    m_window->setSitesRows({});
    for (TfrmMain::Tab tab : {TfrmMain::TabErrorLog, TfrmMain::TabSites}) {
        m_window->pages()->setCurrentIndex(tab);
        m_window->showStatusMessage(QString());
        QTest::keyClick(m_window->pages()->currentWidget(), Qt::Key_F5);
        EXPECT_EQ(m_window->statusMessage(), "No site to scan: add one with New Site (Ctrl+N)") << tab;
    }
    EXPECT_FALSE(m_window->Scan1().Working());
    EXPECT_TRUE(m_prompts.isEmpty());
}

// The scan of broken.html ends with the "(see Error Log)." status, which waitUntilDone accepts.
TEST_F(ScanControlTest, TwoFailingPagesAreLoggedWithoutNoErrors) {
    scan(url("broken.html"), PlainFields());
    const QStringList log = errorLog();
    ASSERT_EQ(log.size(), 3) << m_window->memoErrorlog()->toPlainText().toStdString();
    EXPECT_TRUE(log[0].startsWith("Scan started "));
    // Comparing the two error lines as a set keeps the check independent of the order in which the
    // 404s arrive.
    EXPECT_EQ(QSet<QString>(log.begin() + 1, log.end()),
              (QSet<QString>{"Error scanning " + url("missing1.html") + " - 404 Not Found",
                             "Error scanning " + url("missing2.html") + " - 404 Not Found"}));
    EXPECT_EQ(m_window->scanStatus().errors(), 2);
    // The status says the scan had errors instead of reading as a clean one.
    EXPECT_TRUE(m_window->statusText(0).endsWith(" links found, done, 2 errors (see Error Log)."))
        << m_window->statusText(0).toStdString();
}

TEST_F(ScanControlTest, TypeFilterOnAndOff) {
    // Only selected types, none chosen: only what the engine types "htm" is reported.
    QStringList fields = PlainFields();
    // The filter is switched on with an empty type list, so only the "htm"-typed page2.html gets
    // through.
    fields[0] = "1";
    QSet<QString> rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("sub/page2.html")));
    for (const char *path : {"files/a.zip", "files/b.pdf", "images/pic.jpg", "files/c.gz"})
        EXPECT_FALSE(rows.contains(url(path))) << path;

    // With zip chosen, zip links come too.
    fields[3] = "zip,";
    rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("files/a.zip")));
    EXPECT_FALSE(rows.contains(url("files/b.pdf")));

    // "0": the filter is off whatever the list says.
    fields[0] = "0";
    rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("files/b.pdf")));
    EXPECT_TRUE(rows.contains(url("images/pic.jpg")));
}

TEST_F(ScanControlTest, IncludeAndExcludeKeywords) {
    // Two words typed on one line with a comma are two words.
    QStringList fields = PlainFields();
    // Exclude is switched on with "pdf,doc", so both b.pdf and sub/report.doc drop out while a.zip
    // stays.
    fields[2] = "Y";
    fields[5] = "pdf,doc";
    QSet<QString> rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("files/a.zip")));
    EXPECT_FALSE(rows.contains(url("files/b.pdf")));
    EXPECT_FALSE(rows.contains(url("sub/report.doc")));

    // Words in the include box with its switch off have no effect.
    fields = PlainFields();
    fields[4] = "nothing-matches-this";
    rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("files/a.zip")));
    EXPECT_TRUE(rows.contains(url("files/b.pdf")));

    // Switched on, only URLs holding one of them are reported.
    fields[1] = "Y";
    fields[4] = "zip";
    rows = scan(url("index.html"), fields);
    EXPECT_TRUE(rows.contains(url("files/a.zip")));
    for (const QString &row : rows)
        EXPECT_TRUE(row.contains(QStringLiteral("zip"))) << row.toStdString();
}

TEST_F(ScanControlTest, StopAtOnce) {
    setSite(url("slow.html"), PlainFields());
    m_window->actions().actScanSite->trigger();
    // Stop is pressed while the slow page is still being held. The action and the cursor are reset
    // at once, and the status ends "stopped." with no rows.
    m_window->actions().actStopScan->trigger();
    EXPECT_FALSE(m_window->actions().actStopScan->isEnabled());
    EXPECT_FALSE(waitCursor());
    ASSERT_TRUE(waitUntilDone());
    // The scan did not finish, and the status does not say it did.
    EXPECT_EQ(m_window->statusText(0), "  0 links found, stopped.");
    EXPECT_TRUE(m_window->actions().actScanSite->isEnabled());
    EXPECT_TRUE(listed().isEmpty());

    // The next scan that runs to its end is done again.
    scan(url("index.html"), PlainFields());
    EXPECT_TRUE(m_window->statusText(0).endsWith(" links found, done."))
        << m_window->statusText(0).toStdString();
}

TEST_F(ScanControlTest, SecondScanReplacesTheRowsWhenItStarts) {
    QSet<QString> first = scan(url("index.html"), PlainFields());
    ASSERT_FALSE(first.isEmpty());
    // broken.html has no b.pdf, so its absence shows that the first scan's rows were cleared when
    // the second one started.
    first = scan(url("broken.html"), PlainFields());
    EXPECT_FALSE(first.contains(url("files/b.pdf")));
    EXPECT_TRUE(first.contains(url("files/a.zip")));
    EXPECT_EQ(m_window->scanStatus().linksFound(), first.size());
}

TEST_F(ScanControlTest, NoSiteSelected) {
    m_window->setSitesRows({SiteRow{url("index.html"), m_dir.path(), Settings(PlainFields()), {}}});
    m_window->lstSites()->clearSelection();
    m_window->memoErrorlog()->setPlainText(QStringLiteral("kept"));
    // The action is enabled by hand so that trigger reaches the handler's own selection check.
    m_window->actions().actScanSite->setEnabled(true);
    m_window->actions().actScanSite->trigger();
    ASSERT_EQ(m_prompts.size(), 1);
    EXPECT_EQ(m_prompts[0].kind, Prompts::Kind::Error);
    EXPECT_EQ(m_prompts[0].text, "No site is selected");
    // The Error Log keeps "kept", so the missing selection is caught before the log is reset for a
    // scan.
    EXPECT_EQ(m_window->memoErrorlog()->toPlainText(), "kept");
    EXPECT_FALSE(m_window->Scan1().Working());
}

TEST_F(ScanControlTest, DamagedDepthIsShownAndTheWindowStaysUsable) {
    QStringList fields = PlainFields();
    // A non-numeric depth makes the scan fail to start. The prompt names field 8 and the site's
    // URL, and the window goes back to idle.
    fields[7] = "deep";
    setSite(url("index.html"), fields);
    m_window->actions().actScanSite->trigger();
    ASSERT_EQ(m_prompts.size(), 1);
    EXPECT_EQ(m_prompts[0].kind, Prompts::Kind::StandardError);
    EXPECT_TRUE(m_prompts[0].text.contains("search depth (field 8)"));
    EXPECT_TRUE(m_prompts[0].text.contains(url("index.html")));
    EXPECT_FALSE(m_window->Scan1().Working());
    EXPECT_TRUE(m_window->actions().actScanSite->isEnabled());
    EXPECT_FALSE(m_window->actions().actStopScan->isEnabled());
    EXPECT_FALSE(waitCursor());
    // The single "Scan started" line shows that the log is started before the depth is read.
    EXPECT_EQ(errorLog().size(), 1); // only the "Scan started" line
}

// `linkharbor-cli scan --site 1` on the saved site reports the links the window lists.
TEST_F(ScanControlTest, CommandLineScanOfTheSavedSiteFindsTheSameLinks) {
    const QString cli = QStringLiteral(LH_BIN_DIR "/linkharbor-cli");
    if (!QFileInfo::exists(cli))
        GTEST_SKIP() << "linkharbor-cli is not built";
    QStringList fields = PlainFields();
    // Excluding pdf means the two sets match only if the command line applies the saved site's
    // keywords too.
    fields[2] = "Y";
    fields[5] = "pdf";
    const QString stored = m_host + QStringLiteral("/index.html");
    const QSet<QString> window = scan(stored, fields);
    ASSERT_FALSE(window.isEmpty());

    const QString sitesFile = m_dir.filePath(QStringLiteral("saved.dat"));
    // The window's rows, including the site stored without a scheme, are written to a separate
    // file for the command-line program to read.
    SaveSites(sitesFile, m_window->sitesRows());
    QProcess process;
    process.start(cli, {QStringLiteral("scan"), QStringLiteral("--site"), QStringLiteral("1"),
                        QStringLiteral("--file"), sitesFile});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QSet<QString> fromCli;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Each output line is one JSON object. The empty line after the last newline parses to an
        // empty object whose event is not "link", so it is skipped.
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event").toString() != "link")
            continue;
        const QString found = event.value("url").toString();
        // IsListedLink applies the window's listing rule (folders, other protocols) to the command
        // line's links, so both sides list the same kind of rows.
        if (IsListedLink(SplitUri(found), event.value("path").toString(),
                         event.value("pathWithFile").toString()))
            fromCli.insert(found);
    }
    EXPECT_EQ(fromCli, window);

    // The same by the site's URL.
    process.start(
        cli, {QStringLiteral("scan"), QStringLiteral("--site"), stored, QStringLiteral("--file"), sitesFile});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains(url("files/a.zip").toUtf8()));

    // A site that is not there is a bad argument.
    process.start(cli, {QStringLiteral("scan"), QStringLiteral("--site"), QStringLiteral("2"),
                        QStringLiteral("--file"), sitesFile});
    ASSERT_TRUE(process.waitForFinished(60000));
    // With one saved row, "1" names it and "2" is out of range, which the program reports with
    // exit code 2.
    EXPECT_EQ(process.exitCode(), 2);
}

} // namespace

// A site whose options stop it after one page: the status bar and the Error Log say which
// limit ended the scan. A new installation introduces itself as a current browser.
TEST(ScanControlLimits, APageLimitIsNamedInTheStatusBarAndTheErrorLog) {
    QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor")).clear();
    QTemporaryDir dir;
    LocalServer server;
    std::string agent;
    // The agent is written on a server thread and read only after the scan has ended.
    server.server().Get("/index.html", [&agent](const httplib::Request &req, httplib::Response &res) {
        agent = req.get_header_value("User-Agent");
        res.set_content("<a href=\"a.zip\">a</a><a href=\"next.html\">n</a>", "text/html");
    });
    Page(server.server(), "/next.html", "<a href=\"b.zip\">b</a>");
    server.start();
    Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
    TfrmMain window(nullptr, dir.filePath(QStringLiteral("sites.dat")));
    AttachScanFeatures(window);
    const QString site = QString::fromStdString(server.url("/index.html"));
    SiteOptions options;
    // With a limit of one page only index.html is fetched, so next.html is never followed.
    options.MaxPages = 1;
    StoreSiteOptions(site, options);
    window.setSitesRows({SiteRow{site, dir.path(), Settings(PlainFields()), {}}});
    window.selectSite(0);
    window.actions().actScanSite->trigger();
    QElapsedTimer timer;
    timer.start();
    // The wait needs both an idle engine and "stopped", because this ending is "... reached." and
    // waitUntilDone would not accept it.
    while ((window.Scan1().Working() || !window.statusText(0).contains("stopped")) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(window.statusText(0).endsWith(" links found, stopped: the page limit of 1 page was reached."))
        << window.statusText(0).toStdString();
    EXPECT_TRUE(
        window.memoErrorlog()->toPlainText().contains("Scan stopped: the page limit of 1 page was reached"))
        << window.memoErrorlog()->toPlainText().toStdString();
    EXPECT_EQ(QString::fromStdString(agent), BrowserAgent());
    Prompts::setHandler({});
}

// The queue limit of the Options tab reaches the engine; the links it left behind are
// counted once, at the end, in the status bar (which then does not say "done") and in
// the Error Log.
TEST(ScanControlLimits, TheQueueLimitIsNamedWithItsCountInTheStatusBarAndTheErrorLog) {
    QSettings(QStringLiteral("KV"), QStringLiteral("Linkharbor")).clear();
    QTemporaryDir dir;
    LocalServer server;
    server.server().Get("/index.html", [](const httplib::Request &, httplib::Response &res) {
        std::string html;
        // Thirty page links at depth 2 against a queue limit of 10 leave 30 − 10 = 20 links
        // unfollowed, the count the notice gives.
        for (int i = 1; i <= 30; ++i)
            html += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        res.set_content(html, "text/html");
    });
    server.server().Get(R"(/p(\d+)\.html)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<a href=\"f.zip\">f</a>", "text/html");
    });
    server.start();
    Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
    TfrmMain window(nullptr, dir.filePath(QStringLiteral("sites.dat")));
    AttachScanFeatures(window);
    auto *queueLimit = window.findChild<QSpinBox *>(QStringLiteral("spinQueueLimit"));
    ASSERT_NE(queueLimit, nullptr);
    queueLimit->setValue(10);
    const QString site = QString::fromStdString(server.url("/index.html"));
    window.setSitesRows(
        {SiteRow{site, dir.path(), Settings({"0", "N", "N", "", "", "", "0", "2", "", ""}), {}}});
    window.selectSite(0);
    window.actions().actScanSite->trigger();
    QElapsedTimer timer;
    timer.start();
    while ((window.Scan1().Working() || !window.statusText(0).endsWith(QStringLiteral("reached."))) &&
           timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString notice = QStringLiteral("20 links were not followed: the queue limit of 10 was reached");
    // The status joins the notice with "; " and does not say "done".
    EXPECT_EQ(window.statusText(0),
              QStringLiteral("  %1 links found; %2.").arg(window.scanStatus().linksFound()).arg(notice));
    // The notice is written to the Error Log exactly once, at the end, and not for each link left
    // behind.
    EXPECT_EQ(window.memoErrorlog()->toPlainText().count(notice), 1)
        << window.memoErrorlog()->toPlainText().toStdString();
    Prompts::setHandler({});
    // The window keeps its options when it goes away; the next tests must not scan with
    // room for ten.
    queueLimit->setValue(UserOptions().MaxQueueSize);
}

// While a scan runs, Scan Site stays off on every tab, whatever turns it on otherwise
// (a tab change, a site selected, the Site menu, a site deleted), and the scan's Error Log
// lines and figures stay; it comes back when the scan ends.
TEST_F(ScanControlTest, ScanSiteStaysOffOnEveryTabWhileAScanRuns) {
    // The slow site is row 0, so the scan is still running when row 1 is selected below.
    m_window->setSitesRows({SiteRow{url("slow.html"), m_dir.path(), Settings(PlainFields()), {}},
                            SiteRow{url("index.html"), m_dir.path(), Settings(PlainFields()), {}}});
    m_window->selectSite(0);
    m_window->actions().actScanSite->trigger();
    ASSERT_TRUE(m_window->Scan1().Working());
    const QString log = m_window->memoErrorlog()->toPlainText();
    QAction *scanSite = m_window->actions().actScanSite;
    // Every tab index from TabSites to TabErrorLog is visited, because each tab change could
    // recompute the action's state.
    for (int tab = TfrmMain::TabSites; tab <= TfrmMain::TabErrorLog; ++tab) {
        m_window->pages()->setCurrentIndex(tab);
        EXPECT_FALSE(scanSite->isEnabled()) << tab;
    }
    m_window->pages()->setCurrentIndex(TfrmMain::TabSites);
    m_window->selectSite(1);
    EXPECT_FALSE(scanSite->isEnabled());
    // Emitting aboutToShow by hand runs the menu's update code. If no such menu is found, this
    // check is skipped.
    if (QMenu *siteMenu = m_window->findChild<QMenu *>(QStringLiteral("mnuSites"))) {
        emit siteMenu->aboutToShow();
        EXPECT_FALSE(scanSite->isEnabled());
    }
    scanSite->trigger(); // a disabled action does nothing
    // The unchanged log shows that triggering the disabled action did nothing.
    EXPECT_EQ(m_window->memoErrorlog()->toPlainText(), log);
    ASSERT_TRUE(waitUntilDone());
    // After the scan ends, the next tab change turns Scan Site back on.
    m_window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    m_window->pages()->setCurrentIndex(TfrmMain::TabSites);
    EXPECT_TRUE(scanSite->isEnabled());
}
