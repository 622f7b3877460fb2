#include "app/lastscans.h"

#include "app/linksfound.h"
#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/scancontrol.h"
#include "download/downloadrun.h"
#include "download/sizelookupthread.h"
#include "engine/httpscan.h"
#include "sites/scanstore.h"
#include "sites/sitesmodel.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QtGlobal>

LastScans::LastScans(TfrmMain &Window, ScanControl &Scans, const QString &StorePath)
    : QObject(&Window), m_window(Window), m_model(Scans.linksModel()),
      m_path(StorePath.isEmpty() ? ScanStorePath() : StorePath) {
    setObjectName(QStringLiteral("LastScans"));
    m_sizes = Window.findChild<TSizeLookupThread *>(QStringLiteral("SizeLookups"));
    // Opened now, so that a damaged store is found, kept aside and reported at start-up.
    store(true);

    connect(&Scans, &ScanControl::scanEnded, this, &LastScans::scanEnded);
    if (m_sizes)
        connect(m_sizes, &TSizeLookupThread::pendingChanged, this, [this](int Pending) {
            // The last size of the scan's rows came in (or Stop Scan dropped the rest).
            if (Pending == 0 && !m_window.Scan1().Working())
                saveShown();
        });
    connect(&Window, &TfrmMain::closing, this, [this] {
        m_model.flush();
        saveShown();
    });
    connect(Window.lstSites()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showSaved(m_window.selectedSiteRow()); });
    watchModel();
}

LastScans::~LastScans() = default;

void LastScans::watchModel() {
    const auto changed = [this] { m_dirty = true; };
    connect(&m_model, &QAbstractItemModel::dataChanged, this, changed);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&m_model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(&m_model, &QAbstractItemModel::layoutChanged, this, changed); // the list's order
    // Scan Site empties the list once the scan has started, the site of the new scan
    // already set: the rows as the user left them are kept for their own site first.
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_replacing)
            saveShown();
    });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_replacing)
            return;
        m_site = m_window.LinksSiteUrl;
        m_scannedAt = QDateTime();
        m_dirty = false; // an emptied list replaces no saved scan until rows come
    });
}

ScanStore *LastScans::store(bool Report) {
    if (m_store)
        return m_store.get();
    try {
        m_store = std::make_unique<ScanStore>(m_path);
    } catch (const ScanStoreError &e) {
        if (Report)
            report(QString::fromUtf8(e.what()));
        return nullptr;
    }
    if (!m_store->damagedNotice().isEmpty())
        report(m_store->damagedNotice());
    return m_store.get();
}

void LastScans::report(const QString &Line) {
    m_window.memoErrorlog()->appendPlainText(Line);
    m_window.showStatusMessage(Line);
    // A save that fails while the window closes is seen nowhere else.
    qWarning("%s", qUtf8Printable(Line));
}

bool LastScans::busy() {
    if (m_window.Scan1().Working() || (m_sizes && m_sizes->pending() > 0))
        return true;
    // A run's rows take their states by URL: they must stay in the list.
    const auto *run = m_window.findChild<TDownloadRun *>();
    return run && run->Running();
}

void LastScans::scanEnded() {
    // The rows of the scan replace the site's saved ones, also when there are none.
    m_site = m_window.LinksSiteUrl;
    m_scannedAt = QDateTime::currentDateTimeUtc();
    save();
}

bool LastScans::saveShown() {
    if (m_site.isEmpty() || !m_dirty)
        return true;
    return save();
}

bool LastScans::save() {
    if (m_site.isEmpty())
        return true;
    ScanStore *scans = store(true);
    if (!scans)
        return false;
    SavedScan scan;
    scan.ScannedAt = m_scannedAt.isValid() ? m_scannedAt : QDateTime::currentDateTimeUtc();
    const std::vector<LinksModel::RowData> rows = m_model.rowsData();
    scan.Links.reserve(rows.size());
    for (const LinksModel::RowData &row : rows)
        scan.Links.push_back({row.Url, row.LinkType, row.Type,
                              row.Size >= 0 ? static_cast<qint64>(row.Size) : -1, row.Checked, row.State,
                              row.From});
    try {
        scans->save(m_site, scan);
    } catch (const ScanStoreError &e) {
        report(QString::fromUtf8(e.what()));
        return false;
    }
    m_scannedAt = scan.ScannedAt;
    m_dirty = false;
    return true;
}

bool LastScans::showSaved(int Row) {
    const SitesModel &sites = *m_window.sitesModel();
    if (Row < 0 || Row >= sites.rowCount())
        return false;
    const QString url = sites.site(Row).Url;
    if (url == m_site || busy())
        return false;
    ScanStore *scans = store(false);
    if (!scans)
        return false;
    std::optional<SavedScan> saved;
    try {
        saved = scans->load(url);
    } catch (const ScanStoreError &e) {
        report(QString::fromUtf8(e.what()));
        return false;
    }
    if (!saved)
        return false;

    m_model.flush();
    // The rows on view are not given up unless they are kept.
    if (!saveShown())
        return false;
    std::vector<LinksModel::RowData> rows;
    rows.reserve(saved->Links.size());
    const QLocale locale;
    for (SavedLink &link : saved->Links) {
        const bool sized = link.Size >= 0;
        rows.push_back({std::move(link.Url), std::move(link.TypeText),
                        sized ? FormatLinkSize(static_cast<double>(link.Size), locale) : QString(),
                        sized ? static_cast<double>(link.Size) : -1, link.Checked, std::move(link.State),
                        std::move(link.LinkType), std::move(link.FromUrl)});
    }
    m_replacing = true;
    m_model.setRowsData(std::move(rows));
    m_replacing = false;
    m_site = url;
    m_scannedAt = saved->ScannedAt;
    m_dirty = false;
    // Downloads of these rows go to this site's folder, with its credentials.
    m_window.LinksSiteUrl = url;
    if (auto *label = m_window.findChild<QLabel *>(QStringLiteral("lblLinkSiteName")))
        label->setText(tr("Links from: %1 (scanned %2)")
                           .arg(ScanStore::siteKey(url),
                                locale.toString(m_scannedAt.toLocalTime(), QLocale::ShortFormat)));
    return true;
}

void AttachLastScans(TfrmMain &Window) {
    auto *scans = Window.findChild<ScanControl *>(QString(), Qt::FindDirectChildrenOnly);
    if (!scans || Window.findChild<LastScans *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new LastScans(Window, *scans);
}
