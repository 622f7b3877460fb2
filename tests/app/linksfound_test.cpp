#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "download/urisplit.h"
#include "engine/httpscan.h"

#include "support/localserver.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(LinksFound, AdmissionTest) {
    const struct {
        const char *url, *path, *pathWithFile;
        bool listed;
    } cases[] = {
        {"http://h.example/a/file.zip", "/a/", "/a/file.zip", true},
        {"https://h.example/x.pdf", "/", "/x.pdf", true},
        {"http://h.example/a.b/", "/a.b/", "/a.b/", true},  // a "." anywhere in the path will do
        {"http://h.example/dir/", "/dir/", "/dir/", false}, // a folder
        {"http://h.example:8080/dir", "/", "/dir", false},  // the host's dots do not count
        {"ftp://h.example/pub/x.zip", "/pub/", "/pub/x.zip", false},
        {"HTTP://h.example/x.zip", "/", "/x.zip", false}, // the protocol is compared exactly
        {"mailto:someone@h.example", "", "someone@h.example", false},
        // The root of a host, whatever its protocol.
        {"http://h.example", "//", "", true},
        {"http://h.example/", "//", "/", true},
        {"ftp://h.example/", "//", "/", true},
        {"http://h.example/x", "//", "/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsListedLink(SplitUri(c.url), c.path, c.pathWithFile), c.listed) << c.url;
}

TEST(LinksFound, SizeFormat) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatLinkSize(0, us), "           0");
    EXPECT_EQ(FormatLinkSize(1234567, us), "   1,234,567");
    EXPECT_EQ(FormatLinkSize(1234567, german), "   1.234.567");
    EXPECT_EQ(FormatLinkSize(999, us), "         999");
    EXPECT_EQ(FormatLinkSize(9999999999.0, us), "9,999,999,999"); // wider than the field: not cut
    EXPECT_EQ(FormatLinkSize(1234567, QLocale::c()), "     1234567");
}

TEST(LinksFound, SizeFromHeaderLines) {
    const struct {
        QStringList lines;
        double size;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "Content-Length: 512"}, 512},
        {{"HTTP/1.1 200 OK", "content-length: 512"}, 0},      // the name is case-sensitive
        {{"Content-Length: 5", "Content-Length: 7"}, 7},      // a later line wins
        {{"Content-Length: 5", "X-Content-Length: many"}, 5}, // a failed conversion ends it
        {{"Content-Length: 5x", "Content-Length: 7"}, 0},     // ... also before a good line
        {{"Content-Length:512"}, 0},                          // no blank: nothing to convert
        {{"Content-Length: 123456789012345"}, 1234567890},    // at most ten characters
        {{"X-Original-Content-Length: 42 bytes"}, 0},         // "42 bytes" does not convert
        {{"HTTP/1.0 200 OK", "Content-Type: text/plain"}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SizeFromHeaderLines(c.lines), c.size) << c.lines.join('|').toStdString();
}

TEST(LinksFound, FileTypeDescription) {
    EXPECT_EQ(DocumentExtension("a.tar.gz"), ".gz");
    EXPECT_EQ(DocumentExtension("readme"), "");
    EXPECT_EQ(DocumentExtension("a.b\\c"), "");
    EXPECT_EQ(DocumentExtension("a.jpg:x"), "");

    EXPECT_FALSE(FileTypeDescription("file.zip").isEmpty());
    EXPECT_FALSE(FileTypeDescription("photo.JPG").isEmpty());
    EXPECT_EQ(FileTypeDescription("archive.tar.gz"), FileTypeDescription("x.gz")); // the last extension only
    EXPECT_EQ(FileTypeDescription("readme"), "");
    EXPECT_EQ(FileTypeDescription("file.zz-unknown-7"), "");
    // The extension is the name's, not the query's.
    EXPECT_EQ(DocumentExtension("pydoctheme.css?2022.1"), ".css");
    EXPECT_EQ(DocumentExtension("get?file=a.zip"), "");
    EXPECT_EQ(FileTypeDescription("pydoctheme.css?2022.1"), FileTypeDescription("x.css"));
    EXPECT_NE(FileTypeDescription("pydoctheme.css?2022.1"), FileTypeDescription("x.1"));
    EXPECT_EQ(FileTypeDescription("page.php?id=1"), FileTypeDescription("page.php"));
    // Types of today have their descriptions.
    for (const char *name : {"clip.mp4", "clip.webm", "clip.mkv", "song.opus", "song.flac", "photo.webp",
                             "photo.avif", "src.7z", "src.tar.zst", "book.epub", "report.docx", "sheet.xlsx"})
        EXPECT_FALSE(FileTypeDescription(name).isEmpty()) << name;
    EXPECT_EQ(FileTypeDescription("name."), "");
}

// The handler inside the window. Sizes are looked up only for URLs that name no port, so
// the HEAD server listens on port 80 of a loopback address of its own.
class LinksFoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_headServer.Get("/big.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            res.set_content(std::string(1234567, 'x'), "application/zip");
        });
        m_headServer.Get("/lower.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            res.set_header("content-length", "512");
        });
        m_headServer.Get("/slow.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("abc", "application/zip");
        });
        const auto r = QRandomGenerator::global()->bounded(1, 250);
        m_headHost = QStringLiteral("127.0.%1.%2").arg(r).arg(QRandomGenerator::global()->bounded(2, 250));
        if (m_headServer.bind_to_port(m_headHost.toStdString(), 80)) {
            m_headThread = std::thread([this] { m_headServer.listen_after_bind(); });
            while (!m_headServer.is_running()) // stopping before the loop runs would hang
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        m_portServer.server().Get("/x.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            res.set_content("abcdef", "application/zip");
        });
        m_portServer.start();

        Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
        m_window = std::make_unique<TfrmMain>(nullptr, m_dir.filePath(QStringLiteral("sites.dat")));
        AttachScanFeatures(*m_window);
        m_model = m_window->findChild<LinksModel *>(QStringLiteral("LinksFoundModel"));
        ASSERT_NE(m_model, nullptr);
    }
    void TearDown() override {
        m_window.reset();
        m_headServer.stop();
        if (m_headThread.joinable())
            m_headThread.join();
        Prompts::setHandler({});
        QLocale::setDefault(QLocale::system());
    }

    bool headServerUp() const { return m_headThread.joinable(); }
    void setGetSize(bool on) {
        m_window->findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(on);
    }
    // Raises the engine's link event as the engine does for a link.
    void report(const QString &url) {
        const std::string found = url.toStdString();
        const UriParts parts = SplitUri(url);
        std::string path = parts.Path.toStdString();
        std::string pathWithFile = (parts.Path + parts.Document).toStdString();
        if (parts.Path == "/" && parts.Document.isEmpty()) { // the root of a host
            path = "//";
            pathWithFile = "/";
        }
        std::string writeToFile;
        bool follow = false;
        THttpScan &scan = m_window->Scan1();
        scan.OnLinkFound(scan, found, "zip", "http://from.example/", parts.Host.toStdString(), path,
                         pathWithFile, parts.Document.toStdString(), "", 80, writeToFile, 'H', 0, follow);
    }
    QString cell(int row, int column) {
        m_model->flush();
        return m_model->index(row, column).data().toString();
    }

    QTemporaryDir m_dir;
    httplib::Server m_headServer;
    std::thread m_headThread;
    QString m_headHost;
    LocalServer m_portServer;
    std::atomic<int> m_heads{0};
    std::unique_ptr<TfrmMain> m_window;
    LinksModel *m_model = nullptr;
};

TEST_F(LinksFoundTest, RowsCountersAndStatus) {
    m_window->action("actDownload")->setEnabled(false);
    m_window->PagesInQueue = 4;
    report("http://h.example/files/a.zip");
    report("ftp://h.example/pub/b.zip"); // not listed, but the status is written
    EXPECT_EQ(m_window->statusText(0), "  1 links found, 4 pages in queue");
    report("http://h.example/");
    report("http://h.example/folder/");
    m_model->flush();
    ASSERT_EQ(m_model->rowCount(), 2);
    EXPECT_EQ(m_window->LinksFound, 2);
    EXPECT_TRUE(m_window->action("actDownload")->isEnabled());
    EXPECT_EQ(cell(0, 0), "http://h.example/files/a.zip");
    EXPECT_EQ(cell(0, 1), FileTypeDescription("a.zip"));
    EXPECT_FALSE(cell(0, 1).isEmpty());
    EXPECT_EQ(cell(0, 2), "           0");
    EXPECT_EQ(cell(1, 0), "http://h.example/");
    EXPECT_EQ(cell(1, 1), ""); // no document, no type
    const QModelIndex first = m_model->index(0, 0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(m_model->flags(first) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(m_model->flags(first) & Qt::ItemIsEnabled);
}

TEST_F(LinksFoundTest, SizesWithAndWithoutTheOption) {
    if (!headServerUp())
        GTEST_SKIP() << "cannot listen on port 80 of " << m_headHost.toStdString();
    const QString big = QStringLiteral("http://%1/big.zip").arg(m_headHost);

    setGetSize(false);
    report(big);
    EXPECT_EQ(cell(0, 2), "           0");
    EXPECT_EQ(m_heads.load(), 0);

    setGetSize(true);
    report(big);
    EXPECT_EQ(cell(1, 2), "   1,234,567");
    report(QStringLiteral("http://%1/lower.zip").arg(m_headHost)); // content-length in lower case
    EXPECT_EQ(cell(2, 2), "           0");
    report(QStringLiteral("http://%1/missing.zip").arg(m_headHost)); // 404
    EXPECT_EQ(cell(3, 2), "           0");
    EXPECT_EQ(m_heads.load(), 2);

    // A URL that names a port is not sized.
    report(QString::fromStdString(m_portServer.url("/x.zip")));
    EXPECT_EQ(cell(4, 2), "           0");
    EXPECT_EQ(m_heads.load(), 2);
    EXPECT_EQ(m_model->rowCount(), 5);
}

TEST_F(LinksFoundTest, StopScanAbortsTheSizeRequest) {
    if (!headServerUp())
        GTEST_SKIP() << "cannot listen on port 80 of " << m_headHost.toStdString();
    setGetSize(true);
    m_window->action("actStopScan")->setEnabled(true); // as during a scan
    QTimer::singleShot(100, m_window.get(), [this] { m_window->action("actStopScan")->trigger(); });
    QElapsedTimer timer;
    timer.start();
    report(QStringLiteral("http://%1/slow.zip").arg(m_headHost));
    EXPECT_LT(timer.elapsed(), 1200);
    ASSERT_EQ(m_model->rowCount() + m_model->pendingCount(), 1);
    EXPECT_EQ(cell(0, 2), "           0");
}

TEST(LinksModel, SortsByHeaderAndKeepsNewRowsInPlace) {
    LinksModel model;
    model.addLink("http://h/b.zip", "Zip", "          20", 20);
    model.addLink("http://h/a.zip", "Zip", "         300", 300);
    model.addLink("http://h/C.pdf", "PDF", "           1", 1);
    model.flush();
    auto urls = [&] {
        model.flush();
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data().toString();
        return out;
    };
    EXPECT_EQ(urls(), (QStringList{"http://h/b.zip", "http://h/a.zip", "http://h/C.pdf"})); // as reported

    model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole); // a.zip
    model.sort(LinksModel::UrlColumn, Qt::AscendingOrder);
    EXPECT_EQ(urls(), (QStringList{"http://h/a.zip", "http://h/b.zip", "http://h/C.pdf"}));
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked); // the mark moved with its row

    model.addLink("http://h/aa.zip", "Zip", "           5", 5);
    EXPECT_EQ(urls(), (QStringList{"http://h/a.zip", "http://h/aa.zip", "http://h/b.zip", "http://h/C.pdf"}));

    model.sort(LinksModel::SizeColumn, Qt::DescendingOrder); // by the number, not the text
    EXPECT_EQ(urls(), (QStringList{"http://h/a.zip", "http://h/b.zip", "http://h/aa.zip", "http://h/C.pdf"}));

    model.sort(-1);
    EXPECT_EQ(urls(), (QStringList{"http://h/b.zip", "http://h/a.zip", "http://h/C.pdf", "http://h/aa.zip"}));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "URL");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Type");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Size");
}

TEST(LinksModel, ViewSortsOnHeaderClickAndKeepsTheSelection) {
    QTemporaryDir dir;
    Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
    TfrmMain window(nullptr, dir.filePath(QStringLiteral("sites.dat")));
    AttachScanFeatures(window);
    QTreeView *view = window.lstLinks();
    auto *model = qobject_cast<LinksModel *>(view->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(view->columnWidth(0), 470);
    EXPECT_EQ(view->columnWidth(1), 110);
    EXPECT_EQ(view->columnWidth(2), 70);
    model->addLink("http://h/b.zip", "", "", 0);
    model->addLink("http://h/a.zip", "", "", 0);
    model->flush();
    view->setCurrentIndex(model->index(0, 0)); // b.zip
    view->header()->setSortIndicator(LinksModel::UrlColumn, Qt::AscendingOrder);
    EXPECT_EQ(model->index(0, 0).data().toString(), "http://h/a.zip");
    EXPECT_EQ(view->currentIndex().data().toString(), "http://h/b.zip");
    Prompts::setHandler({});
}

} // namespace
