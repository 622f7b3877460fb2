// The Error Log holds the records of a scan and of the downloads after it: a download adds
// its own record below the scan's lines, so that the status bar never points at lines
// that are gone.
#include "app/downloadcontrol.h"
#include "app/linksfilter.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "download/downloadrun.h"
#include "engine/httpscan.h"
#include "sites/siterecord.h"

#include "support/localserver.h"
#include "support/rununtil.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto &s = server.server();
        s.Get("/index.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<a href=\"files/a.zip\">a</a> <a href=\"missing.html\">gone</a>", "text/html");
        });
        s.Get("/files/a.zip", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("zip", "application/zip");
        });
        // Held until the test lets go.
        s.Get("/held.zip", [this](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(5ms);
            res.set_content("held", "application/zip");
        });
        server.start();
        Prompts::setHandler([this](const Prompts::Request &) {
            Prompts::Answer answer;
            answer.path = dir.path(); // the Download List's folder
            return answer;
        });
        window = std::make_unique<TfrmMain>(nullptr, dir.filePath("sites.dat"));
        window->findChild<QSpinBox *>(QStringLiteral("spinParallel"))->setValue(1);
        window->txtListFolder()->clear(); // asked for, whatever an earlier window kept
        // All files, all links, depth 3.
        const QString settings =
            QStringList{"0", "N", "N", "", "", "", "0", "3", "", ""}.join(SiteFieldSeparator);
        window->setSitesRows({{url("/index.html"), dir.path(), settings, {}}});
        window->selectSite(0);
    }
    void TearDown() override {
        release = true;
        window.reset();
        Prompts::setHandler({});
    }

    QString url(const std::string &path) const { return QString::fromStdString(server.url(path)); }
    QStringList log() const { return window->memoErrorlog()->toPlainText().split(u'\n'); }
    TDownloadRun &run() { return window->findChild<DownloadControl *>()->run(); }
    void scan() {
        window->pages()->setCurrentIndex(TfrmMain::TabSites);
        window->actions().actScanSite->trigger();
    }
    // The engine is done and the window wrote the scan's end.
    bool scanEnded() { return !window->Scan1().Working() && window->statusText(0).endsWith('.'); }
    void downloadCheckedLink() {
        auto *links = linksModelOf(*window->lstLinks());
        const int row = links->rowOf(url("/files/a.zip"));
        ASSERT_GE(row, 0);
        links->setData(links->index(row, 0), Qt::Checked, Qt::CheckStateRole);
        window->pages()->setCurrentIndex(TfrmMain::TabLinksFound);
        window->actions().actDownload->trigger();
        ASSERT_TRUE(RunUntil([this] { return !run().Running(); }));
    }

    QTemporaryDir dir;
    LocalServer server;
    std::atomic<bool> release{false};
    std::unique_ptr<TfrmMain> window;
};

TEST_F(ErrorLogTest, ADownloadKeepsTheScansLinesAndAddsItsOwnRecord) {
    scan();
    ASSERT_TRUE(RunUntil([this] { return scanEnded(); }));
    const QStringList scanLines = log();
    ASSERT_EQ(scanLines.size(), 2) << scanLines.join('\n').toStdString();
    EXPECT_EQ(scanLines[1], "Error scanning " + url("/missing.html") + " - 404 Not Found");
    EXPECT_TRUE(window->statusText(0).endsWith("1 error (see Error Log)."))
        << window->statusText(0).toStdString();

    // Two runs, each with its heading under what was there.
    for (int runs = 1; runs <= 2; ++runs) {
        downloadCheckedLink();
        const QStringList lines = log();
        ASSERT_EQ(lines.size(), 2 + 2 * runs) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(0, 2), scanLines);
        EXPECT_TRUE(lines[2 * runs].startsWith("Download started ")) << lines[2 * runs].toStdString();
        EXPECT_EQ(lines[2 * runs + 1], "No errors");
    }
    // The scan's status still points at its line, which is still there.
    EXPECT_TRUE(window->statusText(0).endsWith("1 error (see Error Log)."));
    EXPECT_EQ(window->statusText(1), " Completed download of selected links");
}

// A scan started while a download runs starts no new log over the download's lines: the
// download's end text will point at them.
TEST_F(ErrorLogTest, AScanBesideARunningDownloadKeepsTheDownloadsLines) {
    window->pages()->setCurrentIndex(TfrmMain::TabDownloadList);
    window->memoDownloadList()->setPlainText(url("/gone.zip") + "\n" + url("/held.zip"));
    window->actions().actDownload->trigger();
    const QString failed = "Error downloading " + url("/gone.zip") + " - 404 Not Found";
    ASSERT_TRUE(RunUntil([&] { return log().contains(failed); }));

    scan();
    ASSERT_TRUE(RunUntil([this] { return scanEnded(); }));
    release = true;
    ASSERT_TRUE(RunUntil([this] { return !run().Running(); }));

    const QStringList lines = log();
    ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Download started "));
    EXPECT_EQ(lines[1], failed);
    EXPECT_TRUE(lines[2].startsWith("Scan started ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Error scanning " + url("/missing.html") + " - 404 Not Found"));
    EXPECT_EQ(window->statusText(1), " Download finished: 1 of 2 files, 1 failed (see Error Log)");
}

} // namespace
