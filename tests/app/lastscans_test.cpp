// The last scan of each site, kept by the real window against a local server: saved when
// a scan ends and when the window closes, shown again when the site is selected, replaced
// by a new scan; a damaged store and a full disk.
#include "app/lastscans.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/scancontrol.h"
#include "download/downloadrun.h"
#include "download/sizelookupthread.h"
#include "engine/httpscan.h"
#include "sites/scanstore.h"
#include "sites/siterecord.h"
#include "sites/userdata.h"

#include "app/apptestsupport.h"
#include "support/localserver.h"
#include "support/rununtil.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QString Settings() {
    return QStringList{"0", "N", "N", "", "", "", "0", "3", "", ""}.join(SiteFieldSeparator);
}

// Two sites on one server: /a/ lists four files and a page with a fifth, six rows in all
// (one file is missing, so that its download fails); /b/ lists one file. /a/ can be made to list
// only one file, and /b/ can be held, to keep a scan running.
class LastScansTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        removeStore();
        httplib::Server &s = server.server();
        s.Get("/a/index.html", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(mutex);
            res.set_content(pageA, "text/html");
        });
        s.Get("/a/sub/page.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<a href=\"d.txt\">d</a>", "text/html");
        });
        s.Get("/b/index.html", [this](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 4000 && holdB; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("<a href=\"only.zip\">only</a>", "text/html");
        });
        s.Get(R"(/(a|b)/.*\.(zip|pdf|gz|txt))", [](const httplib::Request &req, httplib::Response &res) {
            if (req.path.find("missing") != std::string::npos) {
                res.status = 404;
                return;
            }
            res.set_content(std::string(100 + req.path.size(), 'x'), "application/octet-stream");
        });
        server.start();
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
    }
    void TearDown() override {
        holdB = false;
        window.reset();
        removeStore();
        WindowTest::TearDown();
    }
    static void removeStore() {
        const QString path = ScanStorePath();
        for (const QString &name : QDir(QFileInfo(path).path()).entryList({"last-scans.db*"}, QDir::Files))
            QFile::remove(QFileInfo(path).path() + "/" + name);
    }

    QString site(const char *Path) const { return QString::fromStdString(server.url(Path)); }
    void openWindow() {
        window = std::make_unique<TfrmMain>(nullptr, sitesFile);
        window->findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(true);
    }
    void closeWindow() {
        window->close();
        window.reset();
        SetApplicationShuttingDown(false);
    }
    LinksModel &model() { return window->findChild<ScanControl *>()->linksModel(); }
    TSizeLookupThread &sizes() { return *window->findChild<TSizeLookupThread *>(QStringLiteral("SizeLookups")); }
    int findRow(const QString &Url) { return model().rowOf(Url); }
    // Scans the site at Row to its end, sizes included.
    void scan(int Row) {
        window->selectSite(Row);
        window->pages()->setCurrentIndex(TfrmMain::TabSites);
        window->actions().actScanSite->trigger();
        ASSERT_TRUE(RunUntil([this] { return !window->Scan1().Working() && sizes().pending() == 0; }, 30));
    }
    QString label() const { return window->findChild<QLabel *>(QStringLiteral("lblLinkSiteName"))->text(); }
    QString errorLog() const { return window->memoErrorlog()->toPlainText(); }
    QStringList urls() {
        QStringList list;
        for (const LinksModel::RowData &row : model().rowsData())
            list << row.Url;
        return list;
    }

    LocalServer server;
    std::mutex mutex;
    std::string pageA =
        "<a href=\"files/a.zip\">a</a><a href=\"files/b.pdf\">b</a><a href=\"files/c.gz\">c</a>"
        "<a href=\"files/missing.zip\">m</a><a href=\"sub/page.html\">p</a>";
    std::atomic<bool> holdB{false};
    QString out;
    std::unique_ptr<TfrmMain> window;
};

// After a scan, with sizes, check marks, a download that worked and one that failed and
// the list sorted, closing and opening the window shows the same rows in the same order,
// the page each was found on and the time of the scan; downloads go to the site's folder.
TEST_F(LastScansTest, TheRowsComeBackAfterARestartWithCheckMarksAndStates) {
    SaveSites(sitesFile, {SiteRow{site("/a/index.html"), out, Settings(), {}}});
    openWindow();
    scan(0);
    ASSERT_EQ(model().rowCount(), 6) << urls().join(' ').toStdString();
    for (const char *file : {"/a/files/a.zip", "/a/files/missing.zip"})
        model().setData(model().index(findRow(site(file)), 0), Qt::Checked, Qt::CheckStateRole);
    window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    window->actions().actDownload->trigger();
    TDownloadRun &run = *window->findChild<TDownloadRun *>();
    ASSERT_TRUE(RunUntil([&] { return !run.Running(); }, 30));
    EXPECT_EQ(model().state(findRow(site("/a/files/a.zip"))).text(), "done");
    EXPECT_EQ(model().state(findRow(site("/a/files/missing.zip"))).text(), "failed: 404 Not Found");
    window->lstLinks()->header()->setSortIndicator(LinksModel::UrlColumn, Qt::DescendingOrder);
    const std::vector<LinksModel::RowData> before = model().rowsData();
    closeWindow();

    openWindow(); // selects the first site, as every start does
    const std::vector<LinksModel::RowData> after = model().rowsData();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(before[i].Url.toStdString());
        EXPECT_EQ(after[i].Url, before[i].Url);
        EXPECT_EQ(after[i].Type, before[i].Type);
        EXPECT_EQ(after[i].SizeText, before[i].SizeText);
        EXPECT_EQ(after[i].Size, before[i].Size);
        EXPECT_EQ(after[i].Checked, before[i].Checked);
        EXPECT_EQ(after[i].State, before[i].State);
        EXPECT_EQ(after[i].LinkType, before[i].LinkType);
        EXPECT_EQ(after[i].From, before[i].From);
    }
    EXPECT_EQ(after[findRow(site("/a/files/a.zip"))].Size, 100 + 14) << "the sizes were looked up";
    EXPECT_EQ(after[findRow(site("/a/sub/d.txt"))].From, site("/a/sub/page.html"));
    EXPECT_EQ(after[findRow(site("/a/files/a.zip"))].LinkType, "zip");
    EXPECT_TRUE(label().startsWith("Links from: " + site("/a/index.html") + " (scanned "))
        << label().toStdString();
    EXPECT_EQ(window->LinksSiteUrl, site("/a/index.html"));
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
}

// Selecting a site shows its own last scan; the list is not taken from a scan that is
// still filling it; a new scan replaces the rows kept, also for the store linkharbor-cli
// reads.
TEST_F(LastScansTest, EachSiteShowsItsOwnScanAndANewScanReplacesIt) {
    SaveSites(sitesFile, {SiteRow{site("/a/index.html"), out, Settings(), {}},
                          SiteRow{site("/b/index.html"), out, Settings(), {}}});
    openWindow();
    scan(0);
    ASSERT_EQ(model().rowCount(), 6);

    holdB = true;
    window->selectSite(1);
    window->pages()->setCurrentIndex(TfrmMain::TabSites);
    window->actions().actScanSite->trigger();
    ASSERT_TRUE(window->Scan1().Working());
    window->selectSite(0); // the scan of b is filling the list: it stays
    EXPECT_EQ(window->LinksSiteUrl, site("/b/index.html"));
    holdB = false;
    ASSERT_TRUE(RunUntil([this] { return !window->Scan1().Working() && sizes().pending() == 0; }, 30));
    EXPECT_EQ(urls(), QStringList{site("/b/only.zip")});

    window->selectSite(1);
    window->selectSite(0);
    EXPECT_EQ(model().rowCount(), 6);
    EXPECT_TRUE(label().startsWith("Links from: " + site("/a/index.html") + " (scanned "));
    window->selectSite(1);
    EXPECT_EQ(urls(), QStringList{site("/b/only.zip")});

    {
        std::lock_guard<std::mutex> lock(mutex);
        pageA = "<a href=\"files/c.gz\">c</a>";
    }
    scan(0);
    window->selectSite(1);
    window->selectSite(0);
    EXPECT_EQ(urls(), QStringList{site("/a/files/c.gz")});
    const ScanStore reader(ScanStorePath(), ScanStore::Access::ReadOnly);
    const std::optional<SavedScan> saved = reader.load(site("/a/index.html"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Links.size(), 1u);
    EXPECT_EQ(saved->Links[0].Url, site("/a/files/c.gz"));
}

// A store that is not a database: the window starts with an empty one, keeps the old file
// aside and says so in the Error Log and the status bar; the new store keeps scans.
TEST_F(LastScansTest, ADamagedStoreIsKeptAsideAndTheWindowSaysSo) {
    QDir().mkpath(UserDataFolder());
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(100);
    {
        QFile f(ScanStorePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    SaveSites(sitesFile, {SiteRow{site("/a/index.html"), out, Settings(), {}}});
    openWindow();
    const QString kept = ScanStorePath() + ".damaged";
    EXPECT_TRUE(errorLog().contains("was damaged (it is not an SQLite database)"))
        << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains(kept)) << errorLog().toStdString();
    EXPECT_TRUE(window->statusMessage().contains(kept));
    EXPECT_EQ(model().rowCount(), 0);
    QFile copy(kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbage);

    scan(0);
    closeWindow();
    openWindow();
    EXPECT_EQ(model().rowCount(), 6);
    EXPECT_FALSE(errorLog().contains("damaged"));
}

// The user's data folder on a small tmpfs that is then filled: the save at closing fails
// with a line that names the cause, and the scan saved before is still the one shown.
TEST_F(LastScansTest, AFullDiskFailsTheSaveWithALineAndKeepsTheScanBefore) {
    const QString folder = UserDataFolder();
    QDir().mkpath(folder);
    if (geteuid() != 0 || mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here; the store's own test covers a full disk";
    struct Unmount {
        QString folder;
        ~Unmount() { umount2(folder.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{folder};

    SaveSites(sitesFile, {SiteRow{site("/a/index.html"), out, Settings(), {}}});
    openWindow();
    scan(0);
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    model().setData(model().index(0, 0), Qt::Checked, Qt::CheckStateRole);
    window->close();
    EXPECT_TRUE(errorLog().contains("was not saved")) << errorLog().toStdString();
    EXPECT_TRUE(errorLog().contains("the disk is full")) << errorLog().toStdString();
    window.reset();
    SetApplicationShuttingDown(false);
    QFile::remove(folder + "/filler");

    openWindow();
    ASSERT_EQ(model().rowCount(), 6);
    for (const LinksModel::RowData &row : model().rowsData())
        EXPECT_FALSE(row.Checked) << row.Url.toStdString();
    window.reset();
}

} // namespace
