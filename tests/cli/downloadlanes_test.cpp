#include "cli/downloadlanes.h"

#include "support/localserver.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(PlanLanes, OneLaneUnlessSeveralHostsThreadsAndDownloadsAllowMore) {
    const QStringList oneHost = {"http://a.example/1", "http://a.example/2", "http://a.example/3"};
    const QStringList twoHosts = {"http://a.example/1", "http://b.example/1", "http://a.example/2"};
    struct Case {
        const char *name;
        QStringList lines;
        int parallel, threads;
    };
    const Case cases[] = {
        {"one host", oneHost, 4, 2},
        {"one download at a time", twoHosts, 1, 2},
        {"one thread", twoHosts, 4, 1},
        // Comments and short lines are no hosts.
        {"comments",
         {"# http://b.example/x", "Links from: http://c.example/", "ab", "http://a.example/1"},
         4,
         2},
        // One host folder: a scheme-less line goes into the same folder as the URL.
        {"one folder", {"http://a.example/1", "a.example/2"}, 4, 2},
    };
    for (const Case &c : cases) {
        const LanePlan plan = PlanLanes(c.lines, TargetMode::DownloadList, c.parallel, c.threads);
        ASSERT_EQ(plan.Lines.size(), 1u) << c.name;
        EXPECT_EQ(plan.Lines[0], c.lines) << c.name;
        EXPECT_EQ(plan.Parallel, std::vector<int>{c.parallel}) << c.name;
    }
}

TEST(PlanLanes, HostsStayTogetherInListOrderAndShareTheDownloads) {
    const QStringList lines = {"http://a.example/1", "http://b.example/1",  " http://a.example/2 ",
                               "# comment",          "https://a.example/3", "http://c.example/1",
                               "http://b.example/2"};
    const LanePlan plan = PlanLanes(lines, TargetMode::DownloadList, 3, 2);
    ASSERT_EQ(plan.Lines.size(), 2u);
    // a.example (three lines, http and https) first; b.example and c.example fill the other lane.
    EXPECT_EQ(plan.Lines[0],
              QStringList({"http://a.example/1", " http://a.example/2 ", "https://a.example/3"}));
    EXPECT_EQ(plan.Lines[1], QStringList({"http://b.example/1", "http://c.example/1", "http://b.example/2"}));
    EXPECT_EQ(plan.Parallel, std::vector<int>({2, 1}));

    // No more lanes than groups of hosts, however many threads.
    EXPECT_EQ(PlanLanes(lines, TargetMode::DownloadList, 6, 8).Lines.size(), 3u);
    EXPECT_EQ(PlanLanes(lines, TargetMode::DownloadList, 6, 8).Parallel, std::vector<int>({2, 2, 2}));
}

TEST(CombineRunFigures, AddsLanesUpAsOneRun) {
    RunFigures a, b;
    a.Total = 10, a.Completed = 4, a.Failed = 1, a.Bytes = 400, a.TotalBytes = 1000, a.Speed = 100;
    a.Percent = 40, a.SecondsLeft = 6;
    b.Total = 30, b.Completed = 30, b.Bytes = 3000, b.TotalBytes = 3000, b.Speed = 300, b.Percent = 100;
    RunFigures all = CombineRunFigures({a, b});
    EXPECT_EQ(all.Total, 40);
    EXPECT_EQ(all.Completed, 34);
    EXPECT_EQ(all.Failed, 1);
    EXPECT_EQ(all.Bytes, 3400);
    EXPECT_EQ(all.TotalBytes, 4000);
    EXPECT_EQ(all.Percent, 82); // 85 % of the bytes, of 39 of the 40 files: one failed
    EXPECT_DOUBLE_EQ(all.Speed, 400);
    EXPECT_EQ(all.SecondsLeft, 1); // 600 bytes left at 400 a second

    // A lane whose total is unknown: no total, the percentage by items.
    b.TotalBytes = -1;
    all = CombineRunFigures({a, b});
    EXPECT_EQ(all.TotalBytes, -1);
    EXPECT_EQ(all.Percent, (40 * 10 + 100 * 30) / 40);
    EXPECT_EQ(all.SecondsLeft, 6);

    // A lane whose speed is not known yet adds none; with none known, none is.
    RunFigures settling = b;
    settling.Speed = -1;
    EXPECT_DOUBLE_EQ(CombineRunFigures({a, settling}).Speed, 100);
    a.Speed = -1;
    EXPECT_LT(CombineRunFigures({a, settling}).Speed, 0);
    a.Speed = 100;

    // Stopped lanes at their end: counted apart from the failed, and a lane whose stopped
    // file had every byte keeps the run short of 100 % though the bytes add up.
    a.Completed = 9, a.Failed = 0, a.Stopped = 1, a.Bytes = 1000, a.Percent = 99, a.SecondsLeft = -1;
    b.TotalBytes = 3000, b.Stopped = 0;
    all = CombineRunFigures({a, b});
    EXPECT_EQ(all.Stopped, 1);
    EXPECT_EQ(all.Failed, 0);
    EXPECT_EQ(all.Bytes, all.TotalBytes);
    EXPECT_EQ(all.Percent, 99);
    EXPECT_EQ(all.SecondsLeft, -1) << "lanes that are over have no time left";
}

// Two lanes on their threads, in this process: what they tell comes here as one run's.
TEST(DownloadLanes, TwoHostsOnTwoThreadsTellAsOneRun) {
    LocalServer one, two("127.0.0.2");
    for (LocalServer *server : {&one, &two}) {
        server->server().Get(R"(/f(\d+)\.txt)", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("file " + req.matches[1].str(), "text/plain");
        });
        server->start();
    }
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << QString::fromStdString((i % 2 ? one : two).url("/f" + std::to_string(i) + ".txt"));
    lines << QString::fromStdString(one.url("/missing.zip"));
    const LanePlan plan = PlanLanes(lines, TargetMode::DownloadList, 4, 2);
    ASSERT_EQ(plan.Lines.size(), 2u);

    QTemporaryDir out;
    TDownloadLanes lanes(plan, out.path(), TargetMode::DownloadList, {}, DownloadSettings());
    QStringList log, progress;
    RunFigures last;
    QObject::connect(&lanes, &TDownloadLanes::LogLine, [&](const QString &Line) { log << Line; });
    QObject::connect(&lanes, &TDownloadLanes::Progress, [&](const QString &Text) { progress << Text; });
    QObject::connect(&lanes, &TDownloadLanes::FiguresChanged,
                     [&](const RunFigures &Figures) { last = Figures; });
    QEventLoop loop;
    QObject::connect(&lanes, &TDownloadLanes::RunningChanged, &loop, [&](bool Running) {
        if (!Running)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    lanes.Start();
    loop.exec();

    EXPECT_FALSE(lanes.Running());
    EXPECT_FALSE(lanes.Stopped());
    EXPECT_EQ(lanes.ErrorCount(), 1);
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("Download started "));
    EXPECT_EQ(log[1], "Error downloading " + lines.last() + " - 404 Not Found");
    EXPECT_EQ(progress, QStringList{" Download finished: 20 of 21 files, 1 failed (see Error Log)"});
    EXPECT_EQ(last.Total, 21);
    EXPECT_EQ(last.Completed, 20);
    EXPECT_EQ(last.Failed, 1);
    for (int i = 0; i < 20; ++i) {
        QFile file(out.path() + "/" + QString::fromStdString((i % 2 ? one : two).folder()) +
                   QString("/f%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), "file " + QByteArray::number(i));
    }
}

} // namespace
