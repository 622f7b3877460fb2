// One scan of a site by the real main window (offscreen), as Scan Site runs it: the
// window's own scan control, Links Found model and view, size look-ups and status bar.
// Prints one JSON line with the time to the last page (the engine's end of work), the
// time to the last size, the rows listed and the sizes that came, and the longest time
// the event loop was held (the window's own lag).
//
//   app_windowscan_bench URL [--sizes] [--sort-size]
//
// --sizes turns "Get size of links" on; --sort-size sorts Links Found by its Size column
// first, so that every size moves a row. bench/window_scan_bench.sh runs it against a
// generated site, with and without sizes, in turns.

#include "app/linksmodel.h"
#include "app/mainactions.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "download/sizelookupthread.h"
#include "engine/httpscan.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, the sites file and the store of last scans go to a folder of their own.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);

    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: app_windowscan_bench URL [--sizes] [--sort-size]\n");
        return 2;
    }
    const QString url = args.at(1);
    const bool sizes = args.contains(QStringLiteral("--sizes"));
    const bool sortBySize = args.contains(QStringLiteral("--sort-size"));

    Prompts::setHandler([](const Prompts::Request &request) {
        std::fprintf(stderr, "box: %s\n", qPrintable(request.text));
        Prompts::Answer answer;
        answer.yes = true;
        return answer;
    });

    const QString sitesFile = home.filePath(QStringLiteral("sites.dat"));
    SiteSettings settings;
    settings.Depth = 10; // deeper than the generated sites go
    const SiteRow site{url, home.filePath(QStringLiteral("files")), BuildSettingsText(settings), {}};
    SaveSites(sitesFile, {site});

    TfrmMain window(nullptr, sitesFile);
    window.resize(1100, 800);
    window.show();
    window.findChild<QCheckBox *>(QStringLiteral("chkGetSize"))->setChecked(sizes);
    auto *scans = window.findChild<ScanControl *>();
    auto *lookups = window.findChild<TSizeLookupThread *>(QStringLiteral("SizeLookups"));
    if (!scans || !lookups)
        return 2;
    if (sortBySize)
        window.lstLinks()->header()->setSortIndicator(LinksModel::SizeColumn, Qt::AscendingOrder);

    // The event loop's longest hold: a timer due every 10 ms notes how late it ran.
    QElapsedTimer beat;
    qint64 worstLag = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { worstLag = std::max(worstLag, beat.restart() - 10); });

    QElapsedTimer clock;
    qint64 lastPage = -1;
    qint64 lastSize = -1;
    int sized = 0;
    QObject::connect(lookups, &TSizeLookupThread::sizeKnown, [&](const QString &, qint64) {
        ++sized;
        lastSize = clock.elapsed();
    });
    QObject::connect(scans, &ScanControl::scanEnded, [&] { lastPage = clock.elapsed(); });

    window.selectSite(0);
    clock.start();
    beat.start();
    heartbeat.start();
    window.actions().actScanSite->trigger();
    while (lastPage < 0 || (sizes && lookups->pending() > 0))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    heartbeat.stop();
    scans->linksModel().flush();

    std::printf("{\"sizes\":%s,\"sort_size\":%s,\"last_page_ms\":%lld,\"last_size_ms\":%lld,"
                "\"rows\":%d,\"sized\":%d,\"worst_lag_ms\":%lld}\n",
                sizes ? "true" : "false", sortBySize ? "true" : "false", static_cast<long long>(lastPage),
                static_cast<long long>(lastSize), scans->linksModel().rowCount(), sized,
                static_cast<long long>(worstLag));
    std::fflush(stdout);
    window.close();
    return 0;
}
