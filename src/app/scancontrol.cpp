#include "app/scancontrol.h"

#include "app/downloadcontrol.h"
#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/prompts.h"
#include "app/scanstatus.h"
#include "app/sitecommands.h"
#include "download/downloadrun.h"
#include "download/sizelookupthread.h"
#include "download/timestamp.h"
#include "engine/httpscan.h"
#include "sites/scanconfig.h"
#include "sites/sitesmodel.h"
#include "url/urlsplit.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <exception>

ScanControl::ScanControl(TfrmMain &window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("ScanControl"));
    QTreeView *list = window.lstLinks();
    m_model = new LinksModel(list);
    m_model->setObjectName(QStringLiteral("LinksFoundModel"));
    list->setModel(m_model);
    // The model sorts itself, so rows that arrive during a scan go straight to their place.
    connect(list->header(), &QHeaderView::sortIndicatorChanged, m_model,
            [this](int section, Qt::SortOrder order) { m_model->sort(section, order); });
    m_sizes = new TSizeLookupThread(this);
    m_sizes->setObjectName(QStringLiteral("SizeLookups"));
    m_links = new LinksFound(window, *m_model, *m_sizes);
    // After the crawl, Stop Scan stays available while sizes are still to come.
    connect(m_sizes, &TSizeLookupThread::pendingChanged, this, [this](int Pending) {
        m_window.scanStatus().setSizesPending(Pending);
        if (!m_scanning && Pending == 0) {
            m_window.actions().actStopScan->setEnabled(false);
            refreshStatus(); // the last size: the end status at once
        }
    });
    connect(&window, &TfrmMain::closing, m_sizes, &TSizeLookupThread::cancelAll);
    // The scan panel and bar follow the figures, a few times a second.
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(StatusIntervalMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &ScanControl::refreshStatus);
    connect(&window.scanStatus(), &ScanStatus::changed, this, &ScanControl::scheduleStatus);

    connect(window.actions().actScanSite, &QAction::triggered, this, &ScanControl::actScanSiteExecute);
    connect(window.actions().actScanKey, &QAction::triggered, this, &ScanControl::actScanKeyExecute);
    connect(window.actions().actStopScan, &QAction::triggered, this, &ScanControl::actStopScanExecute);

    THttpScan &scan = window.Scan1();
    scan.OnWorking = [this](THttpScan &, bool Working) { Scan1Working(Working); };
    scan.OnUpdatedStats = [this](THttpScan &, int InQueue, int Fetching, int ToRead, int Done, int, int) {
        Scan1UpdatedStats(InQueue, Fetching, ToRead, Done);
    };
    scan.OnError = [this](THttpScan &, const std::string &Url, std::uint32_t, const std::string &,
                          const std::string &Reason) { Scan1Error(Url, Reason); };
    scan.OnLimitReached = [this](THttpScan &, const TScanLimit &Limit) {
        // Pages were left unvisited: the status says so, and which limit did it. The queue
        // limit stopped nothing, but the scan is not complete either.
        if (Limit.Kind == TLimitKind::Queue)
            m_queueNotice = QString::fromStdString(Limit.Message);
        else
            m_stopped = true;
        errorLog(QString::fromStdString(Limit.Message));
    };
    scan.OnLinkFound = [this](THttpScan &, const std::string &UrlFound, const std::string &TypeLink,
                              const std::string &FromUrl, const std::string &, const std::string &UrlPath,
                              const std::string &UrlPathWithFile, const std::string &, const std::string &,
                              int, std::string &, char, int, bool &) {
        m_links->Scan1LinkFound(UrlFound, TypeLink, FromUrl, UrlPath, UrlPathWithFile);
    };
}

void ScanControl::errorLog(const QString &line) {
    m_window.memoErrorlog()->appendPlainText(line);
}

void ScanControl::actScanSiteExecute() {
    // The Sites tab offers Scan Site during a scan too; the running scan goes on.
    if (m_window.Scan1().Working()) {
        m_window.showStatusMessage(tr("A scan is running: Stop Scan (Esc) ends it first"));
        return;
    }
    const int row = m_window.selectedSiteRow();
    if (row < 0) {
        Prompts::error(&m_window, tr("No site is selected"));
        return;
    }
    const SiteRow site = m_window.sitesModel()->site(row);

    m_window.lstLinks()->setCursor(Qt::WaitCursor);
    m_window.statusText(1, QString());
    // The figures start again before the engine reports its first ones.
    m_window.scanStatus().startScan();
    // A scan starts a new record, except beside a download that is still writing its own:
    // the download's lines stay until its end text no longer points at them.
    auto *downloads = m_window.findChild<DownloadControl *>();
    if (!downloads || !downloads->run().Running())
        m_window.memoErrorlog()->clear();
    errorLog(tr("Scan started ") + CurrentTimeStamp());
    m_window.pages()->setCurrentIndex(TfrmMain::TabLinksFound);
    m_window.actions().actScanSite->setEnabled(false);
    m_window.actions().actStopScan->setEnabled(true);

    THttpScan &scan = m_window.Scan1();
    ScanSetup setup;
    const UserOptions options = m_window.userOptions();
    try {
        setup = ConfigureScan(scan, site, options);
    } catch (const SiteSettingsError &e) {
        // Nothing was started: leave the window ready for the next command.
        backToIdle();
        Prompts::standardError(&m_window, QString::fromStdString(e.what()));
        return;
    }
    // The site's address as stored, without a user name and password written into it
    // (the engine takes them out of what it fetches too).
    std::string shown = site.Url.toStdString();
    if (std::string withScheme = "http://" + shown; !TakeUserInfo(shown) && TakeUserInfo(withScheme))
        shown = withScheme.substr(7);
    if (auto *label = m_window.findChild<QLabel *>(QStringLiteral("lblLinkSiteName")))
        label->setText(tr("Links from: ") + QString::fromStdString(shown));
    scan.setStartingUrl(setup.StartingUrl);
    const std::string startingUrl = scan.StartingUrl();

    m_stopped = false;
    m_queueNotice.clear();
    if (scan.Start(startingUrl)) {
        m_scanning = true;
        m_window.LinksSiteUrl = site.Url;
        m_model->clear();
        // The sizes of the rows just cleared are no longer wanted.
        setup.Profile.Credentials.Origin = QString::fromStdString(startingUrl);
        m_sizes->restart(setup.Profile);
        m_sizes->setCrawling(true);
        m_links->setSizesWanted(options.GetSizes);
    } else if (!scan.Working()) {
        // The engine refused the URL and said why; no scan runs, so none is shown as running.
        backToIdle();
    }
}

void ScanControl::actScanKeyExecute() {
    if (m_window.Scan1().Working())
        m_window.showStatusMessage(tr("A scan is running: Stop Scan (Esc) ends it first"));
    else if (m_window.sitesModel()->rowCount() == 0)
        m_window.showStatusMessage(tr("No site to scan: add one with New Site (Ctrl+N)"));
    else if (m_window.selectedSiteRow() < 0)
        m_window.showStatusMessage(tr("No site is selected: choose one on the Sites tab"));
    else
        actScanSiteExecute();
}

void ScanControl::actStopScanExecute() {
    m_sizes->cancelAll();
    if (m_window.Scan1().Stop())
        m_stopped = true;
    m_window.actions().actStopScan->setEnabled(false);
    m_window.lstLinks()->unsetCursor();
}

void ScanControl::backToIdle() {
    m_window.actions().actScanSite->setEnabled(true);
    m_window.actions().actStopScan->setEnabled(false);
    m_window.lstLinks()->unsetCursor();
}

void ScanControl::Scan1Working(bool Working) {
    m_scanning = Working;
    if (Working) {
        m_window.statusText(0, QStringLiteral("  Scanning"));
        return;
    }
    m_model->flush();
    m_sizes->setCrawling(false); // the pages are done: the sizes take the connections
    m_window.actions().actScanSite->setEnabled(true);
    m_window.actions().actStopScan->setEnabled(m_sizes->pending() > 0);
    refreshStatus();
    if (m_window.scanStatus().errors() == 0)
        errorLog(tr("No errors"));
    m_window.lstLinks()->unsetCursor();
    emit scanEnded();
}

void ScanControl::scheduleStatus() {
    if (!m_statusTimer.isActive())
        m_statusTimer.start();
}

void ScanControl::refreshStatus() {
    m_statusTimer.stop();
    const ScanStatus &status = m_window.scanStatus();
    QProgressBar *bar = m_window.barScan();
    if (m_scanning) {
        m_window.statusText(0, status.progressText());
        // Pages are found as pages are read: the bar is the share of those known so far.
        bar->setRange(0, std::max(status.pagesKnown(), 1));
        bar->setValue(std::min(status.pagesDone(), bar->maximum()));
        bar->setFormat(QStringLiteral("%p %"));
        bar->show();
        return;
    }
    showDoneStatus();
    const int pending = m_sizes->pending();
    if (pending > 0) {
        const int asked = std::max(m_sizes->asked(), pending);
        bar->setRange(0, asked);
        bar->setValue(asked - pending);
        bar->setFormat(tr("sizes %p %"));
        bar->show();
    } else {
        bar->hide();
    }
}

void ScanControl::showDoneStatus() {
    const int pending = m_sizes->pending();
    const int scanErrors = m_window.scanStatus().errors();
    const QLocale locale;
    const QString found =
        QStringLiteral("  %1 links found").arg(locale.toString(m_window.scanStatus().linksFound()));
    // Links the queue limit left behind are named in every end status, which then never
    // says "done": the scan did not reach everything it found.
    const QString notice = m_queueNotice.isEmpty() ? QString() : QStringLiteral("; ") + m_queueNotice;
    const QString errors = scanErrors == 1 ? QStringLiteral("1 error")
                                           : QStringLiteral("%1 errors").arg(locale.toString(scanErrors));
    if (pending > 0 && notice.isEmpty())
        m_window.statusText(0,
                            found + QStringLiteral(", done, %1 sizes pending").arg(locale.toString(pending)));
    else if (pending > 0)
        m_window.statusText(0, found + QStringLiteral(", %1 sizes pending").arg(locale.toString(pending)) +
                                   notice);
    else if (const std::optional<TScanLimit> limit = m_window.Scan1().StopLimit(); m_stopped && limit)
        m_window.statusText(
            0, found + QStringLiteral(", stopped: %1").arg(QString::fromStdString(limit->Reached)) + notice +
                   QStringLiteral("."));
    else if (m_stopped) // pages were left unvisited: this must not read as a finished scan
        m_window.statusText(0, found + QStringLiteral(", stopped") + notice + QStringLiteral("."));
    else if (scanErrors > 0 && notice.isEmpty()) // a failed start page must not read as a clean scan
        m_window.statusText(0, found + QStringLiteral(", done, %1 (see Error Log).").arg(errors));
    else if (scanErrors > 0)
        m_window.statusText(0, found + notice + QStringLiteral("; %1 (see Error Log).").arg(errors));
    else if (!notice.isEmpty())
        m_window.statusText(0, found + notice + QStringLiteral("."));
    else
        m_window.statusText(0, found + QStringLiteral(", done."));
}

void ScanControl::Scan1UpdatedStats(int InQueue, int Fetching, int ToRead, int Done) {
    m_window.scanStatus().setPages(Done, Fetching, ToRead, InQueue);
}

void ScanControl::Scan1Error(const std::string &Url, const std::string &Reason) {
    QString line = tr("Error scanning ") + QString::fromUtf8(Url);
    if (!Reason.empty())
        line += QStringLiteral(" - ") + QString::fromUtf8(Reason);
    errorLog(line);
    m_window.scanStatus().addError();
}

void AttachScanFeatures(TfrmMain &window) {
    if (window.findChild<ScanControl *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new SiteCommands(window);
    new ScanControl(window);
}
