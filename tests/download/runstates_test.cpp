// What a run says of its items: stopped is not failed, and each list has its own states.
#include "download/runfixture.h"
#include "support/localserver.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(RunTexts, EndTextCountsStoppedApartFromFailed) {
    struct Case {
        bool stopped;
        int completed, total, failed, stoppedItems;
        const char *text;
    };
    const Case cases[] = {
        {false, 2, 2, 0, 0, " Completed download of selected links"},
        {false, 7, 10, 3, 0, " Download finished: 7 of 10 files, 3 failed (see Error Log)"},
        {true, 25, 27, 0, 2, " Download stopped: 25 of 27 files, 2 stopped"},
        // The Error Log is pointed at for the failures; the stopped ones are no errors.
        {true, 20, 27, 5, 2, " Download stopped: 20 of 27 files, 2 stopped, 5 failed (see Error Log)"},
        // Stopped between two files: nothing in flight, the rest dropped.
        {true, 3, 10, 0, 0, " Download stopped: 3 of 10 files"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDownloadRun::EndText(c.stopped, c.completed, c.total, c.failed, c.stoppedItems), c.text);

    RunFigures figures;
    figures.Total = 28, figures.Completed = 25, figures.Stopped = 2, figures.Failed = 1;
    figures.Percent = 93, figures.Bytes = 465, figures.TotalBytes = 500;
    // No speed and no time left until they are known.
    EXPECT_EQ(FormatRunFigures(figures), "93 %, 465 bytes of 500 bytes, 25 of 28 files, 2 stopped, 1 failed");
    figures.Speed = 2'100'000, figures.SecondsLeft = 75;
    EXPECT_EQ(FormatRunFigures(figures),
              "93 %, 465 bytes of 500 bytes, 2.10 MB/s, 1:15 left, 25 of 28 files, 2 stopped, 1 failed");
}

// Stop with one item failed and one in flight: the failure is an error, the stopped item
// is not, and the end text and figures count them apart.
TEST_F(RunFixture, StoppedAndFailedItemsAreCountedApart) {
    std::atomic<bool> release{false};
    LocalServer server;
    server.server().Get("/slow.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(1000000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     for (int i = 0; offset > 0 && i < 500 && !release; ++i)
                                         std::this_thread::sleep_for(10ms);
                                     sink.write(std::string(1000, 's').data(), 1000);
                                     return !release;
                                 });
    });
    server.server().Get("/missing.zip", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    server.start();
    const QString slow = qs(server.url("/slow.bin")), missing = qs(server.url("/missing.zip"));
    QObject::connect(&run, &TDownloadRun::StateChanged,
                     [&](TDownloadRun::ItemSource, const QString &url, const ItemState &state) {
                         if (url == missing && state.State == DownloadState::Failed)
                             QTimer::singleShot(200, &run, [&] { run.Stop(); });
                     });
    run.setParallel(2);
    list({slow, missing});
    release = true;

    const qint64 kept = QFileInfo(outPath(qs(server.folder()) + "/slow.bin.part")).size();
    EXPECT_GE(kept, 1000);
    EXPECT_EQ(log.mid(1), QStringList({"Error downloading " + missing + " - 404 Not Found",
                                       "Stopped " + slow + QString(" - %1 bytes kept for resume").arg(kept)}))
        << "no \"No errors\" after a failure";
    EXPECT_EQ(progress.last(), " Download stopped: 0 of 2 files, 1 stopped, 1 failed (see Error Log)");
    EXPECT_EQ(states[slow].last(), "stopped");
    EXPECT_EQ(states[missing].last(), "failed: 404 Not Found");
    EXPECT_EQ(run.ErrorCount(), 1);
    EXPECT_EQ(run.StoppedItems(), 1);
    EXPECT_EQ(lastFigures.Failed, 1);
    EXPECT_EQ(lastFigures.Stopped, 1);
    EXPECT_LT(lastFigures.Percent, 100);
    EXPECT_TRUE(FormatRunFigures(lastFigures).endsWith("0 of 2 files, 1 stopped, 1 failed"))
        << FormatRunFigures(lastFigures).toStdString();
}

// One URL in both lists of one run, into two folders: each item's states name its own
// list, so that the window can keep the Download List's away from the Links Found rows.
TEST_F(RunFixture, EachListsItemsTellTheirOwnStates) {
    LocalServer server;
    server.server().Get("/f.zip", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(50ms);
        res.set_content("zip", "application/zip");
    });
    server.start();
    const QString url = qs(server.url("/f.zip"));
    QTemporaryDir listFolder;
    QList<std::pair<TDownloadRun::ItemSource, QString>> seen;
    QObject::connect(&run, &TDownloadRun::StateChanged,
                     [&](TDownloadRun::ItemSource source, const QString &, const ItemState &state) {
                         seen.append({source, state.text()});
                     });
    EXPECT_EQ(run.RunLinks({url}, out.path(), {}), TDownloadRun::Result::Started);
    EXPECT_EQ(run.RunList({url}, listFolder.path()), TDownloadRun::Result::Appended);
    finish();

    using Source = TDownloadRun::ItemSource;
    QStringList links, list;
    for (const auto &[source, text] : seen)
        (source == Source::LinksFound ? links : list) << text;
    for (const QStringList &states : {links, list}) {
        ASSERT_GE(states.size(), 3) << states.join(',').toStdString();
        EXPECT_EQ(states.first(), "queued");
        EXPECT_EQ(states[1], "downloading 0 %");
        EXPECT_EQ(states.last(), "done");
    }
    EXPECT_EQ(readFile(outPath(qs(server.folder()) + "/f.zip")), "zip");
    EXPECT_EQ(readFile(listFolder.path() + "/" + qs(server.folder()) + "/f.zip"), "zip");
}

} // namespace
