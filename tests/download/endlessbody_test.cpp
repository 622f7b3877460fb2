// Stop Download while a server floods the run with an endless body, as fast as it can:
// the run ends, and what arrived stays as a part.
#include "download/runfixture.h"
#include "net/rawserver.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST_F(RunFixture, StopEndsARunDuringAnEndlessFlood) {
    std::atomic<long long> sent{0};
    RawServer flood([&](int socket, const std::string &) {
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nETag: \"endless\"\r\nConnection: close\r\n\r\n");
        const std::string block(256 * 1024, 'f');
        ssize_t n = 0;
        while ((n = ::send(socket, block.data(), block.size(), MSG_NOSIGNAL)) > 0)
            sent += n;
    });
    const QString url = qs(flood.url("/endless.bin"));
    bool stopAsked = false;
    QObject::connect(&run, &TDownloadRun::FiguresChanged, [&](const RunFigures &figures) {
        if (!stopAsked && figures.Bytes > 20'000'000) {
            stopAsked = true;
            run.Stop();
        }
    });
    list({url});
    ASSERT_TRUE(stopAsked);
    EXPECT_TRUE(run.Stopped());
    const qint64 kept = QFileInfo(outPath(qs(flood.folder()) + "/endless.bin.part")).size();
    EXPECT_GT(kept, 20'000'000);
    EXPECT_EQ(log.mid(1), QStringList({"Stopped " + url + QString(" - %1 bytes kept for resume").arg(kept),
                                       "No errors"}));
    EXPECT_FALSE(QFileInfo::exists(outPath(qs(flood.folder()) + "/endless.bin")));
}

} // namespace
