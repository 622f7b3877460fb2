/*
 * Tests TSizeLookupThread, which takes URLs through add, counts them in pending() and asked(), and
 * must deliver each sizeKnown on the thread that owns the object. The fixture serves /N.zip with a
 * body of N bytes, and /held.zip, which holds its reply until m_release is set or about five
 * seconds pass. This lets a test keep a request in flight. The tests check that each URL is
 * reported once and that pending() counts down. They also check that cancelAll drops what is in
 * flight and blocks new adds until restart, and that destroying the object with a request running
 * returns.
 */
#include "download/sizelookupthread.h"

#include "support/localserver.h"
#include "support/rununtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

FetchProfile directOptions() {
    FetchProfile options;
    options.Proxy.Type = PROXY_DIRECT;
    options.TimeOut = 10;
    return options;
}

class SizeLookupThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The number in the path sets the body length: /3000.zip answers 3000 bytes.
        m_server.server().Get(R"(/(\d+)\.zip)", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(static_cast<size_t>(std::stoi(req.matches[1].str())), 'x'),
                            "application/zip");
        });
        m_server.server().Get("/held.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heldAsked;
            // Waits at most 1000 × 5 ms = 5 s.
            for (int i = 0; i < 1000 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("held", "application/zip");
        });
        m_server.start();
    }
    // Releases any held handler, so the server is not left waiting when the test ends.
    void TearDown() override { m_release = true; }

    QString url(const std::string &Path) const { return QString::fromStdString(m_server.url(Path)); }

    // Atomic because the handler sets and reads these while the test thread does too.
    std::atomic<bool> m_release{false};
    std::atomic<int> m_heldAsked{0};
    LocalServer m_server;
};

} // namespace

// Sizes come back to the caller's thread, once per URL, and pending() counts them down
// on that thread at every moment.
TEST_F(SizeLookupThreadTest, SizesComeBackOncePerUrlAndPendingCountsThemDown) {
    TSizeLookupThread sizes;
    QHash<QString, qint64> known;
    QList<int> pendings;
    QObject::connect(&sizes, &TSizeLookupThread::sizeKnown, [&](const QString &Url, qint64 Size) {
        EXPECT_EQ(QThread::currentThread(), sizes.thread());
        known.insert(Url, Size);
    });
    QObject::connect(&sizes, &TSizeLookupThread::pendingChanged, [&](int Pending) { pendings << Pending; });
    sizes.restart(directOptions());
    for (int n : {10, 200, 3000})
        sizes.add(url("/" + std::to_string(n) + ".zip"));
    // A repeated URL is not counted again: pending() and asked() stay at 4.
    sizes.add(url("/10.zip")); // asked once
    // Counted and reported like the others, with -1 as its size.
    sizes.add(QStringLiteral("mailto:someone@example.com"));
    EXPECT_EQ(sizes.pending(), 4);
    EXPECT_EQ(sizes.asked(), 4);
    ASSERT_TRUE(RunUntil([&] { return sizes.pending() == 0; }, 10));
    EXPECT_EQ(known.size(), 4);
    EXPECT_EQ(known.value(url("/10.zip")), 10);
    EXPECT_EQ(known.value(url("/200.zip")), 200);
    EXPECT_EQ(known.value(url("/3000.zip")), 3000);
    EXPECT_EQ(known.value(QStringLiteral("mailto:someone@example.com")), -1);
    // The first reported count is 1, so counting starts with the first add.
    EXPECT_EQ(pendings.first(), 1);
    EXPECT_EQ(pendings.last(), 0);
}

// Stop Scan: the request in flight ends, nothing more is reported, and later links are
// not asked for until the next scan; leaving with a request in flight does not hang.
TEST_F(SizeLookupThreadTest, CancelAllEndsTheRequestsAndDropsWhatIsOnItsWay) {
    TSizeLookupThread sizes;
    int reports = 0;
    QObject::connect(&sizes, &TSizeLookupThread::sizeKnown, [&] { ++reports; });
    sizes.restart(directOptions());
    sizes.add(url("/held.zip"));
    // Waits until the server holds the request and the object counts it as in flight.
    ASSERT_TRUE(RunUntil([&] { return m_heldAsked == 1 && sizes.requestsInFlight() == 1; }, 10));
    sizes.cancelAll();
    EXPECT_EQ(sizes.pending(), 0);
    EXPECT_EQ(sizes.requestsInFlight(), 0);
    sizes.add(url("/5.zip"));
    EXPECT_EQ(sizes.pending(), 0);
    m_release = true;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Releasing the held reply after cancelAll produced no report.
    EXPECT_EQ(reports, 0);

    sizes.restart(directOptions());
    sizes.add(url("/5.zip"));
    ASSERT_TRUE(RunUntil([&] { return sizes.pending() == 0; }, 10));
    EXPECT_EQ(reports, 1);

    // Held replies block again for the destruction check below.
    m_release = false;
    auto leaving = std::make_unique<TSizeLookupThread>();
    leaving->restart(directOptions());
    leaving->add(url("/held.zip"));
    ASSERT_TRUE(RunUntil([&] { return leaving->requestsInFlight() == 1; }, 10));
    // Destroys the object while the held request is still running. The test passes only if this
    // returns; TearDown then releases the handler.
    leaving.reset();
}
