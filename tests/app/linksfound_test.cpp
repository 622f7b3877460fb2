#include "app/linksfilter.h"
#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "app/scanstatus.h"
#include "download/sizelookupthread.h"
#include "download/urisplit.h"
#include "engine/crawl/appstate.h"
#include "engine/httpscan.h"
#include "net/fetchservice.h"

#include "support/localserver.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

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

// The handler inside the window, with a server to size the links on.
class LinksFoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        httplib::Server &s = m_server.server();
        s.Get("/big.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            // Held until the test lets it go, so that the row is seen without its size.
            while (!m_release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(std::string(1234567, 'x'), "application/zip");
        });
        s.Get("/lower.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            res.set_header("content-length", "512");
        });
        s.Get("/slow.zip", [this](const httplib::Request &, httplib::Response &res) {
            ++m_heads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("abc", "application/zip");
        });
        m_server.start();

        Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
        m_window = std::make_unique<TfrmMain>(nullptr, m_dir.filePath(QStringLiteral("sites.dat")));
        AttachScanFeatures(*m_window);
        m_model = m_window->findChild<LinksModel *>(QStringLiteral("LinksFoundModel"));
        ASSERT_NE(m_model, nullptr);
        m_sizes = m_window->findChild<TSizeLookupThread *>(QStringLiteral("SizeLookups"));
        ASSERT_NE(m_sizes, nullptr);
        restartSizes();
    }
    void TearDown() override {
        m_release = true;
        m_window.reset();
        Prompts::setHandler({});
        QLocale::setDefault(QLocale::system());
        SetApplicationShuttingDown(false); // closing the window sets it
    }

    // What Scan Site does for the look-ups, without a scan.
    void restartSizes() {
        FetchProfile options;
        options.Proxy.Type = PROXY_DIRECT;
        m_sizes->restart(options);
    }
    // The option, and what Scan Site takes from it when a scan starts.
    void setGetSize(bool on) {
        m_window->findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(on);
        m_window->findChild<LinksFound *>()->setSizesWanted(m_window->userOptions().GetSizes);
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
    QString url(const char *path) const { return QString::fromStdString(m_server.url(path)); }
    QString cell(int row, int column) {
        m_model->flush();
        return m_model->index(row, column).data().toString();
    }
    // Lets the event loop run until Done holds or Ms have passed.
    template <typename Condition> bool waitFor(Condition &&Done, int Ms = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!Done() && timer.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }

    QTemporaryDir m_dir;
    LocalServer m_server;
    std::atomic<int> m_heads{0};
    std::atomic<bool> m_release{false};
    std::unique_ptr<TfrmMain> m_window;
    LinksModel *m_model = nullptr;
    TSizeLookupThread *m_sizes = nullptr;
};

TEST_F(LinksFoundTest, RowsAndTheirCount) {
    m_window->actions().actDownload->setEnabled(false);
    int changes = 0;
    QObject::connect(&m_window->scanStatus(), &ScanStatus::changed, m_window.get(), [&] { ++changes; });
    report("http://h.example/files/a.zip");
    report("ftp://h.example/pub/b.zip"); // not listed, not counted
    EXPECT_EQ(m_window->scanStatus().linksFound(), 1);
    EXPECT_EQ(changes, 1);
    report("http://h.example/");
    report("http://h.example/folder/");
    m_model->flush();
    ASSERT_EQ(m_model->rowCount(), 2);
    EXPECT_EQ(m_window->scanStatus().linksFound(), 2);
    EXPECT_TRUE(m_window->actions().actDownload->isEnabled());
    EXPECT_EQ(cell(0, 0), "http://h.example/files/a.zip");
    EXPECT_EQ(cell(0, 1), FileTypeDescription("a.zip"));
    EXPECT_FALSE(cell(0, 1).isEmpty());
    EXPECT_EQ(cell(0, 2), ""); // no size asked for
    EXPECT_EQ(cell(1, 0), "http://h.example/");
    EXPECT_EQ(cell(1, 1), ""); // no document, no type
    const QModelIndex first = m_model->index(0, 0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(m_model->flags(first) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(m_model->flags(first) & Qt::ItemIsEnabled);
}

TEST_F(LinksFoundTest, RowsComeAtOnceAndTheirSizesLater) {
    setGetSize(false);
    report(url("/off.zip"));
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(m_sizes->pending(), 0);

    setGetSize(true);
    report(url("/big.zip"));               // held by the server
    report(url("/lower.zip"));             // content-length in lower case
    report(url("/missing.zip"));           // 404: unknown
    report(url("/folder/"));               // not listed, not sized
    report("http://nohost.invalid/a.zip"); // unknown
    ASSERT_EQ(m_model->rowCount() + m_model->pendingCount(), 5);
    // The row is there before its size (the handler lets the event loop run, so the
    // quick answers may have come already).
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_GE(m_sizes->pending(), 1);

    ASSERT_TRUE(waitFor([&] { return m_sizes->pending() == 1; }));
    EXPECT_EQ(cell(2, 2), "         512");
    EXPECT_EQ(cell(1, 2), ""); // still waiting
    m_release = true;
    ASSERT_TRUE(waitFor([&] { return m_sizes->pending() == 0; }));
    EXPECT_EQ(cell(1, 2), "   1,234,567");
    EXPECT_EQ(cell(3, 2), ""); // unknown is empty, never "0"
    EXPECT_EQ(cell(4, 2), "");
    EXPECT_EQ(m_heads.load(), 2);
    EXPECT_EQ(m_model->rowCount(), 5);
}

TEST_F(LinksFoundTest, StopScanAndClosingEndTheSizeRequests) {
    setGetSize(true);
    report(url("/slow.zip"));
    ASSERT_EQ(m_sizes->pending(), 1);
    m_window->actions().actStopScan->setEnabled(true); // as during a scan
    m_window->actions().actStopScan->trigger();
    EXPECT_EQ(m_sizes->pending(), 0);
    EXPECT_EQ(m_sizes->requestsInFlight(), 0);
    // Links the engine still reports while it stops get no size.
    report(url("/lower.zip"));
    EXPECT_EQ(m_sizes->pending(), 0);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(cell(1, 2), "");

    restartSizes();
    report(url("/slow.zip"));
    ASSERT_TRUE(waitFor([&] { return m_sizes->requestsInFlight() == 1; }));
    m_window->show();
    m_window->close();
    EXPECT_EQ(m_sizes->pending(), 0);
    EXPECT_EQ(m_sizes->requestsInFlight(), 0);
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

TEST(LinksModel, SizesThatArriveInAListSortedBySizeMoveTheirRows) {
    LinksModel model;
    for (const char *url : {"http://h/a.zip", "http://h/b.zip", "http://h/c.zip"})
        model.addLink(url, "Zip", "", -1);
    model.addLink("http://h/d.zip", "Zip", "           5", 5);
    model.sort(LinksModel::SizeColumn, Qt::AscendingOrder);
    model.flush();
    auto urls = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data().toString().mid(9, 1);
        return out.join("");
    };
    EXPECT_EQ(urls(), "abcd"); // unknown sizes first
    const QPersistentModelIndex b = model.index(1, 0);
    model.setSize("http://h/b.zip", "          10", 10);
    EXPECT_EQ(urls(), "abcd"); // the rows move at the next flush, together
    model.flush();
    EXPECT_EQ(urls(), "acdb");
    EXPECT_EQ(b.row(), 3); // a selection follows its row
    model.setSize("http://h/c.zip", "           1", 1);
    model.flush();
    EXPECT_EQ(urls(), "acdb");
    model.setSize("http://h/b.zip", "           0", 0);
    model.flush();
    EXPECT_EQ(urls(), "abcd");
    model.sort(LinksModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(urls(), "dcba");
    model.setSize("http://h/a.zip", "         100", 100);
    model.flush();
    EXPECT_EQ(urls(), "adcb");
}

// Thousands of size answers reach the views as one notice per flush, and a list sorted
// by size is put in order in one change of layout, whatever the number of answers.
TEST(LinksModel, SizesReachTheViewsInOneNoticePerFlush) {
    LinksModel model;
    for (int i = 0; i < 2000; ++i)
        model.addLink(QStringLiteral("http://h/%1.zip").arg(i), "Zip", "", -1);
    model.flush();
    int dataNotices = 0;
    int layoutChanges = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++dataNotices; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++layoutChanges; });
    for (int i = 0; i < 2000; i += 2)
        model.setSize(QStringLiteral("http://h/%1.zip").arg(i), QString::number(i), i);
    EXPECT_EQ(model.index(0, LinksModel::SizeColumn).data().toString(), "0"); // the row has it at once
    EXPECT_EQ(dataNotices, 0);
    model.flush();
    EXPECT_EQ(dataNotices, 1);
    EXPECT_EQ(layoutChanges, 0); // unsorted: no row moves

    model.sort(LinksModel::SizeColumn, Qt::DescendingOrder);
    layoutChanges = 0;
    for (int i = 1; i < 2000; i += 2)
        model.setSize(QStringLiteral("http://h/%1.zip").arg(i), QString::number(i), i);
    model.flush();
    EXPECT_EQ(layoutChanges, 1);
    for (int row = 0; row < 2000; ++row)
        ASSERT_EQ(model.index(row, LinksModel::SizeColumn).data().toString(), QString::number(1999 - row));
    // Rows removed before the flush are not told of.
    model.setSize(QStringLiteral("http://h/5.zip"), QStringLiteral("x"), 5000);
    model.removeRows(0, model.rowCount());
    model.flush();
    EXPECT_EQ(model.rowCount(), 0);
}

// A row still waiting for the next flush is no row of the views yet: a size or state that
// reaches it moves none of the rows shown, and it brings them along when it joins.
TEST(LinksModel, AQueuedRowTakesSizeAndStateWithoutMovingShownRows) {
    LinksModel model;
    model.addLink("http://h/a.zip", "Zip", "           5", 5);
    model.addLink("http://h/b.zip", "Zip", "          10", 10);
    model.sort(LinksModel::SizeColumn, Qt::AscendingOrder);
    model.flush();
    model.addLink("http://h/c.zip", "Zip", "", -1);
    EXPECT_EQ(model.rowOf("http://h/c.zip"), -1);
    model.setSize("http://h/c.zip", "         100", 100);
    model.setState("http://h/c.zip", ItemState::failed("404 Not Found"));
    EXPECT_EQ(model.index(0, 0).data().toString(), "http://h/a.zip");
    EXPECT_EQ(model.index(1, 0).data().toString(), "http://h/b.zip");
    EXPECT_EQ(model.state(0).State, DownloadState::None);
    model.flush();
    ASSERT_EQ(model.rowOf("http://h/c.zip"), 2);
    EXPECT_EQ(model.state(2), ItemState::failed("404 Not Found"));
    EXPECT_EQ(model.index(2, LinksModel::StateColumn).data().toString(), "failed: 404 Not Found");
}

TEST(LinksModel, ViewSortsOnHeaderClickAndKeepsTheSelection) {
    QTemporaryDir dir;
    Prompts::setHandler([](const Prompts::Request &) { return Prompts::Answer{}; });
    TfrmMain window(nullptr, dir.filePath(QStringLiteral("sites.dat")));
    AttachScanFeatures(window);
    QTreeView *view = window.lstLinks();
    LinksModel *model = linksModelOf(*view);
    ASSERT_NE(model, nullptr);
    model->addLink("http://h/b.zip", "", "", 0);
    model->addLink("http://h/a.zip", "", "", 0);
    model->flush();
    view->setCurrentIndex(view->model()->index(0, 0)); // b.zip
    view->header()->setSortIndicator(LinksModel::UrlColumn, Qt::AscendingOrder);
    EXPECT_EQ(model->index(0, 0).data().toString(), "http://h/a.zip");
    EXPECT_EQ(view->currentIndex().data().toString(), "http://h/b.zip");
    Prompts::setHandler({});
}

} // namespace
