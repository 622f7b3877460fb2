/*
 * Builds, starts and closes the main window and handles its small window-level commands. The
 * constructor sizes and centres the window on the primary screen, builds the actions, menus, pages
 * and status bar, creates the scan engine, wires the signals, attaches the scan, download and
 * list-tool features, restores the options and the download list, then loads the sites in
 * FormCreate. Closing goes closeEvent, then mayClose, then saveOptionsOnce, then FormClose, which
 * emits closing, stops the scan and saves the sites. m_optionsSaved lets hide, close and the
 * destructor each call saveOptionsOnce while the options are written once per showing; showEvent
 * clears it. Several handlers recompute Scan Site from the current tab, the number of sites and
 * whether a scan is working.
 */
#include "app/mainform.h"

#include "app/about.h"
#include "app/appinfo.h"
#include "app/downloadcontrol.h"
#include "app/helprouter.h"
#include "app/linkscolumns.h"
#include "app/outputfolder.h"
#include "app/prompts.h"
#include "app/scancontrol.h"
#include "app/scanstatus.h"
#include "app/selectsearch.h"
#include "app/sitedialog.h"
#include "app/tabcommands.h"
#include "app/windowplace.h"
#include "download/downloadrun.h"
#include "engine/crawl/appstate.h"
#include "engine/httpscan.h"
#include "engine/scandefaults.h"
#include "net/fetchservice.h"
#include "net/useragent.h"
#include "sites/sitesmodel.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <exception>

namespace {

// The smallest size firstRunSize gives, unless the screen's free area is smaller still.
const QSize DesignedSize(695, 498);

} // namespace

// Two thirds of the free area, raised to the designed size, then cut to the free area. For 1920 x
// 1040 this gives 1280 x 693; for 900 x 600 it gives 600 x 400, raised to 695 x 498; for 640 x 480
// it gives 695 x 498, cut to 640 x 480.
QSize TfrmMain::firstRunSize(const QSize &available) {
    const QSize twoThirds = available * 2 / 3;
    return twoThirds.expandedTo(DesignedSize).boundedTo(available);
}

TfrmMain::TfrmMain(QWidget *parent, const QString &sitesFile)
    : QMainWindow(parent), m_sitesFile(sitesFile.isEmpty() ? SitesFilePath() : sitesFile) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppInfo::Title);
    // Without a primary screen the window keeps this size and is not moved.
    resize(DesignedSize);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = firstRunSize(area.size());
        resize(size);
        // Centres the window in the free area; the area's x and y offsets count as well, because
        // that area need not start at the screen's corner.
        move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }

    m_scanStatus = new ScanStatus(this);
    // These fill m_actions and the control pointers that the connections below dereference, so
    // they must run before any connect.
    createActions();
    createMenusAndToolbar();
    createPages();
    createStatusBar();

    m_scan = new THttpScan(this);
    m_scan->setObjectName(QStringLiteral("Scan1"));
    configureEngine();

    connect(m_actions.actExit, &QAction::triggered, this, &QWidget::close);
    connect(m_actions.actAbout, &QAction::triggered, this, &TfrmMain::actAboutExecute);
    connect(m_actions.actHelpContents, &QAction::triggered, this, &TfrmMain::actHelpContentsExecute);
    connect(m_actions.actDeleteSite, &QAction::triggered, this, &TfrmMain::DeleteSite);
    connect(m_pages, &QTabWidget::currentChanged, this, &TfrmMain::Page1Change);
    connect(m_lstSites->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmMain::lstSitesItemSelectedChange);
    connect(m_lstSites, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_mnuSites->popup(m_lstSites->viewport()->mapToGlobal(pos)); });
    connect(m_mnuSites, &QMenu::aboutToShow, this, &TfrmMain::mnuSitesPopup);
    connect(m_lstLinks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_mnuLinks->popup(m_lstLinks->viewport()->mapToGlobal(pos)); });
    // Lets eventFilter turn Enter on the sites list into Edit Site.
    m_lstSites->installEventFilter(this);
    connect(m_lstSites, &QTreeView::doubleClicked, this, [this] {
        if (m_actions.actEditSite->isEnabled())
            m_actions.actEditSite->trigger();
    });
    // The Site menu offers the site commands only when there is a site; Scan Site keeps
    // the enabling of the current tab.
    if (QMenu *siteMenu = findChild<QMenu *>(QStringLiteral("menuSite")))
        connect(siteMenu, &QMenu::aboutToShow, this, [this] {
            const bool haveSites = m_sites->rowCount() > 0;
            for (QAction *act : {m_actions.actEditSite, m_actions.actDeleteSite, m_actions.actBrowseSite})
                act->setEnabled(haveSites);
        });
    // Runs on every change in the log's line count, so each added line can bring the pane back to
    // the left.
    connect(m_memoErrorlog->document(), &QTextDocument::blockCountChanged, this,
            &TfrmMain::keepErrorLogAtLeft);
    // Single-shot and restarted by each showStatusMessage, so a note is cleared six seconds after
    // the latest one.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    m_statusTimer->setInterval(6000);
    connect(m_statusTimer, &QTimer::timeout, m_statusMessage, &QLabel::clear);
    m_help = new HelpRouter(this);

    // Command handlers of the scan, links and download features attach here.
    AttachScanFeatures(*this);
    AttachDownloadAndListTools(*this);
    new TabCommands(*this);

    // Fills the option controls from the stored options, and the download list's folder and text
    // from their own store.
    showUserOptions(OptionsStore::Load());
    const DownloadListState list = OptionsStore::LoadDownloadList();
    m_txtListFolder->setText(list.Folder);
    m_memoDownloadList->setPlainText(list.Lines);
    restoreWindowPlace(*this);
    // Loads the sites after the options are shown; on a load fault it returns early and shows the
    // error.
    FormCreate();

    // The site editor and the select-by-search dialog are created here, once, and
    // reused for the whole run.
    m_siteEditor = new TfrmSite(this);
    m_siteEditor->setProperty("helpPage", QStringLiteral("sites.html"));
    m_siteEditor->setProgramFolder(userOptions().DefaultFolder);
    // Keeps the site editor's program folder in step with later edits of the output folder box.
    connect(m_txtOutputFolder, &QLineEdit::textChanged, m_siteEditor, &TfrmSite::setProgramFolder);
    connect(m_siteEditor, &TfrmSite::outputFolderCreated, this,
            [this](const QString &folder) { showStatusMessage(folderCreatedNote(folder)); });
    m_selectSearch = new TfrmSelectSearch(this);
    m_selectSearch->setProperty("helpPage", QStringLiteral("links.html#checking"));
}

TfrmMain::~TfrmMain() {
    // Saves nothing when a close has already saved; covers a window destroyed without being
    // closed.
    saveOptionsOnce();
}

void TfrmMain::configureEngine() {
    THttpScan &scan = *m_scan;
    ApplyHostDefaults(scan);
    // Each message from the engine is shown to the user as an error dialog.
    scan.MessageFunction = [this](const std::string &message) {
        Prompts::error(this, QString::fromStdString(message));
    };
}

void TfrmMain::FormCreate() {
    m_pages->setCurrentIndex(TabSites);
    // A missing sites file leaves the list empty; that is not an error.
    if (QFileInfo::exists(m_sitesFile)) {
        SitesLoadResult loaded;
        try {
            loaded = m_sites->load(m_sitesFile);
        } catch (const std::exception &e) {
            loaded.Error = QString::fromLocal8Bit(e.what());
        }
        if (!loaded.ok()) {
            // The rows read before the fault stay; the rest of the start-up steps are left out.
            // Closing saves those rows over the file, so the file as it was is kept aside.
            const QString copy = KeepDamagedCopy(m_sitesFile);
            // When no copy could be kept, KeepDamagedCopy returns an empty name and only the load
            // error is shown.
            Prompts::standardError(this, copy.isEmpty()
                                             ? loaded.Error
                                             : loaded.Error +
                                                   tr("\n\nThe file as it was is kept as \"%1\".").arg(copy));
            return;
        }
    }
    const bool haveSites = m_sites->rowCount() > 0;
    // Scan Site is on only when there are sites, and the first site becomes the selected one.
    m_actions.actScanSite->setEnabled(haveSites);
    if (haveSites)
        selectSite(0);
    // Download stays off because the Sites tab is the current one.
    m_actions.actDownload->setEnabled(false);
}

void TfrmMain::FormClose() {
    // Emitted first, so background work tied to the window ends before the scan is stopped and the
    // sites are saved.
    emit closing();
    // Each step is tried on its own: a failure of one must not keep the sites unsaved.
    try {
        m_scan->Stop();
    } catch (...) {
    }
    try {
        m_sites->save(m_sitesFile);
    } catch (...) {
        // The store replaces the file atomically, so the previous file is intact.
    }
    SetApplicationShuttingDown(true);
}

void TfrmMain::closeEvent(QCloseEvent *event) {
    // Declining the question leaves the window open and nothing saved.
    if (!mayClose()) {
        event->ignore();
        return;
    }
    saveOptionsOnce();
    FormClose();
    event->accept();
}

bool TfrmMain::mayClose() {
    // closeWithoutAsking clears this flag; when it is clear, the window closes without a question.
    if (!m_askBeforeClosing)
        return true;
    auto *downloads = findChild<DownloadControl *>();
    // No download control, or no download running, means there is nothing to ask about.
    if (!downloads || !downloads->run().Running())
        return true;
    return Prompts::question(this, tr("A download is in progress. Quit anyway?\n\n"
                                      "What has arrived of the files being downloaded is kept as parts "
                                      "(NAME.part), for their next download to resume."));
}

void TfrmMain::closeWithoutAsking() {
    // close() runs closeEvent before it returns, so the flag is cleared only for this close; later
    // closes ask again.
    m_askBeforeClosing = false;
    close();
    m_askBeforeClosing = true;
}

void TfrmMain::hideEvent(QHideEvent *event) {
    // Only hides the program causes, such as hide() or a close, save the options; hides that come
    // from the window system do not.
    if (!event->spontaneous())
        saveOptionsOnce();
    QMainWindow::hideEvent(event);
}

void TfrmMain::showEvent(QShowEvent *event) {
    // A new showing starts unsaved, so the next hide or close writes the options again.
    m_optionsSaved = false;
    QMainWindow::showEvent(event);
}

void TfrmMain::saveOptionsOnce() {
    if (m_optionsSaved)
        return;
    // Set before writing, so a hide during closing and the destructor do not save a second time.
    m_optionsSaved = true;
    OptionsStore::Save(userOptions());
    OptionsStore::SaveDownloadList({m_txtListFolder->text(), m_memoDownloadList->toPlainText()});
    saveWindowPlace(*this);
    // Writes the option controls, the download list folder and text, the window's place and the
    // Links Found column layout.
    saveLinksColumns(*m_lstLinks);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    // Enter on a site edits it, as a double-click does.
    if (watched == m_lstSites && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            if (m_actions.actEditSite->isEnabled() && m_lstSites->currentIndex().isValid())
                m_actions.actEditSite->trigger();
            // Enter without modifiers is consumed even when editing is off or no row is current,
            // so the list never handles it itself.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::Page1Change() {
    const int page = m_pages->currentIndex();
    // For example, moving to the Options tab turns both Scan Site and Download off; moving back to
    // Sites turns Scan Site on again if there are sites and no scan is working.
    m_actions.actScanSite->setEnabled(page == TabSites && m_sites->rowCount() > 0 && !m_scan->Working());
    m_actions.actDownload->setEnabled(page == TabLinksFound || page == TabDownloadList);
    if (page == TabDownloadList)
        m_memoDownloadList->setFocus();
    if (page == TabErrorLog)
        m_memoErrorlog->horizontalScrollBar()->setValue(0);
}

// A long line added to the Error Log scrolls the pane sideways to its end; the log is
// read from the left, so it goes back there unless the user is working in it.
void TfrmMain::keepErrorLogAtLeft() {
    if (!m_memoErrorlog->hasFocus())
        m_memoErrorlog->horizontalScrollBar()->setValue(0);
}

void TfrmMain::lstSitesItemSelectedChange() {
    // A running scan keeps Scan Site off until it ends.
    m_actions.actScanSite->setEnabled(!m_scan->Working());
}

void TfrmMain::mnuSitesPopup() {
    const bool haveSites = m_sites->rowCount() > 0;
    for (QAction *act : {m_actions.actEditSite, m_actions.actDeleteSite, m_actions.actBrowseSite})
        act->setEnabled(haveSites);
    // Before the context menu opens, the site commands follow whether any site exists, and Scan
    // Site also needs an idle scan.
    m_actions.actScanSite->setEnabled(haveSites && !m_scan->Working());
}

void TfrmMain::DeleteSite() {
    if (!Prompts::question(this, tr("Are you sure you want to delete this site?")))
        return;
    // Asks before removing; an answer of yes with no current row removes nothing.
    if (const QModelIndex current = m_lstSites->currentIndex(); current.isValid())
        m_sites->removeRow(current.row());
    // Recomputed because the last site may be gone.
    m_actions.actScanSite->setEnabled(m_sites->rowCount() > 0 && !m_scan->Working());
}

void TfrmMain::actAboutExecute() {
    TfrmAbout about(this);
    about.exec();
}

QString TfrmMain::helpFile(const QString &page) {
    return HelpRouter::pageFile(page);
}

void TfrmMain::actHelpContentsExecute() {
    openHelp(AppInfo::HelpContentsPage);
}

void TfrmMain::openHelp(const QString &page) {
    m_help->open(page);
}

void TfrmMain::browseOutputFolder() {
    const QString folder =
        Prompts::chooseFolder(this, tr("Default output folder"), m_txtOutputFolder->text().trimmed());
    // A cancelled dialog returns an empty folder, and the box keeps its text.
    if (!folder.isEmpty())
        m_txtOutputFolder->setText(folder);
}

void TfrmMain::browseListFolder() {
    const QString start = m_txtListFolder->text().trimmed();
    // Starts in the list folder, or in the default output folder while that box is blank; the
    // chosen folder is stored with the platform's separators.
    const QString folder = Prompts::chooseFolder(this, tr("Select download folder"),
                                                 start.isEmpty() ? userOptions().DefaultFolder : start);
    if (!folder.isEmpty())
        m_txtListFolder->setText(QDir::toNativeSeparators(folder));
}

void TfrmMain::statusText(int panel, const QString &text) {
    // Panel numbers other than 0 and 1 are ignored.
    if (panel != 0 && panel != 1)
        return;
    m_statusPanels[panel]->setText(text);
    // An empty text hides the panel, so only panels with something to say take space.
    m_statusPanels[panel]->setVisible(!text.isEmpty());
}

QString TfrmMain::statusText(int panel) const {
    return panel == 0 || panel == 1 ? m_statusPanels[panel]->text() : QString();
}

void TfrmMain::showStatusMessage(const QString &text) {
    m_statusMessage->setText(text);
    m_statusTimer->start();
}

QString TfrmMain::statusMessage() const {
    return m_statusMessage->text();
}

std::vector<SiteRow> TfrmMain::sitesRows() const {
    return m_sites->rows();
}

void TfrmMain::setSitesRows(const std::vector<SiteRow> &rows) {
    m_sites->setRows(rows);
}

int TfrmMain::selectedSiteRow() const {
    const QItemSelectionModel *selection = m_lstSites->selectionModel();
    const QModelIndex current = m_lstSites->currentIndex();
    // For example, current row 3 that is selected gives 3; current row 3 that is not selected
    // while row 1 is selected gives 1.
    if (current.isValid() && selection->isRowSelected(current.row()))
        return current.row();
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmMain::selectSite(int row) {
    const QModelIndex index = m_sites->index(row, SitesModel::UrlColumn);
    // A row outside the model, including -1, is ignored.
    if (!index.isValid())
        return;
    // In a single-selection list the current row is the one selected.
    m_lstSites->setCurrentIndex(index);
    m_lstSites->scrollTo(index);
}

TFetchService &TfrmMain::FetchService() {
    return TFetchService::Shared();
}

UserOptions TfrmMain::userOptions() const {
    UserOptions options;
    // A combo with no entry chosen (index -1) counts as the first choice.
    options.Agent = static_cast<AgentChoice>(std::max(m_cmbAgent->currentIndex(), 0));
    options.CustomAgent = m_txtAgent->text();
    // The proxy buttons' ids are the proxy type values; with no button checked (id -1) the proxy
    // is direct.
    options.Proxy.Type = m_grpProxy->checkedId() < 0 ? PROXY_DIRECT : static_cast<TProxyType>(m_grpProxy->checkedId());
    options.Proxy.Address = m_txtProxyIP->text().trimmed();
    options.Proxy.Port = ProxyPortNumber(m_txtProxyPort->text());
    options.Proxy.User = m_txtUserName->text();
    options.Proxy.Password = m_txtPassword->text();
    options.TimeOut = m_spinTimeout->value();
    options.MaxQueueSize = m_spinQueueLimit->value();
    options.GetSizes = m_chkGetSize->isChecked();
    options.ParallelDownloads = m_spinParallel->value();
    options.DefaultFolder = m_txtOutputFolder->text();
    options.DownloadAgain = m_chkDownloadAgain->isChecked();
    return options;
}

void TfrmMain::showUserOptions(const UserOptions &options) {
    m_cmbAgent->setCurrentIndex(static_cast<int>(options.Agent));
    m_txtAgent->setText(options.CustomAgent);
    // A proxy type that has no button leaves the current check as it is.
    if (QAbstractButton *button = m_grpProxy->button(static_cast<int>(options.Proxy.Type)))
        button->setChecked(true);
    m_txtProxyIP->setText(options.Proxy.Address);
    m_txtProxyPort->setText(ProxyPortText(options.Proxy));
    m_txtUserName->setText(options.Proxy.User);
    m_txtPassword->setText(options.Proxy.Password);
    m_spinTimeout->setValue(options.TimeOut);
    m_spinQueueLimit->setValue(options.MaxQueueSize);
    m_chkGetSize->setChecked(options.GetSizes);
    m_spinParallel->setValue(options.ParallelDownloads);
    m_txtOutputFolder->setText(options.DefaultFolder);
    m_chkDownloadAgain->setChecked(options.DownloadAgain);
}
