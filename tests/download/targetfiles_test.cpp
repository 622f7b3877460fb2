// The files of a download on disk: nothing is written through a symbolic link planted at
// a part, its info or the file's name, nor through another user's folder link; the
// user's own folder links keep working.
#include "download/partfile.h"
#include "download/runfixture.h"
#include "download/targetfolder.h"
#include "net/rawserver.h"
#include "support/localserver.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

// A file outside the output folder that a planted link points at.
struct Outside {
    QTemporaryDir dir;
    QString path = dir.path() + "/precious";
    Outside() {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("precious");
    }
    QByteArray text() const { return readFile(path); }
};

struct TargetFiles : RunFixture {
    const std::string body = patternBody(100000);
    std::atomic<long> breakAfter{-1};
    std::mutex lock;
    std::vector<std::string> ranges;
    RawServer server{[this](int socket, const std::string &request) {
        {
            std::lock_guard guard(lock);
            ranges.push_back(headerOf(request, "Range") + headerOf(request, "If-Modified-Since"));
        }
        RawServer::send(socket, "HTTP/1.1 200 OK\r\nETag: \"b\"\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
        RawServer::send(socket, breakAfter < 0 ? body : body.substr(0, size_t(breakAfter)));
    }};
    const QString url = qs(server.url("/d/f.bin"));
    const QString folder = outPath(qs(server.folder()) + "/d");
    const QString target = folder + "/f.bin";

    TargetFiles() { QDir().mkpath(folder); }
    bool isLink(const QString &Path) const { return QFileInfo(Path).isSymLink(); }
};

TEST_F(TargetFiles, ALinkAtThePartIsReplacedNotWrittenThrough) {
    Outside outside;
    ASSERT_TRUE(QFile::link(outside.path, target + ".part"));
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(outside.text(), "precious");
    EXPECT_TRUE(readFile(target) == QByteArray::fromStdString(body));
    EXPECT_FALSE(QFileInfo::exists(target + ".part") || isLink(target + ".part"));
}

// A linked info is neither read (the part is not resumed on its word) nor written.
TEST_F(TargetFiles, ALinkAtThePartInfoIsNeitherReadNorWrittenThrough) {
    Outside outside;
    {
        QFile info(outside.path);
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(FormatPartInfo({"\"b\"", 100000}));
    }
    const QByteArray planted = outside.text();
    QFile part(target + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(QByteArray::fromStdString(body.substr(0, 1000)));
    part.close();
    ASSERT_TRUE(QFile::link(outside.path, target + ".part.info"));

    breakAfter = 40000;
    list({url});
    EXPECT_EQ(ranges, std::vector<std::string>({""})) << "no resume on a linked info";
    EXPECT_EQ(outside.text(), planted);
    EXPECT_FALSE(isLink(target + ".part.info"));
    EXPECT_EQ(ParsePartInfo(readFile(target + ".part.info")).Validator, "\"b\"");
    EXPECT_EQ(QFileInfo(target + ".part").size(), 40000);

    breakAfter = -1;
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(ranges.back(), "bytes=40000-");
    EXPECT_TRUE(readFile(target) == QByteArray::fromStdString(body));
    EXPECT_EQ(outside.text(), planted);
}

// The file's own name holding a link: the finished file takes its place, and the link's
// target is neither asked about (If-Modified-Since) nor changed.
TEST_F(TargetFiles, ALinkAtTheFileNameIsReplaced) {
    Outside outside;
    ASSERT_TRUE(QFile::link(outside.path, target));
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_EQ(ranges, std::vector<std::string>({""}));
    EXPECT_EQ(outside.text(), "precious");
    EXPECT_FALSE(isLink(target));
    EXPECT_TRUE(readFile(target) == QByteArray::fromStdString(body));
}

// An output subfolder linked to another disk, by the user (or root).
TEST_F(TargetFiles, TheUsersOwnFolderLinkKeepsWorking) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    list({url, qs(server.url("/d/deeper/g.bin"))});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_TRUE(readFile(elsewhere.path() + "/f.bin") == QByteArray::fromStdString(body));
    EXPECT_TRUE(QFileInfo(elsewhere.path() + "/deeper/g.bin").isFile());
}

// A folder link of another user in a shared output folder sends nothing anywhere: the
// item fails at once, naming the folder, before any request.
TEST_F(TargetFiles, AnotherUsersFolderLinkIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "making a link owned by another user needs root; MayFollowFolderLink is checked alone";
    QTemporaryDir elsewhere;
    // A folder of the URL's path, then the host folder itself.
    for (const QString &linked : {folder, outPath(qs(server.folder()))}) {
        SCOPED_TRACE(linked.toStdString());
        ASSERT_TRUE(QDir(linked).removeRecursively());
        ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
        ASSERT_EQ(::lchown(QFile::encodeName(linked).constData(), 65534, 65534), 0);
        list({url});
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[1],
                  "Error downloading " + url + " - the folder " + linked +
                      " is a symbolic link of another user (uid 65534); nothing is written through it");
        EXPECT_TRUE(ranges.empty()) << "no request went out";
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        ASSERT_TRUE(QFile::remove(linked));
    }
}

TEST(TargetFolder, OnlyTheUsersAndRootsFolderLinksAreFollowed) {
    EXPECT_TRUE(MayFollowFolderLink(1000, 1000));
    EXPECT_TRUE(MayFollowFolderLink(0, 1000));
    EXPECT_FALSE(MayFollowFolderLink(1001, 1000));
    // Root does not follow a user's link either: that user could point it anywhere.
    EXPECT_FALSE(MayFollowFolderLink(1000, 0));
}

} // namespace
