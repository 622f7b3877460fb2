// linkharbor-cli links, run as a user runs it, over the store the window writes.
#include "sites/scanstore.h"
#include "sites/sitestore.h"
#include "sites/userdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/runcli.h"

#include <gtest/gtest.h>

namespace {

CliRun RunLinks(const QStringList &Args) {
    return RunCli(QStringList{"links"} + Args);
}

// The files of the store's folder and their contents.
QMap<QString, QByteArray> FolderContents(const QString &Folder) {
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(Folder).entryList(QDir::Files)) {
        QFile f(Folder + "/" + name);
        files[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

class LinksCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        removeStore();
        sitesFile = dir.filePath("sites.dat");
        SaveSites(sitesFile,
                  {{"http://ann:pw@h.example/start/", "/out", "", {}}, {"never.example", "/out", "", {}}});
    }
    void TearDown() override { removeStore(); }
    static void removeStore() {
        const QString folder = QFileInfo(ScanStorePath()).path();
        for (const QString &name : QDir(folder).entryList({"last-scans.db*"}, QDir::Files))
            QFile::remove(folder + "/" + name);
    }

    QTemporaryDir dir;
    QString sitesFile;
};

// Every row in the list's order, each field as the list held it; the site is named by its
// row or its URL as stored. The window's connection stays open, its last save not yet
// copied out of the write-ahead log: the command reads what was committed.
TEST_F(LinksCommandTest, PrintsTheSavedRowsOfTheSitesLastScan) {
    ScanStore store(ScanStorePath());
    SavedScan scan;
    scan.ScannedAt = QDateTime::fromString("2026-12-17T07:40:00.900Z", Qt::ISODateWithMs);
    scan.Links = {
        {"http://h.example/start/b.zip", "zip", "Zip archive", 5'000'000'000LL, true, DownloadState::Done,
         "http://h.example/start/"},
        {QStringLiteral("http://h.example/start/\u00e4 \"q\".pdf"),
         "pdf",
         "PDF document",
         -1,
         false,
         {},
         "http://h.example/start/list.html"},
        {"http://h.example/start/a.zip", "zip", "Zip archive", 0, true, ItemState::failed("404 Not Found"),
         "http://h.example/start/"},
    };
    store.save("http://ann:pw@h.example/start/", scan);

    const QString expected =
        R"({"url":"http://h.example/start/b.zip","type":"zip","size":5000000000,"checked":true,"state":"done","from":"http://h.example/start/","scannedAt":"2026-12-17T07:40:00Z"})"
        "\n"
        R"({"url":"http://h.example/start/ä \"q\".pdf","type":"pdf","size":null,"checked":false,"state":"","from":"http://h.example/start/list.html","scannedAt":"2026-12-17T07:40:00Z"})"
        "\n"
        R"({"url":"http://h.example/start/a.zip","type":"zip","size":0,"checked":true,"state":"failed: 404 Not Found","from":"http://h.example/start/","scannedAt":"2026-12-17T07:40:00Z"})"
        "\n";
    for (const QString &which : {QStringLiteral("1"), QStringLiteral("http://ann:pw@h.example/start/")}) {
        const CliRun run = RunLinks({"--site", which, "--file", sitesFile});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }

    // A site with no saved scan: nothing, and no error.
    const CliRun never = RunLinks({"--site", "2", "--file", sitesFile});
    EXPECT_EQ(never.exitCode, 0);
    EXPECT_EQ(never.out, "");
    EXPECT_EQ(never.err, "");
}

// The failures, each with its status and a message that names its cause; a damaged store
// is named and left exactly as it was (the window keeps it aside at its next start).
TEST_F(LinksCommandTest, FailuresSayWhyAndChangeNothing) {
    const struct {
        QStringList args;
        int status;
        QString message;
    } cases[] = {
        {{"--site", "3", "--file", "SITES"}, 1, "no site 3 in"},
        {{"--site", "0", "--file", "SITES"}, 1, "no site 0 in"},
        {{"--site", "http://other.example/", "--file", "SITES"}, 1, "no site http://other.example/"},
        {{"--site", "1", "--file", "MISSING"}, 1, "does not exist"},
        {{"--file", "SITES"}, 2, "--site N|URL is needed"},
        {{"--site", "1", "--site", "2"}, 2, "--site given twice"},
        {{"--site"}, 2, "--site needs a value"},
        {{"--site", "1", "--sizes"}, 2, "unknown argument \"--sizes\""},
    };
    for (const auto &c : cases) {
        QStringList args = c.args;
        args.replaceInStrings("MISSING", dir.filePath("missing.dat"));
        args.replaceInStrings("SITES", sitesFile);
        const CliRun run = RunLinks(args);
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }

    const QString folder = QFileInfo(ScanStorePath()).path();
    QDir().mkpath(folder);
    {
        QFile store(ScanStorePath());
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(QByteArray("scribbled over\n").repeated(300));
    }
    const QMap<QString, QByteArray> before = FolderContents(folder);
    const CliRun run = RunLinks({"--site", "1", "--file", sitesFile});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.contains(ScanStorePath())) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("is damaged: it is not an SQLite database")) << run.err.toStdString();
    EXPECT_EQ(FolderContents(folder), before);
}

} // namespace
