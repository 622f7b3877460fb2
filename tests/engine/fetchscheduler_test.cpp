// The scheduler's tick without any fetch: the end of a scan and the queue order.
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/scanstate.h"
#include "engine/httpscan.h"

#include <gtest/gtest.h>

namespace {

TEST(FetchScheduler, ScanEndsOnTheFirstQuietTick) {
    THttpScan scan;
    TFetchScheduler &fetcher = *scan.Impl().Fetcher;
    int finishedAt = 0;
    int tick = 0;
    fetcher.ScanFinished = [&] { finishedAt = tick; };
    std::vector<std::string> stats;
    fetcher.Statistics = [&](int a, int b, int c, int d, int e, int f) {
        stats.push_back(std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) +
                        std::to_string(e) + std::to_string(f));
    };
    fetcher.Working = true;
    for (tick = 1; tick <= 20 && finishedAt == 0; ++tick)
        fetcher.Tick();
    // Tick 1 reports the statistics (a change); tick 2 finds nothing to do and nothing new.
    EXPECT_EQ(finishedAt, 2);
    EXPECT_EQ(stats, std::vector<std::string>{"000000"});
    EXPECT_EQ(fetcher.Slots.size(), 6u);
}

TEST(FetchScheduler, EnqueueStartsAScanOnlyOnceAndIsIgnoredWhileStopping) {
    THttpScan scan;
    TFetchScheduler &fetcher = *scan.Impl().Fetcher;
    std::vector<std::string> events;
    scan.OnUpdatedStats = [&](THttpScan &, int, int, int, int, int, int) { events.push_back("stats"); };
    scan.OnWorking = [&](THttpScan &, bool w) { events.push_back(w ? "working 1" : "working 0"); };
    fetcher.Enqueue("http://a.example/", "", 0, ' ', 0, 1);
    fetcher.Enqueue("http://b.example/", "", 0, ' ', 0, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"stats", "working 1"}));
    EXPECT_EQ(fetcher.QueueCount(), 2);
    fetcher.StopRequested = true;
    fetcher.Enqueue("http://c.example/", "", 0, ' ', 0, 1);
    EXPECT_EQ(fetcher.QueueCount(), 2);
    fetcher.StopRequested = false;
    fetcher.Queue.Clear();
    fetcher.SetWorking(false);
}

TEST(FetchScheduler, LeavesFirstTakesTheDeepestOldestEntry) {
    THttpScan scan;
    TFetchScheduler &fetcher = *scan.Impl().Fetcher;
    fetcher.ConcurrentDownloads = 1;
    fetcher.Working = true;
    fetcher.StopRequested = false;
    // Entries that do not crack are taken and dropped by dispatch, one per tick, which
    // shows the order without fetching anything.
    fetcher.Queue.Append("bad-1", 0, 0, 1, ' ', "");
    fetcher.Queue.Append("bad-3a", 0, 0, 3, ' ', "");
    fetcher.Queue.Append("bad-2", 0, 0, 2, ' ', "");
    fetcher.Queue.Append("bad-3b", 0, 0, 3, ' ', "");
    std::vector<std::string> order;
    fetcher.Log = [&](const std::string &m) {
        order.push_back(m.substr(std::string("starting download for ").size()));
    };
    fetcher.LeavesFirst = true;
    // Each tick dispatches the single slot twice (row and walk); both take an entry.
    while (fetcher.QueueCount() > 0)
        fetcher.Tick();
    EXPECT_EQ(order, (std::vector<std::string>{"bad-3a", "bad-3b", "bad-2", "bad-1"}));
    fetcher.Working = false;
}

} // namespace
